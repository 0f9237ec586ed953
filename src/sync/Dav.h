#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <initializer_list>
#include <optional>
#include <vector>

// The WebDAV and CardDAV XML that a sync sends and reads: request bodies, and the reading of a
// 207 Multi-Status answer into plain values. The server is someone else's: its answer is bytes
// to be checked, never a path to be trusted. Nothing here touches the network or the disk.
namespace Dav {

inline constexpr QStringView DavNs = u"DAV:";
inline constexpr QStringView CardDavNs = u"urn:ietf:params:xml:ns:carddav";

// The properties a sync asks for and reads back.
enum class Property {
    CurrentUserPrincipal,
    AddressbookHomeSet,
    ResourceType,
    DisplayName,
    GetEtag,
    SyncToken,
    SupportedAddressData,
    AddressData,
};

// A PROPFIND body asking for `properties`.
QByteArray Propfind(std::initializer_list<Property> properties);
// What discovery asks of a server root, a principal or an address book.
QByteArray PropfindDiscovery();
// What listing an address book's members (Depth 1) asks: their ETags and kinds.
QByteArray PropfindEtags();
// An addressbook-multiget for the members at `urls` (their paths are sent), with their ETags
// and cards.
QByteArray AddressbookMultiget(const QList<QUrl>& urls);
// A sync-collection from `token`; an empty token asks for every member (the first sync).
QByteArray SyncCollection(const QString& token);
// An extended MKCOL (RFC 5689) that makes an address book named `displayName`.
QByteArray MkcolAddressBook(const QString& displayName);

struct PropertyStatus
{
    Property property;
    int status; // the HTTP status of the propstat that listed it: 200, 404...
};

// One <response> of a multistatus, for one href.
struct Response
{
    QString href; // as the server wrote it
    QUrl url;     // resolved against the request's URL; empty when it is no http(s) address
    // The response's own status ("HTTP/1.1 404 Not Found" for a member a sync-collection
    // reports gone); 0 when it has propstats instead, or when its status line cannot be read.
    int status = 0;
    std::vector<PropertyStatus> properties; // each property listed, with its propstat's status

    // Values of the properties found (a 2xx propstat); empty otherwise.
    QString etag;
    QByteArray addressData; // the card's text, UTF-8
    bool collection = false;
    bool addressbook = false;
    QString displayName;
    QUrl currentUserPrincipal;       // resolved against the request's URL
    QList<QUrl> addressbookHomeSet;  // resolved against the request's URL
    QStringList addressDataVersions; // the vCard versions the address book takes: "3.0", "4.0"

    // The status that came with `property`, or 0 when the response does not list it.
    int statusOf(Property property) const;
    // Whether the response lists `property` with a 2xx status.
    bool has(Property property) const;
};

struct Multistatus
{
    std::vector<Response> responses; // in the server's order, each resource once
    QString syncToken;               // the multistatus's own, after a sync-collection
    // Hrefs listed again after their resource's first response (the same scheme, host, port
    // and decoded path); those later responses are left out, so that a server that lists a
    // contact twice cannot make it twice, and the caller can say that it did.
    QStringList duplicates;
};

struct Error
{
    enum class Kind { TooLarge, NotXml, Dtd, TooDeep, NotMultistatus, NoHref };
    Kind kind;
    QString what; // in the user's words: "the server's answer is not XML (line 3: ...)"
};

struct ReadResult
{
    Multistatus multistatus; // empty when there is an error: nothing half-read is used
    std::optional<Error> error;
};

// Elements may nest this deep in an answer; real ones nest six or seven deep.
inline constexpr int MaxDepth = 32;

// Reads a 207 body. Refused whole: a body over `maxBytes`, one that is not well-formed XML,
// one with a DOCTYPE (and with it any entity declaration: no DTD is read at all), elements
// nested deeper than MaxDepth, a root other than DAV:multistatus, a response without an href.
[[nodiscard]] ReadResult ReadMultistatus(QByteArrayView body, const QUrl& requestUrl,
                                         qsizetype maxBytes);

// The URL of `href` when it names a member strictly inside `collection`: the same scheme,
// host and port, no user name, query or fragment, and a path below the collection's, compared
// segment by segment after percent-decoding, without "." or ".." segments (however encoded),
// empty segments (but for one trailing slash, a sub-collection's), backslashes, encoded
// slashes or control characters. Nothing otherwise; the collection itself is not inside. The
// URL has one spelling per member: no default port, every character outside ASCII encoded.
std::optional<QUrl> HrefInside(const QUrl& collection, const QString& href);

} // namespace Dav
