#pragma once
// Sends a usage event from a screen without waiting for it.

#include <optional>

#include "base/json.h"
#include "base/task.h"
#include "controller/usage_data_collector.h"

namespace usage_event {
inline void log(const QString& name, std::optional<Json> params = std::nullopt) {
    task::startDetached(UsageDataCollector::instance().logEvent(name, std::move(params)), "usage event");
}
}  // namespace usage_event
