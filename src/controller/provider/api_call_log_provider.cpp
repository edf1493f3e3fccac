/*
 * Records engine calls in a list held as notifier state and, where asked, shows a failure in a
 * dialog. addAPICallLog stamps the entry with the current time, hands it to the notifier found
 * through the scope, and then builds the dialog text from the same values.
 */
#include "controller/provider/api_call_log_provider.h"

#include "base/state_scope.h"
#include "l10n/app_localizations.h"
#include "util/user_notice.h"

void APICallLogNotifier::addLog(const APICallLog& entry) {
    // Builds a new list with the entry in front; the older entries follow in their order and none
    // is dropped.
    QList<APICallLog> next;
    next.reserve(state().size() + 1);
    next.append(entry);
    next.append(state());
    setState(std::move(next));
}

namespace api_call_log_provider {

QString apiCallErrorText(StateScope* scope, const QString& details, const QString& level,
                         const QString& operation, OperationStatus status) {
    return AppLocalizations::of(scope).apiCallError(details, level, operation, status);
}

void addAPICallLog(StateScope* scope, const QString& level, const QString& operation, OperationStatus status,
                   const QString& message, AddOptions options) {
    if (!scope) return;
    APICallLog entry{QDateTime::currentDateTime(), level, operation, status, message, options.meaning};
    scope->read(apiCallLogProvider)->addLog(entry);
    // The status alone decides: a success whose meaning is doneWithErrors opens no dialog.
    if (options.showErrorDialog && status != OperationStatus::success) {
        const QString text = apiCallErrorText(scope, message, level, operation, status);
        dlg_util::showNetworkErrorDialog(scope, scope, text);
    }
}
}  // namespace api_call_log_provider
