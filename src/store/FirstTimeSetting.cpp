/*
 * The flag is kept as text under the application's Popups section: a missing value reads as "1",
 * so the flag stays set until it is cleared to "0".
 */
#include "store/FirstTimeSetting.h"

#include "platform/SettingsStore.h"

namespace {
const QString kApplication = QStringLiteral("Quillbox");
const QString kSection = QStringLiteral("Popups");
const QString kKey = QStringLiteral("ShowNewGroup");
} // namespace

bool FirstTimeFlagRead()
{
    return SettingsStore::Read(kApplication, kSection, kKey, QStringLiteral("1")) ==
           QLatin1String("1");
}

void FirstTimeFlagClear()
{
    SettingsStore::Save(kApplication, kSection, kKey, QStringLiteral("0"));
}
