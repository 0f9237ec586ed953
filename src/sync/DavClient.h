#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

class QDeadlineTimer;
class QNetworkAccessManager;
class QNetworkReply;

// One HTTP request to a WebDAV server and what came back. The server is someone else's: every
// response is bounded in size and time, redirects are few and stay on the same scheme, host and
// port, a wrong password is one failed try, and a certificate the system does not trust is
// refused unless the caller pinned its SHA-256 fingerprint for that host. Qt Network has no limit
// on the length of a header: a header without end is ended by the time limit.
struct DavRequest
{
    QByteArray method; // "PROPFIND", "REPORT", "GET", "PUT", "DELETE", "MKCOL"
    QUrl url;
    QByteArray body;
    QByteArray contentType;      // none when empty
    QByteArray depth;            // "0", "1"; none when empty
    QByteArray ifMatch;          // an ETag as the server gave it, quotes included; none when empty
    bool ifNoneMatchAny = false; // "If-None-Match: *": only where nothing is yet
};

enum class DavFailure {
    None,                 // an answer came, whatever its status
    Network,              // no answer: the host, the connection, the protocol
    TimedOut,             // no whole answer within the time limit
    TooLarge,             // the body went over the size limit
    TooManyRedirects,     // more redirects than the limit
    RedirectRefused,      // a redirect to another scheme, host or port, or without a place
    AuthenticationFailed, // the user and password given were refused, or none was given
    UntrustedCertificate, // HTTPS with a certificate neither the system trusts nor pinned
    Cancelled,            // the caller's stop flag was set
};

struct DavResponse
{
    DavFailure failure = DavFailure::None;
    QString error;                // in the user's words; empty when failure is None
    QByteArray certificateSha256; // the refused certificate's fingerprint, as hex
    int status = 0;               // the HTTP status, when an answer came
    QByteArray etag;              // the ETag header as given, quotes included
    QUrl location;                // the Location header, resolved against the final URL
    QUrl url;                     // where the answer came from, after redirects
    QByteArray body;

    bool answered() const { return failure == DavFailure::None; }
};

struct DavClientSettings
{
    QString user;
    QString password;
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    // For one request, its redirects and authentication included. A Radicale of 10,000 contacts
    // took 37 s to list them before its cache was built.
    int timeoutMs = 120 * 1000;
    int maxRedirects = 5; // 301, 302, 307 and 308, each followed with the same method and body
    // Certificates the user accepted: host -> SHA-256 of the certificate (raw or hex).
    QHash<QString, QByteArray> pinnedSha256;
    // Set from another thread, it ends the request under way within a tenth of a second.
    std::shared_ptr<const std::atomic<bool>> stop;
};

// Sends one request at a time and blocks until it ends, on a local event loop. It may be used
// only on the thread that made it, and that thread must not be the window's: the loop would run
// the windows' events in the middle of a handler. The sync runs it on a worker thread of its own.
class DavClient
{
public:
    explicit DavClient(DavClientSettings settings);
    ~DavClient();
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;

    DavResponse send(const DavRequest& request);

private:
    DavResponse sendOnce(const DavRequest& request, const QDeadlineTimer& deadline);

    DavClientSettings m_settings;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
