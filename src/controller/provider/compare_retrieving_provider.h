#pragma once
// The number of files that the running folder comparison expects to retrieve; the file count requests add to
// it, one per side.

#include <optional>

#include "base/notifier.h"
#include "base/state_scope.h"

class CompareRetrievingNotifier : public Notifier<qint64> {
    Q_OBJECT
public:
    CompareRetrievingNotifier() : Notifier<qint64>(0) {}
    // Adds `count` to the running total and publishes the new total. A count asked for by an earlier run
    // (`forRun` is not the current run) is dropped: the total belongs to the run that shows it.
    void addFileCount(qint64 count, std::optional<quint64> forRun = std::nullopt) {
        if (forRun && *forRun != run_) return;
        setState(state() + count);
    }
    // Starts the total again at 0 for a new run and publishes it.
    void clearValue() {
        ++run_;
        setState(0);
    }
    // The run that the total belongs to (changes with each clearValue).
    quint64 run() const { return run_; }

private:
    quint64 run_ = 0;
};

inline const Provider<CompareRetrievingNotifier> compareRetrievingProvider{
    "compareRetrievingProvider", [](StateScope&) { return std::make_unique<CompareRetrievingNotifier>(); }};
