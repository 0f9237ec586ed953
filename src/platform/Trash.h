#pragma once

#include "platform/RunError.h"

#include <QByteArray>

#include <optional>

// The desktop's trash, as freedesktop.org's trash standard lays it out: a deleted file or
// folder is renamed into `<trash>/files/`, beside a `<trash>/info/<name>.trashinfo` that says
// where it came from and when, so that a file manager can put it back. Only a trash on the
// file system of what is deleted is used, since anything else would be a copy: the user's own
// ($XDG_DATA_HOME/Trash) when it lies there, else the file system's top folder's `.Trash/<uid>`
// (a shared `.Trash` with its sticky bit) or `.Trash-<uid>`.
namespace Trash {

// What was moved into the trash, and where it went.
struct Item
{
    QByteArray original; // where it was
    QByteArray trashed;  // <trash>/files/<name>
    QByteArray info;     // <trash>/info/<name>.trashinfo
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedNs = 0; // with the inode, tells it from a later file that took its number
};

// Moves `path` (a file, a folder or a link, never followed) into the trash. Nothing, and nothing
// changed, when no trash on its file system can take it: none there, one that may not be written,
// a full one. A missing `path` gives nothing too.
std::optional<Item> MoveToTrash(const QByteArray& path);

// Renames what `item` moved into the trash to `to`, never over an existing name (58). Fails with
// 53 when it is no longer in the trash (emptied, put back or replaced by another file since).
// Its info file stays until Forget.
void PutBack(const Item& item, const QByteArray& to);

// Whether what `item` moved into the trash is still there.
bool StillThere(const Item& item);

// Removes the info file of an item put back; never fails.
void Forget(const Item& item);

} // namespace Trash
