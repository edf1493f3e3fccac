// Whatever ends the engine that Tidewell started, the jobs on it are stopped through the engine first, so
// that no file cut short stays under its real name, and each run is recorded as stopped: a restart from the
// settings, the restart that falls back on the previous settings, the self-update and the quit, each with a
// slowed copy on the real engine. The quit of the main instance names the transfers of every window in one
// question and stops the jobs of every window (a further window in this process, beside a real further window
// process that runs none); while the engine hangs (SIGSTOP) it shows at once that it quits and is ended by its
// own time-outs, the runs it could not stop recorded as interrupted. A further window's restart is carried out by the
// main instance, which asks about its transfers first; without the main instance it is refused and the
// engine keeps running. Slow for the real engine of each of its eight cases (started, its copies under way,
// then ended or restarted) and for the quit beside the hanging engine, which takes the quit's own time-outs.
// ctest-cost: 24
#include <QCoroTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "app_links.h"
#include "base/app_logger.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/job_runner.h"
#include "controller/provider/settings_controller.h"
#include "controller/window_jobs.h"
#include "db/history.h"
#include "db/job.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/child_launcher.h"
#include "support/db_fixture.h"
#include "support/free_port.h"
#include "support/local_job.h"
#include "support/rclone_engine.h"
#include "util/comm_client.h"
#include "util/comm_server.h"
#include "util/secure_shared_preferences.h"
#include "util/window.h"
#include "view/main_page/app_quit.h"
#include "view/connection/connection_manager_dlg.h"
#include "view/settings/restart_rclone.h"
#include "view/settings/settings_pages.h"

using namespace test_support;

namespace {
const QString kKey = QStringLiteral("k3y0fth1sRunF0rTheEngineEnd");
constexpr qint64 kFileSize = 8 * 1024 * 1024;

// The texts of every visible dialog.
QString dialogTexts() {
    QStringList texts;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (!dialog || !dialog->isVisible()) continue;
        for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    }
    return texts.join(QLatin1Char('\n'));
}

// Presses the button of that label in a visible dialog, as a user does; false when none shows.
bool press(const QString& label) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (!dialog || !dialog->isVisible()) continue;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() != label || !button->isVisible()) continue;
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

bool quittingShown() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (!dialog || !dialog->isVisible()) continue;
        if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("loadingText"));
            text && text->text() == QStringLiteral("Quitting…"))
            return true;
    }
    return false;
}

void closeDialogs() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) dialog->reject();
    QTest::qWait(50);
}

// The engine as start-up starts it, with every window's wiring, and a slowed copy of one 8 MiB file per
// named job.
struct EngineWithCopies {
    db_fixture::Folder folder;
    ChildLauncher launcher;
    QTemporaryDir data;
    qint64 pid = -1;
    QList<Job> jobs;

    EngineWithCopies() {
        app_wiring::resetForTests();
        EmbeddedRcloneManager::resetForTests();
        EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
        if (!awaitTask(manager.start(QString(), QString(), QString(), RcloneEngine::executable()))) return;
        pid = *manager.process;
        awaitTask(EmbeddedRcloneManager::recordInternalConnection(manager.port));
    }
    bool slowDown() {
        const ApiReply slowed =
            awaitTask(API::send(API::buildRequest(QStringLiteral("core/bwlimit"), Json{{"rate", "256k"}})));
        return slowed.statusCode == 200;
    }
    QString target(const QString& name) const { return data.filePath(name + QStringLiteral("/dst/big.bin")); }
    // Starts the copy of job `name` in the window of `scope` and waits until its file is under way.
    bool startCopy(const QString& name, StateScope* scope) {
        RcloneEngine::writeFile(data.filePath(name + QStringLiteral("/src/big.bin")),
                                QByteArray(kFileSize, 'q'));
        Job job = localJob(name, Job::kTypeSync, data.filePath(name + QStringLiteral("/src")),
                           data.filePath(name + QStringLiteral("/dst")), Json{{"createEmptyDir", false}});
        job.connectionName.set(ConnectionController::instance().selected()->displayName);
        job.id.set(awaitTask(Job::insert(job)));
        jobs << job;
        if (!job_run::runSync(job, scope)) return false;
        const QString file = target(name);
        return QTest::qWaitFor([&] { return QFileInfo(file).size() > 0; }, 20000) &&
               QTest::qWaitFor([&] { return app_links::hasJobsRunning(*scope); }, 10000);
    }
    // The engine's number of the job's run.
    qint64 engineJobOf(const Job& job) const {
        const QList<History> runs = awaitTask(History::getHistoryOfJob(*job.id.value()));
        return runs.size() == 1 ? runs.first().engineJobId.valueOr(-1) : -1;
    }
    QString statusOf(const Job& job) const {
        const QList<History> runs = awaitTask(History::getHistoryOfJob(*job.id.value()));
        return runs.size() == 1 ? runs.first().status.valueOr(QString())
                                : QStringLiteral("%1 runs").arg(runs.size());
    }
    // No file cut short under its real name: the copy's file is gone, or whole.
    bool noCutFile(const QString& name) const {
        const QFileInfo file(target(name));
        return !file.exists() || file.size() == kFileSize;
    }
    ~EngineWithCopies() {
        root_state::setRootStateRef(nullptr, nullptr);
        awaitTask(EmbeddedRcloneManager::instance().kill());
    }
};

// The window routines as start-up installs them in the main instance, with the process's end recorded.
struct MainInstanceLinks {
    int exitCode = -1;
    explicit MainInstanceLinks(PreferenceStore* prefs, CommServer* server) {
        window::Links links = app_links::windowLinks(nullptr, prefs, server, nullptr, {});
        links.exitApp = [this](int code) { exitCode = code; };
        window::install(std::move(links));
        window_jobs::setServer(server);
    }
    ~MainInstanceLinks() {
        window_jobs::setServer(nullptr);
        window::install({});
    }
};

CommServer::Options serverOptions() {
    CommServer::Options options;
    options.port = 0;
    options.authKey = [] { return kKey; };
    options.restartEngine = restart_rclone::restartForFurtherWindow;
    return options;
}

// A further window of this process: its own state scope and its end of the instance socket, wired as start-up
// wires a further window's.
struct FurtherWindow {
    StateScope scope;
    std::unique_ptr<CommClient> client;
    int exitCode = -1;
    // `namesAfter`: the window is busy for that long before it names its transfers.
    explicit FurtherWindow(int port, std::chrono::milliseconds namesAfter = {}) {
        CommClient::Options options = app_links::furtherWindowClientOptions(port, 2, {});
        if (namesAfter.count() > 0)
            options.runningTransfers = [namesAfter](StateScope& scope) -> QCoro::Task<QStringList> {
                co_await QCoro::sleepFor(namesAfter);
                co_return co_await window_jobs::namesForMainWindow(scope);
            };
        options.exitApp = [this](int code) { exitCode = code; };
        client = std::make_unique<CommClient>(options);
        awaitTask(client->connect(kKey));
        client->setRootState(&scope);
    }
};

QStringList furtherWindowArgs(int windowId, int port) {
    return {QStringLiteral("--client-window-standalone"), QString::number(windowId), QString::number(port),
            QStringLiteral("env")};
}
QProcessEnvironment keyEnvironment() {
    QProcessEnvironment env;
    env.insert(QStringLiteral("TIDEWELL_INSTANCE_KEY"), kKey);
    return env;
}
}  // namespace

class TestEngineEnd : public QObject {
    Q_OBJECT
    MemoryPreferenceStore prefs;
    StateScope* settingsScope = nullptr;

  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        awaitTask(SecureSharedPreferences::getInstance(&prefs));
        EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds(200));
        EmbeddedRcloneManager::setFirstPort(freePorts(20));
        // The settings controller that the main instance's restart reads.
        settingsScope = new StateScope(this);
        settingsScope->overrideWithValue(sharedPreferencesProvider, static_cast<PreferenceStore*>(&prefs));
        awaitTask(settingsScope->read(settingsControllerProvider)->controller->loadSettings());
    }

    void everyEndOfTheEngineStopsTheCopyFirst_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("restart") << "restart";
        QTest::newRow("restart falling back on the previous settings") << "fall-back";
        QTest::newRow("self-update") << "self-update";
        QTest::newRow("quit") << "quit";
    }
    void everyEndOfTheEngineStopsTheCopyFirst() {
        QFETCH(QString, path);
        EngineWithCopies engine;
        QVERIFY(engine.pid > 0);
        QVERIFY(engine.slowDown());
        StateScope scope;
        QObject view;
        root_state::setRootStateRef(&scope, &view);
        QVERIFY(engine.startCopy(QStringLiteral("Big"), &scope));
        EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
        if (path == QLatin1String("restart")) {
            QVERIFY(awaitTask(manager.restart(false, QString(), QString(), QString(), QString(),
                                              RcloneEngine::executable())));
        } else if (path == QLatin1String("fall-back")) {
            QVERIFY(!awaitTask(manager.restart(false, QString(), QString(),
                                               QStringLiteral("--bwlimit nonsense"), QString(),
                                               RcloneEngine::executable())));
            QVERIFY(manager.restartFellBack);
        } else if (path == QLatin1String("self-update")) {
            // An engine executable whose self-update changes nothing.
            const QString updater = engine.data.filePath(QStringLiteral("rclone-updater"));
            QFile script(updater);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nexit 0\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(awaitTask(manager.selfUpdate(updater)), 0);
        } else {
            MainInstanceLinks links(&prefs, nullptr);
            awaitTask(window::closeAppAndKillRclone(true));
            QCOMPARE(links.exitCode, 0);
        }
        QVERIFY(!engine.launcher.running(engine.pid) ||
                QTest::qWaitFor([&] { return !engine.launcher.running(engine.pid); }, 10000));
        QVERIFY2(engine.noCutFile(QStringLiteral("Big")),
                 qPrintable(QStringLiteral("%1 of %2 bytes left")
                                .arg(QFileInfo(engine.target("Big")).size())
                                .arg(kFileSize)));
        QTRY_COMPARE_WITH_TIMEOUT(engine.statusOf(engine.jobs.first()), QStringLiteral("stopped"), 10000);
        if (path != QLatin1String("quit")) QVERIFY(manager.port != -1);
    }

    // The quit of the main instance while a copy runs in it and one in a further window, beside a real
    // further window process: one question names both copies; confirmed, both are stopped through the engine
    // and recorded as stopped, every further window ends with 0, then the engine.
    void quittingNamesAndStopsTheTransfersOfEveryWindow() {
        EngineWithCopies engine;
        QVERIFY(engine.pid > 0);
        QVERIFY(engine.slowDown());
        CommServer server(serverOptions());
        awaitTask(server.start());
        QSignalSpy authenticated(&server, &CommServer::clientAuthenticated);
        MainInstanceLinks links(&prefs, &server);
        AppHome home;
        AppProcess process(home, furtherWindowArgs(7, server.port()), keyEnvironment());
        QVERIFY(process.process.waitForStarted(10000));
        FurtherWindow further(server.port());
        QVERIFY2(QTest::qWaitFor([&] { return authenticated.size() == 2; }, 30000),
                 "the further windows did not authenticate");

        StateScope mainScope;
        QWidget mainWindow;
        root_state::setRootStateRef(&mainScope, &mainWindow);
        QVERIFY(engine.startCopy(QStringLiteral("Copy of the main window"), &mainScope));
        QVERIFY(engine.startCopy(QStringLiteral("Copy of a further window"), &further.scope));

        task::startDetached(app_quit::processMainAppQuit(&mainWindow, &mainScope), "quit");
        QVERIFY2(
            QTest::qWaitFor(
                [] { return dialogTexts().contains(QStringLiteral("cancel all active transfers")); }, 30000),
            "no question");
        const QString question = dialogTexts();
        QVERIFY2(question.contains(QStringLiteral("Copy of the main window")) &&
                     question.contains(QStringLiteral("Copy of a further window")),
                 qPrintable(question));
        QVERIFY(press(QStringLiteral("OK")));
        QVERIFY2(QTest::qWaitFor([&] { return links.exitCode != -1; }, 30000), "the quit did not end");
        QCOMPARE(links.exitCode, 0);
        QCOMPARE(further.exitCode, 0);
        QVERIFY(QTest::qWaitFor([&] { return process.process.state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(process.process.exitCode(), 0);
        QVERIFY(QTest::qWaitFor([&] { return !engine.launcher.running(engine.pid); }, 10000));
        for (const QString& name :
             {QStringLiteral("Copy of the main window"), QStringLiteral("Copy of a further window")})
            QVERIFY2(engine.noCutFile(name), qPrintable(name + QStringLiteral(": a cut file stays")));
        for (const Job& job : engine.jobs) QCOMPARE(engine.statusOf(job), QStringLiteral("stopped"));
        closeDialogs();
    }

    // The restart question of the main window's settings and the self-update's question name the transfers
    // they would stop, of this window and of a further one; cancelled, the copies go on.
    void theRestartAndUpdateQuestionsNameTheTransfers_data() {
        QTest::addColumn<bool>("update");
        QTest::newRow("the restart of the settings") << false;
        QTest::newRow("the self-update") << true;
    }
    void theRestartAndUpdateQuestionsNameTheTransfers() {
        QFETCH(bool, update);
        EngineWithCopies engine;
        QVERIFY(engine.pid > 0);
        QVERIFY(engine.slowDown());
        CommServer server(serverOptions());
        awaitTask(server.start());
        MainInstanceLinks links(&prefs, &server);
        FurtherWindow further(server.port());
        QVERIFY(QTest::qWaitFor([&] { return server.getClients().size() == 1 && further.client->isConnected(); }, 10000));
        StateScope mainScope;
        QWidget mainWindow;
        root_state::setRootStateRef(&mainScope, &mainWindow);
        QVERIFY(engine.startCopy(QStringLiteral("Copy of the main window"), &mainScope));
        QVERIFY(engine.startCopy(QStringLiteral("Copy of a further window"), &further.scope));

        settings_pages::EmbeddedRclone page;
        if (update) {
            const auto confirm = ConnectionManagerDialog::confirmSelfUpdateHook();
            task::startDetached(confirm(&mainWindow, RcloneEngine::executable()), "the self-update's question");
        } else {
            page.show();
            auto* restart = page.findChild<QPushButton*>(QStringLiteral("restartEmbeddedRclone"));
            QVERIFY(restart);
            QTest::mouseClick(restart, Qt::LeftButton);
        }
        QVERIFY2(QTest::qWaitFor([] { return dialogTexts().contains(QStringLiteral("Copy of a further window")); }, 30000),
                 qPrintable(QStringLiteral("no question naming the transfers: ") + dialogTexts()));
        QVERIFY2(dialogTexts().contains(QStringLiteral("Copy of the main window")), qPrintable(dialogTexts()));
        QVERIFY(press(QStringLiteral("Cancel")));
        QTest::qWait(500);
        QVERIFY(engine.launcher.running(engine.pid));
        QVERIFY(app_links::hasJobsRunning(mainScope) && app_links::hasJobsRunning(further.scope));
        closeDialogs();
    }

    // A further window busy past the time given to name its transfers (it says only that it runs jobs): the
    // confirmed quit stops its copy through the engine all the same, so that the engine removes the part
    // written, and the window records its run as stopped.
    void quittingStopsTheJobsOfAWindowTooBusyToNameThem() {
        EngineWithCopies engine;
        QVERIFY(engine.pid > 0);
        QVERIFY(engine.slowDown());
        CommServer server(serverOptions());
        awaitTask(server.start());
        MainInstanceLinks links(&prefs, &server);
        FurtherWindow further(server.port(), window_jobs::kNamesTimeout + std::chrono::milliseconds(2000));
        QVERIFY(QTest::qWaitFor([&] { return server.getClients().size() == 1 && further.client->isConnected(); }, 10000));
        StateScope mainScope;
        QWidget mainWindow;
        root_state::setRootStateRef(&mainScope, &mainWindow);
        QVERIFY(engine.startCopy(QStringLiteral("Copy of a busy window"), &further.scope));

        task::startDetached(app_quit::processMainAppQuit(&mainWindow, &mainScope), "quit");
        QVERIFY2(QTest::qWaitFor(
                     [] { return dialogTexts().contains(QStringLiteral("cancel all active transfers")); }, 30000),
                 "no question");
        QVERIFY(press(QStringLiteral("OK")));
        QVERIFY2(QTest::qWaitFor([&] { return links.exitCode != -1; }, 30000), "the quit did not end");
        QCOMPARE(further.exitCode, 0);
        QVERIFY(QTest::qWaitFor([&] { return !engine.launcher.running(engine.pid); }, 10000));
        QVERIFY2(engine.noCutFile(QStringLiteral("Copy of a busy window")),
                 qPrintable(QStringLiteral("%1 of %2 bytes left")
                                .arg(QFileInfo(engine.target(QStringLiteral("Copy of a busy window"))).size())
                                .arg(kFileSize)));
        QCOMPARE(engine.statusOf(engine.jobs.first()), QStringLiteral("stopped"));
        closeDialogs();
    }

    // The engine hangs (SIGSTOP) while three copies run here and one in a further window: the confirmed quit
    // shows that it quits before it stops anything, and it is ended by its own time-outs, not by the engine,
    // within 15 s: every stop goes out before the first is given up (one time-out for all of them, not one per
    // job or per window), each is given up unanswered, the runs are recorded as interrupted, the engine is
    // ended, and the files it was writing are removed.
    void quittingWhileTheEngineHangsEndsByItsOwnTimeOuts_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("the quit") << false;
        QTest::newRow("a restart from the settings") << true;
    }
    void quittingWhileTheEngineHangsEndsByItsOwnTimeOuts() {
        QFETCH(bool, restart);
        EngineWithCopies engine;
        QVERIFY(engine.pid > 0);
        QVERIFY(engine.slowDown());
        CommServer server(serverOptions());
        awaitTask(server.start());
        MainInstanceLinks links(&prefs, &server);
        FurtherWindow further(server.port());
        QVERIFY(QTest::qWaitFor([&] { return server.getClients().size() == 1; }, 10000));
        StateScope mainScope;
        QWidget mainWindow;
        root_state::setRootStateRef(&mainScope, &mainWindow);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(engine.startCopy(QStringLiteral("Main copy %1").arg(i), &mainScope));
        QVERIFY(engine.startCopy(QStringLiteral("Further copy"), &further.scope));
        QSet<qint64> engineJobs;
        for (const Job& job : engine.jobs) engineJobs << engine.engineJobOf(job);
        QCOMPARE(engineJobs.size(), 4);
        QVERIFY(!engineJobs.contains(-1));
        QCOMPARE(::kill(pid_t(engine.pid), SIGSTOP), 0);

        // What the quit logs, in its order: "sent <job>" for a stop that goes out, "given up <job>" for one
        // that the engine did not answer; and whether the quit showed at the first stop.
        QStringList steps;
        std::optional<bool> shownAtFirstStop;
        const QRegularExpression sent(QStringLiteral("^Engine job (\\d+) is stopped before the engine ends$"));
        const QRegularExpression givenUp(QStringLiteral("^The engine did not answer the stop of job (\\d+):"));
        QObject logWatch;
        connect(&AppLogger::instance(), &AppLogger::lineAdded, &logWatch, [&](const LogLine& line) {
            if (const QRegularExpressionMatch m = sent.match(line.message); m.hasMatch()) {
                if (!shownAtFirstStop) shownAtFirstStop = quittingShown();
                steps << QStringLiteral("sent ") + m.captured(1);
            } else if (const QRegularExpressionMatch g = givenUp.match(line.message); g.hasMatch()) {
                steps << QStringLiteral("given up ") + g.captured(1);
            }
        });

        bool restarted = false, done = false;
        const auto restartEngine = [&]() -> QCoro::Task<void> {
            restarted = co_await restart_rclone::handleProceedRestart(
                settingsScope->read(settingsControllerProvider)->controller->state());
            done = true;
        };
        if (restart)
            task::startDetached(restartEngine(), "a restart");
        else
            task::startDetached(app_quit::processMainAppQuit(&mainWindow, &mainScope), "quit");
        QVERIFY2(
            QTest::qWaitFor([] { return dialogTexts().contains(QStringLiteral("Further copy")); }, 30000),
            "no question");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(press(restart ? QStringLiteral("Proceed") : QStringLiteral("OK")));
        QVERIFY2(QTest::qWaitFor([&] { return restart ? done : links.exitCode != -1; }, 30000),
                 qPrintable(steps.join(", ")));
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QStringLiteral("it took %1 ms").arg(clock.elapsed())));
        if (restart) {
            QVERIFY(restarted);
            QCOMPARE(links.exitCode, -1);
            QCOMPARE(further.exitCode, -1);
            EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
            QVERIFY(manager.process && *manager.process != engine.pid && manager.port != -1);
        } else {
            QCOMPARE(links.exitCode, 0);
            QCOMPARE(further.exitCode, 0);
            QVERIFY2(shownAtFirstStop.value_or(false), "the quit did not show before it stopped the jobs");
        }
        // The part-written files of the stops that the engine did not answer are gone with the engine, as a
        // stop would have had the engine remove them.
        for (const QString& name : {QStringLiteral("Main copy 1"), QStringLiteral("Main copy 2"),
                                    QStringLiteral("Main copy 3"), QStringLiteral("Further copy")}) {
            QVERIFY2(engine.noCutFile(name), qPrintable(QStringLiteral("%1: %2 of %3 bytes left")
                                                            .arg(name)
                                                            .arg(QFileInfo(engine.target(name)).size())
                                                            .arg(kFileSize)));
        }
        QSet<qint64> sentJobs, givenUpJobs;
        qsizetype lastSent = -1, firstGivenUp = -1;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QStringList words = steps[i].split(QLatin1Char(' '));
            if (words.first() == QLatin1String("sent")) {
                sentJobs << words.last().toLongLong();
                lastSent = i;
            } else {
                givenUpJobs << words.last().toLongLong();
                if (firstGivenUp < 0) firstGivenUp = i;
            }
        }
        QCOMPARE(sentJobs, engineJobs);
        QCOMPARE(givenUpJobs, engineJobs);
        QVERIFY2(lastSent < firstGivenUp, qPrintable(steps.join(", ")));
        QVERIFY(QTest::qWaitFor([&] { return !engine.launcher.running(engine.pid); }, 10000));
        for (const Job& job : engine.jobs) QCOMPARE(engine.statusOf(job), QStringLiteral("interrupted"));
        closeDialogs();
    }

    // A further window's restart: with the main instance reachable it restarts the engine there, after its
    // question names the main window's copy, which is stopped first; without it the restart is refused with a
    // clear message and the engine keeps running.
    void aFurtherWindowsRestartIsTheMainInstances_data() {
        QTest::addColumn<bool>("mainReachable");
        QTest::newRow("main instance reachable") << true;
        QTest::newRow("main instance gone") << false;
    }
    void aFurtherWindowsRestartIsTheMainInstances() {
        QFETCH(bool, mainReachable);
        EngineWithCopies engine;
        QVERIFY(engine.pid > 0);
        QVERIFY(engine.slowDown());
        auto server = std::make_unique<CommServer>(serverOptions());
        awaitTask(server->start());
        MainInstanceLinks links(&prefs, server.get());
        FurtherWindow further(server->port());
        // In on both ends: the main instance took the window's proof, and the window the main instance's.
        QVERIFY(QTest::qWaitFor([&] { return server->getClients().size() == 1 && further.client->isConnected(); }, 10000));
        StateScope mainScope;
        QWidget mainWindow;
        root_state::setRootStateRef(&mainScope, &mainWindow);
        QVERIFY(engine.startCopy(QStringLiteral("Copy of the main window"), &mainScope));
        if (!mainReachable) {
            server.reset();
            QVERIFY(QTest::qWaitFor([&] { return !further.client->isConnected(); }, 10000));
        }
        // The further window's restart, as its settings dialog runs it.
        window::Links furtherLinks = window::links();
        furtherLinks.commClient = further.client.get();
        window::install(furtherLinks);
        const int mainWindowId = Global::windowId();
        Global::setWindowId(2);
        bool restarted = false, done = false;
        const auto restart = [&]() -> QCoro::Task<void> {
            restarted = co_await restart_rclone::handleProceedRestart(
                settingsScope->read(settingsControllerProvider)->controller->state());
            done = true;
        };
        task::startDetached(restart(), "a further window's restart");
        Global::setWindowId(mainWindowId);
        if (mainReachable) {
            QVERIFY2(
                QTest::qWaitFor(
                    [] { return dialogTexts().contains(QStringLiteral("Copy of the main window")); }, 30000),
                qPrintable(QStringLiteral("the main instance did not ask: ") + dialogTexts()));
            QVERIFY(press(QStringLiteral("Proceed")));
        }
        QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
        QCOMPARE(restarted, mainReachable);
        const QString told = dialogTexts();
        EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
        if (mainReachable) {
            QVERIFY2(told.contains(QStringLiteral("Rclone restarted")), qPrintable(told));
            QVERIFY(QTest::qWaitFor([&] { return !engine.launcher.running(engine.pid); }, 10000));
            QVERIFY(manager.process && *manager.process != engine.pid);
            QVERIFY2(engine.noCutFile(QStringLiteral("Copy of the main window")), "a cut file stays");
            QTRY_COMPARE_WITH_TIMEOUT(engine.statusOf(engine.jobs.first()), QStringLiteral("stopped"), 10000);
        } else {
            QVERIFY2(told.contains(QStringLiteral("main window's settings")), qPrintable(told));
            QVERIFY(engine.launcher.running(engine.pid));
            QCOMPARE(*manager.process, engine.pid);
            QCOMPARE(
                awaitTask(API::getVersion(ConnectionController::instance().internalConnection())).statusCode,
                200);
        }
        QVERIFY(manager.port != -1);
        closeDialogs();
    }
};

QTEST_MAIN(TestEngineEnd)
#include "test_engine_end.moc"
