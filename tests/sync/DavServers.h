#pragma once

// Real CardDAV servers for the tests: Debian's Radicale and Xandikos, each started on 127.0.0.1
// on a free port with a storage folder inside the test's temporary folder, and stopped with
// the object. Radicale has one user with a password (Basic authentication: Radicale offers no
// Digest); Xandikos has no authentication of its own.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <memory>

class DavServer
{
public:
    enum class Kind { Radicale, Xandikos };

    static constexpr const char* User = "alice";
    static constexpr const char* Password = "wonder land";

    // Starts a server storing into `folder`, which must be empty and the test's own (or hold
    // what a server of the same kind stored there before); on failure says why in `error` and
    // gives nothing. A read-only Radicale lets its user read and never write.
    static std::unique_ptr<DavServer> start(Kind kind, const QString& folder, QString* error,
                                            bool readOnly = false)
    {
        const QString program =
            kind == Kind::Radicale ? QStringLiteral("radicale") : QStringLiteral("xandikos");
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            *error = program + QStringLiteral(" is not installed (script/test installs it)");
            return nullptr;
        }
        // As root, a stray storage folder could damage the machine.
        if (!QDir::cleanPath(folder).startsWith(QDir::tempPath() + QLatin1Char('/'))) {
            *error = folder + QStringLiteral(" is not inside the temporary folder");
            return nullptr;
        }
        std::unique_ptr<DavServer> server(new DavServer(kind, folder));
        server->m_readOnly = readOnly;
        // A free port found here may be taken by someone else before the server binds it: the
        // server then ends, and another port is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (server->launch(error))
                return server;
        }
        return nullptr;
    }

    ~DavServer() { stop(); }

    QUrl root() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    // An address book that exists from the start.
    QUrl addressBook() const
    {
        return root().resolved(QUrl(m_kind == Kind::Radicale
                                        ? QStringLiteral("alice/contacts/")
                                        : QStringLiteral("user/contacts/addressbook/")));
    }

private:
    DavServer(Kind kind, QString folder) : m_kind(kind), m_folder(std::move(folder)) {}

    static quint16 freePort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

    bool launch(QString* error)
    {
        m_port = freePort();
        if (m_port == 0) {
            *error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        if (m_kind == Kind::Radicale)
            startRadicale();
        else
            startXandikos();
        return waitUntilAnswering(error);
    }

    void startRadicale()
    {
        const QString storage = m_folder + QStringLiteral("/radicale");
        const QString book = storage + QStringLiteral("/collection-root/alice/contacts");
        QDir().mkpath(book);
        write(book + QStringLiteral("/.Radicale.props"),
              R"({"tag": "VADDRESSBOOK", "D:displayname": "Contacts"})");
        write(m_folder + QStringLiteral("/users"), QByteArray(User) + ':' + Password + '\n');
        const QString config = m_folder + QStringLiteral("/radicale.conf");
        QString rights = QStringLiteral("[rights]\ntype = owner_only\n");
        if (m_readOnly) {
            write(m_folder + QStringLiteral("/rights"),
                  "[read]\nuser: .+\ncollection: .*\npermissions: rR\n");
            rights = QStringLiteral("[rights]\ntype = from_file\nfile = %1/rights\n").arg(m_folder);
        }
        write(config, QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                     "[auth]\ntype = htpasswd\nhtpasswd_filename = %2/users\n"
                                     "htpasswd_encryption = plain\n"
                                     "%4"
                                     "[storage]\nfilesystem_folder = %3\n"
                                     "[web]\ntype = none\n"
                                     "[logging]\nlevel = warning\n")
                          .arg(m_port)
                          .arg(m_folder, storage, rights)
                          .toUtf8());
        m_process->start(QStringLiteral("radicale"), {QStringLiteral("--config"), config});
    }

    void startXandikos()
    {
        m_process->start(QStringLiteral("xandikos"),
                         {QStringLiteral("-d"), m_folder + QStringLiteral("/xandikos"),
                          QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                          QString::number(m_port), QStringLiteral("--defaults"),
                          QStringLiteral("--current-user-principal"), QStringLiteral("/user")});
    }

    // Polls the port until the server accepts a connection, with a bound; a server that ended
    // meanwhile failed to start.
    bool waitUntilAnswering(QString* error)
    {
        QDeadlineTimer deadline(30 * 1000);
        while (!deadline.hasExpired()) {
            if (m_process->state() == QProcess::NotRunning)
                break;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(1000))
                return true;
            QTest::qWait(20);
        }
        *error = QStringLiteral("the server did not start on port %1: %2")
                     .arg(m_port)
                     .arg(QString::fromLocal8Bit(m_process->readAll()));
        stop();
        return false;
    }

    void stop()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(10 * 1000)) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
                 qPrintable(path));
    }

    Kind m_kind;
    QString m_folder;
    bool m_readOnly = false;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};
