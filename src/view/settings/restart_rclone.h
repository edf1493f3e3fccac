#pragma once
// Restarting the local engine with the stored engine settings, behind a spinner, with an alert of the outcome.

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

class SettingsState;

namespace restart_rclone {
// The engine's log file: the folder and the file name joined (an empty folder gives the bare name).
QString logFilePath(const SettingsState& state);
struct RestartOptions {
    // The user has already confirmed, with the transfers named (the restart button's question).
    bool confirmed = false;
};
// Sends "click_confirm_restart_rclone", shows the spinner, restarts the engine with `state`'s engine settings
// (the current connection is selected again), then alerts "Rclone restarted" or "Failed to restart rclone"
// on the main window. True when the engine runs afterwards.
//
// The engine is the main window's: in the main instance, while transfers run in any window (and the user
// has not confirmed yet), it first asks, naming them, and every window's jobs are stopped through the engine
// before it ends; afterwards every further window is told to take the new engine. A further window asks the
// main instance to do all that and shows the outcome; it never ends the engine itself.
QCoro::Task<bool> handleProceedRestart(SettingsState state, RestartOptions options = {});
// The restart button's question: the warning, with the running transfers of every window named.
QString restartQuestion(const QWidget* context, const QStringList& transfers);
// The main instance's answer to a further window's "restart_engine": brings the main window forward, asks
// about the running transfers there, restarts with the stored settings; an outcome of window_jobs.
QCoro::Task<QString> restartForFurtherWindow();
}  // namespace restart_rclone
