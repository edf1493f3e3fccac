#pragma once
// The shared modal dialogs. Application-wide ones open on the main page's context (the root view's context
// while no main page exists). Every dialog opens with open() or show() and is awaited; none runs a nested loop.
// The network-error and too-many-open-files dialogs open at most once at a time; a request while one is
// open is dropped.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "util/user_notice.h"

class PreferenceStore;
class QDialog;
class QWidget;

struct ButtonAction {
    QString label;
    std::function<void()> onPressed;  // decides whether, and with what value, the dialog closes
};

using LoadingDialogHandle = QPointer<QDialog>;

namespace dlg_util {
// The address that "🔧 View Setup Guide" opens.
extern const char* const kSetupGuideUrl;

// Choice between buttons; the value the dialog was closed with (popDialog), false when none. `extra`, when
// given, stands under the message (the dialog takes it over).
QCoro::Task<bool> showChoiceDialog(QString title, QString message, QList<ButtonAction> actions, QWidget* extra = nullptr);
// Closes the newest open choice or message dialog with `value` (none reads as false).
void popDialog(std::optional<bool> value = std::nullopt);
// One OK button; returns at once.
void showMessageDialog(const QString& title, const QString& message);
// On the caller's context; a click outside closes it without the callback. Returns at once.
void showAlertDialog(QWidget* context, const QString& title, const QString& message, const QString& buttonLabel,
                     std::function<void()> onPressedCallback = {});
// A spinning indicator until hideLoadingDialog is given the same handle; `text`, when given, stands under it.
LoadingDialogHandle showLoadingDialog(const QString& text = QString());
void hideLoadingDialog(const LoadingDialogHandle& handle);
// Awaits the too-many-open-files dialog (the core's dlg_util::showTooManyOpenFilesDialog starts it).
QCoro::Task<void> awaitTooManyOpenFilesDialog();
void showFeatureComingSoonDialog(QWidget* context);

// The text that names the limit of this operating system.
QString tooManyOpenFilesFixText();
// The context application-wide dialogs open on.
QWidget* scaffoldContext();

// Opens `dialog` on `context`'s window and waits until it has closed; deletes it afterwards. With
// `barrierDismissible` a click anywhere outside the dialog closes it (rejected). The dialog is kept on screen.
QCoro::Task<int> present(QDialog* dialog, QWidget* context, bool barrierDismissible);

// Keeps a dialog window within the available area of its screen whenever it shows, grows or moves: it is
// moved back inside, and made smaller where it is larger than the area.
void keepOnScreen(QWidget* dialog);

// The presenter that the start-up installs for the core. The network-error setting is read and turned off
// through the two hooks; by default they use "kelvo.showNetworkErrorDialog" of `store`.
class DialogNoticePresenter : public UserNoticePresenter {
public:
    explicit DialogNoticePresenter(PreferenceStore* store = nullptr);
    void showNetworkErrorDialog(StateScope* scope, QObject* context, const QString& message) override;
    void showTooManyOpenFilesDialog() override;
    // On the window of `context`; when that window is a dialog already closed, on the window below it.
    void showTransientMessage(QObject* context, const QString& text, int durationMs) override;
    // Closes the dialog in which `context` lies (nothing when it lies in no dialog).
    void closeTopRoute(QObject* context) override;
    // On the window of `context`, else on the main page.
    void showAlert(QObject* context, const QString& title, const QString& message) override;

    std::function<bool(StateScope*)> isNetworkErrorDialogEnabled;
    std::function<void(StateScope*)> turnOffNetworkErrorDialog;

    static bool networkErrorDialogOpen();
    static bool tooManyOpenFilesDialogOpen();
};
}  // namespace dlg_util
