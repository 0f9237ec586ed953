#pragma once

#include "platform/RunError.h"

#include <QByteArray>

#include <optional>

// Where the contact book lives: its groups folder. The groups folder beside the program comes
// first, as it always has, so that a portable program folder carries its book; a program
// installed where its user may not write (/usr, /opt, a read-only share) keeps the book in the
// user's own data folder instead. A book is never split: a groups folder that is there beside
// the program is the book, even when it is read-only.
struct BookFolder
{
    enum class Place { Given, BesideProgram, PerUser };
    QByteArray groups; // the groups folder, as the file system stores its path
    Place place = Place::BesideProgram;
    // Why the folder chosen could not be made, when it could not; the list, pointed at it, finds
    // it missing again and says so (GroupsFolderEnsure).
    std::optional<RunError> notMade;
};

// Whether choosing the book makes the folders it chooses (to open the book), or only says which
// they would be (--where), leaving the disk as it is.
enum class BookFolderMaking { Make, LookOnly };

// The folder given (by --data-dir) when there is one, made with its parents when missing; else
// `programFolder`/groups when it is a folder there, or can be made and a file can really be
// written in it; else the per-user groups folder, made with its parents. A folder that cannot be
// made is chosen all the same, with the reason in notMade, and shows when the list is pointed at
// it. LookOnly chooses the same folder and makes nothing.
[[nodiscard]] BookFolder ChooseBookFolder(const QByteArray& programFolder,
                                          const QByteArray& given = {},
                                          BookFolderMaking making = BookFolderMaking::Make);

// $XDG_DATA_HOME/Quillbox/groups, by default ~/.local/share/Quillbox/groups.
QByteArray PerUserGroupsFolder();
