#pragma once
// The one routine of the engine client's job starters: post a request that starts (or synchronously does) a
// job and read the job number of its reply.

#include <QCoroTask>
#include <QString>
#include <functional>

#include "base/json.h"

class StateScope;

namespace api_job_request {
// How a job starter reports itself.
struct JobRequestForm {
    QString operation;      // the engine-call log's operation name
    QString refusedLine;    // the error line of a non-200 reply, before ". Status Code: <status>"
    QString name;           // the operation's name in the line of a caught error
    bool watchOpenFiles = false;  // a caught "Too many open files" opens its dedicated dialog instead
    // A failure is shown in the network-error dialog; off for a caller that tells the user itself.
    bool showErrorDialog = true;
    // Given the failure's text when the request fails: the engine's own reason for a refusal (its status
    // when it gives none), or the transport's error.
    std::function<void(const QString& failure)> onFailure = nullptr;
};

// Posts `body` to `endpoint` and reads the job number: the reply's "jobid", which must be a whole number, 0
// when a 200 reply carries none, -1 on any failure (a refused request, an unreadable reply, a "jobid" that is
// not a whole number). Every outcome is recorded through `scope` under the form's operation (a refusal with
// the engine's reason and the status); a failure asks for the network-error dialog.
QCoro::Task<qint64> postJobRequest(QString endpoint, Json body, StateScope* scope, JobRequestForm form);
}  // namespace api_job_request
