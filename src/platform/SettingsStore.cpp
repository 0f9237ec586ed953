#include "platform/SettingsStore.h"

#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "platform/RunError.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString keyPath(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

// The settings of `file`, which has been found to be a regular file or absent: QSettings would
// wait for ever on a pipe put in its place.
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
    try {
        PosixFile::RequireRegularOrAbsent(file);
    } catch (const RunError&) {
        return defaultValue;
    }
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
    PosixFile::RequireRegularOrAbsent(file);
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
