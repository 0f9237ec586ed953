#pragma once

#include "platform/RunError.h"
#include "platform/Trash.h"
#include "store/Book.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The contact book lives in the file system and nowhere else. Under the program's folder (or
// where store/BookFolder.h chooses):
//
//   groups/                   the groups folder
//   groups/<name> Group       a group's marker file, empty; the group list shows these
//   groups/<name>/            the group's folder
//   groups/<name>/<contact>   a contact's card, its text and nothing else
//   groups/<name>/.qbx-*      hidden, never listed: a save's or an import's work in progress,
//                             or what a killed one left, tidied when the group is opened
//   groups/.<name>.dav        hidden, never listed: what the group's last sync with a CardDAV
//                             address book saw (sync/SyncState.h); only a connected group has it
//
// An import shares a lock (flock) on the group's folder while it runs, and a group's delete
// takes it whole, so that neither meets the other half-way. A save takes the lock of the group's
// marker for the moment between looking at a card and replacing it, so that two copies of the
// program never both find the card as they loaded it. A card with several names is rewritten in
// place under a lock of its own, which its readers share.
//
// A delete moves a group's folder and marker, or a card, into the desktop's trash where the
// book's file system has one that takes them (platform/Trash.h), and deletes them for good only
// where none does.
//
// No index or other bookkeeping file exists; the folder contents are the whole state. Entries
// are the markers' file names as the file system stores them.
//
// Failures take one of three ways through the whole store, and none is dropped:
// - An operation raises a RunError at its first failing step, in the user's words; it gives no
//   half result. Steps already done stay done, unless its comment names what it takes back (a
//   marker that a group creation made where something other than a folder has the group
//   folder's name).
// - A failure that is an answer rather than an end is returned: std::optional<RunError> where
//   the caller shows why something is not there (GroupsFolderEnsure, BookFolder::notMade), and
//   a list of problems, each naming its item, where work over many items goes on past one that
//   fails (an import). Such results are [[nodiscard]]: the caller shows them or passes them on.
// - Only tidying may fail unheard (what a killed save or import left, a write probe): it
//   changes nothing the user has, and each place that lets its failure go says so.

inline constexpr const char* GroupMarkerSuffix = " Group";

// Makes the groups folder unless it is there. Never fails: it usually exists, and a folder that
// cannot be made shows when the list is pointed at it. Gives, for that report, why it is not
// there ("Path not found (the groups folder ... could not be made: permission denied)", or
// "Path not found (.../groups is a file, not a folder)").
[[nodiscard]] std::optional<RunError> GroupsFolderEnsure(const Book& book);

// Creates the marker (or rewrites an existing one) and then the group's folder. When the folder
// cannot be made, the marker stays (a folder already there is the group's, and the marker lists
// it again), but for one this call created where a file, a link to nothing or the like has the
// folder's name: that marker is taken back.
void GroupCreate(const Book& book, const QString& name);

// The group folder of a marker entry: the entry with its suffix's length cut off the end.
QByteArray GroupFolderOf(const Book& book, const QByteArray& entry);

// The name of the sync state of the group whose marker is `entry`, beside it in the groups
// folder: hidden, so that no list takes it for a group, and no longer than the marker's name.
// An entry that is not the marker of a group is refused (52).
QByteArray GroupSyncStateName(const QByteArray& entry);

// The name of the group whose marker is `entry`, as shown. An entry that is not the marker of
// a group is refused (52): its cut would name some other folder.
QString GroupNameOf(const QByteArray& entry);

// The name of the group an entry stands for, for reports: the marker's name without its suffix,
// or the whole entry when it is no marker.
QString GroupShownName(const QByteArray& entry);

// The folder of the group whose marker is `entry`, to list its contacts. An entry that is not a
// group's marker is refused (52), and so is a group whose folder is missing or no folder (76):
// the list must only ever show the group's own folder, since its delete action works on what it
// shows. A folder that cannot be read fails with its cause (70 for permission denied).
QByteArray GroupOpen(const Book& book, const QByteArray& entry);

// Deletes the files in the group's folder, the folder, and the marker last, so that a failing
// step leaves the group listed with what remains. A missing marker fails with 53 before anything
// is deleted; a folder already gone is no failure. Never follows a link in place of the folder
// and never enters a sub-folder: one left makes the delete fail with the folder not empty. A
// group that an import is filling (PosixFile::FolderHold) fails with 75 before anything is
// deleted, and no import starts in it until the delete has ended.
// The group's sync state goes first: a group left half-deleted is then one whose contacts, as
// at its first sync, are matched again, never one whose missing cards a sync would delete on
// the server.
// `progress`, when given, hears after each file how many of the folder's files are deleted.
void GroupDelete(const QByteArray& listFolder, const QByteArray& entry,
                 const std::function<void(qint64 done, qint64 total)>& progress = {});

// A group moved into the desktop's trash: its folder and its marker, each an entry of the trash
// that a file manager can put back.
struct TrashedGroup
{
    QByteArray listFolder;
    QString name;
    std::optional<Trash::Item> folder; // none when the group had no folder left
    Trash::Item marker;
};

// Deletes the group as GroupDelete does, but into the trash (see platform/Trash.h), folder first
// and marker last: a group is either listed whole or in the trash whole. Where no trash can take
// both, nothing stays in the trash and the group is deleted for good by GroupDelete, which
// raises its failures; the result is then nothing.
// Its sync state is deleted for good, not trashed: a group put back is not connected, and a new
// group of the same name never finds an old state.
std::optional<TrashedGroup>
GroupDeleteToTrash(const QByteArray& listFolder, const QByteArray& entry,
                   const std::function<void(qint64 done, qint64 total)>& progress = {});

// Puts a trashed group back under its name, or "NAME (2)", "NAME (3)"... when a group or
// anything else has taken it since; gives the marker entry it has now. Raises 53 when it is
// no longer in the trash, and leaves it there on any failure.
QByteArray GroupRestore(const TrashedGroup& group);
