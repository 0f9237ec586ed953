/*
 * Resolves the user's home and data folders as byte paths, looking at the environment first and
 * the account database second, and makes relative paths absolute against the current folder.
 */
#include "platform/UserFolders.h"

#include "platform/FileName.h"

#include <QtGlobal>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

QByteArray UserFolders::Home()
{
    const QByteArray home = qgetenv("HOME");
    // An unset, empty or relative $HOME falls through to the account entry.
    if (home.startsWith('/'))
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return QByteArray(user->pw_dir);
    return {};
}

QByteArray UserFolders::DataHome()
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    if (data.startsWith('/'))
        return data;
    const QByteArray home = Home();
    return home.isEmpty() ? QByteArray() : FileName::Join(home, ".local/share");
}

QByteArray UserFolders::Absolute(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    char* here = ::getcwd(nullptr, 0);
    const QByteArray folder = here ? QByteArray(here) : QByteArray("/");
    // getcwd given a null buffer allocates one with malloc, which free releases; free of null does
    // nothing.
    std::free(here);
    return FileName::Join(folder, path);
}
