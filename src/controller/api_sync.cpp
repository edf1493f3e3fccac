// Sync runs: one-way and bidirectional syncs started as engine jobs, the same runs done synchronously through
// the engine's command endpoint, and the engine's configuration path.
#include <QCoroTimer>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "base/error_text.h"
#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/api_job_request.h"
#include "controller/provider/api_call_log_provider.h"
#include "util/dprint.h"

namespace {
const QString kSyncOperation = QStringLiteral("Sync");

Json textList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(toStd(s));
    return out;
}

// The engine reads MaxDepth as a number and refuses the whole job for a text, so a whole number is sent as
// one; any other text goes unchanged (and the engine's refusal is reported as the job's failure).
Json maxDepthValue(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? Json(n) : Json(toStd(text));
}

Json configPart(const API::SyncOptions& o) {
    Json config = Json::object();
    config["Transfers"] = o.transfers;
    config["Checkers"] = o.checkers;
    config["MultiThreadStreams"] = o.multiThreadStreams;
    config["Retries"] = o.retries;
    config["CheckSum"] = o.checkSum;
    if (o.maxDepth) config["MaxDepth"] = maxDepthValue(*o.maxDepth);
    return config;
}

Json filterPart(const API::SyncOptions& o) {
    Json filter = Json::object();
    if (o.maxAge) filter["MaxAge"] = toStd(*o.maxAge);
    if (o.maxSize) filter["MaxSize"] = toStd(*o.maxSize + QLatin1Char('M'));
    filter["ExcludeRule"] = textList(o.excludeRules.value_or(QStringList{}));
    return filter;
}

// Posts a job start and reads its job number: 0 when a 200 reply has none, -1 on failure.
QCoro::Task<qint64> startSyncJob(QString endpoint, Json body, StateScope* scope, QString errorName,
                                 const API::SyncOptions& options) {
    api_job_request::JobRequestForm form{.operation = kSyncOperation,
                                         .refusedLine = QStringLiteral("Failed to ") + endpoint,
                                         .name = errorName,
                                         .showErrorDialog = options.showErrorDialog,
                                         .onFailure = options.onStartFailure};
    co_return co_await api_job_request::postJobRequest(std::move(endpoint), std::move(body), scope, std::move(form));
}
}  // namespace

QCoro::Task<qint64> API::syncSyncJob(QString srcFs, QString dstFs, StateScope* scope, SyncOptions options) {
    dprint::appLogDebug(QStringLiteral(">>> API: sync/sync: src=") + srcFs + QStringLiteral(", dst=") + dstFs);
    Json body = Json::object();
    body["srcFs"] = toStd(srcFs);
    body["dstFs"] = toStd(dstFs);
    body["createEmptySrcDirs"] = options.createEmptySrcDirs;
    body["_async"] = true;
    body["_config"] = configPart(options);
    body["_filter"] = filterPart(options);
    dprint::appLogDebug(dumpJson(body));
    co_return co_await startSyncJob(QStringLiteral("sync/sync"), std::move(body), scope, QStringLiteral("syncSyncJob"),
                                 options);
}

QCoro::Task<qint64> API::syncBisyncJob(QString path1, QString path2, StateScope* scope, SyncOptions options) {
    dprint::appLogDebug(QStringLiteral(">>> API: syncBisyncJob: src=") + path1 + QStringLiteral(", dst=") + path2);
    Json body = Json::object();
    body["path1"] = toStd(path1);
    body["path2"] = toStd(path2);
    body["resync"] = options.resync;
    // The engine's bisync knows no "createEmptySrcDirs" (nor its command line the flag): none is sent.
    body["force"] = options.force;
    // The engine refuses a bidirectional sync without a check mode; "true" is its usual one.
    body["checkSync"] = "true";
    body["_async"] = true;
    body["_config"] = configPart(options);
    body["_filter"] = filterPart(options);
    dprint::appLogDebug(QStringLiteral("syncBiSyncJob: ") + dumpJson(body));
    co_return co_await startSyncJob(QStringLiteral("sync/bisync"), std::move(body), scope, QStringLiteral("syncBisyncJob"),
                                 options);
}

QStringList API::coreCommandSyncArgs(const QString& srcFs, const QString& dstFs, const SyncOptions& o) {
    QStringList args{srcFs,
                     dstFs,
                     QStringLiteral("--transfers=%1").arg(o.transfers),
                     QStringLiteral("--multi-thread-streams=%1").arg(o.multiThreadStreams),
                     QStringLiteral("--checkers=%1").arg(o.checkers),
                     QStringLiteral("--retries=%1").arg(o.retries),
                     QStringLiteral("--use-json-log=true"),
                     o.infoLog ? QStringLiteral("--log-level=INFO") : QStringLiteral("--log-level=NOTICE")};
    if (!o.configPath.isEmpty()) args << QStringLiteral("--config=") + o.configPath;
    if (o.dryRun) args << QStringLiteral("--dry-run");
    if (o.bidirectional && o.resync) args << QStringLiteral("--resync");
    if (o.checkSum) args << QStringLiteral("--checksum");
    if (o.bidirectional && o.force) args << QStringLiteral("--force");
    // The engine's bisync has no such flag and refuses the whole command for it.
    if (o.createEmptySrcDirs && !o.bidirectional) args << QStringLiteral("--create-empty-src-dirs");
    if (o.maxAge) args << QStringLiteral("--max-age=") + *o.maxAge;
    if (o.maxDepth) args << QStringLiteral("--max-depth=") + *o.maxDepth;
    if (o.maxSize) args << QStringLiteral("--max-size=") + *o.maxSize + QLatin1Char('M');
    if (o.excludeRules)
        for (const QString& rule : *o.excludeRules) args << QStringLiteral("--exclude=") + rule;
    return args;
}

namespace {
std::chrono::milliseconds g_commandPollInterval{250};

// The status of a command job as the engine holds it: finished or not, and once finished its output.
struct CommandJobPoll {
    bool answered = false;  // false: no answer (the failure in `failure`)
    bool finished = false;
    std::optional<QString> failure;  // no answer, or how the job ended is not known
    API::CommandRunResult result;
};

// Read through the one reader of job states (API::getJobStatus), so that a job the engine has forgotten reads
// as its records tell, never as the engine's "job not found".
QCoro::Task<CommandJobPoll> pollCommandJob(qint64 jobId) {
    CommandJobPoll poll;
    const JobStatus status = co_await API::getJobStatus(jobId);
    const QString error = status.error.value_or(QString());
    if (!status.finished.value_or(false)) {
        // An engine that answers reports no error while the job runs.
        poll.answered = error.isEmpty();
        if (!poll.answered) poll.failure = error;
        co_return poll;
    }
    poll.answered = true;
    poll.finished = true;
    if (status.source != JobStatus::Source::engine) {
        // The engine forgot the finished job, and its output with it: the command's verdict is not known.
        poll.failure = error;
        poll.result.outcomeUnknown = true;
        co_return poll;
    }
    if (!status.endTime && !status.output()) {
        // A reply that is no status of the job (the engine's status code and nothing more).
        poll.failure = error;
        co_return poll;
    }
    // "output" holds the command's own verdict and text; the job's "success" and "error" tell whether the
    // engine could run it at all.
    const Json output = status.output().value_or(Json::object());
    const auto text = output.find("result");
    poll.result.output = text != output.end() && text->is_string() ? fromStd(text->get<std::string>()) : QString();
    const auto failed = output.find("error");
    poll.result.commandFailed = failed != output.end() && *failed == true;
    if (!status.success.value_or(true)) {
        poll.result.commandFailed = true;
        if (!error.isEmpty()) {
            if (!poll.result.output.isEmpty()) poll.result.output += QLatin1Char('\n');
            poll.result.output += error;
        }
    }
    co_return poll;
}
}  // namespace

std::chrono::milliseconds API::commandPollInterval() { return g_commandPollInterval; }
void API::setCommandPollIntervalForTests(std::chrono::milliseconds interval) { g_commandPollInterval = interval; }

QCoro::Task<API::CommandRunResult> API::runCoreCommandJob(QString command, QStringList args, StateScope* scope,
                                                          QString operation, bool showErrorDialog,
                                                          std::shared_ptr<CommandStop> stop) {
    // The command may outlive the state it reports to.
    const QPointer<StateScope> state(scope);
    Json body = Json::object();
    body["command"] = toStd(command);
    body["arg"] = textList(args);
    // The engine answers at once with the job's number and keeps the command's output for its status; a
    // streamed reply of a command job would be written after the request has ended.
    body["_async"] = true;
    body["returnType"] = "COMBINED_OUTPUT";
    CommandRunResult result;
    const auto fail = [&](OperationStatus status, const QString& message, const QString& failure) {
        api_call_log_provider::addAPICallLog(state.data(), QStringLiteral("ERROR"), operation, status, message,
                                             {.showErrorDialog = showErrorDialog});
        result.failure = failure;
    };
    qint64 jobId = -1;
    try {
        const ApiReply reply = co_await send(buildRequest(QStringLiteral("core/command"), body));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to run %1. Status Code: %2").arg(command).arg(reply.statusCode));
            const QString status = QStringLiteral("Status Code: %1").arg(reply.statusCode);
            const QString text = reply.text().trimmed();
            fail(OperationStatus::failed, status, text.isEmpty() ? status : status + QLatin1Char('\n') + text);
            co_return result;
        }
        const Json answer = reply.jsonObject();
        const auto id = answer.find("jobid");
        if (id == answer.end() || !id->is_number_integer()) throw std::runtime_error("the engine gave the command no job number");
        jobId = id->get<qint64>();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("runCoreCommandJob - Error: ") + errorText(e));
        fail(OperationStatus::exception, errorText(e), errorText(e));
        co_return result;
    }
    dprint::appLogDebug(QStringLiteral("core/command %1 runs as job %2").arg(command).arg(jobId));
    int unanswered = 0;
    bool stopSent = false;
    // A short command has ended by the first poll.
    std::chrono::milliseconds wait = std::min(g_commandPollInterval, std::chrono::milliseconds(50));
    while (true) {
        // A stopped command is followed on to its end, which the stop brings within moments.
        if (stop && stop->requested && !stopSent) {
            stopSent = true;
            dprint::appLogDebug(QStringLiteral("core/command %1: stopping job %2").arg(command).arg(jobId));
            co_await cancelJob(jobId);
        }
        co_await QCoro::sleepFor(wait);
        wait = g_commandPollInterval;
        CommandJobPoll poll = co_await pollCommandJob(jobId);
        if (!poll.answered) {
            if (++unanswered < 3) continue;
            dprint::appLogError(QStringLiteral("runCoreCommandJob - Error: ") + poll.failure.value_or(QString()));
            fail(OperationStatus::exception, poll.failure.value_or(QString()), poll.failure.value_or(QString()));
            co_return result;
        }
        unanswered = 0;
        if (!poll.finished) continue;
        if (poll.failure && poll.result.outcomeUnknown) {
            // No failure of the request nor of the command: only its end is not known.
            dprint::appLogWarning(QStringLiteral("The command job %1 (%2) ended, how is not known: %3").arg(jobId).arg(command, *poll.failure));
            api_call_log_provider::addAPICallLog(state.data(), QStringLiteral("ERROR"), operation, OperationStatus::failed,
                                                 *poll.failure, {.showErrorDialog = false});
            result.failure = *poll.failure;
            result.outcomeUnknown = true;
            co_return result;
        }
        if (poll.failure) {
            dprint::appLogError(QStringLiteral("Failed to follow the command job %1: %2").arg(jobId).arg(*poll.failure));
            fail(OperationStatus::failed, *poll.failure, *poll.failure);
            co_return result;
        }
        // The request went through; a command that failed says so in its output, which the caller reads.
        api_call_log_provider::addAPICallLog(
            state.data(), poll.result.commandFailed ? QStringLiteral("ERROR") : QStringLiteral("INFO"), operation,
            OperationStatus::success, QString(),
            {.meaning = poll.result.commandFailed ? APICallLog::Meaning::doneWithErrors : APICallLog::Meaning::done});
        co_return poll.result;
    }
}

QCoro::Task<API::CommandRunResult> API::runSyncCommand(QString srcFs, QString dstFs, StateScope* scope,
                                                      SyncOptions options) {
    dprint::appLogDebug(QStringLiteral(">>> API: core/command: src=") + srcFs + QStringLiteral(", dst=") + dstFs);
    const QString command = options.bidirectional ? QStringLiteral("bisync") : QStringLiteral("sync");
    co_return co_await runCoreCommandJob(command, coreCommandSyncArgs(srcFs, dstFs, options), scope, kSyncOperation,
                                         options.showErrorDialog, options.stop);
}

QCoro::Task<QString> API::runSyncJobWithCoreCommand(QString srcFs, QString dstFs, StateScope* scope, SyncOptions options) {
    const CommandRunResult result = co_await runSyncCommand(std::move(srcFs), std::move(dstFs), scope, std::move(options));
    co_return result.output;
}

QCoro::Task<QString> API::getConfigPath() {
    ApiRequest request = buildRequest(QStringLiteral("config/paths"), Json::object());
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to fetch config path. Status Code: %1").arg(reply.statusCode));
            co_return QString();
        }
        const Json answer = reply.jsonObject();
        co_return fromStd(answer.at("config").get<std::string>());
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("getConfig - Error: ") + errorText(e));
    }
    co_return QString();
}
