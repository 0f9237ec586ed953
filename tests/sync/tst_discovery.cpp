#include "sync/Discovery.h"

#include "sync/DavFailureName.h"
#include "sync/DavServers.h"
#include "sync/RogueServer.h"
#include "sync/TestCertificate.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <variant>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(DavServer::Kind)

namespace {

struct Reply
{
    QByteArray status; // "207 Multi-Status"
    QByteArray body;
    QByteArray headers; // each line ending in CR LF
};

// What the test's server answers, by "METHOD /path"; anything else is 404. "{other}" in a
// body or header stands for the same server under another host name.
using Routes = QMap<QByteArray, Reply>;

} // namespace

Q_DECLARE_METATYPE(Routes)

namespace {

DavClientSettings Alice()
{
    DavClientSettings settings;
    settings.user = QString::fromLatin1(DavServer::User);
    settings.password = QString::fromLatin1(DavServer::Password);
    return settings;
}

QUrl Principal(DavServer::Kind kind, const DavServer& server)
{
    return server.root().resolved(
        QUrl(kind == DavServer::Kind::Radicale ? u"alice/"_s : u"user/"_s));
}

QUrl HomeSet(DavServer::Kind kind, const DavServer& server)
{
    return server.root().resolved(
        QUrl(kind == DavServer::Kind::Radicale ? u"alice/"_s : u"user/contacts/"_s));
}

// A multistatus of one response per member: its href, and the XML inside its 200 prop.
QByteArray Multistatus(const QList<std::pair<QByteArray, QByteArray>>& members)
{
    QByteArray body = "<d:multistatus xmlns:d=\"DAV:\" "
                      "xmlns:c=\"urn:ietf:params:xml:ns:carddav\">";
    for (const auto& [href, prop] : members)
        body += "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + prop +
                "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    return body + "</d:multistatus>";
}

Reply Found(const QList<std::pair<QByteArray, QByteArray>>& members)
{
    return {"207 Multi-Status", Multistatus(members), {}};
}

const QByteArray Collection = "<d:resourcetype><d:collection/></d:resourcetype>";
const QByteArray Book = "<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>";

Reply PrincipalAt(const QByteArray& href, const QByteArray& principal)
{
    return Found({{href, Collection + "<d:current-user-principal><d:href>" + principal +
                             "</d:href></d:current-user-principal>"}});
}

Reply HomeSetAt(const QByteArray& href, const QByteArray& homeSet)
{
    return Found({{href, "<d:resourcetype><d:principal/></d:resourcetype><c:addressbook-home-set>"
                         "<d:href>" +
                             homeSet + "</d:href></c:addressbook-home-set>"}});
}

// The test's server answering from `routes`, and the requests it received as "METHOD /path",
// with the depth after a PROPFIND's ("PROPFIND 1 /h/").
class RoutedServer
{
public:
    explicit RoutedServer(Routes routes)
        : m_routes(std::move(routes)),
          m_server([this](QTcpSocket* socket, const RogueServer::Received& request) {
              const Reply reply = m_routes.value(request.method + ' ' + request.path,
                                                 Reply{"404 Not Found", "not here", {}});
              const QByteArray other = "localhost:" + QByteArray::number(socket->localPort());
              WriteAnswer(socket, reply.status, QByteArray(reply.headers).replace("{other}", other),
                          QByteArray(reply.body).replace("{other}", other));
          })
    {
    }

    QUrl url(const QString& path) const { return m_server.url(path); }

    QStringList asked() const
    {
        QStringList asked;
        for (const RogueServer::Received& request : m_server.received()) {
            QByteArray line = request.method + ' ';
            for (const QByteArray& header : request.headers.split('\n')) {
                if (header.toLower().startsWith("depth:"))
                    line += header.mid(6).trimmed() + ' ';
            }
            asked.append(QString::fromLatin1(line + request.path));
        }
        return asked;
    }

private:
    Routes m_routes;
    RogueServer m_server;
};

// What went wrong in making an address book; empty when it was made.
QString ErrorOf(const std::variant<AddressBookInfo, QString>& made)
{
    const QString* error = std::get_if<QString>(&made);
    return error ? *error : QString();
}

QStringList Paths(const std::vector<AddressBookInfo>& books)
{
    QStringList paths;
    for (const AddressBookInfo& book : books)
        paths.append(book.url.path());
    return paths;
}

QStringList Paths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(url.path());
    return paths;
}

} // namespace

class tst_Discovery : public QObject
{
    Q_OBJECT

private slots:
    void typedServerUrl_data();
    void typedServerUrl();
    void findsAddressBookOnRealServer_data();
    void findsAddressBookOnRealServer();
    void makesAddressBooksOnRealServer_data();
    void makesAddressBooksOnRealServer();
    void discoveryOnMisbehavingServer_data();
    void discoveryOnMisbehavingServer();
    void makingOnMisbehavingServer_data();
    void makingOnMisbehavingServer();
    void untrustedCertificateGivenToTheCaller();
};

void tst_Discovery::typedServerUrl_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::newRow("bare host") << u"dav.example.org"_s << u"https://dav.example.org/"_s;
    QTest::newRow("host and port, read as a scheme by QUrl")
        << u"localhost:5232"_s << u"https://localhost:5232/"_s;
    QTest::newRow("address and port, no URL to QUrl at all")
        << u"127.0.0.1:5232"_s << u"https://127.0.0.1:5232/"_s;
    QTest::newRow("spaces around") << u"  dav.example.org "_s << u"https://dav.example.org/"_s;
    QTest::newRow("host and path")
        << u"dav.example.org/remote.php/dav"_s << u"https://dav.example.org/remote.php/dav"_s;
    QTest::newRow("plain http kept")
        << u"http://127.0.0.1:8000/dav/"_s << u"http://127.0.0.1:8000/dav/"_s;
    QTest::newRow("user and fragment dropped")
        << u"https://alice:secret@dav.example.org#top"_s << u"https://dav.example.org/"_s;
    QTest::newRow("another scheme") << u"ftp://dav.example.org/"_s << QString();
    QTest::newRow("no host") << u"https:///dav"_s << QString();
    QTest::newRow("nothing") << QString() << QString();
}

void tst_Discovery::typedServerUrl()
{
    QFETCH(QString, typed);
    QFETCH(QString, url);
    QCOMPARE(TypedServerUrl(typed), url.isEmpty() ? QUrl() : QUrl(url));
}

void tst_Discovery::findsAddressBookOnRealServer_data()
{
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::addColumn<QString>("typed"); // "root", "principal", "book" or a path
    QTest::addColumn<bool>("homeSetKnown");
    for (const auto& [kind, name] : {std::pair{DavServer::Kind::Radicale, "radicale"},
                                     std::pair{DavServer::Kind::Xandikos, "xandikos"}}) {
        QTest::addRow("%s, root", name) << kind << u"root"_s << true;
        QTest::addRow("%s, principal", name) << kind << u"principal"_s << true;
        QTest::addRow("%s, address book", name) << kind << u"book"_s << false;
        QTest::addRow("%s, well-known", name) << kind << u"/.well-known/carddav"_s << true;
        QTest::addRow("%s, a path that is nothing", name) << kind << u"/no/such/place/"_s << true;
    }
}

void tst_Discovery::findsAddressBookOnRealServer()
{
    QFETCH(DavServer::Kind, kind);
    QFETCH(QString, typed);
    QFETCH(bool, homeSetKnown);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString error;
    const auto server = DavServer::start(kind, folder.path(), &error);
    QVERIFY2(server, qPrintable(error));
    const QUrl url = typed == u"root"        ? server->root()
                     : typed == u"principal" ? Principal(kind, *server)
                     : typed == u"book"      ? server->addressBook()
                                             : server->root().resolved(QUrl(typed));
    DavClient client(Alice());

    const Discovery found = DiscoverAddressBooks(client, url);
    QVERIFY2(!found.error, qPrintable(found.error.value_or(QString())));
    QCOMPARE(found.failure, DavFailure::None);
    QCOMPARE(found.addressBooks.size(), std::size_t(1));
    const AddressBookInfo& book = found.addressBooks.front();
    QCOMPARE(book.url, server->addressBook());
    QCOMPARE(book.displayName,
             kind == DavServer::Kind::Radicale ? u"Contacts"_s : u"addressbook"_s);
    QCOMPARE(book.versions, QStringList{u"3.0"_s});
    QCOMPARE(found.homeSets, homeSetKnown ? QList<QUrl>{HomeSet(kind, *server)} : QList<QUrl>());
}

void tst_Discovery::makesAddressBooksOnRealServer_data()
{
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::addColumn<QString>("addressbookTaken"); // the segment a name without letters gets
    QTest::newRow("radicale") << DavServer::Kind::Radicale << u"addressbook/"_s;
    // Xandikos's own address book is at "addressbook/" already.
    QTest::newRow("xandikos") << DavServer::Kind::Xandikos << u"addressbook-2/"_s;
}

// Each new address book is found afterwards beside the first, under its name; a name taken
// gets a number, and one without safe characters gets a plain one.
void tst_Discovery::makesAddressBooksOnRealServer()
{
    QFETCH(DavServer::Kind, kind);
    QFETCH(QString, addressbookTaken);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString error;
    const auto server = DavServer::start(kind, folder.path(), &error);
    QVERIFY2(server, qPrintable(error));
    DavClient client(Alice());
    const QUrl home = HomeSet(kind, *server);

    const QList<std::pair<QString, QString>> made{
        {u" Friends & Family "_s, u"friends-family/"_s},
        {u"Friends & Family"_s, u"friends-family-2/"_s},
        {u"Ärger im Büro"_s, u"arger-im-buro/"_s},
        {u"東京"_s, addressbookTaken},
    };
    QMap<QString, QString> expected; // path -> name
    expected.insert(server->addressBook().path(),
                    kind == DavServer::Kind::Radicale ? u"Contacts"_s : u"addressbook"_s);
    for (const auto& [name, segment] : made) {
        const std::variant<AddressBookInfo, QString> result = MakeAddressBook(client, home, name);
        QVERIFY2(std::holds_alternative<AddressBookInfo>(result), qPrintable(ErrorOf(result)));
        const AddressBookInfo& book = std::get<AddressBookInfo>(result);
        QCOMPARE(book.url, home.resolved(QUrl(segment)));
        QCOMPARE(book.displayName, name.trimmed());
        QVERIFY(!book.versions.isEmpty());
        expected.insert(book.url.path(), book.displayName);
    }

    const Discovery found = DiscoverAddressBooks(client, server->root());
    QVERIFY2(!found.error, qPrintable(found.error.value_or(QString())));
    QMap<QString, QString> listed;
    for (const AddressBookInfo& book : found.addressBooks)
        listed.insert(book.url.path(), book.displayName);
    QCOMPARE(found.addressBooks.size(), std::size_t(expected.size()));
    QCOMPARE(listed, expected);
}

void tst_Discovery::discoveryOnMisbehavingServer_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<DavFailure>("failure");
    QTest::addColumn<QString>("said"); // in the error; none expected when empty
    QTest::addColumn<QStringList>("books");
    QTest::addColumn<QStringList>("homeSets");
    QTest::addColumn<QStringList>("asked");

    const Reply principal = PrincipalAt("/", "/p/");
    const Reply homeSet = HomeSetAt("/p/", "/h/");
    const Reply listing = Found({{"/h/", Collection},
                                 {"/h/b/", Book + "<d:displayname>Work</d:displayname>"},
                                 {"/other/b/", Book}, // outside the home set
                                 {"/h/c/", Collection}});
    const QStringList chain{u"PROPFIND 0 /"_s, u"PROPFIND 0 /p/"_s, u"PROPFIND 1 /h/"_s};

    QTest::newRow("root, principal, home set")
        << Routes{{"PROPFIND /", principal}, {"PROPFIND /p/", homeSet}, {"PROPFIND /h/", listing}}
        << u"/"_s << DavFailure::None << QString() << QStringList{u"/h/b/"_s}
        << QStringList{u"/h/"_s} << chain;
    QTest::newRow("principal on another host")
        << Routes{{"PROPFIND /", PrincipalAt("/", "http://{other}/p/")}} << u"/"_s
        << DavFailure::None << u"on another server"_s << QStringList() << QStringList()
        << QStringList{u"PROPFIND 0 /"_s};
    QTest::newRow("home set on another host")
        << Routes{{"PROPFIND /", principal},
                  {"PROPFIND /p/", HomeSetAt("/p/", "http://{other}/h/")}}
        << u"/"_s << DavFailure::None << u"on another server"_s << QStringList() << QStringList()
        << QStringList{u"PROPFIND 0 /"_s, u"PROPFIND 0 /p/"_s};
    QTest::newRow("nothing anywhere")
        << Routes{} << u"/dav/"_s << DavFailure::None
        << QStringLiteral("No address book was found at http://127.0.0.1:%1/dav/. "
                          "http://127.0.0.1:%1/dav/ answered with HTTP status 404.")
        << QStringList() << QStringList()
        << QStringList{u"PROPFIND 0 /dav/"_s, u"PROPFIND 0 /.well-known/carddav"_s,
                       u"PROPFIND 0 /"_s};
    QTest::newRow("well-known redirected elsewhere is passed over")
        << Routes{{"PROPFIND /.well-known/carddav",
                   {"301 Moved Permanently", {}, "Location: http://{other}/\r\n"}},
                  {"PROPFIND /", principal},
                  {"PROPFIND /p/", homeSet},
                  {"PROPFIND /h/", listing}}
        << u"/dav/"_s << DavFailure::None << QString() << QStringList{u"/h/b/"_s}
        << QStringList{u"/h/"_s}
        << QStringList{u"PROPFIND 0 /dav/"_s, u"PROPFIND 0 /.well-known/carddav"_s} + chain;
    QTest::newRow("home set named twice")
        << Routes{{"PROPFIND /", principal},
                  {"PROPFIND /p/",
                   Found({{"/p/", "<c:addressbook-home-set><d:href>/h/</d:href>"
                                  "<d:href>/h/</d:href></c:addressbook-home-set>"}})},
                  {"PROPFIND /h/", listing}}
        << u"/"_s << DavFailure::None << QString() << QStringList{u"/h/b/"_s}
        << QStringList{u"/h/"_s} << chain;
    QTest::newRow("home set without address books")
        << Routes{{"PROPFIND /", principal},
                  {"PROPFIND /p/", homeSet},
                  {"PROPFIND /h/", Found({{"/h/", Collection}, {"/h/c/", Collection}})}}
        << u"/"_s << DavFailure::None << u"no address book for this user yet"_s << QStringList()
        << QStringList{u"/h/"_s} << chain;
    QTest::newRow("home set not listed")
        << Routes{{"PROPFIND /", principal}, {"PROPFIND /p/", homeSet}} << u"/"_s
        << DavFailure::None
        << u"address books could not be listed: http://127.0.0.1:%1/h/ answered with HTTP status 404"_s
        << QStringList() << QStringList() << chain;
    QTest::newRow("answer that is not XML")
        << Routes{{"PROPFIND /", {"207 Multi-Status", "<d:multistatus", {}}}} << "/"
        << DavFailure::None << u"is not XML"_s << QStringList() << QStringList()
        << QStringList{u"PROPFIND 0 /"_s, u"PROPFIND 0 /.well-known/carddav"_s};
    // Qt tries without the password first, then once with it.
    QTest::newRow("password refused")
        << Routes{{"PROPFIND /",
                   {"401 Unauthorized", "no", "WWW-Authenticate: Basic realm=\"dav\"\r\n"}}}
        << u"/"_s << DavFailure::AuthenticationFailed << u"refused the user name and password"_s
        << QStringList() << QStringList() << QStringList{u"PROPFIND 0 /"_s, u"PROPFIND 0 /"_s};
}

void tst_Discovery::discoveryOnMisbehavingServer()
{
    QFETCH(Routes, routes);
    QFETCH(QString, typed);
    QFETCH(DavFailure, failure);
    QFETCH(QString, said);
    QFETCH(QStringList, books);
    QFETCH(QStringList, homeSets);
    QFETCH(QStringList, asked);
    RoutedServer server(routes);
    DavClient client(Alice());

    const Discovery found = DiscoverAddressBooks(client, server.url(typed));
    QCOMPARE(found.failure, failure);
    if (said.isEmpty()) {
        QVERIFY2(!found.error, qPrintable(found.error.value_or(QString())));
    } else {
        QVERIFY(found.error);
        const QString port = QString::number(server.url(typed).port());
        QVERIFY2(found.error->contains(said.contains(u"%1") ? said.arg(port) : said),
                 qPrintable(*found.error));
    }
    QCOMPARE(Paths(found.addressBooks), books);
    QCOMPARE(Paths(found.homeSets), homeSets);
    QCOMPARE(server.asked(), asked);
    if (!books.isEmpty())
        QCOMPARE(found.addressBooks.front().displayName, u"Work"_s);
}

void tst_Discovery::makingOnMisbehavingServer_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("made"); // the new address book's path; empty: an error
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("asked");

    const Reply home = Found({{"/h/", Collection}});
    const Reply created{"201 Created", {}, {}};
    const Reply notAllowed{"405 Method Not Allowed", {}, {}};
    const QString list = u"PROPFIND 1 /h/"_s;

    QTest::newRow("name taken meanwhile")
        << Routes{{"PROPFIND /h/", home},
                  {"MKCOL /h/friends/", notAllowed},
                  {"PROPFIND /h/friends/", Found({{"/h/friends/", Collection}})},
                  {"MKCOL /h/friends-2/", created},
                  {"PROPFIND /h/friends-2/", Found({{"/h/friends-2/", Book}})}}
        << u"/h/"_s << u"/h/friends-2/"_s << QString()
        << QStringList{list, u"MKCOL /h/friends/"_s, u"PROPFIND 0 /h/friends/"_s,
                       u"MKCOL /h/friends-2/"_s, u"PROPFIND 0 /h/friends-2/"_s};
    QTest::newRow("names taken in another case")
        << Routes{{"PROPFIND /h/",
                   Found({{"/h/", Collection}, {"/h/Friends/", Book}, {"/h/FRIENDS-2/", Book}})},
                  {"MKCOL /h/friends-3/", created},
                  {"PROPFIND /h/friends-3/", Found({{"/h/friends-3/", Book}})}}
        << u"/h/"_s << u"/h/friends-3/"_s << QString()
        << QStringList{list, u"MKCOL /h/friends-3/"_s, u"PROPFIND 0 /h/friends-3/"_s};
    QTest::newRow("home set without its trailing slash")
        << Routes{{"PROPFIND /h/", home},
                  {"MKCOL /h/friends/", created},
                  {"PROPFIND /h/friends/", Found({{"/h/friends/", Book}})}}
        << u"/h"_s << u"/h/friends/"_s << QString()
        << QStringList{list, u"MKCOL /h/friends/"_s, u"PROPFIND 0 /h/friends/"_s};
    QTest::newRow("making not allowed")
        << Routes{{"PROPFIND /h/", home}, {"MKCOL /h/friends/", notAllowed}} << u"/h/"_s
        << QString() << u"answered with HTTP status 405"_s
        << QStringList{list, u"MKCOL /h/friends/"_s, u"PROPFIND 0 /h/friends/"_s};
    QTest::newRow("making refused")
        << Routes{{"PROPFIND /h/", home}, {"MKCOL /h/friends/", {"403 Forbidden", {}, {}}}}
        << u"/h/"_s << QString() << u"answered with HTTP status 403"_s
        << QStringList{list, u"MKCOL /h/friends/"_s};
    QTest::newRow("a plain folder made instead")
        << Routes{{"PROPFIND /h/", home},
                  {"MKCOL /h/friends/", created},
                  {"PROPFIND /h/friends/", Found({{"/h/friends/", Collection}})},
                  {"DELETE /h/friends/", {"204 No Content", {}, {}}}}
        << u"/h/"_s << QString() << u"plain folder at http://127.0.0.1:%1/h/friends/"_s
        << QStringList{list, u"MKCOL /h/friends/"_s, u"PROPFIND 0 /h/friends/"_s,
                       u"DELETE /h/friends/"_s};
    QTest::newRow("home set not listed") << Routes{} << u"/h/"_s << QString()
                                         << u"answered with HTTP status 404"_s << QStringList{list};
}

void tst_Discovery::makingOnMisbehavingServer()
{
    QFETCH(Routes, routes);
    QFETCH(QString, home);
    QFETCH(QString, made);
    QFETCH(QString, said);
    QFETCH(QStringList, asked);
    RoutedServer server(routes);
    DavClient client(Alice());

    const std::variant<AddressBookInfo, QString> result =
        MakeAddressBook(client, server.url(home), u"Friends"_s);
    if (made.isEmpty()) {
        QVERIFY(std::holds_alternative<QString>(result));
        const QString port = QString::number(server.url(u"/"_s).port());
        QVERIFY2(std::get<QString>(result).contains(said.contains(u"%1") ? said.arg(port) : said),
                 qPrintable(ErrorOf(result)));
    } else {
        QVERIFY2(std::holds_alternative<AddressBookInfo>(result), qPrintable(ErrorOf(result)));
        QCOMPARE(std::get<AddressBookInfo>(result).url, server.url(made));
    }
    QCOMPARE(server.asked(), asked);
}

// The caller shows the fingerprint and asks the user: it must come back with the failure.
void tst_Discovery::untrustedCertificateGivenToTheCaller()
{
    if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QByteArray fingerprint;
    QVERIFY(MakeCertificate(folder.path(), &tls, &fingerprint));
    const QByteArray fingerprintHex = fingerprint.replace(':', QByteArray()).toLower();
    RogueServer server(
        [](QTcpSocket* socket, const RogueServer::Received&) {
            WriteAnswer(socket, "207 Multi-Status", QByteArray(), PrincipalAt("/", "/p/").body);
        },
        &tls);
    DavClient client(Alice());

    const Discovery found = DiscoverAddressBooks(client, server.url());
    QCOMPARE(found.failure, DavFailure::UntrustedCertificate);
    QCOMPARE(found.certificateSha256, fingerprintHex);
    QVERIFY(found.error);
    QVERIFY2(found.error->contains(QString::fromLatin1(fingerprintHex)), qPrintable(*found.error));
    QVERIFY(found.addressBooks.empty());
    QVERIFY(server.received().isEmpty());
}

QTEST_GUILESS_MAIN(tst_Discovery)
#include "tst_discovery.moc"
