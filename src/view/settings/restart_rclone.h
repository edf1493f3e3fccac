#pragma once
// Restarting the local engine with the stored engine settings, behind a spinner, with an alert of the outcome.

#include <QCoroTask>
#include <QString>

class SettingsState;

namespace restart_rclone {
// The engine's log file: the folder and the file name joined (an empty folder gives the bare name).
QString logFilePath(const SettingsState& state);
// Sends "click_confirm_restart_rclone", shows the spinner, restarts the engine with `state`'s engine settings
// (the current connection is selected again), then alerts "Rclone restarted" or "Failed to restart rclone"
// on the main window. True when the engine runs afterwards.
QCoro::Task<bool> handleProceedRestart(SettingsState state);
}  // namespace restart_rclone
