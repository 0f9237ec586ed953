#pragma once

#include "platform/Descriptor.h"
#include "platform/FileKinds.h"
#include "platform/Folders.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

// Reading a file: whole, as cards are read, or a piece at a time. No read ever waits on a pipe or
// a device, and none sees half of a rewrite that runs.
namespace PosixFile {

// The whole content of the file `path`, whose length is taken once before reading, and the
// stamp of what was read when `stamp` is given. The name is looked at before it is opened, so
// that a pipe or a device is never opened. A file larger than this machine can hold in memory
// fails with 7 before anything is read.
QByteArray ReadWholeFile(const QByteArray& path, FileStamp* stamp = nullptr);

// A folder held open, whose files are reached without walking the folder's path again each time.
class OpenFolder
{
public:
    // Raises 76, saying why, when `path` cannot be opened as a folder.
    explicit OpenFolder(const QByteArray& path);
    QByteArray Path() const { return m_path; }
    // As PosixFile::ReadWholeFile and StampOf, for the file `name` in the folder.
    QByteArray ReadWholeFile(const QByteArray& name, FileStamp* stamp = nullptr,
                             Listed listed = Listed::Unknown) const;
    // As ReadWholeFile, into the room that `room` gives for the file's size once that is known
    // (what it raises goes to the caller); gives how many bytes were read, fewer when the file
    // was shortened meanwhile.
    qsizetype ReadWholeFileInto(const QByteArray& name, const std::function<char*(qsizetype)>& room,
                                FileStamp* stamp = nullptr, Listed listed = Listed::Unknown) const;
    std::optional<FileStamp> StampOf(const QByteArray& name) const;

private:
    QByteArray m_path;
    Descriptor m_fd;
};

// A file read a piece at a time, so that a large one is never held whole. Opened as
// ReadWholeFile opens it: looked at first, never waiting, and only a regular file.
class InputFile
{
public:
    explicit InputFile(const QByteArray& path);
    // As it was when the file was opened.
    qint64 Size() const { return m_size; }
    // Up to `count` bytes from `offset`; fewer at the end of the file.
    QByteArray Read(qint64 offset, qint64 count) const;

private:
    QByteArray m_path;
    Descriptor m_fd;
    qint64 m_size = 0;
};

} // namespace PosixFile
