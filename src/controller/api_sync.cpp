// Sync runs: one-way and bidirectional syncs started as engine jobs, the same runs done synchronously through
// the engine's command endpoint, and the engine's configuration path.
#include <exception>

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

void recordFailure(StateScope* scope, OperationStatus status, const QString& message) {
    api_call_log_provider::addAPICallLog(scope, QStringLiteral("ERROR"), kSyncOperation, status, message,
                                         {.showErrorDialog = true});
}

// Posts a job start and reads its job number: 0 when a 200 reply has none, -1 on failure.
QCoro::Task<qint64> startSyncJob(QString endpoint, Json body, StateScope* scope, QString errorName) {
    api_job_request::JobRequestForm form{
        .operation = kSyncOperation, .refusedLine = QStringLiteral("Failed to ") + endpoint, .name = errorName};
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
    co_return co_await startSyncJob(QStringLiteral("sync/sync"), std::move(body), scope, QStringLiteral("syncSyncJob"));
}

QCoro::Task<qint64> API::syncBisyncJob(QString path1, QString path2, StateScope* scope, SyncOptions options) {
    dprint::appLogDebug(QStringLiteral(">>> API: syncBisyncJob: src=") + path1 + QStringLiteral(", dst=") + path2);
    Json body = Json::object();
    body["path1"] = toStd(path1);
    body["path2"] = toStd(path2);
    body["resync"] = options.resync;
    body["createEmptySrcDirs"] = options.createEmptySrcDirs;
    body["force"] = options.force;
    // The engine refuses a bidirectional sync without a check mode; "true" is its usual one.
    body["checkSync"] = "true";
    body["_async"] = true;
    body["_config"] = configPart(options);
    body["_filter"] = filterPart(options);
    dprint::appLogDebug(QStringLiteral("syncBiSyncJob: ") + dumpJson(body));
    co_return co_await startSyncJob(QStringLiteral("sync/bisync"), std::move(body), scope, QStringLiteral("syncBisyncJob"));
}

QStringList API::coreCommandSyncArgs(const QString& srcFs, const QString& dstFs, const SyncOptions& o) {
    QStringList args{srcFs,
                     dstFs,
                     QStringLiteral("--transfers=%1").arg(o.transfers),
                     QStringLiteral("--multi-thread-streams=%1").arg(o.multiThreadStreams),
                     QStringLiteral("--checkers=%1").arg(o.checkers),
                     QStringLiteral("--retries=%1").arg(o.retries),
                     QStringLiteral("--use-json-log=true"),
                     QStringLiteral("--log-level=NOTICE")};
    if (!o.configPath.isEmpty()) args << QStringLiteral("--config=") + o.configPath;
    if (o.dryRun) args << QStringLiteral("--dry-run");
    if (o.bidirectional && o.resync) args << QStringLiteral("--resync");
    if (o.checkSum) args << QStringLiteral("--checksum");
    if (o.bidirectional && o.force) args << QStringLiteral("--force");
    if (o.createEmptySrcDirs) args << QStringLiteral("--create-empty-src-dirs");
    if (o.maxAge) args << QStringLiteral("--max-age=") + *o.maxAge;
    if (o.maxDepth) args << QStringLiteral("--max-depth=") + *o.maxDepth;
    if (o.maxSize) args << QStringLiteral("--max-size=") + *o.maxSize + QLatin1Char('M');
    if (o.excludeRules)
        for (const QString& rule : *o.excludeRules) args << QStringLiteral("--exclude=") + rule;
    return args;
}

QCoro::Task<API::CommandRunResult> API::runSyncCommand(QString srcFs, QString dstFs, StateScope* scope,
                                                      SyncOptions options) {
    dprint::appLogDebug(QStringLiteral(">>> API: core/command: src=") + srcFs + QStringLiteral(", dst=") + dstFs);
    Json body = Json::object();
    body["command"] = options.bidirectional ? "bisync" : "sync";
    body["arg"] = textList(coreCommandSyncArgs(srcFs, dstFs, options));
    body["_async"] = false;
    body["returnType"] = "STREAM";
    ApiRequest request = buildRequest(QStringLiteral("core/command"), body);
    CommandRunResult result;
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to dry run. Status Code: %1").arg(reply.statusCode));
            const QString status = QStringLiteral("Status Code: %1").arg(reply.statusCode);
            recordFailure(scope, OperationStatus::failed, status);
            const QString text = reply.text().trimmed();
            result.failure = text.isEmpty() ? status : status + QLatin1Char('\n') + text;
            co_return result;
        }
        api_call_log_provider::addAPICallLog(scope, QStringLiteral("INFO"), kSyncOperation, OperationStatus::success,
                                             QString());
        result.output = reply.text();
        co_return result;
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("runSyncJobWithCoreCommand - Error: ") + errorText(e));
        recordFailure(scope, OperationStatus::exception, errorText(e));
        result.failure = errorText(e);
    }
    co_return result;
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
