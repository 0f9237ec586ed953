#pragma once

#include "store/Book.h"
#include "sync/DavClient.h"
#include "sync/SyncState.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A group kept in step with a CardDAV address book. The link is the group's sync state
// (sync/SyncState.h), beside the group in the groups folder, so that a copied book keeps it.
//
// One sync compares each contact three ways (sync/SyncPlan.h) and carries out what the plan
// says, by the rules every save follows: a card is written whole, never over a change made
// meanwhile, never while it is open in a window; nothing is deleted on either side that the
// other side changed; a contact changed on both sides is kept twice. The state is written after
// every batch of steps, so that a sync killed at any moment leaves a state that is at worst
// behind, and the next sync pairs what it did not record by the cards' texts.

// Links the group to `link`'s address book, with no contact recorded yet: the first sync pairs
// the cards and the server's contacts that have the same text, sends the other cards and fetches
// the other contacts; it deletes nothing. A group linked before is linked anew.
void SyncConnect(const Book& book, const QByteArray& entry, SyncState link);

// Takes the link away; every card stays. A group with no link is no failure.
void SyncDisconnect(const Book& book, const QByteArray& entry);

// The group's link, or nothing when it has none. A damaged state raises 75 saying where.
std::optional<SyncState> SyncLink(const Book& book, const QByteArray& entry);

// Whether the group has a link, damaged or not, without reading it: what a menu asks.
bool SyncIsConnected(const Book& book, const QByteArray& entry);

// The entries of the groups that have a link, in the groups folder's order.
QList<QByteArray> SyncConnectedGroups(const Book& book);

// What a client signs in to the link's server with: the user, `password`, and the certificate
// the user trusted for that server.
DavClientSettings SyncClientSettings(const SyncState& link, const QString& password);

// Whether another connected group of the book signs in to `link`'s server as `link`'s user: its
// password is then still needed. A group whose link cannot be read is not counted.
bool SyncPasswordInUse(const Book& book, const SyncState& link);

struct SyncOptions
{
    // Deletes more than half of a side's contacts, or all of them, only when the user said so.
    bool allowManyDeletes = false;
    // Whether a card is open in a window: such a card is neither written, renamed nor deleted;
    // it syncs when its window closes. Asked before each step, from the sync's thread.
    std::function<bool(const QByteArray& card)> isOpen;
    // Set from another thread, it stops the sync before its next step or request; what was done
    // is recorded.
    std::shared_ptr<const std::atomic<bool>> stop;
    // Only these cards (when given): what a contact window that closed asks for. The server's
    // other changes wait for the next whole sync.
    std::optional<QSet<QByteArray>> onlyCards;
    // How long to wait for another copy of the program syncing the same book.
    std::chrono::milliseconds patience{30000};
};

// What one sync did, in the user's words.
struct SyncSummary
{
    int sent = 0;         // new and changed contacts sent
    int fetched = 0;      // new and changed contacts written here
    int deletedHere = 0;  // cards deleted (into the trash, where there is one)
    int deletedThere = 0; // contacts deleted on the server
    int requests = 0;     // HTTP requests made
    // "NAME": kept twice; one line each: which card holds which side's text.
    QStringList keptBoth;
    // Contacts that come back where they were deleted, because the other side changed them.
    QStringList broughtBack;
    // What could not be done this time and is tried again at the next sync, each with its
    // contact's name and the reason.
    QStringList notDone;
    // The sync stopped before its end: why. What was done before stays done and recorded.
    std::optional<QString> error;
    // The plan deletes many contacts on one side: nothing was done; ask, then sync again with
    // allowManyDeletes.
    std::optional<QString> manyDeletes;
    // The password was refused.
    bool authenticationFailed = false;

    bool succeeded() const { return !error && !manyDeletes; }
};

// Syncs the group with its address book through `client`, which carries the user's password.
// Blocks until done: run it off the window's thread. Never throws: every failure is in the
// summary.
SyncSummary SyncGroup(const Book& book, const QByteArray& entry, DavClient& client,
                      const SyncOptions& options = {});

// What a sync did, in one line: "2 sent, 1 fetched, 1 deleted on the server", or "nothing to do".
QString SyncSummaryLine(const SyncSummary& summary);
