#pragma once
// How an engine call ended: the status of an entry of the engine-call log and of its error text.

#include <QString>

enum class OperationStatus { success, failed, exception };
// "OperationStatus." and the value's name.
QString operationStatusText(OperationStatus status);
