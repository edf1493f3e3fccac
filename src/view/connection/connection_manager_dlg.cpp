/*
 * Builds the dialog that shows the local engine and the external ones, and lets the user connect,
 * edit, delete or update them. The constructor draws what the connection controller holds; `show`
 * then starts `_initialize`, which loads the stored connections and draws again. The connection
 * buttons start detached coroutines, and a handler that changed something calls `rebuild`, which
 * discards the content and reads the controller anew. The dialog can be gone when a wait ends, so
 * handlers keep a QPointer to it and test it before touching the dialog again.
 */
#include "view/connection/connection_manager_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/error_text.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/settings_controller.h"
#include "controller/rclone_settings.h"
#include "controller/window_jobs.h"
#include "l10n/app_localizations.h"
#include "platform/preference_store.h"
#include "util/dprint.h"
#include "util/ui/dlg_util.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/font_util.h"
#include "view/components/snack_bar.h"
#include "view/components/spinner.h"
#include "view/components/usage_event.h"
#include "view/connection/new_connection_dlg.h"

namespace {
// The manager's content: 500 x 650, but on a screen too low for that it gives up height (the list of external
// connections scrolls), so that the whole dialog and its Close button stay on the screen.
class ManagerBody : public QWidget {
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 650;
    static constexpr int kLeastHeight = 320;
    QSize sizeHint() const override { return {kWidth, kHeight}; }
};

// A rounded panel whose background tells whether its connection is the selected one. The flag is
// fixed at construction, so a change of selection shows only through the new cards that `rebuild`
// makes.
class Card : public QWidget {
public:
    Card(bool selected, const char* name) : selected_(selected) { setObjectName(QString::fromLatin1(name)); }
    bool isSelectedCard() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? app_theme::current().selectedCardBackground : app_theme::current().cardBackground);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    bool selected_;
};

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    QPalette p = line->palette();
    // A plain line frame is drawn in the WindowText colour, so the theme's divider colour goes
    // there.
    p.setColor(QPalette::WindowText, app_theme::current().colors.divider);
    line->setPalette(p);
    return line;
}

QLabel* bold(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(font_util::textFont(11, QFont::Bold));
    return l;
}

// Compares kind and display name instead of pointers, so a connection loaded again as another
// object still counts as the selected one. With nothing selected, or a null `c`, the answer is
// false.
bool isSelected(const ConnectionRef& c) {
    const ConnectionRef selected = ConnectionController::instance().selected();
    return selected && c && selected->isInternal == c->isInternal && selected->displayName == c->displayName;
}
}  // namespace

// Returns a reference to the one update routine of the process, so assigning to it replaces the
// routine for every dialog. The default passes on the configured engine location, or an empty
// string when no settings controller has been made yet.
std::function<QCoro::Task<int>()>& ConnectionManagerDialog::selfUpdateHook() {
    static std::function<QCoro::Task<int>()> hook = []() -> QCoro::Task<int> {
        const SettingsController* settings = SettingsController::instanceIfMade();
        const QString configured = settings ? settings->state().localRcloneLocation : QString();
        co_return co_await EmbeddedRcloneManager::instance().selfUpdate(configured);
    };
    return hook;
}

// The question asked before a self-update, replaceable like the hook above. The default first
// collects the running transfers, then names them in the dialog; any end other than Proceed counts
// as a no.
std::function<QCoro::Task<bool>(QWidget*, QString)>& ConnectionManagerDialog::confirmSelfUpdateHook() {
    static std::function<QCoro::Task<bool>(QWidget*, QString)> hook = [](QWidget* context,
                                                                         QString path) -> QCoro::Task<bool> {
        // The widget can be destroyed while the transfers are collected; from then on
        // `view.data()` gives null instead of a dangling pointer.
        const QPointer<QWidget> view(context);
        // The transfers of every window, which the update stops, by name.
        const QStringList transfers =
            (co_await window_jobs::transfersOfAllWindows(root_state::rootStateRef())).names;
        const AppLocalizations& l10n = AppLocalizations::of(view.data());
        auto* title = new QLabel(l10n.confirmSelfUpdate());
        title->setFont(font_util::textFont(18, QFont::Medium));
        QString stops = l10n.thisWillStopAllActiveTransfers();
        if (!transfers.isEmpty())
            stops +=
                QStringLiteral("\n\n") + l10n.transfersThatWillStop(window_jobs::transferList(transfers));
        auto* text = new QLabel(l10n.areYouSureYouWantToUpdateRclone() + QStringLiteral("\n\n") + path +
                                QStringLiteral("\n\n") + stops);
        text->setWordWrap(true);
        // Both buttons get an empty handler because the dialog they end does not exist yet; their
        // clicks are connected once it does.
        auto* cancel = makeTextButton(l10n.cancel(), {});
        auto* proceed = makeTextButton(l10n.proceed(), {});
        proceed->setObjectName(QStringLiteral("proceedButton"));
        proceed->setStyleSheet(QStringLiteral("color: %1").arg(app_theme::current().failureText.name()));
        auto* dialog = new CustomDialog(title, text, {cancel, proceed});
        dialog->setObjectName(QStringLiteral("confirmSelfUpdateDialog"));
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(proceed, &QPushButton::clicked, dialog, &QDialog::accept);
        co_return co_await dlg_util::present(dialog, view.data(), false) == QDialog::Accepted;
    };
    return hook;
}

// Returns the dialog at once, without waiting for it to end. The reload runs as a second task, so
// the presentation does not depend on the stored connections having been read.
ConnectionManagerDialog* ConnectionManagerDialog::show(QWidget* context) {
    usage_event::log(QStringLiteral("show_connection_manager_dlg"));
    auto* dialog = new ConnectionManagerDialog;
    // The dialog and the context are passed as arguments and not captured: a coroutine keeps its
    // parameters in its own frame, while captures belong to the lambda object, which is gone when
    // `show` returns.
    auto run = [](ConnectionManagerDialog* d, QWidget* c) -> QCoro::Task<void> {
        co_await dlg_util::present(d, c, true);
    };
    task::startDetached(run(dialog, context), "connection manager");
    task::startDetached(dialog->_initialize(), "connection manager: reload");
    return dialog;
}

// Puts a title row, the body and a Close button into a CustomDialog that serves as a frame inside
// this dialog. `content_` has to exist before the first `rebuild`, which fills it.
ConnectionManagerDialog::ConnectionManagerDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("connectionManagerDialog"));
    // Without the system's window frame there is no system close button, so the title row brings
    // its own.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(l10n.connectionManager());
    heading->setFont(font_util::textFont(18, QFont::Medium));
    titleRow->addWidget(heading, 1);
    auto* closeIcon = new QToolButton;
    closeIcon->setObjectName(QStringLiteral("closeIcon"));
    closeIcon->setText(QStringLiteral("✕"));
    closeIcon->setAutoRaise(true);
    titleRow->addWidget(closeIcon);
    auto* body = new ManagerBody;
    body->setFixedWidth(ManagerBody::kWidth);
    // The body can take any height from 320 to 650; 650 is also its size hint, so it is never
    // taller than it asks to be.
    body->setMinimumHeight(ManagerBody::kLeastHeight);
    body->setMaximumHeight(ManagerBody::kHeight);
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(0, 0, 0, 0);
    // Both ways of closing call `reject` on this dialog. The frame is a dialog too, and ending
    // that one would leave this one open.
    auto* close = new CustomFilledButton(l10n.close(), [this] { reject(); });
    close->setObjectName(QStringLiteral("closeButton"));
    auto* frame = new CustomDialog(title, body, {close});
    connect(closeIcon, &QToolButton::clicked, this, &QDialog::reject);
    // The shell's frame inside this dialog: its look, this dialog's result.
    frame->setWindowFlags(Qt::Widget);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    rebuild();
    // Its own size, which the screen's fence lowers where the screen is lower.
    resize(sizeHint());
}

// A failed read is logged and the content is drawn all the same, from whatever the controller
// holds by then.
QCoro::Task<void> ConnectionManagerDialog::_initialize() {
    QPointer<ConnectionManagerDialog> self(this);
    try {
        co_await ConnectionController::instance().init();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The stored connections could not be read: ") + errorText(e));
    }
    if (self) rebuild();
}

// Replaces the whole content with widgets made from the controller's present state and emits
// `rebuilt` once they are all in place. Pointers to earlier content widgets must not be used after
// this call.
void ConnectionManagerDialog::rebuild() {
    // The pressed button may be among the old widgets: they go once its handler has returned.
    while (QLayoutItem* item = content_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Until the deferred deletion runs, the old widget must neither show nor be found
            // among the dialog's children, where the new ones carry the same object names.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // `takeAt` hands over the layout item, which the caller must delete; deleting it leaves
        // its widget alone.
        delete item;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    ConnectionController& controller = ConnectionController::instance();
    if (const ConnectionRef selected = controller.selected()) {
        // The internal connection's stored name is data; it reads as the card below names it.
        const QString shownName = selected->isInternal ? l10n.embeddedRclone() : selected->displayName;
        auto* line = bold(l10n.selected() + QStringLiteral(": ") + shownName);
        line->setObjectName(QStringLiteral("selectedLine"));
        content_->addWidget(line);
        content_->addWidget(divider());
    }
    if (const ConnectionRef internal = controller.internalConnection()) content_->addWidget(buildEmbeddedRcloneCard(internal));
    content_->addWidget(divider());
    content_->addWidget(bold(l10n.externalRcloneList()));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("externalList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The selector reaches the list widget inside the viewport but not the cards one level deeper.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    for (const ConnectionRef& c : controller.connections()) listLayout->addWidget(buildExternalRcloneCard(c));
    // Takes the spare height, so that a few cards stay at the top at their own height instead of
    // being stretched.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    // The only stretching entry: the list gets the height the others leave, and it is the part
    // that gives way on a low screen.
    content_->addWidget(scroll, 1);
    auto* add = new CustomFilledButton(l10n.newConnection(),
                                       [this] { task::startDetached(_handleNewConnectionPress(), "new connection"); });
    add->setObjectName(QStringLiteral("newConnectionButton"));
    content_->addWidget(add, 0, Qt::AlignHCenter);
    emit rebuilt();
}

// While `_isSelfUpdating` is set, a spinner stands in place of the version and the buttons, so
// neither a connect nor a second update can be started from this card in the meantime.
QWidget* ConnectionManagerDialog::buildEmbeddedRcloneCard(const ConnectionRef& internal) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* card = new Card(isSelected(internal), "embeddedCard");
    auto* l = new QVBoxLayout(card);
    l->addWidget(bold(l10n.embeddedRclone()));
    l->addWidget(new QLabel(l10n.address() + QStringLiteral(": ") + internal->remoteAddress));
    if (!_isSelfUpdating) {
        l->addWidget(new QLabel(QStringLiteral("Rclone ") + l10n.version() + QStringLiteral(": ") + internal->rcloneVersion));
        auto* row = new QHBoxLayout;
        const ConnectionRef selected = ConnectionController::instance().selected();
        // `selected` may be null, but `isSelected` is false in that case and the pointer is not
        // followed. A connection that is selected but not connected still gets a working Connect
        // button.
        const bool connected = isSelected(internal) && selected->isConnected;
        // The button's text and its action depend on the same captured flag: one that reads as
        // connected does nothing when pressed.
        auto* connect = new CustomFilledButton(connected ? l10n.connected() : l10n.connect(), [this, connected] {
            if (!connected) task::startDetached(_handleEmbeddedRcloneConnectButtonPress(), "connect to the local engine");
        });
        connect->setObjectName(QStringLiteral("embeddedConnectButton"));
        auto* update = new CustomFilledButton(l10n.selfUpdate(),
                                              [this] { task::startDetached(_handleSelfUpdatePress(), "self-update"); });
        update->setObjectName(QStringLiteral("selfUpdateButton"));
        row->addWidget(connect);
        row->addWidget(update);
        l->addLayout(row);
    } else {
        {
        auto* spinner = new Spinner(32, 3);
        spinner->setObjectName(QStringLiteral("selfUpdateSpinner"));
        l->addWidget(spinner, 0, Qt::AlignCenter);
    }
    }
    return card;
}

// Unlike on the embedded card, the first button acts even when it reads as connected, and pressing
// it tests the connection again. The handlers capture `c` by value because the reference does not
// last until a click.
QWidget* ConnectionManagerDialog::buildExternalRcloneCard(const ConnectionRef& c) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* card = new Card(isSelected(c), "externalCard");
    // All external cards share one object name; this property tells them apart.
    card->setProperty("displayName", c->displayName);
    auto* l = new QVBoxLayout(card);
    auto* name = bold(c->displayName);
    name->setAlignment(Qt::AlignCenter);
    l->addWidget(name);
    l->addWidget(new QLabel(l10n.address() + QStringLiteral(" : ") + c->remoteAddress));
    l->addWidget(new QLabel(l10n.userNameLabel() + QStringLiteral(": ") + c->userName));
    l->addWidget(new QLabel(QStringLiteral("Rclone ") + l10n.version() + QStringLiteral(": ") + c->rcloneVersion));
    auto* row = new QHBoxLayout;
    auto* connect = new CustomFilledButton(isSelected(c) ? l10n.connected() : l10n.connect(), [this, c] {
        task::startDetached(_handleExternalRcloneConnectPress(c), "connect to an engine");
    });
    connect->setObjectName(QStringLiteral("connectButton"));
    auto* edit = new CustomFilledButton(l10n.edit(), [this, c] {
        task::startDetached(_handleExternalRcloneEditPress(c), "edit a connection");
    });
    edit->setObjectName(QStringLiteral("editButton"));
    auto* remove = new CustomFilledButton(l10n.delete_(), [this, c] {
        task::startDetached(_handleExternalRcloneDeletePress(c), "delete a connection");
    });
    remove->setObjectName(QStringLiteral("deleteButton"));
    row->addWidget(connect);
    row->addWidget(edit);
    row->addWidget(remove);
    l->addLayout(row);
    return card;
}

void ConnectionManagerDialog::notice(const QString& title, const QString& message) {
    snack_bar::show(this, title + QStringLiteral(" — ") + message);
}

// Only an absent message falls back to the general text; an empty one is passed on as it is.
void ConnectionManagerDialog::showConnectionFailedDialog(QWidget* context, const std::optional<QString>& errorMessage) {
    usage_event::log(QStringLiteral("show_connection_failed_dlg"));
    const AppLocalizations& l10n = AppLocalizations::of(context);
    dlg_util::showAlertDialog(context, l10n.connectionFailed(), errorMessage.value_or(l10n.unableToConnectPleaseCheck()),
                              l10n.close());
}

// Connects to the local engine in steps: start its process if none runs, ask for its version, then
// list its remotes. The selection changes only when both requests succeed, and `connectEnded`
// carries that same result. If the dialog is destroyed during the waits, nothing is selected and
// no signal is sent.
QCoro::Task<void> ConnectionManagerDialog::_handleEmbeddedRcloneConnectButtonPress() {
    QPointer<ConnectionManagerDialog> self(this);
    usage_event::log(QStringLiteral("click_connect_connection"));
    const LoadingDialogHandle loading = dlg_util::showLoadingDialog();
    EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
    ConnectionController& controller = ConnectionController::instance();
    if (!co_await manager.checkCurrentRcloneProcess()) {
        // The preferences hold the start options. When there is no root scope, or reading them
        // throws, `prefs` stays null, no start is tried, and the version request below decides the
        // outcome.
        PreferenceStore* prefs = nullptr;
        if (StateScope* scope = root_state::rootStateRef()) {
            try {
                prefs = scope->read(sharedPreferencesProvider);
            } catch (const std::exception&) {
            }
        }
        if (prefs) {
            const RcloneSettings s = rclone_settings::loadRcloneSettings(*prefs);
            const bool started = co_await manager.start(s.configPath, s.globalFlags, s.logFilePath, s.rclonePath,
                                                        EmbeddedRcloneStartOptions{s.logEnabled, s.logLevel});
            // A new engine has credentials of its own, and may have come up on another port than the stored one.
            if (started && controller.internalConnection())
                co_await controller.updateInternalConnectionInfo(manager.port, manager.startedCredentials());
        }
    }
    // Read after the possible start, so that the requests use what the update left in the
    // controller. A null connection leaves both flags false and ends like an engine that did not
    // answer.
    const ConnectionRef internal = controller.internalConnection();
    bool probed = false;
    bool listed = false;
    if (internal) {
        const GetVersionResult version = co_await API::getVersion(internal, root_state::rootStateRef());
        probed = version.statusCode == 200;
        if (probed) {
            try {
                // The version alone is not enough: an engine can answer that request and still
                // fail this one. An exception leaves `listed` false, which selects the message
                // further down.
                co_await API::fetchRemoteItems(internal);
                listed = true;
            } catch (const std::exception&) {
            }
        }
    }
    // Comes before the test of `self`, because the loading dialog has to go even when this dialog
    // is already gone.
    dlg_util::hideLoadingDialog(loading);
    if (!self) co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (!probed) {
        notice(l10n.connectionTest(), l10n.failedToConnect());
        showConnectionFailedDialog(this);
    } else if (listed) {
        notice(l10n.connectionTest(), l10n.successfullyConnected());
        controller.setSelectedConnection(internal);
        rebuild();
    } else {
        // The engine answered the version request but not the listing, so the general text is
        // followed by the advice to try a password.
        showConnectionFailedDialog(this, l10n.unableToConnectPleaseCheck() + QStringLiteral("\n\n") + l10n.tryUsingPassword());
    }
    emit connectEnded(probed && listed);
}

// The same two requests as for the local engine, but no process is started. On failure the earlier
// selection stays in force, and one general text serves both a failed version request and a failed
// listing.
QCoro::Task<void> ConnectionManagerDialog::_handleExternalRcloneConnectPress(ConnectionRef connection) {
    QPointer<ConnectionManagerDialog> self(this);
    usage_event::log(QStringLiteral("click_connect_connection"));
    const LoadingDialogHandle loading = dlg_util::showLoadingDialog();
    connection->resetControllers();
    const GetVersionResult version = co_await API::getVersion(connection);
    bool listed = false;
    if (version.statusCode == 200) {
        try {
            co_await API::fetchRemoteItems(connection);
            listed = true;
        } catch (const std::exception&) {
        }
    }
    dlg_util::hideLoadingDialog(loading);
    if (!self) co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool ok = version.statusCode == 200 && listed;
    if (ok) {
        notice(l10n.connectionTest(), l10n.successfullyConnected());
        ConnectionController::instance().setSelectedConnection(connection);
        rebuild();
    } else {
        notice(l10n.connectionTest(), l10n.failedToConnect());
        showConnectionFailedDialog(this);
    }
    emit connectEnded(ok);
}

QCoro::Task<void> ConnectionManagerDialog::_handleNewConnectionPress() {
    QPointer<ConnectionManagerDialog> self(this);
    usage_event::log(QStringLiteral("click_new_connection"));
    const bool saved = co_await NewConnectionDialog::show(this);
    // Nothing saved means nothing to redraw.
    if (saved && self) rebuild();
}

QCoro::Task<void> ConnectionManagerDialog::_handleExternalRcloneEditPress(ConnectionRef connection) {
    QPointer<ConnectionManagerDialog> self(this);
    usage_event::log(QStringLiteral("click_edit_connection"));
    // Handing over the connection opens the dialog for an existing entry instead of a new one.
    const bool saved = co_await NewConnectionDialog::show(this, connection);
    if (saved && self) rebuild();
}

QCoro::Task<void> ConnectionManagerDialog::_handleExternalRcloneDeletePress(ConnectionRef connection) {
    QPointer<ConnectionManagerDialog> self(this);
    usage_event::log(QStringLiteral("click_delete_connection"));
    // Tested against the selection at the moment of the press, not the one the card was drawn
    // with. The selected connection is refused here, before the controller is asked to remove
    // anything.
    if (isSelected(connection)) {
        const AppLocalizations& l10n = AppLocalizations::of(this);
        dlg_util::showAlertDialog(dlg_util::scaffoldContext(), l10n.error(), l10n.cannotDeleteSelectedConnection(), l10n.ok());
        co_return;
    }
    co_await ConnectionController::instance().removeConnection(connection);
    if (self) rebuild();
}

// Zero means success. Every other code is handed to the failure text, including the -4 that
// `_handleSelfUpdate` uses for an exception.
QString ConnectionManagerDialog::selfUpdateResultText(const QObject* context, int code) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    return code == 0 ? l10n.rcloneSelfUpdateSucceeded() : l10n.rcloneSelfUpdateFailed(code);
}

// Asks first and updates only after a yes. The path in the question is resolved from the same
// setting that the default update routine reads.
QCoro::Task<void> ConnectionManagerDialog::_handleSelfUpdatePress() {
    QPointer<ConnectionManagerDialog> self(this);
    usage_event::log(QStringLiteral("click_self_update"));
    const SettingsController* settings = SettingsController::instanceIfMade();
    const QString path =
        EmbeddedRcloneManager::getRcloneExecutablePath(settings ? settings->state().localRcloneLocation : QString());
    // The copy lives in this coroutine's frame, so the routine being awaited stays valid even if
    // the hook is assigned anew during the wait.
    auto confirm = confirmSelfUpdateHook();
    const bool proceed = co_await confirm(this, path);
    if (!proceed || !self) co_return;
    co_await _handleSelfUpdate();
}

// Sets the flag before the first `rebuild`, which then draws the spinner, and clears it before the
// second, which brings the buttons back. If the dialog is destroyed during the update, the result
// is neither shown nor signalled.
QCoro::Task<void> ConnectionManagerDialog::_handleSelfUpdate() {
    QPointer<ConnectionManagerDialog> self(this);
    _isSelfUpdating = true;
    rebuild();
    // Stands for an update that threw; a routine that returns normally overwrites it with its own
    // code.
    int code = -4;
    try {
        auto update = selfUpdateHook();
        code = co_await update();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Self update failed: ") + errorText(e));
        code = -4;
    }
    if (!self) co_return;
    _isSelfUpdating = false;
    rebuild();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    dlg_util::showAlertDialog(dlg_util::scaffoldContext(), QString(), selfUpdateResultText(this, code), l10n.ok());
    emit selfUpdateEnded(code);
}
