// The menu entry a portable program folder writes for itself: the same entry that installing
// writes, naming the program where the folder now is, and nothing written where it should not be.
#include "TestBook.h"

#include "platform/DesktopEntry.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Each test makes its own TestBook, so every row writes into a fresh folder.
class tst_DesktopEntry : public QObject
{
    Q_OBJECT

private slots:
    void sameAsInstalled_data();
    void sameAsInstalled();
    void keptInProgramFolder_data();
    void keptInProgramFolder();
    void noEntryForAPathItCannotName_data();
    void noEntryForAPathItCannotName();
};

// Folder names that test the quoting: quotes, shell marks, a percent sign as desktop entries use
// for field codes, and letters outside ASCII.
void tst_DesktopEntry::sameAsInstalled_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << u"Quillbox"_s;
    QTest::newRow("space and quote") << u"My \"Quill\" box"_s;
    QTest::newRow("shell's marks") << u"a$HOME`id`"_s;
    QTest::newRow("field code") << u"100%f"_s;
    QTest::newRow("not ASCII") << u"Adressbuch für Jürgen"_s;
}

// Installing (CMake) and the program (C++) quote the path in the same way, and the desktop's own
// validator takes it.
void tst_DesktopEntry::sameAsInstalled()
{
    QFETCH(QString, folder);
    TestBook book;
    const QString prefix = book.path(folder);
    QProcess cmake;
    // Runs the install script in CMake's script mode, with the prefix inside the temporary book,
    // so the installed entry lands under it.
    cmake.start(u"cmake"_s, {u"-DCMAKE_INSTALL_PREFIX="_s + prefix,
                             u"-DQUILLBOX_SOURCE_DIR=" QUILLBOX_SOURCE_DIR ""_s,
                             u"-DQUILLBOX_PROGRAM=quillbox10"_s, u"-P"_s,
                             u"" QUILLBOX_SOURCE_DIR "/cmake/InstallDesktopEntry.cmake"_s});
    QVERIFY(cmake.waitForFinished(60000));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAllStandardError().constData());
    const QString installed = folder + u"/share/applications/org.example.quillbox.desktop"_s;
    const QByteArray entry = DesktopEntry::ForProgram(QFile::encodeName(prefix + u"/quillbox10"_s));
    QVERIFY(entry.contains("Exec=\""));
    // For the same program path, the entry the program makes must match the installed file byte
    // for byte.
    QCOMPARE(entry, book.read(installed));
    // CMake's own install takes no backslash in a folder's name: the program's quoting alone.
    QVERIFY(DesktopEntry::ForProgram("/a\\b/quillbox10")
                .contains("\nExec=\"/a\\\\\\\\b/quillbox10\"\n"));

    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (desktop-file-utils)");
    QProcess validate;
    validate.start(validator, {book.path(installed)});
    QVERIFY(validate.waitForFinished(60000));
    // Passing needs exit code 0 and nothing on standard output; on failure, standard error is
    // shown.
    QVERIFY2(validate.exitCode() == 0 && validate.readAll().isEmpty(),
             validate.readAllStandardError().constData());
}

void tst_DesktopEntry::keptInProgramFolder_data()
{
    QTest::addColumn<bool>("portable");     // the folder has its metainfo under share/
    QTest::addColumn<QByteArray>("before"); // the entry there; "<missing>" for none
    QTest::addColumn<int>("mode");          // of an entry that is there
    QTest::addColumn<bool>("written");      // the entry now starts this program
    QTest::addColumn<bool>("touched");      // a new file took the entry's place
    // An entry naming another place stands for a program folder that has moved since the entry was
    // written.
    const QByteArray elsewhere = DesktopEntry::ForProgram("/old/place/quillbox10");
    QTest::newRow("first start") << true << QByteArray("<missing>") << 0 << true << true;
    QTest::newRow("folder moved") << true << elsewhere << 0644 << true << true;
    // "<same>" is replaced below by the right entry. No new file may take its place, so the inode
    // stays.
    QTest::newRow("already right") << true << QByteArray("<same>") << 0644 << true << false;
    // An entry made read-only is neither rewritten nor replaced, and the call reports false.
    QTest::newRow("an entry the user made read-only stays")
        << true << elsewhere << 0444 << false << false;
    // Without the metainfo file, the folder is not taken as portable: nothing is written, and no
    // applications folder is made.
    QTest::newRow("a build tree or a system's layout")
        << false << QByteArray("<missing>") << 0 << false << false;
}

void tst_DesktopEntry::keptInProgramFolder()
{
    QFETCH(bool, portable);
    QFETCH(QByteArray, before);
    QFETCH(int, mode);
    QFETCH(bool, written);
    QFETCH(bool, touched);
    TestBook book;
    const QString entryPath = u"app/share/applications/org.example.quillbox.desktop"_s;
    const QByteArray folder = QFile::encodeName(book.path(u"app"_s));
    const QByteArray right = DesktopEntry::ForProgram(folder + "/quillbox10");
    // The metainfo folder is made in every row; only the XML file inside it marks a folder as
    // portable.
    book.makeFolder(u"app/share/metainfo"_s);
    // The applications folder exists only when an entry is placed beforehand. On a first start,
    // the call must make it itself.
    if (before != "<missing>")
        book.makeFolder(u"app/share/applications"_s);
    if (portable)
        book.write(u"app/share/metainfo/org.example.quillbox.metainfo.xml"_s, "<component/>");
    if (before == "<same>")
        before = right;
    if (before != "<missing>") {
        book.write(entryPath, before);
        ::chmod(QFile::encodeName(book.path(entryPath)).constData(), mode_t(mode));
    }
    struct stat st = {};
    const bool there = ::stat(QFile::encodeName(book.path(entryPath)).constData(), &st) == 0;
    // The inode taken before the call tells a new file taking the entry's place apart from a
    // rewrite in place or from no write at all.
    const ino_t inodeBefore = there ? st.st_ino : 0;

    // The folder is passed with its trailing slash, and the program's file name is passed
    // separately.
    QCOMPARE(DesktopEntry::KeepInProgramFolder(folder + '/', "quillbox10"), written);

    // When nothing was written, the entry keeps its old bytes, which may be none.
    QCOMPARE(book.read(entryPath), written ? right : before);
    if (before != "<missing>") {
        QVERIFY(::stat(QFile::encodeName(book.path(entryPath)).constData(), &st) == 0);
        QCOMPARE(st.st_ino != inodeBefore, touched);
    }
    if (!portable)
        QVERIFY(!book.exists(u"app/share/applications"_s));
}

void tst_DesktopEntry::noEntryForAPathItCannotName_data()
{
    QTest::addColumn<QByteArray>("program");
    // The byte literal is split so that its hex escape ends before the next letter; the lone byte
    // makes the path invalid as UTF-8.
    QTest::newRow("not UTF-8") << QByteArray("/home/ann/Adre\xdf"
                                             "buch/quillbox10");
    QTest::newRow("a line break") << QByteArray("/home/ann/two\nlines/quillbox10");
    QTest::newRow("relative") << QByteArray("Quillbox/quillbox10");
}

void tst_DesktopEntry::noEntryForAPathItCannotName()
{
    QFETCH(QByteArray, program);
    // Each such path gives an empty entry, so no entry naming it is written.
    QCOMPARE(DesktopEntry::ForProgram(program), QByteArray());
}

QTEST_MAIN(tst_DesktopEntry)
#include "tst_desktopentry.moc"
