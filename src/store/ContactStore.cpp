#include "store/ContactStore.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "store/GroupStore.h"
#include "store/NameRules.h"

using FileName::Join;

QByteArray ContactList(const QByteArray& groupEntry)
{
    return GroupFolderOf(groupEntry);
}

void ContactAdd(const QByteArray& folder, const QString& name)
{
    CheckName(name);
    PosixFile::CreateNewFile(Join(folder, FileName::Typed(name)), CardCodec::Encode(QString(), {}));
}

QByteArray ContactRename(const QByteArray& folder, const QByteArray& oldName,
                         const QString& newName)
{
    CheckEntry(oldName);
    CheckName(newName);
    const QByteArray stored = FileName::Typed(newName);
    PosixFile::RenameNoReplace(Join(folder, oldName), Join(folder, stored));
    return stored;
}

void ContactDelete(const QByteArray& folder, const QByteArray& name)
{
    CheckEntry(name);
    PosixFile::RemoveFile(Join(folder, name));
}

ContactCard ContactLoad(const QByteArray& folder, const QByteArray& name)
{
    CheckEntry(name);
    CardCodec::Decoded decoded = CardCodec::Decode(PosixFile::ReadWholeFile(Join(folder, name)));
    return {std::move(decoded.text), decoded.encoding};
}

void ContactSave(const QByteArray& folder, const QByteArray& name, const QString& text,
                 CardCodec::Encoding encoding)
{
    CheckEntry(name);
    PosixFile::ReplaceFile(folder, name, CardCodec::Encode(text, encoding));
}
