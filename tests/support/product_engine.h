// The local engine as Tidewell starts it (EmbeddedRcloneManager: its job expiry, its flags, its collector
// pace), selected as the internal connection with the credentials the manager stored.
#pragma once

#include <QString>
#include <memory>

#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/rc_credentials.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "util/secure_shared_preferences.h"

namespace test_support::product_engine {

// Starts the engine and makes it the selected connection; false when it did not start.
inline bool startAndSelect() {
    EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
    if (!awaitTask(manager.start(QString(), QString(), QString(), RcloneEngine::executable()))) {
        // What the manager last heard of the engine, for the failure's report.
        qWarning("the engine did not start: %s", qPrintable(manager.lastStartError));
        return false;
    }
    const rc_credentials::Credentials credentials =
        rc_credentials::localEngineCredentials(*SecureSharedPreferences::instanceIfOpened());
    auto internal = std::make_shared<ConnectionInfo>();
    internal->isInternal = true;
    internal->displayName = ConnectionInfo::kInternalDisplayName;
    internal->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(manager.port);
    internal->userName = credentials.user;
    internal->password = credentials.password;
    internal->useAccount = true;
    internal->resetControllers();
    ConnectionController& connections = ConnectionController::instance();
    awaitTask(connections.setInternalConnection(internal));
    connections.setSelectedForTests(internal);
    return true;
}

}  // namespace test_support::product_engine
