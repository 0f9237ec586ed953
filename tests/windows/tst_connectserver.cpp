// The Connect to Server dialog driven by keys against a real Radicale, a server that never
// answers and one whose certificate nobody trusts.
#include "WindowTestSupport.h"
#include "sync/DavServers.h"
#include "sync/RogueServer.h"
#include "sync/TestCertificate.h"

#include "controls/ClickLabel.h"
#include "windows/frmConnectServer.h"

#include <QAccessible>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Qt Test runs each private slot below as one test, in the order declared, with initTestCase once
// before the first and cleanup after every test; a slot ending in _data fills the rows its
// namesake runs once each, read back with QFETCH.
class tst_ConnectServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareAsStartUpDoes(); }
    void cleanup();
    void controlsNamedForAssistiveTechnology();
    void findsAndPicksByKeys();
    void typingDropsWhatWasFound();
    void failuresInPlainWords_data();
    void failuresInPlainWords();
    void listsAddressBooksByName();
    void makesNewAddressBook_data();
    void makesNewAddressBook();
    void silentServerLeavesDialogLive();
    void untrustedCertificateAsked_data();
    void untrustedCertificateAsked();
};

namespace {

// A bound on a server's answers, which come slowly on a loaded machine (Radicale also delays
// a refused login on purpose).
constexpr int ServerWait = 30000;
// Latin-1 text turned into QString once, so the same values are typed into the dialog and compared
// with the choice's user and password.
const QString Password = QString::fromLatin1(DavServer::Password);
const QString User = QString::fromLatin1(DavServer::User);

// A Radicale of the test's own, its storage in a temporary folder.
struct Radicale
{
    // Declared before server, so it is destroyed after it: members go in reverse order, and the
    // server has stopped before its storage folder is removed.
    QTemporaryDir folder;
    std::unique_ptr<DavServer> server;

    // A fixture that cannot be set up stops the test through REQUIRE_FIXTURE, with the error
    // DavServer::start wrote as its message, before any check runs against a missing server.
    Radicale()
    {
        REQUIRE_FIXTURE(folder.isValid(), "cannot make a temporary folder");
        QString error;
        server = DavServer::start(DavServer::Kind::Radicale, folder.path(), &error);
        REQUIRE_FIXTURE(server, qPrintable(error));
    }
    // The server's root URL as text, typed into the dialog's address field and compared with the
    // server the choice names.
    QString root() const { return server->root().toString(); }
    // The collection at `path` of the server, as Radicale keeps it.
    QString storage(const QString& path) const
    {
        // For example, storage("/alice/work") gives
        // "<folder>/radicale/collection-root/alice/work", the folder behind the server path
        // "/alice/work".
        return folder.path() + u"/radicale/collection-root"_s + path;
    }
    // Makes a collection under alice's home directly in storage and names it in its
    // .Radicale.props; ("work", "Work & Clients") gives a book listed as "Work & Clients" whose
    // URL ends in "alice/work/". It must run before the search that should see it.
    void addAddressBook(const QString& segment, const QString& name) const
    {
        const QString path = storage(u"/alice/"_s + segment);
        REQUIRE_FIXTURE(QDir().mkpath(path), "cannot make an address book");
        QFile props(path + u"/.Radicale.props"_s);
        REQUIRE_FIXTURE(props.open(QIODevice::WriteOnly), "cannot name an address book");
        props.write(R"({"tag": "VADDRESSBOOK", "D:displayname": ")" + name.toUtf8() + "\"}");
    }
};

// Null when no widget has the focus, which typeKeys and press turn into a failure.
QWidget* focused()
{
    return QApplication::focusWidget();
}

// Keys go where the focus is, as a user's do; with no focus they go nowhere, and fail.
void typeKeys(const QString& text)
{
    if (focused())
        QTest::keyClicks(focused(), text);
    else
        QTest::qFail("nothing has the focus", __FILE__, __LINE__);
}

void press(Qt::Key key)
{
    if (focused())
        QTest::keyClick(focused(), key);
    else
        QTest::qFail("nothing has the focus", __FILE__, __LINE__);
}

// Server, Tab, user, Tab, password, Enter: as a user fills the dialog and asks to find.
void fillAndFind(const QString& server, const QString& user, const QString& password)
{
    // Relies on the focus starting in the server field and on the tab order checked in
    // controlsNamedForAssistiveTechnology; Return is pressed in the password field.
    typeKeys(server);
    press(Qt::Key_Tab);
    typeKeys(user);
    press(Qt::Key_Tab);
    typeKeys(password);
    press(Qt::Key_Return);
}

// Empty when the dialog has nothing to say, as after typing into a field; otherwise the progress
// or failure text.
QString status(frmConnectServer* dialog)
{
    return Child<ClickLabel>(dialog, "lblStatus")->text();
}

QListWidget* list(frmConnectServer* dialog)
{
    return Child<QListWidget>(dialog, "lstAddressBooks");
}

// The list's row texts from top to bottom; after a successful search the last is "Make a new
// address book".
QStringList entries(frmConnectServer* dialog)
{
    QStringList shown;
    for (int i = 0; i < list(dialog)->count(); ++i)
        shown << list(dialog)->item(i)->text();
    return shown;
}

// Runs AskForServer with `drive` working the dialog once it is active. Whatever `drive` does
// (a failed check leaves it early), the dialog is closed afterwards.
std::optional<ServerChoice> Ask(const QString& group,
                                const std::function<void(frmConnectServer*)>& drive)
{
    // Queued with zero delay, the lambda runs only once AskForServer's modal loop spins the event
    // loop, so the dialog it waits for exists; drive is still alive because the timer fires inside
    // the AskForServer call below.
    QTimer::singleShot(0, [&drive] {
        // Goes null if the dialog is deleted, so the check after the lambda never touches a
        // destroyed widget.
        QPointer<frmConnectServer> dialog;
        // QVERIFY and QTRY_VERIFY return from the function they are in when they fail; inside this
        // inner lambda they leave only it, so the reject below still runs.
        [&] {
            QTRY_VERIFY(qobject_cast<frmConnectServer*>(QApplication::activeModalWidget()));
            dialog = qobject_cast<frmConnectServer*>(QApplication::activeModalWidget());
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            drive(dialog);
        }();
        // A dialog still open after drive, whether drive failed or left it up, is rejected so
        // AskForServer returns an empty optional.
        if (dialog && dialog->isVisible())
            dialog->reject();
    });
    // Blocks until the dialog closes; empty when it was rejected, set when an address book was
    // picked.
    return AskForServer(nullptr, group);
}

} // namespace

void tst_ConnectServer::cleanup()
{
    VerifyNoWindowLeftOpen();
    // No search outlives its test, where it would outlive the servers it asks.
    QTRY_COMPARE(frmConnectServer::SearchesRunning(), 0);
}

void tst_ConnectServer::controlsNamedForAssistiveTechnology()
{
    // Built directly with no group, not through AskForServer: nothing here needs the dialog's
    // result.
    frmConnectServer dialog(nullptr, QString());
    QCOMPARE(dialog.windowTitle(), u"Connect to Server"_s);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtPassword")->echoMode(), QLineEdit::Password);
    // Walks the dialog's accessible children, skipping static text (the labels), and records each
    // as "objectName=accessible name"; the expected list fixes both the names and their order.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&dialog);
    QStringList named;
    for (int i = 0; i < a11y->childCount(); ++i) {
        QAccessibleInterface* child = a11y->child(i);
        if (child->role() != QAccessible::StaticText)
            named << child->object()->objectName() + u'=' + child->text(QAccessible::Name);
    }
    QCOMPARE(named, QStringList({u"txtServer=Server address"_s, u"txtUser=User name"_s,
                                 u"txtPassword=Password"_s, u"cmdFind=Find Address Books"_s,
                                 u"lstAddressBooks=Address books"_s,
                                 u"txtNewName=Name of the new address book"_s, u"cmdOK=OK"_s,
                                 u"cmdCancel=Cancel"_s}));

    // Tab goes down the dialog, past what cannot be used yet.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    const auto focusName = [] { return focused() ? focused()->objectName() : u"nothing"_s; };
    QStringList order{focusName()};
    // Six Tabs from the server field visit seven stops; txtNewName and cmdOK are disabled before
    // any search, so Tab passes them, and the seventh stop wraps back to the server field.
    for (int i = 0; i < 6; ++i) {
        press(Qt::Key_Tab);
        order << focusName();
    }
    QCOMPARE(order, QStringList({u"txtServer"_s, u"txtUser"_s, u"txtPassword"_s, u"cmdFind"_s,
                                 u"lstAddressBooks"_s, u"cmdCancel"_s, u"txtServer"_s}));
    // Escape rejects the dialog, as Cancel does.
    press(Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

void tst_ConnectServer::findsAndPicksByKeys()
{
    Radicale radicale;
    QString defaultAfterFind;
    const std::optional<ServerChoice> choice = Ask(u"Friends"_s, [&](frmConnectServer* dialog) {
        fillAndFind(radicale.root(), User, Password);
        // The user starts with one address book, "Contacts"; the entry for making a new one
        // follows the found books.
        QTRY_COMPARE_WITH_TIMEOUT(entries(dialog),
                                  QStringList({u"Contacts"_s, u"Make a new address book"_s}),
                                  ServerWait);
        // A successful search moves the focus to the list with the first book current, so the
        // Return below picks "Contacts" with no arrow key.
        QCOMPARE(focused(), list(dialog));
        QCOMPARE(list(dialog)->currentRow(), 0);
        // The list text holds only the name; the book's URL is in the tooltip and is given as the
        // accessible description.
        QCOMPARE(list(dialog)->item(0)->toolTip(), radicale.server->addressBook().toString());
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(list(dialog))->child(0);
        QCOMPARE(item->text(QAccessible::Description), radicale.server->addressBook().toString());
        press(Qt::Key_Return);
    });
    QVERIFY(choice);
    QCOMPARE(choice->link.server, radicale.root());
    QCOMPARE(choice->link.user, User);
    QCOMPARE(choice->link.addressBook, radicale.server->addressBook().toString());
    // This server's book takes vCard 3.0; untrustedCertificateAsked uses a server whose book takes
    // 4.0.
    QCOMPARE(choice->link.vcardVersion, u"3.0"_s);
    // No certificate question was asked, so none is pinned.
    QVERIFY(choice->link.pinnedCertificate.isEmpty());
    QCOMPARE(choice->password, Password);
    QCOMPARE(choice->addressBookName, u"Contacts"_s);
}

// The list belongs to the login it was found with: a password typed afterwards is never sent
// back beside an address book found with another.
void tst_ConnectServer::typingDropsWhatWasFound()
{
    Radicale radicale;
    const std::optional<ServerChoice> choice = Ask(QString(), [&](frmConnectServer* dialog) {
        // A wrong password first, so the dialog has a refusal to recover from.
        fillAndFind(radicale.root(), User, u"not it"_s);
        // Waits for the outcome: a status that is neither empty nor the text shown while
        // searching.
        QTRY_VERIFY_WITH_TIMEOUT(!status(dialog).isEmpty() &&
                                     status(dialog) != u"Looking for address books..."_s,
                                 ServerWait);
        // Corrected, and found with the password now typed.
        auto* password = Child<QLineEdit>(dialog, "txtPassword");
        // After a refusal the focus returns to the password field.
        QCOMPARE(focused(), password);
        // The choice is checked below to hold Password alone, so what is typed here must take the
        // place of the refused text, not follow it.
        typeKeys(Password);
        // Typing clears the refusal from the status.
        QCOMPARE(status(dialog), QString());
        press(Qt::Key_Return);
        // Two rows: "Contacts" and the entry for a new book.
        QTRY_COMPARE_WITH_TIMEOUT(list(dialog)->count(), 2, ServerWait);
        // A key typed in the password drops the list; the password typed back does not bring
        // it back unasked.
        password->setFocus();
        press(Qt::Key_X);
        QVERIFY(entries(dialog).isEmpty());
        // With the list empty, OK has nothing to accept.
        QVERIFY(!Child<QPushButton>(dialog, "cmdOK")->isEnabled());
        press(Qt::Key_Backspace);
        QVERIFY(entries(dialog).isEmpty());
        press(Qt::Key_Return); // Find again
        QTRY_COMPARE_WITH_TIMEOUT(list(dialog)->count(), 2, ServerWait);
        // The repeated search leaves the focus in the list on "Contacts", which Return accepts.
        press(Qt::Key_Return);
    });
    QVERIFY(choice);
    QCOMPARE(choice->password, Password);
    QCOMPARE(choice->addressBookName, u"Contacts"_s);
}

// Where the server does not give the user an address book to pick.
enum class Fault { WrongPassword, ClosesConnection, NotFound, NoAddressBookYet };
// Needed for QTest::addColumn<Fault> and QFETCH to carry the enum through QVariant.
Q_DECLARE_METATYPE(Fault)

void tst_ConnectServer::failuresInPlainWords_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("said");     // the status, or how it starts
    QTest::addColumn<QStringList>("list"); // what is left to pick
    QTest::newRow("wrong password")
        << Fault::WrongPassword << u"The server refused the user name or password."_s
        << QStringList();
    // Prefixes, matched with startsWith: the rest of the text may vary with the connection error.
    QTest::newRow("no answer") << Fault::ClosesConnection << u"The server did not answer. "_s
                               << QStringList();
    QTest::newRow("no CardDAV there")
        << Fault::NotFound << u"No address book was found at "_s << QStringList();
    // The user's home is there, empty: a new address book can be made.
    QTest::newRow("no address book yet")
        << Fault::NoAddressBookYet
        << u"The server has no address book for this user yet: choose \"Make a new address "
           "book\"."_s
        << QStringList{u"Make a new address book"_s};
}

void tst_ConnectServer::failuresInPlainWords()
{
    QFETCH(Fault, fault);
    QFETCH(QString, said);
    QFETCH(QStringList, list);
    // Held at test scope so they outlive the Ask call below; only the one the row needs is made.
    std::unique_ptr<Radicale> radicale;
    std::unique_ptr<RogueServer> rogue;
    QString server;
    QString password = Password;
    switch (fault) {
    case Fault::WrongPassword:
    case Fault::NoAddressBookYet:
        radicale = std::make_unique<Radicale>();
        server = radicale->root();
        // The wrong-password row keeps the user's book; the empty-home row deletes "contacts" from
        // storage, leaving alice's home with no book.
        if (fault == Fault::WrongPassword)
            password = u"not it"_s;
        else
            QVERIFY(QDir(radicale->storage(u"/alice/contacts"_s)).removeRecursively());
        break;
    case Fault::ClosesConnection:
        // Aborts each connection without an answer.
        rogue = std::make_unique<RogueServer>(
            [](QTcpSocket* socket, const RogueServer::Received&) { socket->abort(); });
        server = rogue->url().toString();
        break;
    case Fault::NotFound:
        rogue = std::make_unique<RogueServer>([](QTcpSocket* socket, const RogueServer::Received&) {
            // Answers every request with 404, as a server with nothing at that address would.
            WriteAnswer(socket, "404 Not Found", QByteArray(), "not here");
        });
        server = rogue->url().toString();
        break;
    }
    QString shown;
    QStringList left;
    const std::optional<ServerChoice> choice = Ask(u"Friends"_s, [&](frmConnectServer* dialog) {
        fillAndFind(server, User, password);
        // Find is disabled while a search runs, so its re-enabling marks the end of the search,
        // whatever the outcome.
        QTRY_VERIFY_WITH_TIMEOUT(Child<QPushButton>(dialog, "cmdFind")->isEnabled(), ServerWait);
        shown = status(dialog);
        left = entries(dialog);
        // OK is enabled exactly when a row remains; in the no-book row that row is the make-new
        // entry.
        QCOMPARE(Child<QPushButton>(dialog, "cmdOK")->isEnabled(), !list.isEmpty());
        if (fault == Fault::WrongPassword) // ready to be typed again
            QCOMPARE(focused(), Child<QLineEdit>(dialog, "txtPassword"));
        // Escape rejects the dialog, so no choice comes back even where a row was left.
        press(Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    });
    QVERIFY2(shown.startsWith(said), qPrintable(shown));
    QCOMPARE(left, list);
    QVERIFY(!choice);
}

void tst_ConnectServer::listsAddressBooksByName()
{
    Radicale radicale;
    // Added before the dialog opens, so the first search sees both books.
    radicale.addAddressBook(u"work"_s, u"Work & Clients"_s);
    const std::optional<ServerChoice> choice = Ask(QString(), [&](frmConnectServer* dialog) {
        fillAndFind(radicale.root(), User, Password);
        QTRY_COMPARE_WITH_TIMEOUT(list(dialog)->count(), 3, ServerWait);
        // The two books come in no fixed order, so they are sorted before comparing; only the
        // make-new entry must be last.
        QStringList books = entries(dialog).mid(0, 2);
        books.sort();
        QCOMPARE(books, QStringList({u"Contacts"_s, u"Work & Clients"_s}));
        QCOMPARE(entries(dialog).last(), u"Make a new address book"_s);
        // Picks the row by its text, wherever it came; Return in the list then accepts it.
        list(dialog)->setCurrentRow(int(entries(dialog).indexOf(u"Work & Clients"_s)));
        press(Qt::Key_Return);
    });
    QVERIFY(choice);
    QCOMPARE(choice->addressBookName, u"Work & Clients"_s);
    // The link comes from the collection's path segment, not its display name: root +
    // "alice/work/".
    QCOMPARE(choice->link.addressBook, radicale.root() + u"alice/work/"_s);
}

void tst_ConnectServer::makesNewAddressBook_data()
{
    // With a group, the new book takes the group's name and the name field stays disabled; without
    // one, the name is typed.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("made");
    QTest::newRow("named after the group")
        << u"Pizza Delivery"_s << QString() << u"Pizza Delivery"_s;
    QTest::newRow("named as typed") << QString() << u"Holiday Cards"_s << u"Holiday Cards"_s;
}

void tst_ConnectServer::makesNewAddressBook()
{
    QFETCH(QString, group);
    QFETCH(QString, typed);
    QFETCH(QString, made);
    Radicale radicale;
    bool askedForName = false;
    const std::optional<ServerChoice> choice = Ask(group, [&](frmConnectServer* dialog) {
        auto* name = Child<QLineEdit>(dialog, "txtNewName");
        fillAndFind(radicale.root(), User, Password);
        QTRY_COMPARE_WITH_TIMEOUT(list(dialog)->count(), 2, ServerWait);
        // The name field is disabled until the make-new entry is current.
        QVERIFY(!name->isEnabled());
        // End makes the last row, the make-new entry, current.
        press(Qt::Key_End);
        QCOMPARE(name->isEnabled(), group.isEmpty());
        if (group.isEmpty()) {
            // OK without a name asks for one.
            press(Qt::Key_Return);
            QCOMPARE(status(dialog), u"Type a name for the new address book."_s);
            QCOMPARE(focused(), name);
            askedForName = true;
            typeKeys(typed);
        }
        press(Qt::Key_Return);
        // Making the book asks the server, so the dialog closes only once the server has answered.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), ServerWait);
    });
    QCOMPARE(askedForName, group.isEmpty());
    QVERIFY(choice);
    QCOMPARE(choice->addressBookName, made);
    const QUrl book(choice->link.addressBook);
    QVERIFY2(book.toString().startsWith(radicale.root() + u"alice/"_s),
             qPrintable(book.toString()));
    // A new collection, not the existing Contacts book.
    QVERIFY(book != radicale.server->addressBook());
    // There on the server, under the name given.
    QFile props(radicale.storage(book.path()) + u"/.Radicale.props"_s);
    QVERIFY2(props.open(QIODevice::ReadOnly), qPrintable(props.fileName()));
    // The collection's props file on disk holds the name it was made with.
    QVERIFY(props.readAll().contains(made.toUtf8()));
}

// The search runs beside the dialog: Find returns at once, the dialog says what it does, and
// closing it does not wait for the server.
void tst_ConnectServer::silentServerLeavesDialogLive()
{
    // The handler never answers, so the search waits on an open connection.
    auto silent = std::make_unique<RogueServer>([](QTcpSocket*, const RogueServer::Received&) {});
    int runningWhenClosed = -1;
    const std::optional<ServerChoice> choice = Ask(u"Friends"_s, [&](frmConnectServer* dialog) {
        fillAndFind(silent->url().toString(), User, Password);
        // One request received means the search is under way.
        QTRY_COMPARE_WITH_TIMEOUT(silent->received().size(), 1, ServerWait);
        QCOMPARE(status(dialog), u"Looking for address books..."_s);
        QVERIFY(!Child<QPushButton>(dialog, "cmdFind")->isEnabled());
        QVERIFY(!Child<QPushButton>(dialog, "cmdOK")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        // Read right after the close, while the one search is still running.
        runningWhenClosed = frmConnectServer::SearchesRunning();
    });
    QVERIFY(!choice);
    QCOMPARE(runningWhenClosed, 1);
    // Closing its connection ends the search, whose outcome finds the dialog gone.
    silent.reset();
    // The search's end shows as the count falling to 0.
    QTRY_COMPARE(frmConnectServer::SearchesRunning(), 0);
}

void tst_ConnectServer::untrustedCertificateAsked_data()
{
    QTest::addColumn<bool>("trust");
    QTest::newRow("trusted") << true;
    QTest::newRow("not trusted") << false;
}

void tst_ConnectServer::untrustedCertificateAsked()
{
    QFETCH(bool, trust);
    // Skipped when no openssl executable is found on the PATH.
    if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Starts from the default TLS configuration; MakeCertificate fills it in for the server and
    // gives the fingerprint.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QByteArray fingerprint;
    QVERIFY(MakeCertificate(folder.path(), &tls, &fingerprint));
    // An address book typed by its own address, which takes vCard 4.0.
    RogueServer server(
        [](QTcpSocket* socket, const RogueServer::Received& request) {
            // Every request gets a 207 multistatus that names the path asked for as one CardDAV
            // address book, "Secure", taking vCard 4.0.
            WriteAnswer(socket, "207 Multi-Status", "Content-Type: application/xml\r\n",
                        R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav"><d:response>
<d:href>)" + request.path + R"(</d:href><d:propstat><d:prop>
<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>
<d:displayname>Secure</d:displayname>
<c:supported-address-data><c:address-data-type content-type="text/vcard" version="4.0"/>
</c:supported-address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>
</d:response></d:multistatus>)");
        },
        &tls);
    // The address typed is the book itself, at /book/ on the server.
    const QString typed = server.url(u"/book/"_s).toString();

    DialogScript script;
    // Lets the connect dialog pass, then answers the certificate question with Yes or No as the
    // row says.
    script.leave(u"frmConnectServer"_s);
    script.then(DialogScript::press(trust ? QMessageBox::Yes : QMessageBox::No));
    QString statusShown;
    const std::optional<ServerChoice> choice = Ask(u"Friends"_s, [&](frmConnectServer* dialog) {
        fillAndFind(typed, User, Password);
        // Waits until the question was asked and answered, then until the status leaves the
        // searching text.
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), ServerWait);
        QTRY_VERIFY_WITH_TIMEOUT(status(dialog) != u"Looking for address books..."_s, ServerWait);
        statusShown = status(dialog);
        if (trust) {
            QCOMPARE(entries(dialog), QStringList{u"Secure"_s});
            // Back from the question, as the window manager gives it back.
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            press(Qt::Key_Return);
        }
    });
    QCOMPARE(script.seen().size(), 1);
    const DialogScript::Seen& asked = script.seen().front();
    QCOMPARE(asked.kind, u"message"_s);
    QCOMPARE(asked.title, u"Connect to Server"_s);
    // The question shows the fingerprint as MakeCertificate gave it; the pinned one below has its
    // colons removed and is lowercased, so "AB:CD" would become "abcd".
    QVERIFY2(asked.text.contains(QString::fromLatin1(fingerprint)), qPrintable(asked.text));
    QVERIFY2(asked.text.endsWith(u"Trust this certificate for 127.0.0.1?"_s),
             qPrintable(asked.text));
    QCOMPARE(asked.buttons, QStringList({u"Yes"_s, u"No"_s}));
    QCOMPARE(asked.defaultButton, u"No"_s);
    if (!trust) {
        QCOMPARE(statusShown, u"The server's certificate is not trusted, so nothing was sent to "
                              "the server."_s);
        QVERIFY(!choice);
        // The server received nothing: the question came before any request was sent.
        QVERIFY(server.received().isEmpty());
        return;
    }
    QVERIFY(choice);
    // The typed address is kept as the book's link, with the vCard version the server gave.
    QCOMPARE(choice->link.addressBook, typed);
    QCOMPARE(choice->link.vcardVersion, u"4.0"_s);
    QCOMPARE(choice->link.pinnedCertificate, fingerprint.replace(':', "").toLower());
    QCOMPARE(choice->addressBookName, u"Secure"_s);
}

QTEST_MAIN(tst_ConnectServer)
#include "tst_connectserver.moc"
