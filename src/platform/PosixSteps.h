#pragma once

#include "platform/Descriptor.h"

#include <QByteArray>
#include <QByteArrayView>

#include <dirent.h>

#include <chrono>
#include <functional>

// The steps the file functions share, for them alone: checked closes, whole writes and reads,
// folder walks, locks with patience, and the names of the hidden files they leave.
namespace PosixFile::Steps {

using Fd = PosixFile::Descriptor;

// The hidden files of this program start with this: temporaries of a save, and
// ".qbx-i<inode in hex>-<tag>" and ".qbx-r<inode in hex>-<tag>", the copies that an in-place
// rewrite keeps of a file's old and new content.
inline constexpr char kTemporaryPrefix[] = ".qbx-";
inline constexpr char kCopyPrefix[] = ".qbx-i";
inline constexpr char kForwardPrefix[] = ".qbx-r";
// The hidden folder of StagedFiles: ".qbx-new-<random hex>".
inline constexpr char kStagingPrefix[] = ".qbx-new-";

// How long a reader waits for a card that is being rewritten in place, and the rewrite for its
// readers: both take as long as the card is large, a moment for any card a person types.
inline constexpr std::chrono::milliseconds kCardLockPatience{10000};

// Closes `fd`, raising what a failing close says.
void closeChecked(int fd, const QByteArray& path);
// After an open of `path` failed with `err`: something that is no regular file in its place
// is named for what it is (a pipe without a reader, a socket), anything else by the errno.
[[noreturn]] void raiseOpenFailure(int err, const QByteArray& path, bool followLink);
void requireRegular(int fd, const QByteArray& path);
// Writes all of `data` to `fd`, or from `at` on; a write that takes nothing is a full disk.
void writeAll(int fd, QByteArrayView data, const QByteArray& path);
void writeAllAt(int fd, QByteArrayView data, const QByteArray& path, qint64 at = 0);
// Opens the folder `folder`, raising 76 when it cannot.
int openFolder(const QByteArray& folder, int extraFlags = 0);
// Calls `each` with every entry of the open folder `fd` but "." and "..". A listing that fails
// part way raises the error that says why, as one that cannot start does.
void forEachEntry(int fd, const QByteArray& folder, const std::function<void(const dirent&)>& each);

enum class Locked { Yes, Busy, Unsupported };
// Takes the lock `operation` (LOCK_SH or LOCK_EX) on `fd`, trying again for at most `patience`
// while someone else holds it. A file system without locks is no reason to stop.
Locked lockWithin(int fd, int operation, std::chrono::milliseconds patience);

// The path of a file read, for reports only: a folder's file is joined to the folder's path when
// a report first needs it, not for every file read. The folder and name given must outlive it.
class ReportedPath
{
public:
    ReportedPath() = default;
    ReportedPath(const QByteArray& path) : m_path(path) {} // NOLINT: a path is its own report
    ReportedPath(const QByteArray& folder, const QByteArray& name)
        : m_folder(&folder), m_name(&name)
    {
    }
    const QByteArray& operator()() const;

private:
    const QByteArray* m_folder = nullptr;
    const QByteArray* m_name = nullptr;
    mutable QByteArray m_path;
};

// Refuses a file of `size` bytes that would not fit in memory.
void requireReadable(const ReportedPath& path, qint64 size);
// Up to `count` bytes of the open file `fd` from `at` into `into`; fewer at the end of the file.
qsizetype readPiece(int fd, char* into, qsizetype count, qint64 at,
                    const ReportedPath& path = ReportedPath());
// The `size` bytes of the open file `fd` from its start; fewer when it was shortened meanwhile.
QByteArray readFrom(int fd, qint64 size, const ReportedPath& path);

} // namespace PosixFile::Steps
