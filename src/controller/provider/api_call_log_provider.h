#pragma once
// The in-memory log of engine calls that start or change something, newest first.

#include <QDateTime>
#include <QList>
#include <QString>

#include "base/notifier.h"
#include "base/state_scope.h"
#include "model/operation_status.h"

struct APICallLog {
    QDateTime time;  // local time
    QString level;   // "INFO" or "ERROR"
    QString operation;
    OperationStatus status;
    QString message;
    // What a success means: the call itself did the work, or it only handed the work to an engine job (whose
    // own end tells how the work went), or it ran a command that reported errors in its output.
    enum class Meaning { done, accepted, doneWithErrors };
    Meaning meaning = Meaning::done;
};

class APICallLogNotifier : public Notifier<QList<APICallLog>> {
    Q_OBJECT
public:
    void addLog(const APICallLog& entry);
    void clear() { setState({}); }
};

inline const Provider<APICallLogNotifier> apiCallLogProvider{
    "apiCallLogProvider", [](StateScope&) { return std::make_unique<APICallLogNotifier>(); }};

namespace api_call_log_provider {
struct AddOptions {
    bool showErrorDialog = false;
    APICallLog::Meaning meaning = APICallLog::Meaning::done;
};
// Records one engine call through `scope` (nothing when it is absent) and, for a failure with
// showErrorDialog, asks for the network-error dialog.
void addAPICallLog(StateScope* scope, const QString& level, const QString& operation, OperationStatus status,
                   const QString& message, AddOptions options = {});

// The text of the network-error dialog for a failed call, in the language in effect.
QString apiCallErrorText(StateScope* scope, const QString& details, const QString& level,
                         const QString& operation, OperationStatus status);
}  // namespace api_call_log_provider
