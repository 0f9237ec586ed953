/*
 * Runs a test-controlled HTTP or HTTPS endpoint on a port the system picks. Each accepted socket
 * feeds readFrom, which keeps bytes per socket until the header block and the whole Content-Length
 * body are in. It then records the request for received() and passes it to the callback.
 * WriteAnswer lets a callback send a response whose Content-Length always matches its body.
 */
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

// A server of the test's own on 127.0.0.1 that misbehaves on purpose. It reads each request
// whole and gives it to `answer`, which writes what it likes on the socket, or nothing.
class RogueServer
{
public:
    // One parsed request. The headers keep the raw block, request line included, without the blank
    // line that ends it.
    struct Received
    {
        QByteArray method;
        QByteArray path;
        QByteArray headers;
        QByteArray body;
    };
    using Answer = std::function<void(QTcpSocket*, const Received&)>;

    // Plain HTTP, or HTTPS with the certificate and key of `tls`.
    explicit RogueServer(Answer answer, const QSslConfiguration* tls = nullptr)
        : m_answer(std::move(answer))
    {
        // QSslServer derives from QTcpServer, so both kinds live in the same pointer, and the rest
        // of the class uses only QTcpServer members.
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        // Port 0 lets the system choose a free port, which url() reads back with serverPort().
        QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
        // Emitted by a TLS server only once the handshake is over.
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                         [this] {
                             // Drains every queued connection. Each readyRead connection uses its
                             // socket as context, so it goes away with the socket.
                             while (QTcpSocket* socket = m_server->nextPendingConnection())
                                 QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                                  [this, socket] { readFrom(socket); });
                         });
        m_scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
    }

    QUrl url(const QString& path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_scheme)
                        .arg(m_server->serverPort())
                        .arg(path));
    }
    const QList<Received>& received() const { return m_received; }

private:
    void readFrom(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        // The first blank line ends the headers; until it arrives, keep the bytes and wait for
        // more.
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Received request;
        request.headers = pending.left(end);
        // A request line "PROPFIND /book/ HTTP/1.1" splits into method PROPFIND and path /book/;
        // value() gives an empty array for a missing part.
        const QList<QByteArray> line =
            request.headers.left(request.headers.indexOf("\r\n")).split(' ');
        request.method = line.value(0);
        request.path = line.value(1);
        const qsizetype length = contentLength(request.headers);
        // The body must be complete too. With end 100 and length 20, 124 bytes are needed.
        if (pending.size() < end + 4 + length)
            return;
        request.body = pending.mid(end + 4, length);
        // Only the consumed bytes are dropped; anything after them stays in the buffer for this
        // socket.
        pending.remove(0, end + 4 + length);
        m_received.append(request);
        m_answer(socket, request);
    }

    static qsizetype contentLength(const QByteArray& headers)
    {
        for (const QByteArray& header : headers.split('\n')) {
            // Matching is case-insensitive. mid(15) skips the 15 characters of "content-length:",
            // and trimmed() also drops the '\r' left by splitting on '\n'.
            if (header.toLower().startsWith("content-length:"))
                return header.mid(15).trimmed().toLongLong();
        }
        // A request with no Content-Length has an empty body.
        return 0;
    }

    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme;
    Answer m_answer;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Received> m_received;
};

// Each header in `headers` must end with CRLF, because Content-Length is appended right after
// them.
inline void WriteAnswer(QTcpSocket* socket, const QByteArray& statusLine, const QByteArray& headers,
                        const QByteArray& body)
{
    socket->write("HTTP/1.1 " + statusLine + "\r\n" + headers +
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}
