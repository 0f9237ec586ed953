#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The file system as the contact book uses it, over POSIX calls so that every failure keeps its
// real cause. Every function raises a RunError at its first failing step and closes whatever it
// opened on every path. Names passed beside a folder are single path components, already checked.
namespace PosixFile {

// Creates the file `path` and writes `data` to it; a name that already exists fails with 58.
void CreateNewFile(const QString& path, QByteArrayView data);

// Creates or truncates the file `path` and keeps it open while `whileOpen` runs, so that a step
// done in between happens with the file open, as a group's creation needs.
template <typename Fn> void WithFileOpenForOutput(const QString& path, Fn&& whileOpen);
int OpenForOutput(const QString& path);
void CloseChecked(int fd, const QString& path);
void CloseQuietly(int fd);

// The whole content of the file `path`, whose length is taken once before reading.
QByteArray ReadWholeFile(const QString& path);

// Replaces folder/name with `data` so that the file holds its old or its new content whatever
// happens: a hidden file beside it is written, synced and renamed over it, and the folder synced.
void ReplaceFile(const QString& folder, const QString& name, QByteArrayView data);

void RemoveFile(const QString& path);
void MakeFolder(const QString& path);
void RemoveFolder(const QString& path);

// Renames a file within the file system; never replaces an existing target (58).
void RenameNoReplace(const QString& from, const QString& to);

// Deletes every file and link directly inside `folder`, hidden ones included, stopping at the
// first failure. Never follows a link in place of the folder, never enters a sub-folder.
void RemoveFilesIn(const QString& folder);

bool IsFolder(const QString& path);

// File names as the file system stores them (UTF-8), kept one after another in one buffer so
// that a folder of thousands of files costs a few allocations, not thousands.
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
NameBuffer PlainFileNames(const QString& folder);

} // namespace PosixFile

template <typename Fn> void PosixFile::WithFileOpenForOutput(const QString& path, Fn&& whileOpen)
{
    const int fd = OpenForOutput(path);
    try {
        whileOpen();
    } catch (...) {
        CloseQuietly(fd);
        throw;
    }
    CloseChecked(fd, path);
}
