/*
 * Turns stored preferences into one RcloneSettings value, filling in defaults for absent keys; it
 * only reads the store.
 */
#include "controller/rclone_settings.h"

#include <QDir>

#include "controller/provider/settings_state.h"
#include "platform/preference_store.h"
#include "util/rclone_path.h"

namespace rclone_settings {

RcloneSettings loadRcloneSettings(const PreferenceStore& p) {
    namespace k = settings_keys;
    RcloneSettings s;
    s.logEnabled = p.getBool(k::rcloneLogEnabled).value_or(false);
    if (s.logEnabled) {
        QString folder = p.getString(k::rcloneLogFolder).value_or(QString());
        // value_or covers only an absent key, so a folder stored as empty text needs this second
        // test.
        if (folder.isEmpty()) folder = rclone_path::getDefaultLogFolderPath();
        const QString name = p.getString(k::rcloneLogFileName).value_or(SettingsState::kDefaultLogFileName);
        s.logFilePath = QDir(folder).filePath(name);
        s.logLevel = p.getString(k::rcloneLogLevel).value_or(QString());
    }
    // Flags stored as empty text stay empty; the default stands in only for an absent key.
    s.globalFlags = p.getString(k::rcloneGlobalFlags).value_or(SettingsState::kDefaultGlobalFlags);
    s.configPath = p.getString(k::rcloneConfigLocation).value_or(QString());
    s.rclonePath = p.getString(k::rcloneLocation).value_or(QString());
    return s;
}

}  // namespace rclone_settings
