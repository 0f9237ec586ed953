#include "platform/FileRead.h"

#include "platform/FileName.h"
#include "platform/Leftovers.h"
#include "platform/PosixSteps.h"
#include "platform/RunError.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <thread>

using FileName::Join;
using Fd = PosixFile::Descriptor;
using namespace PosixFile::Steps;

namespace {

// A file with several names is rewritten in place (ReplaceFile). What a killed rewrite left of
// the open file `fd` is settled first; then the reader takes a shared lock on it, which a
// rewrite waits for, until the reader closes `fd`. A rewrite makes a whole copy of the old
// content before it waits for that lock: while one runs, that copy is read instead, so that
// readers never hold a rewrite up and never see half of each version. Gives the copy, open,
// when it is to be read; `st` is brought up to date.
Fd holdAgainstRewrite(int fd, int dir, const QByteArray& path, struct stat& st)
{
    const QByteArray folder = FileName::Parent(path);
    Fd own(dir != AT_FDCWD ? ::fcntl(dir, F_DUPFD_CLOEXEC, 0)
                           : ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto until = std::chrono::steady_clock::now() + kCardLockPatience;
    for (;;) {
        if (own.IsOpen()) {
            Fd running = settleCopiesOf(own.Get(), folder, quint64(st.st_dev), quint64(st.st_ino));
            if (running.IsOpen()) {
                if (::fstat(running.Get(), &st) != 0)
                    throw RunError::fromErrno(errno, path);
                requireReadable(path, st.st_size);
                return running;
            }
        }
        // A rewrite that takes the lock now has made its copy: look again.
        const Locked locked = lockWithin(fd, LOCK_SH, std::chrono::milliseconds(0));
        if (locked != Locked::Busy)
            break;
        if (std::chrono::steady_clock::now() >= until)
            throw RunError::withReason(RunErrorNo::PathFileAccess,
                                       FileName::ShownPath(path) +
                                           QStringLiteral(" is being saved by another program"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (::fstat(fd, &st) != 0)
        throw RunError::fromErrno(errno, path);
    requireReadable(path, st.st_size);
    return Fd();
}

// Reads the whole file `name` in the folder `dir` (AT_FDCWD: the working folder) with
// `read(fd, size)`, once the file is open and its size known; `path` names it in reports.
template <typename Read>
auto readWholeAt(int dir, const char* name, const ReportedPath& path, PosixFile::FileStamp* stamp,
                 PosixFile::Listed listed, const Read& read)
{
    // Opening a pipe or a device may wait or act, even without blocking: look first, unless the
    // folder's listing has just shown a regular file.
    if (listed != PosixFile::Listed::AsRegularFile) {
        struct stat seen = {};
        if (::fstatat(dir, name, &seen, 0) != 0)
            throw RunError::fromErrno(errno, path());
        if (!S_ISREG(seen.st_mode))
            refuseNonRegular(path(), seen.st_mode);
        requireReadable(path, seen.st_size);
    }

    // What was looked at may have been replaced since: what was opened counts.
    Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        raiseOpenFailure(errno, path(), true);
    struct stat st = {};
    if (::fstat(fd.Get(), &st) != 0)
        throw RunError::fromErrno(errno, path());
    if (!S_ISREG(st.st_mode))
        refuseNonRegular(path(), st.st_mode);
    requireReadable(path, st.st_size);
    if (st.st_nlink > 1) {
        const struct stat card = st;
        const Fd oldCopy = holdAgainstRewrite(fd.Get(), dir, path(), st);
        if (oldCopy.IsOpen()) {
            // The version the card had before the rewrite that runs; its stamp is the card's,
            // which that rewrite changes.
            auto bytes = read(oldCopy.Get(), st.st_size);
            if (stamp)
                *stamp = stampOf(card);
            return bytes;
        }
    }

    auto bytes = read(fd.Get(), st.st_size);
    if (stamp)
        *stamp = stampOf(st);
    return bytes;
}

QByteArray readWholeAt(int dir, const char* name, const ReportedPath& path,
                       PosixFile::FileStamp* stamp, PosixFile::Listed listed)
{
    return readWholeAt(dir, name, path, stamp, listed,
                       [&path](int fd, qint64 size) { return readFrom(fd, size, path); });
}

} // namespace

QByteArray PosixFile::ReadWholeFile(const QByteArray& path, FileStamp* stamp)
{
    return readWholeAt(AT_FDCWD, path.constData(), ReportedPath(path), stamp, Listed::Unknown);
}

PosixFile::OpenFolder::OpenFolder(const QByteArray& path) : m_path(path), m_fd(openFolder(path)) {}

QByteArray PosixFile::OpenFolder::ReadWholeFile(const QByteArray& name, FileStamp* stamp,
                                                Listed listed) const
{
    return readWholeAt(m_fd.Get(), name.constData(), ReportedPath(m_path, name), stamp, listed);
}

qsizetype PosixFile::OpenFolder::ReadWholeFileInto(const QByteArray& name,
                                                   const std::function<char*(qsizetype)>& room,
                                                   FileStamp* stamp, Listed listed) const
{
    const ReportedPath path(m_path, name);
    return readWholeAt(m_fd.Get(), name.constData(), path, stamp, listed, [&](int fd, qint64 size) {
        return readPiece(fd, room(qsizetype(size)), qsizetype(size), 0, path);
    });
}

std::optional<PosixFile::FileStamp> PosixFile::OpenFolder::StampOf(const QByteArray& name) const
{
    struct stat st = {};
    if (::fstatat(m_fd.Get(), name.constData(), &st, 0) != 0)
        return std::nullopt;
    return stampOf(st);
}

namespace {

// Opens the regular file `path` for reading as readWholeAt does, looked at first.
int openForReading(const QByteArray& path)
{
    struct stat seen = {};
    if (::stat(path.constData(), &seen) != 0)
        throw RunError::fromErrno(errno, path);
    if (!S_ISREG(seen.st_mode))
        refuseNonRegular(path, seen.st_mode);
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        raiseOpenFailure(errno, path, true);
    requireRegular(fd.Get(), path);
    return fd.Release();
}

} // namespace

PosixFile::InputFile::InputFile(const QByteArray& path) : m_path(path), m_fd(openForReading(path))
{
    struct stat st = {};
    if (::fstat(m_fd.Get(), &st) != 0)
        throw RunError::fromErrno(errno, path);
    m_size = st.st_size;
}

QByteArray PosixFile::InputFile::Read(qint64 offset, qint64 count) const
{
    QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(0, count)), Qt::Uninitialized);
    bytes.truncate(readPiece(m_fd.Get(), bytes.data(), bytes.size(), offset, m_path));
    return bytes;
}
