/*
 * Keeps each contact as one file in its group's folder and builds its operations on PosixFile,
 * CardCodec and Trash calls. A load records a CardVersion (file stamp, SHA-256 of the bytes, and
 * the link's text when read through a link), and later compares and guarded saves check the card
 * on disk against it. Saves take a lock on the group's marker file, waiting up to kSavePatience,
 * so that another copy's look and replace cannot interleave with theirs. Most operations run
 * inside OutOfMemoryAsRunError.
 */
#include "store/ContactStore.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/GroupStore.h"
#include "store/NameRules.h"

#include <QCryptographicHash>

#include <cerrno>
#include <chrono>
#include <optional>

using FileName::Join;

// The folder is the group entry with its marker suffix cut, joined to the book's groups folder as
// GroupFolderOf does it; nothing here checks that it exists.
QByteArray ContactList(const Book& book, const QByteArray& groupEntry)
{
    return GroupFolderOf(book, groupEntry);
}

void ContactAdd(const QByteArray& folder, const QString& name)
{
    CheckName(name);
    // The card is made only where the name is free, so an existing card is never overwritten; it
    // starts with what CardCodec makes of an empty text.
    PosixFile::CreateNewFile(Join(folder, FileName::Typed(name)), CardCodec::Encode(QString(), {}));
}

QByteArray ContactRename(const QByteArray& folder, const QByteArray& oldName,
                         const QString& newName)
{
    CheckEntry(oldName);
    CheckName(newName);
    // The stored bytes are what is compared: a new name that stores to the old name's bytes
    // returns without touching the disk.
    const QByteArray stored = FileName::Typed(newName);
    if (stored == oldName) // the name it has already: nothing to do
        return stored;
    // Going by its name, RenameNoReplace refuses a taken name, so the card already bearing it
    // survives.
    PosixFile::RenameNoReplace(Join(folder, oldName), Join(folder, stored));
    return stored;
}

void ContactDelete(const QByteArray& folder, const QByteArray& name)
{
    CheckEntry(name);
    PosixFile::RemoveFile(Join(folder, name));
}

namespace {

// Another copy holds the group's lock only while it looks at a card and replaces it: a moment,
// or as long as writing a very large card takes.
constexpr std::chrono::milliseconds kSavePatience{2000};

// Saves lock the group's marker file; its folder's own lock is for imports and deletes.
QByteArray saveLockOf(const QByteArray& folder)
{
    // For example, folder "/g/Work" locks "/g/Work" plus GroupMarkerSuffix, the marker entry that
    // GroupCreate makes beside the folder.
    return folder + GroupMarkerSuffix;
}

QByteArray digestOf(const QByteArray& bytes)
{
    // These are the raw SHA-256 bytes, compared with CardVersion::digest once the stamps agree.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

namespace {

using Kind = PosixFile::Entry::Kind;

bool sameEntry(const PosixFile::Entry& a, const PosixFile::Entry& b)
{
    // Two looks agree only when kind, inode and link text all match, so a file swapped in between
    // changes the inode, and a re-pointed link changes linkTarget.
    return a.kind == b.kind && a.inode == b.inode && a.linkTarget == b.linkTarget;
}

} // namespace

ContactCard ContactLoad(const QByteArray& folder, const QByteArray& name)
{
    return OutOfMemoryAsRunError([&]() -> ContactCard {
        CheckEntry(name);
        const QByteArray path = Join(folder, name);
        // The name is looked at before and after the read, so that the version says truly whether
        // what was read came through a link, and which.
        for (int attempt = 0;; ++attempt) {
            // There are at most three attempts, for attempt 0, 1 and 2, each one bracketing the
            // read between two looks.
            const PosixFile::Entry before = PosixFile::LookAt(path);
            CardVersion version;
            // The stamp comes from this same read, so it describes the bytes that were read.
            const QByteArray bytes = PosixFile::ReadWholeFile(path, &version.stamp);
            const PosixFile::Entry after = PosixFile::LookAt(path);
            const bool link = after.kind == Kind::Link;
            // For a link the stamp's inode is not checked against the look. For a plain file, the
            // file that was read must also be the one that was looked at.
            if (sameEntry(before, after) && (link || after.inode == version.stamp.inode)) {
                version.digest = digestOf(bytes);
                // linkTarget stays empty for a plain card, which is how compareCard and saves tell
                // the two apart.
                if (link)
                    version.linkTarget = after.linkTarget;
                CardCodec::Decoded decoded = CardCodec::Decode(bytes);
                return {std::move(decoded.text), decoded.encoding, std::move(version)};
            }
            // After a third mismatch the load gives up rather than return bytes it cannot tie to
            // one version.
            if (attempt == 2)
                throw RunError::withReason(RunErrorNo::PathFileAccess,
                                           FileName::ShownPath(path) +
                                               QStringLiteral(" kept changing while it was read"));
        }
    });
}

void ContactSave(const QByteArray& folder, const QByteArray& name, const QString& text,
                 CardCodec::Encoding encoding, const CardVersion* loaded)
{
    OutOfMemoryAsRunError([&] {
        CheckEntry(name);
        // Not between another copy's look at the card and its save; after a wait, in any case.
        std::optional<PosixFile::FileLock> lock;
        // The lock is taken inside ReplaceFile's callback and held until this lambda returns, so
        // it covers the replace. The callback always returns true, so the save goes ahead even
        // when the lock stayed busy.
        PosixFile::ReplaceFile(folder, name, CardCodec::Encode(text, encoding),
                               loaded ? loaded->linkTarget : QByteArray(), [&] {
                                   lock.emplace(saveLockOf(folder), kSavePatience);
                                   return true;
                               });
    });
}

namespace {

// As ContactCompare; without `readContent`, a card whose stamp is the loaded one is taken as
// loaded without reading it.
CardOnDisk compareCard(const QByteArray& folder, const QByteArray& name, const CardVersion& loaded,
                       bool readContent);

GuardedSave saveIfAsLoaded(const QByteArray& folder, const QByteArray& name, const QString& text,
                           CardCodec::Encoding encoding, const CardVersion& loaded);

GuardedSave unsaved(CardOnDisk found)
{
    // Any value other than Replaced reports ChangedOutside.
    return found == CardOnDisk::Replaced ? GuardedSave::Replaced : GuardedSave::ChangedOutside;
}

} // namespace

GuardedSave ContactSaveIfAsLoaded(const QByteArray& folder, const QByteArray& name,
                                  const QString& text, CardCodec::Encoding encoding,
                                  const CardVersion& loaded)
{
    return OutOfMemoryAsRunError(
        [&] { return saveIfAsLoaded(folder, name, text, encoding, loaded); });
}

namespace {

GuardedSave saveIfAsLoaded(const QByteArray& folder, const QByteArray& name, const QString& text,
                           CardCodec::Encoding encoding, const CardVersion& loaded)
{
    CheckEntry(name);
    // What is plainly no longer the card (a link to nothing, a folder) is not even written.
    if (const CardOnDisk seen = compareCard(folder, name, loaded, false);
        seen == CardOnDisk::ChangedOutside || seen == CardOnDisk::Replaced)
        return unsaved(seen);
    // The first check trusts a matching stamp without reading. It is repeated in full under the
    // lock below.
    std::optional<PosixFile::FileLock> lock;
    CardOnDisk found = CardOnDisk::AsLoaded;
    // The callback takes the lock, and gives up at once if the lock stayed busy past
    // kSavePatience. It then compares with the content read, so the look and the replace both
    // happen under the lock. Gone counts as writable, so a deleted card is written anew.
    const bool saved = PosixFile::ReplaceFile(
        folder, name, CardCodec::Encode(text, encoding), loaded.linkTarget, [&] {
            lock.emplace(saveLockOf(folder), kSavePatience);
            if (lock->Busy())
                return false;
            found = ContactCompare(folder, name, loaded);
            return found == CardOnDisk::AsLoaded || found == CardOnDisk::Gone;
        });
    if (saved)
        return GuardedSave::Saved;
    // Busy is told apart by the lock's state. When the lock was never taken, the result falls
    // through to found.
    if (lock && lock->Busy())
        return GuardedSave::Busy;
    return unsaved(found);
}

} // namespace

CardOnDisk ContactCompare(const QByteArray& folder, const QByteArray& name,
                          const CardVersion& loaded)
{
    return OutOfMemoryAsRunError([&] {
        CheckEntry(name);
        return compareCard(folder, name, loaded, true);
    });
}

namespace {

CardOnDisk compareCard(const QByteArray& folder, const QByteArray& name, const CardVersion& loaded,
                       bool readContent)
{
    const QByteArray path = Join(folder, name);
    const PosixFile::Entry now = PosixFile::LookAt(path);
    // A link is reported as Link rather than followed, so Missing means that the name itself is
    // absent.
    if (now.kind == Kind::Missing)
        return CardOnDisk::Gone;
    // A link matches only if its text equals loaded.linkTarget and it leads to a regular file. A
    // non-link matches only if it is a regular file and the card was loaded as no link. For
    // example, a card loaded through a link that is now a plain file gives Replaced.
    const bool sameKind = now.kind == Kind::Link
                              ? now.linkTarget == loaded.linkTarget && now.leadsTo == Kind::Regular
                              : now.kind == Kind::Regular && loaded.linkTarget.isEmpty();
    if (!sameKind)
        return CardOnDisk::Replaced;
    const std::optional<PosixFile::FileStamp> stamp = PosixFile::StampOf(path);
    // When there is no stamp after the look found something, the card is taken to have gone
    // between the two calls.
    if (!stamp)
        return CardOnDisk::Gone;
    if (*stamp != loaded.stamp)
        return CardOnDisk::ChangedOutside;
    if (!readContent)
        return CardOnDisk::AsLoaded;
    // Two writes within one clock tick can share a stamp, so the digest settles it. A read that
    // fails counts as Gone, not as an error.
    try {
        return digestOf(PosixFile::ReadWholeFile(path)) == loaded.digest
                   ? CardOnDisk::AsLoaded
                   : CardOnDisk::ChangedOutside;
    } catch (const RunError&) {
        return CardOnDisk::Gone;
    }
}

} // namespace

QString ContactWhatIsThere(const QByteArray& folder, const QByteArray& name)
{
    // The link is not followed: it is described by its own text, or as gone when its target is
    // missing.
    const PosixFile::Entry now = PosixFile::LookAt(Join(folder, name));
    switch (now.kind) {
    case Kind::Missing:
        return {};
    case Kind::Regular:
        return QStringLiteral("a card");
    case Kind::Link:
        if (now.leadsTo == Kind::Missing)
            return QStringLiteral("a link to a file that is gone");
        return QStringLiteral("a link to ") + FileName::ShownPath(now.linkTarget);
    default: {
        const QString kind = PosixFile::KindInWords(now.kind);
        // A kind that KindInWords gives no words for reads as "no card".
        return kind.isEmpty() ? QStringLiteral("no card") : kind;
    }
    }
}

QByteArray ContactSaveBeside(const QByteArray& folder, const QByteArray& name, const QString& text,
                             CardCodec::Encoding encoding)
{
    return OutOfMemoryAsRunError([&] {
        CheckEntry(name);
        const QByteArray bytes = CardCodec::Encode(text, encoding);
        // longest only shrinks. Each ENAMETOOLONG makes the next try one byte shorter than the
        // name that was refused.
        qsizetype longest = FileName::LongestName;
        for (int number = 2;;) {
            const QByteArray suffix = " (" + QByteArray::number(number) + ')';
            // For example, with limit L and suffix " (2)" of 4 bytes, the stem keeps at most L − 4
            // bytes, cut at a character's edge.
            const QByteArray stem = FileName::CutToBytes(name, longest - suffix.size());
            const QByteArray beside = stem + suffix;
            try {
                PosixFile::CreateNewFile(Join(folder, beside), bytes);
                return beside;
            } catch (const RunError& e) {
                // A taken name moves on to the next number and keeps the current length limit.
                if (e.number() == RunErrorNo::FileAlreadyExists) {
                    ++number;
                    continue;
                }
                // A file system that takes shorter names than most: try again, a byte shorter.
                if (e.systemError() != ENAMETOOLONG || stem.isEmpty())
                    throw;
                // The new limit comes from the name that failed, because the cut at a character's
                // edge may already have left it shorter than the limit.
                longest = beside.size() - 1;
            }
        }
    });
}

void ContactsTidy(const QByteArray& folder)
{
    PosixFile::RemoveLeftoverTemporaries(folder);
}

std::optional<TrashedContact> ContactDeleteToTrash(const QByteArray& folder, const QByteArray& name)
{
    CheckEntry(name);
    const QByteArray path = Join(folder, name);
    // Only a card goes to the trash; a folder or a missing name fails as a delete does.
    const PosixFile::Entry entry = PosixFile::LookAt(path);
    if (entry.kind != Kind::Missing && entry.kind != Kind::Folder) {
        // A trash that cannot take the card falls through to the permanent delete below.
        if (std::optional<Trash::Item> card = Trash::MoveToTrash(path))
            return TrashedContact{folder, name, *card};
    }
    ContactDelete(folder, name);
    return std::nullopt;
}

QByteArray ContactRestore(const TrashedContact& contact)
{
    // A group deleted since has nowhere to take the card back.
    PosixFile::RequireFolder(contact.folder);
    // Number 1 tries the card's own name. From 2 on, the name is cut so that it fits
    // FileName::LongestName together with " (n)".
    for (int number = 1;; ++number) {
        QByteArray name = contact.name;
        if (number > 1) {
            const QByteArray suffix = " (" + QByteArray::number(number) + ')';
            name =
                FileName::CutToBytes(contact.name, FileName::LongestName - suffix.size()) + suffix;
        }
        try {
            Trash::PutBack(contact.card, Join(contact.folder, name));
            // Forget runs only after PutBack succeeded, so a failed restore leaves the trashed
            // card in place for another try.
            Trash::Forget(contact.card);
            return name;
        } catch (const RunError& e) {
            // Only a taken name moves on to the next number; any other failure is raised.
            if (e.number() != RunErrorNo::FileAlreadyExists)
                throw;
        }
    }
}
