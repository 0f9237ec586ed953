/*
 * Tells what a path names without opening it, through stat (links followed) or lstat (the name
 * itself), with kindOfMode turning a mode into an Entry::Kind. The Steps helpers serve the other
 * file functions as well. They turn a mode into a kind and a stat into a stamp, read a link's
 * content and refuse a non-regular file. Nothing is cached: every call looks at the disk again, so
 * two calls in a row may see different things. A failed look comes back as nullopt, 0, false or an
 * errno value, except in RequireFolder and RequireRegularOrAbsent, which raise a RunError.
 */
#include "platform/FileKinds.h"

#include "platform/FileName.h"
#include "platform/RunError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace PosixFile::Steps;

namespace PosixFile::Steps {

Entry::Kind kindOfMode(mode_t mode)
{
    using Kind = Entry::Kind;
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISLNK(mode))
        return Kind::Link;
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISFIFO(mode))
        return Kind::Pipe;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    // Character and block devices both count as Device, and kinds not tested here become Other. So
    // this never gives Missing, which is left for a name that could not be looked at.
    return Kind::Other;
}

void refuseNonRegular(const QByteArray& path, mode_t mode)
{
    const QString kind = PosixFile::KindInWords(kindOfMode(mode));
    // KindInWords is empty for Regular, Link, Other and Missing. A FIFO gives "X is a named pipe,
    // not a regular file", while the lstat mode of a link gives only "X is not a regular file".
    const QString what = !kind.isEmpty() ? QStringLiteral(" is %1, not a regular file").arg(kind)
                                         : QStringLiteral(" is not a regular file");
    throw RunError::withReason(RunErrorNo::PathFileAccess, FileName::ShownPath(path) + what);
}

FileStamp stampOf(const struct stat& st)
{
    // Seconds and nanoseconds become one count: tv_sec 2 and tv_nsec 500 give 2000000500.
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The content of the link `name` in the folder `dir`; empty when it is no link.
QByteArray linkContentAt(int dir, const char* name)
{
    QByteArray content(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(dir, name, content.data(), size_t(content.size()));
    // readlinkat adds no terminating NUL and gives the byte count, so only the first n bytes are
    // kept. When the name is no link or is not there, n is -1 and the result is empty.
    return n < 0 ? QByteArray() : content.left(n);
}

} // namespace PosixFile::Steps

std::optional<PosixFile::FileStamp> PosixFile::StampOf(const QByteArray& path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

PosixFile::Entry PosixFile::LookAt(const QByteArray& path)
{
    Entry entry;
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0) {
        entry.error = errno;
        return entry;
    }
    entry.kind = kindOfMode(st.st_mode);
    entry.inode = st.st_ino;
    if (entry.kind == Entry::Kind::Link) {
        entry.linkTarget = linkContentAt(AT_FDCWD, path.constData());
        // st is reused once its inode is taken. When the link leads nowhere or loops, this stat
        // fails and leadsTo stays Missing.
        if (::stat(path.constData(), &st) == 0)
            entry.leadsTo = kindOfMode(st.st_mode);
    }
    return entry;
}

int PosixFile::CheckWriteAccess(const QByteArray& path)
{
    return ::access(path.constData(), W_OK) == 0 ? 0 : errno;
}

QString PosixFile::KindInWords(Entry::Kind kind)
{
    switch (kind) {
    case Entry::Kind::Folder:
        return QStringLiteral("a folder");
    case Entry::Kind::Pipe:
        return QStringLiteral("a named pipe");
    case Entry::Kind::Socket:
        return QStringLiteral("a socket");
    case Entry::Kind::Device:
        return QStringLiteral("a device");
    default:
        return {};
    }
}

quint64 PosixFile::NameCount(const QByteArray& path)
{
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 ? quint64(st.st_nlink) : 0;
}

std::optional<QByteArray> PosixFile::RealPath(const QByteArray& path)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QByteArray real(resolved);
    ::free(resolved);
    return real;
}

bool PosixFile::IsFolder(const QByteArray& path)
{
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PosixFile::RequireFolder(const QByteArray& path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        throw RunError::withReason(RunErrorNo::PathNotFound, FileName::ShownPath(path) +
                                                                 QStringLiteral(": ") +
                                                                 RunError::errnoWords(errno));
    if (!S_ISDIR(st.st_mode))
        throw RunError::withReason(RunErrorNo::PathNotFound,
                                   FileName::ShownPath(path) + QStringLiteral(" is no folder"));
}

void PosixFile::RequireRegularOrAbsent(const QByteArray& path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        refuseNonRegular(path, st.st_mode);
}
