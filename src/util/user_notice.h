#pragma once
// How code without widgets reaches the user. The user interface installs one presenter at start-up; tests
// install a recorder. With none installed the calls do nothing.

#include <QObject>
#include <QString>

class StateScope;

class UserNoticePresenter {
public:
    virtual ~UserNoticePresenter() = default;
    virtual void showNetworkErrorDialog(StateScope* scope, QObject* context, const QString& message) = 0;
    virtual void showTooManyOpenFilesDialog() = 0;
};

namespace user_notice {
void install(UserNoticePresenter* presenter);
UserNoticePresenter* presenter();
}  // namespace user_notice

namespace dlg_util {
// Returns at once; the presenter decides whether a dialog opens (the setting, one at a time).
void showNetworkErrorDialog(StateScope* scope, QObject* context, const QString& message);
// Returns at once; nothing opens while the main page does not exist.
void showTooManyOpenFilesDialog();
}  // namespace dlg_util
