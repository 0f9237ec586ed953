#include "platform/PosixFile.h"

#include "platform/FileName.h"
#include "platform/RunError.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using Target = RunError::Target;
using FileName::Join;

using Fd = PosixFile::Descriptor;

void closeChecked(int fd, const QByteArray& path)
{
    if (::close(fd) != 0 && errno != EINTR)
        throw RunError::fromErrno(errno, path);
}

// What a file that is no regular file is, for the report that refuses it.
const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return nullptr;
}

[[noreturn]] void refuseNonRegular(const QByteArray& path, mode_t mode)
{
    const char* kind = kindOf(mode);
    const QString what = kind
                             ? QStringLiteral(" is %1, not a regular file").arg(QLatin1String(kind))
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

} // namespace

PosixFile::Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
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
    writeAll(fd.Get(), data, path);
    closeChecked(fd.Release(), path);
}

namespace {

// Reads the whole file `name` in the folder `dir` (AT_FDCWD: the working folder); `path` names
// it in reports.
QByteArray readWholeAt(int dir, const char* name, const QByteArray& path,
                       PosixFile::FileStamp* stamp)
{
    Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        raiseOpenFailure(errno, path, true);
    struct stat st = {};
    if (::fstat(fd.Get(), &st) != 0)
        throw RunError::fromErrno(errno, path);
    if (!S_ISREG(st.st_mode))
        refuseNonRegular(path, st.st_mode);

    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::read(fd.Get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw RunError::fromErrno(errno, path);
        }
        if (n == 0) // Shortened while we read: what is there is the whole file.
            break;
        done += n;
    }
    bytes.truncate(done);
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

constexpr char kTemporaryPrefix[] = ".qbx-";

// Creates a hidden file in the open folder `dir` and locks it; gives its descriptor and name.
std::pair<int, QByteArray> lockedTemporary(int dir, const QByteArray& target)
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
            throw RunError::fromErrno(errno, target);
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

// ReplaceFile for a name that is no link.
void replaceInFolder(const QByteArray& folder, const QByteArray& name, QByteArrayView data)
{
    Fd dir(openFolder(folder));
    const QByteArray target = Join(folder, name);

    struct stat old = {};
    const bool exists = ::fstatat(dir.Get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(old.st_mode))
        refuseNonRegular(target, old.st_mode);

    // The new content goes to a hidden file beside the card, which no list shows; it stays
    // open, and so locked, until it has taken the card's place.
    const auto [fd, tempName] = lockedTemporary(dir.Get(), target);
    bool renamed = false;
    try {
        Fd file(fd);
        // Keep the card's permissions.
        if (exists && ::fchmod(file.Get(), old.st_mode & 07777) != 0)
            throw RunError::fromErrno(errno, target);
        writeAll(file.Get(), data, target);
        if (::fsync(file.Get()) != 0)
            throw RunError::fromErrno(errno, target);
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
}

} // namespace

void PosixFile::ReplaceFile(const QByteArray& folder, const QByteArray& name, QByteArrayView data)
{
    const QByteArray path = Join(folder, name);
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        replaceInFolder(folder, name, data);
        return;
    }
    // Saved through the link: the file it points to is replaced beside itself.
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) {
        const int err = errno;
        if (err == ENOENT)
            throw RunError::withReason(RunErrorNo::FileNotFound,
                                       FileName::ShownPath(path) +
                                           QStringLiteral(" is a link to a file that is gone"));
        throw RunError::fromErrno(err, path);
    }
    const QByteArray real(resolved);
    ::free(resolved);
    const qsizetype slash = real.lastIndexOf('/');
    replaceInFolder(slash == 0 ? QByteArray("/") : real.left(slash), real.mid(slash + 1), data);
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
            // A save that runs holds its lock until its file has become the card.
            if (fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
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

void PosixFile::RemoveFilesIn(const QByteArray& folder)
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
    for (const QByteArray& n : names) {
        if (::unlinkat(dir.Get(), n.constData(), 0) != 0)
            throw RunError::fromErrno(errno, Join(folder, n));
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

PosixFile::NameBuffer PosixFile::PlainFileNames(const QByteArray& folder)
{
    return namesOfKind(folder, [](mode_t kind) { return S_ISREG(kind); });
}

PosixFile::NameBuffer PosixFile::FileNames(const QByteArray& folder)
{
    return namesOfKind(folder, [](mode_t kind) { return !S_ISDIR(kind); });
}
