#pragma once

#include <QString>

// The per-user settings store: text values addressed by application, section and key, kept in
// the platform's native settings format for the user. Failures raise a RunError.
namespace SettingsStore {

QString Read(const QString& application, const QString& section, const QString& key,
             const QString& defaultValue);
void Save(const QString& application, const QString& section, const QString& key,
          const QString& value);

} // namespace SettingsStore
