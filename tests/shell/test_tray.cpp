// The tray of the main instance, shown in a real tray host (trayer on an Xvfb display of the test's own), with
// its menu built from a real engine's remotes and the saved mounts of a real database; the icon from a first
// start on and a click on it with a real pointer; what its entries do;
// and the quit between real processes: further windows (small processes speaking the instance protocol)
// that answer "has_jobs_running" with yes, no, nothing, or disconnect.
// ctest-cost: 11
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <sys/prctl.h>
#include <csignal>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "db/mount.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/fake_window_manager.h"
#include "support/main_page_fixture.h"
#include "support/rclone_engine.h"
#include "support/saved_mount.h"
#include "support/x_display.h"
#include "tidewell.h"
#include "app_links.h"
#include "util/ui/qt_window_manager.h"
#include "util/comm_server.h"
#include "util/window.h"
#include "view/main_page/main_page.h"
#include "view/main_page/tray.h"

using test_support::awaitTask;
using test_support::RcloneEngine;
using test_support::savedMount;

namespace {
bool g_trayHost = false;
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

void dieWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

using Page = test_support::MainPageFixture;

// The labels of a menu, submenus as "Title(a, b)", separators as "-".
QString describe(const QList<TrayMenuItem>& items) {
    QStringList out;
    for (const TrayMenuItem& i : items) {
        if (i.type == QLatin1String("separator")) out << QStringLiteral("-");
        else if (i.type == QLatin1String("submenu")) out << i.label + QLatin1Char('(') + describe(i.submenu) + QLatin1Char(')');
        else out << i.label + (i.checked ? QStringLiteral("[x]") : QString());
    }
    return out.join(QStringLiteral(", "));
}

// A further window of its own process: goes through the handshake (and ends with 5 when the main instance's
// proof does not hold), then answers "has_jobs_running" by its mode ("yes",
// "no", "silent" never answers, "disconnect" closes when asked); ends with 0 when told "terminate". Asked to
// name its transfers it says it cannot yet ("unknown", as a window before its page exists), so that the quit
// asks it "has_jobs_running" at once; a silent one answers nothing.
class FurtherWindow {
public:
    FurtherWindow(int port, int windowId, const QString& mode) {
        const QString script = QStringLiteral(
            "import hashlib, hmac, os, socket, sys\n"
            "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
            "mine = os.urandom(32).hex()\n"
            "s.sendall(('hello:' + mine + '\\n').encode())\n"
            "buf = b''\n"
            "def read_line():\n"
            "    global buf\n"
            "    while b'\\n' not in buf:\n"
            "        data = s.recv(4096)\n"
            "        if not data: sys.exit(3)\n"
            "        buf += data\n"
            "    one, buf = buf.split(b'\\n', 1)\n"
            "    return one.strip().decode()\n"
            "def proof(who, main):\n"
            "    text = '%s:%s:%s:%s' % (who, sys.argv[2], mine, main)\n"
            "    return hmac.new(sys.argv[3].encode(), text.encode(), hashlib.sha256).hexdigest()\n"
            "main = read_line()[len('nonce:'):]\n"
            "s.sendall(('auth_key:%s:%s\\n' % (sys.argv[2], proof('window', main))).encode())\n"
            "if read_line() != 'activated:' + proof('main', main): sys.exit(5)\n"
            "while True:\n"
            "    while b'\\n' in buf:\n"
            "        line, buf = buf.split(b'\\n', 1)\n"
            "        line = line.strip().decode()\n"
            "        if line == 'terminate': sys.exit(0)\n"
            "        if line == 'running_transfers' and sys.argv[4] != 'silent':\n"
            "            s.sendall(b'running_transfers:unknown\\n')\n"
            "        if line == 'has_jobs_running':\n"
            "            mode = sys.argv[4]\n"
            "            if mode == 'disconnect': s.close(); sys.exit(4)\n"
            "            if mode in ('yes', 'no'): s.sendall((mode + '\\n').encode())\n"
            "    data = s.recv(4096)\n"
            "    if not data: sys.exit(3)\n"
            "    buf += data\n");
        process_.setChildProcessModifier(dieWithParent);
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral("-c"), script, QString::number(port), QString::number(windowId), kKey, mode});
    }
    ~FurtherWindow() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    int exitCode() const { return process_.exitCode(); }
    QProcess process_;
};

QPushButton* buttonLabelled(QWidget* w, const QString& label) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == label) return b;
    return nullptr;
}
QString messageOf(QDialog* d) {
    QStringList texts;
    for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
    return texts.join(QLatin1Char('|'));
}

class FolderOpener : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};
}  // namespace

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Page::prepareProcess(); }
    void init() {
        Page::resetProcessState();
        tray::resetForTests();
        tray::hooks() = {};
        UsageDataCollector::resetForTests({});
    }

    // The icon in a real tray host, with the menu of the engine's remotes and the selected connection's mounts.
    void trayShowsTheRemotesAndSavedMounts() {
        db_fixture::Folder folder;
        RcloneEngine engine;
        engine.start();
        engine.addFolderRemote(QStringLiteral("gdrive"));
        engine.addFolderRemote(QStringLiteral("s3"));
        engine.select();
        awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails());
        const QString info = ConnectionController::instance().selectedConnectionInfo();
        const qint64 photos = awaitTask(Mount::insert(savedMount(info, "gdrive", "photos", "X:", "mounted")));
        awaitTask(Mount::insert(savedMount(info, "s3", "b", "/mnt/b", "unmounted")));
        awaitTask(Mount::insert(savedMount(info, "s3", "c", "", "mounted")));  // no mount point: left out
        awaitTask(Mount::insert(savedMount("http://elsewhere_(linux)", "s3", "d", "/mnt/d", "mounted")));
        // the statuses as stored (the mount service, which brings them up to date, is not under test here)
        tray::hooks().configuredMounts = [info]() -> QCoro::Task<QList<Mount>> {
            QList<Mount> mine;
            for (const Mount& m : co_await Mount::getAll())
                if (m.rcloneInfo.value() == info) mine << m;
            co_return mine;
        };

        // before the first set-up a rebuild builds nothing
        awaitTask(tray::setTrayContextMenu());
        QVERIFY(!tray::trayIcon());

        awaitTask(tray::setupTray(nullptr));
        QTRY_VERIFY(tray::contextMenu());
        QCOMPARE(describe(tray::currentMenu()),
                 QStringLiteral("Show Window, -, Open(gdrive, s3), Mount(gdrive:photos (X:)[x], s3:b (/mnt/b), -, "
                                "Unmount all, New mount), -, Exit"));
        // the keys the main page dispatches on, and the ids through which a click finds its entry
        const TrayMenuItem mountMenu = tray::currentMenu()[3];
        QCOMPARE(mountMenu.submenu[0].key, QStringLiteral("mount-remote-%1").arg(photos));
        QCOMPARE(mountMenu.submenu[0].type, QStringLiteral("checkbox"));
        QCOMPARE(tray::currentMenu()[2].submenu[1].key, QStringLiteral("open-remote-s3"));
        QCOMPARE(mountMenu.submenu[3].key, QStringLiteral("mount-remote-unmount-all"));
        QCOMPARE(mountMenu.submenu[4].key, QStringLiteral("mount-remote-new-mount"));
        QCOMPARE(tray::currentMenu()[0].key, QStringLiteral("show-window"));
        QCOMPARE(tray::currentMenu().last().key, QStringLiteral("exit-app"));
        QSet<int> ids;
        std::function<void(const QList<TrayMenuItem>&)> collect = [&](const QList<TrayMenuItem>& items) {
            for (const TrayMenuItem& i : items) {
                QVERIFY(!ids.contains(i.id));
                ids.insert(i.id);
                QCOMPARE(tray::findById(i.id).key, i.key);
                collect(i.submenu);
            }
        };
        collect(tray::currentMenu());
        // the platform menu carries the same entries, the mounted one ticked
        QMenu* menu = tray::contextMenu();
        QAction* tick = nullptr;
        for (QAction* a : menu->findChildren<QAction*>())
            if (a->data().toInt() == mountMenu.submenu[0].id) tick = a;
        QVERIFY(tick);
        QVERIFY(tick->isCheckable() && tick->isChecked());
        // what the menu shows: the drive mark beside each saved mount, no mark beside the other entries
        const auto drawn = [](const QIcon& icon) {
            const QImage image = icon.pixmap(18, 18).toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0) return true;
            return false;
        };
        QVERIFY(drawn(tick->icon()));
        for (QAction* a : menu->findChildren<QAction*>())
            if (a->objectName() == QLatin1String("show-window") || a->objectName() == QLatin1String("exit-app"))
                QVERIFY2(a->icon().isNull(), qPrintable(a->objectName()));
        // and the tray shows the application's mark with the product name as its tooltip
        QVERIFY(drawn(tray::trayIcon()->icon()));
        QCOMPARE(tray::trayIcon()->toolTip(), QStringLiteral("Tidewell"));

        // a click goes to the listener with its entry; the tick keeps showing the mount's state
        QStringList clicked;
        tray::setListener([&](TrayMenuItem item) -> QCoro::Task<void> {
            clicked << item.key;
            co_return;
        });
        tick->trigger();
        QTRY_COMPARE(clicked, QStringList{QStringLiteral("mount-remote-%1").arg(photos)});
        QVERIFY(tick->isChecked());

        if (!g_trayHost) QSKIP("No tray host could be started: the icon's visibility is not checked");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        QVERIFY(tray::trayIcon()->isVisible());
        QTRY_VERIFY(!tray::trayIcon()->geometry().isEmpty());
    }

    // At a first start (the background notice never shown) the icon is in the tray soon after the window shows,
    // not only once the window was closed to it; a left click on it brings the hidden window back, a right
    // click opens the menu.
    void theIconShowsFromTheFirstStartAndAClickShowsTheWindow() {
        if (!g_trayHost) QSKIP("No tray host could be started: the tray icon cannot be clicked");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        db_fixture::Folder folder;
        Page p;
        QVERIFY(!p.prefs.getBool(QStringLiteral("tray_already_warned")));
        QtWindowManager wm(p.root.get());
        window::install(app_links::windowLinks(&wm, &p.prefs, nullptr, nullptr, {}));
        QTRY_VERIFY_WITH_TIMEOUT(tray::trayIcon() && tray::trayIcon()->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!tray::trayIcon()->geometry().isEmpty(), 10000);
        QVERIFY(p.root->isVisible());

        wm.hide();  // as closing the window to the tray does
        QTRY_VERIFY(!p.root->isVisible());
        // The icon's own window, embedded in the tray host (which places it; the icon's geometry does not follow).
        QWidget* iconWindow = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (QLatin1String(w->metaObject()->className()) == QLatin1String("QSystemTrayIconSys")) iconWindow = w;
        QVERIFY(iconWindow);
        const auto clickIcon = [&](int button) {
            const QPoint centre = iconWindow->rect().center();
            return QProcess::execute(QStringLiteral("xdotool"),
                                     {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                      QString::number(iconWindow->winId()), QString::number(centre.x()),
                                      QString::number(centre.y()), QStringLiteral("click"), QString::number(button)});
        };
        QCOMPARE(clickIcon(1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(p.root->isVisible(), 10000);
        QVERIFY(!tray::contextMenu() || !tray::contextMenu()->isVisible());

        QTRY_VERIFY(tray::contextMenu());
        QCOMPARE(clickIcon(3), 0);
        QTRY_VERIFY_WITH_TIMEOUT(tray::contextMenu()->isVisible(), 10000);
        tray::contextMenu()->hide();
    }

    // What the main page does with the tray's keys.
    void mainPageDispatchesTheTraysEntries() {
        db_fixture::Folder folder;
        RcloneEngine engine;
        engine.start();
        ConnectionRef internal = engine.connection();
        internal->isInternal = true;
        ConnectionController::instance().setSelectedForTests(internal);
        const QString info = ConnectionController::instance().selectedConnectionInfo();
        const qint64 mounted = awaitTask(Mount::insert(savedMount(info, "gdrive", "p", "/mnt/one", "mounted")));
        const qint64 other = awaitTask(Mount::insert(savedMount(info, "gdrive", "q", "X:", "configured")));
        awaitTask(Mount::insert(savedMount("http://elsewhere_(linux)", "s3", "d", "/mnt/elsewhere", "mounted")));
        QStringList calls;
        MainPage::hooks().unmountRemote = [&](QString point, StateScope*) -> QCoro::Task<bool> {
            calls << QStringLiteral("unmount ") + point;
            co_return true;
        };
        MainPage::hooks().mountRemote = [&](Mount m, QWidget*, StateScope*) -> QCoro::Task<bool> {
            calls << QStringLiteral("mount ") + m.mountPoint.value().value_or(QString());
            co_return true;
        };
        MainPage::hooks().isRemoteTabOpen = [](int panel, const QString& remote) { return panel == 1 && remote == "A"; };
        MainPage::hooks().selectOrAddTabUsingRemoteName = [&](int panel, const QString& r) {
            calls << QStringLiteral("select %1 %2").arg(panel).arg(r);
        };
        MainPage::hooks().addTab = [&](int panel, const QString& r) { calls << QStringLiteral("add %1 %2").arg(panel).arg(r); };
        MainPage::hooks().showMountDialog = [&](QWidget*, int panel) { calls << QStringLiteral("mount dialog %1").arg(panel); };
        FolderOpener opener;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        FakeWindowManager wm;
        window::install({.windowManager = &wm});
        Page p(Json{{"panelCount", 1}});
        QTRY_COMPARE(MainPage::visiblePanelCount(), 1);

        const auto click = [&](const QString& key) {
            TrayMenuItem item;
            item.key = key;
            awaitTask(p.page->onTrayMenuItemClick(item));
        };
        click(QStringLiteral("open-remote-A"));
        click(QStringLiteral("open-remote-B"));
        click(QStringLiteral("mount-remote-unmount-all"));
        click(QStringLiteral("mount-remote-%1").arg(mounted));
        click(QStringLiteral("mount-remote-%1").arg(other));
        click(QStringLiteral("mount-remote-999"));  // no such mount
        click(QStringLiteral("mount-remote-new-mount"));
        click(QStringLiteral("something-else"));
        QCOMPARE(calls, (QStringList{"select 1 A", "add 0 B", "unmount /mnt/one", "unmount /mnt/one", "mount X:",
                                     "mount dialog 0"}));
        // the mounted bare drive is opened at its root, on the internal engine
        QCOMPARE(opener.opened.size(), 1);
        QVERIFY2(opener.opened[0].endsWith(QLatin1String("X:\\")), qPrintable(opener.opened[0]));
        QVERIFY(wm.calls.count(QStringLiteral("show")) >= 3);
    }

    // The quit with further windows in their own processes.
    void quitAsksTheFurtherWindows_data() {
        QTest::addColumn<QStringList>("windows");      // each window's mode
        QTest::addColumn<bool>("jobsHere");
        QTest::addColumn<QVariant>("killSetting");     // absent: null
        QTest::addColumn<QString>("answer");           // "", "ok" or "cancel"
        QTest::addColumn<QString>("message");          // part of the dialog's text
        QTest::addColumn<bool>("quits");
        QTest::addColumn<bool>("killed");
        QTest::newRow("no jobs anywhere") << QStringList{"no", "silent"} << false << QVariant() << "" << "" << true << true;
        QTest::newRow("a window answers yes, cancel") << QStringList{"no", "yes"} << false << QVariant() << "cancel"
                                                      << "cancel all active transfers" << false << false;
        QTest::newRow("a window answers yes, ok") << QStringList{"yes"} << false << QVariant() << "ok"
                                                  << "cancel all active transfers" << true << true;
        QTest::newRow("a window disconnects when asked") << QStringList{"disconnect", "no"} << false << QVariant(true) << ""
                                                         << "" << true << true;
        QTest::newRow("jobs here, engine kept") << QStringList{"no"} << true << QVariant(false) << "ok"
                                                << "continue to run in the background" << true << false;
    }
    void quitAsksTheFurtherWindows() {
        QFETCH(QStringList, windows);
        QFETCH(bool, jobsHere);
        QFETCH(QVariant, killSetting);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(bool, quits);
        QFETCH(bool, killed);

        CommServer::Options options;
        options.port = 0;
        options.authKey = [] { return kKey; };
        // A window that never answers costs the quit this time-out; where every window answers, only a hang
        // reaches it.
        options.answerTimeout = windows.contains(QStringLiteral("silent")) ? std::chrono::milliseconds(2000)
                                                                            : std::chrono::milliseconds(3600000);
        CommServer server(options);
        awaitTask(server.start());
        QSignalSpy authenticated(&server, &CommServer::clientAuthenticated);
        std::vector<std::unique_ptr<FurtherWindow>> children;
        for (int i = 0; i < windows.size(); ++i)
            children.push_back(std::make_unique<FurtherWindow>(server.port(), i + 1, windows[i]));
        QTRY_COMPARE_WITH_TIMEOUT(authenticated.size(), int(windows.size()), 10000);

        QList<int> exits;
        int kills = 0;
        FakeWindowManager wm;
        window::Links links;
        links.windowManager = &wm;
        links.commServer = &server;
        links.exitApp = [&](int code) { exits << code; };
        links.killEngine = [&]() -> QCoro::Task<void> {
            ++kills;
            co_return;
        };
        window::install(links);
        Json prefs = Json::object();
        if (killSetting.isValid()) prefs["kelvo.killRcloneWithApp"] = killSetting.toBool();
        Page p(prefs);
        if (jobsHere) {
            p.scope.read(coreStatsProvider)->setState({JobStatsItemJobId{.jobId = 1, .stats = {}, .isExpanded = true}});
        }

        bool done = false, brokeOff = true;
        auto run = [&]() -> QCoro::Task<void> {
            brokeOff = co_await p.page->processMainAppQuit();
            done = true;
        };
        task::startDetached(run(), "quit under test");
        if (!answer.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(p.visibleDialog(QStringLiteral("appTitleBarDialog")), 10000);
            QDialog* dialog = p.visibleDialog(QStringLiteral("appTitleBarDialog"));
            // the question is about exiting: it is titled so, not as the notice that the app goes on in the tray
            QVERIFY(messageOf(dialog).split(QLatin1Char('|')).contains(QStringLiteral("Exit")));
            QVERIFY(!messageOf(dialog).contains(QStringLiteral("App Running in Background")));
            QVERIFY2(messageOf(dialog).contains(message), qPrintable(messageOf(dialog)));
            buttonLabelled(dialog, answer == QLatin1String("ok") ? QStringLiteral("OK") : QStringLiteral("Cancel"))->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(!brokeOff);
        QCOMPARE(exits, quits ? QList<int>{0} : QList<int>{});
        QCOMPARE(kills, killed ? 1 : 0);
        QCOMPARE(wm.destroyed, quits);
        // told to end: the windows that were still connected end with 0; a cancelled quit leaves them running
        for (size_t i = 0; i < children.size(); ++i) {
            if (windows[int(i)] == QLatin1String("disconnect")) continue;
            if (quits) {
                QTRY_VERIFY_WITH_TIMEOUT(!children[i]->running(), 15000);
                QCOMPARE(children[i]->exitCode(), 0);
            } else {
                QTest::qWait(200);
                QVERIFY(children[i]->running());
            }
        }
    }
};

// The tray host: an Xvfb display of the test's own with trayer on it. Without them the test runs on the
// offscreen platform and skips the check of the icon's visibility.
int main(int argc, char** argv) {
    test_support::OwnXDisplay display(70, QStringLiteral("trayer"),
                                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                       QStringLiteral("--height"), QStringLiteral("24")});
    g_trayHost = display.up();
    int result = 0;
    {
        QApplication app(argc, argv);
        TestTray test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "test_tray.moc"
