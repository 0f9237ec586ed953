#include "store/AppPath.h"

#include "platform/FileKinds.h"
#include "platform/FileName.h"

#include <cstring>

namespace {
constexpr QChar kSeparator = QLatin1Char('/');
} // namespace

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

QString WithTrailingBackslash(const QString& path)
{
    if (path.endsWith(kSeparator))
        return path;
    return path + kSeparator;
}
