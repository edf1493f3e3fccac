#include "util/dprint.h"

#include <stdexcept>

#include "model/global.h"

namespace dprint {
void appLog(const QString& level, const QString& message) {
    AppLogger& log = Global::logger();
    if (level == QLatin1String("debug")) log.debug(message);
    else if (level == QLatin1String("error")) log.error(message);
    else if (level == QLatin1String("warning")) log.warning(message);
    else if (level == QLatin1String("info")) log.info(message);
    else if (level == QLatin1String("verbose")) log.verbose(message);
    else if (level == QLatin1String("critical")) log.critical(message);
    else throw std::invalid_argument(("Invalid log level: " + level).toStdString());
}
void appLogDebug(const QString& message) { Global::logger().debug(message); }
void appLogInfo(const QString& message) { Global::logger().info(message); }
void appLogWarning(const QString& message) { Global::logger().warning(message); }
void appLogError(const QString& message) { Global::logger().error(message); }
}  // namespace dprint
