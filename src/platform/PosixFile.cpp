#include "platform/PosixFile.h"

#include "platform/RunError.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

using Target = RunError::Target;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString joined(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// A descriptor that is closed when it goes out of scope, for paths where the close's result
// does not matter.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

void writeAll(int fd, QByteArrayView data, const QString& path)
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
            throw RunError::fromNumber(RunErrorNo::DiskFull);
        p += n;
        left -= n;
    }
}

int openFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw RunError::fromErrno(errno, folder, Target::Folder);
    return fd;
}

} // namespace

int PosixFile::OpenForOutput(const QString& path)
{
    const int fd = ::open(native(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        throw RunError::fromErrno(errno, path);
    return fd;
}

void PosixFile::CloseChecked(int fd, const QString& path)
{
    if (::close(fd) != 0 && errno != EINTR)
        throw RunError::fromErrno(errno, path);
}

void PosixFile::CloseQuietly(int fd)
{
    ::close(fd);
}

void PosixFile::CreateNewFile(const QString& path, QByteArrayView data)
{
    Fd fd(::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                 0666));
    if (fd.get() < 0)
        throw RunError::fromErrno(errno, path);
    writeAll(fd.get(), data, path);
    CloseChecked(fd.release(), path);
}

QByteArray PosixFile::ReadWholeFile(const QString& path)
{
    // Non-blocking, so that a pipe put in a card's place is refused instead of waited on.
    Fd fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throw RunError::fromErrno(errno, path);
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0)
        throw RunError::fromErrno(errno, path);
    if (!S_ISREG(st.st_mode))
        throw RunError::fromNumber(RunErrorNo::PathFileAccess);

    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::read(fd.get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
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
    return bytes;
}

void PosixFile::ReplaceFile(const QString& folder, const QString& name, QByteArrayView data)
{
    Fd dir(openFolder(folder));
    const QString target = joined(folder, name);
    const QByteArray targetName = native(name);

    // The new content goes to a hidden file beside the card, which no list shows. Its name is
    // short so that a card named up to the file system's limit can still be saved.
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        tempName = ".qbx-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::openat(dir.get(), tempName.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            throw RunError::fromErrno(errno, target);
    }
    if (fd < 0)
        throw RunError::fromNumber(RunErrorNo::FileAlreadyExists);

    bool renamed = false;
    try {
        Fd file(fd);
        struct stat old = {};
        if (::fstatat(dir.get(), targetName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(old.st_mode))
                throw RunError::fromErrno(EISDIR, target);
            if (S_ISREG(old.st_mode))
                ::fchmod(file.get(), old.st_mode & 07777); // Keep the card's permissions.
        }
        writeAll(file.get(), data, target);
        if (::fsync(file.get()) != 0)
            throw RunError::fromErrno(errno, target);
        CloseChecked(file.release(), target);
        if (::renameat(dir.get(), tempName.constData(), dir.get(), targetName.constData()) != 0)
            throw RunError::fromErrno(errno, target);
        renamed = true;
        if (::fsync(dir.get()) != 0)
            throw RunError::fromErrno(errno, folder, Target::Folder);
    } catch (const RunError&) {
        if (!renamed)
            ::unlinkat(dir.get(), tempName.constData(), 0);
        throw;
    }
}

void PosixFile::RemoveFile(const QString& path)
{
    if (::unlink(native(path).constData()) != 0)
        throw RunError::fromErrno(errno, path);
}

void PosixFile::MakeFolder(const QString& path)
{
    if (::mkdir(native(path).constData(), 0777) != 0)
        throw RunError::fromErrno(errno, path, Target::Folder);
}

void PosixFile::RemoveFolder(const QString& path)
{
    if (::rmdir(native(path).constData()) != 0)
        throw RunError::fromErrno(errno, path, Target::Folder);
}

void PosixFile::RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    struct stat st = {};
    if (::lstat(source.constData(), &st) != 0)
        throw RunError::fromErrno(errno, from);
    if (S_ISDIR(st.st_mode))
        throw RunError::fromErrno(EISDIR, from);

    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw RunError::fromErrno(errno, errno == EEXIST ? to : from);

    // A file system without RENAME_NOREPLACE: a hard link refuses an existing target just the same.
    if (::link(source.constData(), target.constData()) != 0)
        throw RunError::fromErrno(errno, errno == EEXIST ? to : from);
    if (::unlink(source.constData()) != 0) {
        const int err = errno;
        ::unlink(target.constData());
        throw RunError::fromErrno(err, from);
    }
}

void PosixFile::RemoveFilesIn(const QString& folder)
{
    const int fd =
        ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw RunError::fromErrno(errno, folder, Target::Folder);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        throw RunError::fromErrno(err, folder, Target::Folder);
    }
    // Names are gathered first: unlinking while reading the folder may skip entries.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (qstrcmp(n, ".") == 0 || qstrcmp(n, "..") == 0)
            continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st = {};
            folder = ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!folder)
            names.emplace_back(n);
    }
    for (const QByteArray& n : names) {
        if (::unlinkat(fd, n.constData(), 0) != 0) {
            const int err = errno;
            ::closedir(dir);
            throw RunError::fromErrno(err, joined(folder, QFile::decodeName(n)));
        }
    }
    ::closedir(dir);
}

bool PosixFile::IsFolder(const QString& path)
{
    struct stat st = {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PosixFile::NameBuffer::append(std::string_view name)
{
    m_spans.emplace_back(m_bytes.size(), name.size());
    m_bytes.append(name);
}

PosixFile::NameBuffer PosixFile::PlainFileNames(const QString& folder)
{
    const int fd = openFolder(folder);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        throw RunError::fromErrno(err, folder, Target::Folder);
    }
    NameBuffer names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        bool plain = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st = {};
            plain = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (plain)
            names.append(entry->d_name);
    }
    ::closedir(dir);
    return names;
}
