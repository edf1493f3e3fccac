/*
 * Builds the content of one application window and runs its timed and asynchronous work. The
 * constructor picks the full view or the log-only view by whether a connection is selected, then
 * starts the connection test and the loads. Later signals from the connection controller and the
 * engine refresh the status line, replace the page's copy of the connection or change the log-only
 * view into the full one. Panels, jobs area and other screens come in through the hooks, each
 * tested before it is called, so an unfilled one leaves an empty place or does nothing. Tray,
 * automatic mounts and update check start after the first paint, in window 0 alone. Work that can
 * outlive the page holds it by QPointer.
 */
#include "view/main_page/main_page.h"

#include <QCoroTimer>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/fetch_remote_list.h"
#include "controller/mount_controller.h"
#include "controller/provider/settings_controller.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/providers.h"
#include "controller/usage_data_collector.h"
#include "db/mount.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "platform/update_feed.h"
#include "util/dprint.h"
#include "util/comm_server.h"
#include "util/main_page_rules.h"
#include "util/ui/dlg_util.h"
#include "util/ui/update_check.h"
#include "util/ui/log_dlg.h"
#include "util/ui/log_view.h"
#include "util/window.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/font_util.h"
#include "view/components/l10n_text.h"
#include "view/components/usage_event.h"
#include "view/job_group_info_dialog.h"
#include "view/main_page/app_quit.h"
#include "view/main_page/key_event_filter.h"
#include "view/main_page/main_menu_bar.h"
#include "view/main_page/window_pieces.h"

namespace {
// Names under which values lie in the preference store. Changing a text leaves the values already
// stored unread: the panel count falls back and the update check counts as due.
const QString kPanelCountKey = QStringLiteral("panelCount");
const QString kLastUpdateCheckKey = QStringLiteral("lastUpdateCheck");
// Shared by the edge piece in buildMainView and the band that paintEvent fills, so that the
// coloured band and the piece over it have the same height.
constexpr int kTopEdgeHeight = 4;

// One count for the whole process and not one per page, because the static visiblePanelCount() has
// to answer without a page. It is 1 until loadPanelCount or togglePanelCount writes it.
int& visibleCount() {
    static int count = 1;
    return count;
}

// Waits for one of the loads; each reports its own failures, so what escapes is only logged.
QCoro::Task<void> awaitLoad(QCoro::Task<void> load, const char* what) {
    // The awaited task rethrows its exception here. Catching it keeps one failed load from ending
    // initializeControllers before the other loads are awaited.
    try {
        co_await std::move(load);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    }
}

// Gives the load the Task<void> shape that awaitLoad takes and hands its result out through the
// pointer, which must stay valid until the task has ended. If the load throws, the flag keeps the
// false that the caller set.
QCoro::Task<void> fetchRemotes(bool* loaded) {
    *loaded = co_await FetchRemoteList::instance().fetchAllRemoteDetails();
}

// A place that a later screen fills: an empty area in the given background.
QWidget* makePlace(const QString& name) {
    // Made without a parent; the layout that the caller adds it to gives it one, and with that an
    // owner.
    auto* w = new QWidget;
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    return w;
}

QFrame* makeDivider() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("panelDivider"));
    line->setProperty("divider", true);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    return line;
}
}  // namespace

// Made on first use and shared by all pages. fillJobsArea and buildPanel are called while a page
// is being built, so they have to be filled before the first page is made.
MainPage::Hooks& MainPage::hooks() {
    static Hooks h;
    return h;
}

int MainPage::visiblePanelCount() { return visibleCount(); }

MainPage::MainPage(StateScope* scope, Timing timing, QWidget* parent)
    : QWidget(parent), scope_(scope), timing_(timing) {
    setObjectName(QStringLiteral("mainPage"));
    // 1. the handle through which code outside any view reaches the root scope and this page's context
    root_state::setRootStateRef(scope_, this);
    // The connection the page shows, as it was before any probe of this run wrote to it.
    if (ConnectionRef selected = ConnectionController::instance().selected())
        currentConnection_ = ConnectionInfo::copy(*selected);
    // From here on an empty currentConnection_ also marks the view without connection:
    // refreshStatusLine, followSelectedConnection and paintEvent go by it.
    if (currentConnection_) buildMainView();
    else buildMainViewNoConnection();

    // A QCoro task runs at once up to its first real wait, so this comes after the view is built:
    // refreshStatusLine, which it calls, needs the status line.
    task::startDetached(initializeControllers(), "main page: connection test and loads");

    key_handler::Hooks keys;
    // The hook is looked up at each key press and not here, so it may be filled after the page was
    // made.
    keys.clearClipboard = [] {
        if (hooks().clearExplorerClipboard) hooks().clearExplorerClipboard();
    };
    QPointer<MainPage> self(this);
    keys.closeWindow = [self] {
        if (self) self->closeWindow();
    };
    keyFilter_ = new KeyEventFilter(scope_, keys, this);

    // Runs once the event loop turns, after the constructor has returned. The provider is read for
    // its loading alone and the result is dropped; a failure there is logged and the panel count
    // is still loaded.
    QTimer::singleShot(0, this, [this] {
        try {
            if (scope_) scope_->read(settingsControllerProvider);
        } catch (const std::exception& e) {
            dprint::appLogWarning(QStringLiteral("Settings are not loaded: ") + QString::fromUtf8(e.what()));
        }
        task::startDetached(loadPanelCount(), "panel count");
    });

    // With the page as receiver, Qt drops these connections when the page is destroyed, so the
    // handlers need no guard of their own.
    connect(&ConnectionController::instance(), &ConnectionController::stateChanged, this,
            &MainPage::followSelectedConnection);
    connect(EmbeddedRcloneManager::events(), &EngineEvents::engineEnded, this, &MainPage::onEngineEnded);
    connect(EmbeddedRcloneManager::events(), &EngineEvents::engineRestarted, this, &MainPage::onEngineRestarted);
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

MainPage::~MainPage() {
    // Clears the handle only while it still points to this page: if another page has registered
    // itself since, its entry must stay.
    if (root_state::rootViewContext() == this) root_state::setRootStateRef(nullptr, nullptr);
}

// An index out of range gives null, as does a place that has been deleted. rebuildPanels replaces
// all places, so a caller should not keep the pointer across a change of the panel count.
QWidget* MainPage::panelPlace(int index) const { return panels_.value(index).data(); }

// ---- layout

void MainPage::buildMainView() {
    // The page must have no layout at this point, since a widget takes only one;
    // leaveViewWithoutConnection deletes the old one before it calls this.
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);

    auto* topEdge = new WindowBorderPiece(WindowEdge::top, QSize(0, kTopEdgeHeight));
    topEdge->setObjectName(QStringLiteral("topEdge"));
    outer_->addWidget(topEdge);
    QPointer<MainPage> self(this);
    outer_->addWidget(new MainTitleBar(Global::windowId() == 0, [self] {
        if (self) self->closeWindow();
    }));

    // The menu bar's place; a press on the menu bar outside its controls moves the window.
    menuBarPlace_ = new WindowMoveArea;
    menuBarPlace_->setObjectName(QStringLiteral("menuBarPlace"));
    auto* menuLayout = new QVBoxLayout(menuBarPlace_);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuBar_ = new MainMenuBar(
        scope_, viewCount_,
        [self] {
            if (self) self->togglePanelCount();
        },
        [self] {
            if (self) self->updateExplorerLayout();
        });
    menuLayout->addWidget(menuBar_);
    outer_->addWidget(menuBarPlace_);

    panelRow_ = new QWidget;
    panelRow_->setObjectName(QStringLiteral("panelRow"));
    panelLayout_ = new QHBoxLayout(panelRow_);
    panelLayout_->setContentsMargins(0, 0, 0, 0);
    panelLayout_->setSpacing(0);
    // The one stretch factor in the column: whatever height the jobs area gains or loses through
    // its handle comes from or goes to the panel row.
    outer_->addWidget(panelRow_, 1);
    rebuildPanels();

    QPointer<MainPage> handleSelf(this);
    outer_->addWidget(new JobsAreaResizeHandle([handleSelf](double dy) {
        if (handleSelf) handleSelf->dragJobsArea(dy);
    }));
    jobsArea_ = makePlace(QStringLiteral("jobsArea"));
    auto* jobsLayout = new QVBoxLayout(jobsArea_);
    jobsLayout->setContentsMargins(0, 0, 0, 0);
    if (hooks().fillJobsArea) hooks().fillJobsArea(jobsArea_, scope_);
    outer_->addWidget(jobsArea_);
    applyJobsAreaHeight();

    statusLine_ = new StatusLine(true);
    outer_->addWidget(statusLine_);
    // The status text joins a translated phrase with connection data, so it has to be put together
    // again when the language changes.
    LocalizationScope::follow(statusLine_, [this](const AppLocalizations&) { refreshStatusLine(); });
}

// Builds no menu bar, panel row or jobs area. This is why the methods that use those test the
// pointers first.
void MainPage::buildMainViewNoConnection() {
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    auto* log = new LogView(Global::logger());
    log->setFrameShape(QFrame::NoFrame);
    outer_->addWidget(log, 1);
    statusLine_ = new StatusLine(false);
    outer_->addWidget(statusLine_);
}

// Throws away all panels with what the hooks put into them and builds viewCount_ new ones. The
// widgets are deleted at once, so this must not run from an event handler of a widget inside a
// panel.
void MainPage::rebuildPanels() {
    if (!panelLayout_) return;
    // takeAt only detaches the item from the layout; the widget and the item each have to be
    // deleted as well.
    while (QLayoutItem* item = panelLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    panels_.clear();
    for (int i = 0; i < viewCount_; ++i) {
        // A divider goes before every panel but the first: three panels give panel, divider,
        // panel, divider, panel, five items in the row.
        if (i > 0) panelLayout_->addWidget(makeDivider());
        QWidget* panel = makePlace(QStringLiteral("explorerPanel%1").arg(i));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        panelLayout_->addWidget(panel, 1);
        panels_.append(panel);
        // Called last, when the panel is in the row and in panels_, so panelPlace(i) already finds
        // it from inside the hook.
        if (hooks().buildPanel) hooks().buildPanel(panel, i, scope_);
    }
}

void MainPage::applyJobsAreaHeight() {
    // The fraction is cut off here and not in jobsAreaHeight_: 200.6 shows as 200 pixels, while
    // the next drag goes on from 200.6.
    if (jobsArea_) jobsArea_->setFixedHeight(int(jobsAreaHeight_));
}

void MainPage::dragJobsArea(double dy) {
    if (!jobsArea_) return;
    jobsAreaHeight_ = main_page_rules::draggedJobsAreaHeight(jobsAreaHeight_, dy, window()->height());
    applyJobsAreaHeight();
}

void MainPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), app_theme::current().colors.background);
    // the top edge belongs to the title bar
    if (currentConnection_) p.fillRect(QRect(0, 0, width(), kTopEdgeHeight), app_theme::current().colors.primary);
    // The flag is set before the timer is started, so a second paint that comes before the timer
    // fires does not start the work twice.
    if (!timedWorkStarted_) {
        timedWorkStarted_ = true;
        QTimer::singleShot(0, this, &MainPage::startTimedWork);  // at the end of the first frame
    }
}

// For a window that is put in place without being painted, where the first paint cannot be waited
// for. It shares the flag with paintEvent: whichever comes first starts the work and the other
// does nothing.
void MainPage::windowPlacedUnseen() {
    if (timedWorkStarted_) return;
    timedWorkStarted_ = true;
    startTimedWork();
}

// ---- panel count

QCoro::Task<void> MainPage::loadPanelCount() {
    PreferenceStore* prefs = sharedPreferencesOf(scope_);
    // A missing store and a missing value both arrive as nullopt, and the rule decides which count
    // stands for them.
    const int count = main_page_rules::panelCountFrom(prefs ? prefs->getInt(kPanelCountKey) : std::nullopt);
    // Written even when the page needs no rebuild, because the shared count starts at 1 whatever
    // viewCount_ is.
    visibleCount() = count;
    // An equal count skips the rebuild, which would throw away the panels and their contents for
    // nothing.
    if (count != viewCount_) {
        viewCount_ = count;
        rebuildPanels();
        if (menuBar_) menuBar_->setPanelCount(viewCount_);
    }
    // Nothing above waits; this statement is what makes the function a coroutine, and the work is
    // done by the time the call returns.
    co_return;
}

void MainPage::togglePanelCount() {
    viewCount_ = main_page_rules::toggledPanelCount(viewCount_);
    rebuildPanels();
    if (menuBar_) menuBar_->setPanelCount(viewCount_);
    usage_event::log(QStringLiteral("on_toggle_view_count"), Json{{"viewCount", QString::number(viewCount_).toStdString()}});
    visibleCount() = viewCount_;
    // Without a preference store the new count holds for this run and is not remembered.
    if (PreferenceStore* prefs = sharedPreferencesOf(scope_)) prefs->setInt(kPanelCountKey, viewCount_);
}

// ---- connection

QString MainPage::connectionText(const QWidget* context, const ConnectionInfo* selected) {
    // No connection gives an empty text. For version V, address A and system S the result is the
    // translated phrase followed by: rclone V (A, S).
    if (!selected) return {};
    return AppLocalizations::of(context).connectedTo() + QStringLiteral(" rclone ") + selected->rcloneVersion +
           QStringLiteral(" (") + selected->remoteAddress + QStringLiteral(", ") + selected->os() + QLatin1Char(')');
}

void MainPage::refreshStatusLine() {
    // -1 stands for no ended engine. A recorded port counts only while the selected connection is
    // still that engine, so after a switch to another one the text appears again.
    if (!statusLine_ || !currentConnection_) return;
    // An engine that has ended is not "connected".
    const bool ended = endedEnginePort_ != -1 && showsEngineOn(endedEnginePort_);
    // Reads the live selected connection and not the page's copy, so that what a probe wrote into
    // it, such as the version, is shown.
    statusLine_->setConnectionText(ended ? QString() : connectionText(this, ConnectionController::instance().selected().get()));
}

bool MainPage::showsEngineOn(int port) const {
    const ConnectionRef selected = ConnectionController::instance().selected();
    // port(-1) yields -1 for an address without a port. Callers therefore have to rule out -1
    // themselves, as refreshStatusLine does, or such an address would match "no port".
    return selected && selected->isInternal && QUrl(selected->remoteAddress).port(-1) == port;
}

// The end of an engine that this window does not show is ignored. The port is recorded before the
// refresh, which goes by it to empty the text.
void MainPage::onEngineEnded(int port) {
    if (!showsEngineOn(port)) return;
    endedEnginePort_ = port;
    // The pointer cannot be null here, because showsEngineOn has just found a selected connection.
    ConnectionController::instance().selected()->isConnected = false;
    refreshStatusLine();
    // Put off to the event loop, so that the dialog does not open in the middle of the signal's
    // delivery.
    if (currentConnection_) QTimer::singleShot(0, this, &MainPage::showNoConnectionDialog);
}

void MainPage::followSelectedConnection() {
    // A page made without a connection keeps its view without connection, unless the engine is restarted.
    if (!currentConnection_) return;
    const ConnectionRef selected = ConnectionController::instance().selected();
    // The controller's object can be changed in place, so only the page's own copy still tells
    // what was shown before and whether this is a switch or the same engine with new data.
    if (selected && main_page_rules::isConnectionSwitch(*currentConnection_, *selected)) {
        currentConnection_ = ConnectionInfo::copy(*selected);
        // The tabs are reset before the signal goes out, so its receivers already find the new
        // connection and the new tabs.
        if (hooks().resetPanelTabs) hooks().resetPanelTabs();
        emit connectionSwitched();
    } else if (selected && !(*selected == *currentConnection_)) {
        // The same engine at a new address or with new credentials (restarted): the tabs stay.
        currentConnection_ = ConnectionInfo::copy(*selected);
    }
    refreshStatusLine();
}

void MainPage::onEngineRestarted() {
    // The engine restarted from the settings that the no-connection screen opens: the window is not left bare.
    const ConnectionRef selected = ConnectionController::instance().selected();
    if (!currentConnection_ && selected) {
        leaveViewWithoutConnection(selected);
        return;
    }
    // An engine runs again (this window's restart, or the main window's that a further window takes): what
    // was shown for the one that ended goes.
    endedEnginePort_ = -1;
    // The question opens on the page's window.
    for (QDialog* open : window()->findChildren<QDialog*>(QStringLiteral("noConnectionDialog")))
        if (open->isVisible()) open->reject();
    // Must follow the clearing of endedEnginePort_: this call refreshes the status line, which
    // would stay empty if the engine came back on the same port.
    followSelectedConnection();
}

void MainPage::leaveViewWithoutConnection(const ConnectionRef& selected) {
    // Set before buildMainView, since refreshStatusLine writes nothing while it is empty.
    currentConnection_ = ConnectionInfo::copy(*selected);
    endedEnginePort_ = -1;
    if (outer_) {
        // The widgets belong to the page and not to the layout, so deleting the layout alone would
        // leave the log and the old status line in the window.
        while (QLayoutItem* item = outer_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        delete outer_;
        outer_ = nullptr;
    }
    // The old status line was deleted with the items above; nothing may reach it before
    // buildMainView makes the new one.
    statusLine_ = nullptr;
    buildMainView();
    for (QDialog* open : findChildren<QDialog*>(QStringLiteral("noConnectionDialog")))
        if (open->isVisible()) open->reject();
    // The run that the constructor started ended without a connection and loaded nothing, so the
    // test and the loads are made here.
    task::startDetached(initializeControllers(), "main page: connection test and loads");
    // Repaints the page because the band at the top edge is drawn only with a connection.
    update();
}

QCoro::Task<bool> MainPage::testSelectedConnection() {
    ConnectionRef selected = ConnectionController::instance().selected();
    if (!selected) co_return false;
    const GetVersionResult result = co_await API::getVersion(selected);
    // Both have to hold: an answer with a status such as 401 does not count as a connection.
    co_return result.success && result.statusCode == 200;
}

QCoro::Task<void> MainPage::initializeControllers() {
    QPointer<MainPage> self(this);
    // Taken before the wait: the selection may change during the test, and setInternalConnection
    // must get the connection that was tested.
    ConnectionRef tested = ConnectionController::instance().selected();
    bool connected = false;
    if (tested) {
        connected = co_await testSelectedConnection();
        // The page may have been closed during the wait; without this test the lines below would
        // use a destroyed object.
        if (!self) co_return;
        refreshStatusLine();
        if (connected && tested->isInternal)
            task::startDetached(ConnectionController::instance().setInternalConnection(tested), "internal connection");
    }
    // Reached both when nothing is selected and when the test failed.
    if (!connected) {
        // after the next frame, so that the page is on screen under the dialog
        QTimer::singleShot(0, this, &MainPage::showNoConnectionDialog);
        emit controllersInitialized(false);
        co_return;
    }

    // The three loads run together; the page waits for all of them. Each ends: every request has its head and
    // stall time-outs.
    bool remotesLoaded = false;
    // Calling a task starts it, so all three are under way before the first co_await. Awaiting
    // each one where it is made would run them one after the other.
    auto providers = awaitLoad(Providers::instance().init(), "Loading the providers");
    auto remotes = awaitLoad(fetchRemotes(&remotesLoaded), "Loading the remotes");
    auto mountOptions = awaitLoad(MountController::instance().init(), "Loading the mount options");
    co_await std::move(providers);
    co_await std::move(remotes);
    co_await std::move(mountOptions);
    if (!self) co_return;
    refreshStatusLine();
    // awaitLoad swallows exceptions, so each load's result has to be asked for separately. A
    // failed load brings a message, but the page still reports true, because the connection itself
    // stands.
    QStringList failed;
    if (!Providers::instance().lastFetchSucceeded()) failed << QStringLiteral("providers");
    if (!remotesLoaded) failed << QStringLiteral("remotes");
    if (!MountController::instance().state()) failed << QStringLiteral("mount options");
    if (!failed.isEmpty()) {
        dprint::appLogError(QStringLiteral("Loading from the engine failed: ") + failed.join(QStringLiteral(", ")));
        dlg_util::showTransientMessage(this, AppLocalizations::of(this).engineLoadFailed(), 8000);
    }
    emit controllersInitialized(true);

    // Only window 0 sends, so further windows do not multiply the events.
    if (Global::windowId() != 0) co_return;
    QTimer::singleShot(0, this, &MainPage::sendTelemetry);
    // The page gets a single timer: a run comes this far only when connected, and a second run
    // follows only one that had no connection.
    auto* repeat = new QTimer(this);
    repeat->setInterval(timing_.telemetryIntervalMs);
    connect(repeat, &QTimer::timeout, this, &MainPage::sendTelemetry);
    repeat->start();
}

// The list is read at each sending, so remotes added since the last one are included. A type
// appears once per remote: two remotes of one type give two entries.
void MainPage::sendTelemetry() {
    QStringList types;
    for (const RemoteItemRef& item : FetchRemoteList::instance().remoteItemList())
        if (item) types << item->remoteType;
    task::startDetached(telemetry::sendStartupEvent(types), "telemetry");
}

void MainPage::showNoConnectionDialog() {
    usage_event::log(QStringLiteral("show_no_connection_dialog"));
    auto* title = l10n_text::label(&AppLocalizations::noConnection);
    auto* text = l10n_text::label(&AppLocalizations::noValidConnection);
    text->setWordWrap(true);
    text->setFont(font_util::textFont(10));
    text->setMinimumWidth(360);
    text->setMaximumWidth(520);
    auto* manager = makeTextButton({}, {});
    l10n_text::setText(manager, &AppLocalizations::connectionManager);
    manager->setObjectName(QStringLiteral("connectionManagerButton"));
    // The engine settings may be what keeps the engine from starting: they can be undone from here.
    auto* settings = makeTextButton({}, {});
    l10n_text::setText(settings, &AppLocalizations::settings);
    settings->setObjectName(QStringLiteral("settingsButton"));
    auto* log = makeTextButton({}, {});
    l10n_text::setText(log, &AppLocalizations::applicationLog);
    log->setObjectName(QStringLiteral("applicationLogButton"));
    auto* close = makeTextButton({}, {});
    l10n_text::setText(close, &AppLocalizations::close);
    close->setObjectName(QStringLiteral("closeButton"));
    // Why the embedded engine is missing, where another program kept taking its port: the user sees it here,
    // not only in the log.
    QWidget* content = text;
    const EmbeddedRcloneManager& engine = EmbeddedRcloneManager::instance();
    // Both conditions are needed: an engine that passed over occupied ports but then found a free
    // one has a port, and there is nothing to explain.
    if (engine.port == -1 && !engine.portsTakenByOthers.isEmpty()) {
        QStringList ports;
        for (int port : engine.portsTakenByOthers) ports << QString::number(port);
        auto* reason = new QLabel(AppLocalizations::of(this).enginePortTaken(ports.join(QStringLiteral(", "))));
        reason->setObjectName(QStringLiteral("enginePortTakenText"));
        reason->setWordWrap(true);
        reason->setFont(font_util::textFont(10));
        reason->setMaximumWidth(520);
        // The dialog takes one content widget, so the two texts are wrapped in a column.
        content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(text);
        column->addWidget(reason);
    }
    auto* dialog = new CustomDialog(title, content, {manager, settings, log, close});
    dialog->setObjectName(QStringLiteral("noConnectionDialog"));

    QPointer<MainPage> self(this);
    connect(manager, &QPushButton::clicked, dialog, [dialog, self] {
        // Closes this dialog first, so that the screen opened next does not have to share the
        // window with it.
        dialog->accept();
        usage_event::log(QStringLiteral("click_connection_manager"));
        if (hooks().openConnectionManager) hooks().openConnectionManager(self.data());
        else dprint::appLogWarning(QStringLiteral("The connection manager is not available in this build"));
    });
    connect(settings, &QPushButton::clicked, dialog, [dialog, self] {
        dialog->accept();
        if (hooks().openSettings) hooks().openSettings(self.data());
    });
    // Leaves the dialog open and shows the log over it, so the other choices are still there
    // afterwards.
    connect(log, &QPushButton::clicked, dialog, [dialog] {
        usage_event::log(QStringLiteral("click_application_log"));
        log_dlg::openLogView(dialog);
    });
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // Captures nothing on purpose: parameters are copied into the coroutine's frame, while
    // captures would be gone with the lambda as soon as this method returns.
    auto run = [](QDialog* d, QWidget* context) -> QCoro::Task<void> { co_await dlg_util::present(d, context, true); };
    task::startDetached(run(dialog, this), "no-connection dialog");
    emit noConnectionDialogShown();
}

// Keeps "not given" apart from "given but empty": no items stays nullopt, while an empty list
// becomes an empty list of files.
void MainPage::showJobGroupInfoDialog(QWidget* context, const std::optional<DbJobGroupInfo>& group,
                                      const std::optional<QList<DbTransferredItem>>& items) {
    std::optional<JobGroupDetails> details;
    if (group) details = JobGroupDetails::fromStored(*group);
    std::optional<QList<TransferredFileDetails>> files;
    if (items) {
        files.emplace();
        for (const DbTransferredItem& item : *items) files->append(TransferredFileDetails::fromStored(item));
    }
    JobGroupInfoDialog::show(context, std::move(details), std::move(files));
}

// ---- explorer layout

void MainPage::updateExplorerLayout() {
    if (!scope_) return;
    try {
        SettingsController* settings = scope_->read(settingsControllerProvider)->controller;
        const ExplorerViewLayout current = settings->state().explorerViewLayout;
        // The event names the layout being left, since it is sent before the change.
        usage_event::log(QStringLiteral("on_update_explorer_layout"),
                 Json{{"layout", (QStringLiteral("ExplorerViewLayout.") + enumName(current)).toStdString()}});
        settings->updateExplorerViewLayout(current == ExplorerViewLayout::vertical ? ExplorerViewLayout::horizontal
                                                                                   : ExplorerViewLayout::vertical);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The explorer layout is not changed: ") + QString::fromUtf8(e.what()));
    }
}

// ---- closing

void MainPage::closeWindow() {
    // Further close requests are dropped while the notice is open. The flag is set before the
    // coroutine starts, because that runs at once up to its first wait.
    if (closing_) return;
    closing_ = true;
    task::startDetached(closeThroughNotice(), "closing the window");
}

QCoro::Task<void> MainPage::closeThroughNotice() {
    QPointer<MainPage> self(this);
    // A false answer to the notice leaves the window open. The flag is cleared in either case, as
    // long as the page still exists, so that a window which went to the tray can be closed again
    // later.
    if (co_await window::trayNotice()) co_await window::closeWindow();
    if (self) closing_ = false;
}

// ---- timed work after the first frame

void MainPage::startTimedWork() {
    // Tray, mounts and update check belong to the application and not to a window, so only window
    // 0 does them. The four delays all count from this moment, not from one another.
    if (Global::windowId() != 0) return;
    QTimer::singleShot(timing_.trayMs, this, [this] {
        // this page listens to the tray from now on
        QPointer<MainPage> self(this);
        // Set before setupTray, so that a click on the new icon already has a receiver. The
        // listener can outlive the page, hence the QPointer.
        tray::setListener([self](TrayMenuItem item) -> QCoro::Task<void> {
            if (self) co_await self->onTrayMenuItemClick(std::move(item));
        });
        // The icon shows from the first start on, not only once the window was closed to it: where else would a
        // first-time user find the application that runs on in the background?
        if (window::links().setupTray) window::links().setupTray();
    });
    QTimer::singleShot(timing_.autoMountMs, this, [this] { task::startDetached(_autoMount(), "automatic mounts"); });
    QTimer::singleShot(timing_.networkStorageOfferMs, this, [this] {
        if (hooks().offerNetworkStorage) hooks().offerNetworkStorage(this);
    });
    QTimer::singleShot(timing_.updateCheckMs, this,
                       [this] { task::startDetached(checkForMonthlyUpdate(), "monthly update check"); });
}

QCoro::Task<void> MainPage::_autoMount() {
    QPointer<MainPage> self(this);
    if (!ConnectionController::instance().selected()) {
        dprint::appLogWarning(QStringLiteral("Auto mount: No connection selected"));
        co_return;
    }
    const QList<Mount> mounts = co_await Mount::getAll();
    // Set as soon as the list is read, even when no mount in it is marked for automatic mounting.
    if (self) self->autoMountsRead_ = true;
    for (const Mount& mount : mounts) {
        // A mount without a stored value counts as not marked, and it costs no waiting step.
        if (!mount.autoMount.value().value_or(false)) continue;
        // Waits before each marked mount, the first included: with a step of 500 ms, three of them
        // start about 500, 1000 and 1500 ms after the list was read.
        co_await QCoro::sleepFor(std::chrono::milliseconds(timing_.autoMountStepMs));
        if (!self) co_return;
        if (!hooks().mountRemote) {
            dprint::appLogWarning(QStringLiteral("Auto mount: mounting is not available in this build"));
            co_return;
        }
        // Takes the name by value, because it runs on after the loop has left this mount.
        auto one = [](QCoro::Task<bool> mounting, QString name) -> QCoro::Task<void> {
            const bool ok = co_await std::move(mounting);
            dprint::appLogInfo(QStringLiteral("Auto mount of %1: %2").arg(name, ok ? QStringLiteral("mounted") : QStringLiteral("failed")));
        };
        // Detached, so a slow or failing mount does not hold back the next one.
        task::startDetached(one(hooks().mountRemote(mount, this, scope_), mount.toString()), "automatic mount");
    }
}

bool MainPage::isUpdateCheckDue(const std::optional<QDateTime>& last, const QDateTime& now) {
    if (!last) return true;
    // Whole days, rounded down: 29 days and 23 hours are 2588400 s, which gives 29 and is not due;
    // 2592000 s give 30 and are. A stored time in the future gives no positive count of days and
    // is not due either.
    return last->secsTo(now) / 86400 >= 30;
}

QCoro::Task<void> MainPage::checkForMonthlyUpdate() {
    PreferenceStore* prefs = sharedPreferencesOf(scope_);
    std::optional<QDateTime> last;
    if (const auto text = prefs ? prefs->getString(kLastUpdateCheckKey) : std::nullopt) {
        const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
        // An unreadable date leaves `last` empty, which isUpdateCheckDue treats like a first
        // start: the check is made.
        if (parsed.isValid()) last = parsed;
        else dprint::appLogError(QStringLiteral("Failed to parse last update check date: ") + *text);
    }
    // Taken before the check, so the next 30 days count from its start, however long the user
    // leaves its result open.
    const QDateTime now = QDateTime::currentDateTime();
    if (!isUpdateCheckDue(last, now)) co_return;
    QPointer<MainPage> self(this);
    const UpdateCheckResult result = co_await update_check::checkInForeground(this, true);
    // Only a check that read the feed counts: one that could not be made is made again at the next start.
    if (self && prefs && result.checked()) prefs->setString(kLastUpdateCheckKey, now.toString(Qt::ISODateWithMs));
}

// ---- the tray

QCoro::Task<void> MainPage::onTrayMenuItemClick(TrayMenuItem item) {
    const QString key = item.key;
    dprint::appLogDebug(QStringLiteral("onTrayMenuItemClick: ") + key);
    // The two fixed keys are compared whole; the other two are prefixes with the remote or mount
    // behind them. A key that fits none is only logged.
    if (key == tray::kShowWindow) {
        window::showAllWindow();
    } else if (key == tray::kExitApp) {
        task::startDetached(processMainAppQuit(), "quit");
    } else if (key.startsWith(tray::kOpenRemote)) {
        co_await _handleOpenRemote(key);
    } else if (key.startsWith(tray::kMountRemote)) {
        co_await _handleMountRemote(key);
    }
}

QCoro::Task<void> MainPage::_handleOpenRemote(QString key) {
    // The extra 1 skips the separator behind the prefix: with a prefix of 10 characters, a key of
    // 17 leaves a name of 6.
    const QString remote = key.mid(tray::kOpenRemote.size() + 1);
    const Hooks& h = hooks();
    // A tab that already shows the remote is preferred, the lowest panel first; the search ends at
    // the first one found.
    for (int panel = 0; panel < 3; ++panel) {
        if (h.isRemoteTabOpen && h.isRemoteTabOpen(panel, remote)) {
            if (h.selectOrAddTabUsingRemoteName) h.selectOrAddTabUsingRemoteName(panel, remote);
            window::showMainWindow();
            co_return;
        }
    }
    // No panel has the remote, so a new tab goes into the last visible one: index 1 when two are
    // shown.
    if (h.addTab) h.addTab(visiblePanelCount() - 1, remote);
    window::showMainWindow();
}

QCoro::Task<void> MainPage::_handleMountRemote(QString key) {
    QPointer<MainPage> self(this);
    // What follows the prefix and its separator is "unmount-all", "new-mount" or the number of a
    // saved mount.
    const QString rest = key.mid(tray::kMountRemote.size() + 1);
    if (rest.isEmpty()) co_return;
    const Hooks& h = hooks();
    if (rest == QLatin1String("unmount-all")) {
        // The saved mounts of the selected connection, the ones the tray lists: another connection's mount
        // points mean nothing to this engine.
        const QString selected = ConnectionController::instance().selectedConnectionInfo();
        const QList<Mount> mounts = co_await Mount::getAll();
        for (const Mount& mount : mounts) {
            // A mount without a stored status counts as not mounted and is passed over.
            if (mount.status.value().value_or(QString()) != QLatin1String("mounted")) continue;
            if (mount.rcloneInfo.value().value_or(QString()) != selected) continue;
            if (!h.unmountRemote) co_return;
            // Each unmount is awaited before the next begins, so they run one after the other.
            co_await h.unmountRemote(mount.mountPoint.value().value_or(QString()), scope_);
            if (!self) co_return;
        }
        co_return;
    }
    if (rest == QLatin1String("new-mount")) {
        window::showMainWindow();
        if (h.showMountDialog) h.showMountDialog(this, 0);
        else dlg_util::showFeatureComingSoonDialog(this);
        co_return;
    }
    bool ok = false;
    const qint64 id = rest.toLongLong(&ok);
    // toLongLong returns 0 for text that is no number, so `ok` and not the value tells whether
    // there is an id.
    if (!ok) co_return;
    const std::optional<Mount> mount = co_await Mount::getMount(id);
    if (!mount || !self) co_return;
    // The entry works as a switch: a mount whose stored status is "mounted" is unmounted, any
    // other is mounted.
    if (mount->status.value().value_or(QString()) == QLatin1String("mounted")) {
        if (h.unmountRemote) co_await h.unmountRemote(mount->mountPoint.value().value_or(QString()), scope_);
        co_return;
    }
    if (!h.mountRemote) co_return;
    const bool mounted = co_await h.mountRemote(*mount, this, scope_);
    if (!self) co_return;
    const ConnectionRef selected = ConnectionController::instance().selected();
    // The folder is opened only for the internal engine: another engine may run on a different
    // machine, where its mount point would not be a folder here.
    if (mounted && selected && selected->isInternal) co_await _openMountedFolder(mount->mountPoint.value());
}

QCoro::Task<void> MainPage::_openMountedFolder(std::optional<QString> path) {
    if (!path || path->isEmpty()) co_return;
    QString folder = *path;
    // On Windows a bare "X:" means the current folder of that drive, so the backslash is added to
    // name its root: "X:" becomes "X:\".
    if (folder.size() == 2 && folder[1] == QLatin1Char(':')) folder += QLatin1Char('\\');
    // The desktop's own opener, with the folder as one argument; no shell is involved.
    const QUrl url = QUrl::fromLocalFile(folder);
    if (!QDesktopServices::openUrl(url)) dprint::appLogError(QStringLiteral("Could not launch ") + url.toString());
}

QString MainPage::_prepareDialogContent(bool killRclone) const {
    return app_quit::confirmationText(this, killRclone, {});
}

QCoro::Task<bool> MainPage::processMainAppQuit() {
    co_return co_await app_quit::processMainAppQuit(this, scope_);
}
