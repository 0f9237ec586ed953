#include "store/GroupStore.h"

#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "startup/AppPath.h"
#include "store/NameRules.h"

namespace {

const QString kSuffix = QString::fromLatin1(GroupMarkerSuffix);

QString groupsFolderWithSeparator()
{
    return AppPath() + QLatin1String(GroupsFolderName) + QLatin1Char('/');
}

} // namespace

void GroupsFolderEnsure()
{
    try {
        PosixFile::MakeFolder(GroupList());
    } catch (const RunError&) {
        // Usually it exists already; a real problem shows when the list is pointed at it.
    }
}

QString GroupList()
{
    return AppPath() + QLatin1String(GroupsFolderName);
}

void GroupCreate(const QString& name)
{
    CheckName(name, kSuffix);
    const QString folder = groupsFolderWithSeparator() + name;
    // The marker is empty; the folder is made while it is still open, as the steps go.
    PosixFile::WithFileOpenForOutput(folder + kSuffix, [&] { PosixFile::MakeFolder(folder); });
}

QString GroupFolderOf(const QString& entry)
{
    return groupsFolderWithSeparator() + entry.left(qMax(0, entry.size() - kSuffix.size()));
}

QString GroupNameOf(const QString& entry)
{
    if (!entry.endsWith(kSuffix))
        throw RunError::withReason(RunErrorNo::BadFileName,
                                   QStringLiteral("\"%1\" is not a contact group").arg(entry));
    const QString name = entry.chopped(kSuffix.size());
    CheckName(name, kSuffix);
    return name;
}

void GroupDelete(const QString& listFolder, const QString& entry)
{
    // Deletion must stay inside the selected group's own folder.
    GroupNameOf(entry);
    const QString base = WithTrailingBackslash(listFolder) + entry;

    PosixFile::RemoveFile(base);
    const QString folder = base.chopped(kSuffix.size());
    try {
        PosixFile::RemoveFilesIn(folder);
    } catch (const RunError&) {
        // Files left behind make removing the folder fail, which is reported.
    }
    PosixFile::RemoveFolder(folder);
}
