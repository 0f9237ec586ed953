#include "store/ContactStore.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"
#include "store/GroupStore.h"
#include "store/NameRules.h"

#include <QCryptographicHash>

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

namespace {

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

ContactCard ContactLoad(const QByteArray& folder, const QByteArray& name)
{
    CheckEntry(name);
    CardVersion version;
    const QByteArray bytes = PosixFile::ReadWholeFile(Join(folder, name), &version.stamp);
    version.digest = digestOf(bytes);
    CardCodec::Decoded decoded = CardCodec::Decode(bytes);
    return {std::move(decoded.text), decoded.encoding, std::move(version)};
}

void ContactSave(const QByteArray& folder, const QByteArray& name, const QString& text,
                 CardCodec::Encoding encoding)
{
    CheckEntry(name);
    PosixFile::ReplaceFile(folder, name, CardCodec::Encode(text, encoding));
}

CardOnDisk ContactCompare(const QByteArray& folder, const QByteArray& name,
                          const CardVersion& loaded)
{
    CheckEntry(name);
    const QByteArray path = Join(folder, name);
    const std::optional<PosixFile::FileStamp> stamp = PosixFile::StampOf(path);
    if (!stamp)
        return CardOnDisk::Gone;
    if (*stamp != loaded.stamp)
        return CardOnDisk::ChangedOutside;
    try {
        return digestOf(PosixFile::ReadWholeFile(path)) == loaded.digest
                   ? CardOnDisk::AsLoaded
                   : CardOnDisk::ChangedOutside;
    } catch (const RunError&) {
        return CardOnDisk::Gone;
    }
}

QByteArray ContactSaveBeside(const QByteArray& folder, const QByteArray& name, const QString& text,
                             CardCodec::Encoding encoding)
{
    CheckEntry(name);
    const QByteArray bytes = CardCodec::Encode(text, encoding);
    for (int number = 2;; ++number) {
        const QByteArray beside = name + " (" + QByteArray::number(number) + ')';
        try {
            PosixFile::CreateNewFile(Join(folder, beside), bytes);
            return beside;
        } catch (const RunError& e) {
            if (e.number() != RunErrorNo::FileAlreadyExists)
                throw;
        }
    }
}

void ContactsTidy(const QByteArray& folder)
{
    PosixFile::RemoveLeftoverTemporaries(folder);
}
