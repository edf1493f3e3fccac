#pragma once
// The jobs of every window on the one engine of the main instance. Before that engine ends (the quit, a
// restart, a self-update) the main instance names the transfers of all windows in one question and has every
// window stop its own jobs through the engine, each recording them in its own history; a further window asks
// the main instance to restart the engine instead of ending it itself.
//
// Over the instance socket (see comm_server.h):
//   main -> further  "running_transfers"  answered "running_transfers:" + a JSON array of names ("unknown"
//                                          before the window's page exists)
//   main -> further  "stop_jobs"          answered "jobs_stopped:<stopped>:<interrupted>" once they are
//   stopped main -> further  "engine_restarted"   the stored internal connection names the new engine: take
//   it now further -> main  "restart_engine"     answered "restart_engine:<outcome>" (see RestartOutcome)

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

class CommServer;
class CommClient;
class StateScope;

namespace window_jobs {

// The main instance's server of further windows (start-up sets it; none in a further window). Unset, the
// window routines' server.
void setServer(CommServer* server);
CommServer* server();

// How long a window is given to name its transfers.
inline constexpr std::chrono::milliseconds kNamesTimeout{3000};

// The transfers running in the windows of this application.
struct Transfers {
    QStringList names;         // this process's first, then those of each further window in its order
    bool running = false;      // some window runs jobs, also one that could not name them
};
// Asks every further window at once. A window that does not name its transfers in time (or cannot yet) is
// asked "has_jobs_running" instead; its "yes" counts as running without names. This process's per-job
// statistics count as well.
QCoro::Task<Transfers> transfersOfAllWindows(StateScope* scope,
                                             std::chrono::milliseconds perWindow = kNamesTimeout);

// Stops the jobs of the further windows `windows` (all when none are given; each records its own) and of this
// process, all at once; ends within `limit` and a little more, however many windows and jobs there are.
QCoro::Task<void> stopJobsOfAllWindows(StateScope* scope, std::chrono::milliseconds limit,
                                       std::optional<QList<int>> windows = std::nullopt);
// The further windows have stopped their jobs for the end that follows (the quit asked them): the next stop
// of all windows stops only this process's.
void markWindowsStopped();

// What a further window does when asked: names its transfers, stops its jobs.
QCoro::Task<QStringList> namesForMainWindow(StateScope& scope);
QCoro::Task<QString> stopForMainWindow(StateScope& scope);

// The outcomes of a restart that a further window asked for. "restarted" and "failed" may be followed by ":" and
// a text: the flags the engine was started without because it does not know them, or why it failed.
namespace restart_outcome {
inline const QString kRestarted = QStringLiteral("restarted");
inline const QString kCancelled = QStringLiteral("cancelled");
inline const QString kFailed = QStringLiteral("failed");
inline const QString kBusy = QStringLiteral("busy");
}  // namespace restart_outcome

// The question's list of transfers: one per line, each after a bullet.
QString transferList(const QStringList& names);

}  // namespace window_jobs
