#pragma once

#include "platform/CardCodec.h"
#include "platform/PosixFile.h"
#include "platform/Trash.h"
#include "store/Book.h"

#include <QByteArray>
#include <QString>

// A contact is one file in its group's folder, named exactly as the user typed the name, holding
// the card's text. Folders come as the contact list reports them, without a trailing separator.
// A contact that exists is named by its file name's bytes, as the list holds them; a name the
// user types is checked and stored as UTF-8. Every operation raises a RunError at its first
// failing step.

// Which version of a card was loaded: its stamp, and a digest of its bytes for when two
// versions' stamps cannot tell them apart (written within one tick of the file system's clock).
// A card that was a symbolic link keeps the link's content: a save goes through that link only.
struct CardVersion
{
    PosixFile::FileStamp stamp;
    QByteArray digest;
    QByteArray linkTarget; // empty when the card was no link
};

struct ContactCard
{
    QString text; // line breaks as "\n"
    CardCodec::Encoding encoding = CardCodec::Encoding::Utf8;
    CardVersion version;
};

// Replaced: the name now stands for something other than what was loaded: a link where a card
// was, a link to somewhere else, a card where a link was, or anything that is no regular file.
enum class CardOnDisk { AsLoaded, ChangedOutside, Replaced, Gone };

// The contact folder of a group entry; its plain files are the contacts.
QByteArray ContactList(const Book& book, const QByteArray& groupEntry);

// A new, empty card. A name that a card of the group already bears is refused (58).
void ContactAdd(const QByteArray& folder, const QString& name);

// Never replaces an existing card (58). Gives the file name the card now has.
QByteArray ContactRename(const QByteArray& folder, const QByteArray& oldName,
                         const QString& newName);

void ContactDelete(const QByteArray& folder, const QByteArray& name);

ContactCard ContactLoad(const QByteArray& folder, const QByteArray& name);

// Replaces the card whole: it holds its old or its new text, whatever happens. A card that is a
// symbolic link is saved through it only when `loaded` was read through that same link; any
// other link in its place is replaced by a plain card, and what it points to is left alone. A
// card read-only by its mode is refused (75), as is anything else that is no regular file.
void ContactSave(const QByteArray& folder, const QByteArray& name, const QString& text,
                 CardCodec::Encoding encoding = CardCodec::Encoding::Utf8,
                 const CardVersion* loaded = nullptr);

// What a save that must not replace someone else's change did: Saved; or nothing, because the
// card was changed outside (ChangedOutside, Replaced as ContactCompare says), or because another
// copy of the program was saving in the group for longer than a save waits (Busy).
enum class GuardedSave { Saved, ChangedOutside, Replaced, Busy };

// Saves the text as ContactSave does, but only when the card is still the version `loaded` (or
// is gone): the look and the save are one step against every other copy of the program, which
// takes the group's lock for them. A card written by a program that takes no lock is caught by
// the look, except in the instant before the save.
GuardedSave ContactSaveIfAsLoaded(const QByteArray& folder, const QByteArray& name,
                                  const QString& text, CardCodec::Encoding encoding,
                                  const CardVersion& loaded);

// Whether the card is still the version that was loaded, was changed by someone else since, was
// replaced by something else, or is gone (deleted or renamed elsewhere).
CardOnDisk ContactCompare(const QByteArray& folder, const QByteArray& name,
                          const CardVersion& loaded);

// What the name stands for now, in words that fit a question: "a card", "a link to /x/y", "a
// link to a file that is gone", "a named pipe", "a folder", "a socket", "a device". Empty when
// nothing is there.
QString ContactWhatIsThere(const QByteArray& folder, const QByteArray& name);

// Saves the text as a new card beside `name`, "NAME (2)" or the first free number after it, so
// that a card someone else changed is kept; gives the new card's name. NAME is cut short, at a
// character's edge, when the file system would not take the longer name.
QByteArray ContactSaveBeside(const QByteArray& folder, const QByteArray& name, const QString& text,
                             CardCodec::Encoding encoding = CardCodec::Encoding::Utf8);

// Removes what killed saves left in the group's folder; never fails.
void ContactsTidy(const QByteArray& folder);

// A contact card moved into the desktop's trash.
struct TrashedContact
{
    QByteArray folder;
    QByteArray name;
    Trash::Item card;
};

// Deletes the card as ContactDelete does, but into the trash; where no trash can take it, deletes
// it for good (raising what ContactDelete raises) and gives nothing.
std::optional<TrashedContact> ContactDeleteToTrash(const QByteArray& folder,
                                                   const QByteArray& name);

// Puts a trashed card back into its group's folder under its name, or "NAME (2)", "NAME (3)"...
// when that is taken; gives the name it has now. Raises 53 when it is no longer in the trash, and
// the folder's failure when the group's folder is gone.
QByteArray ContactRestore(const TrashedContact& contact);
