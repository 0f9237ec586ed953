#pragma once

#include <QByteArray>
#include <QString>

// The per-user settings store: text values addressed by application, section and key, kept in
// the platform's native settings format for the user, in one file per application.
namespace SettingsStore {

// The user's settings file of `application`.
QByteArray FileOf(const QString& application);

// Never fails: a file that cannot be read, or that is no regular file, reads as absent, so the
// default comes back; so does a file whose lock beside it ("<file>.lock") is anything but a
// regular file or absent, since that lock could never be taken. Never waits.
QString Read(const QString& application, const QString& section, const QString& key,
             const QString& defaultValue);

// Raises a RunError when the value could not be stored, or at once, saying what is in the way,
// when the file or its lock is no regular file.
void Save(const QString& application, const QString& section, const QString& key,
          const QString& value);

} // namespace SettingsStore
