/*
 * Passes notices from code without widgets to the installed presenter. The dlg_util calls look the
 * presenter up anew and drop the notice when there is none, except for a storage problem, which
 * waits in a list until install hands it over. The pointer and the list have no lock, so install
 * and the calls must not overlap on different threads.
 */
#include "util/user_notice.h"

#include <QStringList>
#include <utility>

namespace user_notice {
namespace {
UserNoticePresenter* g_presenter = nullptr;
// Storage problems met before the user interface was up.
QStringList& pendingStorageProblems() {
    static QStringList pending;
    return pending;
}
QString storageProblemTitle() { return QStringLiteral("Storage Problem"); }
}  // namespace
void install(UserNoticePresenter* presenter) {
    g_presenter = presenter;
    if (!presenter) return;
    // The list is emptied before the first alert shows, so a message added meanwhile cannot
    // disturb the loop and a later install does not repeat old ones.
    const QStringList pending = std::exchange(pendingStorageProblems(), {});
    for (const QString& message : pending) presenter->showAlert(nullptr, storageProblemTitle(), message);
}
UserNoticePresenter* presenter() { return g_presenter; }
}  // namespace user_notice

namespace dlg_util {
void showNetworkErrorDialog(StateScope* scope, QObject* context, const QString& message) {
    if (auto* p = user_notice::presenter()) p->showNetworkErrorDialog(scope, context, message);
}
void showTooManyOpenFilesDialog() {
    if (auto* p = user_notice::presenter()) p->showTooManyOpenFilesDialog();
}
void showTransientMessage(QObject* context, const QString& text, int durationMs) {
    if (auto* p = user_notice::presenter()) p->showTransientMessage(context, text, durationMs);
}
void closeTopRoute(QObject* context) {
    if (auto* p = user_notice::presenter()) p->closeTopRoute(context);
}
void showAlert(QObject* context, const QString& title, const QString& message) {
    if (auto* p = user_notice::presenter()) p->showAlert(context, title, message);
}
void showStorageProblem(const QString& message) {
    if (auto* p = user_notice::presenter()) p->showAlert(nullptr, user_notice::storageProblemTitle(), message);
    else user_notice::pendingStorageProblems() << message;
}
}  // namespace dlg_util
