// Start-up: every process of the executable begins here and plays one of four roles: the main instance, a
// second start (brings the running main instance forward and exits), a further window, or the password
// command (prints the engine configuration password for the engine and exits).
#include <QApplication>
#include <QDateTime>
#include <QCoroAbstractSocket>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app_links.h"
#include "app_views.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/job_runner.h"
#include "controller/task_scheduler.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/provider/settings_state.h"
#include "controller/rc_credentials.h"
#include "controller/rclone_settings.h"
#include "controller/usage_data_collector.h"
#include "controller/window_jobs.h"
#include "db/database.h"
#include "db/pending_records.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "model/connection_info.h"
#include "model/global.h"
#include "platform/launch_at_login.h"
#include "platform/preference_store.h"
#include "platform/single_instance.h"
#include "platform/update_feed.h"
#include "tidewell.h"
#include "util/comm_client.h"
#include "util/comm_server.h"
#include "util/common.h"
#include "util/dprint.h"
#include "util/instance_message.h"
#include "util/secure_shared_preferences.h"
#include "util/synology_discovery_service.h"
#include "util/ui/dlg_util.h"
#include "util/ui/qt_window_manager.h"
#include "util/window.h"
#include "view/components/app_icon.h"
#include "view/main_page/main_page.h"
#include "view/settings/restart_rclone.h"

namespace app_main {
namespace {
const QString kClientWindowFlag = QStringLiteral("--client-window-standalone");
const QString kClearPreferencesFlag = QStringLiteral("--clear-preferences");
const QString kPasswordCommandFlag = QStringLiteral("--password-command");
// How often a second start asks again when the lock's holder did not answer as our main instance.
constexpr int kActivationRetries = 2;
// How long a second start waits for the answer of our main instance (a pause between two asks is half of it):
// 3 s, unless TIDEWELL_ACTIVATION_WAIT_MS says otherwise (tests of listeners that never answer right).
qint64 activationWaitMs() {
    const int set = qEnvironmentVariableIntValue("TIDEWELL_ACTIVATION_WAIT_MS");
    return set > 0 ? set : 3000;
}

// Settings of this build that name the maker's services; empty here, so nothing is sent or checked.
const QString kAnalyticsUrlKey = QStringLiteral("kelvo.analyticsServerUrl");
const QString kTelemetryUrlKey = QStringLiteral("kelvo.telemetryServerUrl");
const QString kUpdateFeedKey = QStringLiteral("kelvo.updateFeedUrl");

// What lives for the whole process.
struct Process {
    std::unique_ptr<JsonFilePreferenceStore> preferences;
    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<dlg_util::DialogNoticePresenter> presenter;
    std::unique_ptr<CommServer> commServer;
    std::unique_ptr<CommClient> commClient;
    std::unique_ptr<QtWindowManager> windowManager;
    StateScope* rootScope = nullptr;
    QPointer<Tidewell> window;
};
Process& process() {
    static Process p;
    return p;
}
}  // namespace

// Sets the window number, the port (further window) and the key (further window). Ends the process with 1
// when a further window lacks its arguments or they are not whole numbers. The key comes from the
// environment, never from the command line that every local user can read, and is taken out of the
// environment so that the processes this one starts do not inherit it.
void getWindowId(const QStringList& args) {
    int windowId = 0;
    QString key;
    if (!args.isEmpty() && args[0] == kClientWindowFlag) {
        if (args.size() < 4) return common::exitApp(1);
        bool idOk = false, portOk = false;
        windowId = args[1].toInt(&idOk);
        const int port = args[2].toInt(&portOk);
        if (!idOk || !portOk || windowId <= 0 || port <= 0 || port > 65535) return common::exitApp(1);
        Global::setServerPort(port);
        key = qEnvironmentVariable(window::kInstanceKeyVariable.toLocal8Bit().constData());
        // Without its key a further window can neither prove itself nor check its main instance.
        if (key.isEmpty()) return common::exitApp(1);
    }
    qunsetenv(window::kInstanceKeyVariable.toLocal8Bit().constData());
    dprint::appLogInfo(QStringLiteral("windowId = %1").arg(windowId));
    Global::setWindowId(windowId);
    if (windowId != 0) Global::setCommClientAuthKey(key);
}

// What a second start learnt from the instance socket on the recorded port.
struct Activation {
    bool broughtForward = false;  // our own main instance proved itself and was brought forward
    QString why;                  // otherwise, why not (for the log)
};

// Asks the running main instance on the recorded port to come forward. Only an answer that proves the
// per-run secret of this user's main instance counts: whatever else listens there (another program, another
// user's) is told nothing that matters and is not waited for long.
QCoro::Task<Activation> activateCurrentApp(PreferenceStore& preferences) {
    if (auto port = preferences.getInt(QStringLiteral("serverPort"))) Global::setServerPort(int(*port));
    const int port = Global::serverPort();
    SecureSharedPreferences* secure = co_await SecureSharedPreferences::getInstance(&preferences);
    const QString secret = secure->readString(instance_message::kActivationSecretKey).value_or(QString());
    if (secret.isEmpty()) co_return Activation{false, QStringLiteral("no main instance recorded its key")};
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!co_await qCoro(&socket).waitForConnected(std::chrono::milliseconds(2000)))
        co_return Activation{false, QStringLiteral("nothing answers on port %1").arg(port)};
    // This start proves the secret, bound to both sides' nonces, and counts as having reached our main
    // instance only on its proof in turn.
    instance_message::PeerHandshake handshake(secret, instance_message::Prover::secondStart);
    socket.write(instance_message::encode(handshake.hello()));
    bool proofSent = false;
    QByteArray buffer;
    QElapsedTimer waited;
    waited.start();
    const qint64 kAnswerWaitMs = activationWaitMs();
    const QString wrong = QStringLiteral("what listens on port %1 did not answer as our main instance").arg(port);
    while (waited.elapsed() < kAnswerWaitMs && buffer.size() < 1024) {
        const auto left = std::chrono::milliseconds(kAnswerWaitMs - waited.elapsed());
        if (!co_await qCoro(&socket).waitForReadyRead(left)) break;
        buffer += socket.readAll();
        for (const QString& answer : instance_message::takeMessages(buffer)) {
            if (!proofSent) {
                const std::optional<QString> proof = handshake.answer(answer);
                if (!proof) {
                    socket.abort();
                    co_return Activation{false, wrong};
                }
                socket.write(instance_message::encode(*proof));
                proofSent = true;
                continue;
            }
            const bool proved = handshake.provesMain(answer);
            socket.abort();
            co_return proved ? Activation{true, {}} : Activation{false, wrong};
        }
    }
    socket.abort();
    co_return Activation{false, wrong};
}

// Registers launch at login for this executable and records whether it is on.
QCoro::Task<void> initLaunchAtStartup(PreferenceStore* preferences) {
    LaunchAtLogin launch;
    launch.setup(QStringLiteral("Tidewell"), LaunchAtLogin::programPath(QCoreApplication::applicationFilePath()));
    // An entry of an earlier run is written again, so that it starts the program where it is now.
    if (launch.isEnabled()) launch.enable();
    preferences->setBool(QStringLiteral("kelvo.launchAtLogin"), launch.isEnabled());
    co_return;
}

QCoro::Task<void> setAutoUpdater(PreferenceStore& preferences) {
    const QString base = preferences.getString(kUpdateFeedKey).value_or(QString());
    UpdateFeed::instance().setFeedURL(base.isEmpty() ? QString() : base + QStringLiteral("appcast-win.xml"));
    UpdateFeed::instance().setScheduledCheckInterval(86400);
    co_return;
}

// The database always runs on its own worker thread with SQLite; there is nothing to select, and the file is
// opened on first use.
void initDatabase() {}

// Loads the connections, then starts the local engine or reuses the one the stored internal connection
// names. A failure is logged and start-up goes on: the main page then offers the connection manager.
QCoro::Task<void> initEmbeddedRclone(PreferenceStore& preferences) {
    // A stored value that does not decode stays in the store untouched; the log viewer, which the main page
    // offers when no connection works, shows why.
    try {
        co_await ConnectionController::instance().init();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The stored connections could not be read: ") + QString::fromUtf8(e.what()));
    }

    const RcloneSettings s = rclone_settings::loadRcloneSettings(preferences);
    EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
    const bool started = co_await manager.start(s.configPath, s.globalFlags, s.logFilePath, s.rclonePath,
                                                EmbeddedRcloneStartOptions{s.logEnabled, s.logLevel});
    if (!started) {
        // With the engine's own words, for the log that the no-connection screen offers.
        dprint::appLogError(QStringLiteral("Failed to start Embedded Rclone") +
                            (manager.lastStartError.isEmpty() ? QString() : QStringLiteral(": ") + manager.lastStartError));
        co_return;
    }
    dprint::appLogInfo(QStringLiteral("Local Rclone started at port = ") + QString::number(manager.port));
    co_await EmbeddedRcloneManager::recordInternalConnection(manager.port);
}

// A further window starts no engine of its own: it takes the main instance's, and when the main instance
// starts its engine again (another port, new credentials), the one it stored for it: at once when the main
// instance tells so ("engine_restarted"), else at the next look, every 2 s unless TIDEWELL_ENGINE_FOLLOW_MS
// says otherwise (tests of that message).
void followMainInstancesEngine() {
    EmbeddedRcloneManager::instance().startsEngine = false;
    auto* follow = new QTimer(qApp);
    const int set = qEnvironmentVariableIntValue("TIDEWELL_ENGINE_FOLLOW_MS");
    follow->setInterval(set > 0 ? std::chrono::milliseconds(set) : std::chrono::milliseconds(2000));
    QObject::connect(follow, &QTimer::timeout, [] { app_links::takeMainInstancesEngine(); });
    follow->start();
}

// Brings this process's window to the front, restoring it when minimised.
void showWindow() {
    if (Tidewell* w = process().window) {
        if (w->isMinimized()) w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void startCommServer() {
    CommServer::Options options;
    options.port = Global::serverPort();
    options.authKey = [] { return Global::commClientAuthKey(); };
    options.preferences = process().preferences.get();
    options.isMainWindowVisible = [] { return process().window && process().window->isVisible(); };
    options.showMainWindow = showWindow;
    // The proof a second start asks for: a secret of this run, kept where only this user reads it.
    const QString secret = instance_message::randomToken();
    if (SecureSharedPreferences* secure = Global::securePreferences())
        secure->writeString(instance_message::kActivationSecretKey, secret);
    options.activationSecret = [secret] { return secret; };
    // The engine is this instance's: a further window's restart is carried out here.
    options.restartEngine = restart_rclone::restartForFurtherWindow;
    process().commServer = std::make_unique<CommServer>(options);
    window_jobs::setServer(process().commServer.get());
    task::startDetached(process().commServer->start(), "instance socket server");
}

void connectCommClient() {
    process().commClient = std::make_unique<CommClient>(
        app_links::furtherWindowClientOptions(Global::serverPort(), Global::windowId(), showWindow));
    task::startDetached(process().commClient->connect(Global::commClientAuthKey()), "instance socket client");
}

// The root state scope, with the store opened at start, and the settings controller in it, loaded: the
// engine start reads the configuration password and records its locations through the controller.
QCoro::Task<void> _makeRootScope(PreferenceStore& preferences) {
    auto* scope = new StateScope(qApp);
    process().rootScope = scope;
    scope->overrideWithValue(sharedPreferencesProvider, &preferences);
    try {
        SettingsController* controller = scope->read(settingsControllerProvider)->controller;
        co_await controller->loadSettings();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The settings controller could not be made: ") + QString::fromUtf8(e.what()));
    }
}

void _runMainApp(const SettingsState& settings) {
    task::startDetached(UsageDataCollector::instance().logEvent(QStringLiteral("run_main_app")), "run_main_app");
    StateScope* scope = process().rootScope;
    auto* window = new Tidewell(scope, Tidewell::appearanceOf(settings));
    process().window = window;
    window->setWindowIcon(app_icon::icon());
    try {
        SettingsControllerRef settingsRef = *scope->read(settingsControllerProvider);
        SettingsController* controller = settingsRef.controller;
        window->followSettings(controller);
        process().presenter->isNetworkErrorDialogEnabled = [controller](StateScope*) {
            return controller->state().showNetworkErrorDialog;
        };
        process().presenter->turnOffNetworkErrorDialog = [controller](StateScope*) {
            controller->updateShowNetworkErrorDialog(false);
        };
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Settings are not watched: ") + QString::fromUtf8(e.what()));
    }
    // The screens' hooks, before the page that calls them exists.
    app_views::wireViews(scope);
    // The main page tests the selected connection, loads what the engine offers and registers the key handler.
    window->setMainPage(new MainPage(scope));
    // From now on a further window can tell the main instance whether it follows jobs.
    if (process().commClient) process().commClient->setRootState(scope);
    // Every window runs the scheduled jobs of its own connection; a job's minute is claimed across windows,
    // so two windows on one connection start it once. Where a claim cannot be made, only a main instance
    // without further windows runs the job all the same.
    TaskScheduler::instance().setIsOnlyScheduler([] {
        return Global::windowId() == 0 && process().commServer && process().commServer->getClients().isEmpty();
    });
    task::startDetached(TaskScheduler::instance().startScheduler(), "job scheduler");
}

// The notice that the application keeps running in the background, shown once when the last window closes.
QCoro::Task<void> showBackgroundNotice() {
    const AppLocalizations& l10n = AppLocalizations::of(process().window.data());
    QList<ButtonAction> actions;
    actions.append(ButtonAction{l10n.ok(), [] { dlg_util::popDialog(true); }});
    co_await dlg_util::showChoiceDialog(l10n.appRunningInBackgroundTitle(), l10n.runInBackgroundNotice(), actions);
}

void startApp(PreferenceStore& preferences, const SettingsState& settings) {
    _runMainApp(settings);
    Tidewell* root = process().window;
    process().windowManager = std::make_unique<QtWindowManager>(root);
    window_manager::install(process().windowManager.get());
    window::install(app_links::windowLinks(process().windowManager.get(), &preferences, process().commServer.get(),
                                           process().commClient.get(), showBackgroundNotice));
    // The window's own close request goes the way of the page's close button.
    root->setCloseHandler([root] {
        if (auto* page = qobject_cast<MainPage*>(root->mainPage())) page->closeWindow();
    });
    root->setSaveBoundsHandler(
        [] { task::startDetached(window::saveWindowPositionAndSizeToPrefs(), "saving the window bounds"); });
    // Shows the window (or keeps it hidden when starting minimised) at its stored place.
    task::startDetached(app_links::placeWindow(root), "window placement");
}

QCoro::Task<void> settleEarlierRuns(StateScope* scope, QDateTime before) {
    const QPointer<StateScope> state(scope);
    const int written = co_await pending_records::writeLeftRecords();
    if (written > 0) dprint::appLogInfo(QStringLiteral("%1 records kept by an earlier process are written now").arg(written));
    if (!state) co_return;
    co_await job_run::settleRunsLeftRunning(state.data(), before);
}

QCoro::Task<void> run(QStringList args) {
    const QString first = args.value(0);
    Process& p = process();
    // The defaults that tie the controllers together, before any of them runs.
    app_wiring::wireApplication();
    app_wiring::wireDesktopNotifications();

    // Settings that cannot be saved are told once (shown when the user interface is up).
    PreferenceStore::setWriteFailureHandler([](const QString& path, const QString& error) {
        dlg_util::showStorageProblem(QStringLiteral("Settings cannot be saved to %1 (%2). The settings saved "
                                                    "before are kept; changes made now last until Tidewell ends.")
                                         .arg(QDir::toNativeSeparators(path), error));
    });

    // 2. the single-instance test (not for the password command and further windows)
    p.preferences = JsonFilePreferenceStore::open();
    if (first != kPasswordCommandFlag && Global::windowId() == 0) {
        p.singleInstance = std::make_unique<SingleInstance>();
        const SingleInstance::Result lock = p.singleInstance->acquire();
        // Whether another instance holds the lock or the lock cannot be made, only our own main instance's
        // answer on its port ends this start; otherwise this one starts as the main instance and says why.
        if (lock != SingleInstance::Result::acquired) {
            Activation activation = co_await activateCurrentApp(*p.preferences);
            // A main instance that holds the lock may still be starting its socket (with a new secret): it is
            // asked a few times before this start goes on without it.
            for (int again = 0; again < kActivationRetries && !activation.broughtForward &&
                                lock == SingleInstance::Result::heldByAnother;
                 ++again) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(activationWaitMs() / 2));
                activation = co_await activateCurrentApp(*p.preferences);
            }
            if (activation.broughtForward) {
                dprint::appLogInfo(QStringLiteral("Another instance runs: brought it forward"));
                common::exitApp(0);
                co_return;
            }
            const QString message =
                lock == SingleInstance::Result::heldByAnother
                    ? QStringLiteral("The single-instance lock %1 is held by another process, but %2: starting as the "
                                     "main instance.")
                          .arg(p.singleInstance->path(), activation.why)
                    : QStringLiteral("The single-instance lock %1 cannot be made: %2; %3. Starting without it.")
                          .arg(p.singleInstance->path(), p.singleInstance->errorString(), activation.why);
            dprint::appLogError(message);
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
    }

    // 3. and 4.
    Global::setVersion(QCoreApplication::applicationVersion());
    PreferenceStore& preferences = *p.preferences;
    SecureSharedPreferences* secure = co_await SecureSharedPreferences::getInstance(&preferences);
    Global::setSecurePreferences(secure);

    // 5. Clearing keeps the encrypted store's salt, so that values it writes later in this run stay readable.
    if (first == kClearPreferencesFlag) {
        preferences.clearExcept({SecureSharedPreferences::_saltKey});
        dprint::appLogInfo(QStringLiteral("Preferences cleared"));
    }

    // 6.
    const SettingsState settings = co_await SettingsState::createFromPreferences(preferences, *secure);

    // The catalogue of the chosen language for every screen (the wiring follows later changes of the setting).
    LocalizationScope::instance().setLocale(AppLocale(settings.locale.languageCode, settings.locale.countryCode));

    // 7.
    if (first == kPasswordCommandFlag) {
        dprint::appLogInfo(QStringLiteral("Read config password, print it to stdout and exit"));
        const QByteArray out = settings.rcloneConfigPassword.toUtf8() + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
        co_return;
    }

    UsageDataCollector::setPreferenceStore(&preferences);
    UsageDataCollector::instance().setServerUrl(preferences.getString(kAnalyticsUrlKey).value_or(QString()));
    telemetry::setServerUrl(preferences.getString(kTelemetryUrlKey).value_or(QString()));
    p.presenter = std::make_unique<dlg_util::DialogNoticePresenter>(&preferences);
    user_notice::install(p.presenter.get());

    // 8.
    if (Global::windowId() != 0) {
        connectCommClient();
    } else {
        task::startDetached(initLaunchAtStartup(&preferences), "launch at login");
        startCommServer();
        co_await setAutoUpdater(preferences);
    }

    // 9. to 11.
    initDatabase();
    co_await _makeRootScope(preferences);
    if (Global::windowId() != 0) followMainInstancesEngine();
    co_await initEmbeddedRclone(preferences);
    // The records that earlier processes kept beside the database are written, then the runs that they left
    // running on the engine are settled from the engine's own status; this process has started none yet.
    if (Global::windowId() == 0)
        task::startDetached(settleEarlierRuns(process().rootScope, QDateTime::currentDateTime()),
                            "settling the runs left running");
    // The network-storage scan ("kelvo.autoDetectSynologyNAS", absent is on), in the main instance only: the
    // offer after the first frame is the main instance's too.
    if (Global::windowId() == 0 && settings.autoDetectSynologyNAS)
        task::startDetached(SynologyDiscoveryService::instance().startDiscovery(), "network-storage scan");

    // 12.
    startApp(preferences, settings);
}

// After the event loop has ended: the instance socket closes, the database worker finishes what it was
// given, and the process ends without tearing down objects that threads of the network stack may still
// use (the replies still open are dropped with the process).
[[noreturn]] void endProcess(int code) {
    Process& p = process();
    // Preference changes that still wait for another process's write are saved now.
    if (p.preferences) p.preferences->flush(3000);
    if (p.commClient) p.commClient->disconnect();
    if (p.commServer) p.commServer->close();
    Database::workerPool()->waitForDone(10000);
    Global::removeTempFolder();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

QCoro::Task<void> runGuarded(QStringList args) {
    try {
        co_await run(args);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Start-up failed: ") + QString::fromUtf8(e.what()));
        std::fprintf(stderr, "Start-up failed: %s\n", e.what());
        common::exitApp(1);
    }
}
}  // namespace app_main

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

    // Where the searches for free ports begin, for runs beside another Tidewell (tests): the engine's
    // (5582 unless set) and the instance socket's (13542 unless set).
    if (const int port = qEnvironmentVariableIntValue("TIDEWELL_ENGINE_PORT"); port > 0)
        EmbeddedRcloneManager::setFirstPort(port);
    if (const int port = qEnvironmentVariableIntValue("TIDEWELL_INSTANCE_PORT"); port > 0 && port <= 65535)
        Global::setServerPort(port);

    // 1. before anything else, so that a further window without its arguments ends at once
    app_main::getWindowId(args);

    // The password command runs for the engine, also where no display is.
    std::unique_ptr<QCoreApplication> app;
    if (args.value(0) == QLatin1String("--password-command")) app = std::make_unique<QCoreApplication>(argc, argv);
    else app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tidewell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDEWELL_VERSION));
    // Tests of the executable's scheduler: its first whole minute comes this many ms after it starts waiting.
    if (const int lead = qEnvironmentVariableIntValue("TIDEWELL_SCHEDULER_LEAD_MS"); lead > 0)
        TaskScheduler::resetForTests(std::make_shared<LeadClock>(lead));
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, [] { Global::removeTempFolder(); });

    QTimer::singleShot(0, [args] { task::startDetached(app_main::runGuarded(args), "start-up"); });
    app_main::endProcess(app->exec());
}
