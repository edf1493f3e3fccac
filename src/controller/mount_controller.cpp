/*
 * Keeps one process-wide controller that asks the API for the mount options and publishes them
 * through stateChanged. A reply passes three checks before it is stored: the controller still
 * exists, the reply is not empty, and the engine is still the selected one.
 */
#include "controller/mount_controller.h"

#include <QPointer>
#include <memory>

#include "controller/api.h"
#include "controller/selection_guard.h"
#include "util/dprint.h"

namespace {
std::unique_ptr<MountController>& mountControllerSlot() {
    static std::unique_ptr<MountController> instance;
    return instance;
}
}  // namespace

MountController& MountController::instance() {
    if (!mountControllerSlot()) mountControllerSlot().reset(new MountController());
    return *mountControllerSlot();
}

// Destroys the previous controller, so references from an earlier instance() call must not be used
// afterwards.
void MountController::resetForTests() { mountControllerSlot().reset(new MountController()); }

QCoro::Task<void> MountController::init() { co_await fetchMountOptions(); }

QCoro::Task<void> MountController::fetchMountOptions() {
    QPointer<MountController> self(this);
    // Made before the request, so that the later check covers the whole wait.
    const SelectionGuard guard;
    const Json reply = co_await API::fetchMountOptions();
    if (!self || reply.empty()) co_return;
    if (!guard.stillSelected()) {
        dprint::appLogDebug(QStringLiteral("fetchMountOptions - dropped the options of an engine no longer selected"));
        co_return;
    }
    options_ = MountOptions::fromJson(reply);
    emit stateChanged();
}
