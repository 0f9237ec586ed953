#include "sync/SyncPlan.h"

#include <algorithm>
#include <optional>

namespace {

enum class Side { Same, Changed, Deleted };

Side localSide(const SyncRow& row, const QHash<QByteArray, QByteArray>& cards)
{
    const auto found = cards.constFind(row.card);
    if (found == cards.cend())
        return Side::Deleted;
    return *found == row.digest ? Side::Same : Side::Changed;
}

Side remoteSide(const SyncRow& row, const ServerNow& server)
{
    const auto found = server.etags.constFind(row.href);
    if (found != server.etags.cend())
        return *found == row.etag ? Side::Same : Side::Changed;
    // A list of changes leaves out what did not change.
    return server.changesOnly && !server.deleted.contains(row.href) ? Side::Same : Side::Deleted;
}

SyncStep stepFor(const SyncRow& row, Side local, Side remote, const QByteArray& etagNow)
{
    switch (local) {
    case Side::Same:
        if (remote == Side::Same)
            return {StepKind::Nothing, row.card, row.href, row.etag};
        if (remote == Side::Changed)
            return {StepKind::Download, row.card, row.href, etagNow};
        return {StepKind::DeleteHere, row.card, row.href, {}};
    case Side::Changed:
        if (remote == Side::Same)
            return {StepKind::UploadChange, row.card, row.href, row.etag};
        if (remote == Side::Changed)
            return {StepKind::KeepBoth, row.card, row.href, etagNow};
        // The change wins; the href that was freed is the first one to try.
        return {StepKind::UploadNew, row.card, row.href, {}};
    case Side::Deleted:
        if (remote == Side::Same)
            return {StepKind::DeleteThere, row.card, row.href, row.etag};
        if (remote == Side::Changed)
            return {StepKind::BringBack, row.card, row.href, etagNow};
        return {StepKind::Forget, row.card, row.href, {}};
    }
    return {};
}

template <typename T>
QList<QByteArray> sortedKeysWithout(const QHash<QByteArray, T>& hash, const QSet<QByteArray>& known)
{
    QList<QByteArray> keys;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        if (!known.contains(it.key()))
            keys.append(it.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The first of `newCards` whose text has `digest`, taken out of the list.
std::optional<QByteArray> takeSameText(QList<QByteArray>& newCards,
                                       const QHash<QByteArray, QByteArray>& cards,
                                       const QByteArray& digest)
{
    const auto same = std::find_if(newCards.begin(), newCards.end(),
                                   [&](const QByteArray& card) { return cards[card] == digest; });
    if (same == newCards.end())
        return std::nullopt;
    QByteArray card = *same;
    newCards.erase(same);
    return card;
}

bool tooMany(qsizetype deletes, qsizetype total)
{
    return deletes > 0 && (deletes * 2 > total || deletes == total);
}

// Cards and resources that no row knows: pairs of the same text are one contact whose row was
// lost, the rest are new on their side.
void planNew(const QList<QByteArray>& newCards, const QList<QByteArray>& newHrefs,
             const QHash<QByteArray, QByteArray>& cards, const ServerNow& server,
             QList<SyncStep>& steps)
{
    QSet<QByteArray> matchedHrefs;
    for (const QByteArray& card : newCards) {
        const QByteArray& digest = cards[card];
        const auto same = std::find_if(newHrefs.cbegin(), newHrefs.cend(), [&](const auto& href) {
            return !matchedHrefs.contains(href) && server.newDigests.value(href) == digest;
        });
        if (same == newHrefs.cend()) {
            steps.append({StepKind::UploadNew, card, {}, {}});
            continue;
        }
        matchedHrefs.insert(*same);
        steps.append({StepKind::Record, card, *same, server.etags[*same]});
    }
    for (const QByteArray& href : newHrefs)
        if (!matchedHrefs.contains(href))
            steps.append({StepKind::Download, {}, href, server.etags[href]});
}

} // namespace

SyncPlan PlanSync(const QList<SyncRow>& rows, const QHash<QByteArray, QByteArray>& cards,
                  const ServerNow& server)
{
    QSet<QByteArray> knownCards;
    QSet<QByteArray> knownHrefs;
    for (const SyncRow& row : rows) {
        knownCards.insert(row.card);
        knownHrefs.insert(row.href);
    }
    QList<QByteArray> newCards = sortedKeysWithout(cards, knownCards);
    SyncPlan plan;
    qsizetype deletesHere = 0;
    qsizetype deletesThere = 0;
    for (const SyncRow& row : rows) {
        SyncRow now = row;
        Side local = localSide(row, cards);
        // A card renamed here is its row's contact with a new name and the same text: a change
        // for the server (its name is the contact's), never a delete there and a new contact.
        if (local == Side::Deleted) {
            if (std::optional<QByteArray> renamed = takeSameText(newCards, cards, row.digest)) {
                now.card = *renamed;
                local = Side::Changed;
            }
        }
        const SyncStep step =
            stepFor(now, local, remoteSide(row, server), server.etags.value(row.href));
        deletesHere += step.kind == StepKind::DeleteHere;
        deletesThere += step.kind == StepKind::DeleteThere;
        plan.steps.append(step);
    }
    planNew(newCards, sortedKeysWithout(server.etags, knownHrefs), cards, server, plan.steps);
    plan.tooManyDeletesHere = tooMany(deletesHere, cards.size());
    plan.tooManyDeletesThere = tooMany(deletesThere, rows.size());
    return plan;
}
