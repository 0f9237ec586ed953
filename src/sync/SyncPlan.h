#pragma once

#include "sync/SyncState.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

// One sync as a three-way comparison: each contact as the state last saw it, the group's card
// now and the server's resource now. Planning does no I/O; the caller carries the steps out
// and writes the state after each one the server confirmed.

// The server now, as a listing of the whole address book, or as what changed since the state's
// sync token.
struct ServerNow
{
    QHash<QByteArray, QByteArray> etags; // href -> ETag
    bool changesOnly = false;            // etags holds only what changed since the token
    QSet<QByteArray> deleted;            // hrefs the server reported gone, with changesOnly
    // For resources that no row knows: the digest of the card each would become, where the
    // caller has fetched them. A new card of the same digest is the same contact (a lost state).
    QHash<QByteArray, QByteArray> newDigests; // href -> SyncDigest
};

enum class StepKind {
    Nothing,      // the same on both sides
    UploadChange, // PUT the card (its name perhaps new) with If-Match: etag
    UploadNew,    // PUT the card with If-None-Match: *, at href if given
    Download,     // fetch href and write it as the card (a new card when card is empty)
    DeleteHere,   // delete the card
    DeleteThere,  // DELETE href with If-Match: etag
    KeepBoth,     // changed on both sides: the card stays, the server's version comes as another
    BringBack,    // deleted here but changed there: fetch href and write the card again
    Record,       // the same contact on both sides with no row: record it, make nothing
    Forget,       // gone from both sides: drop the row
};

struct SyncStep
{
    StepKind kind = StepKind::Nothing;
    QByteArray card; // the card's file name, empty for a resource not yet here
    QByteArray href; // empty for a card not yet there and no href proposed
    // The ETag to match (UploadChange, DeleteThere) or the server's ETag now (the rest).
    QByteArray etag;

    bool operator==(const SyncStep&) const = default;
};

struct SyncPlan
{
    // Rows in the state's order, then new cards by name, then new resources by href.
    QList<SyncStep> steps;
    // Deletes that need the user's word first: more than half of the side's contacts, or all
    // of them. Here the group's cards now count, there the contacts last synced.
    bool tooManyDeletesHere = false;
    bool tooManyDeletesThere = false;
};

// `cards` maps each card of the group now (its file name) to its SyncDigest.
// A row whose card is gone while a card no row knows has its text is taken for a rename here:
// the new name goes to the server as a change of that contact.
SyncPlan PlanSync(const QList<SyncRow>& rows, const QHash<QByteArray, QByteArray>& cards,
                  const ServerNow& server);
