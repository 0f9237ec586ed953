#include "SyncFixture.h"

#include "sync/SyncState.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(DavServer::Kind)

// What a server of the test's own does wrong.
enum class Bad {
    HugeAnswer,       // a listing said to be 1 GB long, and sent on and on
    EndlessAnswer,    // a listing without a length that never ends
    DocumentType,     // a listing with a DOCTYPE declaring an entity
    HugeCard,         // a contact of 100 MB
    HrefOutside,      // a member listed outside the address book
    HrefClimbs,       // a member listed as /book/../elsewhere
    ListedTwice,      // the same member listed twice
    NameClimbs,       // a contact whose FN and UID are ../../x
    EndlessRedirects, // every answer a redirect to somewhere else in the book
    Silent,           // never answers
};
Q_DECLARE_METATYPE(Bad)

namespace {

// One HTTP request as a server of the test's own read it.
struct Received
{
    int number = 0; // from 1, counted since the last reset
    QByteArray method;
    QByteArray path;
    QByteArray head; // the request line and the headers
    QByteArray body;

    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
};

// Reads whole requests off the sockets a QTcpServer accepts, and hands each on.
class RequestReader
{
public:
    using Handler = std::function<void(QTcpSocket*, const Received&)>;

    explicit RequestReader(Handler handler) : m_handler(std::move(handler))
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { readFrom(socket); });
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    int count() const { return m_count; }
    void resetCount() { m_count = 0; }

private:
    void readFrom(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        for (;;) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Received request;
            request.head = pending.left(end);
            const QList<QByteArray> line =
                request.head.left(request.head.indexOf("\r\n")).split(' ');
            request.method = line.value(0);
            request.path = line.value(1);
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (pending.size() < end + 4 + length)
                return;
            request.body = pending.mid(end + 4, length);
            pending.remove(0, end + 4 + length);
            request.number = ++m_count;
            m_handler(socket, request);
        }
    }

    QTcpServer m_server;
    Handler m_handler;
    QHash<QTcpSocket*, QByteArray> m_pending;
    int m_count = 0;
};

QByteArray Answer(int status, const QByteArray& reason, const QByteArray& headers = {},
                  const QByteArray& body = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// A proxy of the test's own in front of a real server, which does to each request what
// `decide` says: passes it on, drops the connection before or after the server acted on it,
// answers it itself, or first sends the server requests of another client. Each request goes to
// the server on a connection of its own, closed after the answer.
class Proxy
{
public:
    enum class Act { Forward, Drop, ForwardThenDrop, Answer };
    struct Verdict
    {
        Act act = Act::Forward;
        QByteArray answer;        // for Answer: the whole HTTP answer
        QList<QByteArray> before; // whole requests sent to the server first, in turn
    };
    std::function<Verdict(const Received&)> decide = [](const Received&) { return Verdict{}; };
    // Called with each request the server answered and its answer.
    std::function<void(const Received&, const QByteArray&)> answered;

    explicit Proxy(const QUrl& server)
        : m_server(server), m_reader([this](QTcpSocket* s, const Received& r) { take(s, r); })
    {
    }

    // Another server, as one restarted on another port, behind the same address.
    void setServer(const QUrl& server) { m_server = server; }

    // `url` of the real server as reached through the proxy.
    QUrl through(const QUrl& url) const
    {
        QUrl proxied = url;
        proxied.setPort(m_reader.port());
        return proxied;
    }
    int count() const { return m_reader.count(); }
    void resetCount() { m_reader.resetCount(); }

    // A whole request as another client would send it, with the credentials of `like`.
    QByteArray request(const QByteArray& method, const QByteArray& path, const Received& like,
                       const QByteArray& body) const
    {
        QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (const QByteArray auth = like.header("Authorization"); !auth.isEmpty())
            head += "Authorization: " + auth + "\r\n";
        return head + "Connection: close\r\nContent-Type: text/vcard\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private:
    void take(QTcpSocket* socket, const Received& request)
    {
        const Verdict verdict = decide(request);
        QPointer<QTcpSocket> client(socket);
        switch (verdict.act) {
        case Act::Drop:
            socket->abort();
            return;
        case Act::Answer:
            socket->write(verdict.answer);
            socket->disconnectFromHost();
            return;
        case Act::Forward:
        case Act::ForwardThenDrop:
            break;
        }
        QList<QByteArray> chain = verdict.before;
        chain.append(closing(request.head) + "\r\n\r\n" + request.body);
        relay(chain, [this, client, request, act = verdict.act](const QByteArray& answer) {
            if (answered)
                answered(request, answer);
            if (!client)
                return;
            if (answer.isEmpty() || act == Act::ForwardThenDrop) {
                client->abort();
                return;
            }
            const qsizetype end = answer.indexOf("\r\n\r\n");
            client->write(closing(answer.left(end)) + answer.mid(end));
            client->disconnectFromHost();
        });
    }

    // The head with "Connection: close" in place of what it said of the connection.
    static QByteArray closing(const QByteArray& head)
    {
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray& line : lines)
            line = line.trimmed();
        lines.removeIf([](const QByteArray& l) { return l.toLower().startsWith("connection:"); });
        lines.append("Connection: close");
        return lines.join("\r\n");
    }

    // Sends each request in turn, each on a new connection, and gives the last one's answer.
    void relay(QList<QByteArray> chain, std::function<void(const QByteArray&)> done)
    {
        auto* upstream = new QTcpSocket(&m_sockets);
        auto answer = std::make_shared<QByteArray>();
        auto ended = std::make_shared<bool>(false);
        const QByteArray first = chain.takeFirst();
        // An error may come with or without a disconnection: the answer ends once.
        auto end = [this, upstream, answer, ended, chain, done] {
            if (*ended)
                return;
            *ended = true;
            *answer += upstream->readAll();
            upstream->deleteLater();
            if (chain.isEmpty())
                done(*answer);
            else
                relay(chain, done);
        };
        QObject::connect(upstream, &QTcpSocket::connected, upstream,
                         [upstream, first] { upstream->write(first); });
        QObject::connect(upstream, &QTcpSocket::readyRead, upstream,
                         [upstream, answer] { *answer += upstream->readAll(); });
        QObject::connect(upstream, &QTcpSocket::disconnected, upstream, end);
        QObject::connect(upstream, &QTcpSocket::errorOccurred, upstream,
                         [end](QAbstractSocket::SocketError error) {
                             if (error != QAbstractSocket::RemoteHostClosedError)
                                 end();
                         });
        upstream->connectToHost(QHostAddress::LocalHost, quint16(m_server.port()));
    }

    QUrl m_server;
    RequestReader m_reader;
    QObject m_sockets; // the connections to the server, which end with the proxy
};

// An address book of the test's own at /book/, answering just enough of CardDAV for a sync
// (sync-collection, addressbook-multiget, PUT), where a case can make any request misbehave.
class FakeBook
{
public:
    QMap<QByteArray, QByteArray> members; // href -> vCard
    QList<QByteArray> alsoListed;         // hrefs listed besides the members
    // Answers a request its own way where it returns true.
    std::function<bool(QTcpSocket*, const Received&)> rogue;

    FakeBook() : m_reader([this](QTcpSocket* s, const Received& r) { answer(s, r); }) {}

    QUrl url(const QString& path = u"/book/"_s) const
    {
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_reader.port()).arg(path));
    }

    static QByteArray etagOf(const QByteArray& vcard)
    {
        return '"' + QCryptographicHash::hash(vcard, QCryptographicHash::Sha1).toHex() + '"';
    }

    static QByteArray member(const QByteArray& href, const QByteArray& etag,
                             const QByteArray& vcard = {})
    {
        QByteArray prop = "<d:getetag>" + etag + "</d:getetag>";
        if (!vcard.isEmpty())
            prop += "<card:address-data>" + QString::fromUtf8(vcard).toHtmlEscaped().toUtf8() +
                    "</card:address-data>";
        return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + prop +
               "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    }

    static QByteArray multistatus(const QByteArray& inside)
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\" "
               "xmlns:card=\"urn:ietf:params:xml:ns:carddav\">" +
               inside + "</d:multistatus>";
    }

    static void send(QTcpSocket* socket, int status, const QByteArray& body,
                     const QByteArray& headers = {})
    {
        socket->write(Answer(status, status == 207 ? "Multi-Status" : "OK",
                             "Content-Type: application/xml; charset=utf-8\r\n" + headers, body));
        socket->disconnectFromHost();
    }

private:
    void answer(QTcpSocket* socket, const Received& request)
    {
        if (rogue && rogue(socket, request))
            return;
        if (request.method == "PUT") {
            members.insert(request.path, request.body);
            socket->write(Answer(201, "Created", "ETag: " + etagOf(request.body) + "\r\n"));
            socket->disconnectFromHost();
        } else if (request.method == "REPORT" && request.body.contains("addressbook-multiget")) {
            QByteArray inside;
            static const QRegularExpression href(u"<(?:\\w+:)?href>([^<]*)<"_s);
            for (const QRegularExpressionMatch& m :
                 href.globalMatch(QString::fromUtf8(request.body))) {
                const QByteArray path = m.captured(1).toUtf8();
                if (members.contains(path))
                    inside += member(path, etagOf(members[path]), members[path]);
            }
            send(socket, 207, multistatus(inside));
        } else if (request.method == "REPORT" || request.method == "PROPFIND") {
            QByteArray inside;
            for (auto it = members.cbegin(); it != members.cend(); ++it)
                inside += member(it.key(), etagOf(it.value()));
            for (const QByteArray& path : alsoListed)
                inside += member(path, "\"1\"");
            send(socket, 207,
                 multistatus(inside + "<d:sync-token>http://fake/sync/1</d:sync-token>"));
        } else {
            socket->write(Answer(405, "Method Not Allowed"));
            socket->disconnectFromHost();
        }
    }

    RequestReader m_reader;
};

// Writes `head`, then pieces of `filler` whenever the last went out, up to `total` bytes in
// all, or without end where `total` is negative.
void WriteOnAndOn(QTcpSocket* socket, const QByteArray& head, qint64 total)
{
    socket->write(head);
    const QByteArray piece(64 * 1024, 'x');
    auto left = std::make_shared<qint64>(total < 0 ? -1 : total - head.size());
    auto more = [socket, piece, left] {
        while (socket->bytesToWrite() < 4 * piece.size() && *left != 0) {
            const qint64 n = *left < 0 ? piece.size() : std::min<qint64>(*left, piece.size());
            socket->write(piece.left(n));
            if (*left > 0)
                *left -= n;
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

// Every file and folder under `root`, as paths relative to it.
QStringList TreeOf(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

QString Padded(int i)
{
    return u"%1"_s.arg(i, 3, 10, QChar(u'0'));
}

QByteArray LocalText(int i)
{
    return "Mobile: +1 555 0" + Padded(i).toUtf8() + "\r\nMet at the fair, number " +
           QByteArray::number(i) + ".\r\n";
}

// A group of `locals` cards and an address book of `remotes` other contacts, before any sync,
// and what each side is to hold once synced. The group is reached through a proxy in front of
// the server.
struct TwoSides
{
    QTemporaryDir storage;
    std::unique_ptr<DavServer> server;
    std::unique_ptr<Proxy> proxy;
    std::unique_ptr<OtherClient> other;
    std::unique_ptr<SyncTestGroup> group;
    int locals = 0;
    int remotes = 0;
    QMap<QString, QByteArray> exactly; // cards made here: their bytes
    QMap<QString, QByteArray> holding; // cards of the server's contacts: a phone number in each
    DavServer::Kind m_kind;

    TwoSides(DavServer::Kind kind, int localCount, int remoteCount)
    {
        QString error;
        server = DavServer::start(kind, storage.path(), &error);
        REQUIRE_FIXTURE(server, qPrintable(error));
        proxy = std::make_unique<Proxy>(server->root());
        other.reset(new OtherClient{DavClient(LoginFor(kind)), server->addressBook()});
        m_kind = kind;
        for (int i = 0; i < remoteCount; ++i)
            addRemote();
        newGroup(localCount);
    }

    // The server stopped and started again on the same storage, read-only or not.
    void restart(bool readOnly)
    {
        server.reset();
        QString error;
        server = DavServer::start(m_kind, storage.path(), &error, readOnly);
        REQUIRE_FIXTURE(server, qPrintable(error));
        proxy->setServer(server->root());
        other.reset(new OtherClient{DavClient(LoginFor(m_kind)), server->addressBook()});
    }

    // Another contact on the server, as another client adds it.
    void addRemote()
    {
        putRemote(remotes, u"+49 170 "_s, true);
        ++remotes;
    }

    // The server's contact `i` given the number `prefix` i, as another client does it.
    void putRemote(int i, const QString& prefix, bool isNew)
    {
        const QString tel = prefix + Padded(i);
        const QByteArray vcard = VCardOf(u"Server "_s + Padded(i), u"uid-"_s + Padded(i), tel);
        if (isNew) {
            other->put(u"server-"_s + Padded(i), vcard);
        } else {
            const QUrl url = other->book.resolved(QUrl(u"server-%1.vcf"_s.arg(Padded(i))));
            const DavResponse put =
                other->client.send({"PUT", url, vcard, "text/vcard", {}, {}, false});
            REQUIRE_FIXTURE(put.answered() && put.status < 300, "a contact was not changed");
        }
        holding.insert(u"Server "_s + Padded(i), tel.toUtf8());
    }

    void removeRemote(int i)
    {
        const QUrl url = other->book.resolved(QUrl(u"server-%1.vcf"_s.arg(Padded(i))));
        const DavResponse gone = other->client.send({"DELETE", url, {}, {}, {}, {}, false});
        REQUIRE_FIXTURE(gone.answered() && gone.status < 300, "a contact was not deleted");
        holding.remove(u"Server "_s + Padded(i));
    }

    // Takes the contact named `name` off the server and out of what both sides are to hold.
    void removeContactNamed(const QString& name)
    {
        const QMap<QString, QByteArray> contacts = other->contacts();
        for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
            if (!it.value().contains("FN:" + name.toUtf8() + "\r\n"))
                continue;
            QUrl url = other->book;
            url.setPath(it.key());
            const DavResponse gone = other->client.send({"DELETE", url, {}, {}, {}, {}, false});
            REQUIRE_FIXTURE(gone.answered() && gone.status < 300, "a contact was not deleted");
        }
        exactly.remove(name);
    }

    void writeLocal(int i, const QByteArray& text)
    {
        group->write(u"Local "_s + Padded(i), text);
        exactly.insert(u"Local "_s + Padded(i), text);
    }

    void removeLocal(int i)
    {
        REQUIRE_FIXTURE(QFile::remove(group->folder() + u"/Local "_s + Padded(i)),
                        "a card was not deleted");
        exactly.remove(u"Local "_s + Padded(i));
    }

    // A group of its own, with `localCount` cards, linked to the same address book.
    void newGroup(int localCount)
    {
        locals = localCount;
        group = std::make_unique<SyncTestGroup>();
        for (int i = 0; i < locals; ++i)
            writeLocal(i, LocalText(i));
        group->connect(proxy->through(server->root()), proxy->through(server->addressBook()));
    }

    // Both sides hold every card and every contact exactly once, and the group's folder holds
    // nothing but cards.
    void checkConverged()
    {
        const QMap<QString, QByteArray> cards = group->cards();
        for (auto it = exactly.cbegin(); it != exactly.cend(); ++it)
            QCOMPARE(cards.value(it.key()), it.value());
        for (auto it = holding.cbegin(); it != holding.cend(); ++it)
            QVERIFY2(cards.value(it.key()).contains(it.value()), qPrintable(it.key()));
        QStringList expected = exactly.keys() + holding.keys();
        expected.sort();
        QCOMPARE(cards.keys(), expected);
        QStringList strays = TreeOf(group->folder());
        strays.removeIf([&](const QString& path) { return expected.contains(path); });
        QVERIFY2(strays.isEmpty(),
                 qPrintable(u"left in the group's folder: "_s + strays.join(u", ")));
        QCOMPARE(NamesIn(other->contacts()), expected);
    }
};

void AddServers()
{
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::newRow("radicale") << DavServer::Kind::Radicale;
    QTest::newRow("xandikos") << DavServer::Kind::Xandikos;
}

// Syncs in-process through the proxy, with the same login.
SyncSummary SyncNow(TwoSides& sides, DavServer::Kind kind)
{
    DavClient client(LoginFor(kind));
    sides.proxy->resetCount();
    return sides.group->sync(client);
}

// A copy of this program that syncs the group and ends, to be killed part way.
int SyncInChild(char** argv)
{
    int argc = 1;
    QCoreApplication app(argc, argv);
    DavClientSettings login;
    login.user = QString::fromUtf8(argv[3]);
    login.password = QString::fromUtf8(argv[4]);
    DavClient client(login);
    if (auto arm = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "failcall_arm")))
        arm();
    const SyncSummary summary =
        SyncGroup(Book::In(QByteArray(argv[2])), kSyncGroup, client, SyncOptions{});
    std::printf("%s\n", qPrintable(WhyNot(summary)));
    return summary.succeeded() && summary.notDone.isEmpty() ? 0 : 1;
}

QStringList ChildArguments(DavServer::Kind kind, const SyncTestGroup& group)
{
    const DavClientSettings login = LoginFor(kind);
    return {u"--sync-child"_s, group.bookFolder, login.user, login.password};
}

// The group's state by card.
QMap<QByteArray, SyncRow> RowsOf(const SyncTestGroup& group)
{
    QMap<QByteArray, SyncRow> rows;
    if (const std::optional<SyncState> state = SyncLink(group.book, kSyncGroup))
        for (const SyncRow& row : state->rows)
            rows.insert(row.card, row);
    return rows;
}

// The state is never ahead of the cards: each row names a card that holds what the row says,
// or is as it was `before` (behind, which the next sync makes good).
void CheckStateNotAhead(const SyncTestGroup& group, const QMap<QByteArray, SyncRow>& before)
{
    const QMap<QString, QByteArray> cards = group.cards();
    for (const SyncRow& row : RowsOf(group)) {
        const QString card = QFile::decodeName(row.card);
        if (before.value(row.card) == row)
            continue;
        QVERIFY2(cards.contains(card),
                 qPrintable(u"the state names %1, which is not there"_s.arg(card)));
        QVERIFY2(SyncDigest(cards[card]) == row.digest,
                 qPrintable(u"the state is ahead of %1"_s.arg(card)));
    }
}

} // namespace

class tst_SyncFaults : public QObject
{
    Q_OBJECT

private slots:
    void killedSyncConverges_data() { AddServers(); }
    void killedSyncConverges();
    void killedSyncOfChangesConverges_data() { AddServers(); }
    void killedSyncOfChangesConverges();
    void serverGoneMidSyncConverges_data();
    void serverGoneMidSyncConverges();
    void lostAnswerMakesNoDuplicate_data();
    void lostAnswerMakesNoDuplicate();
    void concurrentChangeKeepsBoth_data() { AddServers(); }
    void concurrentChangeKeepsBoth();
    void concurrentChangeBringsDeletedBack_data() { AddServers(); }
    void concurrentChangeBringsDeletedBack();
    void refusedContactStaysAndIsTriedAgain_data();
    void refusedContactStaysAndIsTriedAgain();
    void readOnlyAddressBookKeepsCards();
    void diskStepFailsOrIsKilled_data();
    void diskStepFailsOrIsKilled();
    void untrustedServerIsContained_data();
    void untrustedServerIsContained();
};

// Where a copy of the program that syncs is killed.
struct Kill
{
    int request;      // at this request (from 1), or 0
    bool afterAnswer; // the server acted on it, the answer is lost
    const char* call; // else at the n-th use of this call: naming a card, the state's rename
    int at;
};

// Runs a copy of the program that syncs the group for each of `kills`, each going on from what
// the last left, and checks that each was killed and left the state not ahead of the cards.
void KillEach(TwoSides& sides, DavServer::Kind kind, const QList<Kill>& kills)
{
    for (const Kill& kill : kills) {
        const QMap<QByteArray, SyncRow> before = RowsOf(*sides.group);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sides.proxy->resetCount();
        sides.proxy->decide = [&](const Received& request) {
            if (request.number != kill.request)
                return Proxy::Verdict{};
            if (!kill.afterAnswer)
                ::kill(pid_t(child.processId()), SIGKILL);
            return Proxy::Verdict{
                kill.afterAnswer ? Proxy::Act::ForwardThenDrop : Proxy::Act::Drop, {}, {}};
        };
        sides.proxy->answered = [&](const Received& request, const QByteArray&) {
            if (request.number == kill.request && kill.afterAnswer)
                ::kill(pid_t(child.processId()), SIGKILL);
        };
        if (kill.call) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"LD_PRELOAD"_s, QStringLiteral(FAILCALL_LIBRARY));
            env.insert(u"FAILCALL_CALL"_s, QString::fromLatin1(kill.call));
            env.insert(u"FAILCALL_AT"_s, QString::number(kill.at));
            env.insert(u"FAILCALL_ERRNO"_s, QString::number(EIO));
            env.insert(u"FAILCALL_KILL"_s, u"1"_s);
            child.setProcessEnvironment(env);
        }
        child.start(QCoreApplication::applicationFilePath(), ChildArguments(kind, *sides.group));
        // The child goes through the proxy, which this thread serves meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        sides.proxy->decide = [](const Received&) { return Proxy::Verdict{}; };
        sides.proxy->answered = nullptr;
        QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                 qPrintable(u"the copy was not killed at request %1 / %2 %3: %4"_s.arg(kill.request)
                                .arg(QString::fromLatin1(kill.call))
                                .arg(kill.at)
                                .arg(QString::fromLocal8Bit(child.readAllStandardOutput()))));
        CheckStateNotAhead(*sides.group, before);
        if (QTest::currentTestFailed())
            return;
    }
}

// A copy of the program syncing a few hundred cards against a few hundred other contacts is
// killed at one point after another: before a request reached the server, after the server
// acted on it but before the answer came back, while fetched cards take their names, and while
// the state is written. A last sync converges.
void tst_SyncFaults::killedSyncConverges()
{
    QFETCH(DavServer::Kind, kind);
    TwoSides sides(kind, 200, 200);
    KillEach(sides, kind,
             {{1, false, nullptr, 0},
              {3, false, nullptr, 0},
              {40, true, nullptr, 0},
              {41, false, nullptr, 0},
              {120, true, nullptr, 0},
              {0, false, "linkat", 60},
              {0, false, "renameat", 1}});
    if (QTest::currentTestFailed())
        return;

    const SyncSummary last = SyncNow(sides, kind);
    QVERIFY2(last.succeeded(), qPrintable(WhyNot(last)));
    QCOMPARE(last.notDone, QStringList());
    sides.checkConverged();
    const SyncSummary rest = SyncNow(sides, kind);
    QVERIFY2(rest.succeeded(), qPrintable(WhyNot(rest)));
    QCOMPARE(rest.sent + rest.fetched + rest.deletedHere + rest.deletedThere, 0);
}

// After a first sync, both sides change, add and delete contacts; copies that sync those are
// killed one after another, among their PUTs, DELETEs and the cards they write and delete here.
void tst_SyncFaults::killedSyncOfChangesConverges()
{
    QFETCH(DavServer::Kind, kind);
    TwoSides sides(kind, 60, 60);
    const SyncSummary first = SyncNow(sides, kind);
    QVERIFY2(first.succeeded(), qPrintable(WhyNot(first)));
    for (int i = 0; i < 15; ++i)
        sides.writeLocal(i, LocalText(i) + "Changed here.\r\n");
    for (int i = 15; i < 25; ++i)
        sides.removeLocal(i);
    for (int i = 60; i < 70; ++i)
        sides.writeLocal(i, LocalText(i));
    for (int i = 30; i < 45; ++i)
        sides.putRemote(i, u"+49 171 "_s, false);
    for (int i = 45; i < 55; ++i)
        sides.removeRemote(i);
    for (int i = 0; i < 10; ++i)
        sides.addRemote();

    KillEach(sides, kind,
             {{2, false, nullptr, 0},
              {6, true, nullptr, 0},
              {12, true, nullptr, 0},
              {13, false, nullptr, 0},
              {0, false, "linkat", 3},
              {0, false, "renameat", 1}});
    if (QTest::currentTestFailed())
        return;
    const SyncSummary last = SyncNow(sides, kind);
    QVERIFY2(last.succeeded(), qPrintable(WhyNot(last)));
    QCOMPARE(last.notDone, QStringList());
    sides.checkConverged();
    const SyncSummary rest = SyncNow(sides, kind);
    QVERIFY2(rest.succeeded(), qPrintable(WhyNot(rest)));
    QCOMPARE(rest.sent + rest.fetched + rest.deletedHere + rest.deletedThere, 0);
}

void tst_SyncFaults::serverGoneMidSyncConverges_data()
{
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::addColumn<bool>("afterAnswer");
    QTest::newRow("radicale, before it acts") << DavServer::Kind::Radicale << false;
    QTest::newRow("radicale, after it acted") << DavServer::Kind::Radicale << true;
    QTest::newRow("xandikos, before it acts") << DavServer::Kind::Xandikos << false;
    QTest::newRow("xandikos, after it acted") << DavServer::Kind::Xandikos << true;
}

// The server goes away at one request after another of a sync (before it acted on the request,
// or after it acted but before its answer went out) and comes back for the next: each sync that
// lost it says so, and the last converges.
void tst_SyncFaults::serverGoneMidSyncConverges()
{
    QFETCH(DavServer::Kind, kind);
    QFETCH(bool, afterAnswer);
    TwoSides sides(kind, 30, 30);
    for (int goneAt : {25, 10, 3, 2, 1}) {
        // Something new on each side, so that each sync has requests to lose.
        sides.writeLocal(sides.locals, LocalText(sides.locals));
        ++sides.locals;
        sides.addRemote();
        bool gone = false;
        sides.proxy->decide = [&](const Received& request) {
            if (request.number == goneAt && afterAnswer) {
                gone = true;
                return Proxy::Verdict{Proxy::Act::ForwardThenDrop, {}, {}};
            }
            gone = gone || request.number >= goneAt;
            return Proxy::Verdict{gone ? Proxy::Act::Drop : Proxy::Act::Forward, {}, {}};
        };
        const QMap<QByteArray, SyncRow> before = RowsOf(*sides.group);
        const SyncSummary lost = SyncNow(sides, kind);
        QVERIFY2(lost.error,
                 qPrintable(u"a sync without a server at request %1 succeeded"_s.arg(goneAt)));
        QVERIFY2(lost.error->contains(u"could not be reached"_s) ||
                     lost.error->contains(u"closed"_s),
                 qPrintable(*lost.error));
        CheckStateNotAhead(*sides.group, before);
    }
    sides.proxy->decide = [](const Received&) { return Proxy::Verdict{}; };
    const SyncSummary back = SyncNow(sides, kind);
    QVERIFY2(back.succeeded(), qPrintable(WhyNot(back)));
    QCOMPARE(back.notDone, QStringList());
    sides.checkConverged();
}

void tst_SyncFaults::lostAnswerMakesNoDuplicate_data()
{
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("isNew"); // a PUT of a new contact, else of a change
    for (const auto& [name, kind] : {std::pair{"radicale", DavServer::Kind::Radicale},
                                     std::pair{"xandikos", DavServer::Kind::Xandikos}}) {
        QTest::addRow("%s, new contact", name) << kind << QByteArray("PUT") << true;
        QTest::addRow("%s, changed contact", name) << kind << QByteArray("PUT") << false;
        QTest::addRow("%s, deleted contact", name) << kind << QByteArray("DELETE") << false;
    }
}

// The server acts on one request, and its answer is lost with the connection; the server stays:
// whatever the client does next, nothing is there twice, and the next sync converges.
void tst_SyncFaults::lostAnswerMakesNoDuplicate()
{
    QFETCH(DavServer::Kind, kind);
    QFETCH(QByteArray, method);
    QFETCH(bool, isNew);
    TwoSides sides(kind, 3, 2);
    const SyncSummary first = SyncNow(sides, kind);
    QVERIFY2(first.succeeded(), qPrintable(WhyNot(first)));
    sides.writeLocal(0, "Changed here.\r\n");
    sides.removeLocal(1);
    sides.writeLocal(3, LocalText(3));

    int lost = 0;
    sides.proxy->decide = [&](const Received& request) {
        const bool match = request.method == method &&
                           (method != "PUT" || request.header("If-Match").isEmpty() == isNew);
        if (!match || lost++)
            return Proxy::Verdict{};
        return Proxy::Verdict{Proxy::Act::ForwardThenDrop, {}, {}};
    };
    const SyncSummary cut = SyncNow(sides, kind);
    QCOMPARE(lost > 0, true);
    sides.proxy->decide = [](const Received&) { return Proxy::Verdict{}; };
    const SyncSummary after = SyncNow(sides, kind);
    QVERIFY2(after.succeeded() && after.notDone.isEmpty(),
             qPrintable(WhyNot(cut) + u" / "_s + WhyNot(after)));
    sides.checkConverged();
}

// Another client changes a contact just before this sync's PUT of its own change reaches the
// server, which answers 412: both versions are kept on both sides.
void tst_SyncFaults::concurrentChangeKeepsBoth()
{
    QFETCH(DavServer::Kind, kind);
    TwoSides sides(kind, 2, 0);
    const SyncSummary first = SyncNow(sides, kind);
    QVERIFY2(first.succeeded(), qPrintable(WhyNot(first)));
    sides.group->write(u"Local 000"_s, "Changed here.\r\n");

    int raced = 0;
    sides.proxy->decide = [&](const Received& request) {
        // Once: the server's version then goes up renamed "(2)", with an If-Match of its own.
        if (request.method != "PUT" || request.header("If-Match").isEmpty() || raced > 0)
            return Proxy::Verdict{};
        ++raced;
        // The other client's version: the same contact, changed otherwise.
        QByteArray theirs = request.body;
        theirs.replace("Changed here.", "Changed there.");
        return Proxy::Verdict{
            Proxy::Act::Forward, {}, {sides.proxy->request("PUT", request.path, request, theirs)}};
    };
    int refused = 0;
    sides.proxy->answered = [&](const Received&, const QByteArray& answer) {
        refused += answer.mid(answer.indexOf(' ') + 1).startsWith("412");
    };
    const SyncSummary summary = SyncNow(sides, kind);
    QVERIFY2(summary.succeeded(), qPrintable(WhyNot(summary)));
    QCOMPARE(raced, 1);
    QCOMPARE(refused, 1);
    QCOMPARE(summary.keptBoth.size(), 1);
    const QMap<QString, QByteArray> cards = sides.group->cards();
    QCOMPARE(cards.keys(), (QStringList{u"Local 000"_s, u"Local 000 (2)"_s, u"Local 001"_s}));
    QCOMPARE(cards[u"Local 000"_s], QByteArray("Changed here.\r\n"));
    QCOMPARE(cards[u"Local 000 (2)"_s], QByteArray("Changed there.\r\n"));
    const QMap<QString, QByteArray> contacts = sides.other->contacts();
    QCOMPARE(contacts.size(), 3);
    int mine = 0;
    int other = 0;
    for (const QByteArray& vcard : contacts) {
        mine += vcard.contains("Changed here.");
        other += vcard.contains("Changed there.");
    }
    QCOMPARE(mine, 1);
    QCOMPARE(other, 1);

    sides.proxy->decide = [](const Received&) { return Proxy::Verdict{}; };
    sides.proxy->answered = nullptr;
    const SyncSummary rest = SyncNow(sides, kind);
    QVERIFY2(rest.succeeded(), qPrintable(WhyNot(rest)));
    QCOMPARE(rest.sent + rest.fetched + rest.deletedHere + rest.deletedThere, 0);
}

// Another client changes a contact just before this sync's DELETE of it reaches the server,
// which answers 412: the change wins, and the card comes back here.
void tst_SyncFaults::concurrentChangeBringsDeletedBack()
{
    QFETCH(DavServer::Kind, kind);
    TwoSides sides(kind, 2, 0);
    const SyncSummary first = SyncNow(sides, kind);
    QVERIFY2(first.succeeded(), qPrintable(WhyNot(first)));
    const QString path = sides.other->contacts().firstKey();
    const QByteArray before = sides.other->contacts().first();
    const bool isAnn = before.contains("FN:Local 000");
    const int gone = isAnn ? 0 : 1;
    sides.removeLocal(gone);

    int raced = 0;
    QByteArray theirs = before;
    theirs.replace("Met at the fair", "Met at the market");
    sides.proxy->decide = [&](const Received& request) {
        if (request.method != "DELETE" || raced++)
            return Proxy::Verdict{};
        return Proxy::Verdict{
            Proxy::Act::Forward, {}, {sides.proxy->request("PUT", request.path, request, theirs)}};
    };
    const SyncSummary summary = SyncNow(sides, kind);
    QVERIFY2(summary.succeeded(), qPrintable(WhyNot(summary)));
    QCOMPARE(raced, 1);
    QCOMPARE(summary.deletedThere, 0);
    QCOMPARE(summary.broughtBack, QStringList{u"Local "_s + Padded(gone)});
    QVERIFY(sides.group->cards().value(u"Local "_s + Padded(gone)).contains("Met at the market"));
    QCOMPARE(sides.other->contacts().size(), 2);
    QVERIFY(sides.other->contacts().value(path).contains("Met at the market"));
}

void tst_SyncFaults::refusedContactStaysAndIsTriedAgain_data()
{
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("said");
    for (const auto& [name, kind] : {std::pair{"radicale", DavServer::Kind::Radicale},
                                     std::pair{"xandikos", DavServer::Kind::Xandikos}}) {
        QTest::addRow("%s, read-only", name)
            << kind << 403 << QByteArray("Forbidden") << u"403 Forbidden"_s;
        QTest::addRow("%s, too large", name)
            << kind << 413 << QByteArray("Payload Too Large") << u"413 Payload Too Large"_s;
        QTest::addRow("%s, no room", name)
            << kind << 507 << QByteArray("Insufficient Storage") << u"507 Insufficient Storage"_s;
    }
}

// The server refuses every PUT: each changed or new card stays as it is, is named with the
// server's reason, and goes up at the next sync.
void tst_SyncFaults::refusedContactStaysAndIsTriedAgain()
{
    QFETCH(DavServer::Kind, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QString, said);
    TwoSides sides(kind, 2, 1);
    const SyncSummary first = SyncNow(sides, kind);
    QVERIFY2(first.succeeded(), qPrintable(WhyNot(first)));
    const QMap<QString, QByteArray> before = sides.other->contacts();
    sides.group->write(u"Local 000"_s, "Changed here.\r\n");
    sides.group->write(u"New one"_s, "Mobile: +1 555 0999\r\n");
    const QMap<QString, QByteArray> cards = sides.group->cards();
    const QList<SyncRow> rows = SyncLink(sides.group->book, kSyncGroup)->rows;

    sides.proxy->decide = [&](const Received& request) {
        if (request.method != "PUT")
            return Proxy::Verdict{};
        return Proxy::Verdict{Proxy::Act::Answer, Answer(status, reason), {}};
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const SyncSummary refused = SyncNow(sides, kind);
        QVERIFY2(!refused.error, qPrintable(WhyNot(refused)));
        QCOMPARE(refused.sent, 0);
        QCOMPARE(refused.notDone.size(), 2);
        for (const QString& name : {u"Local 000"_s, u"New one"_s}) {
            const QString line = refused.notDone.filter(name).value(0);
            QVERIFY2(line.contains(said) && line.contains(u"tried again"_s),
                     qPrintable(refused.notDone.join(u'\n')));
        }
        QCOMPARE(sides.group->cards(), cards);
        QCOMPARE(sides.other->contacts(), before);
        QCOMPARE(SyncLink(sides.group->book, kSyncGroup)->rows, rows);
    }

    sides.proxy->decide = [](const Received&) { return Proxy::Verdict{}; };
    const SyncSummary sent = SyncNow(sides, kind);
    QVERIFY2(sent.succeeded(), qPrintable(WhyNot(sent)));
    QCOMPARE(sent.notDone, QStringList());
    QCOMPARE(sent.sent, 2);
    QCOMPARE(sides.group->cards(), cards);
    QCOMPARE(NamesIn(sides.other->contacts()),
             (QStringList{u"Local 000"_s, u"Local 001"_s, u"New one"_s, u"Server 000"_s}));
}

// Radicale serving the same address book read-only refuses what the sync sends: each card
// stays, is named with the server's reason, and goes up once the server takes writes again.
void tst_SyncFaults::readOnlyAddressBookKeepsCards()
{
    const DavServer::Kind kind = DavServer::Kind::Radicale;
    TwoSides sides(kind, 2, 1);
    const SyncSummary first = SyncNow(sides, kind);
    QVERIFY2(first.succeeded(), qPrintable(WhyNot(first)));
    sides.writeLocal(0, "Changed here.\r\n");
    sides.writeLocal(2, LocalText(2));
    const QMap<QString, QByteArray> cards = sides.group->cards();
    const QMap<QByteArray, SyncRow> rows = RowsOf(*sides.group);

    sides.restart(true);
    const QMap<QString, QByteArray> contacts = sides.other->contacts();
    const SyncSummary refused = SyncNow(sides, kind);
    QVERIFY2(!refused.error, qPrintable(WhyNot(refused)));
    QCOMPARE(refused.sent, 0);
    QCOMPARE(refused.notDone.size(), 2);
    for (const QString& name : {u"Local 000"_s, u"Local 002"_s}) {
        const QString line = refused.notDone.filter(name).value(0);
        QVERIFY2(line.contains(u"403 Forbidden"_s) && line.contains(u"tried again"_s),
                 qPrintable(refused.notDone.join(u'\n')));
    }
    QCOMPARE(sides.group->cards(), cards);
    QCOMPARE(RowsOf(*sides.group), rows);
    QCOMPARE(sides.other->contacts(), contacts);

    sides.restart(false);
    const SyncSummary sent = SyncNow(sides, kind);
    QVERIFY2(sent.succeeded() && sent.notDone.isEmpty(), qPrintable(WhyNot(sent)));
    QCOMPARE(sent.sent, 2);
    sides.checkConverged();
}

void tst_SyncFaults::diskStepFailsOrIsKilled_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("kill"); // the call kills the program, else it fails with ENOSPC
    // Where a full disk shows: making a file, writing it out, naming it, and the state's rename;
    // and where a kill leaves the most half done.
    QTest::newRow("full disk at open") << u"openat"_s << false;
    QTest::newRow("full disk at fsync") << u"fsync"_s << false;
    QTest::newRow("full disk at link") << u"linkat"_s << false;
    QTest::newRow("full disk at rename") << u"renameat"_s << false;
    QTest::newRow("killed at fsync") << u"fsync"_s << true;
    QTest::newRow("killed at link") << u"linkat"_s << true;
    QTest::newRow("killed at rename") << u"renameat"_s << true;
}

// A copy of the program syncs a new group, with a card of its own to send, against an address
// book with contacts to fetch, while the n-th use of a call fails with a full disk or kills it,
// for n = 1, 2, ... until a sync goes through: after each, the state names no card it does not
// hold as recorded, and a sync with room converges.
void tst_SyncFaults::diskStepFailsOrIsKilled()
{
    QFETCH(QString, call);
    QFETCH(bool, kill);
    const DavServer::Kind kind = DavServer::Kind::Radicale;
    TwoSides sides(kind, 0, 12);
    for (int n = 1;; ++n) {
        QVERIFY2(n < 150, "the sync never went through");
        sides.newGroup(2);
        sides.writeLocal(100 + n, LocalText(100 + n));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_PRELOAD"_s, QStringLiteral(FAILCALL_LIBRARY));
        env.insert(u"FAILCALL_CALL"_s, call);
        env.insert(u"FAILCALL_AT"_s, QString::number(n));
        env.insert(u"FAILCALL_ERRNO"_s, QString::number(ENOSPC));
        if (kill)
            env.insert(u"FAILCALL_KILL"_s, u"1"_s);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), ChildArguments(kind, *sides.group));
        // The child goes through the proxy, which this thread serves meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        const QByteArray said = child.readAllStandardOutput();
        const bool clean = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!kill || clean) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QVERIFY2(child.exitCode() == 0 || child.exitCode() == 1, said.constData());
        }
        CheckStateNotAhead(*sides.group, {});
        const SyncSummary after = SyncNow(sides, kind);
        QVERIFY2(after.succeeded(), qPrintable(WhyNot(after)));
        sides.checkConverged();
        if (QTest::currentTestFailed())
            return;
        // The same work for the next run: its own card to send, these contacts to fetch.
        sides.removeContactNamed(u"Local "_s + Padded(100 + n));
        if (clean) {
            QVERIFY(n > 1); // a run that failed nothing would prove nothing
            break;
        }
    }
}

void tst_SyncFaults::untrustedServerIsContained_data()
{
    QTest::addColumn<Bad>("bad");
    QTest::addColumn<bool>("stops");   // the sync stops, having changed nothing
    QTest::addColumn<QString>("said"); // in the summary
    QTest::newRow("1 GB answer") << Bad::HugeAnswer << true << u"is larger than"_s;
    QTest::newRow("endless answer") << Bad::EndlessAnswer << true << u"is larger than"_s;
    QTest::newRow("DOCTYPE") << Bad::DocumentType << true << u"document type"_s;
    QTest::newRow("100 MB vCard") << Bad::HugeCard << false << u"was not fetched"_s;
    QTest::newRow("href outside") << Bad::HrefOutside << false << u"not in the address book"_s;
    QTest::newRow("href with ..") << Bad::HrefClimbs << false << u"not in the address book"_s;
    QTest::newRow("listed twice") << Bad::ListedTwice << false << u"twice"_s;
    QTest::newRow("FN and UID ../../x") << Bad::NameClimbs << false << QString();
    QTest::newRow("10,000 redirects") << Bad::EndlessRedirects << true << u"redirected more"_s;
    QTest::newRow("never answers") << Bad::Silent << true << u"did not answer within"_s;
}

// A server that misbehaves: the sync says what went wrong, ends, and writes nothing outside the
// group's folder but the group's state; where it stops, it changed nothing at all.
void tst_SyncFaults::untrustedServerIsContained()
{
    QFETCH(Bad, bad);
    QFETCH(bool, stops);
    QFETCH(QString, said);
    FakeBook server;
    const QByteArray carol = VCardOf(u"Carol"_s, u"uid-carol"_s, u"+49 170 1"_s);
    server.members.insert("/book/carol.vcf", carol);
    switch (bad) {
    case Bad::HugeAnswer:
        server.rogue = [](QTcpSocket* socket, const Received&) {
            WriteOnAndOn(socket, "HTTP/1.1 207 Multi-Status\r\nContent-Length: 1073741824\r\n\r\n",
                         -1);
            return true;
        };
        break;
    case Bad::EndlessAnswer:
        server.rogue = [](QTcpSocket* socket, const Received&) {
            WriteOnAndOn(socket, "HTTP/1.1 207 Multi-Status\r\nConnection: close\r\n\r\n", -1);
            return true;
        };
        break;
    case Bad::DocumentType:
        server.rogue = [](QTcpSocket* socket, const Received&) {
            FakeBook::send(socket, 207,
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE d:multistatus [<!ENTITY x "
                           "\"/etc/passwd\">]>\n<d:multistatus xmlns:d=\"DAV:\"><d:response>"
                           "<d:href>/book/&x;.vcf</d:href></d:response></d:multistatus>");
            return true;
        };
        break;
    case Bad::HugeCard:
        server.members.insert("/book/big.vcf", "BEGIN:VCARD\r\nFN:Big\r\nEND:VCARD\r\n");
        server.rogue = [](QTcpSocket* socket, const Received& request) {
            if (!request.body.contains("big.vcf"))
                return false;
            // 100 MB inside a NOTE: the multistatus is never finished.
            const qint64 total = 100 * 1024 * 1024;
            WriteOnAndOn(
                socket,
                "HTTP/1.1 207 Multi-Status\r\nContent-Length: " + QByteArray::number(total) +
                    "\r\n\r\n<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
                    "xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><d:response>"
                    "<d:href>/book/big.vcf</d:href><d:propstat><d:prop><card:address-data>"
                    "BEGIN:VCARD\r\nFN:Big\r\nNOTE:",
                total);
            return true;
        };
        break;
    case Bad::HrefOutside:
        server.alsoListed = {"/elsewhere/evil.vcf", "http://127.0.0.2/book/evil.vcf"};
        break;
    case Bad::HrefClimbs:
        server.alsoListed = {"/book/../elsewhere/evil.vcf", "/book/sub/../../evil.vcf"};
        break;
    case Bad::ListedTwice:
        server.alsoListed = {"/book/carol.vcf"};
        break;
    case Bad::NameClimbs:
        server.members.insert("/book/x.vcf", VCardOf(u"../../x"_s, u"../../x"_s, u"+49 170 2"_s));
        break;
    case Bad::EndlessRedirects:
        server.rogue = [&server](QTcpSocket* socket, const Received& request) {
            const QUrl next = server.url(u"/book/?hop=%1"_s.arg(request.number));
            socket->write(
                Answer(307, "Temporary Redirect", "Location: " + next.toEncoded() + "\r\n"));
            socket->disconnectFromHost();
            return true;
        };
        break;
    case Bad::Silent:
        server.rogue = [](QTcpSocket*, const Received&) { return true; };
        break;
    }

    SyncTestGroup group;
    group.write(u"Ann"_s, "Mobile: +1 555 0100\r\n");
    group.connect(server.url(u"/"_s), server.url());
    const QString stateName = u"book/groups/"_s + QFile::decodeName(GroupSyncStateName(kSyncGroup));
    const QString groupFolder = QDir(group.root.path()).relativeFilePath(group.folder());
    auto outside = [&] {
        QMap<QString, QByteArray> files;
        for (const QString& path : TreeOf(group.root.path())) {
            if (path == stateName || path.startsWith(groupFolder + u'/'))
                continue;
            QFile file(group.root.filePath(path));
            files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("dir"));
        }
        return files;
    };
    const QMap<QString, QByteArray> outsideBefore = outside();
    const QMap<QString, QByteArray> cardsBefore = group.cards();
    const SyncState stateBefore = *SyncLink(group.book, kSyncGroup);

    DavClientSettings settings;
    // Only the silent server is waited for; the others must meet their limit, never the time's.
    if (bad == Bad::Silent)
        settings.timeoutMs = 2000;
    DavClient client(settings);
    const SyncSummary summary = group.sync(client);
    const QString words = WhyNot(summary);
    QVERIFY2(said.isEmpty() || words.contains(said), qPrintable(words));
    QCOMPARE(outside(), outsideBefore);
    const QMap<QString, QByteArray> cards = group.cards();
    QCOMPARE(cards.value(u"Ann"_s), cardsBefore.value(u"Ann"_s));
    if (stops) {
        QVERIFY2(summary.error, qPrintable(words));
        QCOMPARE(cards, cardsBefore);
        QCOMPARE(*SyncLink(group.book, kSyncGroup), stateBefore);
        return;
    }
    QVERIFY2(summary.succeeded(), qPrintable(words));
    QVERIFY(cards.contains(u"Carol"_s));
    QCOMPARE(cards.size(), bad == Bad::NameClimbs ? 3 : 2);
    QCOMPARE(server.members.size(), bad == Bad::HugeCard || bad == Bad::NameClimbs ? 3 : 2);
    // What was not taken is asked for again next time; what was is not sent again.
    const SyncSummary again = group.sync(client);
    QCOMPARE(again.sent, 0);
    QCOMPARE(group.cards(), cards);
}

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--sync-child") == 0)
        return SyncInChild(argv);
    QCoreApplication app(argc, argv);
    tst_SyncFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_syncfaults.moc"
