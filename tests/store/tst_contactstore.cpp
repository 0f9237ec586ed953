/*
 * Checks the contact store against real files in a throwaway book: adding, renaming, deleting,
 * loading, saving and tidying the cards of one group's folder. Before every test function and data
 * row, init builds a fresh TestBook with a group "Friends" and keeps the folder path that
 * ContactList gives for it, which each Contact* call then takes. Tests lay out files directly
 * through TestBook or POSIX calls (pipes, sockets, hard and symbolic links, modes, flock locks)
 * and then call the store. They compare bytes, error numbers and messages, and usually the book's
 * whole tree, so that a stray temporary file also fails.
 */
#include "TestBook.h"

#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <tuple>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Encoding = CardCodec::Encoding;

// Registering these lets Encoding and GuardedSave values be data columns that QFETCH can read
// back.
Q_DECLARE_METATYPE(CardCodec::Encoding)
Q_DECLARE_METATYPE(GuardedSave)

class tst_ContactStore : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and before each of its data rows, so no row sees
    // files left by another.
    void init();

    void addMakesAnEmptyCard();
    void addNeverReplacesAnExistingCard();
    void addIntoAMissingFolderFails();
    void renameMovesTheCard();
    void renameFailures_data();
    void renameFailures();
    void deleteRemovesOneFileOnly();
    void loadOfAMissingCardIsFileNotFound();
    void bytesSurviveLoadAndSave_data();
    void bytesSurviveLoadAndSave();
    void editedTextIsSavedInItsEncoding_data();
    void editedTextIsSavedInItsEncoding();
    void saveReplacesTheCardAndLeavesNoTemporaryFile();
    void saveKeepsTheCardsPermissions();
    void failedSaveKeepsTheOldCardWhole();
    void saveOfTheLongestNameWorks();
    void leftoverTemporariesGoUnlessASaveHoldsThem();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void aLinkIsFollowedOnlyAsLoaded_data();
    void aLinkIsFollowedOnlyAsLoaded();
    void whatReplacedACardIsNamed_data();
    void whatReplacedACardIsNamed();
    void aHardLinkedCardKeepsItsInode();
    void aGuardedSaveReplacesOnlyTheLoadedCard_data();
    void aGuardedSaveReplacesOnlyTheLoadedCard();
    void aSaveWaitsForAnotherCopysLookAndSave();
    void tidyingPutsBackAnInPlaceCopy_data();
    void tidyingPutsBackAnInPlaceCopy();
    void aReadOnlyCardIsNotWritten_data();
    void aReadOnlyCardIsNotWritten();
    void theBesideNameIsCutToFit_data();
    void theBesideNameIsCutToFit();
    void aCardLargerThanMemoryIsRefused();
    void aPipeIsNeverOpened_data();
    void aPipeIsNeverOpened();

private:
    // Replaced in init, so every test starts from a new book; the previous one is released then.
    std::unique_ptr<TestBook> m_book;
    // The bytes ContactList returns for "Friends Group"; appending GroupMarkerSuffix to it gives
    // the path the group's lock is taken on.
    QByteArray m_folder;
};

void tst_ContactStore::init()
{
    m_book = std::make_unique<TestBook>();
    QVERIFY(!GroupsFolderEnsure(m_book->book()));
    // After this the tree holds the marker file "groups/Friends Group" beside the folder
    // "groups/Friends/", which is why every expected tree below lists both.
    GroupCreate(m_book->book(), u"Friends"_s);
    // ContactList only computes a path: the same call with "Gone Group" gives the folder of a
    // group that was never made.
    m_folder = ContactList(m_book->book(), "Friends Group"_ba);
}

void tst_ContactStore::addMakesAnEmptyCard()
{
    // A new card is an empty file, and loading it gives empty text, not an error.
    ContactAdd(m_folder, u"New Contact"_s);
    QCOMPARE(m_book->read(u"groups/Friends/New Contact"_s), QByteArray());
    QCOMPARE(ContactLoad(m_folder, "New Contact"_ba).text, QString());
}

void tst_ContactStore::addNeverReplacesAnExistingCard()
{
    m_book->write(u"groups/Friends/New Contact"_s, "Jane\r\n555-1234");
    // The existing bytes must survive the refused add unchanged.
    QCOMPARE(errorOf([&] { ContactAdd(m_folder, u"New Contact"_s); }),
             RunErrorNo::FileAlreadyExists);
    QCOMPARE(m_book->read(u"groups/Friends/New Contact"_s), QByteArray("Jane\r\n555-1234"));
}

void tst_ContactStore::addIntoAMissingFolderFails()
{
    const QByteArray missing = ContactList(m_book->book(), "Gone Group"_ba);
    // The folder must not be created as a side effect of the add.
    QCOMPARE(errorOf([&] { ContactAdd(missing, u"Jane"_s); }), RunErrorNo::PathNotFound);
    QVERIFY(!m_book->exists(u"groups/Gone"_s));
}

void tst_ContactStore::renameMovesTheCard()
{
    m_book->write(u"groups/Friends/Alpha"_s, "card");
    ContactRename(m_folder, "Alpha"_ba, u"Beta"_s);
    // Folders end in '/' in the tree; after the rename only Beta is listed, so no copy of Alpha
    // stays behind.
    QCOMPARE(m_book->tree(), sortedEntries({u"groups/"_s, u"groups/Friends Group"_s,
                                            u"groups/Friends/"_s, u"groups/Friends/Beta"_s}));
    QCOMPARE(m_book->read(u"groups/Friends/Beta"_s), QByteArray("card"));
}

void tst_ContactStore::renameFailures_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("error");
    QTest::newRow("to an existing card")
        << "Alpha"_ba << u"Beta"_s << RunErrorNo::FileAlreadyExists;
    QTest::newRow("missing card") << "Gamma"_ba << u"Delta"_s << RunErrorNo::FileNotFound;
    // An empty target name, as a cancelled prompt gives, is refused as a bad name before anything
    // is touched.
    QTest::newRow("cancelled prompt") << "Alpha"_ba << QString() << RunErrorNo::BadFileName;
    QTest::newRow("no selection") << QByteArray() << u"Delta"_s << RunErrorNo::BadFileName;
    // A folder under the old name is refused as not a card.
    QTest::newRow("a sub-folder") << "sub"_ba << u"Delta"_s << RunErrorNo::PathFileAccess;
    // Not a failure: nothing to do, and nothing changes.
    QTest::newRow("to its own name") << "Alpha"_ba << u"Alpha"_s << 0;
}

void tst_ContactStore::renameFailures()
{
    QFETCH(QByteArray, from);
    QFETCH(QString, to);
    QFETCH(int, error);
    m_book->write(u"groups/Friends/Alpha"_s, "alpha");
    m_book->write(u"groups/Friends/Beta"_s, "beta");
    m_book->makeFolder(u"groups/Friends/sub"_s);
    // Taken after the setup, so every row, the failing ones included, must leave the tree exactly
    // as it was.
    const QStringList before = m_book->tree();

    // errorOf gives 0 when the call throws nothing, which the own-name row expects.
    QCOMPARE(errorOf([&] { ContactRename(m_folder, from, to); }), error);
    QCOMPARE(m_book->tree(), before);
    QCOMPARE(m_book->read(u"groups/Friends/Alpha"_s), QByteArray("alpha"));
    QCOMPARE(m_book->read(u"groups/Friends/Beta"_s), QByteArray("beta"));
}

void tst_ContactStore::deleteRemovesOneFileOnly()
{
    m_book->write(u"groups/Friends/Alpha"_s, "alpha");
    m_book->write(u"groups/Friends/Beta"_s, "beta");
    m_book->makeFolder(u"groups/Friends/sub"_s);
    ContactDelete(m_folder, "Alpha"_ba);
    QVERIFY(!m_book->exists(u"groups/Friends/Alpha"_s));
    // A second delete of the same name reports the card as missing, not the folder.
    QCOMPARE(errorOf([&] { ContactDelete(m_folder, "Alpha"_ba); }), RunErrorNo::FileNotFound);
    // Delete takes files only: the folder "sub" must stay in the final tree.
    QCOMPARE(errorOf([&] { ContactDelete(m_folder, "sub"_ba); }), RunErrorNo::PathFileAccess);
    QCOMPARE(errorOf([&] { ContactDelete(m_folder, QByteArray()); }), RunErrorNo::BadFileName);
    QCOMPARE(m_book->tree(),
             sortedEntries({u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s,
                            u"groups/Friends/Beta"_s, u"groups/Friends/sub/"_s}));
}

void tst_ContactStore::loadOfAMissingCardIsFileNotFound()
{
    // A pipe in a card's place is refused at once, not waited on.
    QCOMPARE(::mkfifo(QFile::encodeName(m_book->path(u"groups/Friends/Pipe"_s)).constData(), 0600),
             0);
    // The pipe is refused by its kind, so the load returns at once instead of blocking until a
    // writer appears.
    QCOMPARE(errorOf([&] { ContactLoad(m_folder, "Pipe"_ba); }), RunErrorNo::PathFileAccess);
    QCOMPARE(errorOf([&] { ContactLoad(m_folder, "Nobody"_ba); }), RunErrorNo::FileNotFound);
    // A missing group folder gives PathNotFound, kept apart from FileNotFound for a missing card
    // in a folder that exists.
    QCOMPARE(
        errorOf([&] { ContactLoad(ContactList(m_book->book(), "Gone Group"_ba), "Nobody"_ba); }),
        RunErrorNo::PathNotFound);
}

// Each row: the bytes on disk, the text and encoding the load must give, and the bytes a save in
// that same encoding must write back.
void tst_ContactStore::bytesSurviveLoadAndSave_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("saved");

    const auto row = [](const char* name, const QByteArray& file, const QString& text,
                        Encoding encoding, const QByteArray& saved) {
        QTest::newRow(name) << file << text << encoding << saved;
    };
    // Loading turns CR LF, lone CR and lone LF alike into "\n", and saving writes every "\n" as CR
    // LF, so only files already in CR LF come back byte for byte.
    row("empty", "", QString(), Encoding::Utf8, "");
    row("two lines", "Jane Doe\r\n555-1234", u"Jane Doe\n555-1234"_s, Encoding::Utf8,
        "Jane Doe\r\n555-1234");
    row("trailing line end kept, not added", "a\r\n", u"a\n"_s, Encoding::Utf8, "a\r\n");
    row("blank lines", "\r\n\r\nx\r\n\r\n", u"\n\nx\n\n"_s, Encoding::Utf8, "\r\n\r\nx\r\n\r\n");
    row("UTF-8", "Zo\xC3\xAB \xE2\x82\xAC 5", u"Zoë € 5"_s, Encoding::Utf8,
        "Zo\xC3\xAB \xE2\x82\xAC 5");
    // A leading byte order mark is kept as U+FEFF in the text and written back, not dropped.
    row("UTF-8 with BOM", "\xEF\xBB\xBFhi", u"\uFEFFhi"_s, Encoding::Utf8, "\xEF\xBB\xBFhi");
    row("NUL bytes", QByteArray("a\0b", 3), QString(u"a"_s + QChar(0) + u"b"_s), Encoding::Utf8,
        QByteArray("a\0b", 3));
    row("Windows-1252", "Zo\xEB \x80 5\r\n", u"Zoë € 5\n"_s, Encoding::Windows1252,
        "Zo\xEB \x80 5\r\n");
    // Bytes that Windows-1252 leaves unassigned map to the code point of the same number, e.g.
    // 0x81 to U+0081, and return to the same byte on save.
    row("Windows-1252 unassigned bytes", "\x81\x8D\x8F\x90\x9D\xFF",
        QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D\u00FF"), Encoding::Windows1252,
        "\x81\x8D\x8F\x90\x9D\xFF");
    // Overlong, surrogate and cut sequences make the whole file count as not UTF-8, so every byte
    // is read as Windows-1252: 0xC0 0xAF becomes "À¯".
    row("overlong UTF-8 is not UTF-8", "\xC0\xAF", u"À¯"_s, Encoding::Windows1252, "\xC0\xAF");
    row("UTF-8 surrogate is not UTF-8", "\xED\xA0\x80", u"í\u00A0€"_s, Encoding::Windows1252,
        "\xED\xA0\x80");
    row("truncated UTF-8", "caf\xC3", u"cafÃ"_s, Encoding::Windows1252, "caf\xC3");
    row("bare LF becomes CR LF", "a\nb", u"a\nb"_s, Encoding::Utf8, "a\r\nb");
    row("bare CR becomes CR LF", "a\rb", u"a\nb"_s, Encoding::Utf8, "a\r\nb");
    // Long lines go out many characters at a time: one that is not plain ASCII at each place
    // among them, after 0 to 7 plain ones.
    for (const auto& [name, file, text] :
         {std::tuple{"a line end at each place", "\r\n"_ba, u"\n"_s},
          std::tuple{"two bytes at each place", "\xC3\xAB"_ba, u"ë"_s},
          std::tuple{"three bytes at each place", "\xE2\x82\xAC"_ba, u"€"_s},
          std::tuple{"four bytes at each place", "\xF0\x9F\x98\x80"_ba, u"😀"_s}}) {
        // For "\r\n" this builds "\r\n", "x\r\n", "xx\r\n" up to seven x's, then eight x's: 28 +
        // 16 + 8 = 52 bytes, with the piece starting after each count of plain bytes from 0 to 7.
        QByteArray bytes;
        QString chars;
        for (int plain = 0; plain < 8; ++plain) {
            bytes += QByteArray(plain, 'x') + file;
            chars += QString(plain, u'x') + text;
        }
        bytes += "xxxxxxxx";
        chars += u"xxxxxxxx"_s;
        // All these rows are valid UTF-8 with CR LF line ends, so the saved bytes must equal the
        // loaded ones.
        row(name, bytes, chars, Encoding::Utf8, bytes);
    }
}

void tst_ContactStore::bytesSurviveLoadAndSave()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, saved);
    m_book->write(u"groups/Friends/Jane"_s, file);

    const ContactCard card = ContactLoad(m_folder, "Jane"_ba);
    QCOMPARE(card.text, text);
    QCOMPARE(card.encoding, encoding);
    // The save uses the encoding the load reported, so a Windows-1252 card stays Windows-1252.
    ContactSave(m_folder, "Jane"_ba, card.text, card.encoding);
    QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), saved);
}

void tst_ContactStore::editedTextIsSavedInItsEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("saved");
    // Text that Windows-1252 can hold is saved in it, with "\n" written as CR LF.
    QTest::newRow("Windows-1252 stays")
        << u"Zoë\n€"_s << Encoding::Windows1252 << QByteArray("Zo\xEB\r\n\x80");
    // Ж has no Windows-1252 byte, so the whole card is written as UTF-8 rather than losing the
    // character.
    QTest::newRow("Windows-1252 cannot hold it")
        << u"Zoë Ж"_s << Encoding::Windows1252 << QByteArray("Zo\xC3\xAB \xD0\x96");
    QTest::newRow("UTF-8 stays") << u"Zoë"_s << Encoding::Utf8 << QByteArray("Zo\xC3\xAB");
}

void tst_ContactStore::editedTextIsSavedInItsEncoding()
{
    QFETCH(QString, text);
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, saved);
    ContactSave(m_folder, "Jane"_ba, text, encoding);
    QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), saved);
}

void tst_ContactStore::saveReplacesTheCardAndLeavesNoTemporaryFile()
{
    m_book->write(u"groups/Friends/Jane"_s, "old text that is longer than the new");
    // The new text is shorter than the old, so any old tail left in the file would show in the
    // comparison.
    ContactSave(m_folder, "Jane"_ba, u"new\ntext"_s);
    // Saving a name that does not exist yet creates the card.
    ContactSave(m_folder, "John"_ba, u"made by saving"_s);
    QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), QByteArray("new\r\ntext"));
    QCOMPARE(m_book->read(u"groups/Friends/John"_s), QByteArray("made by saving"));
    // The tree has only the two cards, so no temporary file of either save is left.
    QCOMPARE(m_book->tree(),
             sortedEntries({u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s,
                            u"groups/Friends/Jane"_s, u"groups/Friends/John"_s}));
}

void tst_ContactStore::saveKeepsTheCardsPermissions()
{
    m_book->write(u"groups/Friends/Jane"_s, "old");
    const QByteArray path = QFile::encodeName(m_book->path(u"groups/Friends/Jane"_s));
    // A mode other than the default, so that keeping it cannot come about by chance.
    QCOMPARE(::chmod(path.constData(), 0640), 0);
    ContactSave(m_folder, "Jane"_ba, u"new"_s);
    struct stat st = {};
    QCOMPARE(::stat(path.constData(), &st), 0);
    // Masked with 07777 so the file-type bits are ignored and the setuid, setgid and sticky bits
    // are compared too.
    QCOMPARE(st.st_mode & 07777, 0640u);
}

void tst_ContactStore::failedSaveKeepsTheOldCardWhole()
{
    // A folder in the card's place cannot be replaced, and the folder that vanished cannot be
    // written to; neither may leave anything behind.
    m_book->makeFolder(u"groups/Friends/Jane"_s);
    m_book->write(u"groups/Friends/Jane/inside"_s, "keep");
    // The folder and the file inside it must stay untouched after the refused save.
    QCOMPARE(errorOf([&] { ContactSave(m_folder, "Jane"_ba, u"new"_s); }),
             RunErrorNo::PathFileAccess);
    QCOMPARE(m_book->read(u"groups/Friends/Jane/inside"_s), QByteArray("keep"));
    // The missing group folder is reported rather than created.
    QCOMPARE(errorOf([&] {
                 ContactSave(ContactList(m_book->book(), "Gone Group"_ba), "Jane"_ba, u"new"_s);
             }),
             RunErrorNo::PathNotFound);
    // The tree shows neither save left a temporary file.
    QCOMPARE(m_book->tree(),
             sortedEntries({u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s,
                            u"groups/Friends/Jane/"_s, u"groups/Friends/Jane/inside"_s}));
}

void tst_ContactStore::saveOfTheLongestNameWorks()
{
    // 255 one-byte characters, the longest name that fits, as the 256-byte add below shows.
    const QString longest(255, u'n');
    ContactAdd(m_folder, longest);
    // Saved twice so both a first save and the replacement of an existing card are done at the
    // full name length.
    ContactSave(m_folder, longest.toUtf8(), u"card"_s);
    ContactSave(m_folder, longest.toUtf8(), u"card again"_s);
    QCOMPARE(ContactLoad(m_folder, longest.toUtf8()).text, u"card again"_s);
    // One byte longer is refused as a bad name.
    QCOMPARE(errorOf([&] { ContactAdd(m_folder, longest + u'n'); }), RunErrorNo::BadFileName);
}

void tst_ContactStore::leftoverTemporariesGoUnlessASaveHoldsThem()
{
    // What a killed save leaves, what a running one holds, and a hidden file of the user's.
    m_book->write(u"groups/Friends/.qbx-1f2e3d"_s, "partial");
    m_book->write(u"groups/Friends/.qbx-4c5b6a"_s, "being written");
    m_book->write(u"groups/Friends/.notes"_s, "keep");
    m_book->write(u"groups/Friends/Jane"_s, "card");
    // An exclusive flock on this file stands for a save that is still running and holds its
    // temporary.
    const QByteArray held = QFile::encodeName(m_book->path(u"groups/Friends/.qbx-4c5b6a"_s));
    const int fd = ::open(held.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);

    // Tidying removes the unheld ".qbx-" file, leaves the locked one, and leaves ".notes", which
    // lacks that prefix.
    ContactsTidy(m_folder);
    ::close(fd);
    QCOMPARE(m_book->tree(),
             sortedEntries({u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s,
                            u"groups/Friends/.notes"_s, u"groups/Friends/.qbx-4c5b6a"_s,
                            u"groups/Friends/Jane"_s}));
    // Once the only descriptor is closed the flock is gone, so the same temporary is now removed.
    ContactsTidy(m_folder); // no longer held
    QVERIFY(!m_book->exists(u"groups/Friends/.qbx-4c5b6a"_s));
}

// Puts something that is no regular file at a path; a storage step on a contact folder.
using MakeAt = std::function<bool(const QByteArray& path)>;
using Step = std::function<void(const QByteArray& folder)>;
// std::function types must be registered before they can be data columns.
Q_DECLARE_METATYPE(MakeAt)
Q_DECLARE_METATYPE(Step)

void tst_ContactStore::onlyRegularFilesAreOpened_data()
{
    QTest::addColumn<MakeAt>("make");
    QTest::addColumn<QString>("file");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("kind"); // what the report calls it
    // Nobody reads the pipe or listens on the socket: an open that waited would wait for ever.
    const MakeAt pipe = [](const QByteArray& path) {
        // Nothing opens the pipe's other end, so a blocking open of it would never return.
        return ::mkfifo(path.constData(), 0600) == 0;
    };
    const MakeAt socket = [](const QByteArray& path) {
        // A Unix socket bound to a path leaves a socket file there, which stays after the
        // descriptor is closed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // sun_path must hold the path and a terminating NUL; a longer path returns false so the
        // row fails instead of binding a cut path.
        if (size_t(path.size()) >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return bound;
    };
    const MakeAt folder = [](const QByteArray& path) {
        // Mode 0700 so the folder itself can still be listed and removed with the book.
        return ::mkdir(path.constData(), 0700) == 0;
    };
    // Creating the group "Work" has to open its marker "groups/Work Group", which the row puts
    // something else at.
    const Step marker = [this](const QByteArray&) { GroupCreate(m_book->book(), u"Work"_s); };
    const Step add = [](const QByteArray& f) { ContactAdd(f, u"Jane"_s); };
    const Step load = [](const QByteArray& f) { ContactLoad(f, "Jane"_ba); };
    const Step save = [](const QByteArray& f) { ContactSave(f, "Jane"_ba, u"text"_s); };
    // Three kinds times four steps make twelve rows.
    const std::pair<const char*, MakeAt> kinds[] = {
        {"a named pipe", pipe}, {"a socket", socket}, {"a folder", folder}};
    for (const auto& [kind, make] : kinds) {
        const QString what = QString::fromLatin1(kind);
        QTest::addRow("%s as the group marker", kind)
            << make << u"groups/Work Group"_s << marker << what;
        QTest::addRow("%s as a new card", kind) << make << u"groups/Friends/Jane"_s << add << what;
        QTest::addRow("%s as a card read", kind)
            << make << u"groups/Friends/Jane"_s << load << what;
        QTest::addRow("%s as a card saved", kind)
            << make << u"groups/Friends/Jane"_s << save << what;
    }
}

void tst_ContactStore::onlyRegularFilesAreOpened()
{
    QFETCH(MakeAt, make);
    QFETCH(QString, file);
    QFETCH(Step, step);
    QFETCH(QString, kind);
    // A false result means the thing could not be made, and the row fails here rather than later.
    QVERIFY(make(QFile::encodeName(m_book->path(file))));
    const QStringList before = m_book->tree();

    // failureOf gives the RunError the step threw, so both its number and its message can be
    // checked.
    const RunError error = failureOf([&] { step(m_folder); });
    QCOMPARE(error.number(), RunErrorNo::PathFileAccess);
    // The message names the full path and the kind found there.
    QCOMPARE(error.description(), u"Path/File access error (%1 is %2, not a regular file)"_s.arg(
                                      m_book->path(file), kind));
    // A refused step leaves nothing behind, such as a half-made card or a temporary file.
    QCOMPARE(m_book->tree(), before);
}

namespace {

// The absolute path in the file system's encoding, as the POSIX calls below take it.
QByteArray encoded(const TestBook& book, const QString& relative)
{
    return QFile::encodeName(book.path(relative));
}

// lstat looks at a link itself, not at its target; 0 means the path could not be examined.
quint64 inodeOf(const QByteArray& path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

} // namespace

void tst_ContactStore::aLinkIsFollowedOnlyAsLoaded_data()
{
    // Each row sets what stands at the card's name when loaded and when saved: a link to one of
    // two outside files, or a plain card when empty.
    QTest::addColumn<QString>("atLoad"); // the outside file the card linked to; empty: a card
    QTest::addColumn<QString>("now");    // the same at the save
    QTest::addColumn<bool>("withVersion");
    QTest::addColumn<int>("compared");
    QTest::addColumn<bool>("followed");
    const QString a = u"elsewhere/a.txt"_s, b = u"elsewhere/b.txt"_s;
    // Stored as int so the column needs no registered enum type.
    const int asLoaded = int(CardOnDisk::AsLoaded), replaced = int(CardOnDisk::Replaced);
    QTest::newRow("the same link") << a << a << true << asLoaded << true;
    // Without its version the save does not know how the card was loaded, so even an unchanged
    // link is replaced by a plain card.
    QTest::newRow("the same link, saved without its version")
        << a << a << false << asLoaded << false;
    QTest::newRow("a card turned into a link") << QString() << b << true << replaced << false;
    QTest::newRow("a link to another file") << a << b << true << replaced << false;
    QTest::newRow("a card where a link was") << a << QString() << true << replaced << false;
}

// The card is saved through a link only when it was loaded through that same link; any other
// link in its place becomes a plain card, and the file it points to keeps its bytes.
void tst_ContactStore::aLinkIsFollowedOnlyAsLoaded()
{
    QFETCH(QString, atLoad);
    QFETCH(QString, now);
    QFETCH(bool, withVersion);
    QFETCH(int, compared);
    QFETCH(bool, followed);
    m_book->makeFolder(u"elsewhere"_s);
    m_book->write(u"elsewhere/a.txt"_s, "outside a");
    m_book->write(u"elsewhere/b.txt"_s, "outside b");
    const QString jane = u"groups/Friends/Jane"_s;
    const auto put = [&](const QString& target) {
        // Whatever stood at the name goes first, so the link or card is made anew.
        QFile::remove(m_book->path(jane));
        if (target.isEmpty())
            m_book->write(jane, "a card");
        else
            QVERIFY(QFile::link(m_book->path(target), m_book->path(jane)));
    };
    put(atLoad);
    const ContactCard card = ContactLoad(m_folder, "Jane"_ba);
    // The version records the target of the link the card was loaded through, as absolute path
    // bytes; a plain card records a null target.
    QCOMPARE(card.version.linkTarget, atLoad.isEmpty() ? QByteArray() : encoded(*m_book, atLoad));
    // When both are the same link it is left as it is, so the save meets the very link it loaded.
    if (now != atLoad || now.isEmpty())
        put(now);

    // Only the same link as at load counts as AsLoaded; a link changed, added or removed counts as
    // Replaced.
    QCOMPARE(int(ContactCompare(m_folder, "Jane"_ba, card.version)), compared);
    // Describes what now stands at the name, with a link's target in full.
    QCOMPARE(ContactWhatIsThere(m_folder, "Jane"_ba),
             now.isEmpty() ? u"a card"_s : u"a link to "_s + m_book->path(now));
    ContactSave(m_folder, "Jane"_ba, u"new"_s, Encoding::Utf8,
                withVersion ? &card.version : nullptr);

    // A followed link stays a link; in every other row the name now holds a plain file.
    QCOMPARE(QFileInfo(m_book->path(jane)).isSymLink(), followed);
    QCOMPARE(m_book->read(jane), "new"_ba);
    // Only a followed link writes the outside file; otherwise a.txt keeps its bytes.
    QCOMPARE(m_book->read(u"elsewhere/a.txt"_s), followed ? "new"_ba : "outside a"_ba);
    QCOMPARE(m_book->read(u"elsewhere/b.txt"_s), "outside b"_ba);
    // The tree holds no temporaries after any of these saves.
    QCOMPARE(m_book->tree(),
             sortedEntries({u"elsewhere/"_s, u"elsewhere/a.txt"_s, u"elsewhere/b.txt"_s,
                            u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s, jane}));
}

void tst_ContactStore::whatReplacedACardIsNamed_data()
{
    QTest::addColumn<MakeAt>("make");
    QTest::addColumn<QString>("what");
    // Each row replaces the card with something else, paired with the description that must name
    // it.
    QTest::newRow("a named pipe") << MakeAt([](const QByteArray& p) {
        return ::mkfifo(p.constData(), 0600) == 0;
    }) << u"a named pipe"_s;
    QTest::newRow("a folder") << MakeAt([](const QByteArray& p) {
        return ::mkdir(p.constData(), 0700) == 0;
    }) << u"a folder"_s;
    QTest::newRow("a link to nothing")
        << MakeAt([](const QByteArray& p) { return ::symlink("Nobody", p.constData()) == 0; })
        << u"a link to a file that is gone"_s;
    QTest::newRow("a link to a folder")
        << MakeAt([](const QByteArray& p) { return ::symlink("/", p.constData()) == 0; })
        << u"a link to /"_s;
    // The device is reached through a link, so what is described is the link and its target.
    QTest::newRow("a device") << MakeAt([](const QByteArray& p) {
        return ::symlink("/dev/null", p.constData()) == 0;
    }) << u"a link to /dev/null"_s;
}

void tst_ContactStore::whatReplacedACardIsNamed()
{
    QFETCH(MakeAt, make);
    QFETCH(QString, what);
    m_book->write(u"groups/Friends/Jane"_s, "card");
    // Loaded while it was still a plain card, so its version describes that file.
    const ContactCard card = ContactLoad(m_folder, "Jane"_ba);
    QVERIFY(QFile::remove(m_book->path(u"groups/Friends/Jane"_s)));
    QVERIFY(make(encoded(*m_book, u"groups/Friends/Jane"_s)));
    QCOMPARE(ContactCompare(m_folder, "Jane"_ba, card.version), CardOnDisk::Replaced);
    QCOMPARE(ContactWhatIsThere(m_folder, "Jane"_ba), what);
    // A name with nothing at it gives an empty description.
    QCOMPARE(ContactWhatIsThere(m_folder, "Nobody"_ba), QString());
}

void tst_ContactStore::aHardLinkedCardKeepsItsInode()
{
    // Replacing the file would leave the other name with the old text.
    m_book->write(u"groups/Friends/Jane"_s, "old");
    const QByteArray jane = encoded(*m_book, u"groups/Friends/Jane"_s);
    // A second name for the same inode, so both names must show every save.
    QCOMPARE(::link(jane.constData(), encoded(*m_book, u"groups/Friends/Janet"_s).constData()), 0);
    // The card's inode before any save, which each save must keep.
    const quint64 inode = inodeOf(jane);
    const QStringList before = m_book->tree();

    // Longer text first, then shorter, so the in-place rewrite must both extend and shorten the
    // file.
    for (const QString& text : {u"a longer text\nof two lines"_s, u"short"_s}) {
        ContactSave(m_folder, "Jane"_ba, text);
        // The bytes the save is expected to write, e.g. "\n" as CR LF.
        const QByteArray saved = CardCodec::Encode(text, Encoding::Utf8);
        QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), saved);
        QCOMPARE(m_book->read(u"groups/Friends/Janet"_s), saved);
        QCOMPARE(inodeOf(jane), inode);
        // No temporary or copy may remain in the tree after a save.
        QCOMPARE(m_book->tree(), before);
    }
}

void tst_ContactStore::aGuardedSaveReplacesOnlyTheLoadedCard_data()
{
    // What happens between the load and the save: "nothing", "write", "lock", "delete" or "link".
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("twoNames"); // the card is rewritten in place
    // The result ContactSaveIfAsLoaded must return.
    QTest::addColumn<GuardedSave>("result");
    QTest::addColumn<QByteArray>("card"); // after the save; null: no card
    for (const bool twoNames : {false, true}) {
        const char* how = twoNames ? ", two names" : "";
        QTest::addRow("as loaded%s", how)
            << u"nothing"_s << twoNames << GuardedSave::Saved << "typed"_ba;
        QTest::addRow("changed outside%s", how)
            << u"write"_s << twoNames << GuardedSave::ChangedOutside << "outside"_ba;
        // Another copy's lock makes the save return Busy and keep the loaded bytes.
        QTest::addRow("another copy saving%s", how)
            << u"lock"_s << twoNames << GuardedSave::Busy << "loaded"_ba;
    }
    // A card deleted since the load is saved anew rather than refused.
    QTest::newRow("deleted") << u"delete"_s << false << GuardedSave::Saved << "typed"_ba;
    // A link in the card's place is Replaced, and the null card column skips reading through it.
    QTest::newRow("a link in its place")
        << u"link"_s << false << GuardedSave::Replaced << QByteArray();
}

// The look at the card and its replacement are one step against other copies of the program:
// one that holds the group's lock makes the save give up, not wait for ever, and the card that
// another program changed is left as it is.
void tst_ContactStore::aGuardedSaveReplacesOnlyTheLoadedCard()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, twoNames);
    QFETCH(GuardedSave, result);
    QFETCH(QByteArray, card);
    m_book->write(u"groups/Friends/Jane"_s, "loaded");
    // With a second name the card must be rewritten in place to keep both names on the same inode.
    if (twoNames)
        QCOMPARE(::link(encoded(*m_book, u"groups/Friends/Jane"_s).constData(),
                        encoded(*m_book, u"groups/Friends/Janet"_s).constData()),
                 0);
    const ContactCard loaded = ContactLoad(m_folder, "Jane"_ba);
    std::optional<PosixFile::FileLock> otherCopy;
    if (meanwhile == u"write"_s) {
        const QByteArray path = encoded(*m_book, u"groups/Friends/Jane"_s);
        // Written through the same file, the inode stays the same; only its bytes change, and the
        // guarded save must still see the change.
        const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "outside", 7), 7);
        ::close(fd);
    } else if (meanwhile == u"lock"_s) {
        // A lock on the group's marker with no wait; Busy false means it was taken, and it stays
        // held until the test returns, through the save below.
        otherCopy.emplace(m_folder + GroupMarkerSuffix, std::chrono::milliseconds(0));
        QVERIFY(!otherCopy->Busy());
    } else if (meanwhile == u"delete"_s) {
        QVERIFY(QFile::remove(m_book->path(u"groups/Friends/Jane"_s)));
    } else if (meanwhile == u"link"_s) {
        QVERIFY(QFile::remove(m_book->path(u"groups/Friends/Jane"_s)));
        // The link points at the group's marker file, a regular file, so the replacement is seen
        // by what stands at the name.
        QVERIFY(QFile::link(m_book->path(u"groups/Friends Group"_s),
                            m_book->path(u"groups/Friends/Jane"_s)));
    }
    // Taken after the change made meanwhile, so the save's own effect on the tree is what gets
    // compared.
    const QStringList before = m_book->tree();

    QCOMPARE(ContactSaveIfAsLoaded(m_folder, "Jane"_ba, u"typed"_s, Encoding::Utf8, loaded.version),
             result);
    // A null card means the bytes are not checked, as in the link row where reading would go
    // through the link.
    if (!card.isNull())
        QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), card);
    // The second name must show the same outcome as the first, since they share an inode.
    if (twoNames)
        QCOMPARE(m_book->read(u"groups/Friends/Janet"_s), card);
    // After a delete the save brings the card back, so the tree differs from the snapshot by
    // design.
    if (meanwhile != u"delete"_s)
        QCOMPARE(m_book->tree(), before); // nothing hidden left behind
}

// An unconditional save (the user chose to replace) still waits for another copy's look and
// save to end, and then replaces the card.
void tst_ContactStore::aSaveWaitsForAnotherCopysLookAndSave()
{
    m_book->write(u"groups/Friends/Jane"_s, "loaded");
    // The lock stays held for the whole save, and the card must still be replaced.
    const PosixFile::FileLock otherCopy(m_folder + GroupMarkerSuffix, std::chrono::milliseconds(0));
    QVERIFY(!otherCopy.Busy());
    ContactSave(m_folder, "Jane"_ba, u"replaced"_s);
    QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), "replaced"_ba);
}

void tst_ContactStore::tidyingPutsBackAnInPlaceCopy_data()
{
    // The file whose inode names the copies; empty gives a fixed number instead, for the row of a
    // file that is gone.
    QTest::addColumn<QString>("copyOf");     // whose inode the copies name
    QTest::addColumn<bool>("held");          // by a save that runs
    QTest::addColumn<QByteArray>("forward"); // the copy of the new text; null: none
    QTest::addColumn<QByteArray>("before");  // the card as the tidying finds it
    QTest::addColumn<QByteArray>("card");    // and leaves it
    QTest::addColumn<QByteArray>("outside");
    QTest::addColumn<bool>("copyStays");
    const QString jane = u"groups/Friends/Jane"_s;
    // A null QByteArray, so the row writes no copy of the new text.
    const QByteArray none;
    // An old copy alone, as earlier versions left it: put back.
    QTest::newRow("half-written card, old copy alone") << jane << false << none << "new te"_ba
                                                       << "old card text"_ba
                                                       << "outside"_ba << false;
    // While a save holds the copy, tidying touches nothing: both copies and the half-written card
    // stay.
    QTest::newRow("a save holds it") << jane << true << "new text"_ba
                                     << "new tard text"_ba
                                     << "new tard text"_ba
                                     << "outside"_ba << true;
    // Both copies: the save that was killed is finished, but only over what it left.
    QTest::newRow("new text over the old, cut short") << jane << false << "new text"_ba
                                                      << "new tard text"_ba
                                                      << "new text"_ba
                                                      << "outside"_ba << false;
    QTest::newRow("killed before it wrote") << jane << false << "new text"_ba
                                            << "old card text"_ba
                                            << "new text"_ba
                                            << "outside"_ba << false;
    // The 8 bytes of "new text" replaced the 13 old ones and the file was cut to 8, so the card
    // already equals the new copy.
    QTest::newRow("killed after it wrote") << jane << false << "new text"_ba
                                           << "new text"_ba
                                           << "new text"_ba
                                           << "outside"_ba << false;
    // 17 of the 33 bytes of the new text, already longer than the 13 old bytes; the rest is
    // written.
    QTest::newRow("a longer new text, half written")
        << jane << false << "the new text, longer than the old"_ba
        << "the new text, lon"_ba
        << "the new text, longer than the old"_ba
        << "outside"_ba << false;
    // 13 bytes, as long as the old text, yet not what the new text over the old would leave, so it
    // counts as written since and is kept.
    QTest::newRow("written since, as long as the old") << jane << false << "new text"_ba
                                                       << "written again"_ba
                                                       << "written again"_ba
                                                       << "outside"_ba << false;
    QTest::newRow("written since, shorter") << jane << false << "new text"_ba
                                            << "later"_ba
                                            << "later"_ba
                                            << "outside"_ba << false;
    // Starting with the whole new text but going on past it, this too counts as written since and
    // is kept.
    QTest::newRow("written since, from the new text on") << jane << false << "new text"_ba
                                                         << "new text, and more typed since"_ba
                                                         << "new text, and more typed since"_ba
                                                         << "outside"_ba << false;
    // The group holds a link to that file: a link is never followed.
    QTest::newRow("a file reached through a link")
        << u"elsewhere/file"_s << false << none << "new te"_ba
        << "new te"_ba
        << "outside"_ba << false;
    // No file has the copies' inode, so nothing is put back and both copies are removed.
    QTest::newRow("a file that is gone") << QString() << false << "new text"_ba
                                         << "new te"_ba
                                         << "new te"_ba
                                         << "outside"_ba << false;
}

// What a save killed while it rewrote a hard-linked card in place leaves: the card part
// written, the copy of its old text and, from this version on, the copy of its new text.
void tst_ContactStore::tidyingPutsBackAnInPlaceCopy()
{
    QFETCH(QString, copyOf);
    QFETCH(bool, held);
    QFETCH(QByteArray, forward);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, outside);
    QFETCH(bool, copyStays);
    m_book->makeFolder(u"elsewhere"_s);
    m_book->write(u"elsewhere/file"_s, "outside");
    // A symbolic link from the group to an outside file, used by the row whose copies name that
    // file.
    QVERIFY(QFile::link(m_book->path(u"elsewhere/file"_s), m_book->path(u"groups/Friends/Link"_s)));
    m_book->write(u"groups/Friends/Jane"_s, before);
    const QByteArray jane = encoded(*m_book, u"groups/Friends/Jane"_s);
    // A hard link gives the card two names, as an in-place rewrite requires.
    QCOMPARE(::link(jane.constData(), encoded(*m_book, u"groups/Friends/Janet"_s).constData()), 0);
    // inodeOf reads through no link, but elsewhere/file is reached directly here, so its own inode
    // is used.
    const quint64 inode = copyOf.isEmpty() ? 0xfffffff0 : inodeOf(encoded(*m_book, copyOf));
    // The old-text copy is named ".qbx-i" plus the inode in hexadecimal plus a suffix, e.g. inode
    // 0x1a2b gives ".qbx-i1a2b-7c3e".
    const QString copy = u"groups/Friends/.qbx-i%1-7c3e"_s.arg(inode, 0, 16);
    // The new-text copy has the same form with "r" in place of "i".
    const QString newCopy = u"groups/Friends/.qbx-r%1-7c3e"_s.arg(inode, 0, 16);
    m_book->write(copy, "old card text");
    if (!forward.isNull())
        m_book->write(newCopy, forward);
    // Opened in every row; only the held row also takes the exclusive lock.
    const int fd = ::open(encoded(*m_book, copy).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    if (held)
        QCOMPARE(::flock(fd, LOCK_EX), 0);

    // The descriptor stays open during tidying, so a held copy is locked for its whole run.
    ContactsTidy(m_folder);
    ::close(fd);
    QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), card);
    QCOMPARE(m_book->read(u"groups/Friends/Janet"_s), card);
    // Both names still share one inode, so the card was put back in place, not replaced by a new
    // file.
    QCOMPARE(inodeOf(jane), inodeOf(encoded(*m_book, u"groups/Friends/Janet"_s)));
    QCOMPARE(m_book->read(u"elsewhere/file"_s), outside);
    // Each copy is removed unless a save holds it.
    QCOMPARE(m_book->exists(copy), copyStays);
    // The new-text copy stays only where it was written and held.
    QCOMPARE(m_book->exists(newCopy), copyStays && !forward.isNull());
}

void tst_ContactStore::aReadOnlyCardIsNotWritten_data()
{
    QTest::addColumn<uint>("mode");
    // "in place" makes a second hard link, "through a link" puts the card in an outside file
    // reached by a symbolic link.
    QTest::addColumn<QString>("how"); // "replaced", "in place" (hard-linked), "through a link"
    QTest::addColumn<bool>("refused");
    for (const char* how : {"replaced", "in place", "through a link"}) {
        const QString h = QString::fromLatin1(how);
        // 0444 and 0000 lack the owner's write bit, so the save is refused even for root.
        QTest::addRow("0444, %s", how) << 0444u << h << true;
        QTest::addRow("0000, %s", how) << 0000u << h << true;
        // Root may write a file that only its group or others may write.
        QTest::addRow("0464, %s", how) << 0464u << h << false;
    }
}

// Root writes any file; the card's mode still says whether its owner means it to change.
void tst_ContactStore::aReadOnlyCardIsNotWritten()
{
    QFETCH(uint, mode);
    QFETCH(QString, how);
    QFETCH(bool, refused);
    // Only root may write a file whose owner lacks the write bit, so without root this row cannot
    // succeed.
    if (::geteuid() != 0 && mode == 0464u)
        QSKIP("the group's write bit lets only root write it");
    // Through a link, the mode and bytes checked are those of the outside file.
    const QString file =
        how == u"through a link"_s ? u"elsewhere/jane.txt"_s : u"groups/Friends/Jane"_s;
    m_book->makeFolder(u"elsewhere"_s);
    m_book->write(file, "old");
    if (how == u"through a link"_s)
        QVERIFY(QFile::link(m_book->path(file), m_book->path(u"groups/Friends/Jane"_s)));
    if (how == u"in place"_s)
        QCOMPARE(::link(encoded(*m_book, file).constData(),
                        encoded(*m_book, u"groups/Friends/Janet"_s).constData()),
                 0);
    // Loaded before the mode changes, so the save is refused for the mode alone, not because the
    // load failed.
    const ContactCard card = ContactLoad(m_folder, "Jane"_ba);
    QCOMPARE(::chmod(encoded(*m_book, file).constData(), mode), 0);
    const QStringList before = m_book->tree();

    const RunError error = failureOf(
        [&] { ContactSave(m_folder, "Jane"_ba, u"new"_s, Encoding::Utf8, &card.version); });
    // Refused or not, no temporary file or copy may be left.
    QCOMPARE(m_book->tree(), before);
    struct stat st = {};
    QCOMPARE(::stat(encoded(*m_book, file).constData(), &st), 0);
    // The save keeps the mode it found, even when it did write.
    QCOMPARE(st.st_mode & 07777, mode);
    if (!refused) {
        QCOMPARE(error.number(), 0);
        QCOMPARE(m_book->read(file), "new"_ba);
        return;
    }
    QCOMPARE(error.number(), RunErrorNo::PathFileAccess);
    // The message names the file whose mode forbids writing, the link's target in that case.
    QCOMPARE(error.description(),
             u"Path/File access error (%1 is read-only)"_s.arg(m_book->path(file)));
    // Made readable again, since mode 0000 would keep a non-root test from reading the old bytes.
    QCOMPARE(::chmod(encoded(*m_book, file).constData(), 0600), 0);
    QCOMPARE(m_book->read(file), "old"_ba);
}

void tst_ContactStore::theBesideNameIsCutToFit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem"); // of the names beside it
    // 126 two-byte characters: 252 bytes.
    const QString twoByte(126, u'é');
    QTest::newRow("250 bytes fit") << QString(250, u'n') << QString(250, u'n');
    // Cut to 251 bytes so the stem plus " (2)", 4 bytes, makes the full 255.
    QTest::newRow("252 bytes, cut") << QString(252, u'n') << QString(251, u'n');
    // Cut at 251 bytes, both would end inside a character.
    QTest::newRow("two-byte characters") << twoByte << twoByte.left(125);
    // 2 + 248 = 250 bytes, since 2 + 249 would split a character.
    QTest::newRow("two-byte characters after two")
        << u"ab"_s + twoByte << u"ab"_s + twoByte.left(124);
}

// The names beside a long one still fit the file system's 255 bytes.
void tst_ContactStore::theBesideNameIsCutToFit()
{
    QFETCH(QString, name);
    QFETCH(QString, stem);
    m_book->write(u"groups/Friends/"_s + name, "theirs");
    const QByteArray stored = name.toUtf8();
    // Returns the stored name the new card was given; " (2)" comes first.
    QCOMPARE(ContactSaveBeside(m_folder, stored, u"mine"_s), (stem + u" (2)"_s).toUtf8());
    // " (2)" is taken by now, so the next free number is " (3)".
    QCOMPARE(ContactSaveBeside(m_folder, stored, u"mine too"_s), (stem + u" (3)"_s).toUtf8());
    QCOMPARE(m_book->read(u"groups/Friends/"_s + stem + u" (2)"_s), "mine"_ba);
    QCOMPARE(m_book->read(u"groups/Friends/"_s + stem + u" (3)"_s), "mine too"_ba);
    // The original card is never written by a save beside it.
    QCOMPARE(m_book->read(u"groups/Friends/"_s + name), "theirs"_ba);
}

void tst_ContactStore::aCardLargerThanMemoryIsRefused()
{
    // 30 << 30 is 32 212 254 720 bytes, shown below as 30.0 GB.
    const qint64 huge = qint64(30) << 30; // sparse: it takes no room on the disk
    // The test needs a file beyond what PosixFile will read into memory.
    if (huge <= PosixFile::LargestReadable())
        QSKIP("this machine has room for 30 GB in memory");
    m_book->write(u"groups/Friends/Huge"_s, {});
    // truncate extends the empty file without writing data.
    QCOMPARE(::truncate(encoded(*m_book, u"groups/Friends/Huge"_s).constData(), huge), 0);

    // The size alone is refused, so none of the 30 GB is read.
    const RunError error = failureOf([&] { ContactLoad(m_folder, "Huge"_ba); });
    QCOMPARE(error.number(), RunErrorNo::OutOfMemory);
    // The message gives the path, the file's size and the largest readable size on this machine,
    // in GB or MB with one decimal.
    const QRegularExpression said(
        u"^Out of memory \\(%1 is 30\\.0 GB, more than Quillbox can open \\(at most "
        "\\d+\\.\\d [GM]B on this machine\\)\\)$"_s.arg(
            QRegularExpression::escape(m_book->path(u"groups/Friends/Huge"_s))));
    QVERIFY2(said.match(error.description()).hasMatch(), qPrintable(error.description()));
}

using Read = std::function<void(const QByteArray& folder, const QByteArray& name)>;
Q_DECLARE_METATYPE(Read)

void tst_ContactStore::aPipeIsNeverOpened_data()
{
    QTest::addColumn<Read>("read");
    // Reads by the whole path.
    QTest::newRow("by its path") << Read([](const QByteArray& folder, const QByteArray& name) {
        PosixFile::ReadWholeFile(folder + '/' + name);
    });
    QTest::newRow("in its open folder")
        << Read([](const QByteArray& folder, const QByteArray& name) {
               // Reads by a name relative to a folder handle opened first.
               PosixFile::OpenFolder(folder).ReadWholeFile(name);
           });
}

// Opening a pipe without blocking still wakes whoever waits to write to it.
void tst_ContactStore::aPipeIsNeverOpened()
{
    QFETCH(Read, read);
    const QByteArray pipe = encoded(*m_book, u"groups/Friends/Pipe"_s);
    QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    // Non-blocking, so reading the watch with no event returns -1 instead of waiting.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // IN_OPEN records any open of the pipe, a non-blocking one included.
    QVERIFY(::inotify_add_watch(watch, pipe.constData(), IN_OPEN) >= 0);
    char events[4096];

    // The read must see the pipe's kind without opening it.
    const RunError error = failureOf([&] { read(m_folder, "Pipe"_ba); });
    QCOMPARE(error.number(), RunErrorNo::PathFileAccess);
    QVERIFY2(error.description().endsWith(u"Pipe is a named pipe, not a regular file)"_s),
             qPrintable(error.description()));
    // -1 means no open event was queued, so the failed read never opened the pipe.
    QCOMPARE(::read(watch, events, sizeof events), ssize_t(-1));

    // The watch does see an open.
    const int fd = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // With O_NONBLOCK a read-only open of a pipe succeeds even with no writer, and it must raise
    // an event.
    QVERIFY(fd >= 0);
    ::close(fd);
    // The event now reported shows that the earlier -1 meant no open, not a watch that sees
    // nothing.
    QVERIFY(::read(watch, events, sizeof events) > 0);
    ::close(watch);
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(tst_ContactStore)
#include "tst_contactstore.moc"
