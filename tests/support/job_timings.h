#pragma once
// Job status timings for the tests that run jobs on the real engine.

#include <chrono>

#include "controller/provider/job_status_provider.h"

namespace test_support {

// Every step in tens of milliseconds: a job starts, is polled and publishes its folders at once.
inline JobStatusNotifier::Timings quickJobTimings() {
    using namespace std::chrono_literals;
    return {.queueInterval = 20ms, .fastPoll = 20ms, .slowPoll = 20ms, .statusInterval = 40ms, .publishDelay = 50ms,
            .removePathDelay = 10ms};
}

// Quick too, but slow enough that a test sees a job queued before it runs (the explorer's tests).
inline JobStatusNotifier::Timings explorerJobTimings() {
    using namespace std::chrono_literals;
    return {.queueInterval = 100ms, .fastPoll = 100ms, .slowPoll = 100ms, .statusInterval = 100ms,
            .publishDelay = 50ms, .removePathDelay = 100ms};
}

}  // namespace test_support
