#include "platform/Leftovers.h"

#include "platform/FileName.h"
#include "platform/PosixSteps.h"
#include "platform/RunError.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using FileName::Join;
using Fd = PosixFile::Descriptor;
using namespace PosixFile::Steps;

namespace {

// The file of the inode `inode` in the open folder `dir`, open for reading and writing; never a
// link. `there` says whether the folder holds it at all, whether or not it could be opened.
Fd fileOfInode(int dir, const QByteArray& folder, quint64 device, quint64 inode, bool& there)
{
    std::vector<QByteArray> names;
    forEachEntry(dir, folder, [&](const dirent& entry) {
        if (quint64(entry.d_ino) == inode &&
            std::strncmp(entry.d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) != 0)
            names.emplace_back(entry.d_name);
    });
    there = !names.empty();
    for (const QByteArray& name : names) {
        Fd fd(::openat(dir, name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st = {};
        if (fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
            quint64(st.st_dev) == device && quint64(st.st_ino) == inode)
            return Fd(fd.Release());
    }
    return Fd();
}

// Files compared and copied a piece at a time, so that a card of any size costs little memory.
constexpr qsizetype kPiece = 1 << 16;

// How many bytes, up to `most`, the files `a` and `b` have alike from their start (forward) or
// before their ends `endA` and `endB` (backward).
qint64 alikeFromStart(int a, int b, qint64 most)
{
    std::vector<char> x(kPiece), y(kPiece);
    qint64 at = 0;
    while (at < most) {
        const qsizetype count = qsizetype(std::min<qint64>(kPiece, most - at));
        const qsizetype n =
            std::min(readPiece(a, x.data(), count, at), readPiece(b, y.data(), count, at));
        const auto differ = std::mismatch(x.begin(), x.begin() + n, y.begin()).first;
        at += differ - x.begin();
        if (differ != x.begin() + n || n < count)
            return at;
    }
    return at;
}

qint64 alikeBeforeEnd(int a, qint64 endA, int b, qint64 endB)
{
    std::vector<char> x(kPiece), y(kPiece);
    qint64 alike = 0;
    const qint64 most = std::min(endA, endB);
    while (alike < most) {
        const qsizetype count = qsizetype(std::min<qint64>(kPiece, most - alike));
        if (readPiece(a, x.data(), count, endA - alike - count) != count ||
            readPiece(b, y.data(), count, endB - alike - count) != count)
            return alike;
        const auto differ =
            std::mismatch(x.rbegin() + (kPiece - count), x.rend(), y.rbegin() + (kPiece - count))
                .first;
        const qint64 run = differ - (x.rbegin() + (kPiece - count));
        alike += run;
        if (run < count)
            return alike;
    }
    return alike;
}

// Whether the file `card` holds what a rewrite of `oldContent` into `newContent` leaves when it
// is killed: the new content's first bytes over the old content's, the file as long as the
// longer of the two (the new content is written from the start, then the file cut to its
// length), or the new content whole. Anything else was written after the rewrite died.
bool leftByRewrite(int card, qint64 cardSize, int oldContent, qint64 oldSize, int newContent,
                   qint64 newSize)
{
    const qint64 fromNew = alikeFromStart(card, newContent, std::min(cardSize, newSize));
    if (cardSize == newSize && fromNew == newSize)
        return true;
    if (cardSize == oldSize)
        return cardSize - alikeBeforeEnd(card, cardSize, oldContent, oldSize) <= fromNew;
    return cardSize > oldSize && cardSize <= newSize && fromNew == cardSize;
}

// Makes the open file `fd` hold exactly the content of the open file `from`, synced.
void copyContent(int from, qint64 size, int fd, const QByteArray& path)
{
    std::vector<char> piece(kPiece);
    for (qint64 at = 0; at < size;) {
        const qsizetype n =
            readPiece(from, piece.data(), qsizetype(std::min<qint64>(kPiece, size - at)), at);
        if (n == 0)
            throw RunError::withReason(RunErrorNo::PathFileAccess, FileName::ShownPath(path));
        writeAllAt(fd, QByteArrayView(piece.data(), n), path, at);
        at += n;
    }
    if (::ftruncate(fd, off_t(size)) != 0 || ::fsync(fd) != 0)
        throw RunError::fromErrno(errno, path);
}

// The inode a copy's name ".qbx-i<inode>-<tag>" or ".qbx-r<inode>-<tag>" is for; 0 when the
// name is no copy's.
quint64 inodeOfCopy(const char* name)
{
    const char* hex = name + sizeof kCopyPrefix - 1;
    char* end = nullptr;
    errno = 0;
    const unsigned long long inode = std::strtoull(hex, &end, 16);
    return end == hex || *end != '-' || errno != 0 ? 0 : quint64(inode);
}

// Settles the old copy `name` (open as `copy`, locked) that a killed in-place rewrite left. With
// its new copy beside it, the file is finished with the new content when it is as the killed
// rewrite left it, and left alone when it was written since. An old copy alone comes from an
// older version of this program, which made no new copy: it is put back. False when the file
// could not be written; the copies then stay for the next time.
bool settleCopy(int dir, const QByteArray& folder, const QByteArray& name, int copy,
                const struct stat& copySt)
{
    const quint64 inode = inodeOfCopy(name.constData());
    if (inode == 0)
        return true; // no copy of ours: an ordinary leftover
    const QByteArray newName = kForwardPrefix + name.mid(sizeof kCopyPrefix - 1);
    Fd newCopy(::openat(dir, newName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat newSt = {};
    const bool forward = newCopy.IsOpen() && ::fstat(newCopy.Get(), &newSt) == 0 &&
                         S_ISREG(newSt.st_mode) && ::flock(newCopy.Get(), LOCK_EX | LOCK_NB) == 0;
    if (newCopy.IsOpen() && !forward)
        return false; // still held, or no file: not ours to settle
    bool there = false;
    const Fd file = fileOfInode(dir, folder, quint64(copySt.st_dev), inode, there);
    if (there && !file.IsOpen())
        return false; // a file this process may not write
    bool settled = true;
    if (file.IsOpen()) {
        const QByteArray path = Join(folder, name);
        try {
            if (lockWithin(file.Get(), LOCK_EX, kCardLockPatience) != Locked::Yes)
                return false;
            struct stat st = {};
            if (::fstat(file.Get(), &st) != 0)
                throw RunError::fromErrno(errno, path);
            if (!forward)
                copyContent(copy, copySt.st_size, file.Get(), path);
            else if (leftByRewrite(file.Get(), st.st_size, copy, copySt.st_size, newCopy.Get(),
                                   newSt.st_size))
                copyContent(newCopy.Get(), newSt.st_size, file.Get(), path);
        } catch (const RunError&) {
            settled = false;
        }
    }
    if (!settled)
        return false;
    if (forward)
        ::unlinkat(dir, newName.constData(), 0);
    return true;
}

// Empties and removes the hidden folder `name` of a StagedFiles in the open folder `dir`, which
// `fd` holds open; left alone while its owner holds its lock.
void removeStagingFolder(int dir, const QByteArray& folder, const QByteArray& name, int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return;
    std::vector<QByteArray> files;
    forEachEntry(fd, Join(folder, name),
                 [&](const dirent& entry) { files.emplace_back(entry.d_name); });
    for (const QByteArray& file : files)
        ::unlinkat(fd, file.constData(), 0);
    ::unlinkat(dir, name.constData(), AT_REMOVEDIR);
}

} // namespace

namespace PosixFile::Steps {

Fd settleCopiesOf(int dir, const QByteArray& folder, quint64 device, quint64 inode)
{
    const QByteArray prefix = kCopyPrefix + QByteArray::number(inode, 16) + '-';
    std::vector<QByteArray> names;
    try {
        forEachEntry(dir, folder, [&](const dirent& entry) {
            if (std::strncmp(entry.d_name, prefix.constData(), size_t(prefix.size())) == 0)
                names.emplace_back(entry.d_name);
        });
    } catch (const RunError&) {
        return Fd();
    }
    Fd running;
    for (const QByteArray& name : names) {
        Fd fd(::openat(dir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st = {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            quint64(st.st_dev) != device)
            continue;
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK && !running.IsOpen())
                running.Reset(fd.Release());
            continue;
        }
        if (settleCopy(dir, folder, name, fd.Get(), st))
            ::unlinkat(dir, name.constData(), 0);
    }
    return running;
}

} // namespace PosixFile::Steps

void PosixFile::RemoveLeftoverTemporaries(const QByteArray& folder)
{
    try {
        Fd dir(openFolder(folder));
        std::vector<QByteArray> names;
        forEachEntry(dir.Get(), folder, [&](const dirent& entry) {
            if (std::strncmp(entry.d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0)
                names.emplace_back(entry.d_name);
        });
        for (const QByteArray& name : names) {
            Fd fd(::openat(dir.Get(), name.constData(),
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            struct stat st = {};
            if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode) && name.startsWith(kStagingPrefix)) {
                removeStagingFolder(dir.Get(), folder, name, fd.Get());
                continue;
            }
            // A save that runs holds its lock until it is done with its file.
            if (!S_ISREG(st.st_mode) || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
                continue;
            if (name.startsWith(kCopyPrefix) && !settleCopy(dir.Get(), folder, name, fd.Get(), st))
                continue;
            // A new copy goes with its old one, which settles it.
            if (name.startsWith(kForwardPrefix) &&
                ::faccessat(dir.Get(),
                            (kCopyPrefix + name.mid(sizeof kForwardPrefix - 1)).constData(), F_OK,
                            AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            ::unlinkat(dir.Get(), name.constData(), 0);
        }
    } catch (const RunError&) {
        // Nothing to tidy in a folder that cannot be read.
    }
}
