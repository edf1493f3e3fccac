#pragma once
// Where the engine's log file goes by default.

#include <QString>

namespace settings_paths {
// The default folder of the engine log file: the user's Documents folder.
QString defaultLogFolderPath();
}  // namespace settings_paths
