#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The file system as the contact book uses it, over POSIX calls so that every failure keeps its
// real cause. Paths are the bytes the file system stores, never decoded text. Every function
// raises a RunError at its first failing step and closes whatever it opened on every path.
//
// No open ever waits: every file the program opens or creates must be a regular file, or must
// not exist yet where it is created. A folder, pipe, socket or device in its place fails at once
// with 75, saying what it is.
namespace PosixFile {

// An open file descriptor, closed when it goes out of scope, for paths where the close's result
// does not matter; Release() hands it on.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A file open for output, created or else truncated, closed when it goes out of scope; Close()
// closes it and reports a failing close.
class OutputFile
{
public:
    explicit OutputFile(const QByteArray& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    void Close();

private:
    QByteArray m_path;
    Descriptor m_fd;
};

// What tells one version of a file from another without reading it.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path` (through a link); nothing when it cannot be looked at.
std::optional<FileStamp> StampOf(const QByteArray& path);

// Creates the file `path` and writes `data` to it; a name that already exists fails with 58.
void CreateNewFile(const QByteArray& path, QByteArrayView data);

// The whole content of the file `path`, whose length is taken once before reading, and the
// stamp of what was read when `stamp` is given.
QByteArray ReadWholeFile(const QByteArray& path, FileStamp* stamp = nullptr);

// A folder held open, whose files are reached without walking the folder's path again each time.
class OpenFolder
{
public:
    // Raises 76, saying why, when `path` cannot be opened as a folder.
    explicit OpenFolder(const QByteArray& path);
    QByteArray Path() const { return m_path; }
    // As PosixFile::ReadWholeFile and StampOf, for the file `name` in the folder.
    QByteArray ReadWholeFile(const QByteArray& name, FileStamp* stamp = nullptr) const;
    std::optional<FileStamp> StampOf(const QByteArray& name) const;

private:
    QByteArray m_path;
    Descriptor m_fd;
};

// Replaces folder/name with `data` so that the file holds its old or its new content whatever
// happens: a hidden file beside it is written, synced and renamed over it, and the folder synced.
// A name that is a symbolic link is replaced through it: the file it points to is replaced the
// same way and the link stays; a link to nothing fails with 53. The hidden file is locked while
// it is written, so that RemoveLeftoverTemporaries can tell it from one a killed save left.
void ReplaceFile(const QByteArray& folder, const QByteArray& name, QByteArrayView data);

// Deletes the hidden files that ReplaceFile leaves behind when it is killed, in `folder`, that
// no running save holds, and nothing else. Failures are ignored: it is tidying only.
void RemoveLeftoverTemporaries(const QByteArray& folder);

void RemoveFile(const QByteArray& path);
void MakeFolder(const QByteArray& path);
void RemoveFolder(const QByteArray& path);

// Renames a file within the file system; never replaces an existing target (58).
void RenameNoReplace(const QByteArray& from, const QByteArray& to);

// Deletes every file and link directly inside `folder`, hidden ones included, stopping at the
// first failure. Never follows a link in place of the folder, never enters a sub-folder.
void RemoveFilesIn(const QByteArray& folder);

bool IsFolder(const QByteArray& path);
// Raises 76, saying why, unless `path` is a folder (or a link to one).
void RequireFolder(const QByteArray& path);

// Raises 75 when something other than a regular file (or a link to one) is at `path`; nothing
// there at all is fine.
void RequireRegularOrAbsent(const QByteArray& path);

// File names as the file system stores them, kept one after another in one buffer so that a
// folder of thousands of files costs a few allocations, not thousands.
class NameBuffer
{
public:
    void append(std::string_view name);
    std::size_t size() const { return m_spans.size(); }
    std::string_view at(std::size_t i) const
    {
        return std::string_view(m_bytes.data() + m_spans[i].first, m_spans[i].second);
    }

private:
    std::string m_bytes;
    std::vector<std::pair<std::size_t, std::size_t>> m_spans;
};

// The plain, non-hidden files of `folder`, unsorted. A missing folder fails with 76.
NameBuffer PlainFileNames(const QByteArray& folder);

// The non-hidden entries of `folder` that are not folders, unsorted: plain files, and whatever
// else stands where one could (a pipe, a socket, a device, a link to nothing). A missing folder
// fails with 76.
NameBuffer FileNames(const QByteArray& folder);

} // namespace PosixFile
