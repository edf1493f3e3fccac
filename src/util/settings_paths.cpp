/*
 * Asks Qt for the folder's path, without creating the folder.
 */
#include "util/settings_paths.h"

#include <QStandardPaths>

namespace settings_paths {
QString defaultLogFolderPath() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }
}  // namespace settings_paths
