#include "platform/PosixFile.h"

#include "platform/FileName.h"
#include "platform/RunError.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace {

using Target = RunError::Target;
using FileName::Join;

using Fd = PosixFile::Descriptor;

void closeChecked(int fd, const QByteArray& path)
{
    if (::close(fd) != 0 && errno != EINTR)
        throw RunError::fromErrno(errno, path);
}

PosixFile::Entry::Kind kindOfMode(mode_t mode)
{
    using Kind = PosixFile::Entry::Kind;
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
    return Kind::Other;
}

[[noreturn]] void refuseNonRegular(const QByteArray& path, mode_t mode)
{
    const QString kind = PosixFile::KindInWords(kindOfMode(mode));
    const QString what = !kind.isEmpty() ? QStringLiteral(" is %1, not a regular file").arg(kind)
                                         : QStringLiteral(" is not a regular file");
    throw RunError::withReason(RunErrorNo::PathFileAccess, FileName::ShownPath(path) + what);
}

// After an open of `path` failed with `err`: something that is no regular file in its place
// is named for what it is (a pipe without a reader, a socket), anything else by the errno.
[[noreturn]] void raiseOpenFailure(int err, const QByteArray& path, bool followLink)
{
    struct stat st = {};
    const int found = followLink ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    if (found == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        refuseNonRegular(path, st.st_mode);
    throw RunError::fromErrno(err, path);
}

void requireRegular(int fd, const QByteArray& path)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        throw RunError::fromErrno(errno, path);
    if (!S_ISREG(st.st_mode))
        refuseNonRegular(path, st.st_mode);
}

void writeAll(int fd, QByteArrayView data, const QByteArray& path)
{
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw RunError::fromErrno(errno, path);
        }
        if (n == 0) // A write that takes nothing is a full disk.
            throw RunError::withReason(RunErrorNo::DiskFull, FileName::ShownPath(path));
        p += n;
        left -= n;
    }
}

int openFolder(const QByteArray& folder, int extraFlags = 0)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0)
        throw RunError::fromErrno(errno, folder, Target::Folder);
    return fd;
}

// Calls `each` with every entry of the open folder `fd` but "." and "..".
void forEachEntry(int fd, const QByteArray& folder, const std::function<void(const dirent&)>& each)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        const int err = errno;
        if (own >= 0)
            ::close(own);
        throw RunError::fromErrno(err, folder, Target::Folder);
    }
    // The copy shares its position with `fd`: an earlier walk may have left it at the end.
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        each(*entry);
    }
    ::closedir(dir);
}

PosixFile::FileStamp stampOf(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

enum class Locked { Yes, Busy, Unsupported };

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on `fd`, trying again for at most `patience`
// while someone else holds it. A file system without locks is no reason to stop.
Locked lockWithin(int fd, int operation, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return Locked::Yes;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Locked::Unsupported;
        if (std::chrono::steady_clock::now() >= until)
            return Locked::Busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// How long a reader waits for a card that is being rewritten in place, and the rewrite for its
// readers: both take as long as the card is large, a moment for any card a person types.
constexpr std::chrono::milliseconds kCardLockPatience{10000};

} // namespace

PosixFile::Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PosixFile::Descriptor::Reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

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

QString sizeInWords(qint64 bytes)
{
    if (bytes < (qint64(1) << 30))
        return QStringLiteral("%1 MB").arg(double(bytes) / double(1 << 20), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / double(1 << 30), 0, 'f', 1);
}

[[noreturn]] void refuseTooLarge(const QByteArray& path, qint64 size, qint64 largest,
                                 const QString& doing = QStringLiteral("open"))
{
    throw RunError::withReason(RunErrorNo::OutOfMemory,
                               FileName::ShownPath(path) +
                                   QStringLiteral(" is %1, more than Quillbox can %2 (at most "
                                                  "%3 on this machine)")
                                       .arg(sizeInWords(size), doing, sizeInWords(largest)));
}

// Below this size free memory is not looked up for each of thousands of cards: should even that
// not fit, the allocation fails and says so with 7 all the same.
constexpr qint64 kReadWithoutLooking = qint64(1) << 20;

// Refuses a file that would not fit.
void requireReadable(const QByteArray& path, qint64 size)
{
    if (size > kReadWithoutLooking)
        PosixFile::RequireRoom(path, size, 4, QStringLiteral("open"));
}

// The `size` bytes of the open file `fd` from its start; fewer when it was shortened meanwhile.
// Up to `count` bytes of the open file `fd` from `at` into `into`; fewer at the end of the file.
qsizetype readPiece(int fd, char* into, qsizetype count, qint64 at, const QByteArray& path = {})
{
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, into + done, size_t(count - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw RunError::fromErrno(errno, path);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

QByteArray readFrom(int fd, qint64 size, const QByteArray& path)
{
    QByteArray bytes;
    try {
        bytes = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        refuseTooLarge(path, size, PosixFile::LargestReadable());
    }
    // Shortened while we read: what is there is the whole file.
    bytes.truncate(readPiece(fd, bytes.data(), bytes.size(), 0, path));
    return bytes;
}

PosixFile::Descriptor settleCopiesOf(int dir, const QByteArray& folder, quint64 device,
                                     quint64 inode);

// A file with several names is rewritten in place (ReplaceFile). What a killed rewrite left of
// the open file `fd` is settled first; then the reader takes a shared lock on it, which a
// rewrite waits for, until the reader closes `fd`. A rewrite makes a whole copy of the old
// content before it waits for that lock: while one runs, that copy is read instead, so that
// readers never hold a rewrite up and never see half of each version. Gives the copy, open,
// when it is to be read; `st` is brought up to date.
Fd holdAgainstRewrite(int fd, int dir, const QByteArray& path, struct stat& st)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : path.left(slash);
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

// Reads the whole file `name` in the folder `dir` (AT_FDCWD: the working folder); `path` names
// it in reports.
QByteArray readWholeAt(int dir, const char* name, const QByteArray& path,
                       PosixFile::FileStamp* stamp)
{
    // Opening a pipe or a device may wait or act, even without blocking: look first.
    struct stat seen = {};
    if (::fstatat(dir, name, &seen, 0) != 0)
        throw RunError::fromErrno(errno, path);
    if (!S_ISREG(seen.st_mode))
        refuseNonRegular(path, seen.st_mode);
    requireReadable(path, seen.st_size);

    // What was looked at may have been replaced since: what was opened counts.
    Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        raiseOpenFailure(errno, path, true);
    struct stat st = {};
    if (::fstat(fd.Get(), &st) != 0)
        throw RunError::fromErrno(errno, path);
    if (!S_ISREG(st.st_mode))
        refuseNonRegular(path, st.st_mode);
    requireReadable(path, st.st_size);
    if (st.st_nlink > 1) {
        const struct stat card = st;
        const Fd oldCopy = holdAgainstRewrite(fd.Get(), dir, path, st);
        if (oldCopy.IsOpen()) {
            // The version the card had before the rewrite that runs; its stamp is the card's,
            // which that rewrite changes.
            QByteArray bytes = readFrom(oldCopy.Get(), st.st_size, path);
            if (stamp)
                *stamp = stampOf(card);
            return bytes;
        }
    }

    QByteArray bytes = readFrom(fd.Get(), st.st_size, path);
    if (stamp)
        *stamp = stampOf(st);
    return bytes;
}

} // namespace

QByteArray PosixFile::ReadWholeFile(const QByteArray& path, FileStamp* stamp)
{
    return readWholeAt(AT_FDCWD, path.constData(), path, stamp);
}

PosixFile::OpenFolder::OpenFolder(const QByteArray& path) : m_path(path), m_fd(openFolder(path)) {}

QByteArray PosixFile::OpenFolder::ReadWholeFile(const QByteArray& name, FileStamp* stamp) const
{
    return readWholeAt(m_fd.Get(), name.constData(), Join(m_path, name), stamp);
}

std::optional<PosixFile::FileStamp> PosixFile::OpenFolder::StampOf(const QByteArray& name) const
{
    struct stat st = {};
    if (::fstatat(m_fd.Get(), name.constData(), &st, 0) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<PosixFile::FileStamp> PosixFile::StampOf(const QByteArray& path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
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

qint64 PosixFile::MemoryFree()
{
    // "MemAvailable:   12345678 kB"
    qint64 available = std::numeric_limits<qint64>::max();
    Fd fd(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    char text[8192];
    const ssize_t n = fd.Get() < 0 ? -1 : ::read(fd.Get(), text, sizeof text - 1);
    if (n > 0) {
        text[n] = '\0';
        if (const char* line = std::strstr(text, "MemAvailable:"))
            available = std::strtoll(line + sizeof "MemAvailable:" - 1, nullptr, 10) * 1024;
    }
    // A limit on the address space (ulimit -v) counts what the process has mapped already.
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        qint64 mapped = 0;
        Fd statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
        char pages[64];
        const ssize_t got = statm.Get() < 0 ? -1 : ::read(statm.Get(), pages, sizeof pages - 1);
        if (got > 0) {
            pages[got] = '\0';
            mapped = std::strtoll(pages, nullptr, 10) * ::sysconf(_SC_PAGESIZE);
        }
        const qint64 cap = qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(INT64_MAX)));
        available = std::min(available, std::max<qint64>(0, cap - mapped));
    }
    return available;
}

qint64 PosixFile::LargestReadable()
{
    return MemoryFree() / 4;
}

void PosixFile::RequireRoom(const QByteArray& path, qint64 size, int times, const QString& doing)
{
    const qint64 largest = MemoryFree() / times;
    if (size > largest)
        refuseTooLarge(path, size, largest, doing);
}

namespace {

// The content of the link `name` in the folder `dir`; empty when it is no link.
QByteArray linkContentAt(int dir, const char* name)
{
    QByteArray content(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(dir, name, content.data(), size_t(content.size()));
    return n < 0 ? QByteArray() : content.left(n);
}

} // namespace

PosixFile::Entry PosixFile::LookAt(const QByteArray& path)
{
    Entry entry;
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0)
        return entry;
    entry.kind = kindOfMode(st.st_mode);
    entry.inode = st.st_ino;
    if (entry.kind == Entry::Kind::Link) {
        entry.linkTarget = linkContentAt(AT_FDCWD, path.constData());
        if (::stat(path.constData(), &st) == 0)
            entry.leadsTo = kindOfMode(st.st_mode);
    }
    return entry;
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

namespace {

constexpr char kTemporaryPrefix[] = ".qbx-";
// The copies that an in-place rewrite keeps of a file's old and new content:
// ".qbx-i<inode in hex>-<tag>" and ".qbx-r<inode in hex>-<tag>".
constexpr char kCopyPrefix[] = ".qbx-i";
constexpr char kForwardPrefix[] = ".qbx-r";
// The hidden folder of StagedFiles: ".qbx-new-<random hex>".
constexpr char kStagingPrefix[] = ".qbx-new-";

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

// Writes `data` into the open file `fd` from `at`.
void writeAllAt(int fd, QByteArrayView data, const QByteArray& path, qint64 at = 0)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, static_cast<size_t>(data.size() - done),
                                   static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw RunError::fromErrno(errno, path);
        }
        if (n == 0)
            throw RunError::withReason(RunErrorNo::DiskFull, FileName::ShownPath(path));
        done += n;
    }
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

// ReplaceFile for a file with other names: its inode, and so every name, keeps the new content.
// Two hidden copies are made first, each written and synced under a temporary's name and only
// then given its own, so that a copy under its name is always whole: the new content
// (".qbx-r<inode>-<tag>"), then the old (".qbx-i<inode>-<tag>"). A save killed while it rewrites
// the file leaves both, and the next reader or tidying finishes it (settleCopiesOf). Readers that
// come while it runs read the old copy; it waits for those that were reading the file already.
void rewriteInPlace(int dir, const QByteArray& folder, const QByteArray& name, QByteArrayView data)
{
    const QByteArray target = Join(folder, name);
    Fd card(::openat(dir, name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (card.Get() < 0)
        raiseOpenFailure(errno, target, false);
    struct stat st = {};
    if (::fstat(card.Get(), &st) != 0)
        throw RunError::fromErrno(errno, target);
    if (!S_ISREG(st.st_mode))
        refuseNonRegular(target, st.st_mode);
    refuseReadOnly(st, target);
    // What an earlier save killed here left goes first: its copies must not undo this one.
    settleCopiesOf(dir, folder, quint64(st.st_dev), quint64(st.st_ino));
    requireReadable(target, st.st_size);
    const QByteArray old = readFrom(card.Get(), st.st_size, target);

    const auto [oldFd, oldTemp] = lockedTemporary(dir, folder, target);
    Fd oldCopy(oldFd);
    Fd newCopy;
    const QByteArray suffix = QByteArray::number(quint64(st.st_ino), 16) + '-' + oldTemp.mid(5);
    const QByteArray oldName = kCopyPrefix + suffix;
    const QByteArray newName = kForwardPrefix + suffix;
    // The names the locked copies have now.
    QByteArray oldHeld = oldTemp;
    QByteArray newHeld;
    bool written = false;
    try {
        const auto [newFd, newTemp] = lockedTemporary(dir, folder, target);
        newCopy.Reset(newFd);
        newHeld = newTemp;
        const auto writeCopy = [&](int fd, QByteArrayView content, QByteArray& held,
                                   const QByteArray& name) {
            writeAll(fd, content, target);
            if (::fsync(fd) != 0)
                throw RunError::fromErrno(errno, target);
            if (::renameat(dir, held.constData(), dir, name.constData()) != 0)
                throw RunError::fromErrno(errno, target);
            held = name;
        };
        writeCopy(newCopy.Get(), data, newHeld, newName);
        writeCopy(oldCopy.Get(), old, oldHeld, oldName);
        if (::fsync(dir) != 0)
            throw RunError::fromErrno(errno, folder, Target::Folder);
        // Readers from now on read the old copy; those reading the file already are waited for.
        if (lockWithin(card.Get(), LOCK_EX, kCardLockPatience) == Locked::Busy)
            throw RunError::withReason(RunErrorNo::PathFileAccess,
                                       FileName::ShownPath(target) +
                                           QStringLiteral(" is being read by another program"));

        written = true;
        rewriteOpenFile(card.Get(), data, target);
        // The old copy goes first: a new copy left alone is only ever deleted.
        if (::unlinkat(dir, oldName.constData(), 0) != 0)
            throw RunError::fromErrno(errno, target);
        oldHeld.clear();
        if (::unlinkat(dir, newName.constData(), 0) != 0)
            throw RunError::fromErrno(errno, target);
        newHeld.clear();
        // A copy that came back after a crash would undo this save.
        if (::fsync(dir) != 0)
            throw RunError::fromErrno(errno, folder, Target::Folder);
    } catch (const RunError&) {
        // The old content goes back from memory; should that fail too, the copies stay for the
        // next reader or tidying to settle.
        bool whole = true;
        if (written) {
            try {
                rewriteOpenFile(card.Get(), old, target);
            } catch (const RunError&) {
                whole = false;
            }
        }
        if (whole) {
            if (!oldHeld.isEmpty())
                ::unlinkat(dir, oldHeld.constData(), 0);
            if (!newHeld.isEmpty())
                ::unlinkat(dir, newHeld.constData(), 0);
        }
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
        if (::fsync(dir.Get()) != 0)
            throw RunError::fromErrno(errno, folder, Target::Folder);
    } catch (const RunError&) {
        if (!renamed)
            ::unlinkat(dir.Get(), tempName.constData(), 0);
        throw;
    }
    return true;
}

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

// Settles what killed in-place rewrites of the inode `inode` left in the open folder `dir`.
// Gives the copy of the old content that a rewrite running now made, open, if there is one.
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

} // namespace

PosixFile::FileLock::FileLock(const QByteArray& path, std::chrono::milliseconds patience)
{
    // Opening a pipe or a device may wait or act: look first.
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    m_fd.Reset(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (m_fd.IsOpen())
        m_busy = lockWithin(m_fd.Get(), LOCK_EX, patience) == Locked::Busy;
}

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
    const qsizetype slash = real.lastIndexOf('/');
    return replaceInFolder(slash == 0 ? QByteArray("/") : real.left(slash), real.mid(slash + 1),
                           data, mayReplace);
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

namespace {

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

// Gives the file without a name open as `fd` the name `name` in the open folder `dir`, never
// over anything there; errno says why not. Through the descriptor itself, which kernels since
// 6.10 allow to the process that made the file (and older ones only to processes that may read
// any file), or else through /proc/self/fd, which takes a longer walk.
int linkUnnamed(int fd, int dir, const QByteArray& name, bool procLinks)
{
    if (procLinks) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        return ::linkat(AT_FDCWD, path.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW);
    }
    return ::linkat(fd, "", dir, name.constData(), AT_EMPTY_PATH);
}

// Files handed from one thread to the next. Put adds files and waits first while the conveyor
// holds `capacity` files or `byteCapacity` bytes of data already; Take waits for files and takes
// all there are, and gives none once the conveyor is closed and empty. A taker is busy from one
// Take to the next.
template <typename Batch> class Conveyor
{
public:
    Conveyor(std::size_t capacity, qsizetype byteCapacity)
        : m_capacity(capacity), m_byteCapacity(byteCapacity)
    {
    }

    void Put(Batch&& files)
    {
        if (files.empty())
            return;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] {
            return m_files.empty() || (m_files.size() < m_capacity && m_bytes < m_byteCapacity);
        });
        for (auto& file : files) {
            m_bytes += file.data.size();
            m_files.push_back(std::move(file));
        }
        files.clear();
        lock.unlock();
        m_changed.notify_all();
    }

    Batch Take()
    {
        std::unique_lock lock(m_mutex);
        m_busy = false;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_files.empty() || m_closed; });
        Batch files = std::move(m_files);
        m_files.clear();
        m_bytes = 0;
        m_busy = !files.empty();
        lock.unlock();
        m_changed.notify_all();
        return files;
    }

    void Close()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }

    // Waits until the taker has taken and done every file put.
    void WaitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_files.empty() && !m_busy; });
    }

private:
    const std::size_t m_capacity;
    const qsizetype m_byteCapacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Batch m_files;
    qsizetype m_bytes = 0;
    bool m_busy = false;
    bool m_closed = false;
};

} // namespace

// A file on its way: its data until it is written, then the file, without a name (`fd`) or
// named `number` in the hidden folder, until it takes `name`.
struct PosixFile::StagedFiles::Staged
{
    int number = 0;
    QByteArray name;
    QByteArray data;
    int fd = -1;
    bool written = false;
    std::optional<RunError> error; // why it was refused
};

// A file that took its name, with what it is, to find out later whether that name still holds it.
struct PosixFile::StagedFiles::Named
{
    int number;
    QByteArray name;
    quint64 inode;
};

// The writer thread writes the files Add hands on as they come, and hands them on to the namer a
// batch at a time; the namer syncs and names each batch. What each refuses is its own until both
// are joined.
struct PosixFile::StagedFiles::Pipeline
{
    // Add hands on files a few at a time, so that the writer starts early and never waits long.
    static constexpr int Chunk = 64;

    // Files Add has handed on: a few batches' worth, and never much memory.
    Conveyor<Batch> toWrite{std::size_t(BatchSize) * 2, qsizetype(32) << 20};
    // Written files: the one batch the namer has yet to take.
    Conveyor<Batch> toName{std::size_t(BatchSize), std::numeric_limits<qsizetype>::max()};
    std::atomic<bool> abandon{false}; // nothing more is to be written or named
    Batch refusedWriting;
    Batch refusedNaming;
    std::vector<Named> named;
    std::thread writer;
    std::thread namer;
    std::optional<rlimit> openFiles; // the limit on open files to go back to
    // Files without a name held open, and how many may be: a quarter of the process's open files
    // stay for the rest of the program.
    std::atomic<int> open{0};
    int openBudget = 0;

    void Join()
    {
        toWrite.Close();
        writer.join();
        namer.join();
        if (openFiles)
            ::setrlimit(RLIMIT_NOFILE, &*openFiles);
    }
};

PosixFile::StagedFiles::StagedFiles(const QByteArray& folder) : m_folder(folder) {}

PosixFile::StagedFiles::~StagedFiles()
{
    if (m_pipeline) {
        m_pipeline->abandon = true;
        m_pipeline->Join();
        for (Batch* batch : {&m_pipeline->refusedWriting, &m_pipeline->refusedNaming}) {
            for (const Staged& staged : *batch)
                discard(staged);
        }
    }
    for (const Staged& staged : m_refused)
        discard(staged);
    if (!m_staging.IsOpen())
        return;
    if (m_namedStaging) {
        std::vector<QByteArray> files;
        try {
            forEachEntry(m_staging.Get(), m_folder,
                         [&](const dirent& entry) { files.emplace_back(entry.d_name); });
        } catch (const RunError&) {
            // What cannot be listed stays for the next tidying.
        }
        for (const QByteArray& file : files)
            ::unlinkat(m_staging.Get(), file.constData(), 0);
    }
    ::unlinkat(m_dir.Get(), m_stagingName.constData(), AT_REMOVEDIR);
}

void PosixFile::StagedFiles::open()
{
    if (m_staging.IsOpen())
        return;
    if (!m_dir.IsOpen())
        m_dir.Reset(openFolder(m_folder));
    // Shared with other imports, and kept until the end, so that the folder is not emptied
    // under this one (FolderHold).
    if (::flock(m_dir.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw RunError::withReason(
            RunErrorNo::PathFileAccess,
            QStringLiteral("%1 is being deleted").arg(FileName::ShownPath(m_folder)));
    for (int attempt = 0; attempt < 100 && !m_staging.IsOpen(); ++attempt) {
        const QByteArray name =
            kStagingPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        if (::mkdirat(m_dir.Get(), name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw RunError::fromErrno(errno, m_folder, Target::Folder);
        }
        Fd fd(::openat(m_dir.Get(), name.constData(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int err = fd.Get() < 0 ? errno : 0;
        while (err == 0 && ::flock(fd.Get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                err = errno;
        }
        if (err != 0) {
            ::unlinkat(m_dir.Get(), name.constData(), AT_REMOVEDIR);
            throw RunError::fromErrno(err, m_folder, Target::Folder);
        }
        // A tidying that found the folder before the lock was taken may have removed it.
        struct stat st = {};
        if (::fstat(fd.Get(), &st) != 0)
            throw RunError::fromErrno(errno, m_folder, Target::Folder);
        if (st.st_nlink == 0)
            continue;
        m_staging.Reset(fd.Release());
        m_stagingName = name;
    }
    if (!m_staging.IsOpen())
        throw RunError::withReason(RunErrorNo::FileAlreadyExists, FileName::ShownPath(m_folder));
}

// Finds out whether a file without a name can be made here and then named. A file system or a
// kernel that cannot leaves the files named in the hidden folder; any other failure is the
// folder's, and the next file tries again.
void PosixFile::StagedFiles::probe()
{
    const auto cannot = [](int err) {
        return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS ||
               err == ENOENT || err == EPERM || err == EACCES || err == EXDEV || err == ELOOP ||
               err == ENOTDIR;
    };
    const Fd file(::openat(m_staging.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.Get() < 0 && !cannot(errno))
        throw RunError::fromErrno(errno, m_folder, Target::Folder);
    if (file.Get() >= 0) {
        for (const bool procLinks : {false, true}) {
            if (linkUnnamed(file.Get(), m_staging.Get(), "probe", procLinks) == 0) {
                ::unlinkat(m_staging.Get(), "probe", 0);
                m_unnamed = true;
                m_procLinks = procLinks;
                break;
            }
            if (!cannot(errno))
                throw RunError::fromErrno(errno, m_folder, Target::Folder);
        }
    }
    m_probed = true;
}

// Writes the file, or says in it why it could not be written. Failures name the folder: the new
// file has no name the user knows.
void PosixFile::StagedFiles::write(Staged& staged)
{
    const QByteArray data = staged.data;
    try {
        if (m_unnamed) {
            Fd fd(::openat(m_staging.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (fd.Get() < 0)
                throw RunError::fromErrno(errno, m_folder, Target::Folder);
            writeAll(fd.Get(), data, m_folder);
            staged.fd = fd.Release();
        } else {
            const QByteArray file = QByteArray::number(staged.number);
            Fd fd(::openat(m_staging.Get(), file.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (fd.Get() < 0)
                throw RunError::fromErrno(errno, m_folder, Target::Folder);
            m_namedStaging = true;
            try {
                writeAll(fd.Get(), data, m_folder);
                closeChecked(fd.Release(), m_folder);
            } catch (const RunError&) {
                ::unlinkat(m_staging.Get(), file.constData(), 0);
                throw;
            }
        }
        staged.written = true;
        staged.data.clear();
    } catch (const RunError& e) {
        staged.error = e;
        // Kept only for another try, once fewer files are open.
        if (e.number() != RunErrorNo::TooManyFiles)
            staged.data.clear();
    }
}

// Brings the written files of `batch` to the disk, then gives each its name; what fails goes to
// `refused`. Nothing that may not be on the disk whole takes a name.
void PosixFile::StagedFiles::syncAndName(Batch& batch, Batch& refused,
                                         std::vector<Named>& named) const
{
    if (batch.empty())
        return;
    if (::syncfs(m_staging.Get()) != 0) {
        const RunError error = RunError::fromErrno(errno, m_folder, Target::Folder);
        for (Staged& staged : batch) {
            staged.error = error;
            refused.push_back(std::move(staged));
            letGo(refused.back());
        }
        return;
    }
    for (Staged& staged : batch) {
        try {
            named.push_back({staged.number, staged.name, name(staged, staged.name)});
        } catch (const RunError& e) {
            staged.error = e;
            refused.push_back(std::move(staged));
            letGo(refused.back());
        }
    }
}

// A refused file holds no open file until Finish: one whose name was taken waits, named, in the
// hidden folder for another name; any other is deleted, as it will not be named.
void PosixFile::StagedFiles::letGo(Staged& staged) const
{
    if (staged.fd < 0)
        return;
    if (staged.error->number() == RunErrorNo::FileAlreadyExists &&
        linkUnnamed(staged.fd, m_staging.Get(), QByteArray::number(staged.number), m_procLinks) ==
            0) {
        m_namedStaging = true;
    } else if (staged.error->number() == RunErrorNo::FileAlreadyExists) {
        return; // kept open: it cannot wait anywhere else
    } else {
        staged.written = false;
    }
    ::close(staged.fd);
    staged.fd = -1;
}

// Gives the written file the name `name`, and lets go of it once it has one; gives its inode.
quint64 PosixFile::StagedFiles::name(const Staged& staged, const QByteArray& name) const
{
    const QByteArray target = Join(m_folder, name);
    struct stat st = {};
    if (staged.fd >= 0) {
        if (::fstat(staged.fd, &st) != 0)
            throw RunError::fromErrno(errno, target);
        if (linkUnnamed(staged.fd, m_dir.Get(), name, m_procLinks) != 0)
            throw RunError::fromErrno(errno, target);
        ::close(staged.fd);
        return quint64(st.st_ino);
    }
    const QByteArray from = QByteArray::number(staged.number);
    if (::fstatat(m_staging.Get(), from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw RunError::fromErrno(errno, target);
    if (::renameat2(m_staging.Get(), from.constData(), m_dir.Get(), name.constData(),
                    RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            throw RunError::fromErrno(errno, target);
        // A file system without RENAME_NOREPLACE: a hard link refuses an existing name alike.
        if (::linkat(m_staging.Get(), from.constData(), m_dir.Get(), name.constData(), 0) != 0)
            throw RunError::fromErrno(errno, target);
        ::unlinkat(m_staging.Get(), from.constData(), 0);
    }
    return quint64(st.st_ino);
}

void PosixFile::StagedFiles::discard(const Staged& staged) const
{
    if (staged.fd >= 0)
        ::close(staged.fd);
    else if (staged.written)
        ::unlinkat(m_staging.Get(), QByteArray::number(staged.number).constData(), 0);
}

void PosixFile::StagedFiles::startPipeline()
{
    m_pipeline = std::make_unique<Pipeline>();
    Pipeline& p = *m_pipeline;
    // Files without a name stay open until they are named: up to a batch being named, one
    // waiting and one being written, and the rest of the program's files beside them. The usual
    // limit of 1024 open files is raised for them, as far as the hard limit allows, and lowered
    // again at the end; within a lower limit, the writer waits for the namer.
    rlimit limit = {};
    const rlim_t needed = rlim_t(BatchSize) * 4;
    if (m_unnamed && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < needed &&
        limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(needed, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            p.openFiles = limit;
    }
    rlim_t soft = needed;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        soft = limit.rlim_cur;
    p.openBudget = int(std::clamp<rlim_t>(soft - soft / 4, 16, needed));
    p.writer = std::thread([this, &p] {
        Batch written;
        for (Batch files = p.toWrite.Take(); !files.empty(); files = p.toWrite.Take()) {
            for (Staged& staged : files) {
                if (p.abandon)
                    break;
                if (m_unnamed && p.open >= p.openBudget) {
                    // As many files held open as may be: those before are named first.
                    p.toName.Put(std::move(written));
                    p.toName.WaitIdle();
                }
                write(staged);
                if (!staged.written && staged.error->number() == RunErrorNo::TooManyFiles) {
                    // Too many files open in the program: those before are named first.
                    p.toName.Put(std::move(written));
                    p.toName.WaitIdle();
                    staged.error.reset();
                    write(staged);
                    staged.data.clear();
                }
                if (staged.fd >= 0)
                    ++p.open;
                if (!staged.written) {
                    p.refusedWriting.push_back(std::move(staged));
                    continue;
                }
                written.push_back(std::move(staged));
                if (int(written.size()) >= BatchSize)
                    p.toName.Put(std::move(written));
            }
        }
        p.toName.Put(std::move(written));
        p.toName.Close();
    });
    p.namer = std::thread([this, &p] {
        for (Batch batch = p.toName.Take(); !batch.empty(); batch = p.toName.Take()) {
            if (p.abandon) {
                for (const Staged& staged : batch)
                    discard(staged);
            } else {
                syncAndName(batch, p.refusedNaming, p.named);
            }
            p.open -= int(batch.size());
        }
    });
}

int PosixFile::StagedFiles::Add(const QByteArray& data, const QByteArray& name)
{
    Staged staged;
    staged.number = ++m_added;
    staged.name = name;
    try {
        open();
        if (!m_probed)
            probe();
    } catch (const RunError& e) {
        staged.error = e;
        m_refused.push_back(std::move(staged));
        return m_added;
    }
    staged.data = data;
    m_pending.push_back(std::move(staged));
    m_pendingBytes += data.size();
    // Large files start the threads sooner, so that they are not held in memory.
    if (!m_pipeline && (int(m_pending.size()) >= BatchSize || m_pendingBytes >= (16 << 20)))
        startPipeline();
    if (m_pipeline && int(m_pending.size()) >= Pipeline::Chunk)
        m_pipeline->toWrite.Put(std::move(m_pending));
    return m_added;
}

std::vector<PosixFile::StagedFiles::Refusal> PosixFile::StagedFiles::Finish()
{
    Batch last = std::move(m_pending);
    m_pending.clear();
    if (m_pipeline) {
        m_pipeline->toWrite.Put(std::move(last));
        m_pipeline->Join();
        for (Batch* refused : {&m_pipeline->refusedWriting, &m_pipeline->refusedNaming}) {
            for (Staged& staged : *refused)
                m_refused.push_back(std::move(staged));
        }
        m_named = std::move(m_pipeline->named);
        m_pipeline.reset();
    } else {
        Batch written;
        for (Staged& staged : last) {
            write(staged);
            if (staged.written)
                written.push_back(std::move(staged));
            else
                m_refused.push_back(std::move(staged));
        }
        syncAndName(written, m_refused, m_named);
    }
    std::sort(m_refused.begin(), m_refused.end(),
              [](const Staged& a, const Staged& b) { return a.number < b.number; });
    std::vector<Refusal> refusals;
    for (const Staged& staged : m_refused)
        refusals.push_back({staged.number, *staged.error});
    return refusals;
}

void PosixFile::StagedFiles::Place(int number, const QByteArray& name)
{
    const auto it = std::find_if(m_refused.begin(), m_refused.end(),
                                 [number](const Staged& s) { return s.number == number; });
    if (it == m_refused.end())
        return;
    if (!it->written)
        throw *it->error;
    m_named.push_back({number, name, this->name(*it, name)});
    m_refused.erase(it);
}

void PosixFile::StagedFiles::Drop(int number)
{
    const auto it = std::find_if(m_refused.begin(), m_refused.end(),
                                 [number](const Staged& s) { return s.number == number; });
    if (it == m_refused.end())
        return;
    discard(*it);
    m_refused.erase(it);
}

void PosixFile::StagedFiles::SyncFolder()
{
    if (m_dir.IsOpen() && ::fsync(m_dir.Get()) != 0)
        throw RunError::fromErrno(errno, m_folder, Target::Folder);
}

std::vector<int> PosixFile::StagedFiles::Vanished() const
{
    std::vector<int> vanished;
    for (const Named& named : m_named) {
        struct stat st = {};
        if (::fstatat(m_dir.Get(), named.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            quint64(st.st_ino) != named.inode)
            vanished.push_back(named.number);
    }
    std::sort(vanished.begin(), vanished.end());
    return vanished;
}

PosixFile::FolderHold::FolderHold(const QByteArray& folder) : m_fd(openFolder(folder, O_NOFOLLOW))
{
    // Only a lock that another holder has counts: where the file system takes no locks, the
    // folder is emptied as it always was.
    if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return;
        // Imports share the folder's lock; another hold takes it whole.
        m_use = ::flock(m_fd.Get(), LOCK_SH | LOCK_NB) == 0 ? Use::Filling : Use::Emptying;
        m_fd.Reset(-1);
        return;
    }
    // An import that took no lock on the folder still holds its hidden folder's.
    std::vector<QByteArray> staging;
    forEachEntry(m_fd.Get(), folder, [&](const dirent& entry) {
        if (std::strncmp(entry.d_name, kStagingPrefix, sizeof kStagingPrefix - 1) == 0)
            staging.emplace_back(entry.d_name);
    });
    for (const QByteArray& name : staging) {
        const Fd fd(::openat(m_fd.Get(), name.constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            m_use = Use::Filling;
            m_fd.Reset(-1);
            return;
        }
    }
}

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

void PosixFile::RemoveFile(const QByteArray& path)
{
    if (::unlink(path.constData()) != 0)
        throw RunError::fromErrno(errno, path);
}

void PosixFile::MakeFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0777) != 0)
        throw RunError::fromErrno(errno, path, Target::Folder);
}

void PosixFile::RemoveFolder(const QByteArray& path)
{
    if (::rmdir(path.constData()) != 0)
        throw RunError::fromErrno(errno, path, Target::Folder);
}

void PosixFile::RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    struct stat st = {};
    if (::lstat(from.constData(), &st) != 0)
        throw RunError::fromErrno(errno, from);
    if (S_ISDIR(st.st_mode))
        refuseNonRegular(from, st.st_mode);

    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw RunError::fromErrno(errno, errno == EEXIST ? to : from);

    // A file system without RENAME_NOREPLACE: a hard link refuses an existing target just the same.
    if (::link(from.constData(), to.constData()) != 0)
        throw RunError::fromErrno(errno, errno == EEXIST ? to : from);
    if (::unlink(from.constData()) != 0) {
        const int err = errno;
        ::unlink(to.constData());
        throw RunError::fromErrno(err, from);
    }
}

void PosixFile::RemoveFilesIn(const QByteArray& folder,
                              const std::function<void(qint64 done, qint64 total)>& progress)
{
    Fd dir(openFolder(folder, O_NOFOLLOW));
    // Names are gathered first: unlinking while reading the folder may skip entries.
    std::vector<QByteArray> names;
    forEachEntry(dir.Get(), folder, [&](const dirent& entry) {
        bool isFolder = entry.d_type == DT_DIR;
        if (entry.d_type == DT_UNKNOWN) {
            struct stat st = {};
            isFolder = ::fstatat(dir.Get(), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            names.emplace_back(entry.d_name);
    });
    const qint64 total = qint64(names.size());
    for (qint64 i = 0; i < total; ++i) {
        const QByteArray& n = names[std::size_t(i)];
        if (::unlinkat(dir.Get(), n.constData(), 0) != 0)
            throw RunError::fromErrno(errno, Join(folder, n));
        // After every file: one unlink can take long on a busy disk.
        if (progress)
            progress(i + 1, total);
    }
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

void PosixFile::NameBuffer::append(std::string_view name)
{
    m_spans.emplace_back(m_bytes.size(), name.size());
    m_bytes.append(name);
}

namespace {

// The non-hidden entries of `folder` whose kind, links followed, `wanted` takes; a link to
// nothing is taken as a link (S_IFLNK).
PosixFile::NameBuffer namesOfKind(const QByteArray& folder, bool (*wanted)(mode_t))
{
    Fd dir(openFolder(folder));
    PosixFile::NameBuffer names;
    forEachEntry(dir.Get(), folder, [&](const dirent& entry) {
        if (entry.d_name[0] == '.')
            return;
        mode_t kind = DTTOIF(entry.d_type);
        if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
            struct stat st = {};
            kind = ::fstatat(dir.Get(), entry.d_name, &st, 0) == 0 ? st.st_mode & S_IFMT
                                                                   : mode_t(S_IFLNK);
        }
        if (wanted(kind))
            names.append(entry.d_name);
    });
    return names;
}

} // namespace

PosixFile::NameBuffer PosixFile::AllNames(const QByteArray& folder)
{
    return namesOfKind(folder, [](mode_t) { return true; });
}

PosixFile::NameBuffer PosixFile::PlainFileNames(const QByteArray& folder)
{
    return namesOfKind(folder, [](mode_t kind) { return S_ISREG(kind); });
}

PosixFile::NameBuffer PosixFile::FileNames(const QByteArray& folder)
{
    return namesOfKind(folder, [](mode_t kind) { return !S_ISDIR(kind); });
}
