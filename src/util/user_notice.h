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
    // A short message at the bottom of the window that holds `context`, gone after `durationMs`.
    virtual void showTransientMessage(QObject* context, const QString& text, int durationMs) {
        (void)context, (void)text, (void)durationMs;
    }
    // Closes the dialog (the top route) in which `context` lies.
    virtual void closeTopRoute(QObject* context) { (void)context; }
    // An alert with one OK button on the window of `context` (the main page's when none is given).
    virtual void showAlert(QObject* context, const QString& title, const QString& message) {
        (void)context, (void)title, (void)message;
    }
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
// Return at once; nothing shows or closes while no presenter is installed.
void showTransientMessage(QObject* context, const QString& text, int durationMs);
void closeTopRoute(QObject* context);
void showAlert(QObject* context, const QString& title, const QString& message);
// An alert titled "Storage Problem": a file that this program keeps (its settings, its database) could not be
// used or saved; the message says what happened and what was done. Returns at once; a message given before a
// presenter is installed is kept and shown once one is.
void showStorageProblem(const QString& message);
}  // namespace dlg_util
