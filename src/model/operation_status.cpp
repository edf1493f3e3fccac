/*
 * Maps the outcome of an engine call to a fixed text; a value outside the enumerators gives an
 * empty one.
 */
#include "model/operation_status.h"

QString operationStatusText(OperationStatus status) {
    switch (status) {
        case OperationStatus::success: return QStringLiteral("OperationStatus.success");
        case OperationStatus::failed: return QStringLiteral("OperationStatus.failed");
        case OperationStatus::exception: return QStringLiteral("OperationStatus.exception");
    }
    return QString();
}
