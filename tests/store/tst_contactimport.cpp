#include "TestBook.h"

#include "store/ContactImport.h"
#include "store/GroupStore.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Format::Contact;
using Format::Property;

namespace {

Contact person(const QString& name, const QString& phone, bool withPhoto = false)
{
    Contact c;
    c.properties.push_back({{}, u"FN"_s, {}, {name}, false});
    c.properties.push_back({{}, u"TEL"_s, {u"cell"_s}, {phone}, false});
    if (withPhoto)
        c.properties.push_back({{}, u"PHOTO"_s, {}, {u"iVBORw0KGgo="_s}, true});
    return c;
}

} // namespace

class tst_ContactImport : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_book = std::make_unique<TestBook>();
        m_book->makeFolder(u"groups/Friends"_s);
        m_book->write(u"groups/Friends Group"_s, {});
        m_folder = GroupFolderOf("Friends Group");
    }
    void cleanup() { m_book.reset(); }

    void cardsAreWrittenAndNamed();
    void importingTwiceAddsNothing();
    void aCardThatCannotBeWrittenIsCounted();

private:
    std::unique_ptr<TestBook> m_book;
    QByteArray m_folder;
};

void tst_ContactImport::cardsAreWrittenAndNamed()
{
    m_book->write(u"groups/Friends/Bob"_s, "Bob's own card");
    ImportSummary summary;
    ImportContacts(m_folder,
                   {person(u"Jane Doe"_s, u"555-1"_s, true), person(u"Jane Doe"_s, u"555-2"_s),
                    person(u"Bob"_s, u"555-3"_s), person(u"AC/DC"_s, u"555-4"_s)},
                   summary);
    QCOMPARE(summary.imported, 4);
    QCOMPARE(summary.alreadyThere, 0);
    QCOMPARE(summary.leftOut, 1);
    QCOMPARE(summary.failed, 0);
    QCOMPARE(m_book->tree(),
             sortedEntries({u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s,
                            u"groups/Friends/AC-DC"_s, u"groups/Friends/Bob"_s,
                            u"groups/Friends/Bob (2)"_s, u"groups/Friends/Jane Doe"_s,
                            u"groups/Friends/Jane Doe (2)"_s}));
    QCOMPARE(m_book->read(u"groups/Friends/Jane Doe"_s), "Mobile: 555-1"_ba);
    QCOMPARE(m_book->read(u"groups/Friends/Jane Doe (2)"_s), "Mobile: 555-2"_ba);
    QCOMPARE(m_book->read(u"groups/Friends/Bob"_s), "Bob's own card"_ba);
    QCOMPARE(m_book->read(u"groups/Friends/Bob (2)"_s), "Mobile: 555-3"_ba);
}

void tst_ContactImport::importingTwiceAddsNothing()
{
    const std::vector<Contact> contacts{person(u"Jane"_s, u"1"_s), person(u"Jane"_s, u"2"_s),
                                        person(u"Ann"_s, u"3"_s)};
    ImportSummary first;
    ImportContacts(m_folder, contacts, first);
    const QStringList after = m_book->tree();
    ImportSummary second;
    ImportContacts(m_folder, contacts, second);
    QCOMPARE(first.imported, 3);
    QCOMPARE(second.imported, 0);
    QCOMPARE(second.alreadyThere, 3);
    QCOMPARE(m_book->tree(), after);
    // A contact whose card changed since is imported again, beside it.
    m_book->write(u"groups/Friends/Ann"_s, "Ann, edited");
    ImportSummary third;
    ImportContacts(m_folder, contacts, third);
    QCOMPARE(third.imported, 1);
    QCOMPARE(m_book->read(u"groups/Friends/Ann (2)"_s), "Mobile: 3"_ba);
}

void tst_ContactImport::aCardThatCannotBeWrittenIsCounted()
{
    QVERIFY(QDir(m_book->path(u"groups/Friends"_s)).removeRecursively());
    ImportSummary summary;
    ImportContacts(m_folder, {person(u"Jane"_s, u"1"_s), person(u"Ann"_s, u"2"_s)}, summary);
    QCOMPARE(summary.imported, 0);
    QCOMPARE(summary.failed, 2);
    QVERIFY2(summary.firstFailure.contains(u"/groups/Friends"_s), qPrintable(summary.firstFailure));
    QVERIFY(!m_book->exists(u"groups/Friends"_s));
}

QTEST_GUILESS_MAIN(tst_ContactImport)
#include "tst_contactimport.moc"
