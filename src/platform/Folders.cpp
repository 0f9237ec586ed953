#include "platform/Folders.h"

#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "platform/PosixSteps.h"
#include "platform/RunError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

using Target = RunError::Target;
using FileName::Join;
using Fd = PosixFile::Descriptor;
using namespace PosixFile::Steps;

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

void PosixFile::MakeFolders(const QByteArray& path, unsigned mode)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0) {
        RequireFolder(path);
        return;
    }
    const QByteArray parent = FileName::Parent(path);
    if (parent != path)
        MakeFolders(parent, mode);
    // Made meanwhile by someone else is as good.
    if (::mkdir(path.constData(), mode_t(mode)) != 0 && errno != EEXIST)
        throw RunError::fromErrno(errno, path, Target::Folder);
    RequireFolder(path);
}

bool PosixFile::CanCreateIn(const QByteArray& folder)
{
    QByteArray probe = Join(folder, ".qbx-write-test-XXXXXX");
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    // A probe left behind is hidden and harms nothing; what was asked is answered.
    ::unlink(probe.constData());
    return true;
}

void PosixFile::RemoveFolder(const QByteArray& path)
{
    if (const int err = TryRemoveFolder(path))
        throw RunError::fromErrno(err, path, Target::Folder);
}

int PosixFile::TryRemoveFolder(const QByteArray& path)
{
    return ::rmdir(path.constData()) == 0 ? 0 : errno;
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

int PosixFile::TryRename(const QByteArray& from, const QByteArray& to)
{
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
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

void PosixFile::NameBuffer::append(std::string_view name)
{
    m_spans.emplace_back(m_bytes.size(), name.size());
    m_bytes.append(name);
}

void PosixFile::NameBuffer::reserve(std::size_t bytes, std::size_t count)
{
    m_bytes.reserve(bytes);
    m_spans.reserve(count);
}

namespace {

// The most room a listing reserves ahead for its names, whatever the folder's size says.
constexpr off_t kMostReserved = 64 * 1024 * 1024;

// Hands `take` each non-hidden entry of `folder` with its kind, links followed; a link to
// nothing is taken as a link (S_IFLNK). `names` is first given room for the names a folder of
// its size holds, so that it does not grow by copies: on ext4 and btrfs a folder's size is at
// least the bytes of its names, an entry taking at least twelve bytes; elsewhere it is a first
// guess. The room is reserved, not touched, so a guess too large costs no memory.
void forEachNonHidden(const QByteArray& folder, PosixFile::NameBuffer& names,
                      const std::function<void(const char* name, mode_t kind)>& take)
{
    Fd dir(openFolder(folder));
    struct stat st = {};
    if (::fstat(dir.Get(), &st) == 0 && st.st_size > 0) {
        const auto bytes = std::size_t(std::min(st.st_size, kMostReserved));
        names.reserve(bytes, bytes / 12);
    }
    forEachEntry(dir.Get(), folder, [&](const dirent& entry) {
        if (entry.d_name[0] == '.')
            return;
        mode_t kind = DTTOIF(entry.d_type);
        if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
            struct stat st = {};
            kind = ::fstatat(dir.Get(), entry.d_name, &st, 0) == 0 ? st.st_mode & S_IFMT
                                                                   : mode_t(S_IFLNK);
        }
        take(entry.d_name, kind);
    });
}

// The non-hidden entries of `folder` whose kind `wanted` takes.
PosixFile::NameBuffer namesOfKind(const QByteArray& folder, bool (*wanted)(mode_t))
{
    PosixFile::NameBuffer names;
    forEachNonHidden(folder, names, [&](const char* name, mode_t kind) {
        if (wanted(kind))
            names.append(name);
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

PosixFile::ListedFiles PosixFile::FilesWithKinds(const QByteArray& folder)
{
    ListedFiles files;
    forEachNonHidden(folder, files.names, [&](const char* name, mode_t kind) {
        if (S_ISDIR(kind))
            return;
        files.names.append(name);
        files.kinds.push_back(S_ISREG(kind) ? Listed::AsRegularFile : Listed::Unknown);
    });
    return files;
}
