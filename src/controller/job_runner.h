#pragma once
// The job runner: running a saved job on the selected engine: the start of a run, its hand-over to the job status holder and
// the end step that completes the run's history row and stamps the job.
//
// A run carries everything it needs from its start to its end step in its own record; nothing is kept
// between runs. The end step runs under the job status holder's queue lock: it hands over no job and waits
// for nothing that does.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include "base/json.h"
#include "base/notifier.h"
#include "controller/api.h"
#include "db/job.h"

class StateScope;

namespace job_run {

struct RunSyncOptions {
    bool scheduledRun = false;
    bool withResync = false;
    // Called once the engine has answered the start request: its job number, or -1 when the request failed.
    std::function<void(qint64 jobNumber)> onRequestAnswered = nullptr;
};

// What a run of a job sends: the engine paths of its row and the options of its configuration document.
struct SyncPlan {
    QString src;
    QString dst;
    bool dstIsLocal = false;
    bool bidirectional = false;  // a job of type 8
    API::SyncOptions options;
};
// Why a job cannot run, in words for the user.
class RunRefused : public std::runtime_error {
public:
    explicit RunRefused(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

// A job whose run is under way, in this process or in another window on the same database: its second start
// is refused.
class RunAlreadyRunning : public RunRefused {
public:
    using RunRefused::RunRefused;
};

// Throws RunRefused for a document that cannot be read and for a source or destination path that starts with
// "-" (it would reach a command run as an engine flag).
SyncPlan planSync(const Job& job, bool withResync = false);

// The engine's configuration file for a command run ("core/command" runs rclone again without the daemon's
// own file). An engine that does not tell it runs the command with its default file; for the engine this
// application started, the configured file is the one the engine was started with.
QCoro::Task<QString> commandConfigPath();

// The parameters of a run's usage event: "src" and "dst" (the remote types of the job's source and
// destination, null when unknown) and "1_to_n" (the job has child jobs).
Json usageParameters(const Job& job, bool hasChildJobs);

// Starts one run of `job`; false without a job. Returns true once the request is on its way; the engine's
// answer is not waited for. A job that planSync refuses, or a missing state handle, throws
// std::runtime_error before anything is sent; a job that is running already throws RunAlreadyRunning.
//
// A run of a saved job is running from this call until its last engine job has ended: the deletion check of
// a bidirectional run (a dry run), the run's own job and the check after a short bidirectional run; not until
// its record is written (that may wait for a busy database). Meanwhile
// the job is claimed, in this process and, through a lock file beside the schedule's claims, for every other
// window on the same database; a process that ends lets its claims go.
bool runSync(std::optional<Job> job, StateScope* scope, RunSyncOptions options = {});

// Where a run of the job `jobId` is under way. A run that a process which ended (killed, crashed) left with
// its engine job counts as elsewhere until the engine tells that job has ended; meanwhile it is looked into,
// and followed here to its end while the engine still runs it.
enum class RunPlace { none, here, elsewhere };
RunPlace runPlace(qint64 jobId);
// Stops the runs of these jobs that this process runs (the check under way, the engine job) and waits, at
// most `wait`, until they have ended; true when none of them runs here any more.
QCoro::Task<bool> stopRuns(QList<qint64> jobIds, std::chrono::milliseconds wait);

// Records a run of `job` that could not start (a RunRefused reason): a history row "error" with the
// reason, and the user told (the desktop notification for a scheduled run, else the global alert).
void reportRefusedRun(const Job& job, StateScope* scope, const QString& reason, bool scheduledRun);

// The runs that an earlier process of the application left "running" in the history (it ended while they
// ran), settled from the engine's own status of their jobs: a job that the engine still knows (the same
// number with the same start) is followed again to its end like a run of this process; a run whose job the
// engine does not know (it ended since, or another engine runs now) is recorded as "interrupted". A run
// followed again holds its job's claim like a run started here; one that another live window follows is
// left to it, and one whose end is kept beside the database is recorded from there. Only rows that began
// before `before` and whose job belongs to the selected connection are looked at. The main instance settles
// them once at start, after writing the records that ended processes kept (pending_records).
QCoro::Task<void> settleRunsLeftRunning(StateScope* scope, QDateTime before);

// What stopping the jobs before their engine ends did.
struct EngineEndStop {
    int stopped = 0;      // stopped through the engine (it removes the files they had begun)
    int interrupted = 0;  // the engine did not answer the stop: recorded as "interrupted"
};
struct StopJobsOptions {
    // The whole stop (the requests, the wait for the ends, the records) takes at most this long; unset:
    // Timings::engineEndStopWait.
    std::optional<std::chrono::milliseconds> limit;
};
// Before the engine that runs them ends (a quit that stops it, a restart, a self-update): every engine job
// that this process follows is stopped through the engine, all at once, and their ends are waited for, so
// that the engine removes the files they had begun before it is stopped itself. The runs among them are
// recorded as "stopped" and their groups stored as stopped. A job whose stop the engine does not answer
// (an engine that hangs) is recorded as "interrupted" and its group is not asked for: the whole stop ends
// within the limit however many jobs run.
QCoro::Task<EngineEndStop> stopJobsBeforeEngineEnds(StateScope* scope, StopJobsOptions options = {});

// The transfers that this process follows and that have not ended, each named as the user knows it: a
// saved job by its title, any other by its kind, source and destination.
QCoro::Task<QStringList> runningTransferNames(StateScope* scope);
// Whether this process's per-job statistics list a job (what the windows have long told each other).
bool followsJobs(StateScope& scope);

struct RunFromManagerOptions {
    bool withResync = false;
};
// The job manager's Run: the job, then each child job in order. Once the engine has given the job a number,
// the dialog around `context` closes and the "started" message shows for 3 s; when the start failed, or the
// job cannot run at all (RunRefused), the reason shows instead and the dialog stays open.
void runSyncAndShowSnackBar(QObject* context, StateScope* scope, std::optional<Job> job,
                            std::optional<QList<Job>> childJobs, RunFromManagerOptions options = {});

// The errors of an engine command run: the request's failure, else the "error" messages of its log, else,
// for a command that failed outside its log, the engine's own lines. Empty: the command ran without error.
QStringList commandErrors(const API::CommandRunResult& result);

// Scans the JSON log of an engine command run: {"error": bool, "details": [texts]}. An object with "level"
// "error" adds its "msg"; a text that does not decode marks an error and ends the scan.
Json collectRunResult(const QString& output);

// The completion notification of a finished run, as the end step builds it.
struct CompletionNotice {
    QString title;
    QString body;
    QStringList lines;  // status, files, bytes, execution type
    QString payload;    // the job group's name, "job/<number>"
};
// What shows the notice on the desktop; none installed: nothing is shown.
using CompletionNotifier = std::function<QCoro::Task<void>(CompletionNotice notice)>;
void setCompletionNotifier(CompletionNotifier notifier);

// The waits of a run. The defaults are the product's; tests shorten them.
struct Timings {
    std::chrono::milliseconds notificationDelay{1000};
    int startedMessageMs = 3000;
    // The end step's own status request about the ended job (never longer than the head time-out).
    std::chrono::milliseconds statusCheckTimeout{5000};
    // How long stopping the jobs before their engine ends may take in all (the requests and the wait for
    // the ends), and how long one stop request waits for the engine's answer.
    std::chrono::milliseconds engineEndStopWait{6000};
    std::chrono::milliseconds stopRequestTimeout{3000};
    // A record of a run that the database did not take (full disk, read-only, locked) is written again this
    // often until it is taken.
    std::chrono::milliseconds recordRetry{5000};
};
Timings timings();
void setTimingsForTests(Timings timings);
// The runs whose record is being written now (a start or an end, written again while the database does not
// take it).
int recordsInFlight();
// The runs whose record is being written now, each as "<title> (<start>)": their records are kept beside the
// database, and a quit leaves them to the next start.
QStringList runsNotRecorded();
// The run ends recorded in this process so far: it changes once a run's row is completed and its job's last
// execution stamped, which may come after the run's transfers have been published.
Notifier<int>& endsRecorded();
// Forgets which scheduled jobs' refusals the user has been told of, and lets go of the claims of runs that
// have not ended.
void resetForTests();

}  // namespace job_run
