/*
 * Writes text that could not be saved as a card to a new file in the user's recovery folder, made
 * on demand, under a name built from the group, the card and the time that still fits one file
 * name.
 */
#include "store/Recovery.h"

#include "platform/FileName.h"
#include "platform/FileWrite.h"
#include "platform/Folders.h"
#include "platform/RunError.h"

#include <QFile>
#include <QStandardPaths>

QByteArray RecoveryFolder()
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/Quillbox/recovered"));
}

QByteArray ContactRecover(const QByteArray& folder, const QByteArray& name, const QString& text,
                          CardCodec::Encoding encoding, const QDateTime& when)
{
    const QByteArray target = RecoveryFolder();
    // Every folder made on the way is for this user only.
    PosixFile::MakeFolders(target, 0700);

    QByteArray group = folder;
    while (group.size() > 1 && group.endsWith('/'))
        group.chop(1);
    group = FileName::Last(group);
    const QByteArray stamp = " - " + when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")).toUtf8();
    // Room for the time and a number after it; the group and the card share what is left.
    const qsizetype room = FileName::LongestName - stamp.size() - 8 - 3;
    // The card keeps at least half the room and the group takes what the card leaves: with a room
    // of 200, a 150-byte group and a 300-byte card, each is cut to 100 bytes.
    const QByteArray card = FileName::CutToBytes(name, room - qMin(group.size(), room / 2));
    group = FileName::CutToBytes(group, room - card.size());
    const QByteArray base = group + " - " + card + stamp;

    const QByteArray bytes = CardCodec::Encode(text, encoding);
    for (int number = 1;; ++number) {
        const QByteArray path = FileName::Join(
            target, number == 1 ? base : base + " (" + QByteArray::number(number) + ')');
        try {
            PosixFile::CreateNewFile(path, bytes);
            return path;
        } catch (const RunError& e) {
            // Only a taken name moves on to the next number; any other failure, or name 1000 being
            // taken too, goes to the caller.
            if (e.number() != RunErrorNo::FileAlreadyExists || number >= 1000)
                throw;
        }
    }
}
