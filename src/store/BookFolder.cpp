#include "store/BookFolder.h"

#include "platform/FileName.h"
#include "store/GroupStore.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes `path` and every missing folder above it; whether it is a folder now.
bool makeFolders(const QByteArray& path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST;
}

// Whether a file can really be made in `folder`: the mode bits do not tell a read-only mount,
// an access control list or a full quota.
bool canWriteIn(const QByteArray& folder)
{
    QByteArray probe = FileName::Join(folder, ".qbx-write-test-XXXXXX");
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

QByteArray homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return QByteArray(user->pw_dir);
    return QByteArray("/");
}

QByteArray absolute(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    char* here = ::getcwd(nullptr, 0);
    const QByteArray folder = here ? QByteArray(here) : QByteArray("/");
    std::free(here);
    return FileName::Join(folder, path);
}

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

QByteArray PerUserGroupsFolder()
{
    // A relative value is ignored, as the XDG base directory rules ask.
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (!data.startsWith('/'))
        data = FileName::Join(homeFolder(), ".local/share");
    return FileName::Join(FileName::Join(withoutTrailingSlashes(data), "Quillbox"),
                          GroupsFolderName);
}

BookFolder ChooseBookFolder(const QByteArray& programFolder, const QByteArray& given,
                            BookFolderMaking making)
{
    const bool make = making == BookFolderMaking::Make;
    if (!given.isEmpty()) {
        const QByteArray groups = withoutTrailingSlashes(absolute(given));
        if (make)
            makeFolders(groups);
        return {groups, BookFolder::Place::Given};
    }
    const QByteArray beside =
        FileName::Join(withoutTrailingSlashes(programFolder), GroupsFolderName);
    struct stat st = {};
    // A folder there is the book, whatever may be written in it. Anything else by that name is
    // no book: beside /usr/bin/quillbox10 stands the system's own "groups" command.
    const bool there = ::stat(beside.constData(), &st) == 0;
    if (there && S_ISDIR(st.st_mode))
        return {beside, BookFolder::Place::BesideProgram};
    if (!there && !make) {
        // A file made and removed in the program folder tells what making the groups folder
        // and writing in it would, and leaves no folder that a start at the same moment could
        // take for the book.
        if (canWriteIn(withoutTrailingSlashes(programFolder)))
            return {beside, BookFolder::Place::BesideProgram};
    } else if (!there && ::mkdir(beside.constData(), 0777) == 0) {
        if (canWriteIn(beside))
            return {beside, BookFolder::Place::BesideProgram};
        ::rmdir(beside.constData());
    }
    const QByteArray perUser = PerUserGroupsFolder();
    if (make)
        makeFolders(perUser);
    return {perUser, BookFolder::Place::PerUser};
}
