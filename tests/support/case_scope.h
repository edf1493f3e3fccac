#pragma once
// The start of a test case over a real engine, for the tests that work through a root scope of their own.

#include <memory>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/provider/file_item_provider.h"
#include "support/rclone_engine.h"

namespace test_support {

// Resets the wiring, selects `engine`, and makes a new root scope (set as the root state, with no view) with
// an empty listing cache. The caller keeps the scope for the case.
inline std::unique_ptr<StateScope> selectWithNewScope(const RcloneEngine& engine) {
    app_wiring::resetForTests();
    engine.select();
    auto scope = std::make_unique<StateScope>();
    root_state::setRootStateRef(scope.get(), nullptr);
    file_item_provider::clearCacheForTests();
    return scope;
}

}  // namespace test_support
