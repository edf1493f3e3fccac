#pragma once
// The dry run of a sync job and its child jobs: each job's sync (or bidirectional sync) runs through the
// engine's command endpoint with its dry-run flag, one after the other, and the engine's JSON log of each run
// is read into what that destination would see transferred and deleted. The dialog in view/jobs shows it.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "controller/api.h"
#include "db/job.h"
#include "util/ansi_parser.h"

class StateScope;

namespace dry_run {

// What one job's dry run sends: the engine paths and the options, read as a real run reads them.
struct SyncSetup {
    QString srcFs;
    QString dstFs;
    bool isBisync = false;
    API::SyncOptions options;
};

// What the engine's log of one run says.
struct Result {
    // A piece of the log that is not JSON, a message of level "error", or the engine's closing reply of a
    // command that failed.
    bool error = false;
    qint64 bytes = 0;
    qint64 transfers = 0;
    qint64 totalFiles = 0;
    qint64 deletes = 0;
    qint64 deletedDirs = 0;
    double elapsedTime = 0;
    QStringList logDetails;    // "<object>:<message>", one per log message, in log order
    QList<AnsiSpan> messages;  // every message of the log, coloured, each followed by a line break
};

// Reads the log. Objects are found by a reader that knows JSON strings, so braces in file names do not
// shift them; the last statistics win.
Result collectDryRunResult(const QString& output, bool darkMode);

// One job's outcome: its setup, and either what its log says or why it could not run (the document cannot
// be read, a path starts with "-", the engine request failed: the engine's or the transport's text).
struct Outcome {
    SyncSetup setup;
    std::optional<Result> result;
    std::optional<QString> failure;
};
// The setup of `job`; throws std::runtime_error as job_run::planSync does.
SyncSetup prepareSyncSetup(const Job& job);
// Runs one job's dry run on the selected engine; `stop`, once requested, stops the engine's command.
QCoro::Task<Outcome> dryRunSingleJob(Job job, StateScope* scope, bool darkMode,
                                     std::shared_ptr<API::CommandStop> stop = nullptr);

// Sends the usage event of a dry run's start.
void logStart(const Job& job, bool hasChildJobs);

// The percentage of files transferred, with one decimal; "0.0" without files.
QString transferPercentage(qint64 transfers, qint64 totalFiles);

// One row of the details table: the path part and the message part of a log line.
struct Detail {
    QString key;
    QString value;
};
// The log lines as rows: colour codes removed, a line cut where its colour changes, each piece split at its
// first ":".
QList<Detail> detailsOf(const QStringList& logDetails, bool darkMode);

}  // namespace dry_run
