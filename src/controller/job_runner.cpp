#include "controller/job_runner.h"

#include <QCoroTimer>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>


#include "base/completion.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/cut_files.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/alert_provider.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/run_failure.h"
#include "controller/task_scheduler.h"
#include "controller/usage_data_collector.h"
#include "db/database_provider.h"
#include "db/history.h"
#include "db/pending_records.h"
#include "l10n/app_localizations.h"
#include "model/job_config.h"
#include "model/job_group_manager.h"
#include "platform/process_info.h"
#include "util/dprint.h"
#include "util/json_util.h"
#include "util/rclone_path.h"
#include "util/user_notice.h"

namespace job_run {
namespace {

Timings& currentTimings() {
    static Timings value;
    return value;
}
CompletionNotifier& completionNotifier() {
    static CompletionNotifier value;
    return value;
}

struct Run;

// ---- the claims of running jobs --------------------------------------------------------------------------

// The runs of this process by job id.
QHash<qint64, Run*>& localRuns() {
    static QHash<qint64, Run*> runs;
    return runs;
}

// The lock file of a running job, shared by every process on the same database; empty when there is no
// folder for it.
QString claimFile(qint64 jobId) {
    QString folder;
    try {
        folder = task_scheduler::claimsFolderFor(database_provider::getDatabasePath()) + QStringLiteral("/runs");
    } catch (const std::exception& e) {
        dprint::appLogWarning(QStringLiteral("The run claims have no folder: ") + QString::fromUtf8(e.what()));
        return {};
    }
    if (!QDir().mkpath(folder)) return {};
    return folder + QStringLiteral("/job-%1.claim").arg(jobId);
}

// What a claim file tells: the process that holds it (0: none) and that process's start mark, and, once the
// engine has started the run's job, its number and start in the engine of the connection it names.
struct ClaimRecord {
    qint64 owner = 0;
    QString mark;
    qint64 jobNumber = -1;
    QString engineStart;
    QString connection;
};
ClaimRecord readClaim(const QString& path) {
    ClaimRecord r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    r.owner = f.readLine(32).trimmed().toLongLong();
    r.mark = QString::fromLatin1(f.readLine(128).trimmed());
    const QByteArray number = f.readLine(32).trimmed();
    r.jobNumber = number.isEmpty() ? -1 : number.toLongLong();
    r.engineStart = QString::fromUtf8(f.readLine(128).trimmed());
    r.connection = QString::fromUtf8(f.readLine(1024).trimmed());
    return r;
}

// The process that holds the claim file at `path`, as the file names it; 0 when there is none or it names none.
// `mark`, when given, receives the start mark the file records for it (empty: none recorded).
qint64 claimOwner(const QString& path, QString* mark = nullptr) {
    const ClaimRecord r = readClaim(path);
    if (mark) *mark = r.mark;
    return r.owner;
}

// A claim file naming `owner` and its start `mark` is held by another process that still runs: the one that
// made it, not a later process that was given its id again after the maker ended (a crash leaves its file
// behind). A file without a mark, or a process whose start is unknown, goes by the id alone.
bool heldByAnotherLiveProcess(qint64 owner, const QString& mark) {
    if (owner <= 0 || owner == QCoreApplication::applicationPid() || !process_info::isAlive(owner)) return false;
    const QString started = process_info::startMark(owner);
    return mark.isEmpty() || started.isEmpty() || started == mark;
}

QString selectedConnectionName() {
    const ConnectionRef selected = ConnectionController::instance().selected();
    return selected ? selected->displayName : QString();
}

// A claim left by a process that ended (killed, crashed) while the engine ran its job: that job may still run
// in the engine this process drives, and until the engine has told otherwise the job is not free.
bool leftWithEngineJob(const ClaimRecord& r) {
    if (r.owner <= 0 || r.owner == QCoreApplication::applicationPid() || heldByAnotherLiveProcess(r.owner, r.mark))
        return false;
    return r.jobNumber > 0 && r.connection == selectedConnectionName();
}

// The jobs whose left claim is being looked into.
QSet<qint64>& claimsLookedInto() {
    static QSet<qint64> jobs;
    return jobs;
}
void lookIntoLeftClaim(qint64 jobId);

// Whether another process holds the claim of `jobId`: its claim file names a process that still runs, or one
// that ended while its engine job ran (that job is looked into: followed here to its end while the engine
// still runs it, else its run settled). A file left by a process that ended with no engine job is no claim.
bool claimedElsewhere(qint64 jobId) {
    const QString path = claimFile(jobId);
    if (path.isEmpty()) return false;
    const ClaimRecord r = readClaim(path);
    if (heldByAnotherLiveProcess(r.owner, r.mark)) return true;
    if (!leftWithEngineJob(r)) return false;
    lookIntoLeftClaim(jobId);
    return true;
}

// Makes the claim file of `jobId` for this process, in one step of the file system, so that of two processes
// only one makes it: false when a running process holds it. One left by a process that ended is taken over,
// unless it names an engine job other than `adopting` that may still run. `written` is false when the file
// could not be written at all (then no other process sees the claim).
bool makeClaimFile(const QString& path, bool* written, qint64 jobId, qint64 adopting = -1) {
    *written = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const qint64 self = QCoreApplication::applicationPid();
            f.write(QByteArray::number(self) + '\n' + process_info::startMark(self).toLatin1() + '\n');
            *written = f.flush();
            return true;
        }
        if (!f.exists()) return true;  // not writable: the claim holds in this process only
        const ClaimRecord left = readClaim(path);
        if (heldByAnotherLiveProcess(left.owner, left.mark)) return false;
        if (leftWithEngineJob(left) && left.jobNumber != adopting) {
            lookIntoLeftClaim(jobId);
            return false;
        }
        // Left behind: removed, unless another process has just taken it over.
        const ClaimRecord now = readClaim(path);
        if (now.owner == left.owner && now.mark == left.mark && now.jobNumber == left.jobNumber) QFile::remove(path);
    }
    return false;
}

// Writes what the claim file of this process at `path` tells of the run's engine job, in place (the file
// keeps existing throughout, so no other process can make it meanwhile).
void writeClaimDetails(const QString& path, qint64 jobNumber, const QString& engineStart) {
    if (path.isEmpty() || claimOwner(path) != QCoreApplication::applicationPid()) return;
    const qint64 self = QCoreApplication::applicationPid();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QByteArray::number(self) + '\n' + process_info::startMark(self).toLatin1() + '\n' +
            QByteArray::number(jobNumber) + '\n' + engineStart.toUtf8() + '\n' + selectedConnectionName().toUtf8() +
            '\n');
    if (!f.commit()) dprint::appLogWarning(QStringLiteral("The claim %1 cannot be written: %2").arg(path, f.errorString()));
}

// What one run carries from its start to its end step.
struct Run {
    Job job;
    QPointer<StateScope> scope;
    bool scheduledRun = false;
    bool withResync = false;
    QString src;
    QString dst;
    bool dstIsLocal = false;
    API::SyncOptions options;  // as the document gives them (resync and force for a bidirectional run only)
    bool bidirectional = false;
    qint64 jobNumber = -1;
    qint64 historyId = -1;
    // Completed once the run's history row is written (true), or when it will never be (false).
    std::shared_ptr<Completion<bool>> rowWritten = std::make_shared<Completion<bool>>();
    // Completed once the run's end is recorded.
    std::shared_ptr<Completion<bool>> endWritten = std::make_shared<Completion<bool>>();
    // Names the run's records kept beside the database.
    QString recordId = QUuid::createUuid().toString(QUuid::Id128);
    std::optional<QString> engineStart;  // the engine's start time of its job, once known
    QString startedAt;  // local time, ISO-8601: the history row's start
    bool toldNotRecorded = false;
    // Why the run stopped before the engine started it (the deletion safety check of a bidirectional run).
    std::optional<QString> refusal;
    // The claim of its job while it runs (none for a run of an unsaved job), and the stop of its checks.
    QString claimPath;  // the claim file this run made; empty: none
    bool claimed = false;
    std::shared_ptr<API::CommandStop> stop = std::make_shared<API::CommandStop>();

    ~Run() { release(); }
    // Claims the job for this run: false when a run of it is under way here or in another process, or may
    // still be under way in the engine (a process that ended left its claim with an engine job other than
    // `adopting`, the engine job that this run follows again).
    bool takeClaim(qint64 adopting = -1) {
        const qint64 id = job.id.valueOr(0);
        if (id <= 0) return true;
        if (localRuns().contains(id)) return false;
        const QString path = claimFile(id);
        if (!path.isEmpty()) {
            bool written = false;
            if (!makeClaimFile(path, &written, id, adopting)) return false;
            if (written) claimPath = path;
            else dprint::appLogWarning(QStringLiteral("The claim of job %1 cannot be written: other windows do not see this run").arg(id));
        }
        localRuns().insert(id, this);
        claimed = true;
        return true;
    }
    // Tells other processes which engine job the claimed run is (once the engine has started it).
    void describeClaim(const QString& engineStart = QString()) const {
        if (claimed && jobNumber > 0) writeClaimDetails(claimPath, jobNumber, engineStart);
    }
    // Its last engine job has ended (or none started): the job may run again.
    void release() {
        if (!claimed) return;
        claimed = false;
        const qint64 id = job.id.valueOr(0);
        if (localRuns().value(id) == this) localRuns().remove(id);
        if (!claimPath.isEmpty() && claimOwner(claimPath) == QCoreApplication::applicationPid()) QFile::remove(claimPath);
        claimPath.clear();
    }
};
using RunRef = std::shared_ptr<Run>;

// A run of `job` as its plan gives it.
RunRef runOfPlan(const Job& job, StateScope* scope, bool scheduledRun, const SyncPlan& plan) {
    auto run = std::make_shared<Run>();
    run->job = job;
    run->scope = scope;
    run->scheduledRun = scheduledRun;
    run->src = plan.src;
    run->dst = plan.dst;
    run->dstIsLocal = plan.dstIsLocal;
    run->bidirectional = plan.bidirectional;
    run->options = plan.options;
    return run;
}

// The settings in effect: those of the process's settings controller (which the state scope's settings
// handle refers to), or the defaults while start-up has not made it.
SettingsState settingsOf(StateScope*) {
    if (SettingsController* controller = SettingsController::instanceIfMade()) return controller->state();
    return SettingsState{};
}

// ---- the configuration document ---------------------------------------------------------------------------

// Throws std::runtime_error for a document that cannot be read.
API::SyncOptions readDocument(const QString& configJson, bool bidirectional, bool withResync) {
    using namespace job_config;
    const Json doc = parseDocument(configJson);
    API::SyncOptions o;
    o.createEmptySrcDirs = readBool(doc, "createEmptyDir", std::nullopt);
    o.transfers = readInt(doc, "transfers", 4);
    o.checkers = readInt(doc, "numEqualityCheckers", 8);
    o.retries = readInt(doc, "retries", 3);
    o.multiThreadStreams = readInt(doc, "multiThreadStreams", 0);
    o.checkSum = readBool(doc, "checkSumEnabled", false);
    const bool resyncEnabled = readBool(doc, "resyncEnabled", false);
    const bool forceSync = readBool(doc, "forceSync", false);
    o.excludeRules = readTextList(doc, "excludeRulesEnabled");
    if (readBool(doc, "maxAgeEnabled", false)) o.maxAge = readOptionalText(doc, "maxAge");
    if (readBool(doc, "maxDepthEnabled", false)) o.maxDepth = readOptionalText(doc, "maxDepth");
    if (readBool(doc, "maxSizeEnabled", false)) o.maxSize = readOptionalText(doc, "maxSize");
    if (bidirectional) {
        o.resync = resyncEnabled || withResync;
        o.force = forceSync;
    }
    return o;
}

// ---- the end step ----------------------------------------------------------------------------------------

qint64 secondsOf(const QString& hms) {
    const QStringList parts = hms.split(QLatin1Char(':'));
    if (parts.size() != 3) return 0;
    return parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
}

// The engine's own verdict on the job: its error text when it ended without success, else none. A job
// that fails before it transfers anything (a source that does not exist) reports no error count in its
// statistics, and only its status tells. The end step runs under the job status holder's queue lock, so this
// request waits only a short time: an engine that does not answer leaves the verdict to the statistics.
QCoro::Task<std::optional<QString>> jobFailure(qint64 jobNumber) {
    QString failure;
    try {
        Json body = Json::object();
        body["jobid"] = jobNumber;
        ApiRequest request = API::buildRequest(QStringLiteral("job/status"), body);
        request.headTimeout = std::min(API::headTimeout(), currentTimings().statusCheckTimeout);
        const ApiReply reply = co_await API::send(std::move(request));
        if (!reply.ok()) {
            // An engine that no longer knows the job: its records tell how it ended, or that this is not known.
            const JobStatus status = co_await API::getJobStatus(jobNumber);
            if (status.finished.value_or(false) && !status.success.value_or(false)) co_return status.error.value_or(QString());
            co_return std::nullopt;
        }
        const JobStatus status = JobStatus::fromJson(reply.jsonObject());
        if (!status.finished.value_or(false) || status.success.value_or(true)) co_return std::nullopt;
        co_return status.error.value_or(QString());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    dprint::appLogDebug(QStringLiteral("The status check of job %1 failed: %2").arg(jobNumber).arg(failure));
    co_return std::nullopt;
}

// The row as the statistics give it. A job that the engine failed although its statistics count no error is
// recorded as an error too, with the engine's error text as its details.
void completeHistory(History& h, const JobGroupInfoRef& g, const std::optional<QString>& jobError, const Run& run) {
    h.elapsedTime.set(secondsOf(g ? g->transferTimeDisplay() : QStringLiteral("0:0:0")));
    const bool countedErrors = g && g->errors >= 1;
    if (g && g->outcomeUnknown()) {
        // The engine forgot the job before its end was read, and its records do not tell how it ended.
        h.status.set(QStringLiteral("unknown"));
        if (g->failure && !g->failure->isEmpty()) h.failureDetails.set(*g->failure);
    } else if (!countedErrors && !jobError) {
        h.status.set(QStringLiteral("completed"));
    } else {
        // Stopped by the quit of the application, which the user confirmed: no failure of the run.
        h.status.set(g && g->stoppedOnQuit ? QStringLiteral("stopped") : QStringLiteral("error"));
        QStringList lines;
        if (countedErrors) {
            for (const TransferredItem& t : g->transferred)
                if (t.error && !t.error->isEmpty())
                    lines << t.name.value_or(QString()) + QStringLiteral(" : ") +
                                 (JobGroupInfo::isCancelText(*t.error) ? AppLocalizations::of(nullptr).jobCancelledReason() : *t.error);
        } else if (!jobError->isEmpty()) {
            // The engine's words, in a sentence that names the folder and what to do.
            lines << (JobGroupInfo::isCancelText(*jobError)
                          ? AppLocalizations::of(nullptr).jobCancelledReason()
                          : run_failure::explain(*jobError, run.src, run.dst, run.bidirectional, AppLocalizations::of(nullptr)));
        }
        if (!lines.isEmpty()) h.failureDetails.set(lines.join(QLatin1Char('\n')));
    }
    h.numBytes.set(g ? g->totalBytes : 0);
    h.numFiles.set(g ? g->totalTransfers : 0);
}


// Checks a short bidirectional run with a dry run of the same paths through the engine's command endpoint with
// its JSON log: a run that leaves work undone or fails on its listings shows there. The check changes
// nothing. An error in its log, or a check that could not be made, turns the run's history row to "error"
// and raises the global alert.
QCoro::Task<void> checkShortRun(RunRef run, QString configPath) {
    API::SyncOptions options = run->options;
    options.configPath = configPath;
    options.bidirectional = true;
    options.dryRun = true;
    // The run itself settled the listings; a check never starts over from them.
    options.resync = false;
    options.stop = run->stop;
    const API::CommandRunResult check = co_await API::runSyncCommand(run->src, run->dst, run->scope, options);
    // The check was the run's last engine job.
    run->release();
    const QStringList details = commandErrors(check);
    if (details.isEmpty()) co_return;
    // Over the run's own end record, once that is written.
    co_await run->endWritten->wait();
    History row;
    row.id.set(run->historyId);
    if (check.outcomeUnknown) {
        // The engine forgot the check before its end was read: whether the run left work undone is not known.
        row.status.set(QStringLiteral("unknown"));
        row.failureDetails.set(details.join(QLatin1Char('\n')));
        task::startDetached(History::update(std::move(row)), "marking a checked run as not known");
        co_return;
    }
    row.status.set(QStringLiteral("error"));
    if (!details.isEmpty()) row.failureDetails.set(details.join(QLatin1Char('\n')));
    task::startDetached(History::update(std::move(row)), "marking a checked run as failed");
    if (run->scope)
        run->scope->read(globalAlertProvider)->showAlert(QStringLiteral("Error: ") + details.join(QStringLiteral("\n\n")));
}

void scheduleNotification(const RunRef& run, const JobGroupInfoRef& g, const std::optional<QString>& jobError) {
    const bool jobFailed = jobError.has_value();
    StateScope* root = root_state::rootStateRef();
    QObject* view = root_state::rootViewContext();
    if (!root || !view) return;
    const AppLocalizations& l = AppLocalizations::of(view);
    CompletionNotice notice;
    const QString title = run->job.title.valueOr(QString());
    notice.title = title.isEmpty() ? QStringLiteral("Sync completed") : title;
    notice.body = l.completedSyncFromTo(run->dst, run->src) + QLatin1Char('\n');
    // An outcome that is not known is told as such, not as a failure; a run that failed says why, not only
    // that it ended with an error.
    const bool unknown = g->outcomeUnknown();
    if (!unknown && (g->errors != 0 || jobFailed)) {
        QString reason;
        if (jobError && !jobError->isEmpty() && !JobGroupInfo::isCancelText(*jobError))
            reason = run_failure::explain(*jobError, run->src, run->dst, run->bidirectional, l);
        else if (g->finished)
            reason = run_failure::explainGroup(*g, l);
        if (!reason.isEmpty()) notice.body += reason + QLatin1Char('\n');
    }
    const QString outcome = unknown ? l.outcomeUnknown() : g->errors != 0 || jobFailed ? l.error() : l.success();
    notice.lines << l.status() + QStringLiteral(": ") + outcome
                 << l.files() + QStringLiteral(": %1 / %2").arg(g->transfers).arg(g->totalTransfers)
                 << l.bytes() + QStringLiteral(": %1").arg(g->totalBytes)
                 << l.executionType() + QLatin1Char(' ') + (run->scheduledRun ? l.scheduled() : l.manual());
    notice.payload = g->jobGroupIdString;
    QTimer::singleShot(currentTimings().notificationDelay, QCoreApplication::instance(), [notice] {
        if (const CompletionNotifier& show = completionNotifier())
            task::startDetached(show(notice), "showing the completion notification");
    });
}

// ---- the run's record --------------------------------------------------------------------------------------

// The runs whose record is being written, once per record under way.
QList<const Run*>& recordsUnderWay() {
    static QList<const Run*> runs;
    return runs;
}
// Counts a record being written for as long as it lives.
struct RecordInFlight {
    explicit RecordInFlight(const RunRef& run) : run(run.get()) { recordsUnderWay().append(this->run); }
    ~RecordInFlight() { recordsUnderWay().removeOne(run); }
    RecordInFlight(const RecordInFlight&) = delete;
    RecordInFlight& operator=(const RecordInFlight&) = delete;
    const Run* run;
};

// Tells the user, once per run, that its record is not written yet, and why.
void tellNotRecorded(const RunRef& run, const QString& reason) {
    dprint::appLogError(QStringLiteral("The run of job %1 (engine job %2) is not recorded yet: %3")
                            .arg(run->job.id.valueOr(0))
                            .arg(run->jobNumber)
                            .arg(reason));
    if (run->toldNotRecorded) return;
    run->toldNotRecorded = true;
    const QDateTime started = QDateTime::fromString(run->startedAt, Qt::ISODateWithMs);
    dlg_util::showStorageProblem(AppLocalizations::of(nullptr).runNotRecordedYet(
        run->job.title.valueOr(QString()), QLocale().toString(started, QLocale::ShortFormat), reason));
}

void tellRecordedLate(const RunRef& run) {
    if (!run->toldNotRecorded) return;
    dprint::appLogInfo(QStringLiteral("The run of job %1 (engine job %2) is recorded now")
                           .arg(run->job.id.valueOr(0))
                           .arg(run->jobNumber));
    const QDateTime started = QDateTime::fromString(run->startedAt, Qt::ISODateWithMs);
    dlg_util::showTransientMessage(root_state::rootViewContext(),
                                   AppLocalizations::of(nullptr).runRecordedLate(run->job.title.valueOr(QString()),
                                                                                 QLocale().toString(started, QLocale::ShortFormat)),
                                   currentTimings().startedMessageMs);
}

// The run's "running" row.
History startRow(const Run& run) {
    History row;
    row.jobId.set(run.job.id.valueOr(0));
    row.startTime.set(run.startedAt);
    row.status.set(QStringLiteral("running"));
    row.executionType.set(run.scheduledRun ? 1 : 0);
    // The job number and the engine's start time of the job name it in that engine, so that a later start of
    // the application can ask the engine how the run went on.
    row.engineJobId.set(run.jobNumber);
    if (run.engineStart) row.engineJobStart.set(*run.engineStart);
    return row;
}

// Writes the run's "running" row. The database may be slow or refuse the write (a full disk, a read-only
// file, a lock held past its time-out); the run is followed meanwhile, and the row is written again until the
// database takes it.
QCoro::Task<void> recordStart(RunRef run, std::optional<QString> engineStart) {
    const RecordInFlight inFlight(run);
    run->engineStart = engineStart;
    const History row = startRow(*run);
    while (true) {
        QString failure;
        try {
            run->historyId = co_await History::insertOrThrow(row);
            run->rowWritten->complete(true);
            co_return;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        tellNotRecorded(run, failure);
        co_await QCoro::sleepFor(currentTimings().recordRetry);
    }
}

// Completes the run's row from how the job ended, and stamps the job's last execution; written again until
// the database takes it. Until then the record is kept beside the database, so that a quit or a killed
// process does not lose it: the next start writes it. The completion notification follows the record:
// nothing reads "Success" of a run whose record is not written.
QCoro::Task<void> recordEnd(RunRef run, JobGroupInfoRef g, std::optional<QString> jobError) {
    const RecordInFlight inFlight(run);
    History end;
    completeHistory(end, g, jobError, *run);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString kept = pending_records::runEndKey(run->recordId);
    const auto keep = [&run, &end, &stamp, &kept] {
        Json doc = Json::object();
        doc["kind"] = "run-end";
        doc["historyId"] = run->rowWritten->isCompleted() ? run->historyId : qint64(-1);
        doc["start"] = pending_records::setFieldsJson(startRow(*run));
        doc["end"] = pending_records::setFieldsJson(end);
        doc["jobId"] = run->job.id.valueOr(0);
        doc["title"] = toStd(run->job.title.valueOr(QString()));
        doc["lastExecution"] = toStd(stamp);
        if (!pending_records::keep(kept, std::move(doc)))
            dprint::appLogWarning(QStringLiteral("The end of the run of job %1 cannot be kept beside the database")
                                      .arg(run->job.id.valueOr(0)));
    };
    keep();
    const bool rowWasWritten = run->rowWritten->isCompleted();
    const bool written = co_await run->rowWritten->wait();
    // Its row is written now: the kept record completes that row.
    if (written && !rowWasWritten) keep();
    bool rowDone = !written;
    bool stamped = false;
    while (true) {
        QString failure;
        try {
            if (!rowDone) {
                const std::optional<History> history = co_await History::getHistory(run->historyId);
                // A run recorded as interrupted when its engine did not answer its stop keeps that record:
                // what the end of such an engine tells later is no outcome of the run.
                if (history && history->status.valueOr(QString()) != QLatin1String("interrupted")) {
                    History completed = end;
                    completed.id.set(run->historyId);
                    co_await History::update(std::move(completed));
                }
                rowDone = true;
            }
            if (!stamped) {
                const std::optional<qint64> jobId = run->job.id.value();
                Job loaded;
                if (jobId) loaded = co_await Job::get(*jobId);
                if (!loaded.id.value()) {
                    dprint::appLogDebug(QStringLiteral("job.id is null! Cannot update."));
                } else {
                    dprint::appLogDebug(QStringLiteral("Job.update, job.id.value = %1").arg(*loaded.id.value()));
                    Job update;
                    update.id.set(*loaded.id.value());
                    update.lastExecution.set(stamp);
                    co_await Job::update(std::move(update));
                }
                stamped = true;
                pending_records::drop(kept);
                endsRecorded().setState(endsRecorded().state() + 1);
            }
            break;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        tellNotRecorded(run, failure);
        co_await QCoro::sleepFor(currentTimings().recordRetry);
    }
    run->endWritten->complete(true);
    tellRecordedLate(run);

    const SettingsState settings = settingsOf(run->scope);
    if (settings.showSyncCompletedNotification && g && g->totalBytes >= 0) scheduleNotification(run, g, jobError);
}

// The check after a short bidirectional run, once the engine's configuration file is known.
QCoro::Task<void> checkAfterShortRun(RunRef run) {
    const QString configPath = co_await commandConfigPath();
    co_await checkShortRun(run, configPath);
}

// A run given up for an engine that did not answer is recorded as not known; once the engine answers and its
// job's group has been read again, the run's row takes the outcome the engine tells. A row that says more by
// then (stopped, interrupted, or failed its check) keeps what it says.
QCoro::Task<void> recordReadAgain(RunRef run, JobGroupInfoRef g) {
    const std::shared_ptr<Completion<bool>> readAgain = g->outcomeReadAgain;
    if (!readAgain || !co_await readAgain->wait()) co_return;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        try {
            if (run->historyId > 0) {
                std::optional<History> history = co_await History::getHistory(run->historyId);
                if (!history) co_return;
                const QString status = history->status.valueOr(QString());
                if (status != QLatin1String("running")) {
                    if (status != QLatin1String("unknown")) co_return;
                    history->failureDetails.set(QString());
                    completeHistory(*history, g, g->failure, *run);
                    co_await History::update(*history);
                    dprint::appLogInfo(QStringLiteral("Run %1 of job %2 reads as the engine tells now: %3")
                                           .arg(run->historyId)
                                           .arg(run->job.id.valueOr(0))
                                           .arg(history->status.valueOr(QString())));
                    co_return;
                }
            }
        } catch (const std::exception& e) {
            dprint::appLogDebug(QStringLiteral("The run read again is not recorded yet: ") + QString::fromUtf8(e.what()));
        }
        // Its first record is not written yet.
        co_await QCoro::sleepFor(currentTimings().recordRetry);
    }
}

// Runs under the job status holder's queue lock: it takes how the job ended and leaves the writing to the
// record, so that a slow database never holds up the following of other jobs.
QCoro::Task<void> endStep(RunRef run, JobGroupInfoRef g) {
    // The holder's verdict, where it has one (the engine's error, a job given up without an answer, or no
    // failure at all), spares a request to an engine that may not answer, or that has already forgotten the
    // finished job.
    std::optional<QString> jobError;
    if (g && (g->failure || g->finished)) jobError = g->failure;
    else jobError = co_await jobFailure(run->jobNumber);
    // The engine job has ended: the job may run again, however long its record waits for the database. A short
    // bidirectional run keeps its claim through the check that follows it.
    const qint64 elapsed = secondsOf(g ? g->transferTimeDisplay() : QStringLiteral("0:0:0"));
    if (run->bidirectional && elapsed < 5 && !run->stop->requested)
        task::startDetached(checkAfterShortRun(run), "checking a short bidirectional run");
    else
        run->release();
    task::startDetached(recordEnd(run, g, jobError), "recording the end of a run");
    if (g && g->outcomeReadAgain) task::startDetached(recordReadAgain(run, g), "recording a run read again");
}

// ---- the deletion safety check of a bidirectional run ----------------------------------------------------

// The files that a forced bidirectional run would delete on each side, counted from the planned steps of its
// dry run ("- Path2    Queue delete    - <path>"); none when the dry run did not list its steps.
struct PlannedDeletes {
    qint64 path1 = 0, path2 = 0;
};
std::optional<PlannedDeletes> plannedDeletes(const API::CommandRunResult& dryRun) {
    if (dryRun.failure || dryRun.commandFailed) return std::nullopt;
    static const QRegularExpression queued(QStringLiteral("^- (Path[12])\\s+Queue delete\\s+- "));
    PlannedDeletes planned;
    bool listed = false;
    for (const QString& text : json_util::extractJsonStrings(dryRun.output)) {
        Json value;
        try {
            value = parseJson(text);
        } catch (const Json::exception&) {
            continue;
        }
        const Json msg = value.is_object() ? value.value("msg", Json()) : Json();
        if (!msg.is_string()) continue;
        const QString line = fromStd(msg.get<std::string>());
        if (line.startsWith(QLatin1String("Applying changes"))) listed = true;
        const QRegularExpressionMatch m = queued.match(line);
        if (!m.hasMatch()) continue;
        (m.captured(1) == QLatin1String("Path1") ? planned.path1 : planned.path2) += 1;
    }
    if (!listed) return std::nullopt;
    return planned;
}

// The reason shown for a run that the safety check stopped. The engine's "too many deletes (>50%, 54 of 90) on
// Path1" counts the files deleted on Path1 since the last run, which the run would then delete on Path2: the
// reason names the sides that would lose files and how many, as the forced run would delete them (`planned`),
// and the engine's count. Without its "too many deletes" line, the engine's own lines.
QString refusalReason(const QStringList& errors, const std::optional<PlannedDeletes>& planned, const QString& path1,
                      const QString& path2) {
    static const QRegularExpression tooMany(
        QStringLiteral("too many deletes \\(>(\\d+)%, (\\d+) of (\\d+)\\) on (.+?)\\. Run with --force"));
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    const QString side1 = QStringLiteral("Path1 \"%1\"").arg(path1), side2 = QStringLiteral("Path2 \"%1\"").arg(path2);
    for (const QString& line : errors) {
        const QRegularExpressionMatch m = tooMany.match(line);
        if (!m.hasMatch()) continue;
        const bool foundOnPath1 = m.captured(4).startsWith(QLatin1String("Path1"));
        QStringList losses;
        if (planned) {
            // The side the deletions were found on loses its files on the other side first.
            const QList<std::pair<qint64, QString>> sides =
                foundOnPath1 ? QList<std::pair<qint64, QString>>{{planned->path2, side2}, {planned->path1, side1}}
                             : QList<std::pair<qint64, QString>>{{planned->path1, side1}, {planned->path2, side2}};
            for (const auto& [count, side] : sides)
                if (count > 0) losses << l.jobDeletesOnSide(int(count), side);
            if (losses.isEmpty()) losses << l.jobDeletesOnSide(0, sides.first().second);
        } else {
            losses << l.jobDeletesUncounted(foundOnPath1 ? side2 : side1);
        }
        return l.jobTooManyDeletes(losses.join(QStringLiteral("; ")), m.captured(2), m.captured(3), m.captured(4),
                                   m.captured(1));
    }
    return run_failure::explain(errors.join(QLatin1Char('\n')), path1, path2, true, l);
}

// The engine's "sync/bisync" job applies its deletion safety check with a share of 0 % whatever "maxDelete"
// says: a single deleted file stops the run. Its bisync command applies its safety share of 50 %. A
// bidirectional run without "force" therefore first runs that command as a dry run (it changes nothing, not
// even the listings of the last run); only when it passes is the run started as an engine job with "force",
// so that its progress is followed like any other run's. A failed check leaves the run's job number -1 and its
// reason in the run record; when the share stopped it, a second dry run with "force" counts what the run would
// delete on each side, for the reason.
QCoro::Task<qint64> startCheckedBisync(RunRef run) {
    API::SyncOptions probe = run->options;
    probe.bidirectional = true;
    probe.dryRun = true;
    probe.configPath = co_await commandConfigPath();
    probe.stop = run->stop;
    const API::CommandRunResult check = co_await API::runSyncCommand(run->src, run->dst, run->scope, probe);
    if (run->stop->requested) {
        run->refusal = AppLocalizations::of(nullptr).jobCancelledReason();
        co_return -1;
    }
    const QStringList errors = commandErrors(check);
    if (!errors.isEmpty()) {
        if (check.failure) {
            run->refusal = AppLocalizations::of(nullptr).jobEngineDidNotStart(*check.failure);
            co_return -1;
        }
        std::optional<PlannedDeletes> planned;
        if (errors.join(QLatin1Char('\n')).contains(QLatin1String("too many deletes"))) {
            API::SyncOptions counting = probe;
            counting.force = true;
            counting.infoLog = true;
            planned = plannedDeletes(co_await API::runSyncCommand(run->src, run->dst, run->scope, counting));
        }
        run->refusal = refusalReason(errors, planned, run->src, run->dst);
        co_return -1;
    }
    API::SyncOptions options = run->options;
    options.force = true;
    co_return co_await API::syncBisyncJob(run->src, run->dst, run->scope, options);
}

// The scheduled jobs whose last run did not start and whose user has been told: the next refusals of such a
// job (every minute while the engine is gone) are recorded without telling again, until a run of it starts.
QSet<qint64>& toldScheduledRefusals() {
    static QSet<qint64> jobs;
    return jobs;
}

// A run stopped before the engine started it: its history row says why. The user reads it in the global
// alert for a run started by hand, in the desktop notification for a scheduled one (which must not open a
// dialog every minute, and says it once).
// Either way the run is listed where an ended run is: the history, the job's last execution and, with its
// reason, the jobs area (for a scheduled job once per such streak, as the notification).
QCoro::Task<void> recordRefusedRun(Job job, QPointer<StateScope> scope, QString reason, bool scheduledRun) {
    const QDateTime now = QDateTime::currentDateTime();
    History row;
    row.jobId.set(job.id.valueOr(0));
    row.startTime.set(now.toString(Qt::ISODateWithMs));
    row.status.set(QStringLiteral("error"));
    row.executionType.set(scheduledRun ? 1 : 0);
    row.elapsedTime.set(0);
    row.numFiles.set(0);
    row.numBytes.set(0);
    row.failureDetails.set(reason);
    co_await History::insert(std::move(row));
    dprint::appLogError(QStringLiteral("The run did not start: ") + reason);
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    const QString text = l.jobRunRefused(reason);
    // Told at once, where the run was started by hand.
    if (!scheduledRun && scope) scope->read(globalAlertProvider)->showAlert(QStringLiteral("Error: ") + text);
    const qint64 jobId = job.id.valueOr(0);
    if (jobId > 0) {
        try {
            Job stamp;
            stamp.id.set(jobId);
            stamp.lastExecution.set(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            co_await Job::update(std::move(stamp));
            endsRecorded().setState(endsRecorded().state() + 1);
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("The job's last execution cannot be stamped: ") + QString::fromUtf8(e.what()));
        }
    }
    if (scheduledRun && toldScheduledRefusals().contains(jobId)) co_return;
    if (scheduledRun) toldScheduledRefusals().insert(jobId);
    QString groupName;
    if (scope) {
        const QString os = ConnectionController::instance().selectedOs();
        const QString src =
            rclone_path::makeFsString(job.srcRemote.valueOr(QString()), job.srcPath.valueOr(QString()), os).first;
        const QString dst =
            rclone_path::makeFsString(job.dstRemote.valueOr(QString()), job.dstPath.valueOr(QString()), os).first;
        groupName = run_failure::nextRefusedGroupName();
        auto group = std::make_shared<JobGroupInfo>(src, QString(), dst, QString(), groupName, JobGroupType::sync, now,
                                                    settingsOf(scope).showSyncJobs);
        group->failure = text;
        if (jobId > 0) group->jobId = jobId;
        co_await scope->read(coreTransferredProvider)->addFinishedGroup(group);
    }
    if (scheduledRun) {
        CompletionNotice notice;
        const QString title = job.title.valueOr(QString());
        notice.title = title.isEmpty() ? QStringLiteral("Sync") : title;
        notice.body = text;
        notice.lines << l.status() + QStringLiteral(": ") + l.error()
                     << l.executionType() + QLatin1Char(' ') + l.scheduled();
        // "See details" opens the listed run with its reason.
        notice.payload = groupName;
        if (const CompletionNotifier& show = completionNotifier()) co_await show(notice);
    }
}

// ---- the hand-over ---------------------------------------------------------------------------------------

// Hands a run whose engine job runs over to the job status holder, with the run's end step.
QCoro::Task<void> follow(RunRef run) {
    const qint64 jobNumber = run->jobNumber;
    StateScope* scope = run->scope;
    if (!scope) {
        dprint::appLogDebug(QStringLiteral("The state is gone: job %1 is not followed").arg(jobNumber));
        co_return;
    }
    const QString folder = run->dstIsLocal ? QStringLiteral("/:") + run->dst : run->dst;
    JobStatusNotifier* holder = scope->read(jobStatusProvider);
    JobStatusNotifier::OnJobFinished onFinished = [run](JobGroupInfoRef g) { return endStep(run, std::move(g)); };
    JobStatusNotifier::FetchOptions fetch;
    fetch.jobGroupVisible = settingsOf(scope).showSyncJobs;
    fetch.onJobFinished = std::move(onFinished);
    task::startDetached(holder->addJobStatusFetch(jobNumber, QStringList{folder}, run->dst, JobGroupType::sync, run->src,
                                                  std::move(fetch)),
                        "handing a run over");
    // The hand-over has asked for the group first; the manager serves in order.
    const JobGroupInfoRef group = co_await jobGroupManager().getJobGroupInfo(QStringLiteral("job/%1").arg(jobNumber));
    if (group && run->job.id.value()) group->jobId = *run->job.id.value();
}

QCoro::Task<void> handOver(RunRef run, QCoro::Task<qint64> request, std::function<void(qint64)> answered,
                           std::shared_ptr<QString> startFailure) {
    qint64 jobNumber = -1;
    QString failure;
    try {
        jobNumber = co_await std::move(request);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) dprint::appLogError(QStringLiteral("Starting the sync failed: ") + failure);
    if (answered) answered(jobNumber);
    // A scheduled run that the engine did not take (the engine is gone, or refused it) is recorded and told
    // like one that could not start at all, without the network-error dialog.
    if (jobNumber < 0 && !run->refusal && run->scheduledRun) {
        const QString why = !startFailure->isEmpty() ? *startFailure : failure;
        run->refusal = AppLocalizations::of(nullptr).jobEngineDidNotStart(why);
    }
    if (jobNumber < 0) run->release();
    if (jobNumber < 0 && run->refusal) co_await recordRefusedRun(run->job, run->scope, *run->refusal, run->scheduledRun);
    if (jobNumber < 0) co_return;
    run->jobNumber = jobNumber;
    run->describeClaim();
    // Stopped while the engine started it.
    if (run->stop->requested) co_await API::cancelJob(jobNumber);
    run->startedAt = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    if (run->scheduledRun) toldScheduledRefusals().remove(run->job.id.valueOr(0));

    // Followed at once: the engine forgets a finished job shortly after its end, and the database may be slow.
    co_await follow(run);
    const JobStatus started = co_await API::getJobStatus(jobNumber);
    run->describeClaim(started.startTime.value_or(QString()));
    task::startDetached(recordStart(run, started.startTime), "recording the start of a run");
}

}  // namespace

SyncPlan planSync(const Job& job, bool withResync) {
    SyncPlan plan;
    const QString os = ConnectionController::instance().selectedOs();
    plan.src = rclone_path::makeFsString(job.srcRemote.valueOr(QString()), job.srcPath.valueOr(QString()), os).first;
    std::tie(plan.dst, plan.dstIsLocal) =
        rclone_path::makeFsString(job.dstRemote.valueOr(QString()), job.dstPath.valueOr(QString()), os);
    // A command run passes the paths as arguments, where a leading "-" would be read as an engine flag.
    for (const QString& path : {plan.src, plan.dst})
        if (path.startsWith(QLatin1Char('-'))) throw RunRefused(AppLocalizations::of(nullptr).jobPathStartsWithDash(path));
    plan.bidirectional = job.type.valueOr(0) == Job::kTypeBisync;
    try {
        plan.options = readDocument(job.configJson.valueOr(QString()), plan.bidirectional, withResync);
    } catch (const std::exception& e) {
        throw RunRefused(AppLocalizations::of(nullptr).jobSettingsUnreadable(QString::fromUtf8(e.what())));
    }
    return plan;
}

QCoro::Task<QString> commandConfigPath() {
    QString path = co_await API::getConfigPath();
    if (!path.isEmpty()) co_return path;
    const ConnectionRef selected = ConnectionController::instance().selected();
    const QString configured = settingsOf(nullptr).localRcloneConfigLocation;
    if (selected && selected->isInternal && !configured.isEmpty() && QFileInfo::exists(configured)) co_return configured;
    co_return QString();
}

Json usageParameters(const Job& job, bool hasChildJobs) {
    const auto remoteType = [](const std::optional<QString>& name) -> Json {
        const std::optional<QString> type = FetchRemoteList::instance().getRemoteType(name.value_or(QString()));
        return type ? Json(toStd(*type)) : Json(nullptr);
    };
    Json parameters = Json::object();
    parameters["src"] = remoteType(job.srcRemote.value());
    parameters["dst"] = remoteType(job.dstRemote.value());
    parameters["1_to_n"] = hasChildJobs;
    return parameters;
}

void reportRefusedRun(const Job& job, StateScope* scope, const QString& reason, bool scheduledRun) {
    task::startDetached(recordRefusedRun(job, scope, reason, scheduledRun), "recording a run that did not start");
}

RunPlace runPlace(qint64 jobId) {
    if (localRuns().contains(jobId)) return RunPlace::here;
    return claimedElsewhere(jobId) ? RunPlace::elsewhere : RunPlace::none;
}

QCoro::Task<bool> stopRuns(QList<qint64> jobIds, std::chrono::milliseconds wait) {
    const auto anyHere = [&jobIds] {
        return std::any_of(jobIds.cbegin(), jobIds.cend(), [](qint64 id) { return localRuns().contains(id); });
    };
    for (qint64 id : jobIds) {
        Run* run = localRuns().value(id);
        if (!run) continue;
        dprint::appLogInfo(QStringLiteral("Stopping the run of job %1").arg(id));
        run->stop->requested = true;
        const qint64 jobNumber = run->jobNumber;
        if (jobNumber > 0) co_await API::cancelJob(jobNumber);
    }
    QElapsedTimer waited;
    waited.start();
    while (anyHere() && waited.elapsed() < wait.count()) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    co_return !anyHere();
}

Timings timings() { return currentTimings(); }
int recordsInFlight() { return int(recordsUnderWay().size()); }

QStringList runsNotRecorded() {
    QStringList names;
    QSet<const Run*> seen;
    for (const Run* run : recordsUnderWay()) {
        if (seen.contains(run)) continue;
        seen.insert(run);
        const QDateTime started = QDateTime::fromString(run->startedAt, Qt::ISODateWithMs);
        names << QStringLiteral("%1 (%2)").arg(run->job.title.valueOr(QString()),
                                               QLocale().toString(started, QLocale::ShortFormat));
    }
    return names;
}

Notifier<int>& endsRecorded() {
    static Notifier<int> recorded(0);
    return recorded;
}
void setTimingsForTests(Timings timings) { currentTimings() = timings; }
void resetForTests() {
    toldScheduledRefusals().clear();
    // The runs of an earlier test that never ended hold no job of the next one.
    const QList<Run*> runs = localRuns().values();
    for (Run* run : runs) run->release();
}
void setCompletionNotifier(CompletionNotifier notifier) { completionNotifier() = std::move(notifier); }

bool runSync(std::optional<Job> job, StateScope* scope, RunSyncOptions options) {
    if (!job) return false;
    if (!scope) throw std::runtime_error("A run needs the state scope");
    const RunRef run = runOfPlan(*job, scope, options.scheduledRun, planSync(*job, options.withResync));
    if (!run->takeClaim()) {
        dprint::appLogInfo(QStringLiteral("Job \"%1\" is running already: not started again").arg(job->title.valueOr(QString())));
        throw RunAlreadyRunning(AppLocalizations::of(nullptr).jobAlreadyRunning());
    }
    run->withResync = options.withResync;
    // A scheduled run tells the user of a start that failed itself, once, rather than in a dialog every minute.
    auto startFailure = std::make_shared<QString>();
    run->options.showErrorDialog = !run->scheduledRun;
    run->options.onStartFailure = [startFailure](const QString& failure) { *startFailure = failure; };

    dprint::appLogDebug(QStringLiteral("srcFs = ") + run->src);
    dprint::appLogDebug(QStringLiteral("dstFs = ") + run->dst);
    dprint::appLogDebug(QStringLiteral("createEmptySrcDirs = ") +
                        (run->options.createEmptySrcDirs ? QStringLiteral("true") : QStringLiteral("false")));

    // A resync starts both sides over and has no deletions to check; "force" lets every run through.
    const bool checkDeletions = run->bidirectional && !run->options.force && !run->options.resync;
    QCoro::Task<qint64> request = checkDeletions     ? startCheckedBisync(run)
                                  : run->bidirectional ? API::syncBisyncJob(run->src, run->dst, scope, run->options)
                                                       : API::syncSyncJob(run->src, run->dst, scope, run->options);
    task::startDetached(handOver(run, std::move(request), std::move(options.onRequestAnswered), std::move(startFailure)),
                        "starting a run");
    return true;
}

void runSyncAndShowSnackBar(QObject* context, StateScope* scope, std::optional<Job> job,
                            std::optional<QList<Job>> childJobs, RunFromManagerOptions options) {
    const bool hasChildren = childJobs && !childJobs->isEmpty();
    if (job)
        task::startDetached(UsageDataCollector::instance().logEvent(QStringLiteral("on_run_sync"), usageParameters(*job, hasChildren)),
                            "sending a usage event");

    QPointer<QObject> view(context);
    const QString title = job ? job->title.valueOr(QString()) : QString();
    RunSyncOptions own;
    own.withResync = options.withResync;
    // "Started" only once the engine has given the run a number; a start that failed says so instead.
    own.onRequestAnswered = [view, title](qint64 jobNumber) {
        const AppLocalizations& l = AppLocalizations::of(view);
        const int ms = currentTimings().startedMessageMs;
        if (jobNumber >= 0) {
            dlg_util::closeTopRoute(view);
            dlg_util::showTransientMessage(view, l.jobStartedMessage(title), ms);
        } else {
            dlg_util::showTransientMessage(view, l.operationFail(title), ms);
        }
    };
    // A run that cannot start says why, where the user pressed Run; the dialog stays open.
    const auto refused = [view](const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        dprint::appLogError(QStringLiteral("The run could not start: ") + reason);
        const AppLocalizations& l = AppLocalizations::of(view);
        dlg_util::showAlert(view, l.error(), l.jobRunRefused(reason));
    };
    try {
        runSync(job, scope, std::move(own));
    } catch (const std::exception& e) {
        refused(e);
        return;
    }
    if (hasChildren) {
        for (const Job& child : *childJobs) {
            try {
                runSync(child, scope, RunSyncOptions{.withResync = options.withResync});
            } catch (const std::exception& e) {
                refused(e);
            }
        }
    }
}

QStringList commandErrors(const API::CommandRunResult& result) {
    if (result.failure) return {*result.failure};
    QStringList errors;
    const Json scan = collectRunResult(result.output);
    for (const Json& d : scan.at("details")) errors << fromStd(d.get<std::string>());
    if (!scan.at("error").get<bool>() && !result.commandFailed) return {};
    if (errors.isEmpty()) {
        // A command that failed outside its JSON log (a refused flag): the engine's own lines say why.
        for (const json_util::LogPiece& piece : json_util::splitJsonLog(result.output))
            if (!piece.isObject)
                for (const QString& line : piece.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    if (!line.trimmed().isEmpty()) errors << line.trimmed();
    }
    if (errors.isEmpty()) errors << QStringLiteral("The engine's command failed without a reason");
    return errors;
}

Json collectRunResult(const QString& output) {
    bool error = false;
    Json details = Json::array();
    for (const QString& text : json_util::extractJsonStrings(output)) {
        if (text.trimmed().isEmpty()) continue;
        Json value;
        try {
            value = parseJson(text);
        } catch (const Json::exception&) {
            error = true;
            break;
        }
        if (value.is_null()) continue;
        if (value.is_object() && value.value("level", Json()) == "error") {
            const Json msg = value.value("msg", Json());
            details.push_back(msg.is_string() ? msg : Json(msg.is_null() ? std::string() : msg.dump()));
            error = true;
        }
    }
    Json result = Json::object();
    result["error"] = error;
    result["details"] = std::move(details);
    return result;
}


// ---- runs that outlive the process -----------------------------------------------------------------------

namespace {

// Removes the claim of `jobId` that an ended process left with the engine job `jobNumber`, once that job is
// known to have ended.
void dropLeftClaim(qint64 jobId, qint64 jobNumber) {
    if (jobId <= 0) return;
    const QString path = claimFile(jobId);
    if (path.isEmpty()) return;
    const ClaimRecord r = readClaim(path);
    if (r.owner <= 0 || r.owner == QCoreApplication::applicationPid() || heldByAnotherLiveProcess(r.owner, r.mark)) return;
    if (r.jobNumber == jobNumber) QFile::remove(path);
}

// One run that a process which ended left "running", settled from the engine's own status of its job (see
// settleRunsLeftRunning). `job` is its saved job (none: no field set).
QCoro::Task<void> settleRow(QPointer<StateScope> state, History row, Job job) {
    bool known = false;
    std::optional<JobStatus> forgotten;
    const std::optional<qint64> engineJob = row.engineJobId.value();
    const qint64 jobId = job.id.valueOr(0);
    if (engineJob && row.engineJobStart.value()) {
        const JobStatus status = co_await API::getJobStatus(*engineJob);
        known = status.source == JobStatus::Source::engine && status.startTime &&
                status.startTime == row.engineJobStart.value();
        if (status.source != JobStatus::Source::engine) {
            // The engine has forgotten the job since it ended: its statistics group may still tell how,
            // when that group began with this run's job. No error count from before the job survives the
            // process that started it, so a success shows only where the engine met no error at all.
            API::ForgottenJobQuery query;
            query.startedAt = QDateTime::fromString(*row.engineJobStart.value(), Qt::ISODateWithMs);
            query.errorsBefore = 0;
            forgotten = co_await API::statusOfForgottenJob(*engineJob, query);
        }
    }
    if (forgotten && forgotten->source == JobStatus::Source::statistics) {
        const StatsItem stats = co_await API::coreStatsJob(*engineJob);
        History settled;
        settled.id.set(row.id.valueOr(-1));
        const bool succeeded = forgotten->success.value_or(false);
        settled.status.set(succeeded ? QStringLiteral("completed") : QStringLiteral("error"));
        if (!succeeded && !forgotten->error.value_or(QString()).isEmpty()) settled.failureDetails.set(*forgotten->error);
        settled.elapsedTime.set(qint64(stats.transferTime.value_or(0)));
        settled.numFiles.set(stats.totalTransfers.value_or(stats.transfers.value_or(0)));
        settled.numBytes.set(stats.totalBytes.value_or(stats.bytes.value_or(0)));
        dprint::appLogInfo(QStringLiteral("Run %1 was left running by a process that ended; the engine's records of "
                                          "its job tell it %2")
                               .arg(row.id.valueOr(-1))
                               .arg(succeeded ? QStringLiteral("completed") : QStringLiteral("failed")));
        try {
            co_await History::update(std::move(settled));
            dropLeftClaim(jobId, *engineJob);
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("Run %1 cannot be settled: ").arg(row.id.valueOr(-1)) +
                                QString::fromUtf8(e.what()));
        }
        co_return;
    }
    if (known && job.id.value() && state) {
        try {
            const RunRef run = runOfPlan(job, state.data(), row.executionType.valueOr(0) == 1, planSync(job));
            run->jobNumber = *engineJob;
            // Followed again under the job's claim, as a run started here: no other start of the job, here or in
            // another window, begins while the engine still runs this one.
            if (!run->takeClaim(*engineJob)) {
                dprint::appLogInfo(QStringLiteral("Run %1 of job \"%2\" is followed by another window")
                                       .arg(row.id.valueOr(-1))
                                       .arg(job.title.valueOr(QString())));
                co_return;
            }
            run->describeClaim(*row.engineJobStart.value());
            run->historyId = row.id.valueOr(-1);
            run->startedAt = row.startTime.valueOr(QString());
            run->rowWritten->complete(true);
            dprint::appLogInfo(QStringLiteral("Run %1 of job \"%2\" goes on as engine job %3: followed again")
                                   .arg(run->historyId)
                                   .arg(job.title.valueOr(QString()))
                                   .arg(*engineJob));
            co_await follow(run);
            co_return;
        } catch (const std::exception& e) {
            dprint::appLogWarning(QStringLiteral("Run %1 cannot be followed again: ").arg(row.id.valueOr(-1)) +
                                  QString::fromUtf8(e.what()));
        }
    }
    History settled;
    settled.id.set(row.id.valueOr(-1));
    settled.status.set(QStringLiteral("interrupted"));
    settled.failureDetails.set(AppLocalizations::of(nullptr).jobRunInterrupted());
    dprint::appLogInfo(QStringLiteral("Run %1 was left running by a process that ended; the engine does not know "
                                      "its job: recorded as interrupted")
                           .arg(row.id.valueOr(-1)));
    try {
        co_await History::update(std::move(settled));
        if (engineJob) dropLeftClaim(jobId, *engineJob);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Run %1 cannot be settled: ").arg(row.id.valueOr(-1)) +
                            QString::fromUtf8(e.what()));
    }
}

// A claim that a process which ended left while the engine ran the job: the run's row is settled from the
// engine's status of that job (followed here to its end while the engine runs it). A run whose row was never
// written is followed and recorded here while the engine runs its job; otherwise the claim goes.
QCoro::Task<void> adoptLeftClaim(qint64 jobId) {
    const auto done = qScopeGuard([jobId] { claimsLookedInto().remove(jobId); });
    const QPointer<StateScope> state(root_state::rootStateRef());
    const QString path = claimFile(jobId);
    if (path.isEmpty() || !state) co_return;
    const ClaimRecord left = readClaim(path);
    if (!leftWithEngineJob(left)) co_return;
    dprint::appLogInfo(QStringLiteral("The claim of job %1 was left by process %2 while engine job %3 ran: looked into")
                           .arg(jobId)
                           .arg(left.owner)
                           .arg(left.jobNumber));
    try {
        // What the ended process kept beside the database is written first: its run may have ended already.
        co_await pending_records::writeLeftRecords();
        const Job job = co_await Job::get(jobId);
        const QList<History> running = co_await History::getRunning();
        for (const History& row : running) {
            if (row.jobId.valueOr(0) != jobId || row.engineJobId.valueOr(-1) != left.jobNumber) continue;
            if (pending_records::runEndKeptForRow(row.id.valueOr(-1))) continue;
            co_await settleRow(state, row, job);
            co_return;
        }
        const JobStatus status = co_await API::getJobStatus(left.jobNumber);
        const bool runs = status.source == JobStatus::Source::engine && !status.finished.value_or(true) &&
                          (left.engineStart.isEmpty() || status.startTime == std::optional<QString>(left.engineStart));
        if (runs && job.id.value() && state) {
            const RunRef run = runOfPlan(job, state.data(), false, planSync(job));
            run->jobNumber = left.jobNumber;
            if (!run->takeClaim(left.jobNumber)) co_return;
            run->describeClaim(status.startTime.value_or(QString()));
            run->startedAt = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
            dprint::appLogInfo(QStringLiteral("Job \"%1\" goes on as engine job %2: followed again")
                                   .arg(job.title.valueOr(QString()))
                                   .arg(left.jobNumber));
            co_await follow(run);
            task::startDetached(recordStart(run, status.startTime), "recording the start of a run");
            co_return;
        }
        if (!runs) dropLeftClaim(jobId, left.jobNumber);
    } catch (const std::exception& e) {
        dprint::appLogWarning(QStringLiteral("The claim of job %1 left by an ended process cannot be looked into: %2")
                                  .arg(jobId)
                                  .arg(QString::fromUtf8(e.what())));
    }
}

void lookIntoLeftClaim(qint64 jobId) {
    if (claimsLookedInto().contains(jobId)) return;
    claimsLookedInto().insert(jobId);
    task::startDetached(adoptLeftClaim(jobId), "looking into a claim left by an ended process");
}

}  // namespace

QCoro::Task<void> settleRunsLeftRunning(StateScope* scope, QDateTime before) {
    const QPointer<StateScope> state(scope);
    const QString cutoff = before.toString(Qt::ISODateWithMs);
    QList<History> rows;
    try {
        rows = co_await History::getRunning();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The runs left running cannot be read: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    const ConnectionRef selected = ConnectionController::instance().selected();
    const std::optional<QString> connection = selected ? std::optional<QString>(selected->displayName) : std::nullopt;
    for (History& row : rows) {
        // A run of this process is followed by it.
        if (row.startTime.valueOr(QString()) >= cutoff) continue;
        // A run whose end is kept beside the database is recorded from there.
        if (pending_records::runEndKeptForRow(row.id.valueOr(-1))) continue;
        Job job;
        if (const std::optional<qint64> jobId = row.jobId.value(); jobId && *jobId > 0) job = co_await Job::get(*jobId);
        // A run on another connection's engine waits for a start with that connection.
        if (job.id.value() && job.connectionName.value() != connection) continue;
        co_await settleRow(state, row, job);
    }
}

namespace {
// One job being stopped before its engine ends: whether the engine answered the stop request (any status),
// unset while the request is under way.
struct Stopping {
    qint64 jobNumber = -1;
    JobGroupInfoRef group;
    std::shared_ptr<std::optional<bool>> answered = std::make_shared<std::optional<bool>>();
};

QCoro::Task<void> sendStop(qint64 jobNumber, std::chrono::milliseconds timeout,
                           std::shared_ptr<std::optional<bool>> answered) {
    Json body = Json::object();
    body["jobid"] = jobNumber;
    ApiRequest request = API::buildRequest(QStringLiteral("job/stop"), body);
    request.headTimeout = std::min(API::headTimeout(), timeout);
    request.stallTimeout = request.headTimeout;
    try {
        const ApiReply reply = co_await API::send(std::move(request));
        // "job not found" (500): the job ended meanwhile; the engine answers, which is what counts here.
        *answered = true;
        if (!reply.ok())
            dprint::appLogInfo(QStringLiteral("job/stop %1: status %2").arg(jobNumber).arg(reply.statusCode));
    } catch (const std::exception& e) {
        *answered = false;
        dprint::appLogWarning(
            QStringLiteral("The engine did not answer the stop of job %1: ").arg(jobNumber) +
            QString::fromUtf8(e.what()));
    }
}
}  // namespace

QCoro::Task<EngineEndStop> stopJobsBeforeEngineEnds(StateScope* scope, StopJobsOptions options) {
    EngineEndStop result;
    if (!scope) co_return result;
    const QPointer<StateScope> state(scope);
    const Timings t = currentTimings();
    const std::chrono::milliseconds limit = options.limit.value_or(t.engineEndStopWait);
    QElapsedTimer clock;
    clock.start();
    std::vector<Stopping> stopping;
    for (const qint64 jobNumber : scope->read(jobStatusProvider)->followedJobs()) {
        // Without the manager's lock: an end step that holds it may itself be waiting for the engine.
        const JobGroupInfoRef g =
            jobGroupManager().getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(jobNumber));
        if (g && g->finished) continue;
        if (g) g->stoppedOnQuit = true;
        Stopping s;
        s.jobNumber = jobNumber;
        s.group = g;
        dprint::appLogInfo(QStringLiteral("Engine job %1 is stopped before the engine ends").arg(jobNumber));
        // All at once: an engine that does not answer costs one time-out, not one per job.
        task::startDetached(sendStop(jobNumber, std::min(t.stopRequestTimeout, limit), s.answered),
                            "stopping a job");
        stopping.push_back(std::move(s));
    }
    if (stopping.empty()) co_return result;
    // The engine removes what a stopped copy had written; the job status holder sees each end and runs its end
    // step, which records the run as stopped. A job is followed until its end step has begun its record, and
    // the stop waits for those records too: the engine's end may be the process's.
    const auto waiting = [&] {
        JobStatusNotifier* holder = state ? state->read(jobStatusProvider) : nullptr;
        for (const Stopping& s : stopping) {
            if (!s.answered->has_value()) return true;
            if (**s.answered && holder && holder->isFollowed(s.jobNumber)) return true;
        }
        return recordsInFlight() > 0;
    };
    while (waiting() && clock.elapsed() < limit.count())
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    if (!state) co_return result;
    QSet<qint64> unseen, interrupted;
    for (const Stopping& s : stopping) {
        const bool answered = s.answered->value_or(false);
        if (answered)
            ++result.stopped;
        else
            ++result.interrupted;
        if (!s.group || s.group->finished) continue;
        // Its end did not come: what it was writing is removed once the engine has ended, as the stop would
        // have had the engine remove it.
        cut_files::keep(cut_files::candidatesOf(s.jobNumber, *s.group));
        s.group->finished = true;
        if (!answered) {
            interrupted.insert(s.jobNumber);
            s.group->failure = AppLocalizations::of(nullptr).jobStopNotAnswered();
            continue;
        }
        // Its end did not come in time: it is stored as stopped all the same.
        unseen.insert(s.jobNumber);
        if (clock.elapsed() < limit.count())
            co_await state->read(coreTransferredProvider)
                ->coreTransferred(s.jobNumber, {.saveToDatabase = true});
        if (!state) co_return result;
    }
    if (unseen.isEmpty() && interrupted.isEmpty()) co_return result;
    try {
        const QList<History> running = co_await History::getRunning();
        for (const History& row : running) {
            const std::optional<qint64> engineJob = row.engineJobId.value();
            if (!engineJob || (!unseen.contains(*engineJob) && !interrupted.contains(*engineJob))) continue;
            History settled;
            settled.id.set(row.id.valueOr(-1));
            if (interrupted.contains(*engineJob)) {
                settled.status.set(QStringLiteral("interrupted"));
                settled.failureDetails.set(AppLocalizations::of(nullptr).jobStopNotAnswered());
            } else {
                settled.status.set(QStringLiteral("stopped"));
                settled.failureDetails.set(AppLocalizations::of(nullptr).jobCancelledReason());
            }
            co_await History::update(std::move(settled));
        }
    } catch (const std::exception& e) {
        // The rows stay "running": the next start settles them.
        dprint::appLogError(QStringLiteral("The stopped runs cannot be recorded: ") +
                            QString::fromUtf8(e.what()));
    }
    co_return result;
}

bool followsJobs(StateScope& scope) {
    return !scope.read(coreStatsProvider)->state().isEmpty();
}

QCoro::Task<QStringList> runningTransferNames(StateScope* scope) {
    QStringList names;
    if (!scope) co_return names;
    const QPointer<StateScope> state(scope);
    const QList<qint64> jobs = scope->read(jobStatusProvider)->followedJobs();
    for (const qint64 jobNumber : jobs) {
        const JobGroupInfoRef g =
            jobGroupManager().getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(jobNumber));
        if (!g || g->finished) continue;
        QString title;
        if (g->jobId) {
            try {
                const Job job = co_await Job::get(*g->jobId);
                title = job.title.valueOr(QString());
            } catch (const std::exception&) {
            }
        }
        if (title.isEmpty()) {
            title = job_group_type::displayName(g->jobGroupType) + QStringLiteral(": ") +
                    rclone_path::shownLocation(g->srcRemote, g->srcPath);
            if (!g->dstRemote.isEmpty() || !g->dstPath.isEmpty())
                title += QStringLiteral(" \u2192 ") + rclone_path::shownLocation(g->dstRemote, g->dstPath);
        }
        names << title;
    }
    co_return names;
}

}  // namespace job_run
