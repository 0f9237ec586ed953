#include "platform/SettingsStore.h"

#include "platform/RunError.h"

#include <QSettings>

namespace {

void raiseOnFailure(const QSettings& settings)
{
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw RunError::fromNumber(RunErrorNo::PermissionDenied);
    case QSettings::FormatError:
        throw RunError::withReason(RunErrorNo::PathFileAccess,
                                   QStringLiteral("the settings file cannot be read"));
    }
}

QString keyPath(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

} // namespace

QString SettingsStore::Read(const QString& application, const QString& section, const QString& key,
                            const QString& defaultValue)
{
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, application);
    raiseOnFailure(settings);
    return settings.value(keyPath(section, key), defaultValue).toString();
}

void SettingsStore::Save(const QString& application, const QString& section, const QString& key,
                         const QString& value)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, application);
    settings.setValue(keyPath(section, key), value);
    settings.sync();
    raiseOnFailure(settings);
}
