#include "controller/connection_controller.h"

#include <memory>

namespace {
std::unique_ptr<ConnectionController>& slot() {
    static std::unique_ptr<ConnectionController> instance;
    return instance;
}
}  // namespace

ConnectionController& ConnectionController::instance() {
    if (!slot()) slot().reset(new ConnectionController());
    return *slot();
}

void ConnectionController::resetForTests() { slot().reset(new ConnectionController()); }
