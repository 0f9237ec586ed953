/*
 * Holds the program folder in a string for this file alone. SetAppPath sets it, with one trailing
 * separator, and also hands it to the group store as filesystem-encoded bytes. AppPath stays empty
 * until SetAppPath has run.
 */
#include "startup/AppPath.h"

#include "store/GroupStore.h"

#include <QFile>

namespace {
QString g_appPath;
constexpr QChar kSeparator = QLatin1Char('/');
} // namespace

const QString& AppPath()
{
    return g_appPath;
}

void SetAppPath(const QString& programFolder)
{
    g_appPath = WithTrailingBackslash(programFolder);
    GroupStoreSetProgramFolder(QFile::encodeName(g_appPath));
}

QString WithTrailingBackslash(const QString& path)
{
    if (path.endsWith(kSeparator))
        return path;
    return path + kSeparator;
}
