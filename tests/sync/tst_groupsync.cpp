/*
 * Tests two-way sync between one group's folder of cards and a CardDAV address book, with each
 * test run once against a Radicale server and once against a Xandikos server started in a
 * temporary folder. TestGroup holds a temporary book with one group, links it to the server and
 * syncs it. OtherClient reads and writes the address book directly over DavClient, standing in for
 * another client: it makes changes on the far side and checks what the sync put there. Each test
 * fills one or both sides, connects and syncs, then changes either side and syncs again, checking
 * the SyncSummary counts and each side's contents.
 */
#include "DavServers.h"
#include "TestBook.h"

#include "format/VCard.h"
#include "platform/FileName.h"
#include "store/Book.h"
#include "store/GroupStore.h"
#include "sync/Dav.h"
#include "sync/DavClient.h"
#include "sync/GroupSync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

// Lets QTest::addColumn and QFETCH carry the server kind as row data.
Q_DECLARE_METATYPE(DavServer::Kind)

namespace {

// The one group key passed to GroupFolderOf, SyncConnect and SyncGroup, so every helper below
// works on the same group.
const QByteArray kGroup = "Friends Group";

// Only Radicale gets the shared user and password. Any other kind gets default settings with no
// login filled in.
DavClientSettings loginFor(DavServer::Kind kind)
{
    DavClientSettings settings;
    if (kind == DavServer::Kind::Radicale) {
        settings.user = QString::fromLatin1(DavServer::User);
        settings.password = QString::fromLatin1(DavServer::Password);
    }
    return settings;
}

// A book of the test's own with one group, "Friends".
struct TestGroup
{
    // Declared before book on purpose: members are built in declaration order, so the temporary
    // folder exists before Book::In reads its path.
    QTemporaryDir dir;
    Book book = Book::In(QFile::encodeName(dir.path()));

    TestGroup()
    {
        // The groups subfolder is made before GroupCreate is called.
        REQUIRE_FIXTURE(dir.isValid(), "no temporary folder");
        QDir().mkpath(dir.path() + u"/groups"_s);
        GroupCreate(book, u"Friends"_s);
    }

    // The group's folder as a QString. Each card is one file in it, named after the card.
    QString folder() const { return QFile::decodeName(GroupFolderOf(book, kGroup)); }

    // Opening with WriteOnly truncates, so writing an existing name replaces the whole card. The
    // tests rely on this to change a card.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(folder() + u'/' + name);
        REQUIRE_FIXTURE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
                        "a card could not be written");
    }

    // Every card, by name, with its bytes.
    QMap<QString, QByteArray> cards() const
    {
        QMap<QString, QByteArray> cards;
        // QMap keeps names sorted, so keys() compares directly against sorted lists such as
        // {"Ann", "Bob", "Carol Jones"}.
        for (const QString& name : QDir(folder()).entryList(QDir::Files)) {
            QFile file(folder() + u'/' + name);
            REQUIRE_FIXTURE(file.open(QIODevice::ReadOnly), "a card could not be read");
            cards.insert(name, file.readAll());
        }
        return cards;
    }

    // Records the server root, the address book URL and vCard 3.0 as the group's link.
    // lostStateMakesNoDuplicate calls this a second time to start again from a new state.
    void connect(const DavServer& server)
    {
        SyncState link;
        link.server = server.root().toString();
        link.addressBook = server.addressBook().toString();
        link.vcardVersion = u"3.0"_s;
        SyncConnect(book, kGroup, link);
    }

    SyncSummary sync(DavClient& client, SyncOptions options = {})
    {
        return SyncGroup(book, kGroup, client, options);
    }
};

// The address book as another client sees it: each contact's href and vCard.
struct OtherClient
{
    DavClient client;
    QUrl book;

    QMap<QString, QByteArray> contacts()
    {
        // Lists the address book with a PROPFIND and expects a 207 multistatus.
        DavRequest list{"PROPFIND", book, Dav::PropfindEtags(), "application/xml", "1", {}, false};
        const DavResponse listed = client.send(list);
        REQUIRE_FIXTURE(listed.answered() && listed.status == 207,
                        "the address book was not listed");
        const Dav::ReadResult read = Dav::ReadMultistatus(listed.body, listed.url, 1 << 30);
        QMap<QString, QByteArray> contacts;
        for (const Dav::Response& response : read.multistatus.responses) {
            // The multistatus also has an entry for the address book itself. Only non-collection
            // entries are fetched with GET.
            if (response.collection)
                continue;
            const DavResponse got = client.send({"GET", response.url, {}, {}, {}, {}, false});
            REQUIRE_FIXTURE(got.answered() && got.status == 200, "a contact could not be read");
            // Keyed by URL path, the same form that remove() takes and pathOf returns.
            contacts.insert(response.url.path(), got.body);
        }
        return contacts;
    }

    // Each contact's FN, sorted.
    QStringList names()
    {
        QStringList names;
        for (const QByteArray& vcard : contacts()) {
            // Reads only the first contact of each vCard. A contact without FN adds no name, so
            // the list can be shorter than contacts().
            const Format::ReadResult read = Format::VCard::Read(vcard);
            for (const Format::Property& p : read.contacts.at(0).properties)
                if (p.name == u"FN")
                    names.append(p.values.at(0));
        }
        names.sort();
        return names;
    }

    // Stores the card at name + ".vcf", resolved against the book URL. For example, "carol"
    // becomes carol.vcf inside the book. Returns the server's ETag, which may be empty. A
    // non-empty ifMatch is passed along as the request's precondition.
    QByteArray put(const QString& name, const QByteArray& vcard, const QByteArray& ifMatch = {})
    {
        const DavResponse put = client.send({"PUT",
                                             book.resolved(QUrl(name + u".vcf"_s)),
                                             vcard,
                                             "text/vcard",
                                             {},
                                             ifMatch,
                                             ifMatch.isEmpty()});
        REQUIRE_FIXTURE(put.answered() && put.status >= 200 && put.status < 300,
                        "another client's contact was not stored");
        return put.etag;
    }

    void remove(const QString& path)
    {
        // Keeps the book URL's scheme, host and port and swaps in the path, which is a path as
        // returned by contacts().
        QUrl url = book;
        url.setPath(path);
        const DavResponse gone = client.send({"DELETE", url, {}, {}, {}, {}, false});
        REQUIRE_FIXTURE(gone.answered() && gone.status < 300, "a contact was not deleted");
    }
};

// The arguments fill %1, %2, %3 as fn, uid, tel, even though UID comes first in the text. fn fills
// both FN and the family part of N. For example, ("Dave", "uid-dave", "+49 170 2") gives FN:Dave
// and N:Dave;;;;.
QByteArray vcard(const QString& fn, const QString& uid, const QString& tel)
{
    return u"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%2\r\nFN:%1\r\nN:%1;;;;\r\nTEL;TYPE=CELL:%3\r\n"
           "END:VCARD\r\n"_s.arg(fn, uid, tel)
               .toUtf8();
}

// Everything a sync said went wrong, for a failed check's message.
QString why(const SyncSummary& summary)
{
    // A missing optional adds an empty part, so the text keeps the same three slots of " | "
    // separated parts.
    return QStringList{summary.error.value_or(QString()), summary.manyDeletes.value_or(QString()),
                       summary.notDone.join(u' ')}
        .join(u" | "_s);
}

// A substring match that returns the first path in sorted order. For example, "FN:Eve" would also
// match "FN:Eve Adams". Returns an empty string when no contact holds the bytes.
QString pathOf(QMap<QString, QByteArray> contacts, const QByteArray& holding)
{
    for (auto it = contacts.cbegin(); it != contacts.cend(); ++it)
        if (it.value().contains(holding))
            return it.key();
    return {};
}

// Logs why the sync failed, because QVERIFY at the call sites sees only the bool.
bool synced(TestGroup& group, DavClient& client)
{
    const SyncSummary summary = group.sync(client);
    if (!summary.succeeded())
        qWarning("%s", qPrintable(why(summary)));
    return summary.succeeded();
}

} // namespace

class tst_GroupSync : public QObject
{
    Q_OBJECT

private slots:
    // Each _data function adds the same two rows, so every test runs once per server kind.
    void firstSyncMeetsBothSidesThenRests_data() { servers(); }
    void firstSyncMeetsBothSidesThenRests();
    void sameNamesFetchedTakeNumberedCards_data() { servers(); }
    void sameNamesFetchedTakeNumberedCards();
    void changesTravelBothWays_data() { servers(); }
    void changesTravelBothWays();
    void changedOnBothSidesKeepsBoth_data() { servers(); }
    void changedOnBothSidesKeepsBoth();
    void emptiedAddressBookAsksFirst_data() { servers(); }
    void emptiedAddressBookAsksFirst();
    void lostStateMakesNoDuplicate_data() { servers(); }
    void lostStateMakesNoDuplicate();
    void twoBooksConverge_data() { servers(); }
    void twoBooksConverge();

private:
    static void servers()
    {
        QTest::addColumn<DavServer::Kind>("kind");
        QTest::newRow("radicale") << DavServer::Kind::Radicale;
        QTest::newRow("xandikos") << DavServer::Kind::Xandikos;
    }

    // QFETCH reads the current row, so this works only inside a test function that has data. The
    // caller owns storage, which must outlive the server.
    std::unique_ptr<DavServer> start(QTemporaryDir& storage)
    {
        QFETCH(DavServer::Kind, kind);
        QString error;
        auto server = DavServer::start(kind, storage.path(), &error);
        REQUIRE_FIXTURE(server, qPrintable(error));
        return server;
    }
};

void tst_GroupSync::firstSyncMeetsBothSidesThenRests()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    const auto server = start(storage);
    OtherClient other{DavClient(loginFor(kind)), server->addressBook()};
    // Carol exists only on the server before the first sync; Ann and Bob exist only in the folder.
    other.put(u"carol"_s, vcard(u"Carol Jones"_s, u"uid-carol"_s, u"+49 170 1"_s));

    TestGroup group;
    // Plain-text cards, not vCards. They still come back unchanged through the copy further down.
    group.write(u"Ann Smith"_s, "Mobile: +1 555 0100\r\nMet at the \"fair\"; likes tea.\r\n");
    group.write(u"Bob"_s, "E-mail: bob@example.com\r\n");
    group.connect(*server);
    DavClient client(loginFor(kind));
    const SyncSummary first = group.sync(client);
    QVERIFY2(first.succeeded(), qPrintable(why(first)));
    // Ann and Bob are sent, and Carol is fetched into a card named after her FN.
    QCOMPARE(first.sent, 2);
    QCOMPARE(first.fetched, 1);
    QCOMPARE(group.cards().keys(), (QStringList{u"Ann Smith"_s, u"Bob"_s, u"Carol Jones"_s}));
    QVERIFY(group.cards()[u"Carol Jones"_s].contains("+49 170 1"));
    QCOMPARE(other.names(), (QStringList{u"Ann Smith"_s, u"Bob"_s, u"Carol Jones"_s}));

    // Nothing changed: one question to the server, nothing written on either side.
    const QMap<QString, QByteArray> before = other.contacts();
    const SyncSummary second = group.sync(client);
    QVERIFY2(second.succeeded(), qPrintable(why(second)));
    // With no change on either side, the sync needs exactly one request.
    QCOMPARE(second.requests, 1);
    QCOMPARE(second.sent + second.fetched + second.deletedHere + second.deletedThere, 0);
    QCOMPARE(other.contacts(), before);

    // What went up comes back byte for byte into another book.
    TestGroup copy;
    copy.connect(*server);
    // A fresh book with no cards linked to the same server fetches everything. Its cards must
    // equal the first book's byte for byte.
    const SyncSummary down = copy.sync(client);
    QVERIFY2(down.succeeded(), qPrintable(why(down)));
    QCOMPARE(copy.cards(), group.cards());
}

// Two contacts of one name, and one after them: the second takes "NAME (2)", each card is
// recorded with its own contact, and the state, which refuses a card of two rows, is written.
void tst_GroupSync::sameNamesFetchedTakeNumberedCards()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    const auto server = start(storage);
    OtherClient other{DavClient(loginFor(kind)), server->addressBook()};
    other.put(u"a"_s, vcard(u"Dana White"_s, u"uid-a"_s, u"+49 170 1"_s));
    other.put(u"b"_s, vcard(u"Dana White"_s, u"uid-b"_s, u"+49 170 2"_s));
    other.put(u"c"_s, vcard(u"Eve Adams"_s, u"uid-c"_s, u"+49 170 3"_s));

    TestGroup group;
    group.connect(*server);
    DavClient client(loginFor(kind));
    const SyncSummary first = group.sync(client);
    QVERIFY2(first.succeeded(), qPrintable(why(first)));
    QCOMPARE(first.fetched, 3);
    const QMap<QString, QByteArray> cards = group.cards();
    QCOMPARE(cards.keys(), (QStringList{u"Dana White"_s, u"Dana White (2)"_s, u"Eve Adams"_s}));
    QVERIFY(cards[u"Eve Adams"_s].contains("+49 170 3"));
    // Exactly one of the two Dana cards holds +49 170 1, whichever order the server listed them
    // in; != acts as exclusive or here.
    QVERIFY(cards[u"Dana White"_s].contains("+49 170 1") !=
            cards[u"Dana White (2)"_s].contains("+49 170 1"));

    // Each card changed here goes to its own contact, and nothing else moves.
    // "Changed here N." rather than the card's name, which one name holds in another.
    const auto marker = [&](const QString& card) {
        // Index in the sorted names: Dana White gives 0, Dana White (2) gives 1, Eve Adams gives
        // 2.
        return "Changed here " + QByteArray::number(cards.keys().indexOf(card)) + '.';
    };
    for (auto it = cards.cbegin(); it != cards.cend(); ++it)
        group.write(it.key(), it.value() + marker(it.key()) + "\r\n");
    const SyncSummary second = group.sync(client);
    QVERIFY2(second.succeeded(), qPrintable(why(second)));
    QCOMPARE(second.sent, 3);
    QCOMPARE(second.fetched + second.deletedHere + second.deletedThere, 0);
    const QMap<QString, QByteArray> there = other.contacts();
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
        // "+49 170 " is 8 bytes, so 9 bytes from its start take the whole number, for example "+49
        // 170 3". The server contact holding that number must carry this card's marker.
        const QByteArray tel = it.value().mid(it.value().indexOf("+49 170 "), 9);
        QVERIFY2(there[pathOf(there, tel)].contains(marker(it.key())), qPrintable(it.key()));
    }
}

void tst_GroupSync::changesTravelBothWays()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    const auto server = start(storage);
    OtherClient other{DavClient(loginFor(kind)), server->addressBook()};
    const QByteArray carolTag =
        other.put(u"carol"_s, vcard(u"Carol Jones"_s, u"uid-carol"_s, u"+49 170 1"_s));
    other.put(u"dave"_s, vcard(u"Dave"_s, u"uid-dave"_s, u"+49 170 2"_s));
    TestGroup group;
    group.write(u"Ann"_s, "Mobile: +1 555 0100\r\n");
    group.write(u"Bob"_s, "Mobile: +1 555 0101\r\n");
    group.write(u"Eve"_s, "Mobile: +1 555 0102\r\n");
    group.connect(*server);
    DavClient client(loginFor(kind));
    QVERIFY(synced(group, client));

    // Here: Ann changed, Bob deleted, Eve renamed. There: Carol changed and renamed, Dave
    // deleted.
    const QString eve = pathOf(other.contacts(), "FN:Eve");
    group.write(u"Ann"_s, "Mobile: +1 555 0199\r\n");
    QVERIFY(QFile::remove(group.folder() + u"/Bob"_s));
    QVERIFY(QFile::rename(group.folder() + u"/Eve"_s, group.folder() + u"/Eve Adams"_s));
    QString carol = pathOf(other.contacts(), "uid-carol");
    QByteArray etag = carolTag;
    // Without a strong ETag, the conditional PUT below cannot be made, so the test is skipped
    // instead of failed.
    if (etag.isEmpty() || etag.startsWith("W/")) {
        QSKIP("the server gave no strong ETag for a PUT");
    }
    // Same href (carol.vcf) and UID, but a new FN and number. The sync must treat this as a change
    // plus rename, not as a new contact.
    other.put(u"carol"_s, vcard(u"Carol Miller"_s, u"uid-carol"_s, u"+49 170 9"_s), etag);
    other.remove(pathOf(other.contacts(), "uid-dave"));

    const SyncSummary summary = group.sync(client);
    QVERIFY2(summary.succeeded(), qPrintable(why(summary)));
    QCOMPARE(summary.notDone, QStringList());
    QCOMPARE(group.cards().keys(), (QStringList{u"Ann"_s, u"Carol Miller"_s, u"Eve Adams"_s}));
    QVERIFY(group.cards()[u"Carol Miller"_s].contains("+49 170 9"));
    QCOMPARE(other.names(), (QStringList{u"Ann"_s, u"Carol Miller"_s, u"Eve Adams"_s}));
    QCOMPARE(pathOf(other.contacts(), "FN:Eve Adams"), eve); // a rename keeps the address
    // Substring lookup: "Ann" is found in FN:Ann.
    QVERIFY(other.contacts()[pathOf(other.contacts(), "Ann")].contains("+1 555 0199"));
    QCOMPARE(pathOf(other.contacts(), "uid-carol"), carol); // a rename keeps the address
}

void tst_GroupSync::changedOnBothSidesKeepsBoth()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    const auto server = start(storage);
    OtherClient other{DavClient(loginFor(kind)), server->addressBook()};
    TestGroup group;
    group.write(u"Ann"_s, "Mobile: +1 555 0100\r\n");
    group.write(u"Bob"_s, "Mobile: +1 555 0101\r\n");
    group.write(u"Cy"_s, "Mobile: +1 555 0102\r\n");
    group.connect(*server);
    DavClient client(loginFor(kind));
    QVERIFY(synced(group, client));

    // Ann changed on both sides; Bob deleted here but changed there.
    QMap<QString, QByteArray> contacts = other.contacts();
    for (const char* name : {"Ann", "Bob"}) {
        const QString path = pathOf(contacts, QByteArray("FN:") + name);
        QByteArray changed = contacts[path];
        // Turns 0100 into 0900 and 0101 into 0901, which is how the cards are told apart later.
        changed.replace("+1 555 01", "+1 555 09");
        const DavResponse put = other.client.send(
            {"PUT", server->root().resolved(QUrl(path)), changed, "text/vcard", {}, {}, false});
        QVERIFY(put.answered() && put.status < 300);
    }
    group.write(u"Ann"_s, "Mobile: +1 555 0100\r\nChanged here.\r\n");
    QVERIFY(QFile::remove(group.folder() + u"/Bob"_s));

    const SyncSummary summary = group.sync(client);
    QVERIFY2(summary.succeeded(), qPrintable(why(summary)));
    // Ann was changed on both sides, so both versions are kept: the server's version becomes the
    // card "Ann (2)". Bob was deleted here but changed there, so he is brought back instead of
    // deleted.
    QCOMPARE(summary.keptBoth.size(), 1);
    QCOMPARE(summary.broughtBack, QStringList{u"Bob"_s});
    const QMap<QString, QByteArray> cards = group.cards();
    QCOMPARE(cards.keys(), (QStringList{u"Ann"_s, u"Ann (2)"_s, u"Bob"_s, u"Cy"_s}));
    QVERIFY(cards[u"Ann"_s].contains("Changed here."));
    QVERIFY(cards[u"Ann (2)"_s].contains("+1 555 0900"));
    QVERIFY(cards[u"Bob"_s].contains("+1 555 0901"));
    QCOMPARE(other.names(), (QStringList{u"Ann"_s, u"Ann (2)"_s, u"Bob"_s, u"Cy"_s}));

    // Both sides now hold the same; the next sync has nothing to do.
    const SyncSummary again = group.sync(client);
    QVERIFY2(again.succeeded(), qPrintable(why(again)));
    QCOMPARE(again.sent + again.fetched + again.deletedHere + again.deletedThere, 0);
}

void tst_GroupSync::emptiedAddressBookAsksFirst()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    const auto server = start(storage);
    OtherClient other{DavClient(loginFor(kind)), server->addressBook()};
    TestGroup group;
    for (const QString& name : {u"Ann"_s, u"Bob"_s, u"Cy"_s})
        group.write(name, "Note: " + name.toUtf8() + "\r\n");
    group.connect(*server);
    DavClient client(loginFor(kind));
    QVERIFY(synced(group, client));
    // Empties the address book from the other side, so the next sync would delete every card here.
    for (const QString& path : other.contacts().keys())
        other.remove(path);

    const SyncSummary refused = group.sync(client);
    // The failure message also shows deletedHere, to tell whether the sync deleted cards anyway.
    QVERIFY2(refused.manyDeletes, qPrintable(why(refused) + QString::number(refused.deletedHere)));
    QVERIFY2(refused.manyDeletes->contains(u"delete 3 of the group's 3 cards"_s),
             qPrintable(*refused.manyDeletes));
    // The refused sync must leave all three cards in place.
    QCOMPARE(group.cards().size(), 3);

    SyncOptions allowed;
    allowed.allowManyDeletes = true;
    // The same sync with allowManyDeletes set carries out the three deletions.
    const SyncSummary done = group.sync(client, allowed);
    QVERIFY2(done.succeeded(), qPrintable(why(done)));
    QCOMPARE(done.deletedHere, 3);
    QCOMPARE(group.cards().size(), 0);
}

void tst_GroupSync::lostStateMakesNoDuplicate()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    const auto server = start(storage);
    OtherClient other{DavClient(loginFor(kind)), server->addressBook()};
    other.put(u"carol"_s, vcard(u"Carol"_s, u"uid-carol"_s, u"+49 170 1"_s));
    TestGroup group;
    group.write(u"Ann"_s, "Mobile: +1 555 0100\r\n");
    group.connect(*server);
    DavClient client(loginFor(kind));
    QVERIFY(synced(group, client));
    const QMap<QString, QByteArray> cards = group.cards();
    const QMap<QString, QByteArray> contacts = other.contacts();

    // The state is gone (a damaged one, a book restored without it): connect again.
    group.connect(*server);
    // A card added after the state was replaced. It must be the only thing sent.
    group.write(u"New"_s, "Mobile: +1 555 0200\r\n");
    const SyncSummary summary = group.sync(client);
    QVERIFY2(summary.succeeded(), qPrintable(why(summary)));
    QCOMPARE(summary.sent, 1);
    // The existing card and contact must be matched with each other, not fetched or sent again as
    // duplicates.
    QCOMPARE(summary.fetched, 0);
    QCOMPARE(summary.deletedHere + summary.deletedThere, 0);
    QCOMPARE(group.cards().size(), cards.size() + 1);
    QCOMPARE(other.contacts().size(), contacts.size() + 1);
}

void tst_GroupSync::twoBooksConverge()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    const auto server = start(storage);
    DavClient client(loginFor(kind));
    TestGroup laptop;
    TestGroup desktop;
    laptop.write(u"Ann"_s, "Mobile: +1 555 0100\r\n");
    desktop.write(u"Bob"_s, "Mobile: +1 555 0101\r\n");
    laptop.connect(*server);
    desktop.connect(*server);
    // Order matters. Laptop sends Ann; desktop sends Bob and fetches Ann; laptop then fetches Bob.
    // Both books share one DavClient.
    for (TestGroup* group : {&laptop, &desktop, &laptop})
        QVERIFY(synced(*group, client));
    QCOMPARE(laptop.cards(), desktop.cards());

    laptop.write(u"Ann"_s, "Mobile: +1 555 0100\r\nNow in Paris.\r\n");
    QVERIFY(QFile::remove(desktop.folder() + u"/Bob"_s));
    desktop.write(u"Cy"_s, "Mobile: +1 555 0102\r\n");
    // Same order: laptop sends its change to Ann; desktop deletes Bob there, sends Cy and fetches
    // Ann; laptop then deletes Bob and fetches Cy.
    for (TestGroup* group : {&laptop, &desktop, &laptop})
        QVERIFY(synced(*group, client));
    QCOMPARE(laptop.cards(), desktop.cards());
    QCOMPARE(laptop.cards().keys(), (QStringList{u"Ann"_s, u"Cy"_s}));
    QVERIFY(desktop.cards()[u"Ann"_s].contains("Now in Paris."));
}

int main(int argc, char** argv)
{
    // The application object is created before qExec, which gets argv and so can run chosen
    // functions or rows.
    QCoreApplication app(argc, argv);
    tst_GroupSync test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_groupsync.moc"
