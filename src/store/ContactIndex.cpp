#include "store/ContactIndex.h"

#include "platform/CardCodec.h"
#include "platform/FileName.h"
#include "platform/NaturalOrder.h"
#include "platform/RunError.h"
#include "store/GroupStore.h"

#include <QHash>

#include <algorithm>
#include <string_view>

using ContactSearch::Searchable;

void ContactIndex::Refresh()
{
    // What was read before stays while its stamp says that the card is unchanged.
    QHash<QByteArray, std::uint32_t> known;
    known.reserve(qsizetype(m_cards.size()));
    for (std::uint32_t i = 0; i < m_cards.size(); ++i)
        known.insert(FileName::Join(m_groups[m_cards[i].group].folder, m_cards[i].name), i);

    std::vector<Group> groups;
    std::vector<Card> cards;
    cards.reserve(m_cards.size());
    int unreadable = 0;
    PosixFile::NameBuffer markers;
    try {
        markers = PosixFile::PlainFileNames(GroupList());
    } catch (const RunError&) {
        // No groups folder: no groups. The main window says why.
    }
    for (std::size_t m = 0; m < markers.size(); ++m) {
        const QByteArray entry(markers.at(m).data(), qsizetype(markers.at(m).size()));
        QByteArray folder;
        PosixFile::NameBuffer names;
        try {
            folder = GroupOpen(entry);
            names = PosixFile::FileNames(folder);
        } catch (const RunError&) {
            continue; // no group, or one the main window could not open either
        }
        const QString groupName = GroupNameOf(entry);
        groups.push_back({folder, groupName, Searchable(groupName)});
        const auto group = std::uint32_t(groups.size() - 1);
        for (std::size_t n = 0; n < names.size(); ++n) {
            const QByteArray name(names.at(n).data(), qsizetype(names.at(n).size()));
            const QByteArray path = FileName::Join(folder, name);
            if (const auto was = known.constFind(path); was != known.cend()) {
                Card& old = m_cards[*was];
                if (PosixFile::StampOf(path) == old.stamp) {
                    old.group = group;
                    cards.push_back(std::move(old));
                    continue;
                }
            }
            Card card;
            try {
                card.text =
                    ContactSearch::SearchableCard(PosixFile::ReadWholeFile(path, &card.stamp));
            } catch (const RunError&) {
                ++unreadable;
                continue;
            }
            card.group = group;
            card.name = name;
            card.searchableName = Searchable(FileName::Shown(name));
            cards.push_back(std::move(card));
        }
    }
    m_groups = std::move(groups);
    m_cards = std::move(cards);
    m_unreadable = unreadable;
    Rank();
}

void ContactIndex::Rank()
{
    // A card's name and its group's, with a byte between that sorts before every character.
    std::vector<QByteArray> keys;
    keys.reserve(m_cards.size());
    std::vector<std::string_view> views;
    views.reserve(m_cards.size());
    for (const Card& card : m_cards) {
        keys.push_back(card.name + '\x01' + m_groups[card.group].shownName.toUtf8());
        views.emplace_back(keys.back().constData(), std::size_t(keys.back().size()));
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
    QString text;
    try {
        text =
            CardCodec::Decode(PosixFile::ReadWholeFile(FileName::Join(FolderOf(hit), NameOf(hit))))
                .text;
    } catch (const RunError&) {
        return {};
    }
    // The searchable text has its line breaks where the card has them.
    const QByteArray& searchable = m_cards[hit.card].text;
    const auto wanted =
        hit.textAt < 0 ? -1
                       : std::count(searchable.cbegin(), searchable.cbegin() + hit.textAt, '\n');
    qsizetype start = 0;
    for (qsizetype number = 0;; ++number) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).sliced(start, end - start).trimmed();
        if (number == wanted || (wanted < 0 && !line.isEmpty()) || end == text.size())
            return line.left(kLongestShownLine).toString();
        start = end + 1;
    }
}
