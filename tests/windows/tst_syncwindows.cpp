/*
 * Runs the main window's sync against a Radicale server started in a temporary folder, with the
 * session bus pointed at nothing so the password is asked through a dialog each time. SyncedWindow
 * builds a main window whose Friends group holds the given cards, links that group to the server's
 * address book and selects it. Its f5 presses F5, scripts the answers to each dialog in order, and
 * waits until the window's syncs are no longer busy and every answer is used. contactsThere asks
 * the server directly how many contacts it holds, so each test can check what a sync did there.
 */
#include "../sync/DavServers.h"
#include "WindowTestSupport.h"

#include "store/GroupStore.h"
#include "sync/Dav.h"
#include "sync/DavClient.h"
#include "sync/GroupSync.h"
#include "windows/GroupSyncs.h"

#include <QAction>
#include <QInputDialog>
#include <QTest>

using namespace Qt::StringLiterals;

// The windows' syncs against a real Radicale, with no secret store: the password is asked.
class tst_SyncWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No secret store answers here, at once, whatever the machine runs.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        PrepareAsStartUpDoes();
    }
    void f5SyncsAndTheListSaysSo();
    void manyDeletesAreAskedFirst();
    void aCardOpenInItsWindowIsLeftAlone();
    void disconnectKeepsTheCards();
    void cleanup() { VerifyNoWindowLeftOpen(); }

private:
    // Used only by f5SyncsAndTheListSaysSo, which keeps its server for the test object's life; the
    // other tests start their own server on a temporary folder that goes when the test returns.
    std::unique_ptr<DavServer> m_server;
    // Where the member server keeps its data; removed with the test object.
    QTemporaryDir m_storage;
};

namespace {

// The group's key, as SyncConnect, SetCardOpen, SyncCard and IsConnected take it; the list shows
// the group as "Friends Group".
const QByteArray kFriends = "Friends Group";

struct SyncedWindow : MainWindow
{
    // A default member initializer, so it runs before the constructor's body, which then stops the
    // test if the main window has no child named "syncs".
    GroupSyncs* syncs = main.findChild<GroupSyncs*>(u"syncs"_s);

    // Writes each card as a file named by its key under groups/Friends, then links the group to
    // the server's address book as DavServer::User with vCard 3.0, and selects the group so that
    // F5 and note() act on it.
    SyncedWindow(const DavServer& server, const QMap<QString, QByteArray>& cards)
        : MainWindow({u"Friends"_s})
    {
        REQUIRE_FIXTURE(syncs, "the main window has no syncs");
        for (auto it = cards.cbegin(); it != cards.cend(); ++it)
            book.write(u"groups/Friends/"_s + it.key(), it.value());
        SyncState link;
        link.server = server.root().toString();
        link.user = QString::fromLatin1(DavServer::User);
        link.addressBook = server.addressBook().toString();
        link.vcardVersion = u"3.0"_s;
        // Linked after the cards are written, so the first F5 finds both the link and the cards to
        // send.
        SyncConnect(book.book(), kFriends, link);
        select(list(), u"Friends Group"_s);
    }

    // Presses F5 in the main window, answering the password prompt and then `more`; waits for
    // the sync to end.
    QList<DialogScript::Seen> f5(const QString& password,
                                 const QList<DialogScript::Answer>& more = {})
    {
        DialogScript script;
        script.then(DialogScript::type(password));
        for (const DialogScript::Answer& answer : more)
            script.then(answer);
        // The key works in the active window, which the last dialog gave back.
        main.activateWindow();
        REQUIRE_FIXTURE(QTest::qWaitForWindowActive(&main), "the main window is not active");
        QTest::keyClick(&main, Qt::Key_F5);
        // Both conditions are needed: the sync may end before the last scripted dialog is
        // answered, or the reverse. 30 seconds is the cap.
        REQUIRE_FIXTURE(QTest::qWaitFor([&] { return !syncs->Busy() && script.done(); }, 30000),
                        "the sync did not end");
        // Any dialog the script did not expect fails the fixture, so a test never passes past an
        // unplanned question.
        REQUIRE_FIXTURE(script.unexpected() == 0, "a dialog came that was not expected");
        // In the order shown; entry 0 is always the first password prompt, since the script's
        // first answer types the password.
        return script.seen();
    }

    QString note()
    {
        return list()->model()->index(list()->SelectedIndex(), 0).data(Qt::ToolTipRole).toString();
    }

    int contactsThere(const DavServer& server)
    {
        // Its own login with the right password, so counting works even after a test typed a wrong
        // one.
        DavClientSettings login;
        login.user = QString::fromLatin1(DavServer::User);
        login.password = QString::fromLatin1(DavServer::Password);
        DavClient client(login);
        const DavResponse listed = client.send({"PROPFIND",
                                                server.addressBook(),
                                                Dav::PropfindEtags(),
                                                "application/xml",
                                                "1",
                                                {},
                                                false});
        REQUIRE_FIXTURE(listed.answered() && listed.status == 207, "no listing");
        int count = 0;
        // A depth-1 listing also returns the address book itself as a collection, which is not
        // counted: two cards come back as three responses, of which two count.
        for (const Dav::Response& r :
             Dav::ReadMultistatus(listed.body, listed.url, 1 << 26).multistatus.responses)
            count += !r.collection;
        return count;
    }
};

} // namespace

void tst_SyncWindows::f5SyncsAndTheListSaysSo()
{
    QString error;
    m_server = DavServer::start(DavServer::Kind::Radicale, m_storage.path(), &error);
    QVERIFY2(m_server, qPrintable(error));
    // One card, so a good first sync leaves exactly one contact on the server.
    SyncedWindow w(*m_server, {{u"Ann"_s, "Mobile: +1 555 0100\r\n"}});

    const QList<DialogScript::Seen> seen = w.f5(QString::fromLatin1(DavServer::Password));
    // Entry 0 is the password prompt, naming the user and the server.
    QCOMPARE(seen.at(0).text, u"Password for alice at 127.0.0.1:"_s);
    QVERIFY2(w.note().startsWith(u"Synced with 127.0.0.1 at "_s), qPrintable(w.note()));
    // The accessible description carries the same note as the tooltip, for screen readers.
    QCOMPARE(w.list()
                 ->model()
                 ->index(w.list()->SelectedIndex(), 0)
                 .data(Qt::AccessibleDescriptionRole)
                 .toString(),
             w.note());
    QCOMPARE(w.contactsThere(*m_server), 1);

    // A wrong password is asked again once; then the sync says why it stopped.
    const QList<DialogScript::Seen> wrong = w.f5(
        u"not it"_s, {DialogScript::type(u"still not it"_s), DialogScript::press(QMessageBox::Ok)});
    // Entry 0 took "not it"; entry 1 is the second prompt, which says the first password was
    // refused and took "still not it"; entry 2 is the message answered with Ok.
    QVERIFY2(wrong.at(1).text.startsWith(u"The server refused the password for alice"_s),
             qPrintable(wrong.at(1).text));
    QVERIFY2(wrong.at(2).text.contains(u"refused the user name or password"_s),
             qPrintable(wrong.at(2).text));
    QVERIFY2(w.note().startsWith(u"Not synced at "_s), qPrintable(w.note()));
    w.main.close();
}

void tst_SyncWindows::manyDeletesAreAskedFirst()
{
    QString error;
    QTemporaryDir storage;
    const auto server = DavServer::start(DavServer::Kind::Radicale, storage.path(), &error);
    QVERIFY2(server, qPrintable(error));
    // Two cards, so that deleting both locally would delete every contact on the server.
    SyncedWindow w(*server, {{u"Ann"_s, "Mobile: 1\r\n"}, {u"Bob"_s, "Mobile: 2\r\n"}});
    w.f5(QString::fromLatin1(DavServer::Password));
    QCOMPARE(w.contactsThere(*server), 2);
    QDir friends(w.book.root() + u"/groups/Friends"_s);
    // Removes every card file behind the window's back, so the next sync sees both contacts gone
    // locally.
    for (const QString& name : friends.entryList(QDir::Files))
        QVERIFY(friends.remove(name));

    const QList<DialogScript::Seen> refused =
        w.f5(QString::fromLatin1(DavServer::Password), {DialogScript::press(QMessageBox::No)});
    // Entry 0 is the password prompt; entry 1 is the question before deleting, whose default is
    // No.
    QVERIFY2(refused.at(1).text.contains(u"delete 2 of the address book's 2 contacts"_s),
             qPrintable(refused.at(1).text));
    QCOMPARE(refused.at(1).defaultButton, u"No"_s);
    // No was pressed: the server keeps both contacts and the note says the sync stopped.
    QCOMPARE(w.contactsThere(*server), 2);
    QVERIFY2(w.note().startsWith(u"Not synced at "_s), qPrintable(w.note()));

    w.f5(QString::fromLatin1(DavServer::Password), {DialogScript::press(QMessageBox::Yes)});
    // Yes was pressed: the deletes went through and the server is empty.
    QCOMPARE(w.contactsThere(*server), 0);
    w.main.close();
}

void tst_SyncWindows::aCardOpenInItsWindowIsLeftAlone()
{
    QString error;
    QTemporaryDir storage;
    const auto server = DavServer::start(DavServer::Kind::Radicale, storage.path(), &error);
    QVERIFY2(server, qPrintable(error));
    SyncedWindow w(*server, {{u"Ann"_s, "Mobile: 1\r\n"}, {u"Bob"_s, "Mobile: 2\r\n"}});
    // Marked open before the first sync, so that sync leaves Ann aside and sends only Bob.
    w.syncs->SetCardOpen(kFriends, "Ann", true);
    w.f5(QString::fromLatin1(DavServer::Password));
    QCOMPARE(w.contactsThere(*server), 1); // Bob went; Ann waits for her window

    w.syncs->SetCardOpen(kFriends, "Ann", false);
    DialogScript script;
    script.then(DialogScript::type(QString::fromLatin1(DavServer::Password)));
    // With Ann closed, a sync of that one card sends her; the password is asked again.
    w.syncs->SyncCard(kFriends, "Ann");
    // Waits as f5 does, but without checking for unexpected dialogs.
    QVERIFY(QTest::qWaitFor([&] { return !w.syncs->Busy() && script.done(); }, 30000));
    QCOMPARE(w.contactsThere(*server), 2);
    w.main.close();
}

void tst_SyncWindows::disconnectKeepsTheCards()
{
    QString error;
    QTemporaryDir storage;
    const auto server = DavServer::start(DavServer::Kind::Radicale, storage.path(), &error);
    QVERIFY2(server, qPrintable(error));
    SyncedWindow w(*server, {{u"Ann"_s, "Mobile: 1\r\n"}});
    QAction* disconnect = nullptr;
    // Looks up the action by its text among the main window's actions; if several matched, the
    // last one would be used.
    for (QAction* action : w.main.actions())
        if (action->text() == u"Disconnect"_s)
            disconnect = action;
    QVERIFY(disconnect);
    DialogScript script;
    script.then(DialogScript::press(QMessageBox::Yes));
    disconnect->trigger();
    // Checked without waiting, so the question must be asked and answered before trigger returns.
    QVERIFY(script.done());
    QVERIFY(script.seen().at(0).text.startsWith(u"Disconnect the group Friends"_s));
    QVERIFY(!w.syncs->IsConnected(kFriends));
    // Disconnecting removes the link only: Ann's card file is still in the book.
    QVERIFY(w.book.exists(u"groups/Friends/Ann"_s));
    w.main.close();
}

QTEST_MAIN(tst_SyncWindows)
#include "tst_syncwindows.moc"
