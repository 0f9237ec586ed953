#include "platform/Trash.h"

#include "platform/FileName.h"
#include "platform/UserFolders.h"

#include <QDateTime>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Trash {

namespace {

// Longest name given to the trash's own entries, so that "<name>.trashinfo" and numbered
// alternatives stay within a file name's 255 bytes; the full name is in the info file.
constexpr qsizetype kLongestName = 200;

int renameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// The device of `path`, or of the nearest folder above it that exists.
std::optional<dev_t> deviceOfNearest(QByteArray path)
{
    struct stat st = {};
    while (::stat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return std::nullopt;
        // The root, or the current folder for a relative path, is as far up as it goes.
        const QByteArray up = FileName::Parent(path);
        if (up == path)
            return std::nullopt;
        path = up;
    }
    return st.st_dev;
}

// A folder of ours: made when missing, and never a link or anything else.
bool ownFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           ::access(path.constData(), W_OK | X_OK) == 0;
}

bool makeTrash(const QByteArray& trash, bool makeParents)
{
    if (makeParents) {
        // The user's data folder may not be there yet on a new account.
        QByteArray made;
        for (const QByteArray& part : FileName::Parent(trash).split('/')) {
            if (part.isEmpty())
                continue;
            made += '/' + part;
            if (::mkdir(made.constData(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return ownFolder(trash) && ownFolder(trash + "/files") && ownFolder(trash + "/info");
}

// The top folder of the file system that `folder` lies on.
QByteArray topOf(QByteArray folder, dev_t device)
{
    while (folder != "/") {
        const QByteArray up = FileName::Parent(folder);
        struct stat st = {};
        if (up == folder || ::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = up;
    }
    return folder;
}

struct Place
{
    QByteArray trash;
    QByteArray top; // the info file's paths are relative to this; empty for the user's trash
};

std::optional<Place> trashFor(const QByteArray& path, dev_t device)
{
    const QByteArray data = UserFolders::DataHome();
    if (!data.isEmpty()) {
        const QByteArray home = FileName::Join(data, "Trash");
        if (deviceOfNearest(home) == device)
            return makeTrash(home, true) ? std::optional<Place>({home, {}}) : std::nullopt;
    }
    const QByteArray top = topOf(FileName::Parent(path), device);
    const QByteArray uid = QByteArray::number(::getuid());
    // A shared trash counts only with its sticky bit and as no link, so that no other user can
    // take the files put in it.
    const QByteArray shared = FileName::Join(top, ".Trash");
    struct stat st = {};
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        makeTrash(FileName::Join(shared, uid), false))
        return Place{FileName::Join(shared, uid), top};
    const QByteArray own = FileName::Join(top, ".Trash-" + uid);
    if (makeTrash(own, false))
        return Place{own, top};
    return std::nullopt;
}

// The trash's name for `name`: cut short at a character's edge when it is long.
QByteArray trashName(const QByteArray& name)
{
    if (name.size() <= kLongestName)
        return name;
    qsizetype end = kLongestName;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.left(end);
}

qint64 changedNsOf(const struct stat& st)
{
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::fsync(fd) == 0;
}

} // namespace

std::optional<Item> MoveToTrash(const QByteArray& path)
{
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0)
        return std::nullopt;
    const std::optional<Place> place = trashFor(path, st.st_dev);
    if (!place)
        return std::nullopt;
    const QByteArray shownPath =
        place->top.isEmpty() || place->top == "/" ? path : path.mid(place->top.size() + 1);
    const QByteArray body =
        "[Trash Info]\nPath=" + shownPath.toPercentEncoding("/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
        "\n";
    const QByteArray base = trashName(FileName::Last(path));
    for (int number = 1; number < 10000; ++number) {
        const QByteArray name = number == 1 ? base : base + '.' + QByteArray::number(number);
        Item item{path, place->trash + "/files/" + name,
                  place->trash + "/info/" + name + ".trashinfo", quint64(st.st_dev),
                  quint64(st.st_ino)};
        // The info file is the claim on the name, made before the move as the rules ask.
        const int fd = ::open(item.info.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = writeAll(fd, body);
        if (::close(fd) != 0 || !written) {
            ::unlink(item.info.constData());
            return std::nullopt; // a full trash
        }
        if (renameNoReplace(path.constData(), item.trashed.constData()) == 0) {
            if (::lstat(item.trashed.constData(), &st) == 0)
                item.changedNs = changedNsOf(st);
            return item;
        }
        const int err = errno;
        ::unlink(item.info.constData());
        if (err != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

bool StillThere(const Item& item)
{
    struct stat st = {};
    return ::lstat(item.trashed.constData(), &st) == 0 && quint64(st.st_dev) == item.device &&
           quint64(st.st_ino) == item.inode && changedNsOf(st) == item.changedNs;
}

void PutBack(const Item& item, const QByteArray& to)
{
    if (!StillThere(item))
        throw RunError::withReason(
            RunErrorNo::FileNotFound,
            QStringLiteral("%1 is no longer in the trash").arg(FileName::ShownPath(item.original)));
    if (renameNoReplace(item.trashed.constData(), to.constData()) != 0)
        throw RunError::fromErrno(errno, to);
}

void Forget(const Item& item)
{
    ::unlink(item.info.constData());
}

} // namespace Trash
