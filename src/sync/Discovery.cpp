/*
 * Finds a user's CardDAV address books from an address the user typed, and makes new ones.
 * TypedServerUrl turns the typed text into an https or http URL. A Finder then asks three places
 * in turn with Depth-0 PROPFINDs: that URL, /.well-known/carddav and the root. From the first
 * answer that describes itself, it follows the current user principal to the address book home
 * sets, and lists each home set at Depth 1. The Finder's Discovery result and its first problem
 * are shared by every step. MakeAddressBook picks a free path segment in a home set, sends MKCOL,
 * reads the result back and deletes it when it is not an address book.
 */
#include "sync/Discovery.h"

#include "sync/Dav.h"

#include <QSet>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Discovery's answers list a few collections, never cards.
constexpr qsizetype MaxAnswerBytes = 4 * 1024 * 1024;
// A name found taken only when it was asked for: another client made it meanwhile.
constexpr int MaxMakeTries = 5;
// SegmentFor cuts a segment to this length before trimming its trailing dashes.
constexpr qsizetype MaxSegmentLength = 48;

QString Shown(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

int PortOf(const QUrl& url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && PortOf(a) == PortOf(b);
}

// Strips every trailing slash: "/a//" gives "/a".
QString WithoutTrailingSlash(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Whether a response's URL names the resource asked for, however its path is spelt.
bool SameResource(const QUrl& a, const QUrl& b)
{
    return SameOrigin(a, b) && WithoutTrailingSlash(a.path(QUrl::FullyDecoded)) ==
                                   WithoutTrailingSlash(b.path(QUrl::FullyDecoded));
}

// "/dav/Work%20Book/" gives "Work Book"; the root path gives an empty string.
QString LastSegment(const QUrl& url)
{
    return WithoutTrailingSlash(url.path(QUrl::FullyDecoded)).section(u'/', -1);
}

// An address book with no display name is shown by its last path segment.
AddressBookInfo Info(const Dav::Response& response, const QUrl& url)
{
    AddressBookInfo info;
    info.url = url;
    info.displayName = response.displayName.isEmpty() ? LastSegment(url) : response.displayName;
    // RFC 6352 6.2.2: without the property, vCard 3.0 is what the server takes.
    info.versions = response.addressDataVersions.isEmpty() ? QStringList{u"3.0"_s}
                                                           : response.addressDataVersions;
    return info;
}

DavRequest Propfind(const QUrl& url, QByteArray depth, QByteArray body)
{
    DavRequest request;
    request.method = "PROPFIND";
    request.url = url;
    request.depth = std::move(depth);
    request.contentType = "application/xml; charset=utf-8";
    request.body = std::move(body);
    return request;
}

// A PROPFIND's outcome: its multistatus, or why there is none.
struct Answer
{
    // Three outcomes: failed set (no answer); problem set without a multistatus (a status other
    // than 207, or an unreadable body); or a multistatus, with a problem only when no response
    // describes the resource asked for.
    std::optional<Dav::Multistatus> multistatus;
    QUrl url;                          // where the answer came from, after redirects
    std::optional<DavResponse> failed; // no answer at all: the network, the password...
    QString problem;                   // an answer, but no multistatus: in the user's words

    // The response about the resource asked for, if the answer has one.
    const Dav::Response* itself() const
    {
        if (!multistatus)
            return nullptr;
        for (const Dav::Response& response : multistatus->responses) {
            if (SameResource(response.url, url))
                return &response;
        }
        return nullptr;
    }
};

Answer Ask(DavClient& client, const DavRequest& request)
{
    Answer answer;
    DavResponse response = client.send(request);
    if (!response.answered()) {
        answer.problem = response.error;
        answer.failed = std::move(response);
        return answer;
    }
    answer.url = response.url;
    // Any status other than 207, a 2xx included, is reported as a problem.
    if (response.status != 207) {
        answer.problem = u"%1 answered with HTTP status %2."_s.arg(
            Shown(response.url), QString::number(response.status));
        return answer;
    }
    // Bodies are capped at MaxAnswerBytes here, below the client's own limit.
    Dav::ReadResult read = Dav::ReadMultistatus(response.body, response.url, MaxAnswerBytes);
    if (read.error) {
        answer.problem = u"%1: %2."_s.arg(Shown(response.url), read.error->what);
        return answer;
    }
    answer.multistatus = std::move(read.multistatus);
    if (!answer.itself())
        answer.problem = u"%1 did not describe itself in its answer."_s.arg(Shown(response.url));
    return answer;
}

// A redirect elsewhere is the same as no answer at that address: discovery goes on elsewhere
// on the server typed. Any other failure (no connection, a refused password or certificate)
// would be the same everywhere.
bool EndsDiscovery(const DavResponse& failed)
{
    // Returns true when the failure should end discovery, and false for the two redirect failures,
    // which let the next place be tried.
    return failed.failure != DavFailure::RedirectRefused &&
           failed.failure != DavFailure::TooManyRedirects;
}

// Holds one discovery in progress; each step writes into m_result and reports through Step whether
// run should go on.
class Finder
{
public:
    Finder(DavClient& client, QUrl start) : m_client(client), m_start(std::move(start)) {}

    Discovery run();

private:
    // Found: the result is settled, whether with address books or with an error. Nothing: try the
    // next place. Stop: the result is final, usually an error.
    enum class Step { Found, Nothing, Stop };

    Step tryAt(const QUrl& url);
    Step principalHomeSets(const QUrl& principal, const QUrl& namedAt, QList<QUrl>* homeSets,
                           QUrl* homeSetsNamedAt);
    Step listHomeSets(const QList<QUrl>& homeSets);
    Step stop(const DavResponse& failed);
    Step refuse(const QUrl& namedAt, const QUrl& elsewhere, const QString& what);
    void keepProblem(const QString& problem)
    {
        if (m_problem.isEmpty())
            m_problem = problem;
    }

    DavClient& m_client;
    QUrl m_start;
    Discovery m_result;
    QString m_problem; // why the first place asked gave nothing: the one the user typed
};

Discovery Finder::run()
{
    // The well-known and root URLs keep the typed URL's scheme, host and port and replace its
    // path.
    QUrl wellKnown = m_start.adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
    wellKnown.setPath(u"/.well-known/carddav"_s);
    QUrl root = wellKnown;
    root.setPath(u"/"_s);
    QList<QUrl> asked;
    for (const QUrl& url : {m_start, wellKnown, root}) {
        if (asked.contains(url))
            continue;
        asked.append(url);
        switch (tryAt(url)) {
        case Step::Found:
        case Step::Stop:
            return std::move(m_result);
        case Step::Nothing:
            break;
        }
    }
    m_result.error = u"No address book was found at %1."_s.arg(Shown(m_start));
    // The reason is the problem from the first place that yielded nothing, which is the typed
    // address whenever it was asked.
    if (!m_problem.isEmpty())
        *m_result.error += u" "_s + m_problem;
    return std::move(m_result);
}

Finder::Step Finder::tryAt(const QUrl& url)
{
    const Answer answer = Ask(m_client, Propfind(url, "0", Dav::PropfindDiscovery()));
    // A refused redirect has no multistatus, so it falls through to keepProblem with the client's
    // message.
    if (answer.failed && EndsDiscovery(*answer.failed))
        return stop(*answer.failed);
    const Dav::Response* itself = answer.itself();
    if (!itself) {
        keepProblem(answer.problem);
        return Step::Nothing;
    }
    if (itself->addressbook) {
        // The response's own URL is kept when it has the typed origin; otherwise the URL the
        // answer came from is used.
        m_result.addressBooks.push_back(
            Info(*itself, SameOrigin(itself->url, m_start) ? itself->url : answer.url));
        return Step::Found;
    }
    QList<QUrl> homeSets = itself->addressbookHomeSet;
    QUrl homeSetsNamedAt = answer.url;
    // Home sets listed directly are used as they are; the principal is asked only when there are
    // none.
    if (homeSets.isEmpty() && !itself->currentUserPrincipal.isEmpty()) {
        const Step step = principalHomeSets(itself->currentUserPrincipal, answer.url, &homeSets,
                                            &homeSetsNamedAt);
        if (step != Step::Found)
            return step;
    }
    if (homeSets.isEmpty()) {
        keepProblem(u"%1 names no address books of the user."_s.arg(Shown(homeSetsNamedAt)));
        return Step::Nothing;
    }
    // A single home set on another origin refuses the whole discovery.
    for (const QUrl& homeSet : std::as_const(homeSets)) {
        if (!SameOrigin(homeSet, m_start))
            return refuse(homeSetsNamedAt, homeSet, u"the user's address books"_s);
    }
    // A home set named twice would list its address books twice.
    QList<QUrl> distinct;
    for (const QUrl& homeSet : std::as_const(homeSets)) {
        if (!distinct.contains(homeSet))
            distinct.append(homeSet);
    }
    return listHomeSets(distinct);
}

// Writes the principal's home sets and the URL that named them through the out-parameters. Found
// may come with an empty list, which tryAt then reports with the principal's URL.
Finder::Step Finder::principalHomeSets(const QUrl& principal, const QUrl& namedAt,
                                       QList<QUrl>* homeSets, QUrl* homeSetsNamedAt)
{
    if (!SameOrigin(principal, m_start))
        return refuse(namedAt, principal, u"the user"_s);
    const Answer answer =
        Ask(m_client, Propfind(principal, "0", Dav::Propfind({Dav::Property::AddressbookHomeSet})));
    if (answer.failed && EndsDiscovery(*answer.failed))
        return stop(*answer.failed);
    const Dav::Response* itself = answer.itself();
    if (!itself) {
        keepProblem(answer.problem);
        return Step::Nothing;
    }
    *homeSets = itself->addressbookHomeSet;
    *homeSetsNamedAt = answer.url;
    return Step::Found;
}

// Unlike tryAt, any failure here stops discovery, the redirect failures included, and one
// unreadable home set discards address books already found in earlier ones.
Finder::Step Finder::listHomeSets(const QList<QUrl>& homeSets)
{
    m_result.homeSets = homeSets;
    for (const QUrl& homeSet : homeSets) {
        const Answer answer =
            Ask(m_client,
                Propfind(homeSet, "1",
                         Dav::Propfind({Dav::Property::ResourceType, Dav::Property::DisplayName,
                                        Dav::Property::SupportedAddressData})));
        if (answer.failed)
            return stop(*answer.failed);
        if (!answer.multistatus) {
            m_result.addressBooks.clear();
            m_result.homeSets.clear();
            m_result.error =
                u"The user's address books could not be listed: %1"_s.arg(answer.problem);
            return Step::Stop;
        }
        // A Depth-1 answer lists the home set itself too; HrefInside excludes it, because the
        // collection is not inside itself.
        for (const Dav::Response& member : answer.multistatus->responses) {
            if (!member.addressbook)
                continue;
            // A member outside the home set is not the user's to sync, whatever it says.
            if (const std::optional<QUrl> url = Dav::HrefInside(answer.url, member.href))
                m_result.addressBooks.push_back(Info(member, *url));
        }
    }
    // No address books is still Found with the home sets kept, so run stops here instead of asking
    // the next place.
    if (m_result.addressBooks.empty()) {
        QStringList shown;
        for (const QUrl& homeSet : homeSets)
            shown.append(Shown(homeSet));
        m_result.error =
            u"The server has no address book for this user yet (in %1)."_s.arg(shown.join(u", "));
    }
    return Step::Found;
}

// Copies the failure's kind, message and certificate fingerprint into the result and drops
// anything found so far.
Finder::Step Finder::stop(const DavResponse& failed)
{
    m_result.addressBooks.clear();
    m_result.homeSets.clear();
    m_result.failure = failed.failure;
    m_result.error = failed.error;
    m_result.certificateSha256 = failed.certificateSha256;
    return Step::Stop;
}

// The failure kind stays None: every request answered, and it is the place named that is refused.
Finder::Step Finder::refuse(const QUrl& namedAt, const QUrl& elsewhere, const QString& what)
{
    m_result.homeSets.clear();
    m_result.error = u"%1 placed %2 on another server or scheme, which is refused: %3."_s.arg(
        Shown(namedAt), what, Shown(elsewhere));
    return Step::Stop;
}

// The name's letters and digits, lower case and without accents, joined by dashes.
QString SegmentFor(const QString& name)
{
    QString segment;
    for (const QChar c : name.normalized(QString::NormalizationForm_KD)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const QChar lower = c.toLower();
        if ((lower >= u'a' && lower <= u'z') || (lower >= u'0' && lower <= u'9'))
            segment += lower;
        else if (!segment.isEmpty() && !segment.endsWith(u'-'))
            segment += u'-';
    }
    segment.truncate(MaxSegmentLength);
    while (segment.endsWith(u'-'))
        segment.chop(1);
    return segment.isEmpty() ? u"addressbook"_s : segment;
}

// The segments of the collections in `homeSet`, lower case: a name in another case may be
// the same folder on the server's disk.
std::variant<QSet<QString>, QString> TakenSegments(DavClient& client, const QUrl& homeSet)
{
    // Returns the problem text when the home set cannot be listed.
    const Answer answer =
        Ask(client, Propfind(homeSet, "1", Dav::Propfind({Dav::Property::ResourceType})));
    if (!answer.multistatus)
        return answer.problem;
    QSet<QString> taken;
    for (const Dav::Response& member : answer.multistatus->responses) {
        // Only members strictly inside the home set count, so the home set's own segment is never
        // taken.
        if (const std::optional<QUrl> url = Dav::HrefInside(answer.url, member.href))
            taken.insert(LastSegment(*url).toLower());
    }
    return taken;
}

// A 405 to MKCOL means that something is there already, or that nothing may be made here.
bool Exists(DavClient& client, const QUrl& url)
{
    return Ask(client, Propfind(url, "0", Dav::Propfind({Dav::Property::ResourceType})))
        .multistatus.has_value();
}

} // namespace

QString VCardVersionFor(const AddressBookInfo& addressBook)
{
    // 4.0 is chosen whenever it is offered; 3.0 is used otherwise.
    return addressBook.versions.contains(u"4.0"_s) ? u"4.0"_s : u"3.0"_s;
}

QUrl TypedServerUrl(const QUrl& typed)
{
    // Both overloads go through the same parsing of the text.
    return TypedServerUrl(typed.toString());
}

QUrl TypedServerUrl(const QString& typed)
{
    const QString text = typed.trimmed();
    QUrl url(text, QUrl::StrictMode);
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        // "host:port" reads as a scheme and a path, "127.0.0.1:5232" as nothing; "host/path" as
        // a path alone.
        if (text.isEmpty() || text.contains(u"://"))
            return {};
        url = QUrl(u"https://"_s + text, QUrl::StrictMode);
    }
    if (!url.isValid() || url.host().isEmpty())
        return {};
    // User info and the fragment are dropped, so a password typed into the address goes no
    // further.
    url = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (url.path().isEmpty())
        url.setPath(u"/"_s);
    return url;
}

Discovery DiscoverAddressBooks(DavClient& client, const QUrl& typed)
{
    // An empty URL here means the text could not be read as an http or https address with a host.
    const QUrl start = TypedServerUrl(typed);
    if (start.isEmpty()) {
        Discovery result;
        result.error = u"“%1” is not the address of a server."_s.arg(typed.toString());
        return result;
    }
    return Finder(client, start).run();
}

std::variant<AddressBookInfo, QString> MakeAddressBook(DavClient& client, const QUrl& homeSet,
                                                       const QString& displayName)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return u"An address book needs a name."_s;
    // Without its trailing slash, the home set's last segment would be replaced, not added to.
    QUrl home = homeSet;
    if (!home.path().endsWith(u'/'))
        home.setPath(home.path() + u'/');
    std::variant<QSet<QString>, QString> listed = TakenSegments(client, home);
    if (const QString* problem = std::get_if<QString>(&listed))
        return u"The address book “%1” could not be made: %2"_s.arg(name, *problem);
    // taken gains each segment tried, so a later try skips it.
    QSet<QString>& taken = std::get<QSet<QString>>(listed);
    const QString base = SegmentFor(name);
    // number survives across tries. With "work" and "work-2" taken, the first try gets "work-3";
    // if that try then fails with 405, the next gets "work-4".
    int number = 1;
    for (int tries = 0; tries < MaxMakeTries; ++tries) {
        QString segment = base;
        while (taken.contains(segment))
            segment = base + u'-' + QString::number(++number);
        taken.insert(segment);
        DavRequest mkcol;
        mkcol.method = "MKCOL";
        mkcol.url = home.resolved(QUrl(segment + u'/'));
        mkcol.contentType = "application/xml; charset=utf-8";
        mkcol.body = Dav::MkcolAddressBook(name);
        const DavResponse made = client.send(mkcol);
        if (!made.answered())
            return u"The address book “%1” could not be made: %2"_s.arg(name, made.error);
        // A 405 where something now answers means that the name was taken meanwhile, so the next
        // name is tried. A 405 where nothing answers falls through to the status error.
        if (made.status == 405 && Exists(client, mkcol.url))
            continue;
        if (made.status != 201)
            return u"The address book “%1” could not be made: %2 answered with HTTP status %3."_s
                .arg(name, Shown(mkcol.url), QString::number(made.status));
        // The new collection is read back to check what the server made and to fill in its display
        // name and vCard versions.
        const Answer answer = Ask(client, Propfind(mkcol.url, "0", Dav::PropfindDiscovery()));
        const Dav::Response* itself = answer.itself();
        if (!itself)
            return u"The address book “%1” was made at %2, but could not be read back: %3"_s.arg(
                name, Shown(mkcol.url), answer.problem);
        if (itself->addressbook)
            return Info(*itself, mkcol.url);
        // What the server made is not what was asked for: it goes, rather than stay as a
        // folder that no client shows as an address book.
        DavRequest remove;
        remove.method = "DELETE";
        remove.url = mkcol.url;
        const DavResponse removed = client.send(remove);
        // Any 2xx answer to the DELETE counts as removed.
        const bool gone = removed.answered() && removed.status / 100 == 2;
        return u"The server made a plain folder at %1 instead of the address book “%2”%3."_s.arg(
            Shown(mkcol.url), name,
            gone ? u", and it was removed again"_s : u", which could not be removed"_s);
    }
    // Reached after MaxMakeTries answers of 405 on a name that turned out to exist.
    return u"The address book “%1” could not be made: every name tried was taken meanwhile."_s.arg(
        name);
}
