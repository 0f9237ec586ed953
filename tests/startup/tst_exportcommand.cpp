/*
 * Runs ExportCommand::Run against a TestBook holding the group Friends, which has the contacts
 * Jane and Bob and a hidden file. Each run checks the status, both streams and any output file.
 * Expected stream texts use "@" for the book's root, which is replaced before comparing. An empty
 * output means the export goes to the output stream, where only the vCards are counted. Otherwise
 * the stream must carry a one-line summary, and the file must exist only when something was
 * written.
 */
#include "../TestBook.h"
#include "CapturedStream.h"

#include "startup/ExportCommand.h"
#include "store/GroupStore.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The export command through its seam: the group, the contacts, the format, the output and its
// two streams.
class tst_ExportCommand : public QObject
{
    Q_OBJECT

private slots:
    void statusAndWords_data();
    void statusAndWords();
};

void tst_ExportCommand::statusAndWords_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("contacts");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output"); // relative to the test's folder; empty: the stream
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // "@" stands for the test's folder
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("written"); // contacts in the output file or stream

    // Every failing row expects kNothingWritten, an empty output stream and a single error line
    // ending in "nothing was written".
    const int done = ExportCommand::kDone;
    const int nothing = ExportCommand::kNothingWritten;
    // With no contacts named, the whole group is exported: Jane and Bob, two cards, and nothing is
    // said on either stream.
    QTest::newRow("the group to the stream")
        << u"Friends"_s << QStringList() << QString() << QString() << done << QByteArray()
        << QByteArray() << 2;
    QTest::newRow("one contact to a file, vCard 4.0")
        << u"Friends"_s << QStringList{u"Bob"_s} << u"vcard4"_s << u"out.vcf"_s << done
        << "1 contact exported from the group \"Friends\" to @/out.vcf.\n"_ba << QByteArray() << 1;
    QTest::newRow("no such group")
        << u"Nobody"_s << QStringList() << QString() << u"out.vcf"_s << nothing << QByteArray()
        << "quillbox10: there is no group \"Nobody\"; nothing was written\n"_ba << 0;
    QTest::newRow("no such contact")
        << u"Friends"_s << QStringList{u"Bob"_s, u"Carol"_s} << QString() << u"out.vcf"_s << nothing
        << QByteArray()
        << "quillbox10: the group \"Friends\" has no contact \"Carol\"; nothing was written\n"_ba
        << 0;
    // A name starting with a dot is no contact, even though the file lies in the group's folder.
    QTest::newRow("a hidden file is no contact")
        << u"Friends"_s << QStringList{u".hidden"_s} << QString() << u"out.vcf"_s << nothing
        << QByteArray()
        << "quillbox10: the group \"Friends\" has no contact \".hidden\"; nothing was written\n"_ba
        << 0;
    QTest::newRow("an unknown format")
        << u"Friends"_s << QStringList() << u"pdf"_s << u"out.vcf"_s << nothing << QByteArray()
        << "quillbox10: there is no format \"pdf\": use vcard (vCard 3.0), vcard4 (vCard 4.0) or "
           "csv (Google Contacts); nothing was written\n"_ba
        << 0;
    QTest::newRow("an output folder that is missing")
        << u"Friends"_s << QStringList() << QString() << u"missing/out.vcf"_s << nothing
        << QByteArray()
        << "quillbox10: the folder \"@/missing\" for the output file does not exist; nothing was "
           "written\n"_ba
        << 0;
    // Writing into the groups folder is refused before anything is made; the last check of the
    // test confirms that no file appears there.
    QTest::newRow("an output file in the book")
        << u"Friends"_s << QStringList() << QString() << u"groups/Friends/New"_s << nothing
        << QByteArray()
        << "quillbox10: @/groups/Friends/New could not be written: Path/File access error "
           "(@/groups/"
           "Friends/New lies in the groups folder @/groups, where every file is a group or a "
           "contact); nothing was written\n"_ba
        << 0;
}

void tst_ExportCommand::statusAndWords()
{
    QFETCH(QString, group);
    QFETCH(QStringList, contacts);
    QFETCH(QString, format);
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, written);
    TestBook book;
    book.makeFolder(u"groups/Friends"_s);
    // The groups folder holds an empty file named after the group beside the group's own folder of
    // contacts.
    book.write(u"groups/Friends Group"_s, {});
    book.write(u"groups/Friends/Jane"_s, "Mobile: 1");
    book.write(u"groups/Friends/Bob"_s, "Mobile: 2");
    book.write(u"groups/Friends/.hidden"_s, "not a card");
    const QByteArray root = QFile::encodeName(book.root());
    // An empty output stays empty so that Run writes to the stream; any other output is made
    // absolute under the book's root.
    const QString path = output.isEmpty() ? QString() : book.root() + u'/' + output;

    CapturedStream stream;
    CapturedStream errors;
    QCOMPARE(ExportCommand::Run(book.book(), group, contacts, format, path, stream.stream(),
                                errors.stream()),
             status);
    // The error stream is checked on every row, so a successful run must write nothing to it.
    QCOMPARE(errors.text(), QByteArray(err).replace('@', root));
    const QByteArray said = stream.text();
    if (output.isEmpty()) {
        // Counting BEGIN:VCARD gives the number of cards, 2 for the whole group, without fixing
        // their text.
        QCOMPARE(said.count("BEGIN:VCARD"), written);
        return;
    }
    QCOMPARE(said, QByteArray(out).replace('@', root));
    QCOMPARE(book.exists(output), written > 0);
    if (written > 0) {
        const QByteArray file = book.read(output);
        QCOMPARE(file.count("BEGIN:VCARD"), written);
        // Only the vcard4 format may write VERSION:4.0; for any other format the check demands
        // that it is absent.
        QCOMPARE(file.contains("VERSION:4.0"), format == u"vcard4");
    }
    // What failed left the book as it was.
    QCOMPARE(book.exists(u"groups/Friends/New"_s), false);
}

QTEST_GUILESS_MAIN(tst_ExportCommand)
#include "tst_exportcommand.moc"
