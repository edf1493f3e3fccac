// Following engine jobs: statistics, job status, finished transfers, stopping a job, the comparison's file
// count, and the version probe of a connection.
#include <exception>

#include "base/error_text.h"
#include "base/state_scope.h"
#include "controller/api.h"
#include "l10n/app_localizations.h"
#include "util/file_size_formatter.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/compare_retrieving_provider.h"
#include "model/record_json.h"
#include "util/dprint.h"
#include "util/user_notice.h"

namespace {
// Written into a connection's system and version fields by getVersion when the probe gets no
// usable answer.
const QString kNotAvailable = QStringLiteral("N/A");

// The engine keeps each job's statistics in a group named after its number: job 42 gives {"group":
// "job/42"}. Both core/stats and core/transferred are narrowed to one job this way.
Json groupBody(qint64 jobId) {
    Json body = Json::object();
    body["group"] = toStd(QStringLiteral("job/%1").arg(jobId));
    return body;
}

// job/status and job/stop take the bare number, unlike the statistics requests, which take the
// group name of groupBody.
Json jobIdBody(qint64 jobId) {
    Json body = Json::object();
    body["jobid"] = jobId;
    return body;
}

// The error line of a caught failure, or the dedicated dialog when file handles ran out.
void reportCaught(const QString& operation, const QString& error) {
    // The helper has already logged its own line and opened the dialog, so a second error line is
    // not wanted.
    if (API::reportTooManyOpenFiles(operation, error)) return;
    dprint::appLogError(operation + QStringLiteral(" - Error: ") + error);
}
}  // namespace

namespace {
// The engine's answer for a job it does not know (any more): status 500 with the error "job not found".
bool isJobNotFound(const ApiReply& reply) {
    // The status is checked first so that other replies are not parsed here at all.
    if (reply.statusCode != 500) return false;
    try {
        const Json object = reply.jsonObject();
        const auto error = object.find("error");
        // The type test must come before the read, because get<std::string>() throws on any other
        // JSON type. The text must match exactly.
        return error != object.end() && error->is_string() && error->get<std::string>() == "job not found";
    } catch (const std::exception&) {
        // A 500 whose body cannot be parsed is not the known answer; getJobStatus then treats it
        // as an ordinary refused request.
        return false;
    }
}

// A count of a statistics reply, 0 when absent or not a number.
qint64 countOf(const Json& stats, const char* key) {
    // Any JSON number is accepted, and a fraction is cut off: 3.7 reads as 3. Since absent also
    // reads as 0, use this only where the two may mean the same.
    const auto it = stats.find(key);
    return it != stats.end() && it->is_number() ? it->get<qint64>() : 0;
}

// Absent, not a string and an empty text all come back empty, so callers test with isEmpty().
QString textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// The reply object of a short request to the selected engine; throws when it does not answer with 200.
QCoro::Task<Json> askEngine(QString endpoint, Json body) {
    ApiRequest request = API::buildRequest(endpoint, body);
    // The cap only ever shortens the wait: a configured 30 s becomes 5 s, while a configured 2 s
    // stays 2 s.
    request.headTimeout = std::min(API::headTimeout(), std::chrono::milliseconds(5000));
    const ApiReply reply = co_await API::send(std::move(request));
    // Throwing lets a caller put several requests in a row under one catch, as
    // statusOfForgottenJob does.
    if (!reply.ok()) throw std::runtime_error(QStringLiteral("%1 answered %2").arg(endpoint).arg(reply.statusCode).toStdString());
    co_return reply.jsonObject();
}

// What is known from the moment a job started, kept by its number. The address is stored because
// job numbers are unique only within one engine, and `moved` is filled for a sync/move whose two
// folders are known.
struct ErrorsBefore {
    QString engine;  // the address of the engine that counted them
    qint64 errors = 0;
    std::optional<API::MovedFolder> moved;
};
// Bounded: a job that is never asked about again leaves an entry behind.
constexpr qsizetype kMaxNotedJobs = 4096;
// One table for the whole process, created on first use. No lock guards it, so its users must stay
// on one thread.
QHash<qint64, ErrorsBefore>& errorsBeforeJobs() {
    static QHash<qint64, ErrorsBefore> noted;
    return noted;
}
}  // namespace

// True means the failure has been reported completely and the caller must add nothing;
// postJobRequest then returns -1 without recording the failure. The match is case-sensitive and
// may sit anywhere in the text.
bool API::reportTooManyOpenFiles(const QString& operation, const QString& error) {
    if (!error.contains(QLatin1String("Too many open files"))) return false;
    dprint::appLogError(operation + QStringLiteral(" - Error: Too many open files"));
    dlg_util::showTooManyOpenFilesDialog();
    return true;
}

// A failure is logged and gives a default StatsItem, so the caller cannot tell it from the result
// itself.
QCoro::Task<StatsItem> API::coreStatsJob(qint64 jobId) {
    ApiRequest request = buildRequest(QStringLiteral("core/stats"), groupBody(jobId));
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to fetch stats. Status Code: %1").arg(reply.statusCode));
            co_return StatsItem{};
        }
        auto decode = [](const Json& object) { return StatsItem::fromJson(object); };
        // Awaited inside the try, so that an exception from decoding reaches the catch below
        // instead of the caller.
        co_return co_await decodeReply(reply, std::move(decode));
    } catch (const std::exception& e) {
        reportCaught(QStringLiteral("coreStatsJob"), errorText(e));
    }
    co_return StatsItem{};
}

// The outcome depends on how far the request got. A job the engine has forgotten is judged from
// its records, another refusal counts as a finished failure, and an exception gives an unfinished
// one, since it tells nothing about the job itself.
QCoro::Task<JobStatus> API::getJobStatus(qint64 jobId) {
    ApiRequest request = buildRequest(QStringLiteral("job/status"), jobIdBody(jobId));
    JobStatus failure;
    failure.id = jobId;
    failure.success = false;
    try {
        const ApiReply reply = co_await send(std::move(request));
        // The engine has forgotten the finished job: its end is no failure of the job, and its records tell
        // what they still can.
        if (!reply.ok() && isJobNotFound(reply)) {
            // No start time is given here, so statusOfForgottenJob skips its check of the group's
            // age and relies on the records and the error counts.
            ForgottenJobQuery query;
            query.errorsBefore = errorsBeforeJob(jobId);
            co_return co_await statusOfForgottenJob(jobId, query);
        }
        if (!reply.ok()) {
            dprint::appLogError(
                QStringLiteral("Failed to get job %1 status. Status Code: %2").arg(jobId).arg(reply.statusCode));
            // Marked finished, so whoever waits for the job's end gets one, with the status code
            // as the reason.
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
    // Reached after an exception only. The job may still be running in the engine, so it must not
    // be reported as ended.
    failure.finished = false;
    co_return failure;
}


// Asks for the count over the whole engine, not one job. postJobRequest takes it before an
// asynchronous start and statusOfForgottenJob takes it again later; equal values mean no error in
// between. No value means unknown, which must stay distinct from 0.
QCoro::Task<std::optional<qint64>> API::engineErrorCount() {
    try {
        Json body = Json::object();
        body["group"] = "global_stats";
        ApiRequest request = buildRequest(QStringLiteral("core/stats"), body);
        // postJobRequest waits for this before it starts a job, so a slow engine must not hold the
        // start back for the full configured time.
        request.headTimeout = std::min(headTimeout(), std::chrono::milliseconds(2000));
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) co_return std::nullopt;
        const Json stats = reply.jsonObject();
        const auto errors = stats.find("errors");
        // Stricter than countOf on purpose: a missing count read as 0 could equal an earlier 0 and
        // pass for proof that no error occurred.
        if (errors == stats.end() || !errors->is_number_integer()) co_return std::nullopt;
        co_return errors->get<qint64>();
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("The engine's error count is not known: ") + errorText(e));
    }
    co_return std::nullopt;
}

void API::noteErrorsBeforeJob(qint64 jobId, qint64 errors, std::optional<MovedFolder> moved) {
    QHash<qint64, ErrorsBefore>& noted = errorsBeforeJobs();
    // The whole table is dropped when full, not just its oldest entry. Jobs still running lose
    // their note, and errorsBeforeJob then gives no value for them, which weakens the evidence but
    // does not produce a wrong success.
    if (noted.size() >= kMaxNotedJobs) noted.clear();
    try {
        // A later job with the same number replaces the old note. Exceptions are swallowed because
        // the job is already running: in postJobRequest one would otherwise end in its catch and
        // report the start as failed.
        noted.insert(jobId, ErrorsBefore{serverURL(), errors, std::move(moved)});
    } catch (const std::exception&) {
    }
}

// The note is read but not removed, so asking about the same job again gives the same answer.
std::optional<qint64> API::errorsBeforeJob(qint64 jobId) {
    const auto it = errorsBeforeJobs().constFind(jobId);
    if (it == errorsBeforeJobs().constEnd()) return std::nullopt;
    QString engine;
    try {
        engine = serverURL();
    } catch (const std::exception&) {
        // Without the current address it cannot be told whose count this is, so it is treated as
        // unknown.
        return std::nullopt;
    }
    // Another engine numbers its jobs anew.
    if (it->engine != engine) return std::nullopt;
    return it->errors;
}

// Starts from "lost" and unsuccessful, then gathers the group's statistics, its finished files and
// the engine's error count. Evidence of failure is weighed before evidence of success, and a
// folder move without any statistics is checked last on the storage itself. If nothing decides,
// the status stays lost.
QCoro::Task<JobStatus> API::statusOfForgottenJob(qint64 jobId, ForgottenJobQuery query) {
    JobStatus status;
    status.id = jobId;
    status.finished = true;
    status.success = false;
    status.group = QStringLiteral("job/%1").arg(jobId);
    // The pessimistic default; a branch below changes the source to `statistics` only when the
    // records settle the outcome.
    status.source = JobStatus::Source::lost;
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    Json stats = Json::object();
    QList<Json> failedFiles;
    // Counts every entry that is an object, while `sent` leaves out failed and merely compared
    // files. Three entries, one with an error, one with checked true and one with neither, give
    // listed 3, sent 1 and one failed file.
    qint64 listed = 0;
    qint64 sent = 0;  // finished files that were sent (not only compared), without an error
    bool read = false;
    std::optional<qint64> errorsNow;
    try {
        stats = co_await askEngine(QStringLiteral("core/stats"), groupBody(jobId));
        const Json transferred = co_await askEngine(QStringLiteral("core/transferred"), groupBody(jobId));
        if (const auto list = transferred.find("transferred"); list != transferred.end() && list->is_array())
            for (const Json& entry : *list) {
                if (!entry.is_object()) continue;
                listed += 1;
                if (!textOf(entry, "error").isEmpty()) failedFiles << entry;
                else if (const auto checked = entry.find("checked"); checked == entry.end() || *checked != true) sent += 1;
            }
        // Asked last, so that errors met while the other records were read are included. It
        // returns no value instead of throwing, so `read` can become true while this stays
        // unknown.
        errorsNow = co_await engineErrorCount();
        read = true;
    } catch (const std::exception& e) {
        // Values read before the exception are kept for the message, but `read` stays false, so
        // they cannot decide the outcome.
        dprint::appLogDebug(QStringLiteral("The records of forgotten job %1 cannot be read: %2").arg(jobId).arg(errorText(e)));
    }
    const qint64 transfers = countOf(stats, "transfers");
    // The total may be absent or lag behind; taking the larger keeps it from falling below the
    // finished count. Transfers 3 with no total gives 3 of 3.
    const qint64 totalTransfers = std::max(countOf(stats, "totalTransfers"), transfers);
    const qint64 bytes = countOf(stats, "bytes");
    // The fallback text shown to the user when the engine has no words of its own for the end.
    const QString seen = l.jobOutcomeForgotten(QString::number(transfers), QString::number(totalTransfers),
                                               FileSizeFormatter::readableFileSize(bytes));
    // The engine made the group when it started the job; a group that began later (made afresh by the request
    // above, or by a later job of the same number) holds nothing of this job.
    bool sameJob = read;
    // The group's start is now minus its elapsed time, and 3 s of difference is allowed. At
    // 12:00:10 with 8.5 s elapsed the group began at 12:00:01.5, which fits a job started at
    // 12:00:03 but not one started at 11:59:50. A missing elapsed time makes the group look brand
    // new.
    if (read && query.startedAt) {
        const double elapsed = stats.contains("elapsedTime") && stats["elapsedTime"].is_number() ? stats["elapsedTime"].get<double>() : 0.0;
        const QDateTime groupStart = QDateTime::currentDateTimeUtc().addMSecs(-qint64(elapsed * 1000));
        sameJob = std::abs(groupStart.msecsTo(query.startedAt->toUTC())) <= 3000;
    }
    // One file may be counted under several headings. That does no harm, as the sum is only
    // compared with 0.
    const qint64 work = transfers + countOf(stats, "checks") + countOf(stats, "deletes") + countOf(stats, "deletedDirs") +
                        countOf(stats, "renames") + countOf(stats, "serverSideCopies") + countOf(stats, "serverSideMoves") + listed;
    // Files still under way mean the group's counts are not final, so both success branches below
    // require that there are none.
    const bool inFlight = (stats.contains("transferring") && stats["transferring"].is_array() && !stats["transferring"].empty()) ||
                          (stats.contains("checking") && stats["checking"].is_array() && !stats["checking"].empty());
    if (sameJob && !failedFiles.isEmpty()) {
        // A file that failed: the job failed, with the engine's words for it.
        status.source = JobStatus::Source::statistics;
        // When several files failed, the last one in the reply's order speaks for the job.
        status.error = textOf(failedFiles.last(), "error");
    } else if (sameJob && (countOf(stats, "errors") > 0 || (stats.contains("fatalError") && stats["fatalError"] == true))) {
        status.source = JobStatus::Source::statistics;
        const QString last = textOf(stats, "lastError");
        // An error count or a fatal error without a text still makes the job a failure; the
        // summary then stands in for the reason.
        status.error = last.isEmpty() ? seen : last;
    } else if (sameJob && !inFlight && totalTransfers > 0 && transfers == totalTransfers && sent >= transfers) {
        // Its own records suffice: its group counts every file it was to send as sent, without an error, and
        // its list of finished files holds them, none failed. Another job's error elsewhere in the engine
        // changes nothing of that.
        status.source = JobStatus::Source::statistics;
        // With 5 transfers of 5 and 5 files sent, this holds. If the list names only 4 sent files,
        // the branch is not taken and the error counts have to decide.
        status.success = true;
        status.error = QString();
    } else if (sameJob && work > 0 && !inFlight && query.errorsBefore && errorsNow && *errorsNow == *query.errorsBefore) {
        // It did its work, and the engine met no error at all from before its start until now.
        status.source = JobStatus::Source::statistics;
        // A count of 7 before and 7 now proves the job met none. With 8 now, the new error could
        // belong to any job, so the outcome stays lost.
        status.success = true;
        status.error = QString();
    } else {
        status.error = seen;
    }
    // A folder moved as a whole within one storage leaves no statistics: it succeeded when its source is gone
    // and its destination is there, and the engine met no error meanwhile.
    const auto noted = errorsBeforeJobs().constFind(jobId);
    // Copied out of the table because the requests below suspend this coroutine; meanwhile other
    // code may insert or clear, which would invalidate the iterator.
    const std::optional<MovedFolder> moved = noted != errorsBeforeJobs().constEnd() ? noted->moved : std::nullopt;
    // Work must be 0: a job that left statistics is judged by those alone. Both error counts must
    // be known, since two unknown ones would prove nothing.
    if (status.source == JobStatus::Source::lost && sameJob && work == 0 && moved && query.errorsBefore && errorsNow &&
        *errorsNow == *query.errorsBefore) {
        try {
            Json source = Json::object();
            source["fs"] = toStd(moved->srcFs);
            source["remote"] = "";
            ApiRequest gone = buildRequest(QStringLiteral("operations/stat"), source);
            gone.headTimeout = std::min(headTimeout(), std::chrono::milliseconds(5000));
            // Sent directly rather than through askEngine, which throws on anything but 200,
            // because here a 404 is the answer hoped for.
            const ApiReply sourceReply = co_await send(std::move(gone));
            Json target = Json::object();
            target["fs"] = toStd(moved->dstFs);
            target["remote"] = "";
            const Json there = co_await askEngine(QStringLiteral("operations/stat"), target);
            // Both the status and the exact text are required, so a missing storage or another
            // refusal does not pass for a moved source.
            const bool sourceGone = sourceReply.statusCode == 404 && textOf(sourceReply.jsonObject(), "error") == QLatin1String("directory not found");
            const auto item = there.find("item");
            // Absent or without IsDir counts as not there, so the job then stays lost.
            const bool targetThere = item != there.end() && item->is_object() && item->value("IsDir", false);
            if (sourceGone && targetThere) {
                status.source = JobStatus::Source::statistics;
                status.success = true;
                status.error = QString();
            }
        } catch (const std::exception& e) {
            dprint::appLogDebug(QStringLiteral("The folders of forgotten move %1 cannot be read: %2").arg(jobId).arg(errorText(e)));
        }
    }
    // The error is dereferenced only for a failure told by the records, and both branches that
    // produce one have set it.
    dprint::appLogInfo(QStringLiteral("Job %1 is no longer known to the engine; %2")
                           .arg(jobId)
                           .arg(status.source == JobStatus::Source::lost
                                    ? QStringLiteral("its records do not tell how it ended")
                                    : status.success.value_or(false) ? QStringLiteral("its records tell it succeeded")
                                                                     : QStringLiteral("its records tell it failed: ") + *status.error));
    co_return status;
}

// True only for a refused connection. Any reply, even an error status, shows that something is
// listening, and a timeout or another failure leaves the question open, so it also gives false.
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

// Passing -1 sends no group, so the request is not narrowed to one job. Failures are logged and
// give an empty list, the same as a job without finished files.
QCoro::Task<QList<TransferredItem>> API::fetchTransferredJob(qint64 jobId) {
    ApiRequest request =
        buildRequest(QStringLiteral("core/transferred"), jobId == -1 ? Json::object() : groupBody(jobId));
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to fetch transferred. Status Code: %1").arg(reply.statusCode));
            co_return QList<TransferredItem>{};
        }
        // Takes the object by value because entries are corrected in place before they are read.
        auto decode = [](Json object) {
            auto list = object.find("transferred");
            // An absent list is an error, not an empty result. typeError must not return, as the
            // lines after it use the list.
            if (list == object.end() || !list->is_array())
                record_json::typeError("transferred", "a JSON array", list == object.end() ? nullptr : &*list);
            QList<TransferredItem> items;
            items.reserve(qsizetype(list->size()));
            for (Json& entry : *list) {
                // The engine reports 0 bytes for a file that it did not have to send again; count its size.
                if (entry.is_object()) {
                    auto error = entry.find("error");
                    auto bytes = entry.find("bytes");
                    // Only an entry whose error is present and empty is corrected: bytes 0 with
                    // size 2048 becomes 2048. A failed file keeps its 0, since nothing of it
                    // arrived.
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

// True means the engine answered the stop request with 200. It does not wait for the job to end,
// and false may mean that the job goes on.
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

// Adds the number of files under `fs` to the comparison's progress, passing `forRun` along with
// it. The caller gets no result: failures are only logged. `scope` is used after the request has
// been awaited, so it must live that long.
QCoro::Task<void> API::getTotalSize(QString fs, StateScope* scope, std::optional<quint64> forRun, QObject* stopWith) {
    Json body = Json::object();
    body["fs"] = toStd(fs);
    ApiRequest request = buildRequest(QStringLiteral("operations/size"), body);
    // With an object given, the request can be abandoned and is tied to that object.
    if (stopWith) {
        request.cancellable = true;
        request.cancelWith = stopWith;
    }
    // A QPointer becomes null when its object is destroyed. The catch uses this to tell a stopped
    // count from a failed one: a pointer was given, but its object is gone. After the await the
    // raw pointer may dangle, so it is only compared with null.
    const QPointer<QObject> stop(stopWith);
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to getTotalSize. Status Code: %1").arg(reply.statusCode));
            co_return;
        }
        auto decode = [](const Json& object) { return record_json::reqInteger(object, "count"); };
        const qint64 count = co_await decodeReply(reply, std::move(decode));
        // Lands in the catch below, so a missing scope is logged like any other failure.
        if (!scope) throw std::runtime_error("no state handle to reach the comparison's progress");
        scope->read(compareRetrievingProvider)->addFileCount(count, forRun);
    } catch (const std::exception& e) {
        // A count that was stopped is no failure.
        if (stopWith && !stop) co_return;
        dprint::appLogError(QStringLiteral("getTotalSize - Error: ") + errorText(e));
    }
}

// Probes the given connection, which need not be the selected one, and writes the system and
// version into it. `success` tells that the server answered, not that it accepted: a 401 gives
// success true with status 401 and an error text, while a timeout gives success false with status
// 0.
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
    // Captures the coroutine's own parameter by reference, which is valid because both live in the
    // coroutine's frame.
    const auto notAvailable = [&c] {
        c->setOs(kNotAvailable);
        c->rcloneVersion = kNotAvailable;
    };
    try {
        // Filled in by hand, because buildRequest takes no connection and the address, account and
        // certificate setting must come from `c`.
        ApiRequest request;
        request.url = c->remoteAddressController + QStringLiteral("/core/version");
        request.body = "{}";
        QByteArray credential;
        // Basic authentication joins name and password with a colon and encodes them: "u" and "p"
        // become "u:p", then "dTpw". Without an account the header is still sent, with nothing
        // after "Basic ".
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
        // Parsed before the connection is touched, so an unreadable reply goes to the catch and is
        // marked as not available, not half filled in.
        const Json object = reply.jsonObject();
        // A field the reply lacks becomes an empty text here, not the placeholder used for a
        // failed probe.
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
        // A timeout gets its own operation name in the call log, so it can be told apart from
        // other failed probes there.
        if (e.kind() == ApiError::Kind::timeout) {
            dprint::appLogError(QStringLiteral("❌ getVersion - Error: Request timed out"));
            record(QStringLiteral("ERROR"), QStringLiteral("getVersion timed out"), OperationStatus::exception, error);
        } else if (e.kind() == ApiError::Kind::socket || e.kind() == ApiError::Kind::refused) {
            dprint::appLogError(QStringLiteral("❌ getVersion - Error: SocketException: ") + error);
            record(QStringLiteral("ERROR"), QStringLiteral("getVersion"), OperationStatus::exception, error);
        } else if (e.kind() == ApiError::Kind::tls && c->disableSSLVerification) {
            // Certificate checking was already off, so the failure has another cause, and the
            // wording says so. With checking on, a TLS failure takes the general branch below.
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
    // Both catch blocks continue here, as each path with a reply has already returned. The old
    // system and version are overwritten, so that a connection that cannot be reached does not
    // keep showing them.
    notAvailable();
    result.success = false;
    result.statusCode = 0;
    co_return result;
}
