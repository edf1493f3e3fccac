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
}  // namespace dlg_util
