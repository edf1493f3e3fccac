// Following engine jobs: statistics, job status, finished transfers, stopping a job, the comparison's file
// count, and the version probe of a connection.
#include <exception>

#include "base/error_text.h"
#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/compare_retrieving_provider.h"
#include "model/record_json.h"
#include "util/dprint.h"
#include "util/user_notice.h"

namespace {
const QString kNotAvailable = QStringLiteral("N/A");

Json groupBody(qint64 jobId) {
    Json body = Json::object();
    body["group"] = toStd(QStringLiteral("job/%1").arg(jobId));
    return body;
}

Json jobIdBody(qint64 jobId) {
    Json body = Json::object();
    body["jobid"] = jobId;
    return body;
}

// The error line of a caught failure, or the dedicated dialog when file handles ran out.
void reportCaught(const QString& operation, const QString& error) {
    if (API::reportTooManyOpenFiles(operation, error)) return;
    dprint::appLogError(operation + QStringLiteral(" - Error: ") + error);
}
}  // namespace

bool API::reportTooManyOpenFiles(const QString& operation, const QString& error) {
    if (!error.contains(QLatin1String("Too many open files"))) return false;
    dprint::appLogError(operation + QStringLiteral(" - Error: Too many open files"));
    dlg_util::showTooManyOpenFilesDialog();
    return true;
}

QCoro::Task<StatsItem> API::coreStatsJob(qint64 jobId) {
    ApiRequest request = buildRequest(QStringLiteral("core/stats"), groupBody(jobId));
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to fetch stats. Status Code: %1").arg(reply.statusCode));
            co_return StatsItem{};
        }
        auto decode = [](const Json& object) { return StatsItem::fromJson(object); };
        co_return co_await decodeReply(reply, std::move(decode));
    } catch (const std::exception& e) {
        reportCaught(QStringLiteral("coreStatsJob"), errorText(e));
    }
    co_return StatsItem{};
}

QCoro::Task<JobStatus> API::getJobStatus(qint64 jobId) {
    ApiRequest request = buildRequest(QStringLiteral("job/status"), jobIdBody(jobId));
    JobStatus failure;
    failure.id = jobId;
    failure.success = false;
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(
                QStringLiteral("Failed to get job %1 status. Status Code: %2").arg(jobId).arg(reply.statusCode));
            failure.finished = true;
            failure.error = QStringLiteral("Failed to get job status. Status Code: %1").arg(reply.statusCode);
            co_return failure;
        }
        auto decode = [](const Json& object) { return JobStatus::fromJson(object); };
        co_return co_await decodeReply(reply, std::move(decode));
    } catch (const std::exception& e) {
        const QString error = errorText(e);
        reportCaught(QStringLiteral("getJobStatus"), error);
        failure.error = error;
    }
    failure.finished = false;
    co_return failure;
}

QCoro::Task<bool> API::isEngineGone() {
    bool refused = false;
    try {
        // A refusal comes at once; an engine that is slow to answer is not gone.
        ApiRequest request = buildRequest(QStringLiteral("rc/noop"), Json::object());
        request.headTimeout = std::min(headTimeout(), std::chrono::milliseconds(2000));
        co_await send(std::move(request));
    } catch (const ApiError& e) {
        refused = e.kind() == ApiError::Kind::refused;
    } catch (const std::exception&) {
    }
    co_return refused;
}

QCoro::Task<QList<TransferredItem>> API::fetchTransferredJob(qint64 jobId) {
    ApiRequest request =
        buildRequest(QStringLiteral("core/transferred"), jobId == -1 ? Json::object() : groupBody(jobId));
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to fetch transferred. Status Code: %1").arg(reply.statusCode));
            co_return QList<TransferredItem>{};
        }
        auto decode = [](Json object) {
            auto list = object.find("transferred");
            if (list == object.end() || !list->is_array())
                record_json::typeError("transferred", "a JSON array", list == object.end() ? nullptr : &*list);
            QList<TransferredItem> items;
            items.reserve(qsizetype(list->size()));
            for (Json& entry : *list) {
                // The engine reports 0 bytes for a file that it did not have to send again; count its size.
                if (entry.is_object()) {
                    auto error = entry.find("error");
                    auto bytes = entry.find("bytes");
                    if (error != entry.end() && *error == "" && bytes != entry.end() && bytes->is_number() && *bytes == 0)
                        *bytes = entry.contains("size") ? entry["size"] : Json(nullptr);
                }
                items << TransferredItem::fromJson(entry);
            }
            return items;
        };
        co_return co_await decodeReply(reply, std::move(decode));
    } catch (const std::exception& e) {
        reportCaught(QStringLiteral("fetchTransferredJob"), errorText(e));
    }
    co_return QList<TransferredItem>{};
}

QCoro::Task<bool> API::cancelJob(qint64 jobId) {
    dprint::appLogDebug(QStringLiteral(">>> API: cancelJob: jobId=%1").arg(jobId));
    ApiRequest request = buildRequest(QStringLiteral("job/stop"), jobIdBody(jobId));
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (reply.ok()) {
            dprint::appLogDebug(QStringLiteral("Job %1 cancelled").arg(jobId));
            co_return true;
        }
        dprint::appLogError(QStringLiteral("Failed to cancel job. Status Code: %1").arg(reply.statusCode));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("cancelJob - Error: ") + errorText(e));
    }
    co_return false;
}

QCoro::Task<void> API::getTotalSize(QString fs, StateScope* scope, std::optional<quint64> forRun, QObject* stopWith) {
    Json body = Json::object();
    body["fs"] = toStd(fs);
    ApiRequest request = buildRequest(QStringLiteral("operations/size"), body);
    if (stopWith) {
        request.cancellable = true;
        request.cancelWith = stopWith;
    }
    const QPointer<QObject> stop(stopWith);
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to getTotalSize. Status Code: %1").arg(reply.statusCode));
            co_return;
        }
        auto decode = [](const Json& object) { return record_json::reqInteger(object, "count"); };
        const qint64 count = co_await decodeReply(reply, std::move(decode));
        if (!scope) throw std::runtime_error("no state handle to reach the comparison's progress");
        scope->read(compareRetrievingProvider)->addFileCount(count, forRun);
    } catch (const std::exception& e) {
        // A count that was stopped is no failure.
        if (stopWith && !stop) co_return;
        dprint::appLogError(QStringLiteral("getTotalSize - Error: ") + errorText(e));
    }
}

QCoro::Task<GetVersionResult> API::getVersion(ConnectionRef c, StateScope* scope) {
    GetVersionResult result;
    if (!c) {
        result.error = QStringLiteral("No connection to probe");
        co_return result;
    }
    const auto record = [scope](const QString& level, const QString& operation, OperationStatus status,
                                const QString& message) {
        api_call_log_provider::addAPICallLog(scope, level, operation, status, message);
    };
    const auto notAvailable = [&c] {
        c->setOs(kNotAvailable);
        c->rcloneVersion = kNotAvailable;
    };
    try {
        ApiRequest request;
        request.url = c->remoteAddressController + QStringLiteral("/core/version");
        request.body = "{}";
        QByteArray credential;
        if (c->useAccount)
            credential = (c->userNameController + QLatin1Char(':') + c->passwordController).toUtf8().toBase64();
        request.headers = {{"Authorization", "Basic " + credential}, {"Content-Type", "application/json"}};
        request.disableSSLVerification = c->disableSSLVerification;
        request.headTimeout = headTimeout();

        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("❌ Failed to getVersion. Status Code: %1, Response: %2")
                                    .arg(reply.statusCode)
                                    .arg(reply.text()));
            record(QStringLiteral("ERROR"), QStringLiteral("getVersion"), OperationStatus::failed,
                   QStringLiteral("Status Code: %1").arg(reply.statusCode));
            notAvailable();
            result.success = true;
            result.statusCode = reply.statusCode;
            result.error = QStringLiteral("Failed to getVersion. Response: ") + reply.text();
            co_return result;
        }
        const Json object = reply.jsonObject();
        const QString os = record_json::optText(object, "os").value_or(QString());
        const QString version = record_json::optText(object, "version").value_or(QString());
        record(QStringLiteral("INFO"), QStringLiteral("getVersion"), OperationStatus::success, reply.text());
        c->setOs(os);
        c->rcloneVersion = version;
        result.success = true;
        result.statusCode = 200;
        co_return result;
    } catch (const ApiError& e) {
        const QString error = e.text();
        if (e.kind() == ApiError::Kind::timeout) {
            dprint::appLogError(QStringLiteral("❌ getVersion - Error: Request timed out"));
            record(QStringLiteral("ERROR"), QStringLiteral("getVersion timed out"), OperationStatus::exception, error);
        } else if (e.kind() == ApiError::Kind::socket || e.kind() == ApiError::Kind::refused) {
            dprint::appLogError(QStringLiteral("❌ getVersion - Error: SocketException: ") + error);
            record(QStringLiteral("ERROR"), QStringLiteral("getVersion"), OperationStatus::exception, error);
        } else if (e.kind() == ApiError::Kind::tls && c->disableSSLVerification) {
            dprint::appLogError(
                QStringLiteral("❌ getVersion - Error: ClientException (possibly SSL related despite disable flag): ") +
                error);
            record(QStringLiteral("ERROR"), QStringLiteral("getVersion SSL Error Despite Disable"),
                   OperationStatus::exception, error);
        } else {
            dprint::appLogError(QStringLiteral("❌ getVersion - Error: ") + error);
            record(QStringLiteral("ERROR"), QStringLiteral("getVersion"), OperationStatus::exception, error);
        }
        result.error = error;
    } catch (const std::exception& e) {
        const QString error = errorText(e);
        dprint::appLogError(QStringLiteral("❌ getVersion - Error: ") + error);
        record(QStringLiteral("ERROR"), QStringLiteral("getVersion"), OperationStatus::exception, error);
        result.error = error;
    }
    notAvailable();
    result.success = false;
    result.statusCode = 0;
    co_return result;
}
