/*
 * Tests ExportCards and WriteExportFile against a Friends group of three cards, which init makes
 * fresh before each test function and cleanup drops afterwards. ExportCards is checked for each
 * format's opening bytes and for contact order, for stopping through a TransferControl, and for
 * throwing RunError on a card it cannot read. WriteExportFile is checked to refuse targets that
 * lie in, or are linked into, the groups folder while leaving the book's tree unchanged, and to
 * write a file beside the book whole.
 */
#include "TestBook.h"

#include "platform/RunError.h"
#include "store/ContactExport.h"
#include "store/GroupStore.h"
#include "store/TransferControl.h"

#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Cards as a file of contacts, and writing that file whole and never into the book.
class tst_ContactExport : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_book = std::make_unique<TestBook>();
        m_book->makeFolder(u"groups/Friends"_s);
        m_book->write(u"groups/Friends Group"_s, {});
        // The cards are written in the order 10, 2, 1, so the expected order 1, 2, 10 must come
        // from the export's own sorting; plain byte order would put "Person 10" before "Person 2".
        for (const char* name : {"Person 10", "Person 2", "Person 1"})
            m_book->write(u"groups/Friends/"_s + QLatin1String(name),
                          QByteArray("Mobile: ") + name);
    }
    void cleanup() { m_book.reset(); }

    void formatsAndOrder_data();
    void formatsAndOrder();
    void aStoppedExportEndsAtOnce();
    void aCardThatCannotBeReadIsAnError();
    void writingRefuses_data();
    void writingRefuses();

private:
    // The Friends group's folder in file-name encoding, as ExportCards takes it.
    QByteArray folder() const { return QFile::encodeName(m_book->path(u"groups/Friends"_s)); }
    std::unique_ptr<TestBook> m_book;
};

void tst_ContactExport::formatsAndOrder_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QList<QByteArray>>("order"); // the names as they come out
    QTest::addColumn<QByteArray>("begins");

    const QList<QByteArray> natural{"Person 1", "Person 2", "Person 10"};
    // An empty name list exports every card, in the natural order shown by the list.
    QTest::newRow("vCard 3.0, the list's order") << ExportFormat::VCard3 << QList<QByteArray>()
                                                 << natural << "BEGIN:VCARD\r\nVERSION:3.0\r\n"_ba;
    QTest::newRow("vCard 4.0") << ExportFormat::VCard4 << QList<QByteArray>() << natural
                               << "BEGIN:VCARD\r\nVERSION:4.0\r\n"_ba;
    QTest::newRow("CSV") << ExportFormat::Csv << QList<QByteArray>() << natural << "First Name"_ba;
    // Names that are given are exported in the order given, here 10 before 1.
    QTest::newRow("those named, in their order")
        << ExportFormat::VCard3 << QList<QByteArray>{"Person 10", "Person 1"}
        << QList<QByteArray>{"Person 10", "Person 1"} << "BEGIN:VCARD\r\n"_ba;
}

void tst_ContactExport::formatsAndOrder()
{
    QFETCH(ExportFormat, format);
    QFETCH(QList<QByteArray>, names);
    QFETCH(QList<QByteArray>, order);
    QFETCH(QByteArray, begins);
    const ExportedFile file =
        ExportCards(folder(), format, std::vector<QByteArray>(names.begin(), names.end()));
    QVERIFY(file.bytes.startsWith(begins));
    QCOMPARE(file.contacts, order.size());
    QVERIFY(!file.stopped);
    // Each contact's name ends a line of its own: its card's text, its CSV row.
    qsizetype at = 0;
    for (const QByteArray& name : order) {
        const qsizetype found = file.bytes.indexOf(name + "\r\n", at);
        QVERIFY2(found > at, name.constData());
        at = found;
    }
    // CSV has no place for a card's own text.
    QCOMPARE(file.bytes.contains("X-QUILLBOX-CARD"), format != ExportFormat::Csv);
}

void tst_ContactExport::aStoppedExportEndsAtOnce()
{
    for (const ExportFormat format : {ExportFormat::VCard3, ExportFormat::Csv}) {
        TransferControl control;
        // With stop already set, both formats end with stopped true and no card's name in the
        // bytes.
        control.stop = true;
        const ExportedFile file = ExportCards(folder(), format, {}, &control);
        QVERIFY(file.stopped);
        QVERIFY(!file.bytes.contains("Person"));
    }
    // A fresh control that is never stopped lets the export finish and report progress above 0
    // permille.
    TransferControl control;
    QVERIFY(!ExportCards(folder(), ExportFormat::VCard3, {}, &control).stopped);
    QVERIFY(control.permille > 0);
}

void tst_ContactExport::aCardThatCannotBeReadIsAnError()
{
    // A folder where a card is expected, and a name with no file at all, each make ExportCards
    // throw RunError.
    m_book->makeFolder(u"groups/Friends/A folder"_s);
    QVERIFY_THROWS_EXCEPTION(RunError, ExportCards(folder(), ExportFormat::VCard3, {"A folder"}));
    QVERIFY_THROWS_EXCEPTION(RunError, ExportCards(folder(), ExportFormat::VCard3, {"Gone"}));
}

void tst_ContactExport::writingRefuses_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("because");
    QTest::newRow("a folder") << u"out"_s << u"is a folder"_s;
    QTest::newRow("a card") << u"groups/Friends/Person 1"_s << u"lies in the groups folder"_s;
    QTest::newRow("a new file in the groups folder")
        << u"groups/New"_s << u"lies in the groups folder"_s;
    QTest::newRow("a hard link to a card") << u"linked"_s << u"is also"_s;
    QTest::newRow("a link into the book") << u"into"_s << u"lies in the groups folder"_s;
}

void tst_ContactExport::writingRefuses()
{
    QFETCH(QString, target);
    QFETCH(QString, because);
    m_book->makeFolder(u"out"_s);
    const QByteArray card = QFile::encodeName(m_book->path(u"groups/Friends/Person 1"_s));
    // Both links sit outside the groups folder: "linked" is a hard link to Person 1 and "into" a
    // symbolic link to Person 2. Only their tie to the book should make the write be refused.
    QCOMPARE(::link(card.constData(), QFile::encodeName(m_book->path(u"linked"_s)).constData()), 0);
    QCOMPARE(::symlink(QFile::encodeName(m_book->path(u"groups/Friends/Person 2"_s)).constData(),
                       QFile::encodeName(m_book->path(u"into"_s)).constData()),
             0);
    // The whole tree is recorded first, so a refused write must change nothing, Person 1's text
    // included.
    const QStringList before = m_book->tree();
    try {
        // If the write returns, QFAIL ends the row; otherwise the refusal must contain the row's
        // phrase.
        WriteExportFile(m_book->book(), QFile::encodeName(m_book->path(target)), "BEGIN:VCARD\r\n");
        QFAIL("written");
    } catch (const RunError& e) {
        QVERIFY2(e.description().contains(because), qPrintable(e.description()));
    }
    QCOMPARE(m_book->tree(), before);
    QCOMPARE(m_book->read(u"groups/Friends/Person 1"_s), "Mobile: Person 1");
    // A file beside the book is written whole.
    WriteExportFile(m_book->book(), QFile::encodeName(m_book->path(u"out/all.vcf"_s)),
                    "BEGIN:VCARD\r\n");
    // The target under out/ lies outside the groups folder, so its bytes come back exactly as
    // written.
    QCOMPARE(m_book->read(u"out/all.vcf"_s), "BEGIN:VCARD\r\n");
}

QTEST_GUILESS_MAIN(tst_ContactExport)
#include "tst_contactexport.moc"
