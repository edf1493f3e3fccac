/*
 * Writes a detached task's failure to the application log, as in "task failed: unknown error".
 */
#include "base/task.h"

#include "base/app_logger.h"

namespace task {
void reportDetachedFailure(const char* what, const QString& error) {
    AppLogger::instance().error(QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(what), error));
}
}  // namespace task
