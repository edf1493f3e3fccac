#pragma once
// The local engine's settings as start-up reads them from the preference store.

#include <QString>

class PreferenceStore;

struct RcloneSettings {
    bool logEnabled = false;
    QString logFilePath;
    QString logLevel;
    QString globalFlags;
    QString configPath;
    QString rclonePath;
};

namespace rclone_settings {
// Logging off leaves the log file and level empty; the log folder defaults to the Documents folder when
// absent or empty, the file name to "rclone.log" when absent; the flags default to "--s3-directory-markers".
RcloneSettings loadRcloneSettings(const PreferenceStore& preferences);
}  // namespace rclone_settings
