#pragma once
// What the process logger holds, for tests that check what was logged.

#include <QStringList>

#include "model/global.h"

namespace test_support {

// The messages logged at `level`, oldest first.
inline QStringList linesAt(LogLevel level) {
    QStringList out;
    for (const LogLine& l : Global::logger().lines())
        if (l.level == level) out << l.message;
    return out;
}

}  // namespace test_support
