#pragma once

#include "sync/DavClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>
#include <vector>

// Finding a user's CardDAV address books from what the user typed, and making a new one
// (RFC 6764, 5397, 6352, 5689). The server is someone else's: every address it names must lie
// on the scheme, host and port typed, so that it cannot send the user's password elsewhere.

struct AddressBookInfo
{
    QUrl url;
    QString displayName;  // the server's, or the last segment of its URL when it gives none
    QStringList versions; // the vCard versions it takes, "3.0", "4.0"; "3.0" when it says none
};

// The vCard version cards go up to the address book as: 4.0 where it takes it, else 3.0.
QString VCardVersionFor(const AddressBookInfo& addressBook);

struct Discovery
{
    std::vector<AddressBookInfo> addressBooks; // the user's, in the server's order
    QList<QUrl> homeSets;                      // where a new address book may be made
    std::optional<QString> error;              // in the user's words; nothing found is one too
    DavFailure failure = DavFailure::None;     // so that a caller can ask the password again...
    QByteArray certificateSha256;              // ...or show the certificate it refused
};

// The address that `typed` means: a bare host name ("dav.example.org", "localhost:5232") is
// HTTPS, an empty path is the root, user and fragment are dropped. Empty when it names no
// http or https server.
QUrl TypedServerUrl(const QUrl& typed);
// The same, from the text typed: an address that QUrl cannot read alone ("127.0.0.1:5232") too.
QUrl TypedServerUrl(const QString& typed);

// `typed` may be a server's root (with or without a path), a user's principal, an address
// book's own URL, or a bare host name. An address book typed is the one found, alone; otherwise
// the principal's home sets are listed. When the typed URL says nothing useful, the server's
// /.well-known/carddav and then its root are asked.
Discovery DiscoverAddressBooks(DavClient& client, const QUrl& typed);

// Makes an address book named `displayName` in `homeSet`, at a segment made of the name's safe
// characters ("Friends & Family" gives "friends-family/", "-2" added while that is taken).
// Gives the new address book as the server then describes it, or what went wrong.
std::variant<AddressBookInfo, QString> MakeAddressBook(DavClient& client, const QUrl& homeSet,
                                                       const QString& displayName);
