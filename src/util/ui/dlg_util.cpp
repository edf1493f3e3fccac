/*
 * Builds the application's dialogs and runs them as coroutines on top of a window. The show
 * functions assemble a dialog and pass it to present(), which attaches it to its window, keeps it
 * on the screen, waits for the first finish through a relay and then schedules the dialog for
 * deletion. Dialogs from showChoiceDialog() also stand on a stack, from which popDialog() closes
 * the topmost and leaves its answer in the dialog. Two flags keep the network error and open files
 * dialogs from appearing twice at once. DialogNoticePresenter offers these dialogs and the snack
 * bar to callers that hold a plain QObject as context.
 */
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "base/state_scope.h"
#include "base/task.h"
#include "platform/preference_store.h"
#include "util/ui/dialog_finish_relay.h"
#include "view/components/app_icon.h"
#include "view/components/app_theme.h"
#include "view/components/spinner.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/font_util.h"
#include "view/components/snack_bar.h"

namespace dlg_util {
const char* const kSetupGuideUrl = "https://rclone.org/faq/";

namespace {
// Each flag is set before its dialog is presented and cleared once present() has ended, so
// repeated errors in between open no second dialog.
bool g_networkErrorOpen = false;
bool g_tooManyOpenFilesOpen = false;
// The dialogs of showChoiceDialog() in opening order, the newest last. QPointer entries turn null
// when a dialog is destroyed elsewhere, and popDialog() skips such entries at the end.
QList<QPointer<QDialog>>& poppable() {
    static QList<QPointer<QDialog>> stack;
    return stack;
}

// Covers the window behind a dialog that a click outside closes.
class ModalBarrier : public QWidget {
public:
    ModalBarrier(QWidget* window, QDialog* dialog) : QWidget(window), dialog_(dialog) {
        setObjectName(QStringLiteral("modalBarrier"));
        setGeometry(window->rect());
        // The barrier is a child widget and does not follow its window's size by itself; the
        // filter lets it adopt each new size.
        window->installEventFilter(this);
        show();
        raise();
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        // Rejecting emits finished, which ends the wait in present(); that function then removes
        // the barrier, so it does not delete itself here.
        if (dialog_) dialog_->reject();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 100));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // The event is only observed; returning true would keep the window from handling its own
        // resize.
        return false;
    }

private:
    QPointer<QDialog> dialog_;
};

QLabel* messageLabel(const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(QStringLiteral("dialogMessage"));
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setFont(font_util::textFont(10));
    l->setMinimumWidth(320);
    l->setMaximumWidth(560);
    return l;
}

QLabel* titleLabel(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(font_util::textFont(14, QFont::Medium));
    return l;
}

// The frame with the application's title bar: square corners, a full-width band with icon and title.
class AppTitleBarDialog : public QDialog {
public:
    AppTitleBarDialog(const QString& title, const QString& message, QWidget* parent) : QDialog(parent) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setObjectName(QStringLiteral("appTitleBarDialog"));
        const ColorRoles& c = app_theme::current().colors;
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto* band = new QWidget;
        band->setObjectName(QStringLiteral("titleBand"));
        // A plain QWidget does not paint the Window colour of its palette as a child unless this
        // is switched on.
        band->setAutoFillBackground(true);
        QPalette bp = band->palette();
        bp.setColor(QPalette::Window, c.primary);
        bp.setColor(QPalette::WindowText, c.onPrimary);
        band->setPalette(bp);
        auto* bandRow = new QHBoxLayout(band);
        bandRow->setContentsMargins(12, 8, 12, 8);
        auto* icon = new QLabel;
        icon->setPixmap(app_icon::pixmap(22));
        bandRow->addWidget(icon);
        auto* t = new QLabel(title);
        t->setFont(font_util::textFont(11, QFont::Medium));
        bandRow->addWidget(t, 1);
        outer->addWidget(band);
        auto* body = new QVBoxLayout;
        body->setContentsMargins(24, 20, 24, 16);
        body->setSpacing(20);
        body->addWidget(messageLabel(message));
        body_ = body;
        buttons_ = new QHBoxLayout;
        buttons_->setSpacing(8);
        // The stretch comes before the buttons added later and so pushes them to the right edge.
        buttons_->addStretch(1);
        body->addLayout(buttons_);
        outer->addLayout(body);
    }
    void addButton(QWidget* b) { buttons_->addWidget(b); }
    // More content under the message, above the buttons.
    void addContent(QWidget* w) { body_->insertWidget(1, w); }
    // Set by popDialog() before the dialog finishes and read by showChoiceDialog() after the wait.
    // It stays empty when the dialog closes another way, such as by Escape.
    std::optional<bool> value;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), app_theme::current().dialogBackground);
        p.setPen(app_theme::current().colors.primary);
        // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so
        // without the adjustment the right and bottom edges would fall outside the dialog.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QHBoxLayout* buttons_;
    QVBoxLayout* body_;
};

// The plain frame: square corners, no title band.
class PlainDialog : public QDialog {
public:
    explicit PlainDialog(QWidget* parent) : QDialog(parent) { setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), app_theme::current().dialogBackground);
    }
};

// Drops the result of present() for callers that start a dialog detached and do not need to know
// how it ended.
QCoro::Task<void> runDialog(QDialog* dialog, QWidget* context, bool barrierDismissible) {
    co_await present(dialog, context, barrierDismissible);
}
}  // namespace

// Tries the root view first, then the active window, which may itself be a dialog, then a visible
// top-level widget that is no dialog. The result is null when none exists, and present() then
// shows the dialog without a parent window.
QWidget* scaffoldContext() {
    if (auto* w = qobject_cast<QWidget*>(root_state::rootViewContext())) return w;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !qobject_cast<QDialog*>(top)) return top;
    return nullptr;
}

namespace {
// Watches one dialog window and puts it back within its screen's available area after it showed, was resized
// or was moved (once the event has been handled, so that a layout that grows is seen at its new size).
class ScreenFence : public QObject {
public:
    explicit ScreenFence(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
        setObjectName(QStringLiteral("screenFence"));
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::LayoutRequest:
            // Several events of one turn lead to a single fit(). The resize or move made there
            // raises events again, but once the dialog fits, the pass that follows changes nothing
            // and the chain ends.
            if (!pending_) {
                pending_ = true;
                QTimer::singleShot(0, this, [this] {
                    pending_ = false;
                    fit();
                });
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fit() {
        if (!dialog_ || !dialog_->isWindow() || !dialog_->isVisible()) return;
        QScreen* screen = dialog_->screen();
        if (!screen) return;
        const QRect area = screen->availableGeometry();
        QRect frame = dialog_->frameGeometry();
        // The window manager's frame (none for a frameless dialog) is part of what has to fit.
        const QSize decoration = frame.size() - dialog_->size();
        // With a frame of 410 x 330 around a dialog of 400 x 300, the decoration is 10 x 30; an
        // area of 1920 x 1040 then leaves 1910 x 1010 for the dialog itself.
        const QSize room = area.size() - decoration;
        if (dialog_->width() > room.width() || dialog_->height() > room.height()) {
            dialog_->resize(std::min(dialog_->width(), room.width()), std::min(dialog_->height(), room.height()));
            frame = dialog_->frameGeometry();
        }
        // QRect::right() is the last column inside, hence the + 1. For an area from 0 to 1919 and
        // a frame 600 wide, the largest x is 1320, so a dialog at 1500 moves there. The inner max
        // keeps the upper bound from dropping below the lower one, which std::clamp requires; a
        // frame wider than the area is aligned left.
        const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
        const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
        if (x != frame.x() || y != frame.y()) dialog_->move(x, y);
    }

    QPointer<QWidget> dialog_;
    bool pending_ = false;
};
}  // namespace

void keepOnScreen(QWidget* dialog) {
    // One fence per dialog is enough, so a repeated call does nothing. The search covers direct
    // children only, because a dialog nested in this one brings a fence of its own. The fence is a
    // child of the dialog and is deleted with it.
    if (!dialog || dialog->findChild<QObject*>(QStringLiteral("screenFence"), Qt::FindDirectChildrenOnly)) return;
    new ScreenFence(dialog);
}

// Takes over the dialog: once the wait ends it is scheduled for deletion, so a caller that wants
// to read something from it must do so straight after the await and through a QPointer. The dialog
// must be on the heap, and the result is the code it finished with.
QCoro::Task<int> present(QDialog* dialog, QWidget* context, bool barrierDismissible) {
    QWidget* window = context ? context->window() : nullptr;
    // The flags are passed again because setParent() without them would clear the window flag and
    // embed the dialog in its parent as an ordinary child widget.
    if (window && dialog->parentWidget() != window) dialog->setParent(window, dialog->windowFlags());
    keepOnScreen(dialog);
    QPointer<ModalBarrier> barrier;
    QPointer<QDialog> guard(dialog);
    // Connected before the dialog is shown, so that no finish can come too early to be noticed.
    auto* relay = new DialogFinishRelay(dialog);
    if (barrierDismissible && window) {
        // Window-modal blocking would swallow the click outside; the barrier takes the window's input instead.
        barrier = new ModalBarrier(window, dialog);
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
    } else {
        dialog->open();
    }
    dialog->raise();
    dialog->activateWindow();
    const int result = co_await qCoro(relay, &DialogFinishRelay::relayed);
    relay->deleteLater();
    // The barrier belongs to the window and the dialog may be its child too, so both can be gone
    // if the window was destroyed during the wait; the QPointers show that.
    if (barrier) barrier->deleteLater();
    if (guard) guard->deleteLater();
    co_return result;
}

// Gives the answer that popDialog() stored, or false when the dialog closed without one. The
// actions have to call popDialog() themselves, as the callers below do. The extra widget goes into
// the dialog's layout and is deleted with the dialog.
QCoro::Task<bool> showChoiceDialog(QString title, QString message, QList<ButtonAction> actions, QWidget* extra) {
    auto* dialog = new AppTitleBarDialog(title, message, nullptr);
    if (extra) dialog->addContent(extra);
    for (const ButtonAction& a : actions) dialog->addButton(new CustomFilledButton(a.label, a.onPressed, true));
    QPointer<AppTitleBarDialog> guard(dialog);
    // Registered before it is shown, so that a button pressed at any time finds this dialog on the
    // stack.
    poppable().append(dialog);
    co_await present(dialog, scaffoldContext(), false);
    const bool value = guard ? guard->value.value_or(false) : false;
    // popDialog() has already taken its dialog off the stack, but one closed by Escape is still
    // there and would otherwise receive the next answer. If the dialog is gone, the null pointer
    // made here removes dead entries.
    poppable().removeAll(QPointer<QDialog>(guard.data()));
    co_return value;
}

void popDialog(std::optional<bool> value) {
    auto& stack = poppable();
    while (!stack.isEmpty() && !stack.last()) stack.removeLast();
    if (stack.isEmpty()) return;
    QPointer<QDialog> top = stack.takeLast();
    // AppTitleBarDialog has no Q_OBJECT, so qobject_cast cannot tell it apart. The value has to be
    // stored before done(), which emits finished and so starts the end of the wait.
    if (auto* d = dynamic_cast<AppTitleBarDialog*>(top.data())) d->value = value;
    top->done(value.value_or(false) ? QDialog::Accepted : QDialog::Rejected);
}

void showMessageDialog(const QString& title, const QString& message) {
    // The coroutine goes on after this function has returned and the lambda object is gone. It
    // therefore captures nothing and takes its texts by value, which puts them into the
    // coroutine's own frame.
    auto body = [](QString t, QString m) -> QCoro::Task<void> {
        QList<ButtonAction> actions;
        actions.append(ButtonAction{AppLocalizations::of(nullptr).ok(), [] { popDialog(true); }});
        co_await showChoiceDialog(t, m, actions);
    };
    task::startDetached(body(title, message), "message dialog");
}

void showAlertDialog(QWidget* context, const QString& title, const QString& message, const QString& buttonLabel,
                     std::function<void()> onPressedCallback) {
    auto* content = messageLabel(message);
    QPointer<CustomDialog> holder;
    auto* button = makeTextButton(buttonLabel, {});
    auto* dialog = new CustomDialog(titleLabel(title), content, {button});
    holder = dialog;
    // The callback runs while the dialog is still open, and only for the button: a click outside
    // or Escape closes the dialog without it.
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, cb = std::move(onPressedCallback)] {
        if (cb) cb();
        dialog->accept();
    });
    task::startDetached(runDialog(dialog, context, true), "alert dialog");
}

// The dialog has no buttons and ignores clicks outside, so the caller ends it by passing the
// returned handle to hideLoadingDialog(). With an empty text it shows just the spinner.
LoadingDialogHandle showLoadingDialog(const QString& text) {
    auto* dialog = new PlainDialog(nullptr);
    dialog->setObjectName(QStringLiteral("loadingDialog"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new Spinner(48, 4), 0, Qt::AlignCenter);
    if (!text.isEmpty()) {
        auto* label = new QLabel(text, dialog);
        label->setObjectName(QStringLiteral("loadingText"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    LoadingDialogHandle handle(dialog);
    task::startDetached(runDialog(dialog, scaffoldContext(), false), "loading dialog");
    return handle;
}

void hideLoadingDialog(const LoadingDialogHandle& handle) {
    // Finishing is enough here, since the coroutine waiting in present() then disposes of the
    // dialog.
    if (handle) handle->done(QDialog::Accepted);
}

// The system is chosen when the program is built, and anything but Windows and macOS reads as
// Linux. On macOS the text is "You can fix this by increasing the macOS file handle limit."
QString tooManyOpenFilesFixText() {
#if defined(Q_OS_WIN)
    const QString os = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    const QString os = QStringLiteral("macOS");
#else
    const QString os = QStringLiteral("Linux");
#endif
    return QStringLiteral("You can fix this by increasing the %1 file handle limit.").arg(os);
}

QCoro::Task<void> awaitTooManyOpenFilesDialog() {
    if (!root_state::rootStateRef() || g_tooManyOpenFilesOpen) co_return;
    // Set before the first suspension, so a second call during the wait returns at once.
    g_tooManyOpenFilesOpen = true;
    auto* dialog = new PlainDialog(nullptr);
    dialog->setObjectName(QStringLiteral("tooManyOpenFilesDialog"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("<span style=\"color:#FF9800\">⚠</span>&nbsp;<b>Too many open files</b>"));
    title->setFont(font_util::textFont(14));
    layout->addWidget(title);
    const QString url = QString::fromLatin1(kSetupGuideUrl);
    // Both inserted texts are escaped because the label renders HTML. The two-argument arg() fills
    // %1 and %2 in one pass, so a percent sign in the first text is not mistaken for a marker.
    auto* text = new QLabel(
        QStringLiteral("Tidewell couldn't continue because your system's file handle limit was reached.<br><br>%1"
                       "<br><br><a href=\"%2\">🔧 View Setup Guide</a>")
            .arg(tooManyOpenFilesFixText().toHtmlEscaped(), url.toHtmlEscaped()));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    text->setFont(font_util::textFont(10));
    text->setCursor(Qt::PointingHandCursor);
    QObject::connect(text, &QLabel::linkActivated, dialog, [dialog](const QString& link) {
        if (!QDesktopServices::openUrl(QUrl(link))) snack_bar::show(dialog->parentWidget(), QStringLiteral("Could not launch ") + link);
    });
    auto* scroll = new QScrollArea;
    scroll->setWidget(text);
    // Lets the label take the width of the viewport, so that its text wraps there instead of
    // keeping a size of its own.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumSize(420, 130);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(scroll, 1);
    auto* ok = makeTextButton(AppLocalizations::of(nullptr).ok(), {});
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    layout->addLayout(row);
    QWidget* context = qobject_cast<QWidget*>(root_state::rootViewContext());
    // An exception must not skip the reset of the flag below, or this dialog could not appear
    // again while the program runs.
    try {
        co_await present(dialog, context ? context : scaffoldContext(), false);
    } catch (...) {
    }
    g_tooManyOpenFilesOpen = false;
}

void showFeatureComingSoonDialog(QWidget*) {
    auto body = []() -> QCoro::Task<void> {
        QList<ButtonAction> actions;
        const AppLocalizations& l10n = AppLocalizations::of(nullptr);
        actions.append(ButtonAction{l10n.ok(), [] { popDialog(true); }});
        co_await showChoiceDialog(l10n.featureComing(), l10n.featureComingDescription(), actions);
    };
    task::startDetached(body(), "feature coming soon dialog");
}

// ---- the presenter

DialogNoticePresenter::DialogNoticePresenter(PreferenceStore* store) {
    static const QString key = QStringLiteral("kelvo.showNetworkErrorDialog");
    // Without a store or a saved value the dialog counts as enabled. The store is captured as a
    // plain pointer and must outlive these functions and their copies.
    isNetworkErrorDialogEnabled = [store](StateScope*) { return !store || store->getBool(key).value_or(true); };
    turnOffNetworkErrorDialog = [store](StateScope*) {
        if (store) store->setBool(key, false);
    };
}

bool DialogNoticePresenter::networkErrorDialogOpen() { return g_networkErrorOpen; }
bool DialogNoticePresenter::tooManyOpenFilesDialogOpen() { return g_tooManyOpenFilesOpen; }

void DialogNoticePresenter::showNetworkErrorDialog(StateScope* scope, QObject* context, const QString& message) {
    if (g_networkErrorOpen) return;
    // An empty function counts as enabled. The check comes before the flag is set, so a dialog
    // that is turned off does not leave the flag standing.
    if (isNetworkErrorDialogEnabled && !isNetworkErrorDialogEnabled(scope)) return;
    g_networkErrorOpen = true;
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(messageLabel(message));
    auto* check = new QCheckBox(AppLocalizations::of(nullptr).dontShowMsgAgain());
    check->setObjectName(QStringLiteral("dontShowAgain"));
    check->setCursor(Qt::PointingHandCursor);
    col->addWidget(check);
    auto* ok = new CustomFilledButton(AppLocalizations::of(nullptr).ok(), [] {}, true);
    ok->setObjectName(QStringLiteral("okButton"));
    auto* dialog = new CustomDialog(titleLabel(AppLocalizations::of(nullptr).networkErrorTitle()), content, {ok}, 16);
    dialog->setObjectName(QStringLiteral("networkErrorDialog"));
    // Copied, so that the click handler does not depend on the presenter still existing.
    auto turnOff = turnOffNetworkErrorDialog;
    // The tick is saved only through the OK button; closing by a click outside discards it. If the
    // scope has been destroyed by then, the function receives null.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, check, turnOff, scope = QPointer<StateScope>(scope)] {
        if (check->isChecked() && turnOff) turnOff(scope.data());
        dialog->accept();
    });
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> {
        try {
            co_await present(d, ctx, true);
        } catch (...) {
        }
        g_networkErrorOpen = false;
    };
    QWidget* ctx = qobject_cast<QWidget*>(context);
    task::startDetached(run(dialog, ctx ? ctx : scaffoldContext()), "network error dialog");
}

void DialogNoticePresenter::showTooManyOpenFilesDialog() {
    task::startDetached(awaitTooManyOpenFilesDialog(), "too many open files dialog");
}

void DialogNoticePresenter::showTransientMessage(QObject* context, const QString& text, int durationMs) {
    QWidget* widget = qobject_cast<QWidget*>(context);
    // Climbs from a hidden window to the one it belongs to, since a message there would not be
    // seen: for a context inside a closed dialog, the message appears on the window behind it. If
    // no shown window is found, the general fallback decides.
    while (widget && widget->window()->isHidden() && widget->window()->parentWidget())
        widget = widget->window()->parentWidget();
    if (!widget || widget->window()->isHidden()) widget = scaffoldContext();
    snack_bar::show(widget, text, durationMs);
}

void DialogNoticePresenter::showAlert(QObject* context, const QString& title, const QString& message) {
    QWidget* widget = qobject_cast<QWidget*>(context);
    if (!widget) widget = scaffoldContext();
    showAlertDialog(widget, title, message, AppLocalizations::of(widget).ok());
}

void DialogNoticePresenter::closeTopRoute(QObject* context) {
    auto* widget = qobject_cast<QWidget*>(context);
    // Acts only when the context lies in a dialog's window; for a null context or a widget of an
    // ordinary window nothing is closed.
    if (auto* dialog = widget ? qobject_cast<QDialog*>(widget->window()) : nullptr) dialog->reject();
}
}  // namespace dlg_util
