/*
 * Finds or makes a group's folder from a typed name, and steps an import while keeping its
 * progress; the entry looked for is the typed name's stored bytes followed by the marker suffix.
 */
#include "store/Transfer.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/ContactImport.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"
#include "store/TransferControl.h"

#include <algorithm>

namespace {

bool isListed(const Book& book, const QByteArray& entry)
{
    // Anything at the marker's path counts, whatever its kind.
    return PosixFile::LookAt(FileName::Join(book.GroupsFolder(), entry)).kind !=
           PosixFile::Entry::Kind::Missing;
}

} // namespace

QByteArray ImportGroupFolder(const Book& book, const QString& name)
{
    // A groups folder that cannot be made would otherwise surface as a group that cannot be
    // made, with a less telling reason.
    if (const std::optional<RunError> missing = GroupsFolderEnsure(book))
        throw *missing;
    const QByteArray entry = FileName::Typed(name) + GroupMarkerSuffix;
    if (!isListed(book, entry))
        GroupCreate(book, name);
    const QByteArray folder = GroupOpen(book, entry);
    ContactsTidy(folder);
    return folder;
}

std::optional<QByteArray> ExistingGroupFolder(const Book& book, const QString& name)
{
    const QByteArray entry = FileName::Typed(name) + GroupMarkerSuffix;
    // An empty name is never looked up: its entry would be the bare suffix.
    if (name.isEmpty() || !isListed(book, entry))
        return std::nullopt;
    return GroupOpen(book, entry);
}

bool RunImport(ContactImporter& importer, TransferControl* control)
{
    // A total of at least 1 keeps Reached from dividing by zero; done is held below total, so
    // stepping never shows 1000 permille.
    const qint64 total = std::max<qint64>(1, importer.BytesTotal());
    for (;;) {
        if (control && control->Stopped())
            return false;
        if (!importer.Step())
            return true;
        if (control)
            control->Reached(std::min(importer.BytesDone(), total - 1), total);
    }
}
