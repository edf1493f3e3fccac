#include "controller/api_job_request.h"

#include <stdexcept>

#include "base/error_text.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/cut_files.h"
#include "controller/provider/api_call_log_provider.h"
#include "util/dprint.h"

namespace api_job_request {
QCoro::Task<qint64> postJobRequest(QString endpoint, Json body, StateScope* scope, JobRequestForm form) {
    ApiRequest request = API::buildRequest(endpoint, body);
    const auto recordFailure = [&](OperationStatus status, const QString& message, const QString& failure) {
        api_call_log_provider::addAPICallLog(scope, QStringLiteral("ERROR"), form.operation, status, message,
                                             {.showErrorDialog = form.showErrorDialog});
        if (form.onFailure) form.onFailure(failure);
    };
    // The engine's error count before an asynchronous job starts: once the engine has forgotten the finished
    // job, an unchanged count tells that it met no error meanwhile.
    const auto async = body.find("_async");
    const bool startsJob = async != body.end() && *async == true;
    std::optional<qint64> errorsBefore;
    if (startsJob) errorsBefore = co_await API::engineErrorCount();
    try {
        const ApiReply reply = co_await API::send(std::move(request));
        if (!reply.ok()) {
            // The engine says why it refused (a filter rule it cannot read, a remote it does not know): that
            // reason is what the user is shown, with the status beside it.
            const QString status = QStringLiteral("Status Code: %1").arg(reply.statusCode);
            const std::optional<QString> reason = reply.engineError();
            dprint::appLogError(form.refusedLine + QStringLiteral(". ") + status +
                                (reason ? QStringLiteral(": ") + *reason : QString()));
            recordFailure(OperationStatus::failed,
                          reason ? *reason + QStringLiteral(" (") + status + QLatin1Char(')') : status,
                          reason.value_or(status));
            co_return -1;
        }
        const Json answer = reply.jsonObject();
        qint64 jobId = 0;
        if (const auto it = answer.find("jobid"); it != answer.end() && !it->is_null()) {
            if (!it->is_number_integer()) throw std::runtime_error("jobid is not an integer: " + it->dump());
            jobId = it->get<qint64>();
        }
        if (startsJob && errorsBefore && jobId > 0) {
            std::optional<API::MovedFolder> moved;
            if (endpoint == QLatin1String("sync/move") && body.contains("srcFs") && body.contains("dstFs") &&
                body["srcFs"].is_string() && body["dstFs"].is_string())
                moved = API::MovedFolder{fromStd(body["srcFs"].get<std::string>()), fromStd(body["dstFs"].get<std::string>())};
            API::noteErrorsBeforeJob(jobId, *errorsBefore, std::move(moved));
        }
        if (startsJob && jobId > 0) {
            // Where it writes on this machine's disk, for an end of the engine that the job's stop does not reach.
            const ConnectionRef selected = ConnectionController::instance().selected();
            cut_files::noteDestination(jobId, endpoint, body, selected && selected->isInternal);
        }
        // An asynchronous start only hands the work to an engine job: the log says the engine took it, and the
        // job's own end tells how the work went.
        api_call_log_provider::addAPICallLog(scope, QStringLiteral("INFO"), form.operation, OperationStatus::success,
                                             dumpJson(answer),
                                             {.meaning = startsJob ? APICallLog::Meaning::accepted
                                                                   : APICallLog::Meaning::done});
        co_return jobId;
    } catch (const std::exception& e) {
        const QString error = errorText(e);
        if (form.watchOpenFiles && API::reportTooManyOpenFiles(form.name, error)) co_return -1;
        dprint::appLogError(form.name + QStringLiteral(" - Error: ") + error);
        recordFailure(OperationStatus::exception, error, error);
    }
    co_return -1;
}
}  // namespace api_job_request
