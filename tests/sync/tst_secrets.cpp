#include "sync/Secrets.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(SecretFailure)

char* toString(SecretFailure failure)
{
    static const char* const names[] = {"None", "NotFound", "NoStore", "Denied", "Refused"};
    return qstrdup(names[static_cast<int>(failure)]);
}

namespace {

const QString kUser = u"quillbox-test"_s; // the ordinary user the permission tests share
const QByteArray kKeyringPassword = "keyring-unlock-word";
const QString kServerA = u"https://dav.example.org/"_s;
const QString kServerB = u"http://127.0.0.1:5232/"_s;

// Ends a process the test starts when the test ends, however it ends.
void EndWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A session bus of the test's own, which starts no service by itself: what answers on it is
// what the test started.
class PrivateBus
{
public:
    explicit PrivateBus(const QString& folder)
    {
        const QString config = folder + u"/bus.conf"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            u"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
            u"1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            u"<busconfig><type>session</type><listen>unix:dir=%1</listen>"
            u"<auth>EXTERNAL</auth><policy context=\"default\">"
            u"<allow send_destination=\"*\" eavesdrop=\"true\"/>"
            u"<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"_s.arg(folder)
                .toUtf8());
        file.close();
        EndWithTest(m_daemon);
        m_daemon.start(u"dbus-daemon"_s,
                       {u"--config-file="_s + config, u"--nofork"_s, u"--print-address"_s});
        while (m_daemon.waitForReadyRead(30000)) {
            m_address += m_daemon.readAllStandardOutput();
            if (m_address.endsWith('\n'))
                break;
        }
        m_address = m_address.trimmed();
        m_error = QString::fromLocal8Bit(m_daemon.readAllStandardError()) + m_daemon.errorString();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QByteArray address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QProcess m_daemon;
    QByteArray m_address;
    QString m_error;
};

// The keyring's bus and the keyring are never ended by the test, only with it (EndWithTest):
// GLib's connection to a session bus raises SIGTERM in its program when the bus goes, as when a
// desktop session ends. Held here, they stay reachable to the end.
PrivateBus* g_keyringBus = nullptr;
QProcess* g_keyring = nullptr;

struct Run
{
    int exitCode = -1;
    QStringList lines;
};

Run RunHelper(const QStringList& args, const QProcessEnvironment& environment,
              const QString& helper = QStringLiteral(SECRETS_HELPER))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(helper, args);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return run;
}

// The file of the Secret Service's library, as the dynamic linker finds it.
QString SecretServiceLibrary()
{
    void* handle = ::dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return {};
    link_map* map = nullptr;
    QString path;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map)
        path = QFile::decodeName(map->l_name);
    ::dlclose(handle);
    return path;
}

// Whether any file below `folder` holds `bytes`.
bool AnyFileHolds(const QString& folder, const QByteArray& bytes)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}

} // namespace

class tst_Secrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void theStoreKeepsReplacesAndForgets();
    void serversAndUsersAreKeptApart();
    void threadsThatEndAndThreadsAtOnce();
    void aLockedKeyringRefuses(); // last of the keyring's: it stays locked
    void noStoreIsSaidSo_data();
    void noStoreIsSaidSo();

    void passwordFile_data();
    void passwordFile();
    void passwordFileAsAnOrdinaryUser_data();
    void passwordFileAsAnOrdinaryUser();

    void terminalPrompt_data();
    void terminalPrompt();
    void noTerminal();

private:
    QString path(const QString& relative) const { return m_folder.filePath(relative); }
    void makeUser();
    // The helper started with the pseudo-terminal's far end as its controlling terminal (or
    // with none), standard input at /dev/null and standard output a pipe.
    pid_t startOnTerminal(const QString& prompt, bool withTerminal, int* output,
                          const char* mode = "ask");

    QTemporaryDir m_folder;
    QProcessEnvironment m_keyringEnvironment;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    int m_master = -1;
    int m_slave = -1;
    termios m_initial = {};
};

void tst_Secrets::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(QDir().mkpath(path(u"home/data"_s)) && QDir().mkpath(path(u"home/config"_s)));
    QVERIFY(QDir().mkpath(path(u"runtime"_s)));
    QVERIFY(QFile::setPermissions(path(u"runtime"_s),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // GNOME's keyring on a bus of the test's own, its files in the test's folder, unlocked with
    // a known password, which makes the login keyring the default one.
    g_keyringBus = new PrivateBus(m_folder.path());
    g_keyring = new QProcess;
    QVERIFY2(!g_keyringBus->address().isEmpty(),
             qPrintable(u"the test's session bus did not start: "_s + g_keyringBus->error()));
    m_keyringEnvironment = QProcessEnvironment::systemEnvironment();
    m_keyringEnvironment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s,
                                QString::fromUtf8(g_keyringBus->address()));
    m_keyringEnvironment.insert(u"HOME"_s, path(u"home"_s));
    m_keyringEnvironment.insert(u"XDG_DATA_HOME"_s, path(u"home/data"_s));
    m_keyringEnvironment.insert(u"XDG_CONFIG_HOME"_s, path(u"home/config"_s));
    m_keyringEnvironment.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
    g_keyring->setProcessEnvironment(m_keyringEnvironment);
    EndWithTest(*g_keyring);
    g_keyring->start(u"gnome-keyring-daemon"_s,
                     {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
    QVERIFY2(g_keyring->waitForStarted(),
             qPrintable(u"gnome-keyring-daemon (Debian's gnome-keyring) did not start: "_s +
                        g_keyring->errorString()));
    g_keyring->write(kKeyringPassword);
    g_keyring->closeWriteChannel();

    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromUtf8(g_keyringBus->address()), u"test-bus"_s);
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    const auto defaultCollection = [&bus] {
        QDBusInterface service(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                               u"org.freedesktop.Secret.Service"_s, bus);
        const QDBusReply<QDBusObjectPath> alias = service.call(u"ReadAlias"_s, u"default"_s);
        return alias.isValid() ? alias.value().path() : QString();
    };
    const auto ready = [&] {
        return g_keyring->state() != QProcess::Running ||
               (bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s) &&
                defaultCollection().startsWith(u"/org/freedesktop/secrets/collection/"_s));
    };
    QTRY_VERIFY_WITH_TIMEOUT(ready(), 30000);
    QVERIFY2(g_keyring->state() == QProcess::Running,
             qPrintable(u"gnome-keyring-daemon ended: "_s +
                        QString::fromLocal8Bit(g_keyring->readAllStandardError())));

    // This process's own secret store is that keyring from now on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", g_keyringBus->address());
}

void tst_Secrets::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"test-bus"_s);
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void tst_Secrets::init()
{
    QVERIFY(g_keyring->state() == QProcess::Running);
}

void tst_Secrets::theStoreKeepsReplacesAndForgets()
{
    const SecretStore store;
    const QString first = u"first-Secret-1"_s;
    const QString second = u"zweites Passwört ✓ \"quoted\" ;\\"_s;

    SecretAnswer answer = store.save(kServerA, u"jane"_s, first);
    QVERIFY2(answer.ok(), qPrintable(answer.error));
    answer = store.read(kServerA, u"jane"_s);
    QCOMPARE(answer.failure, SecretFailure::None);
    QCOMPARE(answer.password, first);

    // Kept by the keyring, not by this process: another process reads it.
    Run other =
        RunHelper({u"store"_s, u"30000"_s, u"read"_s, kServerA, u"jane"_s}, m_keyringEnvironment);
    QCOMPARE(other.exitCode, 0);
    QCOMPARE(other.lines, QStringList{u"None\t"_s + first});

    QVERIFY(store.save(kServerA, u"jane"_s, second).ok());
    answer = store.read(kServerA, u"jane"_s);
    QCOMPARE(answer.failure, SecretFailure::None);
    QCOMPARE(answer.password, second);
    // Encrypted by the keyring: no file holds the password as it is.
    QVERIFY(!AnyFileHolds(m_folder.path(), second.toUtf8()));

    QVERIFY(store.forget(kServerA, u"jane"_s).ok());
    answer = store.read(kServerA, u"jane"_s);
    QCOMPARE(answer.failure, SecretFailure::NotFound);
    QCOMPARE(answer.error, u"No password is kept for jane at https://dav.example.org/."_s);
    QVERIFY(answer.password.isEmpty());
    // Forgetting what is not kept is no failure.
    QVERIFY(store.forget(kServerA, u"jane"_s).ok());
}

void tst_Secrets::serversAndUsersAreKeptApart()
{
    const SecretStore store;
    const struct
    {
        QString server;
        QString user;
        QString password;
    } kept[] = {{kServerA, u"jane"_s, u"a-jane"_s},
                {kServerA, u"john"_s, u"a-john"_s},
                {kServerB, u"jane"_s, u"b-jane"_s},
                // A prefix of another server's address is another server.
                {u"https://dav.example.org"_s, u"jane"_s, u"a-jane-no-slash"_s}};
    for (const auto& k : kept)
        QVERIFY(store.save(k.server, k.user, k.password).ok());
    for (const auto& k : kept)
        QCOMPARE(store.read(k.server, k.user).password, k.password);
    QCOMPARE(store.read(kServerB, u"john"_s).failure, SecretFailure::NotFound);

    QVERIFY(store.forget(kServerA, u"jane"_s).ok());
    QCOMPARE(store.read(kServerA, u"jane"_s).failure, SecretFailure::NotFound);
    for (const auto& k : std::span(kept).subspan(1))
        QCOMPARE(store.read(k.server, k.user).password, k.password);
    for (const auto& k : kept)
        QVERIFY(store.forget(k.server, k.user).ok());
}

// The sync calls from worker threads, each of which ends after its sync; several may run at
// once.
void tst_Secrets::threadsThatEndAndThreadsAtOnce()
{
    const SecretStore store(std::chrono::milliseconds(30000));
    for (int round = 0; round < 3; ++round) {
        SecretAnswer saved;
        SecretAnswer read;
        const QString password = u"round-%1"_s.arg(round);
        std::unique_ptr<QThread> worker(QThread::create([&] {
            saved = store.save(kServerB, u"worker"_s, password);
            read = store.read(kServerB, u"worker"_s);
        }));
        worker->start();
        QVERIFY(worker->wait(QDeadlineTimer(120000)));
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        QCOMPARE(read.password, password);
    }

    SecretAnswer answers[4];
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back(QThread::create([&store, &answers, i] {
            const QString user = u"user%1"_s.arg(i);
            if (store.save(kServerB, user, u"pw%1"_s.arg(i)).ok())
                answers[i] = store.read(kServerB, user);
        }));
        workers.back()->start();
    }
    for (auto& worker : workers)
        QVERIFY(worker->wait(QDeadlineTimer(120000)));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(answers[i].password, u"pw%1"_s.arg(i));
        QVERIFY(store.forget(kServerB, u"user%1"_s.arg(i)).ok());
    }
    QVERIFY(store.forget(kServerB, u"worker"_s).ok());
}

// Locked, as after the screen was locked, with no prompt to unlock it on this bus.
void tst_Secrets::aLockedKeyringRefuses()
{
    const SecretStore store;
    QVERIFY(store.save(kServerA, u"locked"_s, u"kept-before"_s).ok());
    QDBusConnection bus = QDBusConnection(u"test-bus"_s);
    QDBusInterface service(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                           u"org.freedesktop.Secret.Service"_s, bus);
    const QDBusMessage locked =
        service.call(u"Lock"_s, QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(
                                    u"/org/freedesktop/secrets/collection/login"_s)}));
    QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));

    const SecretAnswer saved = store.save(kServerA, u"locked"_s, u"new"_s);
    QCOMPARE(saved.failure, SecretFailure::Denied);
    QCOMPARE(saved.error,
             u"The secret store refused: Cannot create an item in a locked collection"_s);
    // libsecret tells a locked entry from a missing one no better than "not found".
    const SecretAnswer read = store.read(kServerA, u"locked"_s);
    QVERIFY(!read.ok());
    QVERIFY(read.password.isEmpty());
}

void tst_Secrets::noStoreIsSaidSo_data()
{
    QTest::addColumn<QString>("where"); // the session bus: nowhere, empty or silent
    // Else the Secret Service's library is hidden on a KDE desktop, where QtKeychain turns to
    // KWallet, and would keep the password in a file of its own if allowed to.
    QTest::addColumn<bool>("libsecret");
    QTest::addColumn<QString>("reason"); // what the answer says after "No secret store answers: "
    QTest::newRow("no session bus") << u"nowhere"_s << true << u""_s;
    QTest::newRow("a bus where no store runs") << u"empty"_s << true << u""_s;
    // A bus that takes the connection and never answers: the time limit ends each call.
    QTest::newRow("a bus that never answers")
        << u"silent"_s << true << u"none answered within 0.5 seconds."_s;
    QTest::newRow("KWallet's way, no session bus") << u"nowhere"_s << false << u""_s;
    QTest::newRow("KWallet's way, a bus where KWallet does not run")
        << u"empty"_s << false << u""_s;
}

void tst_Secrets::noStoreIsSaidSo()
{
    QFETCH(QString, where);
    QFETCH(bool, libsecret);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    std::unique_ptr<PrivateBus> emptyBus;
    QByteArray address = "unix:path=" + QFile::encodeName(folder.filePath(u"nowhere"_s));
    int silent = -1;
    if (where == u"empty"_s) {
        emptyBus = std::make_unique<PrivateBus>(folder.path());
        address = emptyBus->address();
        QVERIFY(!address.isEmpty());
    } else if (where == u"silent"_s) {
        silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(silent >= 0);
        sockaddr_un socketAddress = {};
        socketAddress.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(folder.filePath(u"silent"_s));
        qstrncpy(socketAddress.sun_path, socketPath.constData(), sizeof socketAddress.sun_path);
        QCOMPARE(::bind(silent, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress),
                 0);
        QCOMPARE(::listen(silent, 8), 0); // connections wait in the queue, never answered
        address = "unix:path=" + socketPath;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromUtf8(address));
    environment.insert(u"XDG_CONFIG_HOME"_s, folder.filePath(u"config"_s));
    environment.insert(u"HOME"_s, folder.path());

    QStringList args = {u"store"_s,      u"500"_s,  u"save"_s, kServerA, u"jane"_s,
                        u"never-kept"_s, u"read"_s, kServerA,  u"jane"_s};
    QString program = QStringLiteral(SECRETS_HELPER);
    if (!libsecret) {
        // The library that QtKeychain loads is made unloadable for the helper alone, in a mount
        // namespace of its own.
        const QString library = SecretServiceLibrary();
        QVERIFY2(!library.isEmpty(), "libsecret-1.so.0 is not installed (package libsecret-1-0)");
        args = QStringList{u"-m"_s,      u"--propagation"_s,
                           u"private"_s, u"sh"_s,
                           u"-c"_s,      u"mount --bind /dev/null \"$0\" && exec \"$@\""_s,
                           library,      program} +
               args;
        program = u"unshare"_s;
        environment.insert(u"XDG_CURRENT_DESKTOP"_s, u"KDE"_s);
        environment.insert(u"KDE_SESSION_VERSION"_s, u"5"_s);
    }
    const Run run = RunHelper(args, environment, program);
    if (silent >= 0)
        ::close(silent);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.size(), 2);
    for (const QString& line : run.lines) {
        QVERIFY2(line.startsWith(u"NoStore\tNo secret store answers: "_s), qPrintable(line));
        if (!reason.isEmpty())
            QCOMPARE(line.section(u": "_s, 1), reason);
        else
            QVERIFY2(line.size() > u"NoStore\tNo secret store answers: "_s.size(),
                     "the reason is missing");
    }
    // Nothing kept in plain text instead.
    QVERIFY(!AnyFileHolds(folder.path(), "never-kept"));
}

void tst_Secrets::makeUser()
{
    if (m_uid != 0)
        return;
    if (::geteuid() != 0)
        QSKIP("making a user of our own needs root");
    const QString useradd =
        QStandardPaths::findExecutable(u"useradd"_s, {u"/usr/sbin"_s, u"/sbin"_s});
    QVERIFY2(!useradd.isEmpty(), "useradd is missing (package passwd)");
    if (!::getpwnam(kUser.toLatin1().constData()))
        QCOMPARE(QProcess::execute(useradd, {u"--system"_s, u"--no-create-home"_s, kUser}), 0);
    const passwd* user = ::getpwnam(kUser.toLatin1().constData());
    QVERIFY(user);
    m_uid = user->pw_uid;
    m_gid = user->pw_gid;
}

void tst_Secrets::passwordFile_data()
{
    QTest::addColumn<QString>("kind"); // file, folder, missing, pipe, link, others, link-others
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said"); // the password, or the refusal; %1 the path given

    const QByteArray pw = "s3cret pass";
    QTest::newRow("0600") << u"file"_s << 0600u << pw + "\n" << u"s3cret pass"_s;
    QTest::newRow("0400, CR LF, more lines") << u"file"_s << 0400u << pw + "\r\nsecond line\n"
                                             << u"s3cret pass"_s;
    QTest::newRow("no line end") << u"file"_s << 0600u << pw << u"s3cret pass"_s;
    QTest::newRow("UTF-8") << u"file"_s << 0600u << "Pässwört ✓\n"_ba << u"Pässwört ✓"_s;
    QTest::newRow("4096 bytes") << u"file"_s << 0600u << QByteArray(4096, 'x') + "\n"
                                << QString(4096, u'x');
    QTest::newRow("a link to the user's own file") << u"link"_s << 0600u << pw << u"s3cret pass"_s;

    const QString others =
        u"The password file %1 may be read or changed by others: allow its owner alone "
        u"(chmod 600)."_s;
    QTest::newRow("0640") << u"file"_s << 0640u << pw << others;
    QTest::newRow("0604") << u"file"_s << 0604u << pw << others;
    QTest::newRow("0620") << u"file"_s << 0620u << pw << others;
    QTest::newRow("a link to a 0644 file") << u"link"_s << 0644u << pw << others;
    const QString notYours =
        u"The password file %1 belongs to another user: it must be your own."_s;
    QTest::newRow("another user's file") << u"others"_s << 0600u << pw << notYours;
    QTest::newRow("a link to another user's file") << u"link-others"_s << 0600u << pw << notYours;
    QTest::newRow("a folder") << u"folder"_s << 0700u << QByteArray()
                              << u"The password file %1 is not a regular file."_s;
    QTest::newRow("a named pipe") << u"pipe"_s << 0600u << QByteArray()
                                  << u"The password file %1 is not a regular file."_s;
    QTest::newRow("missing")
        << u"missing"_s << 0600u << QByteArray()
        << u"The password file %1 could not be opened: no such file or directory."_s;
    QTest::newRow("empty") << u"file"_s << 0600u << QByteArray()
                           << u"The password file %1 holds no password: its first line is empty."_s;
    QTest::newRow("empty first line")
        << u"file"_s << 0600u << "\nsecond\n"_ba
        << u"The password file %1 holds no password: its first line is empty."_s;
    QTest::newRow("4097 bytes")
        << u"file"_s << 0600u << QByteArray(4097, 'x') + "\n"
        << u"The first line of the password file %1 is longer than 4096 bytes."_s;
    QTest::newRow("a long line without end")
        << u"file"_s << 0600u << QByteArray(100000, 'x')
        << u"The first line of the password file %1 is longer than 4096 bytes."_s;
    QTest::newRow("not UTF-8") << u"file"_s << 0600u << "P\xe9ter\n"_ba
                               << u"The first line of the password file %1 is not UTF-8 text."_s;
}

void tst_Secrets::passwordFile()
{
    QFETCH(QString, kind);
    QFETCH(uint, mode);
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    if (kind.contains(u"others"_s))
        makeUser();

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"target"_s);
    const QString given = folder.filePath(u"password"_s);
    const QByteArray givenBytes = QFile::encodeName(given);
    if (kind == u"folder"_s) {
        QVERIFY(QDir().mkdir(given));
    } else if (kind == u"pipe"_s) {
        QCOMPARE(::mkfifo(givenBytes.constData(), mode), 0);
    } else if (kind != u"missing"_s) {
        const bool linked = kind.startsWith(u"link"_s);
        const QString file = linked ? target : given;
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(content), content.size());
        out.close();
        const QByteArray fileBytes = QFile::encodeName(file);
        if (kind.endsWith(u"others"_s))
            QCOMPARE(::chown(fileBytes.constData(), m_uid, m_gid), 0);
        QCOMPARE(::chmod(fileBytes.constData(), mode), 0);
        if (linked)
            QCOMPARE(::symlink(fileBytes.constData(), givenBytes.constData()), 0);
    }

    const SecretAnswer answer = ReadPasswordFile(givenBytes);
    if (said.contains(u"%1"_s)) {
        QCOMPARE(answer.failure, SecretFailure::Refused);
        QCOMPARE(answer.error, said.arg(given));
        QVERIFY(answer.password.isEmpty());
    } else {
        QCOMPARE(answer.failure, SecretFailure::None);
        QCOMPARE(answer.password, said);
    }
}

void tst_Secrets::passwordFileAsAnOrdinaryUser_data()
{
    QTest::addColumn<bool>("usersFile");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("said"); // %1: the file's path
    QTest::newRow("the user's own 0600 file") << true << 0600u << u"None\tpass-word"_s;
    QTest::newRow("the user's own 0644 file")
        << true << 0644u
        << u"Refused\tThe password file %1 may be read or changed by others: allow its owner "
           u"alone (chmod 600)."_s;
    QTest::newRow("root's 0600 file")
        << false << 0600u
        << u"Refused\tThe password file %1 could not be opened: permission denied."_s;
}

// Tests run as root, whom no mode bit stops and whose files are the running user's: what an
// ordinary user meets is tried as one.
void tst_Secrets::passwordFileAsAnOrdinaryUser()
{
    QFETCH(bool, usersFile);
    QFETCH(uint, mode);
    QFETCH(QString, said);
    makeUser();
    QVERIFY2(!QStandardPaths::findExecutable(u"runuser"_s, {u"/usr/sbin"_s, u"/sbin"_s}).isEmpty(),
             "runuser is missing (package util-linux)");

    // The folder is root's alone until it is opened to the user; the helper is copied there, as
    // the build tree may lie where only root may go.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString helper = folder.filePath(u"secrets_helper"_s);
    QVERIFY(QFile::copy(QStringLiteral(SECRETS_HELPER), helper));
    QCOMPARE(::chmod(QFile::encodeName(helper).constData(), 0755), 0);
    const QString file = folder.filePath(u"password"_s);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("pass-word\n");
    out.close();
    const QByteArray fileBytes = QFile::encodeName(file);
    if (usersFile)
        QCOMPARE(::chown(fileBytes.constData(), m_uid, m_gid), 0);
    QCOMPARE(::chmod(fileBytes.constData(), mode), 0);

    QProcess process;
    process.start(u"runuser"_s, {u"-u"_s, kUser, u"--"_s, helper, u"file"_s, file});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
             said.contains(u"%1"_s) ? said.arg(file) : said);
}

pid_t tst_Secrets::startOnTerminal(const QString& prompt, bool withTerminal, int* output,
                                   const char* mode)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const QByteArray helper = QByteArrayLiteral(SECRETS_HELPER);
    const QByteArray promptBytes = prompt.toUtf8();
    const char* const argv[] = {helper.constData(), mode, promptBytes.constData(), nullptr};
    const int slave = m_slave;
    const int master = m_master;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what is safe between fork and exec.
        ::setsid();
        if (withTerminal && ::ioctl(slave, TIOCSCTTY, 0) != 0)
            ::_exit(125);
        // The terminal stays the controlling one; the helper holds no end of it open.
        ::close(slave);
        ::close(master);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            ::signal(signal, SIG_DFL);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(126);
    }
    ::close(pipeFds[1]);
    *output = pipeFds[0];
    return pid;
}

namespace {

// A helper started on the terminal, ended and reaped whatever the test finds.
struct Child
{
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the helper's end; its status.
    int wait()
    {
        int status = 0;
        if (::waitpid(std::exchange(pid, -1), &status, 0) < 0)
            return -1;
        return status;
    }
};

// What is waiting on `fd` now.
QByteArray ReadWaiting(int fd)
{
    QByteArray got;
    pollfd p = {fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

// What arrives on `fd` until `expected` has (or the fd ends, or a minute passes: a hang).
QByteArray ReadUntil(int fd, const QByteArray& expected)
{
    QByteArray got;
    while (!got.contains(expected)) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

// What arrives on `fd` until its writer closes it; nothing when a minute passes first (a hang).
std::optional<QByteArray> ReadToEnd(int fd)
{
    QByteArray got;
    while (true) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return got;
        got.append(buffer, n);
    }
}

} // namespace

void tst_Secrets::terminalPrompt_data()
{
    QTest::addColumn<QByteArray>("mode"); // the helper's: on its main thread or a worker's
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("signal");  // sent to the prompt instead of typing, when not 0
    QTest::addColumn<int>("endedBy"); // the signal that ended the helper, or 0
    QTest::addColumn<QString>("said");
    QTest::addColumn<QByteArray>("thenTyped"); // at the prompt shown again, when not empty
    QTest::newRow("Enter") << "ask"_ba
                           << "hunter2 ✓\n"_ba << 0 << 0 << u"None\thunter2 ✓"_s << QByteArray();
    QTest::newRow("Ctrl+D") << "ask"_ba
                            << "\x04"_ba << 0 << 0 << u"Refused\tNo password was typed."_s
                            << QByteArray();
    QTest::newRow("Ctrl+C") << "ask"_ba
                            << "hunter\x03"_ba << 0 << SIGINT << QString() << QByteArray();
    QTest::newRow("SIGTERM") << "ask"_ba << QByteArray() << SIGTERM << SIGTERM << QString()
                             << QByteArray();
    QTest::newRow("SIGHUP") << "ask"_ba
                            << "hunt"_ba << SIGHUP << SIGHUP << QString() << QByteArray();
    // The signal lands on the main thread, the prompt reads on another, and the program's own
    // handler keeps it alive: the prompt ends all the same, and the handler runs.
    QTest::newRow("SIGTERM handled by the program, prompt on a worker thread")
        << "ask-on-thread"_ba
        << "hunt"_ba << SIGTERM << 0
        << u"Refused\tThe password prompt was interrupted.\nprogram's handler: ran"_s
        << QByteArray();
    // Stopping is not seen here (the helper's process group has no shell: the kernel does not
    // stop it), but the prompt gives the terminal back, and takes it again with the line anew.
    QTest::newRow("Ctrl+Z") << "ask"_ba
                            << "abc\x1a"_ba << 0 << 0 << u"None\tpw"_s << "pw\n"_ba;
    QTest::newRow("Enter, prompt on a worker thread")
        << "ask-on-thread"_ba
        << "pw\n"_ba << 0 << 0 << u"None\tpw\nprogram's handler: did not run"_s << QByteArray();
}

void tst_Secrets::terminalPrompt()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, typed);
    QFETCH(int, signal);
    QFETCH(int, endedBy);
    QFETCH(QString, said);
    QFETCH(QByteArray, thenTyped);

    if (m_master < 0) {
        QCOMPARE(::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0);
        QCOMPARE(::tcgetattr(m_slave, &m_initial), 0);
    }
    // Each row starts from the terminal as it was made, whatever a row before left.
    QCOMPARE(::tcsetattr(m_slave, TCSANOW, &m_initial), 0);
    termios before = {};
    QCOMPARE(::tcgetattr(m_slave, &before), 0);
    QVERIFY(before.c_lflag & ECHO);

    ReadWaiting(m_master); // what a row before left
    int output = -1;
    Child child;
    child.pid = startOnTerminal(u"Password for jane: "_s, true, &output, mode.constData());
    QVERIFY(child.pid > 0);
    const QByteArray shown = ReadUntil(m_master, "Password for jane: ");
    QVERIFY2(shown.endsWith("Password for jane: "), shown.constData());
    termios during = {};
    QCOMPARE(::tcgetattr(m_slave, &during), 0);
    QVERIFY(!(during.c_lflag & ECHO));

    if (!typed.isEmpty())
        QCOMPARE(::write(m_master, typed.constData(), typed.size()), typed.size());
    if (signal != 0)
        QCOMPARE(::kill(child.pid, signal), 0);
    if (!thenTyped.isEmpty()) {
        const QByteArray again = ReadUntil(m_master, "Password for jane: ");
        QVERIFY2(again.endsWith("Password for jane: "), again.constData());
        QCOMPARE(::tcgetattr(m_slave, &during), 0);
        QVERIFY(!(during.c_lflag & ECHO));
        QCOMPARE(::write(m_master, thenTyped.constData(), thenTyped.size()), thenTyped.size());
    }
    const std::optional<QByteArray> answer = ReadToEnd(output);
    ::close(output);
    QVERIFY2(answer, "the prompt did not end");
    const int status = child.wait();

    termios after = {};
    QCOMPARE(::tcgetattr(m_slave, &after), 0);
    QCOMPARE(after.c_lflag, before.c_lflag);
    // Nothing typed is left for the next program that reads the terminal (a shell).
    int unread = -1;
    QCOMPARE(::ioctl(m_slave, FIONREAD, &unread), 0);
    QCOMPARE(unread, 0);
    if (endedBy != 0) {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), endedBy);
    } else {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(QString::fromUtf8(*answer).trimmed(), said);
    }
    // Nothing typed came back on the screen.
    const QByteArray echoed = ReadWaiting(m_master);
    QVERIFY2(!echoed.contains("hunt"), echoed.constData());
}

void tst_Secrets::noTerminal()
{
    if (m_master < 0)
        QCOMPARE(::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0);
    int output = -1;
    Child child;
    child.pid = startOnTerminal(u"Password: "_s, false, &output);
    QVERIFY(child.pid > 0);
    const std::optional<QByteArray> answer = ReadToEnd(output);
    ::close(output);
    QVERIFY2(answer, "the prompt did not end");
    const int status = child.wait();
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(QString::fromUtf8(*answer).trimmed(),
             u"Refused\tThere is no terminal to ask for the password on (no such device or "
             u"address)."_s);
}

QTEST_GUILESS_MAIN(tst_Secrets)
#include "tst_secrets.moc"
