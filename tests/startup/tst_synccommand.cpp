/*
 * Runs SyncCommand's Connect, Sync and Disconnect against a Radicale server started in a temporary
 * folder. Each call goes through the run helper, which captures the status and both streams. The
 * one test walks a fixed sequence: password files that are refused, a connect that sends the
 * group's two cards, an idle sync, an ambiguous connect once a second address book exists, a sync
 * that would empty the server's book, and a disconnect. Each step relies on what the earlier steps
 * left on disk and on the server, so the steps cannot be reordered freely.
 */
#include "../TestBook.h"
#include "../sync/DavServers.h"
#include "CapturedStream.h"

#include "startup/SyncCommand.h"
#include "store/GroupStore.h"
#include "sync/DavClient.h"
#include "sync/Discovery.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The sync's commands through their seam, against a real Radicale with a user and a password:
// what each prints, its status, and what it leaves in the book.
class tst_SyncCommand : public QObject
{
    Q_OBJECT

private slots:
    void connectSyncDisconnect();
};

namespace {

// The status and both streams' text from one command run.
struct Said
{
    int status;
    QByteArray out;
    QByteArray err;
};

// Accepts any callable that takes the out and err FILE pointers and returns a status, and reads
// both streams back after it returns.
template <typename Command> Said run(const Command& command)
{
    CapturedStream out;
    CapturedStream err;
    const int status = command(out.stream(), err.stream());
    return {status, out.text(), err.text()};
}

} // namespace

void tst_SyncCommand::connectSyncDisconnect()
{
    QTemporaryDir storage;
    QString error;
    // storage is declared first, so the server is destroyed before its temporary folder. On
    // failure, error is filled in and shown by QVERIFY2.
    const auto server = DavServer::start(DavServer::Kind::Radicale, storage.path(), &error);
    QVERIFY2(server, qPrintable(error));
    TestBook book;
    book.makeFolder(u"groups/Friends"_s);
    book.write(u"groups/Friends Group"_s, {});
    book.write(u"groups/Friends/Ann"_s, "Mobile: +1 555 0100\r\n");
    book.write(u"groups/Friends/Bob"_s, "Mobile: +1 555 0101\r\n");
    // The file ends in a newline while the login below uses "wonder land" alone, so a successful
    // connect shows the newline is not sent as part of the password.
    book.write(u"password"_s, "wonder land\n");
    book.write(u"wrong"_s, "not it\n");
    const QByteArray password = QFile::encodeName(book.root() + u"/password"_s);
    const QByteArray wrong = QFile::encodeName(book.root() + u"/wrong"_s);
    // Only "wrong" is made owner-only here, so it passes the permission check and fails at the
    // server. The password file keeps its default mode for the first connect.
    QVERIFY(QFile::setPermissions(QFile::decodeName(wrong), QFile::ReadOwner | QFile::WriteOwner));
    const QString root = server->root().toString();
    const auto connect = [&](const QString& group, const QByteArray& file) {
        return run([&](std::FILE* out, std::FILE* err) {
            return SyncCommand::Connect(book.book(), group, root, u"alice"_s, file, out, err);
        });
    };
    const auto sync = [&](const QStringList& groups) {
        return run([&](std::FILE* out, std::FILE* err) {
            return SyncCommand::Sync(book.book(), groups, password, out, err);
        });
    };

    // A password file that others may read is refused before anything is asked of the server.
    Said said = connect(u"Friends"_s, password);
    QCOMPARE(said.status, SyncCommand::kFailed);
    QVERIFY2(said.err.contains("may be read or changed by others"), said.err.constData());
    // A failed connect must leave no .Friends.dav file behind.
    QVERIFY(!book.exists(u"groups/.Friends.dav"_s));
    QVERIFY(
        QFile::setPermissions(QFile::decodeName(password), QFile::ReadOwner | QFile::WriteOwner));

    said = connect(u"Friends"_s, wrong);
    QCOMPARE(said.status, SyncCommand::kFailed);
    QVERIFY2(said.err.contains("refused"), said.err.constData());
    QVERIFY(!book.exists(u"groups/.Friends.dav"_s));

    // With the password file now owner-only, the connect succeeds, prints the address book's URL
    // and sends both cards, Ann and Bob.
    said = connect(u"Friends"_s, password);
    QCOMPARE(said.err, QByteArray());
    QCOMPARE(said.status, SyncCommand::kDone);
    QCOMPARE(said.out, "Friends: connected to Contacts (" + server->addressBook().toEncoded() +
                           ")\nFriends: 2 sent\n");
    // No group is named, yet the output reports Friends, and nothing has changed since the
    // connect.
    said = sync({});
    QCOMPARE(said.status, SyncCommand::kDone);
    QCOMPARE(said.out, "Friends: nothing to do\n"_ba);

    // A second address book: the address names which.
    DavClientSettings login;
    login.user = u"alice"_s;
    login.password = u"wonder land"_s;
    DavClient client(login);
    const auto made =
        MakeAddressBook(client, server->root().resolved(QUrl(u"alice/"_s)), u"Work"_s);
    QVERIFY(std::holds_alternative<AddressBookInfo>(made));
    // Once the Work book exists, the server root alone no longer picks one book, so the connect
    // fails and its error gives the new book's URL.
    said = connect(u"Work"_s, password);
    QCOMPARE(said.status, SyncCommand::kFailed);
    QVERIFY2(said.err.contains("the server has 2 address books; give the address of the one"),
             said.err.constData());
    QVERIFY2(said.err.contains(std::get<AddressBookInfo>(made).url.toEncoded()),
             said.err.constData());

    // An emptied address book deletes nothing from the command line.
    const QDir friends(book.root() + u"/groups/Friends"_s);
    // Removing both card files empties the group, so a sync would delete both of the server's
    // contacts; the command refuses with kFailed instead.
    for (const QString& name : friends.entryList(QDir::Files))
        QVERIFY(QFile::remove(friends.filePath(name)));
    said = sync({u"Friends"_s});
    QCOMPARE(said.status, SyncCommand::kFailed);
    QVERIFY2(said.err.contains("would delete 2 of the address book's 2 contacts"),
             said.err.constData());

    said = run([&](std::FILE* out, std::FILE* err) {
        return SyncCommand::Disconnect(book.book(), u"Friends"_s, out, err);
    });
    QCOMPARE(said.status, SyncCommand::kDone);
    // Disconnect removes .Friends.dav but keeps the "Friends Group" file, and a later sync then
    // finds no connected group.
    QVERIFY(!book.exists(u"groups/.Friends.dav"_s));
    QVERIFY(book.exists(u"groups/Friends Group"_s));
    said = sync({});
    QCOMPARE(said.status, SyncCommand::kFailed);
    QVERIFY2(said.err.contains("no group is connected"), said.err.constData());
}

QTEST_GUILESS_MAIN(tst_SyncCommand)
#include "tst_synccommand.moc"
