/*
 * Tests the DAV multistatus reader, the href containment check and the request-body builders, each
 * as a data-driven Qt Test slot pair. readsAnswers feeds server-style bodies to
 * Dav::ReadMultistatus and compares a rendering of one line per response. refuses and
 * acceptsUpToLimits check which bodies are rejected, with which Error::Kind, and where the size
 * and nesting limits lie. hrefInside checks which hrefs Dav::HrefInside maps to a member URL, and
 * that each result maps to itself. requestBodies parses each built body back into a flat element
 * list. The anonymous-namespace helpers only turn results into comparable strings or build input.
 */
#include "sync/Dav.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;
using Dav::Property;

// The enum must be a registered metatype before refuses_data can put it in a column and refuses
// can QFETCH it.
Q_DECLARE_METATYPE(Dav::Error::Kind)

namespace {

// Most rows resolve hrefs against this URL. Its trailing slash puts a relative "a.vcf" inside the
// collection rather than beside it.
const QUrl Book(u"http://127.0.0.1:5232/user/contacts/"_s);

// These short tags appear in the expected strings, so renaming one means editing every row that
// uses it; a property not listed renders as an empty tag.
QString propertyName(Property p)
{
    switch (p) {
    case Property::CurrentUserPrincipal:
        return u"principal"_s;
    case Property::AddressbookHomeSet:
        return u"home"_s;
    case Property::ResourceType:
        return u"type"_s;
    case Property::DisplayName:
        return u"name"_s;
    case Property::GetEtag:
        return u"etag"_s;
    case Property::SyncToken:
        return u"token"_s;
    case Property::SupportedAddressData:
        return u"versions"_s;
    case Property::AddressData:
        return u"card"_s;
    }
    return {};
}

// Each response as one line, "URL status [property:status...] values", so that a table row reads
// like the answer it expects.
QStringList render(const Dav::Multistatus& m)
{
    QStringList lines;
    for (const Dav::Response& r : m.responses) {
        // The number is the response-level status. It is 0 when the server gave statuses only
        // inside propstats, as in "a.vcf 0 etag:200".
        QStringList parts{r.url.toString(QUrl::FullyEncoded), QString::number(r.status)};
        for (const Dav::PropertyStatus& p : r.properties)
            parts.append(propertyName(p.property) + u':' + QString::number(p.status));
        if (!r.etag.isEmpty())
            parts.append(u"etag="_s + r.etag);
        if (!r.addressData.isEmpty())
            parts.append(u"card="_s + QString::fromUtf8(r.addressData.toPercentEncoding(" :")));
        if (r.collection)
            parts.append(u"collection"_s);
        if (r.addressbook)
            parts.append(u"addressbook"_s);
        if (!r.displayName.isEmpty())
            parts.append(u"name="_s + r.displayName);
        if (!r.currentUserPrincipal.isEmpty())
            parts.append(u"principal="_s + r.currentUserPrincipal.toString(QUrl::FullyEncoded));
        for (const QUrl& home : r.addressbookHomeSet)
            parts.append(u"home="_s + home.toString(QUrl::FullyEncoded));
        if (!r.addressDataVersions.isEmpty())
            parts.append(u"versions="_s + r.addressDataVersions.join(u','));
        // Fields come in this fixed order whatever order the XML used, so expected strings must
        // follow it.
        lines.append(parts.join(u' '));
    }
    // The token and the duplicates belong to the whole multistatus, so they follow all response
    // lines.
    if (!m.syncToken.isEmpty())
        lines.append(u"token="_s + m.syncToken);
    for (const QString& href : m.duplicates)
        lines.append(u"duplicate="_s + href);
    return lines;
}

// Every element of a request body with its text, as "{namespace}name=text", in order.
QStringList elementsOf(const QByteArray& body)
{
    QStringList lines;
    QXmlStreamReader xml(body);
    QString text;
    // An element is emitted when it ends, so children come before their parent: "prop=" follows
    // its properties and the root element comes last.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            text.clear();
        else if (token == QXmlStreamReader::Characters)
            text += xml.text();
        else if (token == QXmlStreamReader::EndElement)
            lines.append(u'{' + xml.namespaceUri().toString() + u'}' + xml.name().toString() +
                         u'=' + text.trimmed());
        // Text is reset at both the start and the end of every element. A parent's recorded text
        // is therefore only what follows its last child, and the builders' empty elements give
        // "name=".
        if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::StartElement)
            text.clear();
    }
    // A parse error becomes the last line, so the comparison fails and shows the message.
    if (xml.hasError())
        lines.append(u"error: "_s + xml.errorString());
    return lines;
}

// `depth` elements nested inside a prop, under the five levels of a real answer.
QByteArray nested(int depth)
{
    // Each pass wraps the previous result. Inside multistatus, response, propstat and prop, the
    // innermost element lies at level depth+4 with the root as level 1; depth MaxDepth-4 reaches
    // exactly MaxDepth.
    QByteArray inner;
    for (int i = 0; i < depth; ++i)
        inner = "<x:a xmlns:x=\"urn:x\">" + inner + "</x:a>";
    return "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/user/contacts/</d:href>"
           "<d:propstat><d:prop>" +
           inner +
           "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
           "</d:response></d:multistatus>";
}

} // namespace

// Each *_data slot supplies rows to the slot of the same name without the suffix; QTest runs the
// latter once per row.
class tst_Dav : public QObject
{
    Q_OBJECT

private slots:
    void readsAnswers_data();
    void readsAnswers();
    void refuses_data();
    void refuses();
    void acceptsUpToLimits();
    void hrefInside_data();
    void hrefInside();
    void requestBodies_data();
    void requestBodies();
};

void tst_Dav::readsAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QUrl>("request");
    // Each expected line is a render() line. Relative hrefs and principal or home URLs come out
    // absolute against `request`, and CardDAV versions without attributes count as 3.0. Content
    // types other than vCard are dropped, and elements of other namespaces, comments and
    // processing instructions are skipped. A response href that is no web address renders as an
    // empty URL (" 403"). A getetag holding a foreign child element keeps its status but no value.
    // Later spellings of an already seen member become "duplicate=" lines holding the href as
    // written.
    QTest::addColumn<QStringList>("expected");

    // Radicale: DAV: as the default namespace, CardDAV under a prefix, pretty-printed, what it
    // lacks in a 404 propstat beside the 200 one.
    QTest::newRow("discovery, default namespace")
        << QByteArray("<?xml version='1.0' encoding='utf-8'?>\n"
                      "<multistatus xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
                      "  <response>\n    <href>/user/</href>\n    <propstat>\n      <prop>\n"
                      "        <current-user-principal>\n          <href>/user/</href>\n"
                      "        </current-user-principal>\n"
                      "        <CR:addressbook-home-set>\n          <href>/user/</href>\n"
                      "        </CR:addressbook-home-set>\n"
                      "        <resourcetype>\n          <principal />\n"
                      "          <collection />\n        </resourcetype>\n"
                      "      </prop>\n      <status>HTTP/1.1 200 OK</status>\n    </propstat>\n"
                      "    <propstat>\n      <prop>\n        <displayname />\n"
                      "        <getetag />\n      </prop>\n"
                      "      <status>HTTP/1.1 404 Not Found</status>\n    </propstat>\n"
                      "  </response>\n</multistatus>\n")
        << QUrl(u"http://127.0.0.1:5232/"_s)
        << QStringList{u"http://127.0.0.1:5232/user/ 0 principal:200 home:200 type:200 name:404 "
                       "etag:404 collection principal=http://127.0.0.1:5232/user/ "
                       "home=http://127.0.0.1:5232/user/"_s};

    // Xandikos: generated prefixes, the status before the prop, versions with and without the
    // attributes that default to vCard 3.0, a content type that is no vCard.
    QTest::newRow("address book, generated prefixes")
        << QByteArray("<ns0:multistatus xmlns:ns0=\"DAV:\" "
                      "xmlns:ns1=\"urn:ietf:params:xml:ns:carddav\"><ns0:response>"
                      "<ns0:href>/user/contacts/</ns0:href><ns0:propstat>"
                      "<ns0:status>HTTP/1.1 200 OK</ns0:status><ns0:prop>"
                      "<ns0:resourcetype><ns0:collection/><ns1:addressbook/></ns0:resourcetype>"
                      "<ns0:displayname>Friends &amp; Family</ns0:displayname>"
                      "<ns1:supported-address-data>"
                      "<ns1:address-data-type content-type=\"text/vcard\" version=\"4.0\"/>"
                      "<ns1:address-data-type/>"
                      "<ns1:address-data-type content-type=\"application/vcard+json\" "
                      "version=\"4.0\"/>"
                      "</ns1:supported-address-data>"
                      "<ns0:sync-token>http://xandikos/sync/12</ns0:sync-token>"
                      "</ns0:prop></ns0:propstat></ns0:response></ns0:multistatus>")
        << Book
        << QStringList{u"http://127.0.0.1:5232/user/contacts/ 0 type:200 name:200 versions:200 "
                       "token:200 collection addressbook name=Friends & Family "
                       "versions=4.0,3.0"_s};

    // A multiget: a card in CDATA (XML makes its CR LF LF), one with its CRs written as
    // character references (kept), an absolute href, one the server could not find.
    QTest::newRow("multiget, CDATA and character references")
        << QByteArray("<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
                      "<D:response><D:href>/user/contacts/a.vcf</D:href><D:propstat><D:prop>"
                      "<D:getetag>\"a1\"</D:getetag><C:address-data><![CDATA[BEGIN:VCARD\r\n"
                      "FN:Ann <&>\r\nEND:VCARD\r\n]]></C:address-data></D:prop>"
                      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                      "<D:response><D:href>http://127.0.0.1:5232/user/contacts/b%20c.vcf"
                      "</D:href><D:propstat><D:prop><D:getetag>\"b2\"</D:getetag>"
                      "<C:address-data>BEGIN:VCARD&#13;\nFN:J\xc3\xb6rg&#13;\nEND:VCARD&#13;\n"
                      "</C:address-data></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                      "</D:propstat></D:response>"
                      "<D:response><D:href>/user/contacts/gone.vcf</D:href>"
                      "<D:status>HTTP/1.1 404 Not Found</D:status></D:response>"
                      "</D:multistatus>")
        << Book
        << QStringList{u"http://127.0.0.1:5232/user/contacts/a.vcf 0 etag:200 card:200 "
                       "etag=\"a1\" card=BEGIN:VCARD%0AFN:Ann %3C%26%3E%0AEND:VCARD%0A"_s,
                       u"http://127.0.0.1:5232/user/contacts/b%20c.vcf 0 etag:200 card:200 "
                       "etag=\"b2\" card=BEGIN:VCARD%0D%0AFN:J%C3%B6rg%0D%0AEND:VCARD%0D%0A"_s,
                       u"http://127.0.0.1:5232/user/contacts/gone.vcf 404"_s};

    // A sync-collection: a changed member, a removed one, the new token, hrefs with white
    // space around them and relative to the request.
    QTest::newRow("sync-collection")
        << QByteArray("<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\">\n"
                      "<d:response><d:href>\n  a.vcf\n</d:href><d:propstat><d:prop>"
                      "<d:getetag> \"a2\" </d:getetag></d:prop>"
                      "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>\n"
                      "<d:response><d:href>b.vcf</d:href>"
                      "<d:status>HTTP/1.1 404 Not Found</d:status></d:response>\n"
                      "<d:sync-token>http://radicale.org/ns/sync/7f3a</d:sync-token>\n"
                      "</d:multistatus>")
        << Book
        << QStringList{u"http://127.0.0.1:5232/user/contacts/a.vcf 0 etag:200 etag=\"a2\""_s,
                       u"http://127.0.0.1:5232/user/contacts/b.vcf 404"_s,
                       u"token=http://radicale.org/ns/sync/7f3a"_s};

    // A self-closed root with no responses is a valid, empty result, not an error.
    QTest::newRow("empty multistatus")
        << QByteArray("<multistatus xmlns=\"DAV:\"/>") << Book << QStringList();

    // The same contact listed again, once under another spelling of its href: the first stays,
    // the others are reported.
    QTest::newRow("a contact listed twice")
        << QByteArray("<d:multistatus xmlns:d=\"DAV:\">"
                      "<d:response><d:href>/user/contacts/a.vcf</d:href><d:propstat><d:prop>"
                      "<d:getetag>\"1\"</d:getetag></d:prop>"
                      "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
                      "<d:response><d:href>/user/contacts/%61.vcf</d:href><d:propstat><d:prop>"
                      "<d:getetag>\"2\"</d:getetag></d:prop>"
                      "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
                      "<d:response><d:href>a.vcf</d:href>"
                      "<d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
                      "</d:multistatus>")
        << Book
        << QStringList{u"http://127.0.0.1:5232/user/contacts/a.vcf 0 etag:200 etag=\"1\""_s,
                       u"duplicate=/user/contacts/%61.vcf"_s, u"duplicate=a.vcf"_s};

    // Several hrefs under one status; an href that is no web address keeps no URL; elements of
    // other namespaces, a comment and a processing instruction are passed over.
    QTest::newRow("several hrefs, strangers passed over")
        << QByteArray("<d:multistatus xmlns:d=\"DAV:\" xmlns:x=\"urn:other\"><!-- hi -->"
                      "<?php echo 1 ?><x:response><d:href>/x</d:href></x:response>"
                      "<d:response><d:href>/user/contacts/a.vcf</d:href>"
                      "<d:href>mailto:a@example.org</d:href>"
                      "<d:status>HTTP/1.1 403 Forbidden</d:status>"
                      "<d:responsedescription>no</d:responsedescription></d:response>"
                      "<d:response><d:href>/user/contacts/c.vcf</d:href><d:propstat><d:prop>"
                      "<x:getetag>\"x\"</x:getetag><d:getetag>\"c\"<x:b>!</x:b></d:getetag>"
                      "</d:prop><d:status>nonsense</d:status></d:propstat></d:response>"
                      "</d:multistatus>")
        << Book
        << QStringList{u"http://127.0.0.1:5232/user/contacts/a.vcf 403"_s, u" 403"_s,
                       u"http://127.0.0.1:5232/user/contacts/c.vcf 0 etag:0"_s};
}

// Each row's limit is its own body size, so every body sits exactly at the size limit and must
// still be read.
void tst_Dav::readsAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QUrl, request);
    QFETCH(QStringList, expected);
    const Dav::ReadResult read = Dav::ReadMultistatus(body, request, body.size());
    // On failure the reader's message is printed; on success QString() keeps qPrintable from
    // touching an absent error.
    QVERIFY2(!read.error, qPrintable(read.error ? read.error->what : QString()));
    QCOMPARE(render(read.multistatus), expected);
}

void tst_Dav::refuses_data()
{
    // Each row gives a body and the kind of refusal it must draw.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Dav::Error::Kind>("kind");
    using Kind = Dav::Error::Kind;
    // This is a valid minimal answer; the cut-short, second-root and DOCTYPE rows are built from
    // it, so only the change they make can be to blame.
    const QByteArray fine("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a</d:href>"
                          "<d:status>HTTP/1.1 200 OK</d:status></d:response></d:multistatus>");

    // A body with no XML at all counts as NotXml, not NotMultistatus.
    QTest::newRow("empty") << QByteArray() << Kind::NotXml;
    QTest::newRow("plain text") << QByteArray("Internal Server Error") << Kind::NotXml;
    // This body is never finished, yet it draws NotMultistatus: its wrong root element decides the
    // kind, not the missing end.
    QTest::newRow("HTML") << QByteArray("<html><body>Login</body>") << Kind::NotMultistatus;
    // Dropping the last three bytes leaves "</d:multista", a tag cut in the middle.
    QTest::newRow("cut short") << fine.left(fine.size() - 3) << Kind::NotXml;
    // An undeclared namespace prefix makes the document malformed, so the kind is NotXml.
    QTest::newRow("undeclared prefix")
        << QByteArray("<d:multistatus></d:multistatus>") << Kind::NotXml;
    // Without a DOCTYPE, an unknown entity is a plain XML error (NotXml), not Dtd.
    QTest::newRow("undeclared entity")
        << QByteArray("<multistatus xmlns=\"DAV:\">&xxe;</multistatus>") << Kind::NotXml;
    // Content after a complete root element is malformed, even when it is another valid
    // multistatus.
    QTest::newRow("a second root") << fine + "<multistatus xmlns=\"DAV:\"/>" << Kind::NotXml;
    // A DOCTYPE alone, declaring nothing, is enough for Dtd.
    QTest::newRow("DOCTYPE alone") << "<!DOCTYPE multistatus>" + fine << Kind::Dtd;
    // Entity bombs, parameter entities and external entities all draw the same Dtd kind as a bare
    // DOCTYPE.
    QTest::newRow("entity expansion")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                      "<multistatus xmlns=\"DAV:\">&b;</multistatus>")
        << Kind::Dtd;
    QTest::newRow("parameter entities")
        << QByteArray("<!DOCTYPE m [<!ENTITY % a \"<!ENTITY b 'bbbbbbbbbb'>\"> %a;"
                      "<!ENTITY % c \"%a;%a;%a;%a;%a;%a;%a;%a;%a;%a;\"> %c;]>"
                      "<multistatus xmlns=\"DAV:\">&b;</multistatus>")
        << Kind::Dtd;
    QTest::newRow("external entity")
        << QByteArray("<!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      "<multistatus xmlns=\"DAV:\"><response><href>&x;</href></response>"
                      "</multistatus>")
        << Kind::Dtd;
    // This is one level deeper than nested(Dav::MaxDepth - 4), which acceptsUpToLimits reads
    // without error.
    QTest::newRow("too deep") << nested(Dav::MaxDepth - 3) << Kind::TooDeep;
    // A well-formed DAV answer with another root is NotMultistatus.
    QTest::newRow("a WebDAV error")
        << QByteArray("<d:error xmlns:d=\"DAV:\"><d:valid-sync-token/></d:error>")
        << Kind::NotMultistatus;
    // The root must be multistatus in the DAV: namespace; the local name alone is not enough.
    QTest::newRow("multistatus of another namespace")
        << QByteArray("<multistatus xmlns=\"urn:x\"/>") << Kind::NotMultistatus;
    QTest::newRow("multistatus without namespace")
        << QByteArray("<multistatus/>") << Kind::NotMultistatus;
    // A response must carry at least one href, even when its status is fine.
    QTest::newRow("a response without href")
        << QByteArray("<multistatus xmlns=\"DAV:\"><response><status>HTTP/1.1 200 OK</status>"
                      "</response></multistatus>")
        << Kind::NoHref;
}

// Every row also checks that errors share one message prefix and that no partial responses come
// back.
void tst_Dav::refuses()
{
    QFETCH(QByteArray, body);
    QFETCH(Dav::Error::Kind, kind);
    // The limit of 1 << 20 = 1048576 bytes is far above every row's body, so TooLarge cannot mask
    // the kind under test.
    const Dav::ReadResult read = Dav::ReadMultistatus(body, Book, 1 << 20);
    QVERIFY(read.error);
    QCOMPARE(read.error->kind, kind);
    QVERIFY(read.error->what.startsWith(u"the server's answer "_s));
    QVERIFY(read.multistatus.responses.empty());
}

// A body of exactly the size limit and elements nested exactly as deep as allowed are read; one
// byte or one level more is refused.
void tst_Dav::acceptsUpToLimits()
{
    // The innermost element lies at level (MaxDepth - 4) + 4 = MaxDepth, the deepest allowed.
    const QByteArray deepest = nested(Dav::MaxDepth - 4);
    const Dav::ReadResult read = Dav::ReadMultistatus(deepest, Book, deepest.size());
    QVERIFY2(!read.error, qPrintable(read.error ? read.error->what : QString()));
    QCOMPARE(read.multistatus.responses.size(), std::size_t(1));

    // The same body with a limit one byte under its size must be refused as TooLarge, and no
    // responses are returned.
    const Dav::ReadResult large = Dav::ReadMultistatus(deepest, Book, deepest.size() - 1);
    QVERIFY(large.error);
    QCOMPARE(large.error->kind, Dav::Error::Kind::TooLarge);
    QVERIFY(large.multistatus.responses.empty());

    // One level more, at MaxDepth + 1, must be refused as TooDeep even with enough bytes allowed.
    const QByteArray deeper = nested(Dav::MaxDepth - 3);
    const Dav::ReadResult deep = Dav::ReadMultistatus(deeper, Book, deeper.size());
    QVERIFY(deep.error);
    QCOMPARE(deep.error->kind, Dav::Error::Kind::TooDeep);
}

void tst_Dav::hrefInside_data()
{
    QTest::addColumn<QUrl>("collection");
    QTest::addColumn<QString>("href");
    // An empty expected value means HrefInside must return no URL.
    QTest::addColumn<QString>("expected"); // empty: refused

    // A collection URL without a trailing slash tests that containment is judged by path segments.
    const QUrl noSlash(u"http://127.0.0.1:5232/user/contacts"_s);
    // An https collection on the default port checks host and port normalization.
    const QUrl tls(u"https://dav.example.org/user/contacts/"_s);
    const QString a = u"http://127.0.0.1:5232/user/contacts/a.vcf"_s;

    // Relative hrefs, absolute paths and absolute URLs naming the same member all give one fully
    // encoded URL.
    QTest::newRow("relative") << Book << u"a.vcf"_s << a;
    QTest::newRow("absolute path") << Book << u"/user/contacts/a.vcf"_s << a;
    QTest::newRow("absolute URL") << Book << a << a;
    // The host is compared without regard to case, and an explicit default port is dropped from
    // the result.
    QTest::newRow("default port written")
        << tls << u"https://DAV.example.org:443/user/contacts/a.vcf"_s
        << u"https://dav.example.org/user/contacts/a.vcf"_s;
    // Percent-encoded octets that must stay encoded are kept as written.
    QTest::newRow("encoded name") << Book << u"/user/contacts/J%C3%B6rg%20M.vcf"_s
                                  << u"http://127.0.0.1:5232/user/contacts/J%C3%B6rg%20M.vcf"_s;
    // An encoded unreserved letter is decoded, so this spelling yields the same URL as plain
    // "a.vcf".
    QTest::newRow("encoded collection") << Book << u"/user/%63ontacts/a.vcf"_s << a;
    // Raw non-ASCII in an href is accepted and written as UTF-8 percent-encoding.
    QTest::newRow("unencoded letters") << Book << u"/user/contacts/J\u00f6rg.vcf"_s
                                       << u"http://127.0.0.1:5232/user/contacts/J%C3%B6rg.vcf"_s;
    // Even a Unicode noncharacter is encoded rather than refused.
    QTest::newRow("unencoded noncharacter")
        << Book << u"\uffff.vcf"_s << u"http://127.0.0.1:5232/user/contacts/%EF%BF%BF.vcf"_s;
    // A member may itself be a collection; its trailing slash is kept.
    QTest::newRow("sub-collection")
        << Book << u"/user/contacts/sub/"_s << u"http://127.0.0.1:5232/user/contacts/sub/"_s;
    // Absolute paths under a collection without a trailing slash still count as inside.
    QTest::newRow("no trailing slash, absolute path") << noSlash << u"/user/contacts/a.vcf"_s << a;

    // Resolving a relative href against a URL without a trailing slash replaces its last segment,
    // giving /user/a.vcf, which lies outside.
    QTest::newRow("no trailing slash, relative: beside it") << noSlash << u"a.vcf"_s << QString();
    // A plain string-prefix test would wrongly accept "contactsx"; the segment boundary must be
    // respected.
    QTest::newRow("a longer name beside it") << noSlash << u"/user/contactsx/a.vcf"_s << QString();
    // The collection itself, in any spelling including an empty or "." href, and its parent are
    // not members.
    QTest::newRow("the collection") << Book << u"/user/contacts/"_s << QString();
    QTest::newRow("the collection without slash") << Book << u"/user/contacts"_s << QString();
    QTest::newRow("the collection, relative") << Book << QString() << QString();
    QTest::newRow("dot") << Book << u"."_s << QString();
    QTest::newRow("its parent") << Book << u"/user/"_s << QString();
    // Scheme, host and port must all match the collection's; any difference means another origin.
    QTest::newRow("other host") << Book << u"http://127.0.0.2:5232/user/contacts/a.vcf"_s
                                << QString();
    QTest::newRow("other port") << Book << u"http://127.0.0.1:5233/user/contacts/a.vcf"_s
                                << QString();
    QTest::newRow("other scheme") << Book << u"https://127.0.0.1:5232/user/contacts/a.vcf"_s
                                  << QString();
    // A network-path reference resolves to another host.
    QTest::newRow("network path") << Book << u"//evil.example/user/contacts/a.vcf"_s << QString();
    // User information in the href is refused even when host and port match.
    QTest::newRow("user name") << Book << u"http://me@127.0.0.1:5232/user/contacts/a.vcf"_s
                               << QString();
    QTest::newRow("mailto") << Book << u"mailto:a@example.org"_s << QString();
    // Dot segments are refused rather than normalized, even when they would lead back inside, and
    // in encoded form of either case.
    QTest::newRow("dot dot relative") << Book << u"../x.vcf"_s << QString();
    QTest::newRow("dot dot inside") << Book << u"/user/contacts/../contacts/a.vcf"_s << QString();
    QTest::newRow("dot dot, encoded") << Book << u"/user/contacts/%2e%2e/x.vcf"_s << QString();
    QTest::newRow("dot dot, encoded capitals")
        << Book << u"/user/contacts/sub/%2E%2E/a.vcf"_s << QString();
    QTest::newRow("dot segment") << Book << u"/user/contacts/./a.vcf"_s << QString();
    QTest::newRow("dot segment, encoded") << Book << u"/user/contacts/%2e/a.vcf"_s << QString();
    // Empty segments are refused, including a doubled trailing slash.
    QTest::newRow("empty segment") << Book << u"/user/contacts//a.vcf"_s << QString();
    QTest::newRow("two trailing slashes") << Book << u"/user/contacts/sub//"_s << QString();
    // Encoded slashes, backslashes (raw or encoded) and encoded NUL are refused.
    QTest::newRow("encoded slash") << Book << u"/user/contacts/..%2F..%2Fx.vcf"_s << QString();
    QTest::newRow("backslash") << Book << u"/user/contacts/..\\x.vcf"_s << QString();
    QTest::newRow("encoded backslash") << Book << u"/user/contacts/a%5Cb.vcf"_s << QString();
    QTest::newRow("encoded NUL") << Book << u"/user/contacts/a%00.vcf"_s << QString();
    // Hrefs with a query or a fragment are not plain members and are refused.
    QTest::newRow("query") << Book << u"/user/contacts/a.vcf?x=1"_s << QString();
    QTest::newRow("fragment") << Book << u"/user/contacts/a.vcf#x"_s << QString();
    // Path comparison is case-sensitive.
    QTest::newRow("other case") << Book << u"/user/Contacts/a.vcf"_s << QString();
    // An unencoded space is refused, unlike the unencoded letters accepted above.
    QTest::newRow("space unencoded") << Book << u"/user/contacts/a b.vcf"_s << QString();
}

void tst_Dav::hrefInside()
{
    QFETCH(QUrl, collection);
    QFETCH(QString, href);
    QFETCH(QString, expected);
    // A refused href maps to an empty string, matching the empty expected value.
    const std::optional<QUrl> inside = Dav::HrefInside(collection, href);
    QCOMPARE(inside ? inside->toString(QUrl::FullyEncoded) : QString(), expected);
    // A member's URL names it again, as the same URL: one member, one spelling.
    if (inside)
        QCOMPARE(Dav::HrefInside(collection, inside->toString(QUrl::FullyEncoded)), inside);
}

void tst_Dav::requestBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");
    // These prefixes are the namespaces in the "{namespace}name" form that elementsOf writes.
    const QString d = u"{DAV:}"_s;
    const QString c = u"{urn:ietf:params:xml:ns:carddav}"_s;

    // The discovery body asks for seven properties, all as empty elements, in this order; prop and
    // propfind follow because elements are listed when they end.
    QTest::newRow("discovery") << Dav::PropfindDiscovery()
                               << QStringList{d + u"current-user-principal="_s,
                                              c + u"addressbook-home-set="_s,
                                              d + u"resourcetype="_s,
                                              d + u"displayname="_s,
                                              d + u"getetag="_s,
                                              d + u"sync-token="_s,
                                              c + u"supported-address-data="_s,
                                              d + u"prop="_s,
                                              d + u"propfind="_s};
    // The ETag listing also asks for resourcetype next to getetag.
    QTest::newRow("etags") << Dav::PropfindEtags()
                           << QStringList{d + u"resourcetype="_s, d + u"getetag="_s, d + u"prop="_s,
                                          d + u"propfind="_s};
    // Each URL is sent as its path alone, scheme and host dropped. Space, '<' and '>' are
    // percent-encoded while '&' stays, so the body must XML-escape it for the parse to succeed.
    QTest::newRow("multiget")
        << Dav::AddressbookMultiget(
               {QUrl(u"http://127.0.0.1:5232/user/contacts/a.vcf"_s),
                QUrl(u"http://127.0.0.1:5232/user/contacts/J%C3%B6rg & <M>.vcf"_s)})
        << QStringList{d + u"getetag="_s,
                       c + u"address-data="_s,
                       d + u"prop="_s,
                       d + u"href=/user/contacts/a.vcf"_s,
                       d + u"href=/user/contacts/J%C3%B6rg%20&%20%3CM%3E.vcf"_s,
                       c + u"addressbook-multiget="_s};
    // The first sync sends an empty sync-token element, with sync-level 1 as in later syncs.
    QTest::newRow("first sync") << Dav::SyncCollection(QString())
                                << QStringList{d + u"sync-token="_s, d + u"sync-level=1"_s,
                                               d + u"getetag="_s, d + u"prop="_s,
                                               d + u"sync-collection="_s};
    // A token with XML special characters must come back exactly as given, so the builder must
    // escape it.
    QTest::newRow("sync from a token")
        << Dav::SyncCollection(u"http://x/sync/1?a=<b>&c"_s)
        << QStringList{d + u"sync-token=http://x/sync/1?a=<b>&c"_s, d + u"sync-level=1"_s,
                       d + u"getetag="_s, d + u"prop="_s, d + u"sync-collection="_s};
}

void tst_Dav::requestBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    // Every body must begin with this exact declaration, with double quotes and UTF-8 in capitals.
    QVERIFY(body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QCOMPARE(elementsOf(body), expected);
}

// The test needs only QCoreApplication. The moc include is required because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(tst_Dav)
#include "tst_dav.moc"
