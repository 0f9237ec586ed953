#include "store/GroupStore.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "store/NameRules.h"

#include <unistd.h>

namespace {

const QString kSuffix = QString::fromLatin1(GroupMarkerSuffix);
const QByteArray kSuffixBytes(GroupMarkerSuffix);

QByteArray g_programFolder;

} // namespace

void GroupStoreSetProgramFolder(const QByteArray& folder)
{
    g_programFolder = folder;
}

std::optional<RunError> GroupsFolderEnsure()
{
    const QByteArray folder = GroupList();
    try {
        PosixFile::MakeFolder(folder);
    } catch (const RunError& e) {
        if (PosixFile::IsFolder(folder))
            return std::nullopt;
        return RunError::withReason(
            RunErrorNo::PathNotFound,
            QStringLiteral("the groups folder %1 could not be made: %2")
                .arg(FileName::ShownPath(folder), RunError::errnoWords(e.systemError())));
    }
    return std::nullopt;
}

QByteArray GroupList()
{
    return FileName::Join(g_programFolder, GroupsFolderName);
}

void GroupCreate(const QString& name)
{
    CheckName(name, kSuffix);
    const QByteArray groups = GroupList();
    const QByteArray folder = FileName::Join(groups, FileName::Typed(name));
    // The marker is empty; the folder is made while it is still open, as the steps go.
    std::optional<PosixFile::OutputFile> marker;
    try {
        marker.emplace(folder + kSuffixBytes);
    } catch (const RunError& e) {
        if (e.number() != RunErrorNo::PathNotFound || PosixFile::IsFolder(groups))
            throw;
        // The groups folder could not be made at start, or went away since: say why, if the
        // program folder tells.
        QString reason =
            QStringLiteral("the groups folder %1 is missing").arg(FileName::ShownPath(groups));
        if (::access(g_programFolder.constData(), W_OK) != 0) {
            const int err = errno;
            reason += QStringLiteral(" and cannot be made: ") + RunError::errnoWords(err);
        }
        throw RunError::withReason(RunErrorNo::PathNotFound, reason);
    }
    PosixFile::MakeFolder(folder);
    marker->Close();
}

QByteArray GroupFolderOf(const QByteArray& entry)
{
    return FileName::Join(GroupList(), entry.left(qMax(0, entry.size() - kSuffixBytes.size())));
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

QString GroupShownName(const QByteArray& entry)
{
    return FileName::Shown(entry.endsWith(kSuffixBytes) ? entry.chopped(kSuffixBytes.size())
                                                        : entry);
}

QByteArray GroupOpen(const QByteArray& entry)
{
    GroupNameOf(entry);
    const QByteArray folder = GroupFolderOf(entry);
    if (!PosixFile::IsFolder(folder))
        throw RunError::withReason(
            RunErrorNo::PathNotFound,
            QStringLiteral("the group's folder %1 is missing").arg(FileName::ShownPath(folder)));
    return folder;
}

void GroupDelete(const QByteArray& listFolder, const QByteArray& entry)
{
    // Deletion must stay inside the selected group's own folder.
    GroupNameOf(entry);
    const QByteArray base = FileName::Join(listFolder, entry);

    PosixFile::RemoveFile(base);
    const QByteArray folder = base.chopped(kSuffixBytes.size());
    try {
        PosixFile::RemoveFilesIn(folder);
    } catch (const RunError&) {
        // Files left behind make removing the folder fail, which is reported.
    }
    PosixFile::RemoveFolder(folder);
}
