#include "store/ContactIndex.h"

#include "platform/CardCodec.h"
#include "platform/FileName.h"
#include "platform/LargeBlocks.h"
#include "platform/NaturalOrder.h"
#include "platform/RunError.h"
#include "store/GroupStore.h"

#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

using ContactSearch::Searchable;

namespace {

// The searchable texts of a reading are kept together in blocks of one huge page each, rather
// than each in an allocation of its own: 20 MB of cards made in pages of 4 KB take thousands of
// page faults, which cost as much time again as reading the cards.
constexpr std::size_t kTextBlock = std::size_t(2) << 20;
// A larger text keeps its own allocation, so that no block is left mostly empty.
constexpr qsizetype kLargestInBlock = qsizetype(kTextBlock / 16);
// A book of fewer cards costs few page faults, and would leave blocks mostly empty.
constexpr std::size_t kCardsForBlocks = 1024;

struct OpenBlock
{
    char* data = nullptr;
    std::size_t used = kTextBlock;
};

// The blocks of one reading, shared by the threads that read: each takes a block that has room,
// fills it, and gives it back.
class TextBlocks
{
public:
    explicit TextBlocks(std::vector<std::unique_ptr<char[], void (*)(char*)>>& owned)
        : m_owned(owned)
    {
    }

    OpenBlock Take()
    {
        const std::lock_guard lock(m_lock);
        if (m_open.empty())
            return {};
        const OpenBlock block = m_open.back();
        m_open.pop_back();
        return block;
    }
    void GiveBack(const OpenBlock& block)
    {
        if (!block.data || block.used >= kTextBlock)
            return;
        const std::lock_guard lock(m_lock);
        m_open.push_back(block);
    }
    char* Make()
    {
        char* data = PosixFile::AllocateLargeBlock(kTextBlock);
        const std::lock_guard lock(m_lock);
        try {
            m_owned.emplace_back(data, [](char* block) { std::free(block); });
        } catch (...) {
            std::free(data);
            throw;
        }
        return data;
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<char[], void (*)(char*)>>& m_owned;
    std::vector<OpenBlock> m_open;
};

// Where `size` bytes go in `block`, a new one when it has no room; null when a text of that size
// keeps its own allocation. The room is the block's once its `used` counts it.
char* roomInBlock(TextBlocks* blocks, OpenBlock& block, qsizetype size)
{
    if (!blocks || size == 0 || size > kLargestInBlock)
        return nullptr;
    if (kTextBlock - block.used < std::size_t(size)) {
        blocks->GiveBack(block);
        block = {}; // given back: never given twice, even when no new block can be had
        block = {blocks->Make(), 0};
    }
    return block.data + block.used;
}

// A text kept in `block`, a new one when it has no room; the text refers to the block.
QByteArray keepText(TextBlocks* blocks, OpenBlock& block, QByteArray text)
{
    const qsizetype size = text.size();
    char* at = roomInBlock(blocks, block, size);
    if (!at)
        return text;
    std::memcpy(at, text.constData(), std::size_t(size));
    block.used += std::size_t(size);
    return QByteArray::fromRawData(at, size);
}

// Runs `work` over the blocks of [0, count) on this thread and, for large counts, on helper
// threads beside it; gives the first exception any of them raised once all are done.
void shareWork(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work)
{
    constexpr std::size_t kBlock = 64;
    std::atomic<std::size_t> next = 0;
    std::mutex failedLock;
    std::exception_ptr failed;
    const auto worker = [&] {
        try {
            for (std::size_t from; (from = next.fetch_add(kBlock)) < count;)
                work(from, std::min(count, from + kBlock));
        } catch (...) {
            const std::lock_guard lock(failedLock);
            if (!failed)
                failed = std::current_exception();
        }
    };
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>({cores - 1, 3, count / (4 * kBlock)});
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // no thread to be had: fewer hands do the work
        }
    }
    worker();
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace

// One reading of the book: its groups and their files listed, then every card read, or taken
// from the reading before while its stamp says that the card is unchanged, then kept.
class ContactIndex::Reading
{
public:
    explicit Reading(const ContactIndex& before);
    void ListGroups(const Book& book);
    void ReadCards();
    void KeepIn(ContactIndex& index);

private:
    // Lists the group of `marker` into `files`; false when it is left out.
    bool ListGroup(const Book& book, const QByteArray& marker, PosixFile::ListedFiles& files);
    void ReadSpan(std::size_t from, std::size_t to);
    void ReadCard(std::size_t i, const PosixFile::OpenFolder& folder, OpenBlock& block);

    const ContactIndex& m_before;
    // Where each card of the reading before is, by its path; empty at the first reading.
    QHash<QByteArray, std::uint32_t> m_known;
    std::vector<Group> m_groups;
    std::vector<Card> m_found; // every file of every group, a card once it has been read
    std::vector<PosixFile::Listed> m_listed;
    std::vector<char> m_readable;
    std::vector<std::unique_ptr<char[], void (*)(char*)>> m_textBlocks;
    TextBlocks m_blocks{m_textBlocks};
    TextBlocks* m_inBlocks = nullptr; // none for a small book
    int m_unreadableGroups = 0;
};

ContactIndex::Reading::Reading(const ContactIndex& before) : m_before(before)
{
    m_known.reserve(qsizetype(before.m_cards.size()));
    for (std::uint32_t i = 0; i < before.m_cards.size(); ++i) {
        const Card& card = before.m_cards[i];
        m_known.insert(FileName::Join(before.m_groups[card.group].folder, card.name), i);
    }
}

void ContactIndex::Reading::ListGroups(const Book& book)
{
    PosixFile::NameBuffer markers;
    try {
        markers = PosixFile::PlainFileNames(book.GroupsFolder());
    } catch (const RunError&) {
        // No groups folder: no groups. The main window says why.
    }
    // Every group is listed before its cards are kept, so that they are kept in one allocation.
    std::vector<PosixFile::ListedFiles> listings;
    listings.reserve(markers.size());
    std::size_t files = 0;
    for (std::size_t m = 0; m < markers.size(); ++m) {
        if (ListGroup(book, QByteArray(markers.at(m).data(), qsizetype(markers.at(m).size())),
                      listings.emplace_back()))
            files += listings.back().names.size();
        else
            listings.pop_back();
    }
    m_found.reserve(files);
    m_listed.reserve(files);
    for (std::uint32_t g = 0; g < listings.size(); ++g) {
        const PosixFile::ListedFiles& listing = listings[g];
        for (std::size_t n = 0; n < listing.names.size(); ++n) {
            Card& card = m_found.emplace_back();
            card.group = g;
            card.name =
                QByteArray(listing.names.at(n).data(), qsizetype(listing.names.at(n).size()));
            m_listed.push_back(listing.kinds[n]);
        }
    }
}

bool ContactIndex::Reading::ListGroup(const Book& book, const QByteArray& marker,
                                      PosixFile::ListedFiles& files)
{
    QByteArray folder;
    try {
        folder = GroupOpen(book, marker);
        files = PosixFile::FilesWithKinds(folder);
    } catch (const RunError& e) {
        // No group (no marker, no folder) is left out; a group whose folder cannot be read is
        // counted, as its cards would be.
        if (e.number() != RunErrorNo::BadFileName && e.number() != RunErrorNo::PathNotFound)
            ++m_unreadableGroups;
        return false;
    }
    const QString groupName = GroupNameOf(marker);
    m_groups.push_back({folder, groupName, Searchable(groupName)});
    return true;
}

void ContactIndex::Reading::ReadCards()
{
    // Reading and folding the cards is nearly all the work, and each card is work of its own.
    m_readable.assign(m_found.size(), false);
    m_inBlocks = m_found.size() >= kCardsForBlocks ? &m_blocks : nullptr;
    shareWork(m_found.size(), [this](std::size_t from, std::size_t to) { ReadSpan(from, to); });
}

void ContactIndex::Reading::ReadSpan(std::size_t from, std::size_t to)
{
    // The cards come group by group: each group's folder is opened once in a span.
    std::optional<PosixFile::OpenFolder> folder;
    std::uint32_t folderGroup = 0;
    OpenBlock block = m_blocks.Take();
    const auto giveBack = qScopeGuard([&] { m_blocks.GiveBack(block); });
    for (std::size_t i = from; i < to; ++i) {
        try {
            if (!folder || folderGroup != m_found[i].group) {
                folder.reset();
                folder.emplace(m_groups[m_found[i].group].folder);
                folderGroup = m_found[i].group;
            }
            ReadCard(i, *folder, block);
            m_readable[i] = true;
        } catch (const RunError&) {
            // Gone, or no regular file, or no permission to read it, or larger than memory
            // holds: left out, and counted.
        } catch (const std::bad_alloc&) {
            // Read, but its searchable form did not fit: left out, and counted.
        }
    }
}

void ContactIndex::Reading::ReadCard(std::size_t i, const PosixFile::OpenFolder& folder,
                                     OpenBlock& block)
{
    Card& card = m_found[i];
    // The first reading has nothing to keep: no path to make for a look-up.
    const auto was = m_known.isEmpty()
                         ? m_known.cend()
                         : m_known.constFind(FileName::Join(folder.Path(), card.name));
    if (was != m_known.cend() && folder.StampOf(card.name) == m_before.m_cards[*was].stamp) {
        // Copied: the blocks it lies in go with the reading before.
        const Card& old = m_before.m_cards[*was];
        card.text = m_inBlocks ? keepText(m_inBlocks, block, old.text)
                               : QByteArray(old.text.constData(), old.text.size());
        card.searchableName = old.searchableName;
        card.stamp = old.stamp;
        return;
    }
    // Read straight into a block, where the card's form is made over its bytes; a card that
    // goes in no block is read into room of its own.
    char* room = nullptr;
    QByteArray own;
    const qsizetype size = folder.ReadWholeFileInto(
        card.name,
        [&](qsizetype length) {
            room = roomInBlock(m_inBlocks, block, length);
            if (room)
                return room;
            own = QByteArray(length, Qt::Uninitialized);
            return own.data();
        },
        &card.stamp, m_listed[i]);
    if (!room) {
        own.truncate(size);
        card.text = keepText(m_inBlocks, block, ContactSearch::SearchableCard(std::move(own)));
    } else {
        card.text = ContactSearch::SearchableCardOver(room, size);
        if (card.text.constData() == room)
            block.used += std::size_t(card.text.size());
        else
            card.text = keepText(m_inBlocks, block, std::move(card.text));
    }
    card.searchableName = ContactSearch::SearchableName(card.name);
}

void ContactIndex::Reading::KeepIn(ContactIndex& index)
{
    index.m_groups = std::move(m_groups);
    index.m_unreadableGroups = m_unreadableGroups;
    index.m_cards.clear();
    index.m_textBlocks = std::move(m_textBlocks);
    index.m_cards.reserve(m_found.size());
    index.m_unreadable = 0;
    for (std::size_t i = 0; i < m_found.size(); ++i) {
        if (m_readable[i])
            index.m_cards.push_back(std::move(m_found[i]));
        else
            ++index.m_unreadable;
    }
}

void ContactIndex::Refresh(const Book& book)
{
    Reading reading(*this);
    reading.ListGroups(book);
    reading.ReadCards();
    reading.KeepIn(*this);
    Rank();
}

void ContactIndex::Rank()
{
    // A card's name and its group's, with a byte between that sorts before every character,
    // every key in one buffer.
    std::vector<QByteArray> groupNames;
    groupNames.reserve(m_groups.size());
    for (const Group& group : m_groups)
        groupNames.push_back('\x01' + group.shownName.toUtf8());
    std::size_t size = 0;
    for (const Card& card : m_cards)
        size += std::size_t(card.name.size() + groupNames[card.group].size());
    std::string keys;
    keys.reserve(size); // never moved while the views below refer to it
    std::vector<std::string_view> views;
    views.reserve(m_cards.size());
    for (const Card& card : m_cards) {
        const std::size_t start = keys.size();
        keys.append(card.name.constData(), std::size_t(card.name.size()));
        keys.append(groupNames[card.group].constData(), std::size_t(groupNames[card.group].size()));
        views.emplace_back(keys.data() + start, keys.size() - start);
    }
    const std::vector<std::uint32_t> order = NaturalOrderOf(views);
    for (std::uint32_t place = 0; place < order.size(); ++place)
        m_cards[order[place]].rank = place;
}

std::vector<ContactIndex::Hit> ContactIndex::Search(const ContactSearch::Query& query) const
{
    std::vector<Hit> hits;
    if (query.IsEmpty())
        return hits;
    std::vector<bool> groupHolds(m_groups.size());
    for (std::size_t g = 0; g < m_groups.size(); ++g)
        groupHolds[g] = query.FoundAt(m_groups[g].searchable) >= 0;
    for (std::uint32_t i = 0; i < m_cards.size(); ++i) {
        const Card& card = m_cards[i];
        const qsizetype textAt = query.FoundAt(card.text);
        if (query.FoundAt(card.searchableName) >= 0)
            hits.push_back({i, Place::Name, textAt});
        else if (groupHolds[card.group])
            hits.push_back({i, Place::Group, textAt});
        else if (textAt >= 0)
            hits.push_back({i, Place::Text, textAt});
    }
    std::sort(hits.begin(), hits.end(), [this](const Hit& a, const Hit& b) {
        if (a.place != b.place)
            return a.place < b.place;
        return m_cards[a.card].rank < m_cards[b.card].rank;
    });
    return hits;
}

QByteArray ContactIndex::FolderOf(const Hit& hit) const
{
    return m_groups[m_cards[hit.card].group].folder;
}

QByteArray ContactIndex::NameOf(const Hit& hit) const
{
    return m_cards[hit.card].name;
}

QString ContactIndex::ShownName(const Hit& hit) const
{
    return FileName::Shown(m_cards[hit.card].name);
}

QString ContactIndex::ShownGroup(const Hit& hit) const
{
    return m_groups[m_cards[hit.card].group].shownName;
}

QString ContactIndex::ShownLine(const Hit& hit) const
{
    QByteArray bytes;
    // A card that grew too large since it was read is refused here before it is read.
    try {
        bytes = PosixFile::ReadWholeFile(FileName::Join(FolderOf(hit), NameOf(hit)));
    } catch (const RunError&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    const auto encoding =
        CardCodec::IsUtf8(bytes) ? CardCodec::Encoding::Utf8 : CardCodec::Encoding::Windows1252;
    // The searchable text has its line breaks where the card has them: at CR LF, and at a lone
    // CR or LF. Only the line shown is decoded, and only as much of it as is shown, however
    // long the card.
    const QByteArray& searchable = m_cards[hit.card].text;
    const auto wanted =
        hit.textAt < 0 ? -1
                       : std::count(searchable.cbegin(), searchable.cbegin() + hit.textAt, '\n');
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    for (qsizetype number = 0;; ++number) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        if (number == wanted || wanted < 0 || end == size) {
            qsizetype from = start;
            while (from < end && (bytes[from] == ' ' || bytes[from] == '\t'))
                ++from;
            // Four bytes at most to a character: enough for the characters shown.
            const qsizetype length = qMin(end - from, 4 * kLongestShownLine);
            const QString line =
                CardCodec::DecodePart(QByteArrayView(bytes).sliced(from, length), encoding)
                    .trimmed()
                    .left(kLongestShownLine);
            if (number == wanted || !line.isEmpty() || end == size)
                return line;
        }
        start = end + (end + 1 < size && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
    }
}
