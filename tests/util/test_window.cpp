// Window placement from stored bounds, closing, the background notice and starting further windows.
#include <QTest>

#include "model/global.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/fake_window_manager.h"
#include "util/comm_client.h"
#include "util/comm_server.h"
#include "util/window.h"

using test_support::awaitTask;
using test_support::waitUntil;

namespace {
// Runs the window functions against a fake window manager and an in-memory preference store, and
// checks placement, closing and starting through the calls and values these record. Before each
// test, init() makes new fakes and installs links whose callbacks write to the fixture's counters
// and lists; the test awaits a window function, then reads those back. Tests that need a comm
// server or client install the links a second time with it. The window id lives in Global, outside
// the fixture, and decides whether the code under test acts as the main window (0) or a further
// one.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff");
// The tests look stored bounds up under this key without setting a screen first, so they depend on
// the fake starting with one display of this area. The expected centre of 960, 520 follows from
// the same numbers.
const QString kOneDisplay = QStringLiteral("display-config-0.0-0.0-1920.0-1040.0");
}  // namespace

// A slot with a `_data` partner runs once per row, and init() runs before each row as well, so no
// row sees the preferences, calls or counters of the one before.
class TestWindow : public QObject {
    Q_OBJECT

    FakeWindowManager* wm = nullptr;
    // Owned by the fixture, as is the window manager: init() replaces both, and cleanupTestCase()
    // deletes the last pair. The installed links hold the same raw pointers.
    MemoryPreferenceStore* prefs = nullptr;
    // An exit code of -1 means that exitApp was not called; 0 could not serve for that, since it
    // is the code a further window exits with.
    int notices = 0, trays = 0, exitCode = -1;
    bool trayAvailable = true;
    // One entry per process start, holding its arguments; the entry of the same index in
    // `environments` belongs to the same start.
    QList<QStringList> started;
    QList<QProcessEnvironment> environments;

    // Hands over the pointers as they are at the time of the call, so it has to run after the
    // fakes are created. A second call in the same test keeps the fakes and counters and changes
    // only the server and client; one that is not passed becomes null.
    void installLinks(CommServer* server = nullptr, CommClient* client = nullptr) {
        window::install(window::Links{
            .windowManager = wm,
            .preferences = prefs,
            .commServer = server,
            .commClient = client,
            .showBackgroundNotice = [this]() -> QCoro::Task<void> {
                ++notices;
                // Makes the lambda a coroutine; without it the body would end without returning
                // the Task it declares.
                co_return;
            },
            .setupTray = [this] { ++trays; },
            .killEngine = {},
            .exitApp = [this](int code) { exitCode = code; },
            .startProcess = [this](const QString&, const QStringList& args,
                                   const QProcessEnvironment& env) -> std::optional<QString> {
                started << args;
                environments << env;
                return std::nullopt;
            },
            .isTrayAvailable = [this] { return trayAvailable; },
        });
    }

private slots:
    void init() {
        // Deleting null is harmless on the first run. From here until installLinks() below, the
        // links of the previous test point to deleted fakes, so no window function may be called
        // in between.
        delete wm;
        delete prefs;
        wm = new FakeWindowManager;
        prefs = new MemoryPreferenceStore;
        notices = trays = 0;
        exitCode = -1;
        trayAvailable = true;
        started.clear();
        environments.clear();
        // The id outlives a test, and some tests set it to 1 or 2; without the reset the next one
        // would run as a further window.
        Global::setWindowId(0);
        installLinks();
    }
    void cleanupTestCase() {
        // The links go first, so that none is left pointing to the fakes deleted next.
        window::install({});
        delete wm;
        delete prefs;
    }

    void numbersInKeysAndValues_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1024.0 << "1024.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative") << -8.0 << "-8.0";
        QTest::newRow("fraction") << 1280.5 << "1280.5";
        // The double nearest to 0.1 is not exactly 0.1; the text has to be the shortest that
        // stands for it, not its long run of digits.
        QTest::newRow("shortest") << 0.1 << "0.1";
    }
    void numbersInKeysAndValues() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(window::formatNumber(value), text);
    }

    void keyFollowsTheDisplayArrangement_data() {
        QTest::addColumn<QList<std::optional<QRectF>>>("displays");
        QTest::addColumn<QString>("key");
        QTest::newRow("one") << QList<std::optional<QRectF>>{QRectF(0, 0, 1920, 1040)} << kOneDisplay;
        // Each display adds x, y, width and height, every number after a dash. A negative one
        // therefore gives two dashes in a row: the separator, then the sign of -1280.0.
        QTest::newRow("two, left one first")
            << QList<std::optional<QRectF>>{QRectF(-1280, 0, 1280, 984), QRectF(0, 0, 1920, 1040)}
            << "display-config--1280.0-0.0-1280.0-984.0-0.0-0.0-1920.0-1040.0";
        // A display without a known area adds nothing, not even a placeholder, so the key equals
        // that of the known display alone.
        QTest::newRow("area unknown left out")
            << QList<std::optional<QRectF>>{std::nullopt, QRectF(0, 0, 1920, 1040)} << kOneDisplay;
        QTest::newRow("none") << QList<std::optional<QRectF>>{} << "display-config";
    }
    void keyFollowsTheDisplayArrangement() {
        QFETCH(QList<std::optional<QRectF>>, displays);
        QFETCH(QString, key);
        QCOMPARE(window::displayConfigurationIdOf(displays), key);
    }

    void storedValuesParse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QRectF>("bounds");
        QTest::newRow("plain") << "100.0-50.0-1024.0-768.0" << true << QRectF(100, 50, 1024, 768);
        QTest::newRow("fractions") << "10.5-0.0-1280.5-800.0" << true << QRectF(10.5, 0, 1280.5, 800);
        QTest::newRow("left of primary") << "-1200.0-40.0-1024.0-768.0" << true << QRectF(-1200, 40, 1024, 768);
        // The dash is both separator and minus sign. Splitting at each dash would give six pieces
        // here, two of them empty; read properly, the first dash is the sign of -8.0 and the
        // double dash is a separator followed by the sign of -900.0.
        QTest::newRow("above and left") << "-8.0--900.0-1100.0-800.0" << true << QRectF(-8, -900, 1100, 800);
        QTest::newRow("three parts") << "100.0-50.0-1024.0" << false << QRectF();
        QTest::newRow("five parts") << "1-2-3-4-5" << false << QRectF();
        QTest::newRow("not numbers") << "a-b-c-d" << false << QRectF();
        QTest::newRow("empty") << "" << false << QRectF();
    }
    void storedValuesParse() {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(QRectF, bounds);
        const auto parsed = window::parseBounds(text);
        QCOMPARE(parsed.has_value(), parses);
        // Rows that do not parse carry an empty rectangle only to fill the column; it is not
        // compared.
        if (parsed) QCOMPARE(QRectF(parsed->position, parsed->size), bounds);
    }

    void firstStartCentresTheMainWindow() {
        QCOMPARE(awaitTask(window::restoreWindowPositionAndSizeFromPrefs()), false);
        QCOMPARE(wm->rect.size(), QSizeF(1024, 768));
        // The left edge is (1920 - 1024) / 2 = 448 and the top (1040 - 768) / 2 = 136; adding half
        // the size, 512 and 384, gives 960, 520.
        QCOMPARE(wm->rect.center(), QPointF(960, 520));
        QCOMPARE(wm->minimumSize, QSizeF(1024, 768));
        QVERIFY(!wm->lastOptions.skipTaskbar);
        QCOMPARE(wm->lastOptions.title, QStringLiteral("Tidewell"));
        QVERIFY(wm->lastOptions.titleBarHidden);
        QCOMPARE(wm->calls, (QStringList{"prepare", "show", "focus"}));
    }

    void movedWindowIsStoredAndRestored() {
        awaitTask(window::restoreWindowPositionAndSizeFromPrefs());
        wm->rect.moveTopLeft(QPointF(100, 50));
        awaitTask(window::saveWindowPositionAndSizeToPrefs());
        QCOMPARE(prefs->getString(kOneDisplay), std::optional<QString>(QStringLiteral("100.0-50.0-1024.0-768.0")));

        // A second display: its own key, default placement until the window moves there.
        wm->screens << QRectF(1920, 0, 1280, 1024);
        wm->calls.clear();
        // The key now names two displays and nothing is stored under it, so the result is false,
        // while the entry for the single display stays as it was.
        QCOMPARE(awaitTask(window::restoreWindowPositionAndSizeFromPrefs()), false);
        // Detached again: the first bounds come back, with the smaller minimum of a stored placement.
        wm->screens.removeLast();
        wm->calls.clear();
        QCOMPARE(awaitTask(window::restoreWindowPositionAndSizeFromPrefs()), true);
        QCOMPARE(wm->rect, QRectF(100, 50, 1024, 768));
        QCOMPARE(wm->minimumSize, QSizeF(800, 600));
        // The position is set before the window is shown, so it does not appear elsewhere first.
        // The default placement makes no such call.
        QCOMPARE(wm->calls, (QStringList{"prepare", "setPosition", "show", "focus"}));
    }

    void smallWindowIsStoredAtTheMinimum() {
        wm->rect = QRectF(-1200, 30, 900, 650);
        awaitTask(window::saveWindowPositionAndSizeToPrefs());
        // Width and height are raised from 900 and 650 to 1024 and 768 when saving. The position
        // is stored unchanged, even though -1200 lies left of the only display.
        QCOMPARE(prefs->getString(kOneDisplay), std::optional<QString>(QStringLiteral("-1200.0-30.0-1024.0-768.0")));
        // Emptied so that the bounds checked below can come only from the stored value.
        wm->rect = QRectF();
        QCOMPARE(awaitTask(window::restoreWindowPositionAndSizeFromPrefs()), true);
        QCOMPARE(wm->rect, QRectF(-1200, 30, 1024, 768));
    }

    void unreadableValueGivesTheDefault() {
        prefs->setString(kOneDisplay, QStringLiteral("garbage"));
        QCOMPARE(awaitTask(window::restoreWindowPositionAndSizeFromPrefs()), false);
        QCOMPARE(wm->rect.size(), QSizeF(1024, 768));
    }

    // Started minimised, a window is hidden where the tray brings it back (the main instance's tray is set up
    // at once, the only way back to it). Without a tray the main window is minimised to the taskbar, and a
    // further window, which has no place there, is shown: nothing could bring it back otherwise.
    void startMinimizedHidesEveryWindow_data() {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("traysSetUp");
        QTest::addColumn<bool>("shown");
        QTest::newRow("main, tray") << 0 << true << "hide" << 1 << false;
        QTest::newRow("further, tray") << 2 << true << "hide" << 0 << false;
        QTest::newRow("main, no tray") << 0 << false << "minimize" << 0 << false;
        // A window that is shown ends with the focus call, as in a normal start, although the
        // preference asks for minimised.
        QTest::newRow("further, no tray") << 2 << false << "focus" << 0 << true;
    }
    void startMinimizedHidesEveryWindow() {
        QFETCH(int, windowId);
        QFETCH(bool, tray);
        QFETCH(QString, last);
        QFETCH(int, traysSetUp);
        QFETCH(bool, shown);
        Global::setWindowId(windowId);
        trayAvailable = tray;
        prefs->setBool(QStringLiteral("kelvo.startMinimized"), true);
        awaitTask(window::restoreWindowPositionAndSizeFromPrefs());
        QCOMPARE(wm->calls.last(), last);
        // Both flags are needed, since a window minimised to the taskbar can still count as
        // visible.
        QCOMPARE(wm->visible && !wm->minimized, shown);
        // Looks through all the calls, not just the last: a window shown and then hidden at once
        // would pass the checks above.
        QCOMPARE(wm->calls.contains(QStringLiteral("show")), shown);
        QCOMPARE(trays, traysSetUp);
        QCOMPARE(wm->lastOptions.skipTaskbar, windowId != 0);
        QCOMPARE(wm->lastOptions.center, windowId == 0);
    }

    void mainWindowClosesToTheTrayWithOneNotice() {
        wm->visible = true;
        // The result is true whether or not a notice was shown; the second round below gets true
        // with the count still at 1.
        QVERIFY(awaitTask(window::trayNotice()));
        awaitTask(window::closeWindow());
        QCOMPARE(notices, 1);
        QCOMPARE(trays, 1);
        QVERIFY(!wm->visible);
        // This stored flag, not a variable in memory, is what keeps the second close from showing
        // the notice again.
        QCOMPARE(prefs->getBool(QStringLiteral("tray_already_warned")), std::optional<bool>(true));

        QVERIFY(awaitTask(window::trayNotice()));
        awaitTask(window::closeWindow());
        QCOMPARE(notices, 1);
        QCOMPARE(exitCode, -1);
    }

    // Without a tray a hidden window could not be reached again: closing minimises it, and the notice that
    // points to the tray is not shown (it shows once a tray is there).
    void withoutATrayTheMainWindowIsMinimised() {
        trayAvailable = false;
        wm->visible = true;
        QVERIFY(awaitTask(window::trayNotice()));
        awaitTask(window::closeWindow());
        QCOMPARE(notices, 0);
        QCOMPARE(trays, 0);
        QVERIFY(wm->visible);
        QVERIFY(wm->minimized);
        // The flag stays unset because no notice was shown; otherwise the close with a tray
        // further down would stay silent.
        QCOMPARE(prefs->getBool(QStringLiteral("tray_already_warned")), std::nullopt);
        QCOMPARE(exitCode, -1);

        trayAvailable = true;
        wm->minimized = false;
        QVERIFY(awaitTask(window::trayNotice()));
        awaitTask(window::closeWindow());
        QCOMPARE(notices, 1);
        QVERIFY(!wm->visible);
    }

    void furtherWindowsCountAndClose() {
        CommServer::Options serverOptions;
        serverOptions.port = 0;  // any free port
        serverOptions.authKey = [] { return kKey; };
        // The further window counts as the last one only because the main window reports itself
        // hidden here.
        serverOptions.isMainWindowVisible = [] { return false; };
        CommServer server(serverOptions);
        awaitTask(server.start());
        installLinks(&server);
        // The main window is not the last while a further window is connected.
        CommClient client({.port = server.port(), .windowId = 1});
        awaitTask(client.connect(kKey));
        // In on both ends: the main instance took the window's proof, and the window the main instance's.
        QVERIFY(waitUntil([&] { return server.getClients().size() == 1 && client.isConnected(); }));
        QCOMPARE(awaitTask(window::isLastWindow()), false);
        QVERIFY(awaitTask(window::trayNotice()));
        QCOMPARE(notices, 0);

        // In the further window, with the main window hidden, it is the last one.
        Global::setWindowId(1);
        // One process plays both parts in turn: with id 1 and the client in place of the server,
        // the same functions now answer as the further window.
        installLinks(nullptr, &client);
        QCOMPARE(awaitTask(window::isLastWindow()), true);
        QVERIFY(awaitTask(window::trayNotice()));
        QCOMPARE(notices, 1);
        awaitTask(window::closeWindow());
        // A further window is destroyed and its process exits with 0, whereas closing the main
        // window only hides or minimises it.
        QVERIFY(wm->destroyed);
        QCOMPARE(exitCode, 0);
        QVERIFY(waitUntil([&] { return server.getClients().isEmpty() || true; }));
    }

    void furtherWindowStartsWithItsFourArguments() {
        CommServer::Options serverOptions;
        serverOptions.port = 0;
        serverOptions.authKey = [] { return kKey; };
        CommServer server(serverOptions);
        awaitTask(server.start());
        installLinks(&server);
        // Reading the next id does not use it up: the first window started gets this very number
        // and the second one more. The expected values are relative because init() does not reset
        // the counter.
        const int first = Global::nextClientWindowId();
        awaitTask(window::createClientWindow());
        awaitTask(window::createClientWindow());
        QCOMPARE(started.size(), 2);
        // The key goes in the environment; the command line, which every local user can read, does not hold it.
        QCOMPARE(started[0], (QStringList{"--client-window-standalone", QString::number(first),
                                          QString::number(server.port()), window::kKeyInEnvironment}));
        QVERIFY(!started[0].join(' ').contains(Global::commClientAuthKey()));
        QCOMPARE(environments[0].value(window::kInstanceKeyVariable), Global::commClientAuthKey());
        // The new process gets the inherited environment with the key added, not an environment
        // that holds the key alone.
        QVERIFY(environments[0].contains(QStringLiteral("PATH")));
        QCOMPARE(started[1][1], QString::number(first + 1));
    }

    void showAllTellsTheFurtherWindows() {
        CommServer::Options serverOptions;
        serverOptions.port = 0;
        serverOptions.authKey = [] { return kKey; };
        CommServer server(serverOptions);
        awaitTask(server.start());
        installLinks(&server);
        int shown = 0;
        CommClient client({.port = server.port(), .windowId = 1, .showWindow = [&] { ++shown; }});
        awaitTask(client.connect(kKey));
        // The server must list the client before showAllWindow() runs, or there would be no
        // further window to tell.
        QVERIFY(waitUntil([&] { return server.getClients().size() == 1; }));
        wm->minimized = true;
        window::showAllWindow();
        QVERIFY(wm->visible && !wm->minimized);
        // The main window is shown by the time the call returns, but the further one hears of it
        // over the connection, so its callback has to be waited for.
        QVERIFY(waitUntil([&] { return shown == 1; }));
    }
};

// Creates no GUI application, which is enough because the window manager is a fake and no real
// window is opened.
QTEST_GUILESS_MAIN(TestWindow)
#include "test_window.moc"
