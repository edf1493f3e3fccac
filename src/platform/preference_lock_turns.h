#pragma once
// The turns this process has asked for at preference lock files, in order: how long each was ready to wait
// for another process's write to end, in milliseconds (0: it took the lock only if it was free at once).

#include <QList>

namespace preference_lock {
QList<int> turnWaitsAsked();
}  // namespace preference_lock
