#include "store/ContactStore.h"

#include "platform/PosixFile.h"
#include "startup/AppPath.h"
#include "store/GroupStore.h"
#include "store/NameRules.h"

namespace {

QString pathOf(const QString& folder, const QString& name)
{
    return WithTrailingBackslash(folder) + name;
}

} // namespace

QString ContactList(const QString& groupEntry)
{
    return GroupFolderOf(groupEntry);
}

void ContactAdd(const QString& folder, const QString& name)
{
    CheckName(name);
    PosixFile::CreateNewFile(pathOf(folder, name), CardCodec::Encode(QString(), {}));
}

void ContactRename(const QString& folder, const QString& oldName, const QString& newName)
{
    CheckName(oldName);
    CheckName(newName);
    PosixFile::RenameNoReplace(pathOf(folder, oldName), pathOf(folder, newName));
}

void ContactDelete(const QString& folder, const QString& name)
{
    CheckName(name);
    PosixFile::RemoveFile(pathOf(folder, name));
}

ContactCard ContactLoad(const QString& folder, const QString& name)
{
    CheckName(name);
    CardCodec::Decoded decoded = CardCodec::Decode(PosixFile::ReadWholeFile(pathOf(folder, name)));
    return {std::move(decoded.text), decoded.encoding};
}

void ContactSave(const QString& folder, const QString& name, const QString& text,
                 CardCodec::Encoding encoding)
{
    CheckName(name);
    PosixFile::ReplaceFile(folder, name, CardCodec::Encode(text, encoding));
}
