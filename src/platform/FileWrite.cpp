#include "platform/FileWrite.h"

#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "platform/Leftovers.h"
#include "platform/PosixSteps.h"
#include "platform/RunError.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using Target = RunError::Target;
using FileName::Join;
using Fd = PosixFile::Descriptor;
using namespace PosixFile::Steps;

// Never truncated on open: whatever is in its place is looked at first.
PosixFile::OutputFile::OutputFile(const QByteArray& path)
    : m_path(path),
      m_fd(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666))
{
    if (!m_fd.IsOpen())
        raiseOpenFailure(errno, path, false);
    requireRegular(m_fd.Get(), path);
    if (::ftruncate(m_fd.Get(), 0) != 0)
        throw RunError::fromErrno(errno, path);
}

void PosixFile::OutputFile::Close()
{
    closeChecked(m_fd.Release(), m_path);
}

void PosixFile::CreateNewFile(const QByteArray& path, QByteArrayView data)
{
    Fd fd(::open(path.constData(),
                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (fd.Get() < 0)
        raiseOpenFailure(errno, path, false);
    // The file is ours from here: a file that could not be written whole is taken back, so that
    // nobody finds half a card under a new name.
    try {
        writeAll(fd.Get(), data, path);
        if (!data.isEmpty() && ::fsync(fd.Get()) != 0)
            throw RunError::fromErrno(errno, path);
        closeChecked(fd.Release(), path);
    } catch (const RunError&) {
        ::unlink(path.constData());
        throw;
    }
}

namespace {

// Creates a hidden file in the open folder `dir` and locks it; gives its descriptor and name.
std::pair<int, QByteArray> lockedTemporary(int dir, const QByteArray& folder,
                                           const QByteArray& target)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Short, so that a card named up to the file system's limit can still be saved.
        const QByteArray name =
            kTemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        Fd fd(::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       0666));
        if (fd.Get() < 0) {
            if (errno == EEXIST)
                continue;
            // Not the card: the folder refuses a new file.
            throw RunError::fromErrno(errno, folder, Target::Folder);
        }
        while (::flock(fd.Get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                throw RunError::fromErrno(errno, target);
        }
        // A tidying that found it before the lock was taken may have removed it: start again.
        struct stat st = {};
        if (::fstat(fd.Get(), &st) != 0)
            throw RunError::fromErrno(errno, target);
        if (st.st_nlink > 0)
            return {fd.Release(), name};
    }
    throw RunError::withReason(RunErrorNo::FileAlreadyExists, FileName::ShownPath(target));
}

bool inOurGroups(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Saving replaces the file rather than writing into it, which a read-only file would not stop:
// its mode bits decide. Root may write any file, so for root only a file that nobody may write
// is read-only.
void refuseReadOnly(const struct stat& st, const QByteArray& path)
{
    const uid_t me = ::geteuid();
    bool readOnly = false;
    if (me == 0)
        readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    else if (st.st_uid == me)
        readOnly = (st.st_mode & S_IWUSR) == 0;
    else if (inOurGroups(st.st_gid))
        readOnly = (st.st_mode & S_IWGRP) == 0;
    else
        readOnly = (st.st_mode & S_IWOTH) == 0;
    if (readOnly)
        throw RunError::withReason(RunErrorNo::PathFileAccess,
                                   FileName::ShownPath(path) + QStringLiteral(" is read-only"));
}

// Gives the new file `fd` the old file's owner and group, or its group alone, as far as this
// process may; before its mode, since a change of owner clears the set-id bits.
void keepOwner(int fd, const struct stat& old, const QByteArray& path)
{
    if (::fchown(fd, old.st_uid, old.st_gid) == 0)
        return;
    if (errno == EPERM && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0)
        return;
    if (errno != EPERM)
        throw RunError::fromErrno(errno, path);
}

// Makes the open file `fd` hold exactly `data`, synced.
void rewriteOpenFile(int fd, QByteArrayView data, const QByteArray& path)
{
    writeAllAt(fd, data, path);
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0)
        throw RunError::fromErrno(errno, path);
    if (::fsync(fd) != 0)
        throw RunError::fromErrno(errno, path);
}

// A file with other names, open for an in-place rewrite, and what it holds now.
struct OpenCard
{
    Fd fd;
    struct stat st = {};
    QByteArray old;
};

// Opens the file `name` in the open folder `dir` for rewriting, refusing what may not be
// rewritten, and reads what it holds.
OpenCard openToRewrite(int dir, const QByteArray& folder, const QByteArray& name,
                       const QByteArray& target)
{
    OpenCard card;
    card.fd.Reset(::openat(dir, name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (card.fd.Get() < 0)
        raiseOpenFailure(errno, target, false);
    if (::fstat(card.fd.Get(), &card.st) != 0)
        throw RunError::fromErrno(errno, target);
    if (!S_ISREG(card.st.st_mode))
        refuseNonRegular(target, card.st.st_mode);
    refuseReadOnly(card.st, target);
    // What an earlier save killed here left goes first: its copies must not undo this one.
    settleCopiesOf(dir, folder, quint64(card.st.st_dev), quint64(card.st.st_ino));
    requireReadable(target, card.st.st_size);
    card.old = readFrom(card.fd.Get(), card.st.st_size, target);
    return card;
}

// One of the hidden copies of a rewrite, locked while it is held, by the name it has now: a
// temporary's until it is written whole, then its own; empty once it is removed.
struct HeldCopy
{
    Fd fd;
    QByteArray held;
};

// Writes `content` to the copy and syncs it, then gives it its own name.
void writeCopy(int dir, HeldCopy& copy, QByteArrayView content, const QByteArray& name,
               const QByteArray& target)
{
    writeAll(copy.fd.Get(), content, target);
    if (::fsync(copy.fd.Get()) != 0)
        throw RunError::fromErrno(errno, target);
    if (::renameat(dir, copy.held.constData(), dir, name.constData()) != 0)
        throw RunError::fromErrno(errno, target);
    copy.held = name;
}

void removeCopy(int dir, HeldCopy& copy, const QByteArray& target)
{
    if (::unlinkat(dir, copy.held.constData(), 0) != 0)
        throw RunError::fromErrno(errno, target);
    copy.held.clear();
}

void syncFolder(int dir, const QByteArray& folder)
{
    if (::fsync(dir) != 0)
        throw RunError::fromErrno(errno, folder, Target::Folder);
}

// After a failed rewrite: the old content goes back from memory, and the copies are removed;
// should the content not go back, they stay for the next reader or tidying to settle.
void undoRewrite(int dir, const OpenCard& card, bool written, HeldCopy& oldCopy, HeldCopy& newCopy,
                 const QByteArray& target)
{
    if (written) {
        try {
            rewriteOpenFile(card.fd.Get(), card.old, target);
        } catch (const RunError&) {
            return;
        }
    }
    for (const HeldCopy* copy : {&oldCopy, &newCopy}) {
        if (!copy->held.isEmpty())
            ::unlinkat(dir, copy->held.constData(), 0);
    }
}

// ReplaceFile for a file with other names: its inode, and so every name, keeps the new content.
// Two hidden copies are made first, each written and synced under a temporary's name and only
// then given its own, so that a copy under its name is always whole: the new content
// (".qbx-r<inode>-<tag>"), then the old (".qbx-i<inode>-<tag>"). A save killed while it rewrites
// the file leaves both, and the next reader or tidying finishes it (settleCopiesOf). Readers that
// come while it runs read the old copy; it waits for those that were reading the file already.
void rewriteInPlace(int dir, const QByteArray& folder, const QByteArray& name, QByteArrayView data)
{
    const QByteArray target = Join(folder, name);
    const OpenCard card = openToRewrite(dir, folder, name, target);
    HeldCopy oldCopy;
    HeldCopy newCopy;
    const auto [oldFd, oldTemp] = lockedTemporary(dir, folder, target);
    oldCopy.fd.Reset(oldFd);
    oldCopy.held = oldTemp;
    const QByteArray suffix =
        QByteArray::number(quint64(card.st.st_ino), 16) + '-' + oldTemp.mid(5);
    bool written = false;
    try {
        const auto [newFd, newTemp] = lockedTemporary(dir, folder, target);
        newCopy.fd.Reset(newFd);
        newCopy.held = newTemp;
        writeCopy(dir, newCopy, data, kForwardPrefix + suffix, target);
        writeCopy(dir, oldCopy, card.old, kCopyPrefix + suffix, target);
        syncFolder(dir, folder);
        // Readers from now on read the old copy; those reading the file already are waited for.
        if (lockWithin(card.fd.Get(), LOCK_EX, kCardLockPatience) == Locked::Busy)
            throw RunError::withReason(RunErrorNo::PathFileAccess,
                                       FileName::ShownPath(target) +
                                           QStringLiteral(" is being read by another program"));
        written = true;
        rewriteOpenFile(card.fd.Get(), data, target);
        // The old copy goes first: a new copy left alone is only ever deleted.
        removeCopy(dir, oldCopy, target);
        removeCopy(dir, newCopy, target);
        // A copy that came back after a crash would undo this save.
        syncFolder(dir, folder);
    } catch (const RunError&) {
        undoRewrite(dir, card, written, oldCopy, newCopy, target);
        throw;
    }
}

// ReplaceFile for a name that is no link to follow.
bool replaceInFolder(const QByteArray& folder, const QByteArray& name, QByteArrayView data,
                     const std::function<bool()>& mayReplace)
{
    Fd dir(openFolder(folder));
    const QByteArray target = Join(folder, name);

    struct stat old = {};
    const bool exists = ::fstatat(dir.Get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    // A link in the card's place is replaced like a card, but its mode and owner are no card's.
    const bool isFile = exists && S_ISREG(old.st_mode);
    if (exists && !isFile && !S_ISLNK(old.st_mode))
        refuseNonRegular(target, old.st_mode);
    if (isFile) {
        refuseReadOnly(old, target);
        if (old.st_nlink > 1) {
            if (mayReplace && !mayReplace())
                return false;
            rewriteInPlace(dir.Get(), folder, name, data);
            return true;
        }
    }

    // The new content goes to a hidden file beside the card, which no list shows; it stays
    // open, and so locked, until it has taken the card's place.
    const auto [fd, tempName] = lockedTemporary(dir.Get(), folder, target);
    bool renamed = false;
    try {
        Fd file(fd);
        if (isFile) {
            keepOwner(file.Get(), old, target);
            if (::fchmod(file.Get(), old.st_mode & 07777) != 0)
                throw RunError::fromErrno(errno, target);
        }
        writeAll(file.Get(), data, target);
        if (::fsync(file.Get()) != 0)
            throw RunError::fromErrno(errno, target);
        if (mayReplace && !mayReplace()) {
            ::unlinkat(dir.Get(), tempName.constData(), 0);
            return false;
        }
        if (::renameat(dir.Get(), tempName.constData(), dir.Get(), name.constData()) != 0)
            throw RunError::fromErrno(errno, target);
        renamed = true;
        closeChecked(file.Release(), target);
        syncFolder(dir.Get(), folder);
    } catch (const RunError&) {
        if (!renamed)
            ::unlinkat(dir.Get(), tempName.constData(), 0);
        throw;
    }
    return true;
}

} // namespace

bool PosixFile::ReplaceFile(const QByteArray& folder, const QByteArray& name, QByteArrayView data,
                            const QByteArray& followLink, const std::function<bool()>& mayReplace)
{
    const QByteArray path = Join(folder, name);
    const auto isTheLink = [&] {
        return !followLink.isEmpty() && linkContentAt(AT_FDCWD, path.constData()) == followLink;
    };
    if (!isTheLink()) {
        return replaceInFolder(folder, name, data, mayReplace);
    }
    // Saved through the link: the file it points to is replaced beside itself.
    const std::optional<QByteArray> resolved = RealPath(path);
    if (!resolved) {
        const int err = errno;
        // A link that leads to something with no path (/dev/stdout to a pipe or a socket).
        struct stat st = {};
        if (err == ENOENT && ::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            refuseNonRegular(path, st.st_mode);
        if (err == ENOENT)
            throw RunError::withReason(RunErrorNo::FileNotFound,
                                       FileName::ShownPath(path) +
                                           QStringLiteral(" is a link to a file that is gone"));
        throw RunError::fromErrno(err, path);
    }
    const QByteArray& real = *resolved;
    // A link put in its place meanwhile is not followed.
    if (!isTheLink()) {
        return replaceInFolder(folder, name, data, mayReplace);
    }
    return replaceInFolder(FileName::Parent(real), FileName::Last(real), data, mayReplace);
}

namespace {

// Whether the character device `device` is a terminal that standard input, output or error
// already is: one that is safe to open, where opening another device may act (a watchdog, a
// tape).
bool isOurTerminal(dev_t device)
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st = {};
        if (::isatty(fd) && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
            return true;
    }
    return false;
}

bool isStream(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && isOurTerminal(st.st_rdev));
}

} // namespace

bool PosixFile::WriteToStream(const QByteArray& path, QByteArrayView data)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0 || !isStream(st))
        return false;
    Fd fd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        if (errno == ENXIO && S_ISFIFO(st.st_mode))
            throw RunError::withReason(
                RunErrorNo::PathFileAccess,
                FileName::ShownPath(path) +
                    QStringLiteral(" is a named pipe that no program reads"));
        throw RunError::fromErrno(errno, path);
    }
    // Something else put there since it was looked at is not written to.
    if (::fstat(fd.Get(), &st) != 0)
        throw RunError::fromErrno(errno, path);
    if (!isStream(st))
        refuseNonRegular(path, st.st_mode);
    // Opened without waiting for a reader; written waiting for it, as standard output is.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw RunError::fromErrno(errno, path);
    writeAll(fd.Get(), data, path);
    closeChecked(fd.Release(), path);
    return true;
}
