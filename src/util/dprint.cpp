/*
 * Passes messages to the shared AppLogger instance, either at a level named by text or through a
 * function fixed to one level.
 */
#include "util/dprint.h"

#include <stdexcept>

#include "base/app_logger.h"

namespace dprint {
void appLog(const QString& level, const QString& message) {
    AppLogger& log = AppLogger::instance();
    // The level text must match exactly, case included: "Debug" passes every branch and ends in
    // the exception, so a level computed at run time needs checking first.
    if (level == QLatin1String("debug")) log.debug(message);
    else if (level == QLatin1String("error")) log.error(message);
    else if (level == QLatin1String("warning")) log.warning(message);
    else if (level == QLatin1String("info")) log.info(message);
    else if (level == QLatin1String("verbose")) log.verbose(message);
    else if (level == QLatin1String("critical")) log.critical(message);
    else throw std::invalid_argument(("Invalid log level: " + level).toStdString());
}
void appLogDebug(const QString& message) { AppLogger::instance().debug(message); }
void appLogInfo(const QString& message) { AppLogger::instance().info(message); }
void appLogWarning(const QString& message) { AppLogger::instance().warning(message); }
void appLogError(const QString& message) { AppLogger::instance().error(message); }
}  // namespace dprint
