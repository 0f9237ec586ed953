#include "store/AppPath.h"

#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "store/GroupStore.h"

#include <QFile>

#include <cstring>

namespace {
QString g_appPath;
constexpr QChar kSeparator = QLatin1Char('/');

} // namespace

const QString& AppPath()
{
    return g_appPath;
}

QByteArray ExecutableFolder(const char* argv0)
{
    // The target of the link /proc/self/exe: the executable's path as the kernel knows it.
    if (const QByteArray exe = PosixFile::LookAt("/proc/self/exe").linkTarget; exe.startsWith('/'))
        return FileName::Parent(exe);
    // Without /proc: the path the program was started by, when it names one.
    if (argv0 && std::strchr(argv0, '/')) {
        if (const std::optional<QByteArray> path = PosixFile::RealPath(argv0))
            return FileName::Parent(*path);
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
