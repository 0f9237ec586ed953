#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What a group connected to a CardDAV address book last saw on both sides, so that the next sync
// can tell which side changed what. It lives beside the group (store/GroupStore.h names the
// file) and holds no password.
//
// On disk it is UTF-8 text, a line each, fields parted by a tab:
//
//   quillbox-sync-state 1
//   server<TAB>https://dav.example.org/
//   user<TAB>jane
//   addressbook<TAB>https://dav.example.org/jane/contacts/
//   token<TAB>http://example.org/sync/42
//   vcard<TAB>4.0
//   certificate<TAB><SHA-256 of the server's certificate, hex, where the user trusted it>
//   <empty line>
//   <card file name><TAB><href><TAB><etag><TAB><uid><TAB><SHA-256 of the card, hex>
//   ...
//
// Every field escapes '%', control characters and DEL as %XX, and, in a field that is no valid
// UTF-8, every byte above 127 too, so that any file name, href or ETag comes back as it was.

// One contact as last synced.
struct SyncRow
{
    QByteArray card;   // the card's file name in the group's folder, as its bytes on disk
    QByteArray href;   // the resource's path on the server
    QByteArray etag;   // as the server gave it, quotes included
    QByteArray uid;    // the vCard's UID, UTF-8
    QByteArray digest; // SHA-256 of the card's bytes, 32 bytes

    bool operator==(const SyncRow&) const = default;
};

struct SyncState
{
    QString server;       // the address the user typed
    QString user;         // never the password
    QString addressBook;  // the address book's URL
    QByteArray syncToken; // empty where the server gave none
    QString vcardVersion; // what cards go up as: "3.0" or "4.0"
    // The server's certificate that the user chose to trust, though the system does not: its
    // SHA-256 as hex; empty for none.
    QByteArray pinnedCertificate;
    QList<SyncRow> rows;

    bool operator==(const SyncState&) const = default;
};

// The digest that a row keeps of a card's bytes.
QByteArray SyncDigest(QByteArrayView cardBytes);

QByteArray SyncStateText(const SyncState& state);

// A state read back, or why the text is none: the line (from 1) and what is wrong there. A text
// with any fault gives no state at all, never the rows before the fault.
struct SyncStateParse
{
    std::optional<SyncState> state;
    int line = 0;
    QString problem;
};
SyncStateParse SyncStateFromText(QByteArrayView text);

// Reads the state file folder/name; nothing when there is none (the group is not connected). A
// damaged file raises 75 saying which file, which line and what is wrong.
std::optional<SyncState> SyncStateLoad(const QByteArray& folder, const QByteArray& name);

// Writes the state file whole, in place of any before it (platform/FileWrite.h): a failing step
// leaves the old state as it was and no temporary file behind.
void SyncStateSave(const QByteArray& folder, const QByteArray& name, const SyncState& state);
