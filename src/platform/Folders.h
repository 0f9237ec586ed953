#pragma once

#include <QByteArray>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Folders and the names in them: making, removing, renaming and listing.
namespace PosixFile {

void RemoveFile(const QByteArray& path);
void MakeFolder(const QByteArray& path);
// Makes `path` and every missing folder above it, with `mode` (less the umask); a folder already
// there is fine. Raises what the first folder that could not be made says, and 76 when something
// other than a folder stands in the way.
void MakeFolders(const QByteArray& path, unsigned mode = 0777);
// Whether a file can really be made in `folder` now, found by making one and removing it: the
// mode bits do not tell a read-only mount, an access control list or a full quota.
bool CanCreateIn(const QByteArray& folder);
void RemoveFolder(const QByteArray& path);
// Removes the empty folder `path`: 0, or the errno that says why not (ENOTEMPTY or EEXIST for
// a folder with something in it, ENOENT for one already gone).
int TryRemoveFolder(const QByteArray& path);

// Renames a file within the file system; never replaces an existing target (58).
void RenameNoReplace(const QByteArray& from, const QByteArray& to);
// Renames a file or a folder within the file system as rename(2) does, an empty folder or a
// file at `to` replaced: 0, or the errno that says why not.
int TryRename(const QByteArray& from, const QByteArray& to);

// Deletes every file and link directly inside `folder`, hidden ones included, stopping at the
// first failure. Never follows a link in place of the folder, never enters a sub-folder.
// `progress`, when given, hears after each file how many of how many are deleted.
void RemoveFilesIn(const QByteArray& folder,
                   const std::function<void(qint64 done, qint64 total)>& progress = {});

// File names as the file system stores them, kept one after another in one buffer so that a
// folder of thousands of files costs a few allocations, not thousands.
class NameBuffer
{
public:
    void append(std::string_view name);
    // Room for `count` names of `bytes` bytes in all, kept without touching it.
    void reserve(std::size_t bytes, std::size_t count);
    std::size_t size() const { return m_spans.size(); }
    std::string_view at(std::size_t i) const
    {
        return std::string_view(m_bytes.data() + m_spans[i].first, m_spans[i].second);
    }

private:
    std::string m_bytes;
    std::vector<std::pair<std::size_t, std::size_t>> m_spans;
};

// Every non-hidden entry of `folder`, whatever it is, unsorted. A missing folder fails with 76.
NameBuffer AllNames(const QByteArray& folder);

// The plain, non-hidden files of `folder`, unsorted. A missing folder fails with 76.
NameBuffer PlainFileNames(const QByteArray& folder);

// The non-hidden entries of `folder` that are not folders, unsorted: plain files, and whatever
// else stands where one could (a pipe, a socket, a device, a link to nothing). A missing folder
// fails with 76.
NameBuffer FileNames(const QByteArray& folder);

// What a folder's listing showed of a file before it is read: a regular file (a link looked
// through) needs no second look at its name before it is opened, which would cost as much as
// the opening. What is opened is checked all the same.
enum class Listed { Unknown, AsRegularFile };

// The files of `folder` as FileNames gives them, each with what its listing showed.
struct ListedFiles
{
    NameBuffer names;
    std::vector<Listed> kinds;
};
ListedFiles FilesWithKinds(const QByteArray& folder);

} // namespace PosixFile
