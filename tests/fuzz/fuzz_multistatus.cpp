// For any bytes: reading them as a server's multistatus answer gives values or an error, never
// both; no member is listed twice; every href that is taken as a member of the address book lies
// strictly inside it, and taking its URL again gives the same URL.

#include "sync/Dav.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QUrl Book(u"http://127.0.0.1:5232/user/contacts/"_s);

[[noreturn]] void fail(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "fuzz_multistatus: %s for the bytes %s\n", what,
                 bytes.toHex().constData());
    std::abort();
}

// Checked on the whole path decoded, unlike HrefInside, which works segment by segment.
bool strictlyInside(const QUrl& url)
{
    if (url.scheme() != Book.scheme() || url.host() != Book.host() || url.port(80) != 5232 ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return false;
    const QString path = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString base = Book.path();
    if (!path.startsWith(base) || path.size() == base.size() || path.contains(u'\\'))
        return false;
    const QString rest = u'/' + path.mid(base.size());
    return !rest.contains(u"//"_s) && !rest.contains(u"/./"_s) && !rest.contains(u"/../"_s) &&
           !rest.endsWith(u"/."_s) && !rest.endsWith(u"/.."_s);
}

void checkMember(const QString& href, const QByteArray& bytes)
{
    const std::optional<QUrl> inside = Dav::HrefInside(Book, href);
    if (!inside)
        return;
    if (!strictlyInside(*inside))
        fail("an href taken as a member lies outside the address book", bytes);
    if (Dav::HrefInside(Book, inside->toString(QUrl::FullyEncoded)) != inside)
        fail("a member's URL is not taken again as itself", bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Dav::ReadResult read = Dav::ReadMultistatus(bytes, Book, 1 << 20);
    if (read.error) {
        if (read.error->what.isEmpty() || !read.multistatus.responses.empty() ||
            !read.multistatus.syncToken.isEmpty() || !read.multistatus.duplicates.isEmpty())
            fail("an error comes with half a result, or without words", bytes);
        checkMember(QString::fromUtf8(bytes), bytes); // the bytes as an href of their own
        return 0;
    }
    QSet<QString> members;
    for (const Dav::Response& r : read.multistatus.responses) {
        if (!r.url.isEmpty() && r.url.scheme() != u"http" && r.url.scheme() != u"https")
            fail("a response's URL is no web address", bytes);
        checkMember(r.href, bytes);
        if (const std::optional<QUrl> inside = Dav::HrefInside(Book, r.href)) {
            const QString key = inside->toString(QUrl::FullyEncoded);
            if (members.contains(key))
                fail("a member is listed twice", bytes);
            members.insert(key);
        }
    }
    return 0;
}
