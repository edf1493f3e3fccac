// The main page: its places and status line with and without a connection, the no-connection dialog when the
// engine does not answer, following the selected connection, and the key handler it registers.
// ctest-run-serial
#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "app_links.h"
#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/mount_controller.h"
#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/providers.h"
#include "controller/usage_data_collector.h"
#include "controller/embedded_rclone_manager.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "platform/update_feed.h"
#include "support/await_task.h"
#include "support/fake_window_manager.h"
#include "support/main_page_fixture.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "tidewell.h"
#include "util/secure_shared_preferences.h"
#include "util/user_notice.h"
#include "util/ui/qt_window_manager.h"
#include "util/window.h"
#include "view/main_page/main_page.h"
#include "view/main_page/tray.h"
#include "view/main_page/window_pieces.h"

using test_support::RcloneEngine;
using test_support::StubEngine;
using test_support::StubResponse;

namespace {
// A root view with its page over a memory preference store.
struct Page : test_support::MainPageFixture {
    using MainPageFixture::MainPageFixture;
    QWidget* find(const char* name) const { return page->findChild<QWidget*>(QLatin1String(name)); }
    QString text(const char* name) const {
        auto* label = page->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    QDialog* noConnectionDialog() const { return root->findChild<QDialog*>(QStringLiteral("noConnectionDialog")); }
};

class RecordingPresenter : public UserNoticePresenter {
public:
    QStringList messages;
    void showNetworkErrorDialog(StateScope*, QObject*, const QString&) override {}
    void showTooManyOpenFilesDialog() override {}
    void showTransientMessage(QObject*, const QString& text, int) override { messages << text; }
};

// Whether `widget` has been drawn.
class PaintSeen : public QObject {
public:
    bool seen = false;
    explicit PaintSeen(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen = true;
        return false;
    }
};

QPushButton* button(QDialog* dialog, const char* name) {
    return dialog ? dialog->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// What wakes the window's thread: the dispatcher's wake-ups, and the timers that fired and the widgets that
// were drawn meanwhile (for the message).
class WakeCounter : public QObject {
public:
    int wakes = 0;
    QStringList seen;
    WakeCounter() {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] { ++wakes; });
        qApp->installEventFilter(this);
    }
    ~WakeCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer || event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) {
            const QObject* owner = watched->parent() ? watched->parent() : watched;
            seen << QStringLiteral("%1 %2 (%3 %4)")
                        .arg(QString::number(int(event->type())), QLatin1String(watched->metaObject()->className()),
                             QLatin1String(owner->metaObject()->className()), watched->objectName());
        }
        return false;
    }
};
}  // namespace

class TestMainPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Page::prepareProcess(); }
    void init() { Page::resetProcessState(); }

    // The network-storage offer comes after the first frame, in the main instance only.
    void networkStorageOfferFollowsTheFirstFrameOfTheMainInstance_data() {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<int>("offers");
        QTest::newRow("main instance") << 0 << 1;
        QTest::newRow("further window") << 1 << 0;
    }
    void networkStorageOfferFollowsTheFirstFrameOfTheMainInstance() {
        QFETCH(int, windowId);
        QFETCH(int, offers);
        Global::setWindowId(windowId);
        int offered = 0;
        MainPage::hooks().offerNetworkStorage = [&offered](QWidget*) { ++offered; };
        MemoryPreferenceStore prefs;
        StateScope scope;
        scope.overrideWithValue(sharedPreferencesProvider, static_cast<PreferenceStore*>(&prefs));
        Tidewell root(&scope);
        MainPageTiming timing;
        timing.networkStorageOfferMs = 50;
        auto* page = new MainPage(&scope, timing);
        root.setMainPage(page);
        PaintSeen painted(page);
        root.resize(1000, 700);
        root.show();
        QVERIFY(test_support::waitUntil([&] { return painted.seen; }));
        if (offers) QVERIFY(test_support::waitUntil([&] { return offered == offers; }));
        // Past the 50 ms after the first frame: no further offer, and none at all in a further window.
        QTest::qWait(400);
        QCOMPARE(offered, offers);
        Global::setWindowId(0);
    }

    // A main window started minimised draws no first frame; its timed work runs all the same, and where a
    // tray is available the window is hidden with the tray icon shown, else it is minimised.
    void startedMinimisedTheTimedWorkRuns_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void startedMinimisedTheTimedWorkRuns() {
        QFETCH(bool, trayAvailable);
        tray::resetForTests();
        int offered = 0;
        MainPage::hooks().offerNetworkStorage = [&offered](QWidget*) { ++offered; };
        MemoryPreferenceStore prefs(Json{{"kelvo.startMinimized", true}});
        StateScope scope;
        scope.overrideWithValue(sharedPreferencesProvider, static_cast<PreferenceStore*>(&prefs));
        Tidewell root(&scope);
        MainPageTiming timing;
        timing.networkStorageOfferMs = 50;
        auto* page = new MainPage(&scope, timing);
        root.setMainPage(page);
        QtWindowManager wm(&root);
        window::Links links = app_links::windowLinks(&wm, &prefs, nullptr, nullptr, {});
        links.isTrayAvailable = [trayAvailable] { return trayAvailable; };
        window::install(links);
        test_support::awaitTask(app_links::placeWindow(&root));
        QTRY_COMPARE(offered, 1);
        QCOMPARE(root.isVisible(), !trayAvailable);
        QCOMPARE(root.isMinimized(), !trayAvailable);
        QCOMPARE(tray::trayIcon() != nullptr, trayAvailable);
        if (trayAvailable) {
            QVERIFY(tray::trayIcon()->isVisible());
            QTRY_VERIFY(tray::contextMenu());
        }
        window::install({});
        tray::resetForTests();
    }

    // "Start minimized" on a desktop without a tray (none here): every window stays where the user reaches
    // it. The main window waits minimised on the taskbar; a further window, left out of the taskbar, is shown.
    void startedMinimisedWithoutATrayEveryWindowCanBeReached_data() {
        QTest::addColumn<int>("windowId");
        QTest::newRow("main window") << 0;
        QTest::newRow("further window") << 2;
    }
    void startedMinimisedWithoutATrayEveryWindowCanBeReached() {
        QFETCH(int, windowId);
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        Global::setWindowId(windowId);
        const auto mainAgain = qScopeGuard([] { Global::setWindowId(0); });
        tray::resetForTests();
        MemoryPreferenceStore prefs(Json{{"kelvo.startMinimized", true}});
        StateScope scope;
        scope.overrideWithValue(sharedPreferencesProvider, static_cast<PreferenceStore*>(&prefs));
        Tidewell root(&scope);
        root.setMainPage(new MainPage(&scope, MainPageTiming{}));
        QtWindowManager wm(&root);
        window::install(app_links::windowLinks(&wm, &prefs, nullptr, nullptr, {}));
        const auto uninstall = qScopeGuard([] { window::install({}); });
        test_support::awaitTask(app_links::placeWindow(&root));
        const bool onTaskbar = !root.windowFlags().testFlag(Qt::Tool);
        QCOMPARE(onTaskbar, windowId == 0);
        QVERIFY(root.isVisible());
        QCOMPARE(root.isMinimized(), onTaskbar);
        QVERIFY(!tray::trayIcon());
    }

    void connectedPageHasItsPlacesAndLoadsWhatTheEngineOffers() {
        RcloneEngine engine;
        engine.start();
        engine.select();
        RecordingPresenter presenter;
        user_notice::install(&presenter);
        Page p;
        QSignalSpy done(p.page, &MainPage::controllersInitialized);
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().first().toBool(), true);
        user_notice::install(nullptr);
        QCOMPARE(presenter.messages, QStringList{});  // everything loaded

        for (const char* name : {"topEdge", "titleBar", "appIcon", "homeMark", "minimizeButton", "maximizeButton",
                                  "closeButton", "menuBarPlace", "explorerPanel0", "resizeHandle", "jobsArea",
                                  "statusLine"})
            QVERIFY2(p.find(name), name);
        QCOMPARE(p.find("titleBar")->height(), 32);
        QCOMPARE(p.text("productName"), QStringLiteral("Tidewell"));
        QCOMPARE(p.find("homeMark")->toolTip(), QStringLiteral("Main Window"));
        QCOMPARE(p.find("jobsArea")->height(), 240);
        QVERIFY(!p.find("logView"));
        // the title bar, the panels, the handle, the jobs area and the status line from top to bottom
        const auto top = [&](const char* name) { return p.find(name)->mapTo(p.page, QPoint()).y(); };
        QVERIFY(top("titleBar") < top("menuBarPlace"));
        QVERIFY(top("menuBarPlace") <= top("explorerPanel0"));
        QVERIFY(top("explorerPanel0") < top("resizeHandle"));
        QVERIFY(top("resizeHandle") < top("jobsArea"));
        QVERIFY(top("jobsArea") < top("statusLine"));
        QCOMPARE(top("statusLine") + p.find("statusLine")->height(), p.page->height());

        QCOMPARE(p.text("versionText"), QStringLiteral("Tidewell 1.2.3"));
        QCOMPARE(p.text("connectionText"),
                 QStringLiteral("Connected to rclone v1.60.1-DEV (%1, linux)").arg(engine.url()));
        QVERIFY(!Providers::instance().providers().isEmpty());
        QCOMPARE(FetchRemoteList::instance().state(), RemoteListState::success);
        QVERIFY(MountController::instance().state().has_value());
        QTest::qWait(50);
        QVERIFY(!p.noConnectionDialog());
    }

    // With the page shown over a connected engine and nothing changing, the window's thread sleeps: no timer
    // fires and nothing is drawn.
    void idlePageSleeps() {
        RcloneEngine engine;
        engine.start();
        engine.select();
        // The page of the fixture, with the one-off offer and update check of the main instance moved an hour
        // away: on a slow machine the start-up alone could bring them into the time watched.
        MemoryPreferenceStore prefs;
        StateScope scope;
        scope.overrideWithValue(sharedPreferencesProvider, static_cast<PreferenceStore*>(&prefs));
        Tidewell root(&scope);
        MainPageTiming timing;
        timing.networkStorageOfferMs = timing.updateCheckMs = 3600 * 1000;
        auto* page = new MainPage(&scope, timing);
        root.setMainPage(page);
        root.resize(1280, 800);
        QSignalSpy done(page, &MainPage::controllersInitialized);
        root.show();
        QVERIFY(done.wait(30000));
        // The automatic mounts, due 2 s after the first frame (after the tray's second), have read the saved
        // mounts, and what that and the loads changed has been drawn: half a second passes without a wake-up.
        QVERIFY(test_support::waitUntil([&] { return page->autoMountsReadForTests(); }));
        const auto sleeps = [](int ms, QString* woken = nullptr) {
            WakeCounter counter;
            QEventLoop idle;
            QTimer::singleShot(ms, &idle, &QEventLoop::quit);  // the one wake-up expected
            idle.exec();
            if (woken) *woken = QString::number(counter.wakes) + " wake-ups: " + counter.seen.join(", ");
            return counter.wakes <= 2 && counter.seen.size() <= 1;
        };
        QVERIFY(test_support::waitUntil([&] { return sleeps(500); }, 30000));
        QString woken;
        QVERIFY2(sleeps(3000, &woken), qPrintable(woken));
    }

    // The embedded engine did not start because another program took its port each time: the no-connection
    // dialog says so and names the ports, not only the log.
    void theNoConnectionDialogSaysWhyTheEngineIsMissing() {
        ConnectionController::instance().setSelectedForTests(nullptr);
        EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
        manager.port = -1;
        manager.portsTakenByOthers = {47001, 47002, 47003};
        Page p;
        QTRY_VERIFY_WITH_TIMEOUT(p.noConnectionDialog(), 10000);
        auto* reason = p.noConnectionDialog()->findChild<QLabel*>(QStringLiteral("enginePortTakenText"));
        QVERIFY(reason);
        QVERIFY(reason->isVisible());
        QVERIFY2(reason->text().contains("another program took its port") && reason->text().contains("47001, 47002, 47003"),
                 qPrintable(reason->text()));
        manager.portsTakenByOthers.clear();
    }

    // The local engine ends under a page that shows it: the status line no longer says "Connected" and the
    // page offers the connection manager as after a failed test.
    void endOfTheLocalEngineIsShown() {
        RcloneEngine engine;
        engine.start();
        ConnectionRef internal = engine.connection();
        internal->isInternal = true;
        ConnectionController::instance().setSelectedForTests(internal);
        Page p;
        QSignalSpy done(p.page, &MainPage::controllersInitialized);
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().first().toBool(), true);
        QVERIFY(p.text("connectionText").startsWith(QLatin1String("Connected to")));
        QTest::qWait(50);
        QVERIFY(!p.noConnectionDialog());

        QSignalSpy offered(p.page, &MainPage::noConnectionDialogShown);
        emit EmbeddedRcloneManager::events()->engineEnded(engine.port() + 1);  // another engine: nothing changes
        QTest::qWait(50);
        QCOMPARE(offered.size(), 0);
        emit EmbeddedRcloneManager::events()->engineEnded(engine.port());
        QVERIFY(offered.wait(10000));
        QVERIFY(!p.text("connectionText").contains(QLatin1String("Connected")));
        QVERIFY(p.noConnectionDialog());
    }

    // The main window started its engine again (a further window's page saw the old one end): once the new
    // engine is taken, the page leaves the no-connection question and says "Connected" with the new address.
    void aRestartedEngineClosesTheNoConnectionQuestion() {
        RcloneEngine engine;
        engine.start();
        ConnectionRef internal = engine.connection();
        internal->isInternal = true;
        ConnectionController::instance().setSelectedForTests(internal);
        Page p;
        QSignalSpy done(p.page, &MainPage::controllersInitialized);
        QVERIFY(done.wait(30000));
        QSignalSpy offered(p.page, &MainPage::noConnectionDialogShown);
        emit EmbeddedRcloneManager::events()->engineEnded(engine.port());
        QVERIFY(offered.wait(10000));
        QVERIFY(p.noConnectionDialog() && p.noConnectionDialog()->isVisible());

        RcloneEngine restarted;
        restarted.start();
        ConnectionRef next = restarted.connection();
        next->isInternal = true;
        ConnectionController::instance().setSelectedConnection(next);
        emit EmbeddedRcloneManager::events()->engineRestarted(restarted.port());
        QTRY_VERIFY_WITH_TIMEOUT(!p.noConnectionDialog() || !p.noConnectionDialog()->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(p.text("connectionText").startsWith(QLatin1String("Connected to")) &&
                                     p.text("connectionText").contains(QString::number(restarted.port())),
                                 30000);
    }

    // An engine that answers its probe but then never answers the loads, or stops in the middle of their
    // replies: the loads end after the time-outs and the page says that not everything could be loaded.
    void loadsOfAnEngineThatStopsAnsweringEndWithAFailureShown_data() {
        QTest::addColumn<bool>("bodyStops");
        QTest::newRow("no head") << false;
        QTest::newRow("body stops") << true;
    }
    void loadsOfAnEngineThatStopsAnsweringEndWithAFailureShown() {
        QFETCH(bool, bodyStops);
        RecordingPresenter presenter;
        user_notice::install(&presenter);
        API::setHeadTimeoutForTests(std::chrono::milliseconds(1500));
        API::setStallTimeoutForTests(std::chrono::milliseconds(1500));
        auto stub = std::make_unique<StubEngine>();
        stub->on("core/version", StubResponse{.body = "{\"version\":\"v1.60.1\",\"os\":\"linux\"}"});
        const StubResponse silent = bodyStops ? StubResponse{.body = QByteArray(5000, ' '), .bodyStopsAfter = 100}
                                              : StubResponse{.neverAnswer = true};
        for (const char* endpoint : {"config/providers", "config/listremotes", "options/get"}) stub->on(endpoint, silent);
        stub->select();
        {
            Page p;
            QSignalSpy done(p.page, &MainPage::controllersInitialized);
            QVERIFY(done.wait(60000));
            QCOMPARE(done.first().first().toBool(), true);
            QCOMPARE(presenter.messages,
                     QStringList{QStringLiteral("Not everything could be loaded from the engine (providers, remotes or "
                                                "mount options). The application log has the details.")});
            QCOMPARE(FetchRemoteList::instance().state(), RemoteListState::error);
            QVERIFY(!Providers::instance().isFetching());
        }
        user_notice::install(nullptr);
        API::setHeadTimeoutForTests(std::chrono::milliseconds(30000));
        API::setStallTimeoutForTests(std::chrono::milliseconds(30000));
    }

    void panelCountFollowsItsPreferenceAndTheToggle() {
        auto stub = std::make_unique<StubEngine>();
        ConnectionController::instance().setSelectedForTests(stub->connection());
        Page p;  // "panelCount" absent: two panels
        QTRY_VERIFY(p.page->panelPlace(1));
        QVERIFY(p.find("panelDivider"));
        QCOMPARE(MainPage::visiblePanelCount(), 2);
        QVERIFY(std::abs(p.page->panelPlace(0)->width() - p.page->panelPlace(1)->width()) <= 1);
        p.page->togglePanelCount();
        QVERIFY(!p.page->panelPlace(1));
        QCOMPARE(MainPage::visiblePanelCount(), 1);
        QCOMPARE(p.prefs.getInt(QStringLiteral("panelCount")), std::optional<qint64>(1));
        p.page->dragJobsArea(50);
        QCOMPARE(p.find("jobsArea")->height(), 190);
    }

    void engineThatDoesNotAnswerOffersTheConnectionManager_data() {
        QTest::addColumn<bool>("closedPort");
        QTest::newRow("status 500") << false;
        QTest::newRow("closed port") << true;
    }
    void engineThatDoesNotAnswerOffersTheConnectionManager() {
        QFETCH(bool, closedPort);
        auto stub = std::make_unique<StubEngine>();
        stub->on("core/version", StubResponse{.status = 500, .body = "{\"error\":\"broken\"}"});
        ConnectionRef c = stub->connection();
        if (closedPort) {
            c->remoteAddress = c->remoteAddressController =
                QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort());
        }
        ConnectionController::instance().setSelectedForTests(c);
        int managerOpened = 0;
        MainPage::hooks().openConnectionManager = [&](QWidget*) { ++managerOpened; };

        Page p;
        QSignalSpy done(p.page, &MainPage::controllersInitialized);
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().first().toBool(), false);
        QTRY_VERIFY(p.noConnectionDialog());
        QDialog* dialog = p.noConnectionDialog();
        QVERIFY(p.find("titleBar"));  // the page keeps its main view: a connection is selected
        QCOMPARE(c->os(), QStringLiteral("N/A"));
        QCOMPARE(c->rcloneVersion, QStringLiteral("N/A"));
        QCOMPARE(p.text("connectionText"), QStringLiteral("Connected to rclone N/A (%1, N/A)").arg(c->remoteAddress));
        QStringList texts;
        for (auto* l : dialog->findChildren<QLabel*>()) texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("No connection")));
        QVERIFY(texts.contains(QStringLiteral(
            "No valid connection is selected or the connection is not working. Please check your connection settings.")));
        QCOMPARE(button(dialog, "connectionManagerButton")->text(), QStringLiteral("Connection Manager"));
        QCOMPARE(button(dialog, "applicationLogButton")->text(), QStringLiteral("Application Log"));
        QCOMPARE(button(dialog, "closeButton")->text(), QStringLiteral("Close"));
        // nothing but the probe went to the engine
        for (const auto& r : stub->requests()) QCOMPARE(r.path, QByteArray("core/version"));

        // the log opens over the dialog, which stays open
        button(dialog, "applicationLogButton")->click();
        QTRY_VERIFY(p.root->findChild<QDialog*>(QStringLiteral("logDialog")));
        QVERIFY(dialog->isVisible());
        // the log takes the main window's room (800 x 800 at most), not the small dialog's
        QDialog* logDialog = p.root->findChild<QDialog*>(QStringLiteral("logDialog"));
        QCOMPARE(logDialog->parentWidget(), p.root.get());
        auto* logView = logDialog->findChild<QWidget*>(QStringLiteral("logView"));
        QVERIFY(logView);
        QCOMPARE(logView->size(), QSize(800, p.root->height() - 180));
        QTRY_VERIFY(logDialog->isVisible());
        logDialog->accept();
        QTRY_VERIFY(!p.root->findChild<QDialog*>(QStringLiteral("logDialog")));
        QVERIFY(dialog->isVisible());
        button(dialog, "connectionManagerButton")->click();
        QCOMPARE(managerOpened, 1);
        QTRY_VERIFY(!p.noConnectionDialog());
    }

    void withoutSelectedConnectionThePageShowsTheLogForGood() {
        Page p;
        QVERIFY(p.find("logView"));
        for (const char* name : {"titleBar", "menuBarPlace", "explorerPanel0", "resizeHandle", "jobsArea", "borderPiece"})
            QVERIFY2(!p.find(name), name);
        QCOMPARE(p.text("versionText"), QStringLiteral("Tidewell 1.2.3"));
        QCOMPARE(p.text("connectionText"), QString());
        QTRY_VERIFY(p.noConnectionDialog());
        button(p.noConnectionDialog(), "closeButton")->click();
        QTRY_VERIFY(!p.noConnectionDialog());

        // a connection selected later does not bring the main view
        auto stub = std::make_unique<StubEngine>();
        ConnectionController::instance().setSelectedForTests(stub->connection());
        emit ConnectionController::instance().stateChanged();
        QVERIFY(!p.page->hasConnectionView());
        QVERIFY(!p.find("titleBar"));
    }

    void probeOfTheSameConnectionIsNoSwitch() {
        // The start-up probe selects the internal connection again and fills in its os and version.
        RcloneEngine engine;
        engine.start();
        ConnectionRef internal = engine.connection();
        internal->isInternal = true;
        internal->displayName = ConnectionInfo::kInternalDisplayName;
        internal->resetControllers();
        ConnectionController::instance().setSelectedForTests(internal);
        int resets = 0;
        MainPage::hooks().resetPanelTabs = [&] { ++resets; };
        Page p;
        QSignalSpy switched(p.page, &MainPage::connectionSwitched);
        QSignalSpy controllerChanged(&ConnectionController::instance(), &ConnectionController::stateChanged);
        QVERIFY(controllerChanged.wait(30000));  // the selection's own reload has ended
        QCOMPARE(ConnectionController::instance().selected()->rcloneVersion, QStringLiteral("v1.60.1-DEV"));
        QCOMPARE(switched.count(), 0);

        // another engine selected: one switch, and back again: another
        auto stub = std::make_unique<StubEngine>();
        ConnectionController::instance().setSelectedForTests(stub->connection());
        emit ConnectionController::instance().stateChanged();
        emit ConnectionController::instance().stateChanged();
        QCOMPARE(switched.count(), 1);
        ConnectionController::instance().setSelectedForTests(internal);
        emit ConnectionController::instance().stateChanged();
        QCOMPARE(switched.count(), 2);
        QCOMPARE(resets, 2);
    }

    void keyHandlerSeesKeysWhateverHasTheFocus() {
        auto stub = std::make_unique<StubEngine>();
        ConnectionController::instance().setSelectedForTests(stub->connection());
        int cleared = 0;
        MainPage::hooks().clearExplorerClipboard = [&] { ++cleared; };
        FakeWindowManager wm;
        MemoryPreferenceStore windowPrefs(Json{{"tray_already_warned", true}});
        window::install({.windowManager = &wm, .preferences = &windowPrefs});
        auto p = std::make_unique<Page>();
        QVERIFY(QTest::qWaitForWindowExposed(p->root.get()));
        auto* field = new QLineEdit(p->find("explorerPanel0"));
        field->show();
        field->setFocus();
        QWindow* win = p->root->windowHandle();
        auto* ctrl = p->scope.read(ctrlKeyDownProvider);
        auto* clipboardKeys = p->scope.read(copyCutPasteStateProvider);

        QTest::keyPress(win, Qt::Key_Control);
        QVERIFY(ctrl->state());
        QVERIFY(isCtrlPressed);
        // Ctrl+C typed into a text field copies its text and is no clipboard key of the explorer ...
        QTest::keyClick(win, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!clipboardKeys->state().isCopyPressed);
        // ... while with the focus elsewhere it is
        field->clearFocus();
        QTest::keyClick(win, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(clipboardKeys->state().isCopyPressed);
        QTest::keyRelease(win, Qt::Key_Control);
        QVERIFY(!ctrl->state());
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(field->text(), QStringLiteral("ab"));  // the focused control still gets its keys
        QTest::keyClick(win, Qt::Key_Escape);
        QCOMPARE(cleared, 1);
        QVERIFY(!clipboardKeys->state().isCopyPressed);

        // Ctrl+W closes the window the way its close button does: the main window hides
        QTest::keyClick(win, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(wm.calls.contains(QStringLiteral("hide")));

        // a page that is gone no longer listens
        StateScope& scope = p->scope;
        delete p->page;
        QTest::keyPress(win, Qt::Key_Control);
        QVERIFY(!scope.read(ctrlKeyDownProvider)->state());
        QTest::keyRelease(win, Qt::Key_Control);
        p.reset();
    }

    void layoutSwitchIsStoredAndReported() {
        auto stub = std::make_unique<StubEngine>();
        ConnectionController::instance().setSelectedForTests(stub->connection());
        UsageDataCollector::resetForTests({});
        Page p;
        auto secure = test_support::awaitTask(SecureSharedPreferences::open(p.prefs));
        SettingsController::resetForTests();
        SettingsControllerRef settings{&SettingsController::factory(p.prefs, *secure)};
        p.scope.overrideWithValue(settingsControllerProvider, &settings);
        QCOMPARE(settings->state().explorerViewLayout, ExplorerViewLayout::horizontal);
        p.page->updateExplorerLayout();
        QCOMPARE(settings->state().explorerViewLayout, ExplorerViewLayout::vertical);
        QTRY_VERIFY(!UsageDataCollector::instance().queued().isEmpty());
        const Json last = UsageDataCollector::instance().queued().last();
        QVERIFY(last["event"] == "on_update_explorer_layout");
        QVERIFY(last["parameters"] == Json({{"layout", "ExplorerViewLayout.horizontal"}}));
        SettingsController::resetForTests();
    }

    void titleBarButtonsDriveTheWindow() {
        auto stub = std::make_unique<StubEngine>();
        ConnectionController::instance().setSelectedForTests(stub->connection());
        FakeWindowManager wm;
        MemoryPreferenceStore windowPrefs(Json{{"tray_already_warned", true}});
        window::install({.windowManager = &wm, .preferences = &windowPrefs});
        Page p;
        QTest::mouseClick(p.find("minimizeButton"), Qt::LeftButton);
        QTest::mouseClick(p.find("maximizeButton"), Qt::LeftButton);
        QTest::mouseClick(p.find("maximizeButton"), Qt::LeftButton);
        QCOMPARE(wm.calls, (QStringList{QStringLiteral("minimize"), QStringLiteral("maximize"), QStringLiteral("restore")}));
        QTest::mousePress(p.find("titleBar"), Qt::LeftButton, {}, QPoint(300, 10));
        QCOMPARE(wm.calls.last(), QStringLiteral("startDragging"));
        QTest::mousePress(p.find("borderPiece"), Qt::LeftButton);  // the top-left corner
        QCOMPARE(wm.calls.last(), QStringLiteral("startResizing %1").arg(int(WindowEdge::topLeft)));
        QTest::mouseDClick(p.find("borderPiece"), Qt::LeftButton);  // a corner: no stretch
        QVERIFY(!wm.calls.contains(QStringLiteral("stretchToScreenHeight")));
        QTest::mouseDClick(p.find("topEdge"), Qt::LeftButton);
        QCOMPARE(wm.calls.count(QStringLiteral("stretchToScreenHeight")), 1);
        QTest::mouseClick(p.find("closeButton"), Qt::LeftButton);
        QTRY_VERIFY(wm.calls.contains(QStringLiteral("hide")));
    }

    void furtherWindowHasNoHomeMark() {
        Global::setWindowId(3);
        auto stub = std::make_unique<StubEngine>();
        ConnectionController::instance().setSelectedForTests(stub->connection());
        Page p;
        QVERIFY(p.find("titleBar"));
        QVERIFY(!p.find("homeMark"));
        Global::setWindowId(0);
    }

    // The monthly check records its time only when it read the feed, so that one that could not be made is
    // made again at the next start; only a check that ran is told to the user, who did not ask for it.
    void monthlyUpdateCheckRecordsOnlyACheckThatRan_data() {
        QTest::addColumn<bool>("withFeed");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("read") << true << 200 << true;
        QTest::newRow("refused") << true << 500 << false;
        QTest::newRow("no feed") << false << 200 << false;
    }
    void monthlyUpdateCheckRecordsOnlyACheckThatRan() {
        QFETCH(bool, withFeed);
        QFETCH(int, status);
        QFETCH(bool, recorded);
        StubEngine server;
        server.on("appcast-win.xml", StubResponse{.status = status, .body = "<rss><item><enclosure sparkle:version=\"1.2.3\"/></item></rss>"});
        UpdateFeed::instance().setFeedURL(withFeed ? server.url() + QStringLiteral("/appcast-win.xml") : QString());
        Page p;
        const QDateTime before = QDateTime::currentDateTime();
        test_support::awaitTask(p.page->checkForMonthlyUpdate());
        const QDateTime after = QDateTime::currentDateTime();
        UpdateFeed::instance().setFeedURL(QString());
        QCOMPARE(p.prefs.contains(QStringLiteral("lastUpdateCheck")), recorded);
        if (recorded) {
            // the time of this check: taken while it ran
            const QDateTime at = QDateTime::fromString(*p.prefs.getString(QStringLiteral("lastUpdateCheck")), Qt::ISODateWithMs);
            QVERIFY(at.isValid());
            QVERIFY2(before <= at && at <= after, qPrintable(at.toString(Qt::ISODateWithMs)));
        }
        const auto told = [&] {
            for (QDialog* d : p.root->findChildren<QDialog*>())
                for (QLabel* l : d->findChildren<QLabel*>())
                    if (d->isVisible() && l->text() == QStringLiteral("Tidewell 1.2.3 is the newest version.")) return true;
            return false;
        };
        if (recorded) {
            QTRY_VERIFY(told());
        } else {
            QTest::qWait(100);
            QVERIFY(!told());
        }
    }

    void monthlyUpdateCheckIsDue_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<bool>("due");
        QTest::newRow("never") << qint64(-1) << true;
        QTest::newRow("29 days 23 hours") << qint64((29 * 24 + 23) * 3600) << false;
        QTest::newRow("30 days") << qint64(30 * 86400) << true;
        QTest::newRow("in the future") << qint64(-86400) << false;
    }
    void monthlyUpdateCheckIsDue() {
        QFETCH(qint64, secondsAgo);
        QFETCH(bool, due);
        const QDateTime now = QDateTime::currentDateTime();
        const std::optional<QDateTime> last =
            secondsAgo == -1 ? std::nullopt : std::optional<QDateTime>(now.addSecs(-secondsAgo));
        QCOMPARE(MainPage::isUpdateCheckDue(last, now), due);
    }
};

QTEST_MAIN(TestMainPage)
#include "test_main_page.moc"
