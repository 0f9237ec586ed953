/*
 * Checks the group store against a throwaway book folder. Each test builds the groups folder
 * through TestBook and runs one store call, such as GroupCreate, GroupOpen, GroupDelete or
 * GroupSyncStateName. It then compares the resulting tree, the bytes of the files and the RunError
 * number and text with what is expected. A group is a folder under groups/ with an empty marker
 * file beside it, named after the folder plus " Group", and most tests check that the two appear
 * or vanish together. Data-driven tests take a Fixture that changes the book before the call, so
 * one body covers many damaged layouts. Three static members keep an import, a directory lock or a
 * folder hold alive from the fixture into the call; cleanup drops them.
 */
#include "TestBook.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/ContactImport.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// One slot per behaviour; a slot ending in _data supplies the rows for the slot of the same name
// without the suffix.
class tst_GroupStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every row of a data-driven test. Without it, an import, lock or
    // hold made by one row's fixture would still be alive in the next row, and that row's delete
    // would be refused as if another copy were busy with Friends.
    void cleanup()
    {
        s_running.reset();
        s_held.reset();
        s_holding.reset();
    }
    void ensureMakesTheFolderOnceAndIgnoresItsExistence();
    void createMakesMarkerAndFolderSideBySide();
    void createThatCannotMakeTheFolderKeepsTheMarkerOfAFolder_data();
    void createThatCannotMakeTheFolderKeepsTheMarkerOfAFolder();
    void createWithoutGroupsFolderLeavesNothing();
    void groupsThatIsNoFolderIsNamed_data();
    void groupsThatIsNoFolderIsNamed();
    void namesThatCannotBeOneFileAreRefused_data();
    void namesThatCannotBeOneFileAreRefused();
    void markerSuffixCountsTowardsTheLimit();
    void ordinaryNamesAreKept_data();
    void ordinaryNamesAreKept();
    void folderOfCutsBySuffixLength_data();
    void folderOfCutsBySuffixLength();
    void deleteRemovesMarkerContactsAndFolder();
    void deleteRemovesTheMarkerOnlyOnceTheFolderIsGone_data();
    void deleteRemovesTheMarkerOnlyOnceTheFolderIsGone();
    void openRefusesWhatIsNoGroupFolder_data();
    void openRefusesWhatIsNoGroupFolder();
    void deleteRefusesEntriesOutsideTheirGroup_data();
    void deleteRefusesEntriesOutsideTheirGroup();
    void syncStateNameIsHiddenBesideItsMarker_data();
    void syncStateNameIsHiddenBesideItsMarker();
    void deleteTakesTheSyncStateAlong_data();
    void deleteTakesTheSyncStateAlong();

public:
    // An import into Friends that runs while the test does, its cards written but not named.
    static inline std::unique_ptr<ContactImporter> s_running;
    // A hidden import folder whose lock the test holds, as a running import would.
    static inline std::unique_ptr<PosixFile::Descriptor> s_held;
    // A delete of Friends under way.
    static inline std::unique_ptr<PosixFile::FolderHold> s_holding;
};

// An empty optional from GroupsFolderEnsure means success. The second call runs with the folder
// already present and must also succeed, leaving the entry written in between untouched.
void tst_GroupStore::ensureMakesTheFolderOnceAndIgnoresItsExistence()
{
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    QCOMPARE(book.tree(), QStringList{u"groups/"_s});
    book.write(u"groups/Friends Group"_s, {});
    QVERIFY(!GroupsFolderEnsure(book.book()));
    QCOMPARE(book.tree(), sortedEntries({u"groups/"_s, u"groups/Friends Group"_s}));
    // GroupsFolder gives the groups path as the file system's encoded bytes, the same form the
    // other store calls take.
    QCOMPARE(book.book().GroupsFolder(), QFile::encodeName(book.groups()));
}

void tst_GroupStore::createMakesMarkerAndFolderSideBySide()
{
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    GroupCreate(book.book(), u"Friends"_s);
    QCOMPARE(book.tree(),
             sortedEntries({u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s}));
    QCOMPARE(book.read(u"groups/Friends Group"_s), QByteArray());
}

// Prepares the program folder of one test.
using Fixture = std::function<void(const TestBook& book)>;
// Needed so that QTest::addColumn<Fixture> and QFETCH can carry a std::function through the test
// data table.
Q_DECLARE_METATYPE(Fixture)

void tst_GroupStore::createThatCannotMakeTheFolderKeepsTheMarkerOfAFolder_data()
{
    // Every row expects FileAlreadyExists. The tree after the call must equal the tree before plus
    // the "added" entries, so any other file the create makes or removes fails the test.
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");     // %1: the groups folder
    QTest::addColumn<QStringList>("added"); // to the entries that were there
    // The %1 is filled with the groups folder path in the test body, so one string serves every
    // temporary book.
    const QString exists = u"File already exists (%1/Friends: file exists)"_s;
    // The marker brings the cards of a folder that lost it back into reach.
    QTest::newRow("a folder without a marker") << Fixture([](const TestBook& book) {
        book.makeFolder(u"groups/Friends"_s);
        book.write(u"groups/Friends/Jane"_s, "card");
    }) << u"Friends"_s << exists << QStringList{u"groups/Friends Group"_s};
    // The marker that was there is rewritten, as creating a group always does, and stays.
    QTest::newRow("a group that exists") << Fixture([](const TestBook& book) {
        book.makeFolder(u"groups/Friends"_s);
        book.write(u"groups/Friends Group"_s, {});
        book.write(u"groups/Friends/Jane"_s, "card");
    }) << u"Friends"_s << exists << QStringList();
    // The group "Friends Group" would need the folder that is the group Friends' marker: its
    // own marker could only ever list a group that cannot be opened.
    QTest::newRow("the folder's name is another group's marker")
        << Fixture([](const TestBook& book) {
               book.makeFolder(u"groups/Friends"_s);
               book.write(u"groups/Friends Group"_s, {});
               book.write(u"groups/Friends/Jane"_s, "card");
           })
        << u"Friends Group"_s << u"File already exists (%1/Friends Group: file exists)"_s
        << QStringList();
    const QString workExists = u"File already exists (%1/Work: file exists)"_s;
    QTest::newRow("a file has the folder's name") << Fixture([](const TestBook& book) {
        book.makeFolder(u"groups/Friends"_s);
        book.write(u"groups/Friends/Jane"_s, "card");
        book.write(u"groups/Work"_s, "notes");
    }) << u"Work"_s << workExists << QStringList();
    // A dangling symbolic link still occupies the name, so making the folder fails with "file
    // exists" even though the link's target is missing.
    QTest::newRow("a link to nothing has the folder's name") << Fixture([](const TestBook& book) {
        book.makeFolder(u"groups/Friends"_s);
        book.write(u"groups/Friends/Jane"_s, "card");
        REQUIRE_FIXTURE(QFile::link(book.path(u"gone"_s), book.path(u"groups/Work"_s)), "link");
    }) << u"Work"_s << workExists << QStringList();
}

void tst_GroupStore::createThatCannotMakeTheFolderKeepsTheMarkerOfAFolder()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(QStringList, added);
    TestBook book;
    fixture(book);
    const QStringList before = book.tree();

    // failureOf runs the call and hands back the RunError it threw. Here a throw is required,
    // because the number is compared with FileAlreadyExists.
    const RunError failure = failureOf([&] { GroupCreate(book.book(), name); });
    QCOMPARE(failure.number(), RunErrorNo::FileAlreadyExists);
    QCOMPARE(failure.description(), error.arg(book.groups()));
    QCOMPARE(book.tree(), sortedEntries(before + added));
    // The card inside the existing folder must survive the failed create byte for byte.
    QCOMPARE(book.read(u"groups/Friends/Jane"_s), QByteArray("card"));
    // A marker kept opens the folder it found, cards and all.
    for (const QString& marker : added)
        QCOMPARE(GroupOpen(book.book(), QFile::encodeName(marker.mid(7))),
                 QFile::encodeName(book.path(marker.chopped(6))));
}

// No GroupsFolderEnsure call is made, so the groups folder does not exist when GroupCreate runs.
void tst_GroupStore::createWithoutGroupsFolderLeavesNothing()
{
    TestBook book;
    const RunError failure = failureOf([&book] { GroupCreate(book.book(), u"Friends"_s); });
    QCOMPARE(failure.number(), RunErrorNo::PathNotFound);
    QCOMPARE(failure.description(),
             u"Path not found (the groups folder %1 is missing)"_s.arg(book.groups()));
    // An empty tree shows the failed create wrote no marker either, not just no folder.
    QVERIFY(book.tree().isEmpty());
}

// Each row puts something other than a folder at "groups"; "kind" is the phrase the error text
// must use for it.
void tst_GroupStore::groupsThatIsNoFolderIsNamed_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << Fixture([](const TestBook& book) {
        book.write(u"groups"_s, "not a folder");
    }) << u"a file"_s;
    QTest::newRow("named pipe") << Fixture([](const TestBook& book) {
        // A named pipe is made with mode 0600, so the path exists without being a regular file or
        // a folder.
        REQUIRE_FIXTURE(::mkfifo(QFile::encodeName(book.path(u"groups"_s)).constData(), 0600) == 0,
                        "mkfifo");
    }) << u"a named pipe"_s;
    QTest::newRow("link to nothing") << Fixture([](const TestBook& book) {
        REQUIRE_FIXTURE(QFile::link(book.path(u"gone"_s), book.path(u"groups"_s)), "link");
    }) << u"a link to nothing"_s;
}

// Said at start and again by creating a group, where "missing" would send the user looking for
// a folder that is not gone.
void tst_GroupStore::groupsThatIsNoFolderIsNamed()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, kind);
    TestBook book;
    fixture(book);
    const QStringList before = book.tree();
    // Both GroupsFolderEnsure and GroupCreate must report the same PathNotFound text, naming what
    // the path actually is.
    const QString expected = u"Path not found (%1 is %2, not a folder)"_s.arg(book.groups(), kind);

    const std::optional<RunError> notMade = GroupsFolderEnsure(book.book());
    QVERIFY(notMade);
    QCOMPARE(notMade->number(), RunErrorNo::PathNotFound);
    QCOMPARE(notMade->description(), expected);
    const RunError failure = failureOf([&book] { GroupCreate(book.book(), u"Friends"_s); });
    QCOMPARE(failure.number(), RunErrorNo::PathNotFound);
    QCOMPARE(failure.description(), expected);
    // Neither call may replace or add to what the fixture put there.
    QCOMPARE(book.tree(), before);
}

// Each name must be refused by all three calls that take a user's name: creating a group, adding a
// contact and renaming one.
void tst_GroupStore::namesThatCannotBeOneFileAreRefused_data()
{
    QTest::addColumn<QString>("name");
    // A null QString stands for a prompt that returned nothing.
    QTest::newRow("empty (a cancelled prompt)") << QString();
    QTest::newRow("dot") << u"."_s;
    QTest::newRow("dot dot") << u".."_s;
    QTest::newRow("climbs out") << u"../../etc/evil"_s;
    QTest::newRow("slash") << u"a/b"_s;
    QTest::newRow("absolute") << u"/tmp/x"_s;
    QTest::newRow("hidden") << u".secret"_s;
    QTest::newRow("newline") << u"a\nb"_s;
    QTest::newRow("tab") << u"a\tb"_s;
    // Built from pieces so the NUL sits inside the string rather than ending it.
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("DEL") << QString(QStringLiteral("a") + QChar(0x7F));
    // A high surrogate with no partner is not a character, so it has no UTF-8 form.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800));
    // Escaped bytes that spell a UTF-8 character would be stored as that character.
    QTest::newRow("escapes of UTF-8") << QString(QChar(0xDCC3)) + QChar(0xDCA9);
    // Names are measured in UTF-8 bytes, not characters: 256 ASCII bytes, 128×2 = 256, 86×3 = 258
    // and 64×4 = 256 are all past 255.
    QTest::newRow("over 255 bytes") << QString(256, u'x');
    QTest::newRow("multibyte over 255 bytes") << QString(128, QChar(0x00E9));
    QTest::newRow("three-byte over 255 bytes") << QString(86, QChar(0x20AC));
    QTest::newRow("four-byte over 255 bytes") << u"\U0001F600"_s.repeated(64);
}

void tst_GroupStore::namesThatCannotBeOneFileAreRefused()
{
    QFETCH(QString, name);
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    GroupCreate(book.book(), u"Friends"_s);
    // The group is made first, so the refusals below run against a real folder holding a real
    // card.
    const QByteArray folder = GroupFolderOf(book.book(), "Friends Group"_ba);
    book.write(u"groups/Friends/Jane"_s, "card");
    const QStringList withCard = book.tree();

    QCOMPARE(errorOf([&] { GroupCreate(book.book(), name); }), RunErrorNo::BadFileName);
    QCOMPARE(errorOf([&] { ContactAdd(folder, name); }), RunErrorNo::BadFileName);
    // Renaming the existing card Jane to a bad name must leave Jane where it was, which the two
    // checks below confirm.
    QCOMPARE(errorOf([&] { ContactRename(folder, "Jane"_ba, name); }), RunErrorNo::BadFileName);
    QCOMPARE(book.tree(), withCard);
    QCOMPARE(book.read(u"groups/Friends/Jane"_s), QByteArray("card"));
}

// 250 bytes fit a file name, but the marker adds the 6 bytes of " Group": 250 + 6 = 256. The group
// is therefore refused, while a card may still carry the same 250-byte name.
void tst_GroupStore::markerSuffixCountsTowardsTheLimit()
{
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    const QString name(250, u'x');
    QCOMPARE(errorOf([&] { GroupCreate(book.book(), name); }), RunErrorNo::BadFileName);
    // A refused create must not leave even the group's folder behind.
    QCOMPARE(book.tree(), QStringList{u"groups/"_s});
    GroupCreate(book.book(), u"Friends"_s);
    ContactAdd(GroupFolderOf(book.book(), "Friends Group"_ba), name);
    QVERIFY(book.exists(u"groups/Friends/"_s + name));
}

// The rows end at the byte limit from below: each name's marker, not the folder, is the longest
// entry the group makes.
void tst_GroupStore::ordinaryNamesAreKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("two words") << u"Pizza Delivery"_s;
    QTest::newRow("dots inside") << u"St. John's.txt"_s;
    QTest::newRow("accents") << u"Zoë & Chloé"_s;
    // On POSIX a backslash is an ordinary byte in a file name, so it is kept and not treated as a
    // separator.
    QTest::newRow("backslash") << u"a\\b"_s;
    // 249 + 6 bytes of " Group" = 255, exactly the limit.
    QTest::newRow("marker at 255 bytes") << QString(249, u'x');
    // 83 × 3 = 249 bytes, plus 6 = 255.
    QTest::newRow("three-byte, marker at 255 bytes") << QString(83, QChar(0x20AC));
    // 62 × 4 = 248 bytes, plus 6 = 254. A 63rd character would give 258.
    QTest::newRow("four-byte, marker at 254 bytes") << u"\U0001F600"_s.repeated(62);
}

void tst_GroupStore::ordinaryNamesAreKept()
{
    QFETCH(QString, name);
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    GroupCreate(book.book(), name);
    QCOMPARE(book.tree(), sortedEntries({u"groups/"_s, u"groups/"_s + name + u"/"_s,
                                         u"groups/"_s + name + u" Group"_s}));
    // The marker entry is the name's UTF-8 bytes followed by " Group", as a directory listing
    // would give it.
    const QByteArray folder = GroupFolderOf(book.book(), name.toUtf8() + " Group");
    QCOMPARE(folder, QFile::encodeName(book.groups() + u'/' + name));
    ContactAdd(folder, name);
    // The card is saved under the same name as its group, to check the name round-trips through
    // ContactSave as well.
    ContactSave(folder, name.toUtf8(), u"card"_s);
    QCOMPARE(book.read(u"groups/"_s + name + u'/' + name), QByteArray("card"));
    // Deleting by the marker must leave only the groups folder, with no trace of the folder, the
    // card or the marker.
    GroupDelete(book.book().GroupsFolder(), name.toUtf8() + " Group");
    QCOMPARE(book.tree(), QStringList{u"groups/"_s});
}

// The rows expect GroupFolderOf to drop the last six bytes of the entry without checking that they
// are " Group".
void tst_GroupStore::folderOfCutsBySuffixLength_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("marker") << "Friends Group"_ba
                            << "Friends"_ba;
    // "notes.txt" is 9 bytes and loses 6, leaving "not".
    QTest::newRow("not a marker") << "notes.txt"_ba
                                  << "not"_ba;
    // Six bytes or fewer leave an empty name, so the result is the groups folder followed by a
    // bare "/".
    QTest::newRow("suffix alone") << " Group"_ba << QByteArray();
    QTest::newRow("shorter than the suffix") << "abc"_ba << QByteArray();
    // The byte that is not UTF-8 must pass through unchanged, not be re-encoded.
    QTest::newRow("8-bit name, bytes kept") << "Jos\xE9 Group"_ba
                                            << "Jos\xE9"_ba;
}

void tst_GroupStore::folderOfCutsBySuffixLength()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, folder);
    TestBook book;
    // No groups folder is made, so the test shows GroupFolderOf only builds a path and never looks
    // at the disk.
    QCOMPARE(GroupFolderOf(book.book(), entry), QFile::encodeName(book.groups()) + '/' + folder);
}

void tst_GroupStore::deleteRemovesMarkerContactsAndFolder()
{
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    GroupCreate(book.book(), u"Friends"_s);
    GroupCreate(book.book(), u"Work"_s);
    // The hidden entry shows that names starting with a dot inside a group are removed with it.
    for (const char* name : {"Jane", "John Smith", "no.dots", ".qbx-left-over"})
        book.write(u"groups/Friends/"_s + QString::fromUtf8(name), "card");
    book.write(u"outside"_s, "keep");
    // A link inside the group points to a file outside the book. After the delete the link is
    // gone, but "outside" keeps its bytes, so the delete did not follow the link.
    QVERIFY(QFile::link(book.path(u"outside"_s), book.path(u"groups/Friends/link"_s)));

    GroupDelete(book.book().GroupsFolder(), "Friends Group"_ba);
    QCOMPARE(book.tree(), sortedEntries({u"groups/"_s, u"groups/Work Group"_s, u"groups/Work/"_s,
                                         u"outside"_s}));
    QCOMPARE(book.read(u"outside"_s), QByteArray("keep"));
}

// Each row damages the group Friends before GroupDelete. A number of 0 means the delete succeeded.
// "after" is the tree that must remain, so a refused delete must not remove the marker, which is
// what keeps a group listed.
void tst_GroupStore::deleteRemovesTheMarkerOnlyOnceTheFolderIsGone_data()
{
    QTest::addColumn<Fixture>("fixture"); // beside the group Friends, with the card Jane
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("error"); // %1: the groups folder
    QTest::addColumn<QStringList>("after");
    QTest::newRow("missing marker")
        << Fixture([](const TestBook& book) {
               REQUIRE_FIXTURE(QFile::remove(book.path(u"groups/Friends Group"_s)), "remove");
           })
        << RunErrorNo::FileNotFound
        << u"File not found (%1/Friends Group: no such file or directory)"_s
        << QStringList{u"groups/"_s, u"groups/Friends/"_s, u"groups/Friends/Jane"_s};
    QTest::newRow("folder removed by hand") << Fixture([](const TestBook& book) {
        REQUIRE_FIXTURE(QDir(book.path(u"groups/Friends"_s)).removeRecursively(), "remove");
    }) << 0 << QString() << QStringList{u"groups/"_s};
    // The cards beside it are gone; what remains stays listed, not out of sight.
    QTest::newRow("sub-folder left")
        << Fixture([](const TestBook& book) {
               book.makeFolder(u"groups/Friends/sub"_s);
               book.write(u"groups/Friends/sub/inner"_s, "inner");
           })
        << RunErrorNo::PathFileAccess
        << u"Path/File access error (the group's folder %1/Friends is not empty)"_s
        << QStringList{u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s,
                       u"groups/Friends/sub/"_s, u"groups/Friends/sub/inner"_s};
    QTest::newRow("link in place of the folder")
        << Fixture([](const TestBook& book) {
               book.makeFolder(u"precious"_s);
               book.write(u"precious/Jane"_s, "card");
               REQUIRE_FIXTURE(QDir(book.path(u"groups/Friends"_s)).removeRecursively(), "remove");
               REQUIRE_FIXTURE(
                   QFile::link(book.path(u"precious"_s), book.path(u"groups/Friends"_s)), "link");
           })
        << RunErrorNo::PathFileAccess
        << u"Path/File access error (%1/Friends is a link, not a folder)"_s
        << QStringList{u"groups/"_s, u"groups/Friends"_s, u"groups/Friends Group"_s, u"precious/"_s,
                       u"precious/Jane"_s};
    QTest::newRow("file in place of the folder")
        << Fixture([](const TestBook& book) {
               REQUIRE_FIXTURE(QDir(book.path(u"groups/Friends"_s)).removeRecursively(), "remove");
               book.write(u"groups/Friends"_s, "card");
           })
        << RunErrorNo::PathFileAccess
        << u"Path/File access error (%1/Friends is a file, not a folder)"_s
        << QStringList{u"groups/"_s, u"groups/Friends"_s, u"groups/Friends Group"_s};
    // The hidden folder of an import that was killed goes with the group.
    QTest::newRow("a killed import's hidden folder") << Fixture([](const TestBook& book) {
        // No process holds a lock on this hidden folder, so the delete treats it as left over and
        // removes it with the group.
        book.makeFolder(u"groups/Friends/.qbx-new-5eed"_s);
        book.write(u"groups/Friends/.qbx-new-5eed/1"_s, "Mobile: 1");
    }) << 0 << QString() << QStringList{u"groups/"_s};
    // That of an import still running is its own: the group stays whole, and the import goes
    // on.
    const QString importing =
        u"Path/File access error (another copy of Quillbox is importing contacts into the group "
        u"\"Friends\"; nothing was deleted, try again once the import has ended)"_s;
    QTest::newRow("a running import's hidden folder")
        << Fixture([](const TestBook& book) {
               book.write(u"in.vcf"_s, "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n");
               auto& importer = tst_GroupStore::s_running;
               importer = std::make_unique<ContactImporter>(QStringList{book.path(u"in.vcf"_s)});
               // The importer writes into the group's folder as found from the marker.
               importer->Into(GroupFolderOf(book.book(), "Friends Group"));
               // The importer is stepped only until it has written one card, so it is still
               // running when the delete is tried. If it ends first, the fixture fails instead of
               // testing the wrong case.
               while (importer->CardsWritten() == 0)
                   REQUIRE_FIXTURE(importer->Step(), "the import ended before writing");
           })
        << RunErrorNo::PathFileAccess << importing
        << QStringList{u"groups/"_s,
                       u"groups/Friends Group"_s,
                       u"groups/Friends/"_s,
                       u"groups/Friends/.qbx-new-*/"_s,
                       u"groups/Friends/Jane"_s,
                       u"in.vcf"_s};
    // One that has ended lets go of the group, even while its summary is still being shown.
    QTest::newRow("an ended import") << Fixture([](const TestBook& book) {
        book.write(u"in.vcf"_s, "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n");
        auto& importer = tst_GroupStore::s_running;
        importer = std::make_unique<ContactImporter>(QStringList{book.path(u"in.vcf"_s)});
        importer->Into(GroupFolderOf(book.book(), "Friends Group"));
        // Stepping to the end and calling Finish leaves the importer object alive in s_running,
        // yet the delete must succeed. The imported card goes with the group, and only in.vcf,
        // outside the groups folder, stays.
        while (importer->Step()) {
        }
        REQUIRE_FIXTURE(importer->Finish().imported == 1, "the import did not end");
    }) << 0 << QString() << QStringList{u"groups/"_s, u"in.vcf"_s};
    // Another process's import, seen only by the lock on its hidden folder.
    QTest::newRow("a locked hidden folder") << Fixture([](const TestBook& book) {
        book.makeFolder(u"groups/Friends/.qbx-new-5eed"_s);
        book.write(u"groups/Friends/.qbx-new-5eed/1"_s, "Mobile: 1");
        auto& held = tst_GroupStore::s_held;
        // The directory is opened read-only with O_DIRECTORY so that flock can take an exclusive
        // lock on it. The descriptor lives in s_held, so the lock lasts until cleanup.
        held = std::make_unique<PosixFile::Descriptor>(
            ::open(QFile::encodeName(book.path(u"groups/Friends/.qbx-new-5eed"_s)),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // An exclusive flock on the hidden folder is all that marks the import here. The delete
        // must find it and refuse with the same message as for a running import.
        REQUIRE_FIXTURE(held->IsOpen() && ::flock(held->Get(), LOCK_EX) == 0, "lock");
    }) << RunErrorNo::PathFileAccess << importing
                                            << QStringList{u"groups/"_s,
                                                           u"groups/Friends Group"_s,
                                                           u"groups/Friends/"_s,
                                                           u"groups/Friends/.qbx-new-*/"_s,
                                                           u"groups/Friends/.qbx-new-*/1"_s,
                                                           u"groups/Friends/Jane"_s};
    QTest::newRow("another delete under way")
        << Fixture([](const TestBook& book) {
               auto& holding = tst_GroupStore::s_holding;
               // A FolderHold on the group's folder, kept in s_holding, stands for a delete
               // already running. The second delete must refuse and leave every entry in place.
               holding = std::make_unique<PosixFile::FolderHold>(
                   GroupFolderOf(book.book(), "Friends Group"));
               REQUIRE_FIXTURE(holding->Found() == PosixFile::FolderHold::Use::Held, "hold");
           })
        << RunErrorNo::PathFileAccess
        << u"Path/File access error (another copy of Quillbox is deleting the group "
           u"\"Friends\")"_s
        << QStringList{u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s,
                       u"groups/Friends/Jane"_s};
    QTest::newRow("marker is a folder")
        << Fixture([](const TestBook& book) {
               REQUIRE_FIXTURE(QFile::remove(book.path(u"groups/Friends Group"_s)), "remove");
               // A folder under the marker's name must not be taken for a marker. The delete
               // refuses, and the real folder with its card stays.
               book.makeFolder(u"groups/Friends Group"_s);
           })
        << RunErrorNo::PathFileAccess
        << u"Path/File access error (%1/Friends Group is a folder, not a group's marker)"_s
        << QStringList{u"groups/"_s, u"groups/Friends Group/"_s, u"groups/Friends/"_s,
                       u"groups/Friends/Jane"_s};
}

void tst_GroupStore::deleteRemovesTheMarkerOnlyOnceTheFolderIsGone()
{
    QFETCH(Fixture, fixture);
    QFETCH(int, number);
    QFETCH(QString, error);
    QFETCH(QStringList, after);
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    GroupCreate(book.book(), u"Friends"_s);
    book.write(u"groups/Friends/Jane"_s, "card");
    // The fixture runs after the group and its card exist, so each row starts from the same
    // healthy group.
    fixture(book);

    const RunError failure =
        failureOf([&book] { GroupDelete(book.book().GroupsFolder(), "Friends Group"_ba); });
    QCOMPARE(failure.number(), number);
    // On success failureOf's error has number 0, and the description must then be empty.
    QCOMPARE(failure.description(), number == 0 ? QString() : error.arg(book.groups()));
    // A hidden folder's random part is written "*".
    static const QRegularExpression random(u"\\.qbx-new-[0-9a-f]+"_s);
    QStringList tree = book.tree();
    tree.replaceInStrings(random, u".qbx-new-*"_s);
    QCOMPARE(tree, sortedEntries(after));
}

void tst_GroupStore::openRefusesWhatIsNoGroupFolder_data()
{
    QTest::addColumn<Fixture>("fixture"); // beside the group Friends
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("error"); // %1: the groups folder
    // An empty Fixture means no change: opening a healthy group must give its folder.
    QTest::newRow("the group") << Fixture() << "Friends Group"_ba << 0 << QString();
    QTest::newRow("folder removed by hand")
        << Fixture([](const TestBook& book) {
               REQUIRE_FIXTURE(QDir(book.path(u"groups/Friends"_s)).removeRecursively(), "rm");
           })
        << "Friends Group"_ba << RunErrorNo::PathNotFound
        << u"Path not found (the group's folder %1/Friends is missing)"_s;
    // Open reports a file in the folder's place as PathNotFound, while delete reports the same
    // layout as PathFileAccess.
    QTest::newRow("file in place of the folder")
        << Fixture([](const TestBook& book) {
               REQUIRE_FIXTURE(QDir(book.path(u"groups/Friends"_s)).removeRecursively(), "rm");
               book.write(u"groups/Friends"_s, "card");
           })
        << "Friends Group"_ba << RunErrorNo::PathNotFound
        << u"Path not found (%1/Friends is a file, not a folder)"_s;
    // An entry without the " Group" suffix is refused by name, before anything is looked up.
    QTest::newRow("not a marker") << Fixture() << "Friends"_ba << RunErrorNo::BadFileName
                                  << u"Bad file name or number (\"Friends\" is not a contact "
                                     "group)"_s;
}

void tst_GroupStore::openRefusesWhatIsNoGroupFolder()
{
    QFETCH(Fixture, fixture);
    QFETCH(QByteArray, entry);
    QFETCH(int, number);
    QFETCH(QString, error);
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    GroupCreate(book.book(), u"Friends"_s);
    // The rows with Fixture() hold an empty std::function, which must not be called.
    if (fixture)
        fixture(book);

    QByteArray folder;
    const RunError failure = failureOf([&] { folder = GroupOpen(book.book(), entry); });
    QCOMPARE(failure.number(), number);
    QCOMPARE(failure.description(), number == 0 ? QString() : error.arg(book.groups()));
    // On failure the assignment inside the lambda never happens, so folder stays empty. On success
    // it must equal the path GroupFolderOf builds.
    QCOMPARE(folder, number == 0 ? GroupFolderOf(book.book(), entry) : QByteArray());
}

void tst_GroupStore::deleteRefusesEntriesOutsideTheirGroup_data()
{
    QTest::addColumn<QByteArray>("entry");
    // " Group" leaves an empty folder name, so cutting the suffix would name the groups folder
    // itself.
    QTest::newRow("suffix alone cuts to the groups folder") << " Group"_ba;
    QTest::newRow("not a marker") << "notes.txt"_ba;
    QTest::newRow("empty (no selection)") << QByteArray();
    // The cut leaves ".", again the groups folder itself.
    QTest::newRow("dot cuts to the groups folder") << ". Group"_ba;
    // The cut leaves "..", the folder that holds the groups folder.
    QTest::newRow("climbs out") << ".. Group"_ba;
}

void tst_GroupStore::deleteRefusesEntriesOutsideTheirGroup()
{
    QFETCH(QByteArray, entry);
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    GroupCreate(book.book(), u"Friends"_s);
    // A file with the entry's name is put in place so the delete has something to act on. The
    // empty entry cannot be a file name, so "x" is written instead.
    book.write(u"groups/"_s + (entry.isEmpty() ? u"x"_s : QString::fromUtf8(entry)), {});
    book.write(u"keep"_s, "keep");
    const QStringList before = book.tree();

    QCOMPARE(errorOf([&] { GroupDelete(book.book().GroupsFolder(), entry); }),
             RunErrorNo::BadFileName);
    // An unchanged tree shows nothing was removed, inside or outside the groups folder.
    QCOMPARE(book.tree(), before);
}

void tst_GroupStore::syncStateNameIsHiddenBesideItsMarker_data()
{
    QTest::addColumn<QByteArray>("entry");
    // The expected name is "." + the folder name + ".dav". An empty expected name means the entry
    // is refused with BadFileName.
    QTest::addColumn<QByteArray>("name"); // empty: refused
    // A folder name of LongestName - 6 bytes gives a marker of exactly LongestName bytes. Its sync
    // state name is 1 + (LongestName - 6) + 4 = LongestName - 1 bytes, so it still fits.
    const QByteArray longest(FileName::LongestName - 6, 'x');
    QTest::newRow("a group") << "Friends Group"_ba
                             << ".Friends.dav"_ba;
    QTest::newRow("the longest name a group may have")
        << longest + " Group" << '.' + longest + ".dav";
    QTest::newRow("bytes that are no UTF-8") << "caf\xe9 Group"_ba
                                             << ".caf\xe9.dav"_ba;
    QTest::newRow("not a marker") << "notes.txt"_ba << QByteArray();
    QTest::newRow("suffix alone") << " Group"_ba << QByteArray();
    QTest::newRow("climbs out") << ".. Group"_ba << QByteArray();
}

// Hidden, so that neither the group list nor the cards' list ever shows it, and never longer
// than the marker, so that every group can have one.
void tst_GroupStore::syncStateNameIsHiddenBesideItsMarker()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, name);
    QByteArray made;
    const RunError failure = failureOf([&] { made = GroupSyncStateName(entry); });
    QCOMPARE(failure.number(), name.isEmpty() ? RunErrorNo::BadFileName : 0);
    QCOMPARE(made, name);
    // The size check covers the refused rows too, where the result is empty.
    QVERIFY(made.size() <= FileName::LongestName);
}

void tst_GroupStore::deleteTakesTheSyncStateAlong_data()
{
    // Each row is added twice, once for GroupDelete and once for GroupDeleteToTrash, and both must
    // leave the same tree.
    QTest::addColumn<Fixture>("fixture"); // beside the groups Friends and Work, each connected
    QTest::addColumn<bool>("toTrash");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("after");
    // What must always survive: the groups folder and everything of Work, including its sync state
    // file.
    const QStringList work{u"groups/"_s, u"groups/.Work.dav"_s, u"groups/Work Group"_s,
                           u"groups/Work/"_s};
    for (const bool toTrash : {false, true}) {
        const char* how = toTrash ? "to the trash" : "for good";
        // addRow formats the tag with printf-style arguments, giving tags such as "connected
        // group, for good".
        QTest::addRow("connected group, %s", how) << Fixture() << toTrash << 0 << work;
        QTest::addRow("connected group whose folder is gone, %s", how)
            << Fixture([](const TestBook& book) {
                   // The folder is gone but the marker and the sync state stay; the delete must
                   // still succeed and remove the state file.
                   REQUIRE_FIXTURE(QDir(book.path(u"groups/Friends"_s)).removeRecursively(),
                                   "remove");
               })
            << toTrash << 0 << work;
        QTest::addRow("group that is not connected, %s", how) << Fixture([](const TestBook& book) {
            // No state file exists here, which must not make the delete fail.
            REQUIRE_FIXTURE(QFile::remove(book.path(u"groups/.Friends.dav"_s)), "remove");
        }) << toTrash << 0 << work;
        // A delete that deletes nothing keeps the state with the cards it speaks of.
        QTest::addRow("another delete under way, %s", how)
            << Fixture([](const TestBook& book) {
                   auto& holding = tst_GroupStore::s_holding;
                   holding = std::make_unique<PosixFile::FolderHold>(
                       GroupFolderOf(book.book(), "Friends Group"));
                   REQUIRE_FIXTURE(holding->Found() == PosixFile::FolderHold::Use::Held, "hold");
               })
            << toTrash << RunErrorNo::PathFileAccess
            << work + QStringList{u"groups/.Friends.dav"_s, u"groups/Friends Group"_s,
                                  u"groups/Friends/"_s, u"groups/Friends/Jane"_s};
    }
}

void tst_GroupStore::deleteTakesTheSyncStateAlong()
{
    QFETCH(Fixture, fixture);
    QFETCH(bool, toTrash);
    QFETCH(int, number);
    QFETCH(QStringList, after);
    TestBook book;
    QVERIFY(!GroupsFolderEnsure(book.book()));
    for (const QString& group : {u"Friends"_s, u"Work"_s}) {
        GroupCreate(book.book(), group);
        // The state file's name comes from GroupSyncStateName of each group's marker. fromLatin1
        // is enough because "Friends" and "Work" are ASCII.
        book.write(u"groups/"_s +
                       QString::fromLatin1(GroupSyncStateName((group + u" Group"_s).toUtf8())),
                   "state of " + group.toUtf8());
    }
    book.write(u"groups/Friends/Jane"_s, "card");
    if (fixture)
        fixture(book);

    const QByteArray groups = book.book().GroupsFolder();
    // GroupDeleteToTrash's return value is not needed here; only the thrown error and the
    // resulting tree are checked.
    const RunError failure = failureOf([&] {
        if (toTrash)
            GroupDeleteToTrash(groups, "Friends Group"_ba);
        else
            GroupDelete(groups, "Friends Group"_ba);
    });
    QCOMPARE(failure.number(), number);
    QCOMPARE(book.tree(), sortedEntries(after));
    // Work's state file must keep its exact bytes, not just its name.
    QCOMPARE(book.read(u"groups/.Work.dav"_s), QByteArray("state of Work"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_GroupStore)
#include "tst_groupstore.moc"
