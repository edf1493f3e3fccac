#pragma once
// Process-wide values, each made on first use.

#include <QString>

#include "util/app_logger.h"

namespace Global {
AppLogger& logger();
// The id of this run: the first 8 characters of a random UUID.
const QString& sessionId();
// This run's temporary folder ("tidewell" and a unique suffix in the system's temporary folder).
const QString& tempFolder();
// Deletes the temporary folder with everything in it, when it was made.
void removeTempFolder();
}  // namespace Global
