/*
 * Tests DavClient against real local servers started in a temporary folder (DavServer) and against
 * RogueServer, a scripted server whose handler writes raw replies to each request. The real
 * servers cover discovery, conditional writes and a refused password. The scripted one covers size
 * limits, timeouts, redirects, authentication challenges, use from a worker thread and certificate
 * pinning. Each test builds DavClientSettings, sends a DavRequest with client.send and checks the
 * DavResponse's failure, error text, status and body. Where the request count or the forwarded
 * headers matter, it also checks what the server recorded in received().
 */
#include "sync/DavClient.h"

#include "sync/DavFailureName.h"
#include "sync/DavServers.h"
#include "sync/RogueServer.h"
#include "sync/TestCertificate.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The enum must be a registered metatype before realServerRoundTrip_data can put it in a column.
Q_DECLARE_METATYPE(DavServer::Kind)

namespace {

// The card uses CRLF line endings and is compared byte for byte after a GET, so a server must
// store it exactly as sent. The TEL value is what realServerRoundTrip edits to make a changed
// body.
const QByteArray Card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:quillbox-test-1\r\nFN:Ann Example\r\n"
                        "N:Example;Ann;;;\r\nTEL:+1 555 0100\r\nEND:VCARD\r\n";

// Only method and URL are set; every other field keeps the DavRequest default.
DavRequest Request(QByteArray method, QUrl url)
{
    DavRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    return request;
}

DavClientSettings Login(const QString& user, const QString& password)
{
    DavClientSettings settings;
    settings.user = user;
    settings.password = password;
    return settings;
}

// This is a PUT with a vCard body; callers add ifMatch or ifNoneMatchAny for conditional writes.
DavRequest Put(const QUrl& url, const QByteArray& card)
{
    DavRequest request = Request("PUT", url);
    request.body = card;
    request.contentType = "text/vcard; charset=utf-8";
    return request;
}

// A port of 127.0.0.1 held by a socket that never listens: a connection to it is refused, and
// no one else can take the port meanwhile.
class BoundPort
{
public:
    // Port zero in the value-initialized address lets bind pick a free port; getsockname then
    // writes the chosen one back into the same struct.
    BoundPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        // QVERIFY in a constructor only records the failure and returns, leaving m_port at 0.
        QVERIFY(m_socket >= 0 && ::bind(m_socket, generic, size) == 0 &&
                ::getsockname(m_socket, generic, &size) == 0);
        m_port = ntohs(address.sin_port);
    }
    ~BoundPort() { ::close(m_socket); }
    // Copying is deleted; a copy would close the same descriptor a second time.
    BoundPort(const BoundPort&) = delete;
    BoundPort& operator=(const BoundPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_socket;
    quint16 m_port = 0;
};

// Keeps writing a body that never ends, a piece whenever the last one went out.
void WriteEndlessly(QTcpSocket* socket)
{
    // With Connection: close and no Content-Length, the body ends only when the connection does,
    // and that never happens here.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
    const QByteArray piece(64 * 1024, 'x');
    socket->write(piece);
    // Another piece is queued only once less than one piece is pending, so the buffer stays near
    // two pieces (128 KiB) however fast the client reads.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, piece] {
        if (socket->bytesToWrite() < piece.size())
            socket->write(piece);
    });
}

} // namespace

class tst_DavClient : public QObject
{
    Q_OBJECT

private slots:
    void realServerRoundTrip_data();
    void realServerRoundTrip();
    void wrongPasswordFailsAfterOneTry();
    void rogueServerFails_data();
    void rogueServerFails();
    void bodyAtTheLimitIsWhole();
    void redirectKeepsMethodAndBody_data();
    void redirectKeepsMethodAndBody();
    void challengeAnsweredOnce_data();
    void challengeAnsweredOnce();
    void worksOnAWorkerThread();
    void untrustedCertificateRefusedUnlessPinned_data();
    void untrustedCertificateRefusedUnlessPinned();
};

void tst_DavClient::realServerRoundTrip_data()
{
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::newRow("radicale") << DavServer::Kind::Radicale;
    QTest::newRow("xandikos") << DavServer::Kind::Xandikos;
}

// What the sync relies on, as two real servers answer it: discovery's first question, a create
// that never overwrites, a read that gives the same ETag, and writes bound to that ETag.
void tst_DavClient::realServerRoundTrip()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString error;
    // start returns null and fills `error` when the server cannot be run; the QVERIFY2 shows why.
    const auto server = DavServer::start(kind, folder.path(), &error);
    QVERIFY2(server, qPrintable(error));
    DavClient client(
        Login(QString::fromLatin1(DavServer::User), QString::fromLatin1(DavServer::Password)));

    DavRequest propfind = Request("PROPFIND", server->root());
    propfind.depth = "0";
    propfind.contentType = "application/xml; charset=utf-8";
    propfind.body = R"(<?xml version="1.0" encoding="utf-8"?>
<d:propfind xmlns:d="DAV:"><d:prop><d:current-user-principal/></d:prop></d:propfind>)";
    // answered() is checked before status so that a transport failure shows its error text rather
    // than a status of 0.
    DavResponse found = client.send(propfind);
    QVERIFY2(found.answered(), qPrintable(found.error));
    QCOMPARE(found.status, 207);
    QVERIFY2(found.body.contains("current-user-principal"), found.body.constData());

    // Resolving "ann.vcf" places the card inside the address book only if its URL ends in a slash.
    const QUrl card = server->addressBook().resolved(QUrl(QStringLiteral("ann.vcf")));
    DavRequest create = Put(card, Card);
    // If-None-Match: * makes the server refuse to overwrite: the second PUT to the same URL must
    // get 412 even with a changed body.
    create.ifNoneMatchAny = true;
    const DavResponse created = client.send(create);
    QVERIFY2(created.answered(), qPrintable(created.error));
    QCOMPARE(created.status, 201);
    QVERIFY(!created.etag.isEmpty());
    DavRequest again = create;
    again.body.replace("+1 555 0100", "+1 555 0199");
    QCOMPARE(client.send(again).status, 412);

    const DavResponse read = client.send(Request("GET", card));
    QCOMPARE(read.status, 200);
    // The ETag from the create must match the one the GET reports, or later If-Match writes could
    // never succeed.
    QCOMPARE(read.etag, created.etag);
    QCOMPARE(read.body, Card);

    // A PUT or DELETE bound to an ETag the resource does not have must both get 412 and change
    // nothing.
    DavRequest stale = Put(card, again.body);
    stale.ifMatch = "\"not-the-etag\"";
    QCOMPARE(client.send(stale).status, 412);
    DavRequest staleDelete = Request("DELETE", card);
    staleDelete.ifMatch = "\"not-the-etag\"";
    QCOMPARE(client.send(staleDelete).status, 412);

    DavRequest remove = Request("DELETE", card);
    remove.ifMatch = created.etag;
    const DavResponse removed = client.send(remove);
    // Servers may answer a successful DELETE with 204 or 200; both are accepted, and a following
    // GET must find nothing.
    QVERIFY2(removed.status == 204 || removed.status == 200, QByteArray::number(removed.status));
    QCOMPARE(client.send(Request("GET", card)).status, 404);
}

void tst_DavClient::wrongPasswordFailsAfterOneTry()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString error;
    const auto server = DavServer::start(DavServer::Kind::Radicale, folder.path(), &error);
    QVERIFY2(server, qPrintable(error));
    DavClient client(
        Login(QString::fromLatin1(DavServer::User), QStringLiteral("not the password")));
    DavRequest propfind = Request("PROPFIND", server->addressBook());
    propfind.depth = "0";
    const DavResponse response = client.send(propfind);
    // A refused password yields AuthenticationFailed after a single attempt, not a retry loop.
    QCOMPARE(response.failure, DavFailure::AuthenticationFailed);
    QVERIFY2(response.error.contains(QStringLiteral("refused the user name and password")),
             qPrintable(response.error));
}

void tst_DavClient::rogueServerFails_data()
{
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<DavFailure>("failure");
    QTest::addColumn<QString>("said");
    // Every body row must fail as TooLarge whether the size is declared, revealed by reading, or
    // reached only after decompression.
    QTest::newRow("endless body") << QByteArray("endless") << DavFailure::TooLarge
                                  << QStringLiteral("larger than 100000 bytes");
    QTest::newRow("body declared too large") << QByteArray("declared") << DavFailure::TooLarge
                                             << QStringLiteral("larger than 100000 bytes");
    QTest::newRow("body just over the limit")
        << QByteArray("over") << DavFailure::TooLarge << QStringLiteral("larger than 100000 bytes");
    QTest::newRow("compressed body over the limit")
        << QByteArray("bomb") << DavFailure::TooLarge << QStringLiteral("larger than 100000 bytes");
    // Qt has no limit on a header's length: it keeps reading it, slowly, until the time limit.
    QTest::newRow("endless header") << QByteArray("headers") << DavFailure::TimedOut
                                    << QStringLiteral("did not answer within 1 seconds");
    // The "silent" behaviour matches no branch in the handler, so the server reads the request and
    // never writes.
    QTest::newRow("never answers") << QByteArray("silent") << DavFailure::TimedOut
                                   << QStringLiteral("did not answer within 1 seconds");
    // With maxRedirects 3, a server redirecting forever is given up on after three followed hops.
    QTest::newRow("endless redirects") << QByteArray("loop") << DavFailure::TooManyRedirects
                                       << QStringLiteral("redirected more than 3 times");
    QTest::newRow("redirect to another host")
        << QByteArray("elsewhere") << DavFailure::RedirectRefused
        << QStringLiteral("redirected to another server");
    QTest::newRow("redirect to nowhere") << QByteArray("nowhere") << DavFailure::RedirectRefused
                                         << QStringLiteral("redirected without saying where");
    // A switch from http to https on the same host and port also counts as another server.
    QTest::newRow("redirect to another scheme")
        << QByteArray("scheme") << DavFailure::RedirectRefused
        << QStringLiteral("redirected to another server");
    // A port held by BoundPort refuses connections, so the failure is Network.
    QTest::newRow("nothing listens")
        << QByteArray("closed") << DavFailure::Network << QStringLiteral("could not be reached");
}

void tst_DavClient::rogueServerFails()
{
    QFETCH(QByteArray, behaviour);
    QFETCH(DavFailure, failure);
    QFETCH(QString, said);
    // Counting hops gives each redirect a new path, so any loop detection by URL alone would not
    // catch it.
    int hops = 0;
    RogueServer server([&](QTcpSocket* socket, const RogueServer::Received&) {
        if (behaviour == "endless") {
            WriteEndlessly(socket);
        } else if (behaviour == "declared") {
            // The declared length far exceeds 100000 while only four bytes follow, so the refusal
            // must come from the header.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\nxxxx");
        } else if (behaviour == "over") {
            // No length given: the body ends when the connection does.
            socket->write("HTTP/1.1 207 Multi-Status\r\nConnection: close\r\n\r\n" +
                          QByteArray(100001, 'x'));
            // Closing ends the body at 100001 bytes, one over the limit.
            socket->disconnectFromHost();
        } else if (behaviour == "headers") {
            // A piece every few milliseconds, as a slow server would send it.
            socket->write("HTTP/1.1 200 OK\r\nX-Endless: ");
            // Parenting the timer to the socket destroys it with the connection.
            auto* pieces = new QTimer(socket);
            QObject::connect(pieces, &QTimer::timeout, socket,
                             [socket] { socket->write(QByteArray(64 * 1024, 'a')); });
            pieces->start(5);
        } else if (behaviour == "bomb") {
            // 10 MB of zeros in a few kilobytes: the limit is on what it unpacks to.
            const QByteArray packed = qCompress(QByteArray(10 * 1024 * 1024, '\0')).mid(4);
            WriteAnswer(socket, "207 Multi-Status", "Content-Encoding: deflate\r\n", packed);
        } else if (behaviour == "loop") {
            WriteAnswer(socket, "302 Found", "Location: /hop" + QByteArray::number(++hops) + "\r\n",
                        QByteArray());
        } else if (behaviour == "elsewhere") {
            // localPort() is the server's own port, so only the host name differs from the
            // request.
            WriteAnswer(socket, "301 Moved Permanently",
                        "Location: http://localhost:" + QByteArray::number(socket->localPort()) +
                            "/\r\n",
                        QByteArray());
        } else if (behaviour == "nowhere") {
            WriteAnswer(socket, "302 Found", QByteArray(), QByteArray());
        } else if (behaviour == "scheme") {
            WriteAnswer(socket, "307 Temporary Redirect",
                        "Location: https://127.0.0.1:" + QByteArray::number(socket->localPort()) +
                            "/\r\n",
                        QByteArray());
        }
    });
    DavClientSettings settings = Login(QStringLiteral("alice"), QStringLiteral("secret"));
    // The 100000-byte limit matches the "larger than 100000 bytes" text the rows expect.
    settings.maxBodyBytes = 100000;
    // Only the servers that never finish an answer meet the time limit, however slow the machine.
    settings.timeoutMs = failure == DavFailure::TimedOut ? 1000 : 60 * 1000;
    settings.maxRedirects = 3;
    DavClient client(settings);
    QUrl url = server.url();
    // The port stays held until the test ends, so nothing else can start listening on it during
    // the send.
    BoundPort closed;
    if (behaviour == "closed")
        url.setPort(closed.port());
    const DavResponse response = client.send(Request("PROPFIND", url));
    QCOMPARE(response.failure, failure);
    QVERIFY2(response.error.contains(said), qPrintable(response.error));
    QVERIFY(response.body.isEmpty());
    // Four requests means the original plus three followed redirects; the fourth redirect is
    // refused without a request.
    if (behaviour == "loop")
        QCOMPARE(server.received().size(), 4);
    // A redirect to another host is not followed at all, so only the first request arrives.
    if (behaviour == "elsewhere")
        QCOMPARE(server.received().size(), 1);
}

void tst_DavClient::bodyAtTheLimitIsWhole()
{
    // The body is exactly maxBodyBytes long and has no Content-Length; it ends at the close, and
    // the client must return it whole.
    const QByteArray body(100000, 'x');
    RogueServer server([&](QTcpSocket* socket, const RogueServer::Received&) {
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nETag: \"7\"\r\n\r\n" + body);
        socket->disconnectFromHost();
    });
    DavClientSettings settings;
    settings.maxBodyBytes = body.size();
    DavClient client(settings);
    const DavResponse response = client.send(Request("GET", server.url()));
    QVERIFY2(response.answered(), qPrintable(response.error));
    QCOMPARE(response.status, 200);
    QCOMPARE(response.etag, QByteArray("\"7\""));
    QCOMPARE(response.body, body);
}

void tst_DavClient::redirectKeepsMethodAndBody_data()
{
    QTest::addColumn<QByteArray>("status");
    // 301 and 302 are often followed with a GET by HTTP clients; here all four statuses must keep
    // the method.
    QTest::newRow("301") << QByteArray("301 Moved Permanently");
    QTest::newRow("302") << QByteArray("302 Found");
    QTest::newRow("307") << QByteArray("307 Temporary Redirect");
    QTest::newRow("308") << QByteArray("308 Permanent Redirect");
}

// Discovery starts at /.well-known/carddav, which servers redirect: the PROPFIND must arrive
// there as it was sent, not turned into a GET.
void tst_DavClient::redirectKeepsMethodAndBody()
{
    QFETCH(QByteArray, status);
    // The first request is redirected to /dav/; the answer there is a 207 with a relative
    // Location, to check how Location is reported without being followed.
    RogueServer server([&](QTcpSocket* socket, const RogueServer::Received& request) {
        if (request.path == "/.well-known/carddav")
            WriteAnswer(socket, status, "Location: /dav/\r\n", QByteArray());
        else
            WriteAnswer(socket, "207 Multi-Status", "Location: ../moved\r\n", "<multistatus/>");
    });
    DavClient client(DavClientSettings{});
    DavRequest request = Request("PROPFIND", server.url(QStringLiteral("/.well-known/carddav")));
    request.depth = "0";
    request.contentType = "application/xml";
    request.body = "<propfind xmlns=\"DAV:\"><prop><current-user-principal/></prop></propfind>";
    const DavResponse response = client.send(request);
    QVERIFY2(response.answered(), qPrintable(response.error));
    QCOMPARE(response.status, 207);
    // url is the address that finally answered, after the redirect.
    QCOMPARE(response.url, server.url(QStringLiteral("/dav/")));
    // "../moved" is resolved against /dav/ to /moved; it is reported in location and not followed,
    // because 207 is no redirect.
    QCOMPARE(response.location, server.url(QStringLiteral("/moved")));
    QCOMPARE(server.received().size(), 2);
    const RogueServer::Received& followed = server.received().at(1);
    QCOMPARE(followed.method, QByteArray("PROPFIND"));
    QCOMPARE(followed.path, QByteArray("/dav/"));
    QCOMPARE(followed.body, request.body);
    // The Depth header must be sent again on the followed request, not only the method and body.
    QVERIFY2(followed.headers.contains("Depth: 0"), followed.headers.constData());
}

namespace {

QByteArray Md5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

QByteArray HeaderValue(const QByteArray& headers, const QByteArray& name)
{
    // Headers are split on LF; trimmed() then strips the trailing CR from the value.
    for (const QByteArray& header : headers.split('\n')) {
        // The name is matched without regard to case and the first match wins.
        if (header.toLower().startsWith(name.toLower() + ':'))
            return header.mid(name.size() + 1).trimmed();
    }
    return QByteArray();
}

// The fields of a Digest answer: name="value" or name=value, separated by commas.
QHash<QByteArray, QByteArray> DigestFields(const QByteArray& authorization)
{
    QHash<QByteArray, QByteArray> fields;
    static const QRegularExpression field(QStringLiteral(R"re((\w+)=(?:"([^"]*)"|([^,\s]*)))re"));
    // mid(7) skips the "Digest " scheme word the caller has already checked.
    auto it = field.globalMatch(QString::fromLatin1(authorization.mid(7)));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Only one of the quoted and bare captures matches, so joining them yields the value; a
        // repeated field name keeps the last value.
        fields.insert(match.captured(1).toLatin1(),
                      (match.captured(2) + match.captured(3)).toLatin1());
    }
    return fields;
}

bool DigestRight(const QByteArray& method, const QByteArray& authorization,
                 const QByteArray& password)
{
    if (!authorization.startsWith("Digest "))
        return false;
    const QHash<QByteArray, QByteArray> f = DigestFields(authorization);
    // This recomputes the qop=auth Digest response from the client's own fields and the expected
    // password, as MD5(HA1:nonce:nc:cnonce:qop:HA2).
    const QByteArray ha1 = Md5Hex(f.value("username") + ':' + f.value("realm") + ':' + password);
    const QByteArray ha2 = Md5Hex(method + ':' + f.value("uri"));
    // The nonce must be the one the challenge issued, so an answer built for another challenge
    // fails.
    return f.value("nonce") == "n0nce" &&
           f.value("response") == Md5Hex(ha1 + ':' + f.value("nonce") + ':' + f.value("nc") + ':' +
                                         f.value("cnonce") + ':' + f.value("qop") + ':' + ha2);
}

} // namespace

void tst_DavClient::challengeAnsweredOnce_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("basic, right") << QByteArray("Basic") << QStringLiteral("secret") << true;
    QTest::newRow("basic, wrong") << QByteArray("Basic") << QStringLiteral("guess") << false;
    QTest::newRow("digest, right") << QByteArray("Digest") << QStringLiteral("secret") << true;
    QTest::newRow("digest, wrong") << QByteArray("Digest") << QStringLiteral("guess") << false;
}

// Basic and Digest both answered with the user and password given, and only once: a server
// that asks again has refused them.
void tst_DavClient::challengeAnsweredOnce()
{
    QFETCH(QByteArray, scheme);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    RogueServer server([&](QTcpSocket* socket, const RogueServer::Received& request) {
        const QByteArray authorization = HeaderValue(request.headers, "Authorization");
        // Basic is accepted only for the base64 of "alice:secret".
        const bool right = scheme == "Basic"
                               ? authorization == "Basic " + QByteArray("alice:secret").toBase64()
                               : DigestRight(request.method, authorization, "secret");
        if (right) {
            WriteAnswer(socket, "200 OK", "ETag: \"1\"\r\n", "card");
            return;
        }
        // A refusal repeats the challenge, so a client that retried would be challenged forever;
        // the request count below shows it does not.
        const QByteArray challenge =
            scheme == "Basic" ? QByteArray("Basic realm=\"books\"")
                              : QByteArray("Digest realm=\"books\", nonce=\"n0nce\", qop=\"auth\", "
                                           "algorithm=MD5");
        WriteAnswer(socket, "401 Unauthorized", "WWW-Authenticate: " + challenge + "\r\n", "no");
    });
    DavClient client(Login(QStringLiteral("alice"), password));
    const DavResponse response = client.send(Request("GET", server.url(QStringLiteral("/a.vcf"))));
    // Every row sees exactly two requests: the first without credentials draws the challenge and
    // the second answers it. A wrong password's second 401 ends the exchange.
    QCOMPARE(server.received().size(), 2);
    // Credentials are sent only after a challenge, never with the first request.
    QVERIFY(!HeaderValue(server.received().at(0).headers, "Authorization").size());
    if (accepted) {
        QVERIFY2(response.answered(), qPrintable(response.error));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("card"));
    } else {
        QCOMPARE(response.failure, DavFailure::AuthenticationFailed);
        QVERIFY(response.body.isEmpty());
    }
}

// The sync runs the client on a thread of its own, with its own event loop in each request,
// while the window's thread goes on (here, serving).
void tst_DavClient::worksOnAWorkerThread()
{
    RogueServer server([](QTcpSocket* socket, const RogueServer::Received& request) {
        WriteAnswer(socket, "207 Multi-Status", "ETag: \"w\"\r\n", "<multistatus/>" + request.body);
    });
    DavResponse response;
    // The URL is captured by value because the server lives on the test thread; the client is
    // created and used only inside the worker.
    std::unique_ptr<QThread> worker(QThread::create([&response, url = server.url()] {
        DavClient client(DavClientSettings{});
        DavRequest request = Request("REPORT", url);
        request.body = "<sync-collection/>";
        response = client.send(request);
    }));
    worker->start();
    // QTRY_VERIFY_WITH_TIMEOUT keeps the test thread's event loop running while it polls, so the
    // server it owns can answer; a blocking wait() would stall it.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 60 * 1000);
    QVERIFY2(response.answered(), qPrintable(response.error));
    QCOMPARE(response.status, 207);
    QCOMPARE(response.etag, QByteArray("\"w\""));
    // The server echoes the request body after its own text, proving the body crossed intact.
    QCOMPARE(response.body, QByteArray("<multistatus/><sync-collection/>"));
    QCOMPARE(server.received().value(0).method, QByteArray("REPORT"));
}

void tst_DavClient::untrustedCertificateRefusedUnlessPinned_data()
{
    QTest::addColumn<QString>("pinnedHost");
    // The "openssl" marker is replaced in the test by the fingerprint openssl printed.
    QTest::addColumn<QByteArray>("pinned"); // "openssl": the certificate's own fingerprint
    QTest::addColumn<bool>("accepted");
    QTest::newRow("not pinned") << QString() << QByteArray() << false;
    QTest::newRow("pinned") << QStringLiteral("127.0.0.1") << QByteArray("openssl") << true;
    // A pin of the right length and form but the wrong value must be refused.
    QTest::newRow("pinned, another fingerprint")
        << QStringLiteral("127.0.0.1") << QByteArray(64, 'a') << false;
    // Pins are keyed by host name: a pin for localhost does not cover a connection to 127.0.0.1.
    QTest::newRow("pinned for another host")
        << QStringLiteral("localhost") << QByteArray("openssl") << false;
}

// HTTPS with a certificate the system does not trust: refused with the fingerprint the user
// checks, and accepted for the host it was pinned for once the user has.
void tst_DavClient::untrustedCertificateRefusedUnlessPinned()
{
    QFETCH(QString, pinnedHost);
    QFETCH(QByteArray, pinned);
    QFETCH(bool, accepted);
    // The certificate is made by running the openssl program, so the test is skipped where it is
    // absent.
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QByteArray fingerprint;
    QVERIFY(MakeCertificate(folder.path(), &tls, &fingerprint));
    // openssl's "AB:CD:..." form becomes lowercase hex without colons, which is how the client
    // reports it.
    const QByteArray fingerprintHex = QByteArray(fingerprint).replace(':', QByteArray()).toLower();
    // A SHA-256 digest is 32 bytes, so 64 hex digits.
    QCOMPARE(fingerprintHex.size(), 64);
    // Passing the TLS configuration makes the scripted server speak HTTPS with the generated
    // certificate.
    RogueServer server(
        [](QTcpSocket* socket, const RogueServer::Received&) {
            WriteAnswer(socket, "200 OK", QByteArray(), "secret card");
        },
        &tls);
    DavClientSettings settings;
    if (!pinnedHost.isEmpty())
        settings.pinnedSha256.insert(pinnedHost, pinned == "openssl" ? fingerprint : pinned);
    DavClient client(settings);
    const DavResponse response = client.send(Request("GET", server.url()));
    if (accepted) {
        QVERIFY2(response.answered(), qPrintable(response.error));
        QCOMPARE(response.body, QByteArray("secret card"));
        return;
    }
    QCOMPARE(response.failure, DavFailure::UntrustedCertificate);
    // On refusal the client reports the certificate's fingerprint, and its error text includes it
    // so the user can compare.
    QCOMPARE(response.certificateSha256, fingerprintHex);
    QVERIFY2(response.error.contains(QString::fromLatin1(fingerprintHex)),
             qPrintable(response.error));
    QVERIFY(response.body.isEmpty());
    // The refused handshake means no request ever reached the server's handler.
    QVERIFY(server.received().isEmpty());
}

QTEST_GUILESS_MAIN(tst_DavClient)
#include "tst_davclient.moc"
