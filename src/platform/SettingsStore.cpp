#include "platform/SettingsStore.h"

#include "platform/FileKinds.h"
#include "platform/FileName.h"
#include "platform/RunError.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace {

QString keyPath(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

// Why the store in `file` cannot be used, or nothing when it can. QSettings waits without end
// for a lock it can neither take nor read: its lock file beside the store must be a regular file
// or absent, and is never taken through a link. The store itself must be a regular file (or a
// link to one) or absent: reading a pipe would wait for ever.
std::optional<RunError> unusable(const QByteArray& file)
{
    try {
        PosixFile::RequireRegularOrAbsent(file);
    } catch (const RunError& e) {
        return e;
    }
    const QByteArray lock = file + ".lock";
    struct stat st = {};
    if (::lstat(lock.constData(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(RunError::fromErrno(errno, lock));
    const char* kind = S_ISREG(st.st_mode)    ? nullptr
                       : S_ISLNK(st.st_mode)  ? "a symbolic link"
                       : S_ISDIR(st.st_mode)  ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a named pipe"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    if (!kind)
        return std::nullopt;
    return RunError::withReason(
        RunErrorNo::PathFileAccess,
        FileName::ShownPath(lock) +
            QStringLiteral(" is %1, not a regular file").arg(QLatin1String(kind)));
}

// The settings of `file`, which has been found usable.
QSettings settingsIn(const QByteArray& file)
{
    return QSettings(QFile::decodeName(file), QSettings::NativeFormat);
}

} // namespace

QByteArray SettingsStore::FileOf(const QString& application)
{
    // Where QSettings keeps the native user settings of an organisation named `application`.
    return QFile::encodeName(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
        application + QStringLiteral(".conf"));
}

QString SettingsStore::Read(const QString& application, const QString& section, const QString& key,
                            const QString& defaultValue)
{
    const QByteArray file = FileOf(application);
    if (unusable(file))
        return defaultValue;
    const QSettings settings = settingsIn(file);
    const QVariant value = settings.value(keyPath(section, key), defaultValue);
    if (settings.status() != QSettings::NoError)
        return defaultValue;
    return value.toString();
}

void SettingsStore::Save(const QString& application, const QString& section, const QString& key,
                         const QString& value)
{
    const QByteArray file = FileOf(application);
    if (const std::optional<RunError> why = unusable(file))
        throw *why;
    {
        QSettings settings = settingsIn(file);
        settings.setValue(keyPath(section, key), value);
        settings.sync();
        if (settings.status() == QSettings::AccessError)
            throw RunError::withReason(RunErrorNo::PermissionDenied,
                                       FileName::ShownPath(file) +
                                           QStringLiteral(": the settings file cannot be written"));
    }
    // A file that could not be read before may still have been written whole, which is what
    // counts: the save worked when the value reads back.
    const QSettings check = settingsIn(file);
    if (check.status() != QSettings::NoError || check.value(keyPath(section, key)) != value)
        throw RunError::withReason(RunErrorNo::PathFileAccess,
                                   FileName::ShownPath(file) +
                                       QStringLiteral(": the value did not read back as saved"));
}
