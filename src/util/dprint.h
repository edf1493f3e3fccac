#pragma once
// The one way code writes to the application log.

#include <QString>

namespace dprint {
// `level` is one of "debug", "error", "warning", "info", "verbose", "critical"; any other text throws
// std::invalid_argument("Invalid log level: <level>") and logs nothing.
void appLog(const QString& level, const QString& message);
void appLogDebug(const QString& message);
void appLogInfo(const QString& message);
void appLogWarning(const QString& message);
void appLogError(const QString& message);
}  // namespace dprint
