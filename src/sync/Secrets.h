#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// Where the password for a CardDAV server is kept and found: never in the book or the settings,
// but in the desktop's secret store, a file that only its owner may read, or the terminal.

enum class SecretFailure {
    None,     // the call did what was asked; a read gave the password
    NotFound, // the secret store answered, and keeps no password for that server and user
    NoStore,  // no secret store answers: none runs, no session bus, or no answer in time
    Denied,   // the secret store answered and refused (a locked keyring whose prompt was closed)
    Refused,  // the file or the terminal gives no password, for the reason said
};

struct SecretAnswer
{
    SecretFailure failure = SecretFailure::None;
    QString password; // what a read found; empty otherwise
    QString error;    // in the user's words; empty when failure is None

    bool ok() const { return failure == SecretFailure::None; }
};

// A password kept by the desktop's secret store (the Secret Service of GNOME's keyring or
// KeePassXC, or KWallet) for a server address, as the user typed it, and a user name. Each call
// blocks until the store answers or the time limit passes; it may be made from any thread but
// the windows' (a store may show its own unlock prompt, which takes the user's time). The store
// works asynchronously through one thread of its own for the whole program: QtKeychain queues
// every job in one queue for the process, which stalls if jobs come from threads that end.
// A job that outlives its time limit is left to end there; later calls wait behind it, each
// within its own limit.
class SecretStore
{
public:
    // Long enough for a user to answer the store's unlock prompt.
    static constexpr std::chrono::milliseconds DefaultTimeLimit{60'000};

    explicit SecretStore(std::chrono::milliseconds timeLimit = DefaultTimeLimit);

    // Keeps `password`, in place of any kept before for the same server and user.
    SecretAnswer save(const QString& server, const QString& user, const QString& password) const;
    SecretAnswer read(const QString& server, const QString& user) const;
    // Forgetting what is not kept succeeds.
    SecretAnswer forget(const QString& server, const QString& user) const;

private:
    std::chrono::milliseconds m_timeLimit;
};

// The password written on the first line of the file at `path` (its bytes, as given), without
// the line end. The file must be a regular file (a link to one is followed) that belongs to the
// running user, whom alone its mode lets read or write it; a first line over 4096 bytes, an
// empty one, and one that is no UTF-8 are refused.
SecretAnswer ReadPasswordFile(const QByteArray& path);

// Asks for a password on the controlling terminal, with the typing not shown, and gives back
// the line typed. The terminal's settings come back as they were however the prompt ends:
// Enter, end of input, a failure, or SIGINT, SIGTERM, SIGHUP or SIGQUIT, which end the prompt and
// are then passed on to what handled them before (by default, they end the program). Ctrl+Z
// gives the shell its terminal back while the program is stopped; the prompt then starts again.
// Refused when the program has no terminal.
SecretAnswer AskPasswordOnTerminal(const QString& prompt);
