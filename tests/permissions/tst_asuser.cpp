/*
 * Tries the contact store's save both as root and as an ordinary system user made for the purpose.
 * initTestCase makes that user if it is missing and copies the helper to a folder the user can
 * reach. init builds a fresh book for each row: a Friends group folder, its marker file and the
 * card Jane holding "old". own then gives the fixture paths their owner and mode. Root's save must
 * keep the card's owner and mode. The user's save runs through runuser, and its one printed line
 * is compared with the expected result, with the tree unchanged.
 */
#include "TestBook.h"

#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Tests run as root, whom no mode bit stops: what an ordinary user meets is tried as one, with
// a user of our own made for it once.
class tst_AsUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rootKeepsTheCardsOwnerAndMode_data();
    void rootKeepsTheCardsOwnerAndMode();
    void theUserIsToldWhatStopsTheSave_data();
    void theUserIsToldWhatStopsTheSave();

private:
    // The book-relative path as file-name bytes, for the POSIX calls below.
    QByteArray path(const QString& relative) const
    {
        return QFile::encodeName(m_book->path(relative));
    }
    // Gives the path to the test user's uid and gid, or to root (0, 0), and sets the mode
    // afterwards.
    void own(const QString& relative, bool byUser, mode_t mode) const;

    // The test user's ids, filled in by initTestCase.
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    // The helper as the user runs it: a copy in a folder of the test's, as the build tree may
    // lie where only root may go (a checkout in /root).
    QTemporaryDir m_helperFolder;
    QString m_helper;
    std::unique_ptr<TestBook> m_book;
};

namespace {

const QString kUser = u"quillbox-test"_s;

// Waits at most 60 seconds. It gives -1 on a timeout or a crash, and the exit code otherwise. Only
// standard output is collected.
int run(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

void tst_AsUser::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("making a user of our own needs root");
    const QString useradd =
        QStandardPaths::findExecutable(u"useradd"_s, {u"/usr/sbin"_s, u"/sbin"_s});
    if (useradd.isEmpty() ||
        QStandardPaths::findExecutable(u"runuser"_s, {u"/usr/sbin"_s, u"/sbin"_s}).isEmpty())
        QSKIP("useradd or runuser is missing (packages passwd, util-linux)");
    // id fails for an unknown user, so useradd runs only the first time: a system user with no
    // home folder.
    if (run(u"id"_s, {kUser}) != 0)
        QCOMPARE(run(useradd, {u"--system"_s, u"--no-create-home"_s, kUser}), 0);
    const passwd* user = ::getpwnam(kUser.toLatin1().constData());
    QVERIFY(user);
    m_uid = user->pw_uid;
    m_gid = user->pw_gid;

    QVERIFY(m_helperFolder.isValid());
    // A temporary folder is private to its owner, so it is opened for the user to reach the
    // helper.
    QCOMPARE(::chmod(QFile::encodeName(m_helperFolder.path()).constData(), 0755), 0);
    m_helper = m_helperFolder.filePath(u"asuser_helper"_s);
    QVERIFY(QFile::copy(QStringLiteral(ASUSER_HELPER), m_helper));
    QVERIFY(QFile::setPermissions(m_helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    // Checks, as the user, that the copy can be run before any row depends on it.
    QCOMPARE(run(u"runuser"_s, {u"-u"_s, kUser, u"--"_s, u"test"_s, u"-x"_s, m_helper}), 0);
}

void tst_AsUser::init()
{
    // A new book for each row, so one row's modes and owners never carry over into the next.
    m_book = std::make_unique<TestBook>();
    // The temporary folder is root's alone until it is opened to the user.
    QCOMPARE(::chmod(QFile::encodeName(m_book->root()).constData(), 0755), 0);
    m_book->makeFolder(u"groups/Friends"_s);
    m_book->write(u"groups/Friends Group"_s, {});
    m_book->write(u"groups/Friends/Jane"_s, "old");
}

void tst_AsUser::cleanup()
{
    m_book.reset();
}

void tst_AsUser::own(const QString& relative, bool byUser, mode_t mode) const
{
    const QByteArray p = path(relative);
    REQUIRE_FIXTURE(::chown(p.constData(), byUser ? m_uid : 0, byUser ? m_gid : 0) == 0,
                    p.constData());
    REQUIRE_FIXTURE(::chmod(p.constData(), mode) == 0, p.constData());
}

void tst_AsUser::rootKeepsTheCardsOwnerAndMode_data()
{
    QTest::addColumn<uint>("mode");
    QTest::newRow("0600") << 0600u;
    // A change of owner clears the set-group-ID bit: the mode must be set after it.
    QTest::newRow("set-group-ID") << 02640u;
}

void tst_AsUser::rootKeepsTheCardsOwnerAndMode()
{
    // The card belongs to the user, and root saves over it.
    QFETCH(uint, mode);
    own(u"groups/Friends/Jane"_s, true, mode);
    ContactSave(GroupFolderOf(m_book->book(), "Friends Group"), "Jane", u"new"_s);
    QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), "new"_ba);
    struct stat st = {};
    QCOMPARE(::stat(path(u"groups/Friends/Jane"_s).constData(), &st), 0);
    QCOMPARE(st.st_uid, m_uid);
    QCOMPARE(st.st_gid, m_gid);
    // The mask keeps the permission and set-ID bits and drops the file-type bits, so 02640 is
    // compared whole.
    QCOMPARE(st.st_mode & 07777, mode);
}

void tst_AsUser::theUserIsToldWhatStopsTheSave_data()
{
    QTest::addColumn<bool>("userHasFolder");
    QTest::addColumn<uint>("cardMode");
    QTest::addColumn<QString>("said"); // %1: the group's folder
    QTest::newRow("a read-only card of the user's own")
        << true << 0444u << u"error 75: Path/File access error (%1/Jane is read-only)"_s;
    QTest::newRow("a folder the user may not write")
        << false << 0644u << u"error 70: Permission denied (%1: permission denied)"_s;
    QTest::newRow("the user's own card in the user's folder") << true << 0644u << u"ok"_s;
}

void tst_AsUser::theUserIsToldWhatStopsTheSave()
{
    QFETCH(bool, userHasFolder);
    QFETCH(uint, cardMode);
    QFETCH(QString, said);
    // Without the folder, the user meets a root-owned 0755 folder and cannot make a file in it.
    own(u"groups/Friends"_s, userHasFolder, 0755);
    own(u"groups/Friends/Jane"_s, true, cardMode);
    const QStringList before = m_book->tree();

    QByteArray output;
    QCOMPARE(
        run(u"runuser"_s, {u"-u"_s, kUser, u"--"_s, m_helper, m_book->root(), u"save"_s}, &output),
        0);
    // Only the error rows carry %1, which is filled with the folder's path as the helper prints
    // it.
    if (said.contains(u"%1"_s))
        said = said.arg(m_book->path(u"groups/Friends"_s));
    QCOMPARE(QString::fromUtf8(output).trimmed(), said);
    // An unchanged tree means no file is left behind, whether the save succeeds or fails.
    QCOMPARE(m_book->tree(), before);
    // The card changes only when the helper printed "ok".
    QCOMPARE(m_book->read(u"groups/Friends/Jane"_s), said == u"ok"_s ? "new"_ba : "old"_ba);
}

QTEST_GUILESS_MAIN(tst_AsUser)
#include "tst_asuser.moc"
