#include "base/task.h"

#include "util/dprint.h"

namespace task {
void reportDetachedFailure(const char* what, const QString& error) {
    dprint::appLogError(QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(what), error));
}
}  // namespace task
