#include "platform/PosixSteps.h"

#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "platform/MemoryRoom.h"
#include "platform/RunError.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <new>
#include <thread>

using Target = RunError::Target;

namespace {

// Below this size free memory is not looked up for each of thousands of cards: should even that
// not fit, the allocation fails and says so with 7 all the same.
constexpr qint64 kReadWithoutLooking = qint64(1) << 20;

} // namespace

namespace PosixFile::Steps {

void closeChecked(int fd, const QByteArray& path)
{
    if (::close(fd) != 0 && errno != EINTR)
        throw RunError::fromErrno(errno, path);
}

// After an open of `path` failed with `err`: something that is no regular file in its place
// is named for what it is (a pipe without a reader, a socket), anything else by the errno.
void raiseOpenFailure(int err, const QByteArray& path, bool followLink)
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

int openFolder(const QByteArray& folder, int extraFlags)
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
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(own < 0 ? nullptr : ::fdopendir(own),
                                                      ::closedir);
    DIR* dir = listing.get();
    if (!dir) {
        const int err = errno;
        if (own >= 0)
            ::close(own);
        throw RunError::fromErrno(err, folder, Target::Folder);
    }
    // The copy shares its position with `fd`: an earlier walk may have left it at the end.
    ::rewinddir(dir);
    // readdir says an error only through errno: a listing cut short must not pass for whole.
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            err = errno;
            break;
        }
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        each(*entry);
    }
    if (err != 0)
        throw RunError::fromErrno(err, folder, Target::Folder);
}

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

const QByteArray& ReportedPath::operator()() const
{
    if (m_path.isNull() && m_folder)
        m_path = FileName::Join(*m_folder, *m_name);
    return m_path;
}

void requireReadable(const ReportedPath& path, qint64 size)
{
    if (size > kReadWithoutLooking)
        RequireRoom(path(), size, 4, QStringLiteral("open"));
}

qsizetype readPiece(int fd, char* into, qsizetype count, qint64 at, const ReportedPath& path)
{
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, into + done, size_t(count - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw RunError::fromErrno(errno, path());
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

QByteArray readFrom(int fd, qint64 size, const ReportedPath& path)
{
    QByteArray bytes;
    try {
        bytes = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        refuseTooLarge(path(), size, LargestReadable());
    }
    // Shortened while we read: what is there is the whole file.
    bytes.truncate(readPiece(fd, bytes.data(), bytes.size(), 0, path));
    return bytes;
}

// Writes `data` into the open file `fd` from `at`.
void writeAllAt(int fd, QByteArrayView data, const QByteArray& path, qint64 at)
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

} // namespace PosixFile::Steps
