#pragma once
// The number of files that the running folder comparison expects to retrieve; the file count requests add to
// it, one per side.

#include "base/notifier.h"
#include "base/state_scope.h"

class CompareRetrievingNotifier : public Notifier<qint64> {
    Q_OBJECT
public:
    CompareRetrievingNotifier() : Notifier<qint64>(0) {}
    // Adds `count` to the running total and publishes the new total.
    void addFileCount(qint64 count) { setState(state() + count); }
    // Starts the total again at 0 and publishes it.
    void clearValue() { setState(0); }
};

inline const Provider<CompareRetrievingNotifier> compareRetrievingProvider{
    "compareRetrievingProvider", [](StateScope&) { return std::make_unique<CompareRetrievingNotifier>(); }};
