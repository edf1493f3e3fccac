#pragma once
// The job export file: a compact JSON array of saved jobs, each as `Job::toJson` gives it (the configuration
// document and the child list stand in it as JSON texts inside strings). An import stores the file's jobs as
// new jobs, in one transaction: new ids, parent titles made unique over every stored job, and the links
// between parents and their child jobs rebuilt from the new ids.

#include <QCoroTask>
#include <QList>
#include <QString>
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

// Stores the jobs of the file and returns them as stored: parents first in file order, then child jobs in
// file order. Throws ImportError (or the database's error) and then stores nothing.
QCoro::Task<QList<Job>> importJobsFromFile(QString path);

// Fills a new job from one element of the file (the title as it stands); `lastUpdated` and `created` absent
// or null become the current local time as ISO-8601 text. Throws ImportError for an element that is not an
// object or a value of the wrong kind.
Job _applyJsonValuesToJob(const Json& element);

// The name an export without a typed name gets at `time`.
QString defaultExportName(const QDateTime& time);

}  // namespace job_util
