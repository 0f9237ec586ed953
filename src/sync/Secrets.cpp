#include "sync/Secrets.h"

#include "platform/Descriptor.h"
#include "platform/FileName.h"
#include "platform/RunError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QUtf8StringView>

#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The longest password taken from a file or the terminal, in bytes.
constexpr qsizetype MaxPasswordBytes = 4096;

SecretAnswer Refusal(QString error)
{
    return {SecretFailure::Refused, {}, std::move(error)};
}

// ---- the secret store

// What a caller waits for; the keychain thread fills it in. Shared, since a caller whose time
// limit passed no longer waits, while its job may still end.
struct Pending
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString password;
};

// The thread every QtKeychain job runs on, with its event loop (the Secret Service's answers come
// through GLib's main context, which Qt's loop on that thread runs). It ends with the
// application object.
std::mutex g_keychainMutex;
QThread* g_keychainThread = nullptr;
QObject* g_keychainContext = nullptr; // lives on the thread: where jobs are started from

void StopKeychainThread()
{
    QThread* thread = nullptr;
    {
        std::lock_guard lock(g_keychainMutex);
        thread = std::exchange(g_keychainThread, nullptr);
        g_keychainContext = nullptr;
    }
    if (!thread)
        return;
    thread->quit();
    // The jobs only wait for answers, so the loop ends at once; should it not, the thread is
    // left to the end of the process, as destroying a running QThread aborts.
    if (thread->wait(QDeadlineTimer(5000)))
        delete thread;
}

QObject* KeychainContext()
{
    std::lock_guard lock(g_keychainMutex);
    if (!g_keychainThread) {
        if (!QCoreApplication::instance())
            return nullptr;
        auto* thread = new QThread;
        thread->setObjectName(u"keychain"_s);
        auto* context = new QObject;
        context->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, context, &QObject::deleteLater);
        thread->start();
        g_keychainThread = thread;
        g_keychainContext = context;
        qAddPostRoutine(StopKeychainThread);
    }
    return g_keychainContext;
}

enum class Operation { Save, Read, Forget };

// The entry's name in the store: the program and the server, which a keyring's window shows;
// the user name is the entry's key.
QString ServiceName(const QString& server)
{
    return u"Quillbox CardDAV: "_s + server;
}

QString Seconds(std::chrono::milliseconds limit)
{
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

SecretAnswer RunJob(Operation operation, const QString& server, const QString& user,
                    const QString& password, std::chrono::milliseconds timeLimit)
{
    QObject* context = KeychainContext();
    if (!context)
        return {SecretFailure::NoStore,
                {},
                u"No secret store answers: the program has no Qt application yet."_s};

    auto pending = std::make_shared<Pending>();
    const QString service = ServiceName(server);
    QMetaObject::invokeMethod(
        context,
        [pending, operation, service, user, password] {
            QKeychain::Job* job = nullptr;
            switch (operation) {
            case Operation::Save: {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setTextData(password);
                job = write;
                break;
            }
            case Operation::Read:
                job = new QKeychain::ReadPasswordJob(service);
                break;
            case Operation::Forget:
                job = new QKeychain::DeletePasswordJob(service);
                break;
            }
            job->setKey(user);
            // Never in the settings file in plain text when no store answers.
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, [pending](QKeychain::Job* ended) {
                std::lock_guard lock(pending->mutex);
                pending->error = ended->error();
                pending->errorString = ended->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(ended))
                    pending->password = read->textData();
                pending->finished = true;
                pending->done.notify_all();
            });
            job->start(); // it deletes itself once finished
        },
        Qt::QueuedConnection);

    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_for(lock, timeLimit, [&] { return pending->finished; }))
        return {
            SecretFailure::NoStore,
            {},
            u"No secret store answers: none answered within %1 seconds."_s.arg(Seconds(timeLimit))};

    const QString detail = pending->errorString;
    switch (pending->error) {
    case QKeychain::NoError:
        return {SecretFailure::None, std::move(pending->password), {}};
    case QKeychain::EntryNotFound:
        if (operation == Operation::Forget)
            return {};
        return {
            SecretFailure::NotFound, {}, u"No password is kept for %1 at %2."_s.arg(user, server)};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return {SecretFailure::Denied, {}, u"The secret store refused: %1"_s.arg(detail)};
    case QKeychain::CouldNotDeleteEntry:
        return {SecretFailure::Denied,
                {},
                u"The secret store could not forget the password: %1"_s.arg(detail)};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    }
    return {SecretFailure::NoStore, {}, u"No secret store answers: %1"_s.arg(detail)};
}

// ---- the terminal

// What the signal handler needs to put the terminal back: set before the handler is installed,
// with the signals blocked.
constexpr int PromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction g_previousActions[std::size(PromptSignals)];
termios g_savedTerminal;
pthread_t g_promptThread;
volatile sig_atomic_t g_promptTerminal = -1;
volatile sig_atomic_t g_promptSignal = 0;
std::mutex g_promptMutex; // one prompt at a time: the handler's state is the process's

extern "C" void RestoreTerminalOnSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = g_promptTerminal;
    if (fd >= 0)
        ::tcsetattr(fd, TCSAFLUSH, &g_savedTerminal);
    g_promptSignal = signal;
    // A signal for the process may land on any thread: the one reading the terminal must stop.
    if (!::pthread_equal(::pthread_self(), g_promptThread))
        ::pthread_kill(g_promptThread, signal);
    errno = savedErrno;
}

sigset_t PromptSignalSet()
{
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal : PromptSignals)
        ::sigaddset(&set, signal);
    return set;
}

// Turns the terminal's echo off and on again, whichever way the prompt ends.
class QuietTerminal
{
public:
    QuietTerminal(int fd, const termios& saved) : m_fd(fd)
    {
        const sigset_t set = PromptSignalSet();
        sigset_t old;
        ::pthread_sigmask(SIG_BLOCK, &set, &old);
        g_savedTerminal = saved;
        g_promptThread = ::pthread_self();
        g_promptTerminal = fd;
        g_promptSignal = 0;
        struct sigaction action = {};
        action.sa_handler = RestoreTerminalOnSignal;
        action.sa_mask = set; // one at a time; SIGTTOU blocked lets it set a terminal in the back
        action.sa_flags = 0;  // no SA_RESTART: the read ends with EINTR
        for (std::size_t i = 0; i < std::size(PromptSignals); ++i)
            ::sigaction(PromptSignals[i], &action, &g_previousActions[i]);

        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK);
        quiet.c_lflag |= ECHONL | ICANON; // a line at a time; Enter still moves to the next line
        // The flush drops what was typed ahead before the prompt, which was shown.
        m_quiet = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        m_error = errno;
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    ~QuietTerminal()
    {
        const sigset_t set = PromptSignalSet();
        sigset_t old;
        ::pthread_sigmask(SIG_BLOCK, &set, &old);
        // The flush drops a password left unread, rather than giving it to the shell.
        ::tcsetattr(m_fd, TCSAFLUSH, &g_savedTerminal);
        g_promptTerminal = -1;
        for (std::size_t i = 0; i < std::size(PromptSignals); ++i)
            ::sigaction(PromptSignals[i], &g_previousActions[i], nullptr);
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    bool quiet() const { return m_quiet; }
    int error() const { return m_error; }

private:
    int m_fd;
    bool m_quiet = false;
    int m_error = 0;
};

void WriteAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = ::write(fd, bytes.data(), static_cast<size_t>(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes = bytes.sliced(n);
    }
}

} // namespace

// ---- the secret store

SecretStore::SecretStore(std::chrono::milliseconds timeLimit) : m_timeLimit(timeLimit) {}

SecretAnswer SecretStore::save(const QString& server, const QString& user,
                               const QString& password) const
{
    return RunJob(Operation::Save, server, user, password, m_timeLimit);
}

SecretAnswer SecretStore::read(const QString& server, const QString& user) const
{
    return RunJob(Operation::Read, server, user, {}, m_timeLimit);
}

SecretAnswer SecretStore::forget(const QString& server, const QString& user) const
{
    return RunJob(Operation::Forget, server, user, {}, m_timeLimit);
}

// ---- the password file

SecretAnswer ReadPasswordFile(const QByteArray& path)
{
    const QString shown = FileName::ShownPath(path);
    // Without blocking: a named pipe in its place must not hold the program.
    PosixFile::Descriptor fd(
        ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen())
        return Refusal(u"The password file %1 could not be opened: %2."_s.arg(
            shown, RunError::errnoWords(errno)));
    // The file reached, after any link: what it is, whose, and who else may read it.
    struct stat status = {};
    if (::fstat(fd.Get(), &status) != 0)
        return Refusal(u"The password file %1 could not be read: %2."_s.arg(
            shown, RunError::errnoWords(errno)));
    if (!S_ISREG(status.st_mode))
        return Refusal(u"The password file %1 is not a regular file."_s.arg(shown));
    if (status.st_uid != ::geteuid())
        return Refusal(
            u"The password file %1 belongs to another user: it must be your own."_s.arg(shown));
    if ((status.st_mode & 077) != 0)
        return Refusal(u"The password file %1 may be read or changed by others: allow its owner "
                       u"alone (chmod 600)."_s.arg(shown));

    // The first line and its line end, or enough to tell that it is too long.
    QByteArray head;
    const qsizetype most = MaxPasswordBytes + 2;
    while (head.size() < most && !head.contains('\n')) {
        char buffer[1024];
        const ssize_t n =
            ::read(fd.Get(), buffer,
                   static_cast<size_t>(std::min<qsizetype>(sizeof buffer, most - head.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Refusal(u"The password file %1 could not be read: %2."_s.arg(
                shown, RunError::errnoWords(errno)));
        if (n == 0)
            break;
        head.append(buffer, n);
    }
    const qsizetype end = head.indexOf('\n');
    QByteArray line = end >= 0 ? head.left(end) : head;
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > MaxPasswordBytes || (end < 0 && head.size() >= most))
        return Refusal(u"The first line of the password file %1 is longer than %2 bytes."_s.arg(
            shown, QString::number(MaxPasswordBytes)));
    if (line.isEmpty())
        return Refusal(
            u"The password file %1 holds no password: its first line is empty."_s.arg(shown));
    if (!QUtf8StringView(line).isValidUtf8())
        return Refusal(u"The first line of the password file %1 is not UTF-8 text."_s.arg(shown));
    return {SecretFailure::None, QString::fromUtf8(line), {}};
}

// ---- the terminal

SecretAnswer AskPasswordOnTerminal(const QString& prompt)
{
    std::lock_guard lock(g_promptMutex);
    // The controlling terminal, not standard input, which may be a file or a pipe.
    PosixFile::Descriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.IsOpen())
        return Refusal(u"There is no terminal to ask for the password on (%1)."_s.arg(
            RunError::errnoWords(errno)));
    termios saved = {};
    if (::tcgetattr(tty.Get(), &saved) != 0)
        return Refusal(u"There is no terminal to ask for the password on (%1)."_s.arg(
            RunError::errnoWords(errno)));

    QByteArray line;
    bool ended = false; // by Enter
    int readError = 0;
    while (true) {
        {
            QuietTerminal quiet(tty.Get(), saved);
            if (!quiet.quiet())
                return Refusal(u"The terminal's echo could not be turned off (%1)."_s.arg(
                    RunError::errnoWords(quiet.error())));
            WriteAll(tty.Get(), prompt.toUtf8());
            while (!ended && g_promptSignal == 0 && line.size() <= MaxPasswordBytes) {
                char buffer[512];
                const ssize_t n = ::read(tty.Get(), buffer, sizeof buffer);
                if (n < 0 && errno == EINTR && g_promptSignal == 0)
                    continue;
                if (n < 0) {
                    readError = errno;
                    break;
                }
                if (n == 0)
                    break; // end of input: Ctrl+D
                line.append(buffer, n);
                ended = line.endsWith('\n');
            }
            if (!ended)
                WriteAll(tty.Get(), "\n");
        }
        const int signal = g_promptSignal;
        if (signal == 0)
            break;
        // What handled the signal before gets it now, with the terminal as it was: by default
        // SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program, and Ctrl+Z stops it until the
        // shell continues it, when the prompt starts again from an empty line.
        ::raise(signal);
        if (signal != SIGTSTP && signal != SIGTTIN && signal != SIGTTOU)
            return Refusal(u"The password prompt was interrupted."_s);
        line.clear();
        readError = 0;
    }
    if (readError != 0)
        return Refusal(u"The password could not be read from the terminal: %1."_s.arg(
            RunError::errnoWords(readError)));
    if (ended)
        line.chop(1);
    if (line.size() > MaxPasswordBytes)
        return Refusal(u"The password typed is longer than %1 bytes."_s.arg(
            QString::number(MaxPasswordBytes)));
    if (line.isEmpty())
        return Refusal(u"No password was typed."_s);
    if (!QUtf8StringView(line).isValidUtf8())
        return Refusal(u"The password typed is not UTF-8 text."_s);
    return {SecretFailure::None, QString::fromUtf8(line), {}};
}
