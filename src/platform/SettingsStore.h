#pragma once

#include <QByteArray>
#include <QString>

// The per-user settings store: text values addressed by application, section and key, kept in
// the platform's native settings format for the user, in one file per application.
namespace SettingsStore {

// The user's settings file of `application`.
QByteArray FileOf(const QString& application);

// Never fails: a file that cannot be read, or that is no regular file, reads as absent, so the
// default comes back.
QString Read(const QString& application, const QString& section, const QString& key,
             const QString& defaultValue);

// Raises a RunError when the value could not be stored.
void Save(const QString& application, const QString& section, const QString& key,
          const QString& value);

} // namespace SettingsStore
