#include "store/GroupStore.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "store/NameRules.h"

#include <cerrno>

namespace {

const QString kSuffix = QString::fromLatin1(GroupMarkerSuffix);
const QByteArray kSuffixBytes(GroupMarkerSuffix);

// What a looked-at entry is in place of a folder, for a report that says so ("a file"); nothing
// when it is a folder, a link to one, or when nothing is there at all.
std::optional<QString> notAFolder(const PosixFile::Entry& entry)
{
    using Kind = PosixFile::Entry::Kind;
    if (entry.kind == Kind::Link && entry.leadsTo == Kind::Missing)
        return QStringLiteral("a link to nothing");
    const Kind kind = entry.kind == Kind::Link ? entry.leadsTo : entry.kind;
    switch (kind) {
    case Kind::Missing:
    case Kind::Folder:
        return std::nullopt;
    case Kind::Regular:
        return QStringLiteral("a file");
    case Kind::Pipe:
    case Kind::Socket:
        return PosixFile::KindInWords(kind);
    default:
        return QStringLiteral("a device");
    }
}

std::optional<QString> notAFolder(const QByteArray& path)
{
    return notAFolder(PosixFile::LookAt(path));
}

RunError notAFolderError(const QByteArray& path, const QString& kind)
{
    return RunError::withReason(
        RunErrorNo::PathNotFound,
        QStringLiteral("%1 is %2, not a folder").arg(FileName::ShownPath(path), kind));
}

// Removes the sync state of the group whose marker is `entry`; a group without one is no failure.
void removeSyncState(const QByteArray& listFolder, const QByteArray& entry)
{
    const QByteArray path = FileName::Join(listFolder, GroupSyncStateName(entry));
    try {
        PosixFile::RemoveFile(path);
    } catch (const RunError& e) {
        if (e.systemError() != ENOENT)
            throw;
    }
}

} // namespace

std::optional<RunError> GroupsFolderEnsure(const Book& book)
{
    const QByteArray& folder = book.GroupsFolder();
    try {
        PosixFile::MakeFolder(folder);
    } catch (const RunError& e) {
        if (PosixFile::IsFolder(folder))
            return std::nullopt;
        if (const std::optional<QString> kind = notAFolder(folder))
            return notAFolderError(folder, *kind);
        return RunError::withReason(
            RunErrorNo::PathNotFound,
            QStringLiteral("the groups folder %1 could not be made: %2")
                .arg(FileName::ShownPath(folder), RunError::errnoWords(e.systemError())));
    }
    return std::nullopt;
}

void GroupCreate(const Book& book, const QString& name)
{
    CheckName(name, kSuffix);
    const QByteArray& groups = book.GroupsFolder();
    const QByteArray folder = FileName::Join(groups, FileName::Typed(name));
    const QByteArray marker = folder + kSuffixBytes;
    // A marker that was there before is rewritten, and kept open while the folder is made, as
    // the steps go. One made here stays when the folder cannot be made, as the group it lists
    // may already be there (a folder left without its marker) and the marker brings it back in
    // reach; it is taken back only where the folder's name is taken by something else, which
    // the group could never open.
    bool made = false;
    std::optional<PosixFile::OutputFile> existing;
    try {
        try {
            PosixFile::CreateNewFile(marker, {});
            made = true;
        } catch (const RunError& e) {
            if (e.systemError() != EEXIST)
                throw;
            existing.emplace(marker);
        }
    } catch (const RunError& e) {
        if (e.number() != RunErrorNo::PathNotFound || PosixFile::IsFolder(groups))
            throw;
        if (const std::optional<QString> kind = notAFolder(groups))
            throw notAFolderError(groups, *kind);
        // The groups folder could not be made at start, or went away since: say why, if the
        // program folder tells.
        QString reason =
            QStringLiteral("the groups folder %1 is missing").arg(FileName::ShownPath(groups));
        if (const int err = PosixFile::CheckWriteAccess(book.Holder()); err != 0)
            reason += QStringLiteral(" and cannot be made: ") + RunError::errnoWords(err);
        throw RunError::withReason(RunErrorNo::PathNotFound, reason);
    }
    try {
        PosixFile::MakeFolder(folder);
    } catch (const RunError&) {
        if (made && notAFolder(folder)) {
            try {
                PosixFile::RemoveFile(marker);
            } catch (const RunError&) {
                // The marker stays and lists the group; the folder's failure is what to report.
            }
        }
        throw;
    }
    if (existing)
        existing->Close();
}

QByteArray GroupFolderOf(const Book& book, const QByteArray& entry)
{
    return FileName::Join(book.GroupsFolder(),
                          entry.left(qMax(0, entry.size() - kSuffixBytes.size())));
}

QString GroupNameOf(const QByteArray& entry)
{
    if (!entry.endsWith(kSuffixBytes))
        throw RunError::withReason(
            RunErrorNo::BadFileName,
            QStringLiteral("\"%1\" is not a contact group").arg(FileName::Shown(entry)));
    const QByteArray name = entry.chopped(kSuffixBytes.size());
    CheckEntry(name);
    return FileName::Shown(name);
}

QByteArray GroupSyncStateName(const QByteArray& entry)
{
    GroupNameOf(entry);
    return '.' + entry.chopped(kSuffixBytes.size()) + ".dav";
}

QString GroupShownName(const QByteArray& entry)
{
    return FileName::Shown(entry.endsWith(kSuffixBytes) ? entry.chopped(kSuffixBytes.size())
                                                        : entry);
}

QByteArray GroupOpen(const Book& book, const QByteArray& entry)
{
    GroupNameOf(entry);
    const QByteArray folder = GroupFolderOf(book, entry);
    if (const std::optional<QString> kind = notAFolder(folder))
        throw notAFolderError(folder, *kind);
    if (!PosixFile::IsFolder(folder))
        throw RunError::withReason(
            RunErrorNo::PathNotFound,
            QStringLiteral("the group's folder %1 is missing").arg(FileName::ShownPath(folder)));
    // A folder that cannot be read would show as an empty group.
    PosixFile::OpenFolder readable(folder);
    return folder;
}

void GroupDelete(const QByteArray& listFolder, const QByteArray& entry,
                 const std::function<void(qint64 done, qint64 total)>& progress)
{
    // Deletion must stay inside the selected group's own folder.
    GroupNameOf(entry);
    const QByteArray base = FileName::Join(listFolder, entry);
    const QByteArray folder = base.chopped(kSuffixBytes.size());

    // The marker goes last: a step that fails leaves the group listed with what remains of
    // it, never cards on disk out of the user's sight.
    using Kind = PosixFile::Entry::Kind;
    const PosixFile::Entry marker = PosixFile::LookAt(base);
    if (marker.error != 0)
        throw RunError::fromErrno(marker.error, base);
    if (marker.kind == Kind::Folder)
        throw RunError::withReason(
            RunErrorNo::PathFileAccess,
            QStringLiteral("%1 is a folder, not a group's marker").arg(FileName::ShownPath(base)));

    // Never followed: a link in place of the folder would empty its target.
    const PosixFile::Entry found = PosixFile::LookAt(folder);
    if (found.error == 0) {
        if (found.kind != Kind::Folder)
            throw RunError::withReason(
                RunErrorNo::PathFileAccess,
                QStringLiteral("%1 is %2, not a folder")
                    .arg(FileName::ShownPath(folder),
                         found.kind == Kind::Link ? QStringLiteral("a link") : *notAFolder(found)));
        // Held to the end: an import that started meanwhile would fill the folder again.
        const PosixFile::FolderHold hold(folder);
        if (hold.Found() != PosixFile::FolderHold::Use::Held)
            throw RunError::withReason(
                RunErrorNo::PathFileAccess,
                (hold.Found() == PosixFile::FolderHold::Use::Filling
                     ? QStringLiteral("another copy of Quillbox is importing contacts into the "
                                      "group \"%1\"; nothing was deleted, try again once the "
                                      "import has ended")
                     : QStringLiteral("another copy of Quillbox is deleting the group \"%1\""))
                    .arg(GroupShownName(entry)));
        removeSyncState(listFolder, entry);
        PosixFile::RemoveFilesIn(folder, progress);
        if (int err = PosixFile::TryRemoveFolder(folder); err != 0) {
            if (err == ENOTEMPTY || err == EEXIST) {
                // What keeps it may be the hidden folder of an import that was killed.
                PosixFile::RemoveLeftoverTemporaries(folder);
                err = PosixFile::TryRemoveFolder(folder);
            }
            if (err == ENOTEMPTY || err == EEXIST)
                throw RunError::withReason(RunErrorNo::PathFileAccess,
                                           QStringLiteral("the group's folder %1 is not empty")
                                               .arg(FileName::ShownPath(folder)));
            if (err != 0 && err != ENOENT)
                throw RunError::fromErrno(err, folder, RunError::Target::Folder);
        }
    } else if (found.error != ENOENT) {
        throw RunError::fromErrno(found.error, folder, RunError::Target::Folder);
    } else {
        removeSyncState(listFolder, entry);
    }
    // A folder already gone leaves only the marker to delete.
    PosixFile::RemoveFile(base);
}

std::optional<TrashedGroup>
GroupDeleteToTrash(const QByteArray& listFolder, const QByteArray& entry,
                   const std::function<void(qint64 done, qint64 total)>& progress)
{
    const QString name = GroupNameOf(entry);
    const QByteArray marker = FileName::Join(listFolder, entry);
    const QByteArray folder = marker.chopped(kSuffixBytes.size());
    using Kind = PosixFile::Entry::Kind;
    // Anything GroupDelete would refuse (a missing marker, a link in place of the folder...) it
    // refuses below, with its own words.
    const Kind markerKind = PosixFile::LookAt(marker).kind;
    const bool markerIsFile = markerKind != Kind::Missing && markerKind != Kind::Folder;
    const Kind folderKind = PosixFile::LookAt(folder).kind;
    const bool hasFolder = folderKind != Kind::Missing;
    if (markerIsFile && (!hasFolder || folderKind == Kind::Folder)) {
        std::optional<TrashedGroup> trashed;
        {
            std::optional<PosixFile::FolderHold> hold;
            if (hasFolder)
                hold.emplace(folder);
            if (!hold || hold->Found() == PosixFile::FolderHold::Use::Held) {
                // What killed saves left there is no part of the group to give back.
                if (hasFolder)
                    PosixFile::RemoveLeftoverTemporaries(folder);
                removeSyncState(listFolder, entry);
                std::optional<Trash::Item> folderItem;
                if (hasFolder)
                    folderItem = Trash::MoveToTrash(folder);
                if (folderItem || !hasFolder) {
                    if (std::optional<Trash::Item> markerItem = Trash::MoveToTrash(marker))
                        return TrashedGroup{listFolder, name, folderItem, *markerItem};
                    if (folderItem) {
                        // Half a group in the trash is none: the folder goes back.
                        try {
                            Trash::PutBack(*folderItem, folder);
                        } catch (const RunError& e) {
                            throw RunError::withReason(
                                e.number(),
                                QStringLiteral("the group's folder went to the trash as %1, but "
                                               "its marker could not, nor could the folder come "
                                               "back: %2")
                                    .arg(FileName::ShownPath(folderItem->trashed),
                                         e.description()));
                        }
                        Trash::Forget(*folderItem);
                    }
                }
            }
        }
    }
    GroupDelete(listFolder, entry, progress);
    return std::nullopt;
}

QByteArray GroupRestore(const TrashedGroup& group)
{
    const QByteArray typed = FileName::Typed(group.name);
    for (int number = 1;; ++number) {
        QByteArray name = typed;
        if (number > 1) {
            const QByteArray suffix = " (" + QByteArray::number(number) + ')';
            name = FileName::CutToBytes(typed, FileName::LongestName - kSuffixBytes.size() -
                                                   suffix.size()) +
                   suffix;
        }
        const QByteArray folder = FileName::Join(group.listFolder, name);
        const QByteArray marker = folder + kSuffixBytes;
        if (PosixFile::LookAt(marker).kind != PosixFile::Entry::Kind::Missing ||
            PosixFile::LookAt(folder).kind != PosixFile::Entry::Kind::Missing)
            continue;
        try {
            if (group.folder)
                Trash::PutBack(*group.folder, folder);
        } catch (const RunError& e) {
            if (e.number() == RunErrorNo::FileAlreadyExists)
                continue;
            throw;
        }
        try {
            Trash::PutBack(group.marker, marker);
        } catch (const RunError& e) {
            // The folder goes back to the trash, so that the group stays whole there.
            if (group.folder && PosixFile::TryRename(folder, group.folder->trashed) != 0)
                throw RunError::withReason(
                    RunErrorNo::PathFileAccess,
                    QStringLiteral("the group's folder was put back as %1, but its marker "
                                   "could not be: %2")
                        .arg(FileName::ShownPath(folder), e.description()));
            if (e.number() == RunErrorNo::FileAlreadyExists)
                continue;
            throw;
        }
        if (group.folder)
            Trash::Forget(*group.folder);
        Trash::Forget(group.marker);
        return name + kSuffixBytes;
    }
}
