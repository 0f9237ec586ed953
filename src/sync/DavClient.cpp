/*
 * Sends one DAV request at a time and blocks on a local event loop until its reply finishes. send
 * walks redirects under one shared deadline and calls sendOnce for each hop. sendOnce builds the
 * Qt request, hands the reply to an Exchange and runs the loop. The Exchange receives the reply's
 * signals, gathers the body, enforces the size limit and answers certificate and password
 * challenges. It keeps only the first failure and aborts the reply at it. take then turns the
 * reply into a DavResponse, whose body is emptied whenever a failure is set.
 */
#include "sync/DavClient.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

QNetworkRequest NetworkRequest(const DavRequest& request)
{
    QNetworkRequest net(request.url);
    // Redirects are followed here, not by Qt, which turns a PROPFIND into a GET on a 301 or 302.
    net.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    // Every request goes to the server, and no answer is saved to a cache, so a listing never
    // comes from an earlier one.
    net.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    net.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Each optional header is sent only when its field is set; an empty field leaves the header
    // out.
    if (!request.contentType.isEmpty())
        net.setRawHeader("Content-Type", request.contentType);
    if (!request.depth.isEmpty())
        net.setRawHeader("Depth", request.depth);
    if (!request.ifMatch.isEmpty())
        net.setRawHeader("If-Match", request.ifMatch);
    if (request.ifNoneMatchAny)
        net.setRawHeader("If-None-Match", "*");
    return net;
}

QByteArray Sha256Hex(const QSslCertificate& certificate)
{
    // toHex yields lower-case digits without separators, the same form that NormalizedHex gives a
    // pin.
    return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex();
}

// A pin as the user may have copied it: upper or lower case, with or without colons.
QByteArray NormalizedHex(QByteArray hex)
{
    // For example, "AB:CD:01" becomes "abcd01".
    return hex.replace(':', QByteArray()).toLower();
}

// One request in flight: it gathers the answer and ends the request at the first limit crossed.
class Exchange
{
public:
    // The reply and the settings are borrowed: sendOnce owns the reply and the client owns the
    // settings, and both outlive the Exchange.
    Exchange(QNetworkReply* reply, const DavClientSettings& settings)
        : m_reply(reply), m_settings(settings)
    {
    }

    // Only the first failure is kept. The abort makes the reply finish with an error, and any
    // later limit or timer finds a failure already set, so take returns the reason that ended the
    // request.
    void fail(DavFailure failure, QString error)
    {
        if (m_response.failure != DavFailure::None)
            return;
        m_response.failure = failure;
        m_response.error = std::move(error);
        m_reply->abort();
    }

    // Runs when the headers arrive, so a Content-Length over the limit ends the request before any
    // body is read; a body sent without that header is caught by read instead.
    void checkDeclaredSize()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_settings.maxBodyBytes)
            failTooLarge();
    }

    void read()
    {
        // Taken as it comes, so that Qt never holds more than one piece of a large body.
        const qint64 room = m_settings.maxBodyBytes - m_response.body.size();
        // With a limit of 100 bytes and 90 already read, 11 waiting bytes fail the request, while
        // 10 are taken.
        if (m_reply->bytesAvailable() > room) {
            failTooLarge();
            return;
        }
        m_response.body += m_reply->readAll();
    }

    void checkCertificate(const QList<QSslError>& errors)
    {
        // When the handshake failed there may be no peer certificate; the certificate of the first
        // error then stands for it.
        QSslCertificate certificate = m_reply->sslConfiguration().peerCertificate();
        if (certificate.isNull() && !errors.isEmpty())
            certificate = errors.first().certificate();
        const QByteArray fingerprint = Sha256Hex(certificate);
        const QByteArray pinned = m_settings.pinnedSha256.value(m_reply->url().host());
        // The errors are ignored only when the host has a pin and that pin matches; otherwise the
        // fingerprint is put into the response and into the message.
        if (!certificate.isNull() && !pinned.isEmpty() && NormalizedHex(pinned) == fingerprint) {
            m_reply->ignoreSslErrors(errors);
            return;
        }
        m_response.certificateSha256 = fingerprint;
        QString reasons;
        for (const QSslError& error : errors)
            reasons += (reasons.isEmpty() ? QString() : QStringLiteral("; ")) + error.errorString();
        fail(DavFailure::UntrustedCertificate,
             QStringLiteral("The certificate of %1 is not trusted (%2). Its SHA-256 fingerprint "
                            "is %3.")
                 .arg(m_reply->url().host(), reasons, QString::fromLatin1(fingerprint)));
    }

    void cancelled() { fail(DavFailure::Cancelled, QStringLiteral("The sync was stopped.")); }

    void timedOut()
    {
        fail(DavFailure::TimedOut, QStringLiteral("%1 did not answer within %2 seconds.")
                                       .arg(m_reply->url().toDisplayString(QUrl::RemoveUserInfo))
                                       .arg(m_settings.timeoutMs / 1000.0));
    }

    // The password is given once: when the server asks again, it was refused, and the request
    // ends with its 401 in place of a loop of tries.
    void answerChallenge(QAuthenticator* authenticator)
    {
        // m_tries counts every challenge for this reply. The first sets the credentials. A second
        // returns without them, so Qt finishes the reply with AuthenticationRequiredError, which
        // takeError turns into AuthenticationFailed. With an empty user, no credentials are ever
        // set.
        if (m_tries++ > 0 || m_settings.user.isEmpty())
            return;
        authenticator->setUser(m_settings.user);
        authenticator->setPassword(m_settings.password);
    }

    void watch(QNetworkAccessManager& manager)
    {
        // Each connection has the reply as its context, so it ends when the reply is destroyed.
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply,
                         [this] { checkDeclaredSize(); });
        QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, [this] { read(); });
        QObject::connect(m_reply, &QNetworkReply::sslErrors, m_reply,
                         [this](const QList<QSslError>& errors) { checkCertificate(errors); });
        // The manager emits authenticationRequired for any of its replies, so only challenges for
        // this reply are answered.
        QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired, m_reply,
                         [this](QNetworkReply* asking, QAuthenticator* authenticator) {
                             if (asking == m_reply)
                                 answerChallenge(authenticator);
                         });
    }

    DavResponse take();

private:
    void failTooLarge()
    {
        fail(DavFailure::TooLarge, QStringLiteral("The answer of %1 is larger than %2 bytes.")
                                       .arg(m_reply->url().toDisplayString(QUrl::RemoveUserInfo))
                                       .arg(m_settings.maxBodyBytes));
    }
    void takeError();

    QNetworkReply* m_reply;
    const DavClientSettings& m_settings;
    DavResponse m_response;
    int m_tries = 0;
};

void Exchange::takeError()
{
    const QString where = m_reply->url().toDisplayString(QUrl::RemoveUserInfo);
    // Maps Qt's error to a failure. It is called only from take, after the status has been read.
    switch (m_reply->error()) {
    case QNetworkReply::NoError:
        return;
    case QNetworkReply::AuthenticationRequiredError:
        m_response.failure = DavFailure::AuthenticationFailed;
        m_response.error = QStringLiteral("%1 refused the user name and password.").arg(where);
        return;
    default:
        break;
    }
    // An HTTP error status is an answer: the caller reads the status.
    if (m_response.status != 0)
        return;
    m_response.failure = DavFailure::Network;
    m_response.error =
        QStringLiteral("%1 could not be reached: %2").arg(where, m_reply->errorString());
}

DavResponse Exchange::take()
{
    // A failure set during the exchange is returned as it stands: no status or headers, and no
    // partial body.
    if (m_response.failure != DavFailure::None) {
        m_response.body.clear();
        return std::move(m_response);
    }
    // The status is read before takeError, which needs it to tell an HTTP error status (an answer)
    // from a network failure.
    m_response.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_response.url = m_reply->url();
    m_response.etag = m_reply->rawHeader("ETag");
    const QByteArray location = m_reply->rawHeader("Location");
    // A relative Location such as "../other/" is resolved against this hop's URL.
    if (!location.isEmpty())
        m_response.location = m_reply->url().resolved(QUrl::fromEncoded(location));
    // Drains any bytes that arrived after the last readyRead, under the same size check.
    read();
    takeError();
    if (m_response.failure != DavFailure::None)
        m_response.body.clear();
    return std::move(m_response);
}

// The same method and body again, elsewhere; 303 "see other" is an answer of its own.
bool FollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 307 || status == 308;
}

// Same scheme, host and port only: a server must not send the password to another, nor from
// HTTPS to plain HTTP.
bool SameOrigin(const QUrl& from, const QUrl& to)
{
    return from.scheme() == to.scheme() && from.host() == to.host() && from.port(-1) == to.port(-1);
}

DavResponse Failed(DavFailure failure, QString error)
{
    DavResponse response;
    response.failure = failure;
    response.error = std::move(error);
    return response;
}

} // namespace

DavClient::DavClient(DavClientSettings settings)
    : m_settings(std::move(settings)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    // Replies are deleted by the unique_ptr in sendOnce, not by the manager.
    m_manager->setAutoDeleteReplies(false);
}

DavClient::~DavClient() = default;

DavResponse DavClient::send(const DavRequest& request)
{
    // The manager, its replies and the local event loop all belong to the thread that made the
    // client.
    Q_ASSERT(QThread::currentThread() == m_manager->thread());
    // One deadline covers the whole call: every hop, with its authentication, spends from the same
    // timeoutMs.
    const QDeadlineTimer deadline(m_settings.timeoutMs);
    DavRequest hop = request;
    // With maxRedirects 5, redirects seen at counts 0 to 4 are followed; a sixth, seen when the
    // count is 5, fails the call.
    for (int redirects = 0;; ++redirects) {
        DavResponse response = sendOnce(hop, deadline);
        // Failures and every status that is not a followed redirect, 303 included, go back to the
        // caller unchanged.
        if (!response.answered() || !FollowedRedirect(response.status))
            return response;
        const QString where = hop.url.toDisplayString(QUrl::RemoveUserInfo);
        if (redirects == m_settings.maxRedirects)
            return Failed(DavFailure::TooManyRedirects,
                          QStringLiteral("%1 redirected more than %2 times.")
                              .arg(where)
                              .arg(m_settings.maxRedirects));
        if (!response.location.isValid())
            return Failed(DavFailure::RedirectRefused,
                          QStringLiteral("%1 redirected without saying where.").arg(where));
        if (!SameOrigin(hop.url, response.location))
            return Failed(DavFailure::RedirectRefused,
                          QStringLiteral("%1 redirected to another server or scheme, which is "
                                         "refused: %2")
                              .arg(where, response.location.toDisplayString(QUrl::RemoveUserInfo)));
        // The hop keeps its method, body and headers; only its URL changes, without the fragment.
        hop.url = response.location.adjusted(QUrl::RemoveFragment);
    }
}

DavResponse DavClient::sendOnce(const DavRequest& request, const QDeadlineTimer& deadline)
{
    std::unique_ptr<QNetworkReply> reply(
        m_manager->sendCustomRequest(NetworkRequest(request), request.method, request.body));
    Exchange exchange(reply.get(), m_settings);
    // timer and stopLook are declared after the exchange, so they are destroyed before it; their
    // lambdas capture it by reference.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&] { exchange.timedOut(); });
    // A program that ends does not wait for a slow server.
    QTimer stopLook;
    // Without a stop flag no polling timer runs; with one, the flag is checked every 100 ms.
    if (m_settings.stop) {
        QObject::connect(&stopLook, &QTimer::timeout, reply.get(), [&] {
            if (m_settings.stop->load())
                exchange.cancelled();
        });
        stopLook.start(std::chrono::milliseconds(100));
    }
    exchange.watch(*m_manager);
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished needs no loop. Otherwise the timer gets what is left of
    // the shared deadline, at least 0, so an expired deadline times out at once.
    if (!reply->isFinished()) {
        timer.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        loop.exec();
    }
    // take reads the reply once the loop has ended, whether the reply finished, was aborted or
    // timed out.
    return exchange.take();
}
