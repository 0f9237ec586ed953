#pragma once

#include <QByteArray>
#include <QByteArrayView>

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

// A file open for output, created or else truncated, closed when it goes out of scope; Close()
// closes it and reports a failing close.
class OutputFile
{
public:
    explicit OutputFile(const QByteArray& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    void Close();

private:
    QByteArray m_path;
    int m_fd;
};

// Creates the file `path` and writes `data` to it; a name that already exists fails with 58.
void CreateNewFile(const QByteArray& path, QByteArrayView data);

// The whole content of the file `path`, whose length is taken once before reading.
QByteArray ReadWholeFile(const QByteArray& path);

// Replaces folder/name with `data` so that the file holds its old or its new content whatever
// happens: a hidden file beside it is written, synced and renamed over it, and the folder synced.
void ReplaceFile(const QByteArray& folder, const QByteArray& name, QByteArrayView data);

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

} // namespace PosixFile
