#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <optional>

// What a name on disk stands for, looked at without opening it: its kind, its stamp, its links.
namespace PosixFile {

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

// What a name stands for, looked at without opening anything.
struct Entry
{
    enum class Kind { Missing, Regular, Link, Folder, Pipe, Socket, Device, Other };
    Kind kind = Kind::Missing; // the name itself, a link not followed
    quint64 inode = 0;         // of the name itself
    QByteArray linkTarget;     // a link's content, as stored
    // What a link leads to, links followed; Missing for a link to nothing.
    Kind leadsTo = Kind::Missing;
    // Why the name could not be looked at (ENOENT: nothing is there); 0 when it could.
    int error = 0;
};
Entry LookAt(const QByteArray& path);

// 0 when this process's real user may write in `path` (a file, or a folder to make files in),
// else the errno that says why not.
int CheckWriteAccess(const QByteArray& path);

// "a folder", "a named pipe", "a socket", "a device"; empty for the other kinds.
QString KindInWords(Entry::Kind kind);

// How many names (hard links) the file at `path` has, links followed; 0 when nothing is there.
quint64 NameCount(const QByteArray& path);

// `path` with every link, "." and ".." resolved; nothing when some part of it is missing or
// cannot be looked at (a link to a pipe, which has no path, included).
std::optional<QByteArray> RealPath(const QByteArray& path);

bool IsFolder(const QByteArray& path);
// Raises 76, saying why, unless `path` is a folder (or a link to one).
void RequireFolder(const QByteArray& path);

// Raises 75 when something other than a regular file (or a link to one) is at `path`; nothing
// there at all is fine.
void RequireRegularOrAbsent(const QByteArray& path);

} // namespace PosixFile

// For the other file functions: the kind of a stat mode, the stamp of a stat, and a refusal
// that names what stands where a regular file was expected.
namespace PosixFile::Steps {

Entry::Kind kindOfMode(mode_t mode);
FileStamp stampOf(const struct stat& st);
// Raises 75: "X is a named pipe, not a regular file".
[[noreturn]] void refuseNonRegular(const QByteArray& path, mode_t mode);
// The content of the link `name` in the folder `dir`; empty when it is no link.
QByteArray linkContentAt(int dir, const char* name);

} // namespace PosixFile::Steps
