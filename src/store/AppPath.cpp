#include "store/AppPath.h"

#include "platform/FileName.h"
#include "store/GroupStore.h"

#include <QFile>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
QString g_appPath;
constexpr QChar kSeparator = QLatin1Char('/');

// The target of the link /proc/self/exe: the executable's path as the kernel knows it.
QByteArray linkedExecutable()
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), size_t(buffer.size()));
        if (n < 0)
            return {};
        if (n < buffer.size())
            return buffer.left(n);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

const QString& AppPath()
{
    return g_appPath;
}

QByteArray ExecutableFolder(const char* argv0)
{
    if (const QByteArray exe = linkedExecutable(); exe.startsWith('/'))
        return FileName::Parent(exe);
    // Without /proc: the path the program was started by, when it names one.
    if (argv0 && std::strchr(argv0, '/')) {
        if (char* resolved = ::realpath(argv0, nullptr)) {
            const QByteArray path(resolved);
            std::free(resolved);
            return FileName::Parent(path);
        }
    }
    return {};
}

void SetAppPath(const QByteArray& programFolder)
{
    QByteArray folder = programFolder;
    if (!folder.endsWith('/'))
        folder += '/';
    g_appPath = FileName::Shown(folder);
    GroupStoreSetProgramFolder(folder);
}

void SetAppPath(const QString& programFolder)
{
    SetAppPath(QFile::encodeName(programFolder));
}

QString WithTrailingBackslash(const QString& path)
{
    if (path.endsWith(kSeparator))
        return path;
    return path + kSeparator;
}
