/*
 * Runs a job's sync as a dry run and turns the engine's log into counts, coloured messages and
 * table rows. dryRunSingleJob() leads the way: prepareSyncSetup() plans the run, the engine's
 * command carries it out, and collectDryRunResult() reads its output. The outcome ends with either
 * a failure text or a result, and a result may itself carry an error mark. detailsOf() later makes
 * rows from the log lines kept in that result.
 */
#include "controller/dry_run.h"

#include <exception>

#include "base/error_text.h"
#include "base/task.h"
#include "controller/job_runner.h"
#include "controller/usage_data_collector.h"
#include "util/dprint.h"
#include "util/json_util.h"

namespace dry_run {
namespace {
// A missing key or a value that is not a number counts as 0, so an incomplete statistics object
// does not throw.
qint64 intOf(const Json& stats, const char* key) {
    auto it = stats.find(key);
    return it != stats.end() && it->is_number() ? it->get<qint64>() : 0;
}
double realOf(const Json& stats, const char* key) {
    auto it = stats.find(key);
    return it != stats.end() && it->is_number() ? it->get<double>() : 0.0;
}
// A value that is neither text nor null is shown as its JSON text, so that a message of an
// unexpected type is not lost.
QString textOf(const Json& v) {
    if (v.is_string()) return fromStd(v.get<std::string>());
    if (v.is_null()) return QString();
    return dumpJson(v);
}
}  // namespace

Result collectDryRunResult(const QString& output, bool darkMode) {
    Result r;
    AnsiParser parser(darkMode);
    const auto addMessage = [&](const QString& object, const QString& msg) {
        parser.parse(msg);
        parser.addText(QStringLiteral("\n"));
        // The colour codes stay in this text until detailsOf() parses it. Without an object the
        // line starts with ":", which later gives an empty key.
        r.logDetails << object + QLatin1Char(':') + msg;
    };
    for (const json_util::LogPiece& piece : json_util::splitJsonLog(output)) {
        const QString text = piece.text.trimmed();
        if (text.isEmpty()) continue;
        if (!piece.isObject) {
            // The engine's own lines outside its JSON log ("Failed to sync: ...", a refused flag).
            for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!line.trimmed().isEmpty()) addMessage(QString(), line.trimmed());
            continue;
        }
        Json value;
        try {
            value = parseJson(text);
        } catch (const Json::exception&) {
            // One unreadable piece marks the run as failed, but the pieces after it are still
            // read.
            r.error = true;
            continue;
        }
        if (!value.is_object()) continue;
        if (value.contains("level")) {
            if (value.contains("msg"))
                addMessage(textOf(value.value("object", Json())), textOf(value.at("msg")));
            if (value.at("level") == "error") r.error = true;
        } else if (auto it = value.find("error");
                   it != value.end() && it->is_string() && !it->get<std::string>().empty()) {
            // The closing reply of "core/command" when the command failed.
            r.error = true;
            addMessage(QString(), QStringLiteral("Error: ") + fromStd(it->get<std::string>()));
        }
        // Tested apart from the branches above, since a log message and a closing reply may both
        // carry statistics. Each such object replaces all the figures: after one with 3 transfers,
        // a later one without that key sets transfers back to 0.
        if (auto it = value.find("stats"); it != value.end() && it->is_object()) {
            const Json& s = *it;
            r.bytes = intOf(s, "bytes");
            r.transfers = intOf(s, "transfers");
            r.totalFiles = intOf(s, "totalTransfers");
            r.deletes = intOf(s, "deletes");
            r.deletedDirs = intOf(s, "deletedDirs");
            r.elapsedTime = realOf(s, "elapsedTime");
        }
    }
    r.messages = parser.spans();
    return r;
}

SyncSetup prepareSyncSetup(const Job& job) {
    const job_run::SyncPlan plan = job_run::planSync(job);
    SyncSetup setup;
    setup.srcFs = plan.src;
    setup.dstFs = plan.dst;
    setup.isBisync = plan.bidirectional;
    setup.options = plan.options;
    // These two are set after the plan's options are copied; set earlier, the copy would overwrite
    // them and the run might change files.
    setup.options.bidirectional = plan.bidirectional;
    setup.options.dryRun = true;
    return setup;
}

// The job is taken by value because the coroutine may outlive the caller's copy. `scope` is a
// plain pointer and must stay valid until the command has returned.
QCoro::Task<Outcome> dryRunSingleJob(Job job, StateScope* scope, bool darkMode, std::shared_ptr<API::CommandStop> stop) {
    Outcome outcome;
    try {
        outcome.setup = prepareSyncSetup(job);
    } catch (const std::exception& e) {
        // A job that cannot be planned ends here with its reason, before anything is sent to the
        // engine.
        outcome.failure = errorText(e);
        co_return outcome;
    }
    outcome.setup.options.configPath = co_await job_run::commandConfigPath();
    outcome.setup.options.stop = std::move(stop);
    const API::CommandRunResult reply =
        co_await API::runSyncCommand(outcome.setup.srcFs, outcome.setup.dstFs, scope, outcome.setup.options);
    // Set when there is no output to read. A command that ran and failed goes on instead, so that
    // its log is still shown, with the error mark.
    if (reply.failure) {
        outcome.failure = *reply.failure;
        co_return outcome;
    }
    outcome.result = collectDryRunResult(reply.output.trimmed(), darkMode);
    // A command the engine refused (an unknown flag) prints no error line of its log.
    if (reply.commandFailed) outcome.result->error = true;
    co_return outcome;
}

void logStart(const Job& job, bool hasChildJobs) {
    // Not awaited, so the dry run does not wait for the event to be sent.
    task::startDetached(UsageDataCollector::instance().logEvent(QStringLiteral("on_dry_run_sync"),
                                                                job_run::usageParameters(job, hasChildJobs)),
                        "sending a usage event");
}

QString transferPercentage(qint64 transfers, qint64 totalFiles) {
    // The check for 0 avoids a division by zero; 3 of 8 files give "37.5".
    const double p = totalFiles == 0 ? 0.0 : double(transfers) / double(totalFiles) * 100.0;
    return QString::number(p, 'f', 1);
}

QList<Detail> detailsOf(const QStringList& logDetails, bool darkMode) {
    AnsiParser parser(darkMode);
    for (const QString& line : logDetails) parser.parse(line);
    QList<Detail> out;
    for (const AnsiSpan& span : parser.spans()) {
        // Only the first colon divides: "a.txt:Skipped: dry run" gives the key "a.txt" and the
        // value "Skipped: dry run". A piece without a colon becomes a key with an empty value.
        const qsizetype colon = span.text.indexOf(QLatin1Char(':'));
        if (colon < 0)
            out.append(Detail{span.text, QString()});
        else
            out.append(Detail{span.text.left(colon), span.text.mid(colon + 1)});
    }
    return out;
}

}  // namespace dry_run
