#pragma once
// The jobs of every window on the one engine of the main instance. Before that engine ends (the quit, a
// restart, a self-update) the main instance names the transfers of all windows in one question and has every
// window stop its own jobs through the engine, each recording them in its own history; a further window asks
// the main instance to restart the engine instead of ending it itself.
//
// Over the instance socket (see comm_server.h):
//   main -> further  "running_transfers"  answered "running_transfers:" + a JSON array of names ("unknown"
//                                          before the window's page exists)
//   main -> further  "stop_jobs"          answered "jobs_stopped:<stopped>:<interrupted>" once they are stopped
//   main -> further  "engine_restarted"   the stored internal connection names the new engine: take it now
//   further -> main  "restart_engine"     answered "restart_engine:<outcome>" (see RestartOutcome)

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

class CommServer;
class CommClient;
class StateScope;

namespace window_jobs {

// The main instance's server of further windows (start-up sets it; none in a further window).
void setServer(CommServer* server);
CommServer* server();

// How long a window is given to name its transfers.
inline constexpr std::chrono::milliseconds kNamesTimeout{3000};

// The transfers of this process, then those of every further window, in the order of the windows.
QCoro::Task<QStringList> transfersOfAllWindows(StateScope* scope,
                                               std::chrono::milliseconds perWindow = kNamesTimeout);

// Stops the jobs of every further window (each records its own) and of this process, all at once; ends
// within `limit` and a little more, however many windows and jobs there are.
QCoro::Task<void> stopJobsOfAllWindows(StateScope* scope, std::chrono::milliseconds limit);

// What a further window does when asked: names its transfers, stops its jobs.
QCoro::Task<QStringList> namesForMainWindow(StateScope& scope);
QCoro::Task<QString> stopForMainWindow(StateScope& scope);

// The outcomes of a restart that a further window asked for.
namespace restart_outcome {
inline const QString kRestarted = QStringLiteral("restarted");
inline const QString kCancelled = QStringLiteral("cancelled");
inline const QString kFailed = QStringLiteral("failed");
inline const QString kBusy = QStringLiteral("busy");
}  // namespace restart_outcome

// The question's list of transfers: one per line, each after a bullet.
QString transferList(const QStringList& names);

}  // namespace window_jobs
