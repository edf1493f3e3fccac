#include "util/user_notice.h"

namespace user_notice {
namespace {
UserNoticePresenter* g_presenter = nullptr;
}
void install(UserNoticePresenter* presenter) { g_presenter = presenter; }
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
}  // namespace dlg_util
