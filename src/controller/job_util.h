#pragma once
// The job export file: a compact JSON array of saved jobs, each as `Job::toJson` gives it (the configuration
// document and the child list stand in it as JSON texts inside strings). An import stores the file's jobs as
// new jobs, in one transaction: new ids, titles unique over every stored job, schedules off, and the links
// between parents and their child jobs rebuilt from the new ids.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

#include "base/json.h"
#include "db/job.h"

namespace job_util {

// What makes an import fail; its text says why, for the user.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the jobs into a new file of the run's private temporary folder and returns its path; the empty text
// when anything failed. Only the file-name part of `fileName` is used; an empty one gives
// "rclone_jobs_<local time>.json".
QString exportJobsToTempFile(const QList<Job>& jobs, const QString& fileName = {});

// What an import changed beyond storing the jobs.
struct ImportReport {
    int schedulesTurnedOff = 0;  // jobs whose schedule was on in the file
};

// Stores the jobs of the file and returns them as stored: parents first in file order, then child jobs in
// file order. Every job arrives with its schedule off and without a last execution. A parent's title is made
// unique over every stored job; a child that its parent names in its child list (and that names that parent)
// takes the parent's new title, any other child is stored without a parent under a unique title. Throws
// ImportError (or the database's error) and then stores nothing; a file that gives one id to two jobs is
// refused.
QCoro::Task<QList<Job>> importJobsFromFile(QString path, std::shared_ptr<ImportReport> report = nullptr);

// Fills a new job from one element of the file (the title as it stands); `lastUpdated` and `created` absent
// or null become the current local time as ISO-8601 text. Throws ImportError for an element that is not an
// object or a value of the wrong kind.
Job _applyJsonValuesToJob(const Json& element);

// The name an export without a typed name gets at `time`.
QString defaultExportName(const QDateTime& time);

}  // namespace job_util
