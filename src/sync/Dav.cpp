/*
 * Writes the XML bodies of WebDAV and CardDAV requests and reads the multistatus bodies that
 * answer them. Request bodies go through document and writeProp, with names from PropertyNames,
 * the same table the reader recognises properties by. ReadMultistatus checks the size, then
 * MultistatusReader walks the XML once with a stack of classified open elements: text is gathered
 * only where it is taken, a propstat's properties wait for its status, and each finished response
 * is added once per href. HrefInside decides on its own whether an href names a member below a
 * collection.
 */
#include "sync/Dav.h"

#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace Dav {

namespace {

// Pairs a Property with the namespace and local name it has in XML.
struct PropertyName
{
    Property property;
    QStringView ns;
    QStringView name;
};

// The one table of property names: requests write them from it and the reader recognises a prop's
// children by it.
constexpr std::array<PropertyName, 8> PropertyNames{{
    {Property::CurrentUserPrincipal, DavNs, u"current-user-principal"},
    {Property::AddressbookHomeSet, CardDavNs, u"addressbook-home-set"},
    {Property::ResourceType, DavNs, u"resourcetype"},
    {Property::DisplayName, DavNs, u"displayname"},
    {Property::GetEtag, DavNs, u"getetag"},
    {Property::SyncToken, DavNs, u"sync-token"},
    {Property::SupportedAddressData, CardDavNs, u"supported-address-data"},
    {Property::AddressData, CardDavNs, u"address-data"},
}};

const PropertyName& nameOf(Property property)
{
    // Looks the property up in PropertyNames by a linear search over its eight entries.
    return *std::find_if(PropertyNames.begin(), PropertyNames.end(),
                         [&](const PropertyName& n) { return n.property == property; });
}

// A request body: the XML declaration, both namespaces declared on the root, what `content`
// writes inside it.
template <typename Content> QByteArray document(QStringView ns, QStringView root, Content&& content)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeNamespace(DavNs.toString(), u"d"_s);
    w.writeNamespace(CardDavNs.toString(), u"card"_s);
    w.writeStartElement(ns.toString(), root.toString());
    content(w);
    w.writeEndElement();
    w.writeEndDocument();
    return bytes;
}

void writeProp(QXmlStreamWriter& w, std::initializer_list<Property> properties)
{
    w.writeStartElement(DavNs.toString(), u"prop"_s);
    for (Property p : properties)
        w.writeEmptyElement(nameOf(p).ns.toString(), nameOf(p).name.toString());
    w.writeEndElement();
}

} // namespace

QByteArray Propfind(std::initializer_list<Property> properties)
{
    return document(DavNs, u"propfind", [&](QXmlStreamWriter& w) { writeProp(w, properties); });
}

QByteArray PropfindDiscovery()
{
    // One body for every discovery step: each response then says, per property, whether the server
    // has it (Response::has).
    return Propfind({Property::CurrentUserPrincipal, Property::AddressbookHomeSet,
                     Property::ResourceType, Property::DisplayName, Property::GetEtag,
                     Property::SyncToken, Property::SupportedAddressData});
}

QByteArray PropfindEtags()
{
    // The reader sets collection and addressbook from the resource type, and the etag of each
    // member.
    return Propfind({Property::ResourceType, Property::GetEtag});
}

QByteArray AddressbookMultiget(const QList<QUrl>& urls)
{
    return document(CardDavNs, u"addressbook-multiget", [&](QXmlStreamWriter& w) {
        writeProp(w, {Property::GetEtag, Property::AddressData});
        // Each href is only the URL's encoded path; scheme, host, port and any query are dropped.
        for (const QUrl& url : urls)
            w.writeTextElement(DavNs.toString(), u"href"_s, url.path(QUrl::FullyEncoded));
    });
}

QByteArray SyncCollection(const QString& token)
{
    return document(DavNs, u"sync-collection", [&](QXmlStreamWriter& w) {
        w.writeTextElement(DavNs.toString(), u"sync-token"_s, token);
        w.writeTextElement(DavNs.toString(), u"sync-level"_s, u"1"_s);
        writeProp(w, {Property::GetEtag});
    });
}

QByteArray MkcolAddressBook(const QString& displayName)
{
    return document(DavNs, u"mkcol", [&](QXmlStreamWriter& w) {
        w.writeStartElement(DavNs.toString(), u"set"_s);
        w.writeStartElement(DavNs.toString(), u"prop"_s);
        w.writeStartElement(DavNs.toString(), u"resourcetype"_s);
        w.writeEmptyElement(DavNs.toString(), u"collection"_s);
        w.writeEmptyElement(CardDavNs.toString(), u"addressbook"_s);
        w.writeEndElement();
        w.writeTextElement(DavNs.toString(), u"displayname"_s, displayName);
        w.writeEndElement();
        w.writeEndElement();
    });
}

int Response::statusOf(Property property) const
{
    // The status of the first propstat that listed the property; 0 when none did, so has() is then
    // false.
    for (const PropertyStatus& p : properties) {
        if (p.property == property)
            return p.status;
    }
    return 0;
}

bool Response::has(Property property) const
{
    // Any 2xx status counts; a 404 or a 0 does not.
    return statusOf(property) / 100 == 2;
}

namespace {

// The elements the reader looks into; anything else, and all below it, is Other.
enum class El {
    Other,
    Multistatus,
    Response,
    // A response's href, or an href inside current-user-principal or addressbook-home-set.
    Href,
    // A response's own status or a propstat's, told apart by the parent when it ends.
    Status,
    Propstat,
    Prop,
    // The sync-token directly under multistatus, not one inside a prop.
    TopSyncToken,
    Property, // one of PropertyNames, inside a prop
    Collection,
    Addressbook,
    AddressDataType,
};

struct Open
{
    El el;
    // Also kept on an Href inside a property, so its end knows which property it fills.
    Property property = Property::GetEtag; // when el is Property
};

int defaultPort(const QUrl& url)
{
    return url.scheme() == u"https" ? 443 : 80;
}

int portOf(const QUrl& url)
{
    return url.port(defaultPort(url));
}

bool is(const QXmlStreamReader& r, QStringView ns, QStringView name)
{
    // Both namespace and local name must match; the prefix does not matter.
    return r.namespaceUri() == ns && r.name() == name;
}

// What the element the reader is at means, inside `parent`.
Open classify(const QXmlStreamReader& r, const Open& parent)
{
    // Only children of multistatus, response, propstat and prop are recognised; under anything
    // else, an Other included, every element is Other, so a known name inside an unknown element
    // is ignored.
    switch (parent.el) {
    case El::Multistatus:
        if (is(r, DavNs, u"response"))
            return {El::Response};
        return {is(r, DavNs, u"sync-token") ? El::TopSyncToken : El::Other};
    case El::Response:
        if (is(r, DavNs, u"href"))
            return {El::Href};
        if (is(r, DavNs, u"status"))
            return {El::Status};
        return {is(r, DavNs, u"propstat") ? El::Propstat : El::Other};
    case El::Propstat:
        if (is(r, DavNs, u"prop"))
            return {El::Prop};
        return {is(r, DavNs, u"status") ? El::Status : El::Other};
    case El::Prop:
        for (const PropertyName& n : PropertyNames) {
            if (is(r, n.ns, n.name))
                return {El::Property, n.property};
        }
        return {El::Other};
    default:
        return {El::Other};
    }
}

// The child elements read inside a property: their meaning depends on the property.
Open classifyInProperty(const QXmlStreamReader& r, Property property)
{
    // Inside a Property, hrefs count only under the two properties that hold URLs, and
    // resourcetype and supported-address-data children set flags; all else is Other.
    if ((property == Property::CurrentUserPrincipal || property == Property::AddressbookHomeSet) &&
        is(r, DavNs, u"href"))
        return {El::Href, property};
    if (property == Property::ResourceType && is(r, DavNs, u"collection"))
        return {El::Collection};
    if (property == Property::ResourceType && is(r, CardDavNs, u"addressbook"))
        return {El::Addressbook};
    if (property == Property::SupportedAddressData && is(r, CardDavNs, u"address-data-type"))
        return {El::AddressDataType};
    return {El::Other};
}

// "HTTP/1.1 404 Not Found" gives 404; anything else 0.
int statusCode(const QString& line)
{
    // Example: "HTTP/1.1 404 Not Found" splits into four parts, the first begins with HTTP/ and
    // the second has three digits, giving 404; "HTTP/1.1 099 Low" gives 0, being under 100.
    const QStringList parts = line.simplified().split(u' ');
    if (parts.size() < 2 || !parts[0].startsWith(u"HTTP/") || parts[1].size() != 3)
        return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    return ok && code >= 100 && code <= 599 ? code : 0;
}

bool takesText(El el)
{
    // Property is here so getetag, displayname and address-data gather their text; a text-taking
    // child clears it, which a property with children never reads.
    return el == El::Href || el == El::Status || el == El::TopSyncToken || el == El::Property;
}

// The reading of one body: a stack of the open elements and what their responses and propstats
// hold so far. Properties are kept aside until their propstat's status (which follows them) says
// whether they were found.
class MultistatusReader
{
public:
    // The XML reader reads the caller's bytes in place through fromRawData, without copying, so
    // the body must outlive the reader.
    MultistatusReader(QByteArrayView body, const QUrl& requestUrl)
        : m_body(body), m_xml(QByteArray::fromRawData(body.data(), body.size())), m_base(requestUrl)
    {
    }

    ReadResult read();

private:
    std::optional<Error> step();
    std::optional<Error> start();
    void opened(El el);
    void addAddressDataType();
    std::optional<Error> end();
    void endProperty(Property property);
    void endPropstat();
    void endResponse();
    void addResponse(const QString& href);
    QUrl resolve(const QString& href) const;
    Error error(Error::Kind kind, const QString& why) const;

    QByteArrayView m_body;
    QXmlStreamReader m_xml;
    QUrl m_base;
    // The open elements, innermost last; start keeps it at most MaxDepth deep.
    std::vector<Open> m_open;
    QString m_text;
    Multistatus m_result;
    // Keys of the responses kept, so a resource answered twice is kept once.
    QSet<QString> m_seen;
    bool m_rootSeen = false;

    Response m_response;            // the response being read, without its href
    QStringList m_hrefs;            // its hrefs
    Response m_found;               // the values of the propstat being read
    std::vector<Property> m_listed; // its properties
    int m_propstatStatus = 0;
};

Error MultistatusReader::error(Error::Kind kind, const QString& why) const
{
    return {kind, u"the server's answer %1 (line %2)"_s.arg(why).arg(m_xml.lineNumber())};
}

ReadResult MultistatusReader::read()
{
    // Reads until the end of input or a reader error; the first error from a step ends the reading
    // with no result.
    while (!m_xml.atEnd()) {
        if (std::optional<Error> e = step())
            return {{}, std::move(e)};
    }
    // A parameter entity in a document type is an error before the DTD is ever reported.
    if (m_xml.hasError() && !m_rootSeen && m_body.indexOf("<!DOCTYPE") >= 0)
        return {{}, error(Error::Kind::Dtd, u"declares a document type, which is not taken"_s)};
    if (m_xml.hasError())
        return {{}, error(Error::Kind::NotXml, u"is not XML: "_s + m_xml.errorString())};
    return {std::move(m_result), std::nullopt};
}

std::optional<Error> MultistatusReader::step()
{
    switch (m_xml.readNext()) {
    case QXmlStreamReader::DTD:
        return error(Error::Kind::Dtd, u"declares a document type, which is not taken"_s);
    case QXmlStreamReader::StartElement:
        return start();
    case QXmlStreamReader::EndElement:
        return end();
    case QXmlStreamReader::Characters:
        // Text elsewhere, such as whitespace between structural elements, is dropped.
        if (!m_open.empty() && takesText(m_open.back().el))
            m_text += m_xml.text();
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<Error> MultistatusReader::start()
{
    // The depth check comes before the push, so the stack never exceeds MaxDepth.
    if (m_open.size() >= std::size_t(MaxDepth))
        return error(Error::Kind::TooDeep, u"nests its elements too deep"_s);
    // The root must be DAV's multistatus; any other root ends the reading at once.
    if (m_open.empty()) {
        if (!is(m_xml, DavNs, u"multistatus"))
            return error(Error::Kind::NotMultistatus,
                         u"is not a multistatus but a <%1>"_s.arg(m_xml.name()));
        m_rootSeen = true;
        m_open.push_back({El::Multistatus});
        return std::nullopt;
    }
    const Open& parent = m_open.back();
    // A child of a property is judged by that property; any other element by its parent alone.
    const Open open = parent.el == El::Property ? classifyInProperty(m_xml, parent.property)
                                                : classify(m_xml, parent);
    opened(open.el);
    m_open.push_back(open);
    return std::nullopt;
}

void MultistatusReader::opened(El el)
{
    if (el == El::Response) {
        m_response = Response();
        m_hrefs.clear();
    } else if (el == El::Propstat) {
        m_found = Response();
        m_listed.clear();
        m_propstatStatus = 0;
    } else if (el == El::AddressDataType) {
        addAddressDataType();
    } else if (el == El::Collection) {
        m_found.collection = true;
    } else if (el == El::Addressbook) {
        m_found.addressbook = true;
    }
    if (takesText(el))
        m_text.clear();
}

void MultistatusReader::addAddressDataType()
{
    // Example: content-type "text/vcard; charset=utf-8" with no version is taken as vCard 3.0;
    // "application/vcard+json" is skipped, and a version already listed is not added again.
    const QString type = m_xml.attributes().value(u"content-type"_s).toString();
    QString version = m_xml.attributes().value(u"version"_s).toString().trimmed();
    if (version.isEmpty())
        version = u"3.0"_s; // both attributes have defaults: text/vcard, 3.0
    const bool vcard =
        type.isEmpty() ||
        type.section(u';', 0, 0).trimmed().compare(u"text/vcard", Qt::CaseInsensitive) == 0;
    if (vcard && !m_found.addressDataVersions.contains(version))
        m_found.addressDataVersions.append(version);
}

std::optional<Error> MultistatusReader::end()
{
    const Open open = m_open.back();
    m_open.pop_back();
    const El parent = m_open.empty() ? El::Other : m_open.back().el;
    switch (open.el) {
    case El::Href:
        // An href directly in a response is the resource's; otherwise it sits in a property, where
        // current-user-principal keeps the last one and addressbook-home-set keeps them all, each
        // resolved against the request URL.
        if (parent == El::Response)
            m_hrefs.append(m_text.trimmed());
        else if (open.property == Property::CurrentUserPrincipal)
            m_found.currentUserPrincipal = resolve(m_text.trimmed());
        else
            m_found.addressbookHomeSet.append(resolve(m_text.trimmed()));
        break;
    case El::Status:
        (parent == El::Response ? m_response.status : m_propstatStatus) = statusCode(m_text);
        break;
    case El::TopSyncToken:
        m_result.syncToken = m_text.trimmed();
        break;
    case El::Property:
        endProperty(open.property);
        break;
    case El::Propstat:
        endPropstat();
        break;
    case El::Response:
        // A response with no href has nothing to name it and fails the whole reading.
        if (m_hrefs.isEmpty())
            return error(Error::Kind::NoHref, u"lists a response without an href"_s);
        endResponse();
        break;
    default:
        break;
    }
    return std::nullopt;
}

void MultistatusReader::endProperty(Property property)
{
    // Every property is listed, whatever its status, so a 404 for it is still recorded.
    m_listed.push_back(property);
    if (property == Property::GetEtag)
        m_found.etag = m_text.trimmed();
    else if (property == Property::DisplayName)
        m_found.displayName = m_text.trimmed();
    else if (property == Property::AddressData)
        m_found.addressData = m_text.toUtf8(); // XML has made CR LF line ends LF
}

void MultistatusReader::endPropstat()
{
    // Statuses are recorded for all listed properties first; values are copied only under a 2xx,
    // so a property in a 404 propstat keeps its default value.
    for (Property p : m_listed)
        m_response.properties.push_back({p, m_propstatStatus});
    if (m_propstatStatus / 100 != 2)
        return;
    for (Property p : m_listed) {
        switch (p) {
        case Property::CurrentUserPrincipal:
            m_response.currentUserPrincipal = m_found.currentUserPrincipal;
            break;
        case Property::AddressbookHomeSet:
            m_response.addressbookHomeSet = m_found.addressbookHomeSet;
            break;
        case Property::ResourceType:
            m_response.collection = m_found.collection;
            m_response.addressbook = m_found.addressbook;
            break;
        case Property::DisplayName:
            m_response.displayName = m_found.displayName;
            break;
        case Property::GetEtag:
            m_response.etag = m_found.etag;
            break;
        case Property::SupportedAddressData:
            m_response.addressDataVersions = m_found.addressDataVersions;
            break;
        case Property::AddressData:
            m_response.addressData = m_found.addressData;
            break;
        case Property::SyncToken:
            break; // a collection's own token, not needed from a propfind
        }
    }
}

void MultistatusReader::endResponse()
{
    // A response with several hrefs becomes one Response per href, each with the same properties
    // and status.
    for (const QString& href : std::as_const(m_hrefs))
        addResponse(href);
}

void MultistatusReader::addResponse(const QString& href)
{
    Response response = m_response;
    response.href = href;
    response.url = resolve(href);
    // The same resource however its href is written: its port given or not, its path decoded.
    const QUrl& url = response.url;
    // The default port written or left out, or a character percent-encoded or not, gives the same
    // key; an href that did not resolve is keyed by its text after "href:", which no URL key
    // begins with.
    const QString key = url.isEmpty()
                            ? u"href:"_s + href
                            : url.scheme() + u"://"_s + url.host() + u':' +
                                  QString::number(portOf(url)) + url.path(QUrl::FullyDecoded);
    // A later response with the same key is dropped and its href added to duplicates; the first is
    // kept.
    if (m_seen.contains(key)) {
        m_result.duplicates.append(href);
        return;
    }
    m_seen.insert(key);
    m_result.responses.push_back(std::move(response));
}

QUrl MultistatusReader::resolve(const QString& href) const
{
    // An href that is no valid URL in strict mode gives an empty URL, and so does one that
    // resolves against the request URL to a scheme other than http or https.
    const QUrl ref(href, QUrl::StrictMode);
    if (!ref.isValid())
        return {};
    const QUrl url = m_base.resolved(ref);
    return url.scheme() == u"http" || url.scheme() == u"https" ? url : QUrl();
}

} // namespace

ReadResult ReadMultistatus(QByteArrayView body, const QUrl& requestUrl, qsizetype maxBytes)
{
    // The size is checked before any parsing, so an oversized answer is never read.
    if (body.size() > maxBytes)
        return {{},
                Error{Error::Kind::TooLarge,
                      u"the server's answer is larger than %1 bytes"_s.arg(maxBytes)}};
    MultistatusReader reader(body, requestUrl);
    return reader.read();
}

namespace {

bool sameServer(const QUrl& a, const QUrl& b)
{
    // Effective ports are compared: an https URL with 443 written matches one with none.
    return (a.scheme() == u"http" || a.scheme() == u"https") && a.scheme() == b.scheme() &&
           a.host() == b.host() && portOf(a) == portOf(b);
}

// A path's segments, each percent-decoded. The segment before a leading slash and the one after
// a trailing slash are left out; `trailingSlash` says whether there was one.
QList<QByteArray> segments(const QString& encodedPath, bool* trailingSlash = nullptr)
{
    // An encoded path is ASCII, so Latin-1 loses nothing. Example: "/a/b%2Fc/" splits into "", a,
    // b%2Fc, "", loses its first and last, and decodes to a and b/c with trailingSlash set.
    QList<QByteArray> parts = encodedPath.toLatin1().split('/');
    if (encodedPath.startsWith(u'/'))
        parts.removeFirst();
    const bool trailing = parts.size() > 0 && parts.back().isEmpty();
    if (trailing)
        parts.removeLast();
    if (trailingSlash)
        *trailingSlash = trailing;
    for (QByteArray& part : parts)
        part = QByteArray::fromPercentEncoding(part);
    return parts;
}

// A segment that names one entry and nothing else: no dots, no slash however written, no
// backslash or control character.
bool plainSegment(const QByteArray& segment)
{
    if (segment.isEmpty() || segment == "." || segment == "..")
        return false;
    return std::none_of(segment.begin(), segment.end(), [](char c) {
        return c == '/' || c == '\\' || uchar(c) < 0x20 || uchar(c) == 0x7f;
    });
}

} // namespace

std::optional<QUrl> HrefInside(const QUrl& collection, const QString& href)
{
    if (!collection.isValid() || href.contains(u'\\'))
        return std::nullopt;
    const QUrl ref(href, QUrl::StrictMode);
    if (!ref.isValid() || ref.hasQuery() || ref.hasFragment() || !ref.userInfo().isEmpty())
        return std::nullopt;
    // Checked as written: resolving would take ".." away before it could be seen.
    const QList<QByteArray> written = segments(ref.path(QUrl::FullyEncoded));
    // Example: "../x" fails on "..", and "a%2Fb" fails too, decoding to a slash.
    if (!std::all_of(written.begin(), written.end(), plainSegment))
        return std::nullopt;
    QUrl url = collection.resolved(ref);
    // An absolute href may name another host, port or scheme; once resolved it must be on the
    // collection's server and carry no user info.
    if (!sameServer(url, collection) || !url.userInfo().isEmpty())
        return std::nullopt;
    const QList<QByteArray> outer = segments(collection.path(QUrl::FullyEncoded));
    const QList<QByteArray> inner = segments(url.path(QUrl::FullyEncoded));
    // The member must lie strictly below the collection: under "/books/" the href "x" gives books,
    // x and passes; under "/books" it resolves to "/x", one segment not extending books, and
    // fails; one resolving to the collection itself fails on length.
    if (inner.size() <= outer.size() || !std::equal(outer.begin(), outer.end(), inner.begin()))
        return std::nullopt;
    if (!std::all_of(inner.begin() + outer.size(), inner.end(), plainSegment))
        return std::nullopt;
    // One spelling for one member: no default port, every character outside ASCII encoded.
    if (url.port() == defaultPort(url))
        url.setPort(-1);
    return QUrl::fromEncoded(url.toEncoded(), QUrl::StrictMode);
}

} // namespace Dav
