/*
 * Gives the sync tests both sides of a link. SyncTestGroup makes a book in a temporary folder with
 * one group, reads and writes that group's card files, links it to an address book with connect,
 * and syncs it through a DavClient. OtherClient reads and writes the same address book directly,
 * so a test can compare the two sides. connect must come before sync. NamesIn, VCardOf and WhyNot
 * turn cards and summaries into values and messages for checks.
 */
#pragma once

// A book with one group linked to an address book, and the address book as another client sees
// it: what the sync's fault and interoperability tests share.

#include "DavServers.h"
#include "TestBook.h"

#include "format/VCard.h"
#include "store/Book.h"
#include "store/GroupStore.h"
#include "sync/Dav.h"
#include "sync/DavClient.h"
#include "sync/GroupSync.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

// The group key every helper below passes to the store and sync calls.
inline const QByteArray kSyncGroup = "Friends Group";

// Only Radicale checks credentials; for Xandikos the settings stay at their defaults.
inline DavClientSettings LoginFor(DavServer::Kind kind)
{
    DavClientSettings settings;
    if (kind == DavServer::Kind::Radicale) {
        settings.user = QString::fromLatin1(DavServer::User);
        settings.password = QString::fromLatin1(DavServer::Password);
    }
    return settings;
}

// A book of the test's own, in `root/book`, with one group, "Friends". Everything the test
// writes stays under `root`, which a test can check for strays.
struct SyncTestGroup
{
    // Declared first so it is built before bookFolder and book, which both use its path;
    // reordering these members would break that.
    QTemporaryDir root;
    QString bookFolder = root.path() + QStringLiteral("/book");
    Book book = Book::In(QFile::encodeName(bookFolder));

    SyncTestGroup()
    {
        REQUIRE_FIXTURE(root.isValid(), "no temporary folder");
        // The groups folder must exist before GroupCreate is called.
        QDir().mkpath(bookFolder + QStringLiteral("/groups"));
        GroupCreate(book, QStringLiteral("Friends"));
    }

    // The group's folder on disk, decoded from the byte path the store returns.
    QString folder() const { return QFile::decodeName(GroupFolderOf(book, kSyncGroup)); }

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
        // Hidden files are listed as well, so dot-files the sync leaves behind show up in the map
        // too.
        for (const QString& name : QDir(folder()).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(folder() + u'/' + name);
            REQUIRE_FIXTURE(file.open(QIODevice::ReadOnly), "a card could not be read");
            cards.insert(name, file.readAll());
        }
        return cards;
    }

    // Stores the server and address book URLs in the group's sync state, with vCard 3.0 as the
    // version to use.
    void connect(const QUrl& root, const QUrl& addressBook)
    {
        SyncState link;
        link.server = root.toString();
        link.addressBook = addressBook.toString();
        link.vcardVersion = QStringLiteral("3.0");
        SyncConnect(book, kSyncGroup, link);
    }

    SyncSummary sync(DavClient& client, SyncOptions options = {})
    {
        return SyncGroup(book, kSyncGroup, client, options);
    }
};

// The address book as another client sees it.
struct OtherClient
{
    DavClient client;
    QUrl book;

    // Each contact's path and vCard.
    QMap<QString, QByteArray> contacts()
    {
        // A depth-1 PROPFIND lists the address book itself and its direct members with their
        // ETags.
        DavRequest list{"PROPFIND", book, Dav::PropfindEtags(), "application/xml", "1", {}, false};
        const DavResponse listed = client.send(list);
        REQUIRE_FIXTURE(listed.answered() && listed.status == 207,
                        "the address book was not listed");
        const Dav::ReadResult read = Dav::ReadMultistatus(listed.body, listed.url, 1 << 30);
        QMap<QString, QByteArray> contacts;
        for (const Dav::Response& response : read.multistatus.responses) {
            // Skips the address book's own entry and any subcollection, keeping only contact
            // resources.
            if (response.collection || response.url.path().endsWith(u'/'))
                continue;
            // Each member is fetched with a GET and keyed by its URL path.
            const DavResponse got = client.send({"GET", response.url, {}, {}, {}, {}, false});
            REQUIRE_FIXTURE(got.answered() && got.status == 200, "a contact could not be read");
            contacts.insert(response.url.path(), got.body);
        }
        return contacts;
    }

    // Stores `name`.vcf in the address book; with no ifMatch, the request's last flag is set
    // instead. Returns the ETag the server gave.
    QByteArray put(const QString& name, const QByteArray& vcard, const QByteArray& ifMatch = {})
    {
        const DavResponse put = client.send({"PUT",
                                             book.resolved(QUrl(name + QStringLiteral(".vcf"))),
                                             vcard,
                                             "text/vcard",
                                             {},
                                             ifMatch,
                                             ifMatch.isEmpty()});
        // Any 2xx counts, so both a newly created contact and a replaced one pass.
        REQUIRE_FIXTURE(put.answered() && put.status >= 200 && put.status < 300,
                        "another client's contact was not stored");
        return put.etag;
    }
};

// Each contact's FN, sorted, repeats kept.
inline QStringList NamesIn(const QMap<QString, QByteArray>& contacts)
{
    // Reads only the first contact of each card and the first value of each FN, so every card must
    // hold at least one contact.
    QStringList names;
    for (const QByteArray& vcard : contacts) {
        const Format::ReadResult read = Format::VCard::Read(vcard);
        for (const Format::Property& p : read.contacts.at(0).properties)
            if (p.name == u"FN")
                names.append(p.values.at(0));
    }
    names.sort();
    return names;
}

// arg fills by placeholder number, not by its place in the text: VCardOf("Ann", "u1", "123") gives
// UID:u1, FN:Ann, N:Ann;;;; and TEL;TYPE=CELL:123.
inline QByteArray VCardOf(const QString& fn, const QString& uid, const QString& tel)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%2\r\nFN:%1\r\nN:%1;;;;\r\n"
                          "TEL;TYPE=CELL:%3\r\nEND:VCARD\r\n")
        .arg(fn, uid, tel)
        .toUtf8();
}

// Everything a sync said went wrong, for a failed check's message.
inline QString WhyNot(const SyncSummary& summary)
{
    // An absent error or manyDeletes becomes an empty part, but the separators stay: with only the
    // error "timeout", the result is "timeout |  | ".
    return QStringList{summary.error.value_or(QString()), summary.manyDeletes.value_or(QString()),
                       summary.notDone.join(u' ')}
        .join(QStringLiteral(" | "));
}
