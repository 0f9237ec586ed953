#include "platform/RunError.h"
#include "platform/Trash.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The book's files the tests compare, by path relative to the book, with their bytes.
using Tree = QMap<QByteArray, QByteArray>;

// A name that is no UTF-8, and a card with CR LF and a byte order mark: bytes that must come
// back as they were.
const QByteArray kOddName = "P\xe9ter";
const QByteArray kCard = "\xEF\xBB\xBFMobile: 0171 1234567\r\nMet at the fair.\r\n";

QByteArray readAll(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        qFatal("cannot read %s", path.constData());
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

void writeFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qFatal("cannot write %s", path.constData());
    ::close(fd);
}

// Every entry under `top` by the bytes of its names (a folder ends in "/"), with a file's bytes;
// empty when `top` is missing.
Tree treeOf(const QByteArray& top, const QByteArray& relative = {})
{
    Tree tree;
    const QByteArray folder = relative.isEmpty() ? top : top + '/' + relative;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return tree;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray child = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st = {};
        if (::lstat((top + '/' + child).constData(), &st) != 0)
            qFatal("cannot look at %s", child.constData());
        if (S_ISDIR(st.st_mode)) {
            tree.insert(child + '/', {});
            tree.insert(treeOf(top, child));
        } else {
            tree.insert(child, readAll(top + '/' + child));
        }
    }
    ::closedir(dir);
    return tree;
}

// A book of two groups in `top`: Friends (with the odd name's card and an empty one) and Work.
QByteArray makeBook(const QByteArray& top)
{
    const QByteArray groups = top + "/groups";
    for (const QByteArray& folder : {groups, groups + "/Friends", groups + "/Work"})
        if (::mkdir(folder.constData(), 0755) != 0)
            qFatal("cannot make %s", folder.constData());
    const auto write = writeFile;
    write(groups + "/Friends Group", {});
    write(groups + "/Work Group", {});
    write(groups + "/Friends/" + kOddName, kCard);
    write(groups + "/Friends/Ann", {});
    write(groups + "/Work/Bob", "Phone: 1\r\n");
    return groups;
}

// A temporary folder removed by the names' bytes, which QTemporaryDir cannot do for a name that
// is no UTF-8.
class TempFolder
{
public:
    TempFolder() { QVERIFY(m_dir.isValid()); }
    ~TempFolder()
    {
        ::nftw(
            QFile::encodeName(m_dir.path()).constData(),
            [](const char* path, const struct stat*, int, struct FTW*) {
                std::remove(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Whether this run is the copy that a test started in a namespace of its own.
bool inChild()
{
    return qEnvironmentVariableIsSet("QUILLBOX_TRASH_CHILD");
}

// Runs this test function's current row again as `command` + this program, and checks it passed.
void runChild(const QStringList& command, const QMap<QString, QString>& env)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QUILLBOX_TRASH_CHILD"_s, u"1"_s);
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString which = QString::fromLatin1(QTest::currentTestFunction()) + u':' +
                          QString::fromLatin1(QTest::currentDataTag());
    child.start(command.first(),
                command.mid(1) + QStringList{QCoreApplication::applicationFilePath(), which});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitCode() == 0 && out.contains(u"Totals: 3 passed, 0 failed"_s),
             qPrintable(out));
}

// A group or a contact of the book's "Friends" deleted into the trash, and how to bring it back.
struct Trashed
{
    std::optional<TrashedGroup> group;
    std::optional<TrashedContact> contact;

    QByteArray restore() const { return group ? GroupRestore(*group) : ContactRestore(*contact); }
};

Trashed trashEntry(const QByteArray& groups, bool group, const QByteArray& entry)
{
    if (group)
        return {GroupDeleteToTrash(groups, entry), std::nullopt};
    return {std::nullopt, ContactDeleteToTrash(groups + "/Friends", entry)};
}

} // namespace

class tst_Trash : public QObject
{
    Q_OBJECT

private slots:
    void deleteAndUndoGiveBackEveryByte_data();
    void deleteAndUndoGiveBackEveryByte();
    void undoTakesAFreeNameWhenItsOwnIsTaken_data();
    void undoTakesAFreeNameWhenItsOwnIsTaken();
    void undoOfWhatLeftTheTrashChangesNothing();
    void unusableTrashDeletesForGood_data();
    void unusableTrashDeletesForGood();
};

void tst_Trash::deleteAndUndoGiveBackEveryByte_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QStringList>("trashed"); // the trash's entries, as "info file: Path"
    QTest::newRow("contact") << false << kOddName
                             << QStringList{u"P%E9ter.trashinfo: groups/Friends/P%E9ter"_s};
    QTest::newRow("group") << true << QByteArray("Friends Group")
                           << QStringList{u"Friends Group.trashinfo: groups/Friends%20Group"_s,
                                          u"Friends.trashinfo: groups/Friends"_s};
}

void tst_Trash::deleteAndUndoGiveBackEveryByte()
{
    QFETCH(bool, group);
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, trashed);
    TempFolder dir;
    const QByteArray top = QFile::encodeName(dir.path());
    const QByteArray groups = makeBook(top);
    qputenv("XDG_DATA_HOME", top + "/data");
    const Tree before = treeOf(groups);

    const Trashed deleted = trashEntry(groups, group, entry);
    QVERIFY(deleted.group || deleted.contact);
    QVERIFY(treeOf(groups) != before);

    // What a file manager reads to put it back: the original path and when.
    const QByteArray trash = top + "/data/Trash";
    QStringList found;
    const Tree infos = treeOf(trash + "/info");
    for (auto it = infos.begin(); it != infos.end(); ++it) {
        const QRegularExpression shape(u"^\\[Trash Info\\]\nPath=(/\\S+)\nDeletionDate="
                                       "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"_s);
        const QRegularExpressionMatch match = shape.match(QString::fromLatin1(it.value()));
        QVERIFY2(match.hasMatch(), it.value().constData());
        const QString prefix = QString::fromLatin1(top.toPercentEncoding("/")) + u'/';
        QVERIFY(match.captured(1).startsWith(prefix));
        found << QString::fromLatin1(it.key().toPercentEncoding(" ")) + u": "_s +
                     match.captured(1).mid(prefix.size());
        QVERIFY(treeOf(trash + "/files").contains(it.key().chopped(10)) ||
                treeOf(trash + "/files").contains(it.key().chopped(10) + '/'));
    }
    found.sort();
    QCOMPARE(found, trashed);

    QCOMPARE(deleted.restore(), entry);
    QCOMPARE(treeOf(groups), before);
    QCOMPARE(treeOf(trash), (Tree{{"files/", {}}, {"info/", {}}}));
}

void tst_Trash::undoTakesAFreeNameWhenItsOwnIsTaken_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("taken");    // made again while the first was in the trash
    QTest::addColumn<QByteArray>("restored"); // the name it comes back as
    QTest::newRow("contact") << false << QByteArray("Ann") << QByteArray("Friends/Ann")
                             << QByteArray("Ann (2)");
    QTest::newRow("contact, (2) taken too")
        << false << QByteArray("Ann") << QByteArray("Friends/Ann (2)") << QByteArray("Ann");
    QTest::newRow("group by its marker")
        << true << QByteArray("Work Group") << QByteArray("Work Group")
        << QByteArray("Work (2) Group");
    QTest::newRow("group by its folder")
        << true << QByteArray("Work Group") << QByteArray("Work/") << QByteArray("Work (2) Group");
}

void tst_Trash::undoTakesAFreeNameWhenItsOwnIsTaken()
{
    QFETCH(bool, group);
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, taken);
    QFETCH(QByteArray, restored);
    TempFolder dir;
    const QByteArray top = QFile::encodeName(dir.path());
    const QByteArray groups = makeBook(top);
    qputenv("XDG_DATA_HOME", top + "/data");
    const Tree before = treeOf(groups);

    const Trashed deleted = trashEntry(groups, group, entry);
    QVERIFY(deleted.group || deleted.contact);
    const QByteArray path = groups + '/' + taken;
    if (taken.endsWith('/'))
        QVERIFY(::mkdir(path.constData(), 0755) == 0);
    else
        writeFile(path, "taken");
    const Tree meanwhile = treeOf(groups);

    const QByteArray now = deleted.restore();
    // Where its own name is free again it takes it; else the first number free.
    QCOMPARE(now, restored);
    Tree after = treeOf(groups);
    for (auto it = meanwhile.begin(); it != meanwhile.end(); ++it)
        QCOMPARE(after.take(it.key()), it.value());
    const QByteArray folder = group ? restored.chopped(6) : QByteArray("Friends/") + restored;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!it.key().startsWith(group ? entry.chopped(6) : QByteArray("Friends/") + entry))
            continue;
        QByteArray moved = it.key();
        moved.replace(0, (group ? entry.chopped(6) : QByteArray("Friends/") + entry).size(),
                      folder);
        if (group && it.key().endsWith(" Group"))
            moved = restored;
        QCOMPARE(after.take(moved), it.value());
    }
    // The message is made whether or not the check fails: an empty map has no first key.
    const QByteArray left = after.isEmpty() ? QByteArray() : after.firstKey();
    QVERIFY2(after.isEmpty(), left.constData());
}

void tst_Trash::undoOfWhatLeftTheTrashChangesNothing()
{
    TempFolder dir;
    const QByteArray top = QFile::encodeName(dir.path());
    const QByteArray groups = makeBook(top);
    qputenv("XDG_DATA_HOME", top + "/data");
    const std::optional<TrashedContact> bob = ContactDeleteToTrash(groups + "/Work", "Bob");
    QVERIFY(bob);
    // Emptied from a file manager, and another file of the same name trashed since.
    QVERIFY(::unlink(bob->card.trashed.constData()) == 0);
    writeFile(bob->card.trashed, "another");
    const Tree before = treeOf(groups);
    const RunError e = [&] {
        try {
            ContactRestore(*bob);
        } catch (const RunError& error) {
            return error;
        }
        return RunError(0, {});
    }();
    QCOMPARE(e.number(), RunErrorNo::FileNotFound);
    QVERIFY(!Trash::StillThere(bob->card));
    QCOMPARE(treeOf(groups), before);
    QCOMPARE(readAll(bob->card.trashed), QByteArray("another"));
}

void tst_Trash::unusableTrashDeletesForGood_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("the user may not write the trash") << u"denied"_s;
    QTest::newRow("the trash is full") << u"full"_s;
    QTest::newRow("the trash is on another file system") << u"elsewhere"_s;
    QTest::newRow("another file system, the book's own trash") << u"own"_s;
}

void tst_Trash::unusableTrashDeletesForGood()
{
    QFETCH(QString, situation);
    if (!inChild()) {
        if (::geteuid() != 0)
            QSKIP("starts a namespace of its own as root");
        TempFolder dir;
        const QString top = dir.path();
        if (situation == u"denied") {
            // The trash is someone else's, as root sees it from a namespace mapped to nobody.
            QVERIFY(QDir().mkpath(top + u"/data/Trash/files"_s));
            QVERIFY(QDir().mkpath(top + u"/data/Trash/info"_s));
            for (const char* path : {"/data/Trash", "/data/Trash/files", "/data/Trash/info"})
                QVERIFY(::chown(QFile::encodeName(top + QLatin1String(path)).constData(), 4321,
                                4321) == 0);
            QVERIFY(::chmod(QFile::encodeName(top + u"/data/Trash"_s).constData(), 0700) == 0);
            runChild({u"unshare"_s, u"--user"_s, u"--map-user=65534"_s, u"--map-group=65534"_s},
                     {{u"QUILLBOX_TRASH_TOP"_s, top}});
        } else {
            // A small file system of its own, gone with the child.
            QVERIFY(QDir().mkpath(top + u"/small"_s));
            runChild({u"unshare"_s, u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                      u"mount -t tmpfs -o size=256k tmpfs \"$0\" && exec \"$@\""_s,
                      top + u"/small"_s},
                     {{u"QUILLBOX_TRASH_TOP"_s, top}});
        }
        if (situation == u"denied") {
            // Nothing of the attempt was left in the trash.
            QCOMPARE(QDir(top + u"/data/Trash/info"_s)
                         .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                     QStringList());
            QCOMPARE(QDir(top + u"/data/Trash/files"_s)
                         .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                     QStringList());
        }
        return;
    }

    const QByteArray top = qgetenv("QUILLBOX_TRASH_TOP");
    QVERIFY(top.startsWith("/tmp/") || top.startsWith(QFile::encodeName(QDir::tempPath())));
    const QByteArray small = top + "/small";
    const QByteArray bookTop = situation == u"denied" ? top : small;
    const QByteArray data = situation == u"full" ? small + "/data" : top + "/data";
    qputenv("XDG_DATA_HOME", data);
    const QByteArray groups = makeBook(bookTop);
    if (situation == u"elsewhere") {
        // The book's file system's own trash cannot be made either.
        writeFile(small + "/.Trash-" + QByteArray::number(::getuid()), {});
    }
    if (situation == u"full") {
        QVERIFY(::mkdir(data.constData(), 0700) == 0);
        QFile filler(QFile::decodeName(small + "/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

    const std::optional<TrashedContact> contact = ContactDeleteToTrash(groups + "/Friends", "Ann");
    const std::optional<TrashedGroup> group = GroupDeleteToTrash(groups, "Work Group");
    Tree after = treeOf(groups);
    QVERIFY(!after.contains("Friends/Ann"));
    QVERIFY(!after.contains("Work Group"));
    QVERIFY(!after.contains("Work/"));
    QCOMPARE(after.value("Friends/" + kOddName), kCard);

    const QByteArray ownTrash = small + "/.Trash-" + QByteArray::number(::getuid());
    if (situation == u"own") {
        // The book's file system has a trash of its own, with paths from its top.
        QVERIFY(contact && group);
        QCOMPARE(contact->card.trashed, ownTrash + "/files/Ann");
        QVERIFY(readAll(contact->card.info).startsWith("[Trash Info]\nPath=groups/Friends/Ann\n"));
        QCOMPARE(GroupRestore(*group), QByteArray("Work Group"));
        QCOMPARE(treeOf(groups).value("Work/Bob"), QByteArray("Phone: 1\r\n"));
        return;
    }
    QVERIFY(!contact);
    QVERIFY(!group);
    if (situation != u"denied") {
        // Nothing half-done: no info file, nothing in any trash.
        for (const QByteArray& trash : {data + "/Trash", ownTrash}) {
            const Tree left = treeOf(trash);
            for (auto it = left.begin(); it != left.end(); ++it)
                QVERIFY2(it.key().endsWith('/'), it.key().constData());
        }
    }
}

QTEST_GUILESS_MAIN(tst_Trash)
#include "tst_trash.moc"
