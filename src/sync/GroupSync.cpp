#include "sync/GroupSync.h"

#include "format/CardLayout.h"
#include "format/VCard.h"
#include "platform/CardCodec.h"
#include "platform/Descriptor.h"
#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "platform/FileRead.h"
#include "platform/Folders.h"
#include "platform/RunError.h"
#include "platform/StagedFiles.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"
#include "store/NameRules.h"
#include "sync/Dav.h"
#include "sync/DavClient.h"
#include "sync/SyncPlan.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// How many contacts one addressbook-multiget asks for.
constexpr int kFetchBatch = 100;
// The state is written after this many steps that changed it, no more often than every few
// seconds (a first sync of 10,000 contacts would write a growing state fifty times), and at the
// end.
constexpr int kStepsBetweenSaves = 200;
constexpr std::chrono::seconds kTimeBetweenSaves{5};
// One answer's size limit: a listing of tens of thousands of contacts, or a batch of cards.
constexpr qsizetype kMaxAnswerBytes = 256 * 1024 * 1024;
// Tries at a free href for a new contact, where another client took the one chosen.
constexpr int kNewHrefTries = 3;

const QByteArray kVCardType = "text/vcard; charset=utf-8";
const QByteArray kXmlType = "application/xml; charset=utf-8";

QByteArray hrefKey(const QUrl& url)
{
    return url.path(QUrl::FullyEncoded).toUtf8();
}

QString shownCard(const QByteArray& card)
{
    return FileName::Shown(card);
}

// One copy of the program syncs a book at a time: the groups folder's own lock, which nothing
// else takes.
class BookSyncLock
{
public:
    BookSyncLock(const QByteArray& groupsFolder, std::chrono::milliseconds patience)
        : m_fd(::open(groupsFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (!m_fd.IsOpen())
            throw RunError::fromErrno(errno, groupsFolder, RunError::Target::Folder);
        const QDeadlineTimer deadline(patience);
        while (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                // A file system without locks: nothing to keep apart.
                return;
            }
            if (deadline.hasExpired()) {
                m_busy = true;
                return;
            }
            QThread::msleep(50);
        }
    }
    bool Busy() const { return m_busy; }

private:
    PosixFile::Descriptor m_fd;
    bool m_busy = false;
};

// A card of the group as the sync found it.
struct LocalCard
{
    QByteArray digest;
};

// A contact of the server, fetched, as the card it makes.
struct Fetched
{
    QByteArray name;  // the card's file name: the contact's FN, made safe
    QByteArray bytes; // the card's bytes
    QByteArray etag;
    QByteArray uid;
    QByteArray digest;
};

QString statusWords(const DavResponse& response)
{
    if (!response.answered())
        return response.error;
    switch (response.status) {
    case 403:
        return u"the server does not allow it (403 Forbidden)"_s;
    case 404:
        return u"it is not on the server (404 Not Found)"_s;
    case 412:
        return u"it was changed on the server meanwhile (412 Precondition Failed)"_s;
    case 413:
        return u"the server takes nothing that large (413 Payload Too Large)"_s;
    case 415:
        return u"the server does not take this card (415 Unsupported Media Type)"_s;
    case 507:
        return u"the server has no room left (507 Insufficient Storage)"_s;
    default:
        return u"the server answered %1"_s.arg(response.status);
    }
}

bool succeeded(const DavResponse& response)
{
    return response.answered() && response.status >= 200 && response.status < 300;
}

class Run
{
public:
    Run(const Book& book, QByteArray entry, DavClient& client, const SyncOptions& options,
        SyncSummary& summary)
        : m_book(book), m_entry(std::move(entry)), m_client(client), m_options(options),
          m_summary(summary)
    {
    }

    // One pass; whether another should follow at once (a change made meanwhile on the server).
    bool pass();

private:
    enum class Sent { Yes, Taken, No };

    struct Listing
    {
        ServerNow now;
        QByteArray token;
    };

    DavResponse send(DavRequest request)
    {
        ++m_summary.requests;
        DavResponse response = m_client.send(request);
        if (response.failure == DavFailure::AuthenticationFailed)
            m_summary.authenticationFailed = true;
        return response;
    }

    [[noreturn]] void stop(const QString& why) { throw RunError(RunErrorNo::PathFileAccess, why); }

    QUrl urlOf(const QByteArray& href) const
    {
        return m_collection.resolved(QUrl::fromEncoded(href, QUrl::StrictMode));
    }

    Dav::Multistatus readAnswer(const DavResponse& response, const QString& what);
    std::optional<Listing> listChanges(const QByteArray& token);
    Listing listServer();
    void takeListing(const Dav::Multistatus& answer, Listing& listing);
    void readCards();
    void fetch(const QList<QByteArray>& hrefs);
    void fetchBatch(const QList<QByteArray>& hrefs);
    void takeFetched(const Dav::Response& response);
    bool onlyTouches(const SyncStep& step) const;
    void carryOut(const SyncStep& step);
    void changedThere(const SyncStep& step);
    void newThere(const SyncStep& step, bool broughtBack);
    void keepBoth(const SyncStep& step);
    void deleteHere(const SyncStep& step);
    void deleteThere(const SyncStep& step);
    Sent upload(const QByteArray& card, const QByteArray& href, const QByteArray& etag,
                QByteArray uid);
    void uploadNew(const QByteArray& card, QByteArray href, QByteArray uid);
    QByteArray etagOf(const QByteArray& href);
    QByteArray etagIfHolds(const QByteArray& href, const QByteArray& digest);
    void record(const QByteArray& card, const QByteArray& href, const QByteArray& etag,
                const QByteArray& uid, const QByteArray& digest);
    void forget(const QByteArray& href);
    void placeNewCards();
    void confirmToken();
    void saveState(bool whole);
    void leftForNextTime(const QString& card, const QString& why, bool serverChange);

    const Book& m_book;
    QByteArray m_entry;
    DavClient& m_client;
    const SyncOptions& m_options;
    SyncSummary& m_summary;

    QByteArray m_folder;
    QByteArray m_stateName;
    SyncState m_state;
    QUrl m_collection;
    Format::VCard::Version m_version = Format::VCard::Version::V3;
    QHash<QByteArray, SyncRow> m_rows; // by href
    QHash<QByteArray, LocalCard> m_cards;
    QHash<QByteArray, Fetched> m_fetched; // by href
    QSet<QByteArray> m_unreadable;        // cards that could not be read: hands off
    QByteArray m_newToken;                // the server's token after its listing
    int m_unsaved = 0;
    QElapsedTimer m_sinceSave;
    // Some change on the server was not taken here: the next sync asks again from the old token.
    bool m_serverChangeLeft = false;
    bool m_again = false;
    bool m_wroteThere = false; // this pass changed the address book

    // New cards from the server, written where no list sees them and named together at the end.
    std::optional<PosixFile::StagedFiles> m_staged;
    struct StagedCard
    {
        QByteArray href;
        QByteArray name;
        bool broughtBack = false;
    };
    QMap<int, StagedCard> m_stagedCards; // by the number StagedFiles gave
};

Dav::Multistatus Run::readAnswer(const DavResponse& response, const QString& what)
{
    if (!response.answered())
        stop(u"%1: %2"_s.arg(what, response.error));
    if (response.status != 207)
        stop(u"%1: %2"_s.arg(what, statusWords(response)));
    Dav::ReadResult read = Dav::ReadMultistatus(response.body, response.url, kMaxAnswerBytes);
    if (read.error)
        stop(u"%1: %2"_s.arg(what, read.error->what));
    for (const QString& href : std::as_const(read.multistatus.duplicates))
        m_summary.notDone.append(u"The server listed %1 twice; it was taken once."_s.arg(href));
    return std::move(read.multistatus);
}

void Run::takeListing(const Dav::Multistatus& answer, Listing& listing)
{
    listing.token = answer.syncToken.toUtf8();
    for (const Dav::Response& response : answer.responses) {
        const std::optional<QUrl> url = Dav::HrefInside(m_collection, response.href);
        if (!url) {
            if (response.url.adjusted(QUrl::StripTrailingSlash) !=
                m_collection.adjusted(QUrl::StripTrailingSlash))
                m_summary.notDone.append(
                    u"The server listed %1, which is not in the address book; it was left alone."_s
                        .arg(response.href));
            continue;
        }
        if (response.collection || url->path().endsWith(u'/'))
            continue;
        const QByteArray href = hrefKey(*url);
        if (response.status == 404 ||
            (response.status == 0 && !response.has(Dav::Property::GetEtag) &&
             response.statusOf(Dav::Property::GetEtag) == 404)) {
            listing.now.deleted.insert(href);
            continue;
        }
        listing.now.etags.insert(href, response.etag.toUtf8());
    }
}

std::optional<Run::Listing> Run::listChanges(const QByteArray& token)
{
    const DavResponse response = send({"REPORT",
                                       m_collection,
                                       Dav::SyncCollection(QString::fromUtf8(token)),
                                       kXmlType,
                                       "0",
                                       {},
                                       false});
    if (!response.answered())
        stop(u"The address book could not be read: %1"_s.arg(response.error));
    // A token the server no longer knows, or no sync-collection at all: list everything.
    if (response.status != 207)
        return std::nullopt;
    Listing listing;
    listing.now.changesOnly = !token.isEmpty();
    takeListing(readAnswer(response, u"The address book could not be read"_s), listing);
    return listing;
}

Run::Listing Run::listServer()
{
    if (!m_state.syncToken.isEmpty())
        if (std::optional<Listing> changes = listChanges(m_state.syncToken))
            return std::move(*changes);
    if (std::optional<Listing> all = listChanges({}); all && !all->token.isEmpty())
        return std::move(*all);
    // No sync tokens here: the ETags of every member, compared with the rows.
    const DavResponse response =
        send({"PROPFIND", m_collection, Dav::PropfindEtags(), kXmlType, "1", {}, false});
    Listing listing;
    takeListing(readAnswer(response, u"The address book could not be read"_s), listing);
    listing.token.clear();
    return listing;
}

void Run::readCards()
{
    const PosixFile::ListedFiles files = PosixFile::FilesWithKinds(m_folder);
    const PosixFile::OpenFolder folder(m_folder);
    m_cards.reserve(qsizetype(files.names.size()));
    for (std::size_t i = 0; i < files.names.size(); ++i) {
        const std::string_view name = files.names.at(i);
        const QByteArray card(name.data(), qsizetype(name.size()));
        try {
            m_cards.insert(card, {SyncDigest(folder.ReadWholeFile(card, nullptr, files.kinds[i]))});
        } catch (const RunError& e) {
            // A pipe, a folder, a card that cannot be read: not a contact for the server, and
            // never one that the server may delete. Its row stays as it was.
            if (e.systemError() == ENOENT)
                continue;
            m_summary.notDone.append(u"%1: %2"_s.arg(shownCard(card), e.description()));
            m_unreadable.insert(card);
        }
    }
}

void Run::takeFetched(const Dav::Response& response)
{
    const std::optional<QUrl> url = Dav::HrefInside(m_collection, response.href);
    if (!url || !response.has(Dav::Property::AddressData))
        return; // gone meanwhile, or not ours: the next sync sees it again
    const QByteArray href = hrefKey(*url);
    Format::ReadResult read = Format::VCard::Read(response.addressData);
    if (read.contacts.empty()) {
        m_summary.notDone.append(u"The contact at %1 could not be read: %2"_s.arg(
            response.href,
            read.problems.empty() ? u"it holds no vCard"_s : read.problems.front().what));
        m_serverChangeLeft = true;
        return;
    }
    const Format::Contact& contact = read.contacts.front();
    QByteArray uid;
    for (const Format::Property& property : contact.properties)
        if (Format::Same(property.name, u"UID") && !property.values.isEmpty())
            uid = property.values.front().toUtf8();
    const Format::CardLayout::Card card = Format::CardLayout::CardOf(contact);
    Fetched fetched;
    fetched.name = Format::CardLayout::SafeCardName(card.name).toUtf8();
    fetched.bytes = CardCodec::Encode(card.text, card.encoding);
    fetched.etag = response.etag.toUtf8();
    fetched.uid = uid;
    fetched.digest = SyncDigest(fetched.bytes);
    m_fetched.insert(href, std::move(fetched));
}

void Run::fetchBatch(const QList<QByteArray>& hrefs)
{
    QList<QUrl> urls;
    for (const QByteArray& href : hrefs)
        urls.append(urlOf(href));
    const DavResponse response =
        send({"REPORT", m_collection, Dav::AddressbookMultiget(urls), kXmlType, "1", {}, false});
    // A batch too large for one answer is asked for in halves, down to the one contact that is.
    if (response.failure == DavFailure::TooLarge && hrefs.size() > 1) {
        fetchBatch(hrefs.first(hrefs.size() / 2));
        fetchBatch(hrefs.sliced(hrefs.size() / 2));
        return;
    }
    if (response.failure == DavFailure::TooLarge) {
        m_summary.notDone.append(u"The contact at %1 was not fetched: %2"_s.arg(
            QString::fromUtf8(hrefs.front()), response.error));
        m_serverChangeLeft = true;
        return;
    }
    for (const Dav::Response& one :
         readAnswer(response, u"The contacts could not be fetched"_s).responses)
        takeFetched(one);
}

void Run::fetch(const QList<QByteArray>& hrefs)
{
    for (qsizetype i = 0; i < hrefs.size(); i += kFetchBatch)
        fetchBatch(hrefs.mid(i, kFetchBatch));
}

void Run::leftForNextTime(const QString& card, const QString& why, bool serverChange)
{
    m_summary.notDone.append(u"%1: %2; it is tried again at the next sync."_s.arg(card, why));
    if (serverChange)
        m_serverChangeLeft = true;
}

void Run::record(const QByteArray& card, const QByteArray& href, const QByteArray& etag,
                 const QByteArray& uid, const QByteArray& digest)
{
    m_rows.insert(href, SyncRow{card, href, etag, uid, digest});
    if (++m_unsaved >= kStepsBetweenSaves &&
        m_sinceSave.hasExpired(kTimeBetweenSaves.count() * 1000))
        saveState(false);
}

void Run::forget(const QByteArray& href)
{
    m_rows.remove(href);
    if (++m_unsaved >= kStepsBetweenSaves &&
        m_sinceSave.hasExpired(kTimeBetweenSaves.count() * 1000))
        saveState(false);
}

void Run::saveState(bool whole)
{
    SyncState state = m_state;
    state.rows.clear();
    state.rows.reserve(m_rows.size());
    for (const SyncRow& row : std::as_const(m_rows))
        state.rows.append(row);
    std::sort(state.rows.begin(), state.rows.end(),
              [](const SyncRow& a, const SyncRow& b) { return a.card < b.card; });
    // The new token stands for every change the server listed: only once all are taken.
    if (!whole || m_serverChangeLeft)
        state.syncToken = m_state.syncToken;
    else
        state.syncToken = m_newToken;
    // A sync that changed nothing leaves the state as it was, unwritten.
    if (state != m_state)
        SyncStateSave(m_book.GroupsFolder(), m_stateName, state);
    m_unsaved = 0;
    m_sinceSave.start();
}

bool Run::onlyTouches(const SyncStep& step) const
{
    if (!m_options.onlyCards)
        return true;
    if (step.card.isEmpty())
        return false; // new on the server: the next whole sync
    // A card renamed in its window is its row's contact under a new name.
    const auto row = m_rows.constFind(step.href);
    return m_options.onlyCards->contains(step.card) ||
           (row != m_rows.cend() && m_options.onlyCards->contains(row->card));
}

QByteArray Run::etagOf(const QByteArray& href)
{
    const DavResponse response = send({"PROPFIND",
                                       urlOf(href),
                                       Dav::Propfind({Dav::Property::GetEtag}),
                                       kXmlType,
                                       "0",
                                       {},
                                       false});
    if (!succeeded(response) || response.status != 207)
        return {};
    const Dav::ReadResult read = Dav::ReadMultistatus(response.body, response.url, kMaxAnswerBytes);
    if (read.error || read.multistatus.responses.empty())
        return {};
    return read.multistatus.responses.front().etag.toUtf8();
}

// The ETag of the contact at `href` where it makes the card whose digest is `digest`; else none.
QByteArray Run::etagIfHolds(const QByteArray& href, const QByteArray& digest)
{
    const DavResponse response = send({"GET", urlOf(href), {}, {}, {}, {}, false});
    if (!succeeded(response))
        return {};
    const Format::ReadResult read = Format::VCard::Read(response.body);
    if (read.contacts.empty())
        return {};
    const Format::CardLayout::Card card = Format::CardLayout::CardOf(read.contacts.front());
    if (SyncDigest(CardCodec::Encode(card.text, card.encoding)) != digest)
        return {};
    if (!response.etag.isEmpty() && !response.etag.startsWith("W/"))
        return response.etag;
    return etagOf(href);
}

// The card's text as the server is to have it: its own properties, its UID, and its exact
// text in the private property, so that it comes back byte for byte.
static QByteArray vcardOf(const QByteArray& card, const ContactCard& loaded, const QByteArray& uid,
                          Format::VCard::Version version)
{
    Format::Contact contact =
        Format::CardLayout::ContactOf(CardCodec::DecodeText(card), loaded.text, loaded.encoding);
    std::erase_if(contact.properties,
                  [](const Format::Property& p) { return Format::Same(p.name, u"UID"); });
    contact.properties.push_back({{}, u"UID"_s, {}, {QString::fromUtf8(uid)}, false});
    return Format::VCard::Write({std::move(contact)}, version);
}

// PUTs the card at `href` as a change of the contact whose ETag is `etag`, or as a new one
// where `etag` is empty; records it when the server took it.
Run::Sent Run::upload(const QByteArray& card, const QByteArray& href, const QByteArray& etag,
                      QByteArray uid)
{
    ContactCard loaded;
    try {
        loaded = ContactLoad(m_folder, card);
    } catch (const RunError& e) {
        leftForNextTime(shownCard(card), e.description(), false);
        return Sent::No;
    }
    if (uid.isEmpty())
        uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const DavResponse response = send({"PUT",
                                       urlOf(href),
                                       vcardOf(card, loaded, uid, m_version),
                                       kVCardType,
                                       {},
                                       etag,
                                       etag.isEmpty()});
    if (!response.answered())
        stop(u"%1 could not be sent: %2"_s.arg(shownCard(card), response.error));
    if (response.status == 412) {
        // A new contact's PUT resent after its answer was lost (Qt resends a request whose
        // connection closed before any answer) finds what it made itself: not another's.
        QByteArray made = etag.isEmpty() ? etagIfHolds(href, loaded.version.digest) : QByteArray();
        if (made.isEmpty())
            return Sent::Taken;
        record(card, href, made, uid, loaded.version.digest);
        ++m_summary.sent;
        m_wroteThere = true;
        return Sent::Yes;
    }
    if (!succeeded(response)) {
        leftForNextTime(shownCard(card), u"the server refused it: %1"_s.arg(statusWords(response)),
                        false);
        return Sent::No;
    }
    QByteArray etagNow = response.etag;
    // A weak ETag says nothing of the bytes; If-Match wants the strong one.
    if (etagNow.isEmpty() || etagNow.startsWith("W/"))
        etagNow = etagOf(href);
    record(card, href, etagNow, uid, loaded.version.digest);
    ++m_summary.sent;
    m_wroteThere = true;
    return Sent::Yes;
}

void Run::uploadNew(const QByteArray& card, QByteArray href, QByteArray uid)
{
    for (int attempt = 0; attempt < kNewHrefTries; ++attempt) {
        if (href.isEmpty() || attempt > 0) {
            uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            href = hrefKey(m_collection.resolved(QUrl(QString::fromLatin1(uid + ".vcf"))));
        }
        // Taken: another client made a contact at that address meanwhile.
        if (upload(card, href, {}, uid) != Sent::Taken)
            return;
    }
    leftForNextTime(shownCard(card), u"the server took no new address for it"_s, false);
}

// A card that the server's contact makes, written where no list sees it; it takes its name
// with the others at the end.
void Run::newThere(const SyncStep& step, bool broughtBack)
{
    const auto fetched = m_fetched.constFind(step.href);
    if (fetched == m_fetched.cend()) {
        m_serverChangeLeft = true;
        return;
    }
    // A card of that name that could not be read may be this very contact: it waits until the
    // card can be compared, rather than coming back as a second card.
    if (m_unreadable.contains(fetched->name)) {
        m_serverChangeLeft = true;
        return;
    }
    if (!m_staged)
        m_staged.emplace(m_folder);
    m_stagedCards.insert(m_staged->Add(fetched->bytes, fetched->name),
                         {step.href, fetched->name, broughtBack});
    // The staging holds the bytes until they are on the disk; the row needs only the digest.
    m_fetched[step.href].bytes.clear();
}

void Run::placeNewCards()
{
    if (!m_staged)
        return;
    std::vector<PosixFile::StagedFiles::Refusal> refused = m_staged->Finish();
    QSet<int> notPlaced;
    for (const PosixFile::StagedFiles::Refusal& refusal : refused) {
        const StagedCard staged = m_stagedCards.value(refusal.number);
        QByteArray placed;
        if (refusal.error.number() == RunErrorNo::FileAlreadyExists) {
            for (int number = 2; placed.isEmpty(); ++number) {
                const QByteArray name = NumberedName(staged.name, number);
                try {
                    m_staged->Place(refusal.number, name);
                    placed = name;
                } catch (const RunError& e) {
                    if (e.number() != RunErrorNo::FileAlreadyExists) {
                        leftForNextTime(shownCard(staged.name), e.description(), true);
                        break;
                    }
                }
            }
        } else {
            leftForNextTime(shownCard(staged.name), refusal.error.description(), true);
        }
        if (placed.isEmpty()) {
            m_staged->Drop(refusal.number);
            notPlaced.insert(refusal.number);
        } else {
            m_stagedCards[refusal.number].name = placed;
        }
    }
    m_staged->SyncFolder();
    for (auto it = m_stagedCards.cbegin(); it != m_stagedCards.cend(); ++it) {
        if (notPlaced.contains(it.key()))
            continue;
        const StagedCard& staged = it.value();
        const Fetched& fetched = m_fetched[staged.href];
        record(staged.name, staged.href, fetched.etag, fetched.uid, fetched.digest);
        ++m_summary.fetched;
        if (staged.broughtBack)
            m_summary.broughtBack.append(shownCard(staged.name));
    }
    m_staged.reset();
    m_stagedCards.clear();
}

// The server changed a contact that is the same here since the last sync: the card takes the
// server's text, and its name where the server's FN changed.
void Run::changedThere(const SyncStep& step)
{
    const auto fetched = m_fetched.constFind(step.href);
    if (fetched == m_fetched.cend()) {
        m_serverChangeLeft = true;
        return;
    }
    const SyncRow row = m_rows.value(step.href);
    try {
        const ContactCard loaded = ContactLoad(m_folder, step.card);
        if (loaded.version.digest != m_cards.value(step.card).digest) {
            leftForNextTime(shownCard(step.card), u"it was changed here meanwhile"_s, true);
            return;
        }
        CardCodec::Decoded text = CardCodec::Decode(fetched->bytes);
        const GuardedSave saved =
            ContactSaveIfAsLoaded(m_folder, step.card, text.text, text.encoding, loaded.version);
        if (saved != GuardedSave::Saved) {
            leftForNextTime(shownCard(step.card), u"it was changed here meanwhile"_s, true);
            return;
        }
        QByteArray card = step.card;
        // "NAME (2)" stays so while the server calls it NAME: the number tells two cards apart.
        const bool sameName =
            card == fetched->name || (card.startsWith(fetched->name + " (") && card.endsWith(')'));
        for (int number = 1; !sameName; ++number) {
            try {
                card = ContactRename(m_folder, step.card,
                                     CardCodec::DecodeText(NumberedName(fetched->name, number)));
                break;
            } catch (const RunError& e) {
                if (e.number() != RunErrorNo::FileAlreadyExists)
                    throw;
            }
        }
        record(card, step.href, fetched->etag, fetched->uid.isEmpty() ? row.uid : fetched->uid,
               fetched->digest);
        ++m_summary.fetched;
    } catch (const RunError& e) {
        leftForNextTime(shownCard(step.card), e.description(), true);
    }
}

// Changed on both sides. The same text on both is one change; else the card stays as it is and
// goes up as a new contact, and the server's version comes here as another card.
void Run::keepBoth(const SyncStep& step)
{
    const auto fetched = m_fetched.constFind(step.href);
    if (fetched == m_fetched.cend()) {
        m_serverChangeLeft = true;
        return;
    }
    if (fetched->digest == m_cards.value(step.card).digest) {
        record(step.card, step.href, fetched->etag, fetched->uid, fetched->digest);
        return;
    }
    try {
        const QByteArray beside =
            ContactSaveBeside(m_folder, fetched->name, CardCodec::Decode(fetched->bytes).text,
                              CardCodec::Decode(fetched->bytes).encoding);
        record(beside, step.href, fetched->etag, fetched->uid, fetched->digest);
        ++m_summary.fetched;
        // The server's version takes its new name there too, so that both sides show both.
        if (upload(beside, step.href, fetched->etag, fetched->uid) == Sent::Taken) {
            m_again = true;
            m_serverChangeLeft = true;
        }
        m_summary.keptBoth.append(
            u"%1 was changed here and on the server: this computer's version is %1, the server's %2."_s
                .arg(shownCard(step.card), shownCard(beside)));
        uploadNew(step.card, {}, {});
    } catch (const RunError& e) {
        leftForNextTime(shownCard(step.card), e.description(), true);
    }
}

void Run::deleteHere(const SyncStep& step)
{
    try {
        const ContactCard loaded = ContactLoad(m_folder, step.card);
        if (loaded.version.digest != m_rows.value(step.href).digest) {
            leftForNextTime(shownCard(step.card), u"it was changed here meanwhile"_s, true);
            return;
        }
        ContactDeleteToTrash(m_folder, step.card);
        forget(step.href);
        ++m_summary.deletedHere;
    } catch (const RunError& e) {
        leftForNextTime(shownCard(step.card), e.description(), true);
    }
}

void Run::deleteThere(const SyncStep& step)
{
    const DavResponse response = send({"DELETE", urlOf(step.href), {}, {}, {}, step.etag, false});
    if (!response.answered())
        stop(u"%1 could not be deleted on the server: %2"_s.arg(shownCard(step.card),
                                                                response.error));
    if (succeeded(response) || response.status == 404 || response.status == 410) {
        forget(step.href);
        m_summary.deletedThere += succeeded(response);
        m_wroteThere = true;
        return;
    }
    if (response.status == 412) {
        m_again = true; // changed there meanwhile: it comes back in the next pass
        m_serverChangeLeft = true;
        return;
    }
    leftForNextTime(shownCard(step.card),
                    u"the server did not delete it: %1"_s.arg(statusWords(response)), false);
}

void Run::carryOut(const SyncStep& step)
{
    if (!step.card.isEmpty() &&
        ((m_options.isOpen && m_options.isOpen(step.card)) || m_unreadable.contains(step.card))) {
        if (step.kind != StepKind::Nothing && step.kind != StepKind::Record)
            m_serverChangeLeft = true;
        return;
    }
    if (!onlyTouches(step)) {
        m_serverChangeLeft = true;
        return;
    }
    const SyncRow row = m_rows.value(step.href);
    switch (step.kind) {
    case StepKind::Nothing:
        return;
    case StepKind::Record: {
        const Fetched fetched = m_fetched.value(step.href);
        record(step.card, step.href, fetched.etag.isEmpty() ? step.etag : fetched.etag, fetched.uid,
               m_cards.value(step.card).digest);
        return;
    }
    case StepKind::Forget:
        forget(step.href);
        return;
    case StepKind::UploadChange:
        if (upload(step.card, step.href, step.etag, row.uid) == Sent::Taken) {
            m_again = true; // changed there meanwhile: kept both in the next pass
            m_serverChangeLeft = true;
        }
        return;
    case StepKind::UploadNew:
        // A contact deleted there but changed here keeps its UID at a new address.
        if (!step.href.isEmpty())
            forget(step.href);
        uploadNew(step.card, step.href, row.uid);
        return;
    case StepKind::Download:
        if (step.card.isEmpty())
            newThere(step, false);
        else
            changedThere(step);
        return;
    case StepKind::BringBack:
        forget(step.href);
        newThere(step, true);
        return;
    case StepKind::KeepBoth:
        keepBoth(step);
        return;
    case StepKind::DeleteHere:
        deleteHere(step);
        return;
    case StepKind::DeleteThere:
        deleteThere(step);
        return;
    }
}

// The token of the listing came before this sync's own changes, and a server may leave out of
// its next list of changes a contact made and deleted after a token: what this sync made would
// then never be seen deleted. A token from after them is taken only when what changed since the
// listing is this sync's own doing; anything else is met by another pass.
void Run::confirmToken()
{
    const std::optional<Listing> since = listChanges(m_newToken);
    bool ours = since.has_value();
    if (ours) {
        for (auto it = since->now.etags.cbegin(); ours && it != since->now.etags.cend(); ++it) {
            const auto row = m_rows.constFind(it.key());
            ours = row != m_rows.cend() && row->etag == it.value();
        }
        for (const QByteArray& gone : since->now.deleted)
            ours = ours && !m_rows.contains(gone);
    }
    if (ours) {
        m_newToken = since->token;
        return;
    }
    m_serverChangeLeft = true;
    m_again = true;
}

bool Run::pass()
{
    m_folder = GroupOpen(m_book, m_entry);
    // What a killed sync or save left hidden in the folder: a group that is only ever synced is
    // never tidied by a window.
    ContactsTidy(m_folder);
    m_stateName = GroupSyncStateName(m_entry);
    std::optional<SyncState> state = SyncStateLoad(m_book.GroupsFolder(), m_stateName);
    if (!state)
        stop(u"The group %1 is not connected to an address book."_s.arg(GroupShownName(m_entry)));
    m_state = std::move(*state);
    m_collection = QUrl(m_state.addressBook);
    m_version =
        m_state.vcardVersion == u"4.0" ? Format::VCard::Version::V4 : Format::VCard::Version::V3;
    m_rows.clear();
    for (const SyncRow& row : std::as_const(m_state.rows))
        m_rows.insert(row.href, row);
    m_cards.clear();
    m_fetched.clear();
    m_unreadable.clear();
    m_serverChangeLeft = false;
    m_again = false;
    m_sinceSave.start();
    m_wroteThere = false;

    Listing listing = listServer();
    m_newToken = listing.token;
    readCards();

    // What the plan needs to read: every contact new or changed on the server.
    QList<QByteArray> toFetch;
    for (auto it = listing.now.etags.cbegin(); it != listing.now.etags.cend(); ++it) {
        const auto row = m_rows.constFind(it.key());
        if (row == m_rows.cend() || row->etag != it.value())
            toFetch.append(it.key());
    }
    std::sort(toFetch.begin(), toFetch.end());
    fetch(toFetch);
    for (auto it = m_fetched.cbegin(); it != m_fetched.cend(); ++it)
        if (!m_rows.contains(it.key()))
            listing.now.newDigests.insert(it.key(), it->digest);

    QHash<QByteArray, QByteArray> digests;
    digests.reserve(m_cards.size());
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        digests.insert(it.key(), it->digest);
    const SyncPlan plan = PlanSync(m_state.rows, digests, listing.now);
    if ((plan.tooManyDeletesHere || plan.tooManyDeletesThere) && !m_options.allowManyDeletes) {
        qsizetype here = 0;
        qsizetype there = 0;
        for (const SyncStep& step : plan.steps) {
            here += step.kind == StepKind::DeleteHere;
            there += step.kind == StepKind::DeleteThere;
        }
        m_summary.manyDeletes =
            plan.tooManyDeletesHere
                ? u"The sync would delete %1 of the group's %2 cards, because the address book no longer has them."_s
                      .arg(here)
                      .arg(m_cards.size())
                : u"The sync would delete %1 of the address book's %2 contacts, because their cards are gone from the group."_s
                      .arg(there)
                      .arg(m_state.rows.size());
        return false;
    }
    try {
        for (const SyncStep& step : plan.steps) {
            if (m_options.stop && m_options.stop->load())
                stop(u"The sync was stopped."_s);
            carryOut(step);
        }
    } catch (const RunError&) {
        // What was done before the failure is kept, behind the old token.
        m_serverChangeLeft = true;
        try {
            placeNewCards();
            saveState(false);
        } catch (const RunError&) {
            // The state stays behind; the next sync pairs what it lacks by the cards' texts.
        }
        throw;
    }
    placeNewCards();
    if (m_wroteThere && !m_newToken.isEmpty() && !m_serverChangeLeft)
        confirmToken();
    saveState(true);
    return m_again;
}

} // namespace

void SyncConnect(const Book& book, const QByteArray& entry, SyncState link)
{
    GroupOpen(book, entry);
    link.rows.clear();
    link.syncToken.clear();
    SyncStateSave(book.GroupsFolder(), GroupSyncStateName(entry), link);
}

void SyncDisconnect(const Book& book, const QByteArray& entry)
{
    const QByteArray path = FileName::Join(book.GroupsFolder(), GroupSyncStateName(entry));
    try {
        PosixFile::RemoveFile(path);
    } catch (const RunError& e) {
        if (e.systemError() != ENOENT)
            throw;
    }
}

bool SyncIsConnected(const Book& book, const QByteArray& entry)
{
    if (!entry.endsWith(GroupMarkerSuffix) || entry.size() == qsizetype(strlen(GroupMarkerSuffix)))
        return false;
    try {
        return PosixFile::LookAt(FileName::Join(book.GroupsFolder(), GroupSyncStateName(entry)))
                   .kind != PosixFile::Entry::Kind::Missing;
    } catch (const RunError&) {
        return false;
    }
}

DavClientSettings SyncClientSettings(const SyncState& link, const QString& password)
{
    DavClientSettings settings;
    settings.user = link.user;
    settings.password = password;
    if (!link.pinnedCertificate.isEmpty())
        settings.pinnedSha256.insert(QUrl(link.addressBook).host(), link.pinnedCertificate);
    return settings;
}

bool SyncPasswordInUse(const Book& book, const SyncState& link)
{
    for (const QByteArray& other : SyncConnectedGroups(book)) {
        try {
            const std::optional<SyncState> theirs = SyncLink(book, other);
            if (theirs && theirs->server == link.server && theirs->user == link.user)
                return true;
        } catch (const RunError&) {
            // A damaged link names no server to keep a password for.
        }
    }
    return false;
}

QList<QByteArray> SyncConnectedGroups(const Book& book)
{
    QList<QByteArray> groups;
    const PosixFile::NameBuffer names = PosixFile::PlainFileNames(book.GroupsFolder());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QByteArray entry(names.at(i).data(), qsizetype(names.at(i).size()));
        if (SyncIsConnected(book, entry))
            groups.append(entry);
    }
    return groups;
}

std::optional<SyncState> SyncLink(const Book& book, const QByteArray& entry)
{
    return SyncStateLoad(book.GroupsFolder(), GroupSyncStateName(entry));
}

SyncSummary SyncGroup(const Book& book, const QByteArray& entry, DavClient& client,
                      const SyncOptions& options)
{
    SyncSummary summary;
    try {
        const BookSyncLock lock(book.GroupsFolder(), options.patience);
        if (lock.Busy()) {
            summary.error = u"Another copy of the program is syncing this book."_s;
            return summary;
        }
        Run run(book, entry, client, options, summary);
        // A change made on the server during the pass (a 412) is met by a second pass.
        if (run.pass())
            run.pass();
    } catch (const RunError& e) {
        summary.error = e.description();
    } catch (const std::bad_alloc&) {
        summary.error = u"There is not enough memory for the sync."_s;
    }
    return summary;
}

QString SyncSummaryLine(const SyncSummary& summary)
{
    QStringList parts;
    const auto count = [&](int n, const QString& what) {
        if (n > 0)
            parts.append(what.arg(n));
    };
    count(summary.sent, u"%1 sent"_s);
    count(summary.fetched, u"%1 fetched"_s);
    count(summary.deletedHere, u"%1 deleted here"_s);
    count(summary.deletedThere, u"%1 deleted on the server"_s);
    count(int(summary.keptBoth.size()), u"%1 changed on both sides and kept twice"_s);
    count(int(summary.notDone.size()), u"%1 left for the next sync"_s);
    return parts.isEmpty() ? u"nothing to do"_s : parts.join(u", "_s);
}
