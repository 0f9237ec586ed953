// The password sources run in a process of their own, for tst_secrets: with a session bus of the
// test's choosing (the secret store's connection is the process's, made once), as another user,
// or on a terminal of the test's. Each answer is one line on standard output:
// "<failure>\t<password or error>".
//
//   secrets_helper store LIMIT_MS (save SERVER USER PASSWORD | read SERVER USER |
//                                  forget SERVER USER)...
//   secrets_helper file PATH
//   secrets_helper ask PROMPT
//   secrets_helper ask-on-thread PROMPT   (asked on a worker thread; SIGTERM has a handler of
//                                          the program's own, which says whether it ran)

#include "sync/Secrets.h"

#include <QCoreApplication>
#include <QFile>

#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

volatile sig_atomic_t g_handled = 0;

extern "C" void Handled(int)
{
    g_handled = 1;
}

const char* FailureName(SecretFailure failure)
{
    switch (failure) {
    case SecretFailure::None:
        return "None";
    case SecretFailure::NotFound:
        return "NotFound";
    case SecretFailure::NoStore:
        return "NoStore";
    case SecretFailure::Denied:
        return "Denied";
    case SecretFailure::Refused:
        return "Refused";
    }
    return "?";
}

void Print(const SecretAnswer& answer)
{
    std::printf("%s\t%s\n", FailureName(answer.failure),
                (answer.ok() ? answer.password : answer.error).toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("store")) {
        const SecretStore store(std::chrono::milliseconds(args[2].toLongLong()));
        for (qsizetype i = 3; i < args.size();) {
            const QString& op = args[i];
            if (op == QLatin1String("save") && i + 3 < args.size()) {
                Print(store.save(args[i + 1], args[i + 2], args[i + 3]));
                i += 4;
            } else if (op == QLatin1String("read") && i + 2 < args.size()) {
                Print(store.read(args[i + 1], args[i + 2]));
                i += 3;
            } else if (op == QLatin1String("forget") && i + 2 < args.size()) {
                Print(store.forget(args[i + 1], args[i + 2]));
                i += 3;
            } else {
                return 64;
            }
        }
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("file")) {
        Print(ReadPasswordFile(QFile::encodeName(args[2])));
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("ask")) {
        Print(AskPasswordOnTerminal(args[2]));
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("ask-on-thread")) {
        struct sigaction action = {};
        action.sa_handler = Handled;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        SecretAnswer answer;
        std::unique_ptr<QThread> worker(
            QThread::create([&answer, &args] { answer = AskPasswordOnTerminal(args[2]); }));
        worker->start();
        worker->wait();
        Print(answer);
        std::printf("program's handler: %s\n", g_handled ? "ran" : "did not run");
        return 0;
    }
    return 64;
}
