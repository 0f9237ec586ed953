// Where the book lives: beside the program as always, else in the user's own data folder, and
// never split between the two.
#include "TestBook.h"

#include "store/BookFolder.h"

#include <QApplication>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class tst_BookFolder : public QObject
{
    Q_OBJECT

private slots:
    void chosen_data();
    void chosen();
    void givenFolderIsMadeAndAbsolute();
    void folderThatCannotBeMadeSaysWhy();
    void perUserFolderFollowsXdgDataHome_data();
    void perUserFolderFollowsXdgDataHome();
};

void tst_BookFolder::chosen_data()
{
    QTest::addColumn<QString>("groups");   // "folder", "file", "missing"
    QTest::addColumn<int>("programMode");  // of the program folder
    QTest::addColumn<int>("groupsMode");   // of a groups folder that is there
    QTest::addColumn<bool>("asUser");      // the mode bits matter to an ordinary user only
    QTest::addColumn<QString>("expected"); // "beside" or "per-user"
    QTest::newRow("groups folder there") << u"folder"_s << 0755 << 0755 << false << u"beside"_s;
    // The program folder is writable and has no groups folder, so one is made beside the program.
    // groupsMode is applied only when a groups folder exists, so 0 is ignored here.
    QTest::newRow("groups folder made") << u"missing"_s << 0755 << 0 << false << u"beside"_s;
    // A plain file named groups does not count as a book and is left as it is, so the per-user
    // folder is chosen.
    QTest::newRow("a file named groups is no book (/usr/bin/groups)")
        << u"file"_s << 0755 << 0 << false << u"per-user"_s;
    // The program folder is read-only and has no groups folder, so none can be made beside it and
    // the per-user folder is chosen.
    QTest::newRow("program folder read-only") << u"missing"_s << 0555 << 0 << true << u"per-user"_s;
    // An existing groups folder is chosen even when both it and the program folder are read-only.
    QTest::newRow("read-only groups folder is still the book")
        << u"folder"_s << 0555 << 0555 << true << u"beside"_s;
}

void tst_BookFolder::chosen()
{
    QFETCH(QString, groups);
    QFETCH(int, programMode);
    QFETCH(int, groupsMode);
    QFETCH(bool, asUser);
    QFETCH(QString, expected);
    if (asUser)
        RUN_AS_ORDINARY_USER();
    TestBook book;
    const QString data = book.path(u"data"_s);
    // XDG_DATA_HOME points inside the scratch book, so a per-user choice lands in data/Quillbox
    // there.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    book.makeFolder(u"app"_s);
    if (groups == u"folder")
        book.makeFolder(u"app/groups"_s);
    else if (groups == u"file")
        book.write(u"app/groups"_s, "x");
    // Modes are set only after everything is made, and the program folder is set last, so a 0555
    // program folder cannot block making app/groups.
    if (groups == u"folder")
        ::chmod(QFile::encodeName(book.path(u"app/groups"_s)).constData(), mode_t(groupsMode));
    const QByteArray app = QFile::encodeName(book.path(u"app"_s));
    ::chmod(app.constData(), mode_t(programMode));

    // A look chooses what opening the book will, and leaves the disk as it is.
    const BookFolder looked = ChooseBookFolder(app, {}, BookFolderMaking::LookOnly);
    const bool madeByLook =
        book.exists(u"data/Quillbox"_s) || (groups == u"missing" && book.exists(u"app/groups"_s));
    // A real choice, with the default making, which may create the chosen folder.
    const BookFolder chosen = ChooseBookFolder(app);
    ::chmod(app.constData(), 0755);
    if (groups == u"folder")
        ::chmod(QFile::encodeName(book.path(u"app/groups"_s)).constData(), 0755);

    QVERIFY(!madeByLook);
    QCOMPARE(looked.place, chosen.place);
    QCOMPARE(looked.groups, chosen.groups);
    if (expected == u"beside") {
        QCOMPARE(chosen.place, BookFolder::Place::BesideProgram);
        QCOMPARE(chosen.groups, app + "/groups");
        QVERIFY(!book.exists(u"data/Quillbox"_s));
        if (groups == u"missing") // made, and the write test left nothing behind
            QCOMPARE(QDir(book.path(u"app/groups"_s))
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
    } else {
        QCOMPARE(chosen.place, BookFolder::Place::PerUser);
        QCOMPARE(chosen.groups, QFile::encodeName(data) + "/Quillbox/groups");
        // The per-user folder must really be made, and the app/groups entry must stay exactly as
        // it was: a file keeps its "x", and a missing one stays missing.
        QVERIFY(QFileInfo(data + u"/Quillbox/groups"_s).isDir());
        QCOMPARE(book.exists(u"app/groups"_s), groups == u"file");
        QCOMPARE(book.read(u"app/groups"_s), groups == u"file" ? QByteArray("x") : "<missing>");
    }
}

void tst_BookFolder::givenFolderIsMadeAndAbsolute()
{
    TestBook book;
    const QString previous = QDir::currentPath();
    // The given path is relative, so the current folder is moved into the book for both calls and
    // restored before any check.
    QDir::setCurrent(book.root());
    const BookFolder looked =
        ChooseBookFolder(QFile::encodeName(book.path(u"app"_s)), QByteArray("my book/groups/"),
                         BookFolderMaking::LookOnly);
    const bool madeByLook = book.exists(u"my book"_s);
    const BookFolder chosen =
        ChooseBookFolder(QFile::encodeName(book.path(u"app"_s)), QByteArray("my book/groups/"));
    QDir::setCurrent(previous);
    QVERIFY(!madeByLook);
    // The trailing '/' is dropped and the path made absolute against the current folder. The app
    // folder is never made, since a given folder leaves the program folder out of it.
    QCOMPARE(looked.groups, QFile::encodeName(book.root()) + "/my book/groups");
    QCOMPARE(chosen.place, BookFolder::Place::Given);
    QCOMPARE(chosen.groups, QFile::encodeName(book.root()) + "/my book/groups");
    QVERIFY(!chosen.notMade);
    QVERIFY(QFileInfo(book.path(u"my book/groups"_s)).isDir());
    QVERIFY(!book.exists(u"app"_s));
}

// A folder that cannot be made is still the one chosen, and the choice says why it is not there.
void tst_BookFolder::folderThatCannotBeMadeSaysWhy()
{
    TestBook book;
    book.write(u"a file"_s, "x");
    // The given path runs through a regular file, so it cannot be made.
    const QByteArray given = QFile::encodeName(book.path(u"a file/groups"_s));
    const BookFolder looked =
        ChooseBookFolder(QFile::encodeName(book.path(u"app"_s)), given, BookFolderMaking::LookOnly);
    const BookFolder chosen = ChooseBookFolder(QFile::encodeName(book.path(u"app"_s)), given);
    // Only the making call reports why: the look leaves notMade empty, while the real choice keeps
    // the given path and records error 76, naming the file in the way.
    QVERIFY(!looked.notMade);
    QCOMPARE(chosen.groups, given);
    QVERIFY(chosen.notMade);
    QCOMPARE(chosen.notMade->number(), 76);
    QCOMPARE(chosen.notMade->description(),
             u"Path not found (%1 is no folder)"_s.arg(book.path(u"a file"_s)));
    // The file that blocks the path is left untouched.
    QCOMPARE(book.read(u"a file"_s), QByteArray("x"));
}

void tst_BookFolder::perUserFolderFollowsXdgDataHome_data()
{
    QTest::addColumn<QByteArray>("xdgDataHome");
    QTest::addColumn<QByteArray>("expected");
    // The trailing '/' of XDG_DATA_HOME does not double the separator before "Quillbox".
    QTest::newRow("set") << QByteArray("/srv/data/") << QByteArray("/srv/data/Quillbox/groups");
    // With XDG_DATA_HOME unset, or set to a relative value as in the next row, the folder is HOME
    // followed by ".local/share/Quillbox/groups".
    QTest::newRow("unset") << QByteArray() << QByteArray("/home/ann/.local/share/Quillbox/groups");
    QTest::newRow("relative, so ignored")
        << QByteArray("data") << QByteArray("/home/ann/.local/share/Quillbox/groups");
}

void tst_BookFolder::perUserFolderFollowsXdgDataHome()
{
    QFETCH(QByteArray, xdgDataHome);
    QFETCH(QByteArray, expected);
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/ann");
    if (xdgDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdgDataHome);
    const QByteArray found = PerUserGroupsFolder();
    // HOME is put back before the comparison, so a failing row does not leave it changed.
    qputenv("HOME", home);
    QCOMPARE(found, expected);
}

QTEST_MAIN(tst_BookFolder)
#include "tst_bookfolder.moc"
