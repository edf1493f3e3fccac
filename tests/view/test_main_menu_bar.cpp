// The main menu bar of the main page: pinning and the title clicks, the stored choice, every entry (its hook,
// its usage event, the "Feature Coming Soon" dialog while its screen is missing), the icons that follow the
// layout and the panel count, the addresses of the Help entries, and the About dialog with its two notices.
#include <QDesktopServices>
#include <algorithm>
#include <QScopeGuard>
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "platform/update_feed.h"
#include "support/await_task.h"
#include "support/fake_window_manager.h"
#include "support/db_fixture.h"
#include "support/main_page_fixture.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "tidewell.h"
#include "util/secure_shared_preferences.h"
#include "util/window.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_menu_item.h"
#include "view/main_page/about_dialog.h"
#include "view/main_page/main_menu_bar.h"
#include "view/main_page/main_page.h"

using test_support::RcloneEngine;
using test_support::StubEngine;

namespace {
// Drives the menu bar with synthetic mouse clicks on widgets found by object name, then checks the
// bar's state, the hooks that ran, the queued usage events, the stored preferences and the dialogs
// on screen. Most cases build a local Page, the shared page fixture plus a pointer to its bar,
// after init has reset the process-wide state, emptied the bar's hooks and selected a fresh stub
// engine. The _data functions supply the rows, and init runs again for each row. What a case sets
// process-wide, such as URL handlers, hooks, locale or theme, must not outlive the locals it
// refers to.
struct Page : test_support::MainPageFixture {
    explicit Page(Json preferences = Json::object(), std::function<void(MainPageFixture&)> before = {})
        : MainPageFixture(std::move(preferences), std::move(before)) {
        // The base constructor has already built the page, so its bar can be fetched here. The
        // pointer is borrowed and holds only as long as the page does.
        bar = page->menuBar();
    }
    // Returns the first descendant of that name whether it is visible or not, and null when there
    // is none, so callers that need a visible widget must check that themselves.
    QWidget* find(const QString& name) const { return root->findChild<QWidget*>(name); }
    // A failed check here returns from click() only. The failure is recorded, but the calling case
    // goes on with its next line.
    void click(const QString& name) const {
        QWidget* w = find(name);
        QVERIFY2(w && w->isVisible(), qPrintable(name));
        QTest::mouseClick(w, Qt::LeftButton);
        // Two passes let work queued by the click run, and work which that queues in turn, before
        // the caller looks at the result. Neither pass waits for a timer, so anything animated
        // still has to be polled for.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Indexes follow the order of the titles: 0 Home, 1 Remote, 2 Settings, 3 Help.
    void clickTitle(int index) const { click(QStringLiteral("menuTitle%1").arg(index)); }
    // The visible "Feature Coming Soon" dialog, if one is open.
    QDialog* comingSoon() const {
        // The object name is not enough to tell this dialog, so the label text decides. Hidden
        // ones are skipped because a dismissed dialog may still be a child of the root.
        for (QDialog* d : root->findChildren<QDialog*>(QStringLiteral("appTitleBarDialog"))) {
            if (!d->isVisible()) continue;
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text() == QStringLiteral("Feature Coming Soon")) return d;
        }
        return nullptr;
    }

    MainMenuBar* bar;
};

// Names of the queued events in sending order. Reading does not empty the queue, so a comparison
// covers everything since the last resetForTests, not just the latest click.
QStringList events() {
    QStringList names;
    for (const Json& e : UsageDataCollector::instance().queued()) {
        const QString name = QString::fromStdString(e["event"].get<std::string>());
        if (name != QLatin1String("show_no_connection_dialog")) names << name;  // the page's own
    }
    return names;
}

// The texts that `dialog` shows, links and buttons included, as the user reads them.
QStringList shownTexts(QWidget* dialog) {
    // Labels come first and buttons after them, so the order is not the order on screen. Hidden
    // widgets are left out, which means a dialog has to be read while it is open.
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        // Rich text is passed through a document to drop its markup. A link's label can then be
        // found as plain words, where the raw text would have tags in between.
        QTextDocument document;
        document.setHtml(label->text());
        texts << (label->textFormat() == Qt::RichText ? document.toPlainText() : label->text());
    }
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->isVisible()) texts << button->text();
    return texts;
}

// Answers every web and mail address handed to the desktop's opener, recording it.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened; the cases compare by position.
    QStringList opened;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, "open", so it has to stay a
    // slot with a single QUrl parameter.
    void open(const QUrl& url) { opened << url.toString(); }
};
}  // namespace

// Qt Test runs the private slots as cases, and a slot with a matching _data function once for each
// row. The stub engine is a member rather than a local of init, so it stays alive for the whole
// case while its connection is the selected one.
class TestMainMenuBar : public QObject {
    Q_OBJECT
    std::unique_ptr<StubEngine> stub;

private slots:
    void initTestCase() { Page::prepareProcess(); }
    void init() {
        Page::resetProcessState();
        // Hooks set by an earlier case capture that case's locals by reference, so they must be
        // dropped before anything can call them. Empty hooks are also the starting point of the
        // cases that expect the fallback dialog.
        MainMenuBar::hooks() = {};
        UsageDataCollector::resetForTests({});
        // The version answer is registered before the connection is selected, so a version request
        // made from then on finds a reply.
        stub = std::make_unique<StubEngine>();
        stub->on("core/version", test_support::StubResponse{.body = "{\"version\":\"v1.60.1\",\"os\":\"linux\"}"});
        ConnectionController::instance().setSelectedForTests(stub->connection());
    }
    void cleanup() {
        // a dialog left open by a failed step must not stay for the next case
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    }

    // Clicks on titles and the pin button, from the pinned and the unpinned start, with the state after each.
    void titleClicksAndPinning_data() {
        QTest::addColumn<bool>("startPinned");
        QTest::addColumn<QStringList>("steps");     // "t<index>" a title, "pin", "entry" (Layout), "empty"
        QTest::addColumn<QStringList>("expected");  // per step: "<selected> <pinned> <temporary> <ribbon shown>"
        // A trace of this row: t2 opens Settings for the moment, "2 0 1 1"; t3 moves to Help with
        // the ribbon still open, "3 0 1 1"; t3 again closes it, and no title is selected, "-1 0 0
        // 0".
        QTest::newRow("unpinned: open, switch, close")
            << false << QStringList{"t2", "t3", "t3"} << QStringList{"2 0 1 1", "3 0 1 1", "-1 0 0 0"};
        QTest::newRow("pinned: the selected title again keeps it")
            << true << QStringList{"t0", "t2", "t2"} << QStringList{"0 1 0 1", "2 1 0 1", "2 1 0 1"};
        QTest::newRow("pinned: an entry and the empty area keep it")
            << true << QStringList{"t2", "entry", "empty"} << QStringList{"2 1 0 1", "2 1 0 1", "2 1 0 1"};
        QTest::newRow("unpinning hides and deselects")
            << true << QStringList{"t1", "pin"} << QStringList{"1 1 0 1", "-1 0 0 0"};
        // Pinning turns an open temporary ribbon into a permanent one: the selection stays 1, the
        // pinned flag goes from 0 to 1 and the temporary flag from 1 to 0.
        QTest::newRow("pinning from a temporary Remote ribbon keeps it")
            << false << QStringList{"t1", "pin"} << QStringList{"1 0 1 1", "1 1 0 1"};
        QTest::newRow("unpinned: an entry closes the ribbon")
            << false << QStringList{"t2", "entry"} << QStringList{"2 0 1 1", "-1 0 0 0"};
        QTest::newRow("unpinned: the empty area closes the ribbon")
            << false << QStringList{"t0", "empty"} << QStringList{"0 0 1 1", "-1 0 0 0"};
    }
    void titleClicksAndPinning() {
        QFETCH(bool, startPinned);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        // With nothing stored the bar starts pinned on title 0. A stored false starts it unpinned
        // with no title selected, index -1.
        Page p(startPinned ? Json::object() : Json{{"isMenuVisible", false}});
        QVERIFY(QTest::qWaitForWindowExposed(p.root.get()));
        QCOMPARE(p.bar->isMenuVisible(), startPinned);
        QCOMPARE(p.bar->selectedMenuIndex(), startPinned ? 0 : -1);
        QTRY_COMPARE(p.find(QStringLiteral("ribbonArea"))->isVisible(), startPinned);
        for (int i = 0; i < steps.size(); ++i) {
            // "t2" becomes title 2 by dropping its first letter. No other step begins with "t", so
            // testing that prefix first is enough. "entry" clicks an entry of the Settings ribbon,
            // which is why the rows using it select t2 beforehand.
            const QString& step = steps[i];
            if (step.startsWith(QLatin1Char('t'))) p.clickTitle(step.mid(1).toInt());
            else if (step == QLatin1String("pin")) p.click(QStringLiteral("menuPinButton"));
            else if (step == QLatin1String("entry")) p.click(QStringLiteral("menuLayout"));
            else if (step == QLatin1String("empty")) {
                QTest::mousePress(p.find(QStringLiteral("ribbonEmptyArea")), Qt::LeftButton);
                QTest::mouseRelease(p.find(QStringLiteral("ribbonEmptyArea")), Qt::LeftButton);
            }
            QCoreApplication::processEvents();
            // The flags are turned into 0 or 1 so that one string holds the whole state and a
            // mismatch prints all four values together.
            const QString state = QStringLiteral("%1 %2 %3 %4")
                                      .arg(p.bar->selectedMenuIndex())
                                      .arg(int(p.bar->isMenuVisible()))
                                      .arg(int(p.bar->isTemporarilyOpen()))
                                      .arg(int(p.bar->ribbonShown()));
            QCOMPARE(state, expected[i]);
            // the ribbon area follows after its 200 ms animation; the open ribbon is the selected title's
            QTRY_COMPARE(p.find(QStringLiteral("ribbonArea"))->isVisible(), p.bar->ribbonShown());
            const char* ribbons[] = {"homeRibbon", "remoteRibbon", "settingsRibbon", "helpRibbon"};
            // The index is used only while the ribbon is shown. With the ribbon closed it is -1
            // and would read outside the array.
            if (p.bar->ribbonShown()) QVERIFY(p.find(QLatin1String(ribbons[p.bar->selectedMenuIndex()]))->isVisible());
            for (int t = 0; t < 4; ++t) {
                auto* cell = qobject_cast<CustomMenuItem*>(p.find(QStringLiteral("menuTitle%1").arg(t)));
                // The equality works both ways: the selected title has the surface colour and the
                // other three must not have it. With index -1 no title may have it.
                QCOMPARE(cell->backgroundColor() == app_theme::current().colors.surface, t == p.bar->selectedMenuIndex());
            }
        }
        // A missing entry counts as pinned, the same default the bar starts with. Rows that never
        // touch the pin button from the pinned start therefore hold even if nothing was written.
        QCOMPARE(p.prefs.getBool(QStringLiteral("isMenuVisible")).value_or(true), p.bar->isMenuVisible());
    }

    // Plays a restart with two pages in a row. Only the JSON in kept passes from the first to the
    // second, so what the second shows can come only from the stored value.
    void theStoredChoiceHoldsAfterARestartAndPressesOffTheControlsMoveTheWindow() {
        FakeWindowManager wm;
        window::install({.windowManager = &wm});
        Json kept;
        {
            Page p;
            QVERIFY(QTest::qWaitForWindowExposed(p.root.get()));
            QCOMPARE(p.bar->menuTitles(), (QStringList{"Home", "Remote", "Settings", "Help"}));
            // each title cell is as wide as its text at 12 points bold plus the margin
            QCOMPARE(p.find(QStringLiteral("menuTitle3"))->width(), MainMenuBar::calculateTextWidth("Help") + 32);
            p.click(QStringLiteral("menuPinButton"));
            // The choice must be in the store right after the click, not first when the page
            // closes.
            QCOMPARE(p.prefs.getBool(QStringLiteral("isMenuVisible")), std::optional<bool>(false));
            // a press on a title is the title's; one on the empty ribbon area moves the window
            wm.calls.clear();
            // This press and release also opens the Remote ribbon, since the bar is unpinned by
            // now. The press on the empty ribbon area below needs an open ribbon.
            QTest::mousePress(p.find(QStringLiteral("menuTitle1")), Qt::LeftButton);
            QTest::mouseRelease(p.find(QStringLiteral("menuTitle1")), Qt::LeftButton);
            QCoreApplication::processEvents();
            QVERIFY(!wm.calls.contains(QStringLiteral("startDragging")));
            QTest::mousePress(p.find(QStringLiteral("ribbonEmptyArea")), Qt::LeftButton);
            // On an empty list value(-1) gives an empty string, so a missing call shows up as a
            // failed comparison and not as an access out of range.
            QCOMPARE(wm.calls.value(wm.calls.size() - 1), QStringLiteral("startDragging"));
            // Reading the optional is sound here because the comparison above has already required
            // it to hold false.
            kept = Json{{"isMenuVisible", *p.prefs.getBool(QStringLiteral("isMenuVisible"))}};
        }
        Page again(kept);
        QCOMPARE(again.bar->isMenuVisible(), false);
        QCOMPARE(again.bar->selectedMenuIndex(), -1);
        QVERIFY(!again.find(QStringLiteral("ribbonArea"))->isVisible());
        // The installed value points at the local wm, so it is taken out again before wm goes out
        // of scope.
        window::install({});
    }

    // Each entry that opens another screen: its hook gets the bar's context, its usage event is sent, and
    // without a hook the "Feature Coming Soon" dialog opens.
    void entriesOpenTheirScreens_data() {
        // An empty event means that the click must send none. menuJobManager is listed under two
        // titles because both ribbons offer it, and click() insists that the one it finds is
        // visible.
        QTest::addColumn<int>("title");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("event");
        QTest::newRow("sync") << 0 << "menuSync" << "show_sync_job_dlg";
        QTest::newRow("job manager (home)") << 0 << "menuJobManager" << "";
        QTest::newRow("new remote") << 1 << "menuNewRemote" << "show_remote_dialog";
        QTest::newRow("remote manager") << 1 << "menuRemoteManager" << "show_remote_manager";
        QTest::newRow("mount manager") << 1 << "menuMountManager" << "show_mount_manager";
        QTest::newRow("job manager (remote)") << 1 << "menuJobManager" << "";
        QTest::newRow("connect manager") << 2 << "menuConnectManager" << "show_connection_manager";
        QTest::newRow("general settings") << 2 << "menuGeneralSettings" << "show_settings_dialog";
    }
    void entriesOpenTheirScreens() {
        QFETCH(int, title);
        QFETCH(QString, entry);
        QFETCH(QString, event);
        Page p;
        QVERIFY(QTest::qWaitForWindowExposed(p.root.get()));
        p.clickTitle(title);
        p.click(entry);
        // First half: with no hook set the entry falls back to the dialog. It has to be gone
        // before the second half, which checks that it does not come back.
        QTRY_VERIFY(p.comingSoon());
        p.comingSoon()->reject();
        QTRY_VERIFY(!p.comingSoon());

        // Collects one entry for each hook call, so comparing it with a list of just the bar
        // rejects a missing call, a second call and a wrong context alike.
        QList<QWidget*> contexts;
        const auto record = [&](QWidget* w) { contexts << w; };
        auto& h = MainMenuBar::hooks();
        h.showSyncJobDialog = h.showJobManager = h.showNewRemote = h.showRemoteManager = h.showMountManager =
            h.showSettings = record;
        // The connection manager is opened through a hook of the page, not one of the bar, so it
        // needs its own assignment.
        MainPage::hooks().openConnectionManager = record;
        // The first click has already queued its event. Without this reset the comparison below
        // would count it twice.
        UsageDataCollector::resetForTests({});
        p.click(entry);
        QCOMPARE(contexts, QList<QWidget*>{p.bar});
        // The absence of a dialog cannot be polled for, so a late one is given a moment to appear
        // before the check.
        QTest::qWait(20);
        QVERIFY(!p.comingSoon());
        QCOMPARE(events(), event.isEmpty() ? QStringList{} : QStringList{event});
        if (entry == QLatin1String("menuNewRemote"))
            QVERIFY(UsageDataCollector::instance().queued().first()["parameters"] == Json({{"is_edit", false}}));
    }

    // One entry of each screen, through the wiring that start-up installs, on the real engine: the screen
    // opens over the window.
    void entriesOpenTheRealScreens_data() {
        // The screen column is the object name looked for under the page's root widget after the
        // click.
        QTest::addColumn<int>("title");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("screen");
        QTest::newRow("sync wizard") << 0 << "menuSync" << "syncJobDlg";
        QTest::newRow("folder comparison") << 0 << "menuCompare" << "SyncFolderCompareDlg";
        QTest::newRow("job manager") << 0 << "menuJobManager" << "jobManager";
        QTest::newRow("remote wizard") << 1 << "menuNewRemote" << "remoteConfigDialog";
        QTest::newRow("remote manager") << 1 << "menuRemoteManager" << "remoteManagerDialog";
        QTest::newRow("mount manager") << 1 << "menuMountManager" << "mountManager";
        QTest::newRow("connection manager") << 2 << "menuConnectManager" << "connectionManagerDialog";
        QTest::newRow("settings") << 2 << "menuGeneralSettings" << "settingsDialog";
        QTest::newRow("about") << 3 << "menuAbout" << "aboutDialog";
    }
    void entriesOpenTheRealScreens() {
        QFETCH(int, title);
        QFETCH(QString, entry);
        QFETCH(QString, screen);
        db_fixture::Folder folder;
        // The remote is added once the engine runs, and the engine is selected before the page is
        // built, so the screens find both in place.
        RcloneEngine engine;
        engine.start();
        engine.addFolderRemote(QStringLiteral("disk"));
        engine.select();
        MemoryPreferenceStore prefs;
        // the encrypted store and the settings controller as start-up makes them, over the page's store; the
        // screens that open the encrypted store find this one
        test_support::awaitTask(SecureSharedPreferences::getInstance(&prefs));
        // Locals are destroyed in reverse order: first the page, then this guard drops the two
        // process-wide objects, and only then does prefs go, the store they were built over.
        // Moving the guard or prefs below the page would break that order.
        const auto forget = qScopeGuard([] {
            SettingsController::resetForTests();
            SecureSharedPreferences::resetForTests();
        });
        test_support::WiredMainPage p(&prefs);
        QVERIFY(QTest::qWaitForWindowExposed(p.root.get()));
        MainMenuBar* bar = p.page->menuBar();
        QVERIFY(bar);
        // Unlike Page::click this waits for the widget. The macro evaluates its condition on every
        // try, so the lookup is repeated until a visible widget of that name exists.
        const auto click = [&](const QString& name) {
            QWidget* w = nullptr;
            QTRY_VERIFY2((w = p.root->findChild<QWidget*>(name)) && w->isVisible(), qPrintable(name));
            QTest::mouseClick(w, Qt::LeftButton);
        };
        click(QStringLiteral("menuTitle%1").arg(title));
        click(entry);
        QWidget* shown = nullptr;
        // The inner lambda runs anew on each poll and leaves the first visible match in shown.
        // Hidden widgets of the same name do not count. The long limit leaves time for screens
        // that wait for the real engine.
        QTRY_VERIFY_WITH_TIMEOUT((shown = [&]() -> QWidget* {
                                     for (QWidget* w : p.root->findChildren<QWidget*>(screen))
                                         if (w->isVisible()) return w;
                                     return nullptr;
                                 }()) != nullptr,
                                 30000);
        // over the window, not beside it; a screen of its own window draws its own frame (no second one from
        // the window manager) and stays within the screen's available area
        QVERIFY(shown->window() == p.root.get() || shown->window()->parentWidget() == p.root.get());
        // A screen drawn inside the main window has no frame or position of its own, so the checks
        // below apply only to separate windows.
        if (shown->isWindow()) {
            QVERIFY(shown->windowFlags().testFlag(Qt::FramelessWindowHint));
            // (a screen whose least size is larger than the area keeps its top left corner in it)
            const QRect area = shown->screen()->availableGeometry();
            const auto fits = [&] {
                const QRect f = shown->frameGeometry();
                // QRect::right() is left + width - 1. In an area from 0 with width 1024, right is
                // 1023: a frame 1000 wide fits at left 24 but not at 25. If the least width is
                // 1200 it can never fit, and only left 0 is asked for.
                const bool across = shown->minimumWidth() > area.width() ? f.left() == area.left()
                                                                         : f.left() >= area.left() && f.right() <= area.right();
                const bool down = shown->minimumHeight() > area.height() ? f.top() == area.top()
                                                                         : f.top() >= area.top() && f.bottom() <= area.bottom();
                return across && down;
            };
            // Polled because the position may settle only after the window is shown. The message
            // gives the frame, the least size and the area.
            QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("%1,%2 %3x%4 (least %5x%6) in %7x%8")
                                                .arg(shown->frameGeometry().x()).arg(shown->frameGeometry().y())
                                                .arg(shown->frameGeometry().width()).arg(shown->frameGeometry().height())
                                                .arg(shown->minimumWidth()).arg(shown->minimumHeight())
                                                .arg(area.width()).arg(area.height())));
        }
    }

    void compareTakesItsSidesFromThePanels_data() {
        QTest::addColumn<int>("panels");
        QTest::addColumn<QStringList>("expected");
        // The right side must fall back to panel 0 here. The hook below would answer "b" and "/y"
        // for index 1, so asking for a panel that does not exist would show in the result.
        QTest::newRow("one panel: both sides from panel 0") << 1 << QStringList{"a", "/x", "a", "/x"};
        QTest::newRow("two panels") << 2 << QStringList{"a", "/x", "b", "/y"};
    }
    void compareTakesItsSidesFromThePanels() {
        QFETCH(int, panels);
        QFETCH(QStringList, expected);
        Page p(Json{{"panelCount", panels}});
        QVERIFY(QTest::qWaitForWindowExposed(p.root.get()));
        // The panel count comes from the stored preference, and the entry may be clicked only once
        // the page has that many panels.
        QTRY_COMPARE(p.page->viewCount(), panels);
        MainMenuBar::hooks().currentRemoteAndPath = [](int index) {
            return index == 0 ? std::pair{QStringLiteral("a"), QStringLiteral("/x")}
                              : std::pair{QStringLiteral("b"), QStringLiteral("/y")};
        };
        QStringList got;
        // The four strings are kept in the order they are passed: remote and path of the first
        // side, then of the second.
        MainMenuBar::hooks().showFolderCompare = [&](QWidget*, const QString& lr, const QString& lp, const QString& rr,
                                                     const QString& rp) { got = {lr, lp, rr, rp}; };
        // No title click is needed: the page starts pinned with Home selected, and this entry is
        // on that ribbon.
        p.click(QStringLiteral("menuCompare"));
        QCOMPARE(got, expected);
        QCOMPARE(events(), QStringList{"show_sync_folder_compare_dlg"});
    }

    void settingsRibbonFollowsTheLayoutAndThePanelCount() {
        // Both are declared before the page so that they outlive it. The scope is handed the
        // address of settings, and the controller is built on *secure.
        std::unique_ptr<SecureSharedPreferences> secure;
        SettingsControllerRef settings;
        // Drops a controller left from before, so that the factory makes one over this case's
        // stores.
        SettingsController::resetForTests();
        // The callback is needed because the encrypted store is built on the fixture's own prefs,
        // which exist only once construction has begun. It opens that store, makes the controller
        // from both and puts it into the scope.
        Page page(Json{{"panelCount", 1}}, [&](test_support::MainPageFixture& p) {
            secure = test_support::awaitTask(SecureSharedPreferences::open(p.prefs));
            settings.controller = &SettingsController::factory(p.prefs, *secure);
            p.scope.overrideWithValue(settingsControllerProvider, &settings);
        });
        QVERIFY(QTest::qWaitForWindowExposed(page.root.get()));
        page.clickTitle(2);
        QTRY_COMPARE(page.page->viewCount(), 1);
        QCOMPARE(page.find(QStringLiteral("settingsRibbon"))->property("panelCount").toInt(), 1);
        page.click(QStringLiteral("menuPanelCount"));
        // The page's count is compared at once, whereas the ribbon's property is polled because it
        // may follow later.
        QCOMPARE(page.page->viewCount(), 2);
        QTRY_COMPARE(page.find(QStringLiteral("settingsRibbon"))->property("panelCount").toInt(), 2);
        QVERIFY(events().contains(QStringLiteral("on_toggle_view_count")));
        // Read before the click as well, so that the true below is proved to come from the change
        // to the vertical layout.
        QCOMPARE(page.find(QStringLiteral("menuLayout"))->property("iconTurned").toBool(), false);
        page.click(QStringLiteral("menuLayout"));
        QCOMPARE(settings->state().explorerViewLayout, ExplorerViewLayout::vertical);
        QCOMPARE(page.find(QStringLiteral("menuLayout"))->property("iconTurned").toBool(), true);
        QVERIFY(events().contains(QStringLiteral("on_update_explorer_layout")));
        SettingsController::resetForTests();
    }

    void helpEntriesOpenTheMakersAddressesAndTheUpdater() {
        // Declared before the guard, so the handlers are unset before the recorder they point to
        // is destroyed.
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        const auto unset = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
            QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        });
        int checks = 0;
        MainMenuBar::hooks().checkForUpdates = [&] { ++checks; };
        Page p;
        QVERIFY(QTest::qWaitForWindowExposed(p.root.get()));
        p.clickTitle(3);
        p.click(QStringLiteral("menuCheckForUpdates"));
        p.click(QStringLiteral("menuFeedback"));
        p.click(QStringLiteral("menuGuidesAndHelp"));
        QCOMPARE(checks, 1);
        // Only two addresses are expected from three clicks, since the update check goes to the
        // hook. The order is that of the clicks, Feedback and then Guides and Help.
        QTRY_COMPARE(recorder.opened.size(), 2);
        QVERIFY(recorder.opened[0].startsWith(QLatin1String("mailto:")));
        // Parsed so that path and query are compared apart from the rest of the address.
        const QUrl help(recorder.opened[1]);
        QCOMPARE(help.path(), QStringLiteral("/support/"));
        QCOMPARE(help.query(), QStringLiteral("utm_source=tidewell"));
        QCOMPARE(events(), (QStringList{"click_check_for_updates", "click_feedback", "click_guide_and_help"}));
    }

    // Check for Updates answers in every case: the new version with its download page, that this version is
    // the newest, or why no check could be made.
    void checkForUpdatesAlwaysAnswers_data() {
        QTest::addColumn<bool>("withFeed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("feed");
        // told is only the beginning of the expected text. The row for the refused request stops
        // after the colon, so the reason that follows is left open.
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("button");
        // The older version comes first, as an attribute of its enclosure, and the newer one
        // second, as an element. Getting 9.10.1 requires reading both forms or at least not
        // stopping at the first item.
        const QByteArray newer = "<rss><channel><item><title>old</title><enclosure sparkle:version=\"1.0.0\"/></item>"
                                 "<item><title>new</title><link>https://example.test/download</link>"
                                 "<sparkle:version>9.10.1</sparkle:version></item></channel></rss>";
        QTest::newRow("a newer version") << true << 200 << newer
                                         << "Tidewell 9.10.1 is available. This is version 1.2.3.\n\nhttps://example.test/download"
                                         << "Open the Download Page";
        QTest::newRow("the newest version") << true << 200
                                            << QByteArray("<rss><item><enclosure sparkle:version=\"1.2.3\"/></item></rss>")
                                            << "Tidewell 1.2.3 is the newest version." << "OK";
        QTest::newRow("a feed that names no version") << true << 200 << QByteArray("<rss></rss>")
                                                      << "Could not check for updates: the update feed names no version" << "OK";
        QTest::newRow("a refused request") << true << 500 << QByteArray("no") << "Could not check for updates: " << "OK";
        // Status and feed play no part in this row, because without an address no request may
        // reach the server.
        QTest::newRow("no feed in this build") << false << 200 << QByteArray()
                                               << "This build of Tidewell has no update feed address, so it cannot check for updates."
                                               << "OK";
    }
    void checkForUpdatesAlwaysAnswers() {
        QFETCH(bool, withFeed);
        QFETCH(int, status);
        QFETCH(QByteArray, feed);
        QFETCH(QString, told);
        QFETCH(QString, button);
        StubEngine server;
        server.on("appcast-win.xml", test_support::StubResponse{.status = status, .body = feed, .contentType = "application/xml"});
        UpdateFeed::instance().setFeedURL(withFeed ? server.url() + QStringLiteral("/appcast-win.xml") : QString());
        // The feed address is process-wide. The guard is declared after the server, so the address
        // is cleared before the server goes away.
        const auto unset = qScopeGuard([] { UpdateFeed::instance().setFeedURL(QString()); });
        // This case sets no checkForUpdates hook, so the click has to lead to a real request and a
        // dialog.
        Page p;
        QVERIFY(QTest::qWaitForWindowExposed(p.root.get()));
        p.clickTitle(3);
        p.click(QStringLiteral("menuCheckForUpdates"));
        // the answer: a dialog of its own, titled like the entry
        const auto answer = [&]() -> QDialog* {
            for (QDialog* d : p.root->findChildren<QDialog*>()) {
                if (!d->isVisible()) continue;
                for (QLabel* l : d->findChildren<QLabel*>())
                    if (l->text() == QStringLiteral("Check for Updates")) return d;
            }
            return nullptr;
        };
        QTRY_VERIFY(answer());
        QStringList texts;
        for (QLabel* l : answer()->findChildren<QLabel*>()) texts << l->text();
        QVERIFY2(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(told); }),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QStringList buttons;
        for (QPushButton* b : answer()->findChildren<QPushButton*>()) buttons << b->text();
        QVERIFY2(buttons.contains(button), qPrintable(buttons.join(QLatin1Char('|'))));
        // Exactly one request for one click, and none when there is no feed address.
        QCOMPARE(server.requestsTo("appcast-win.xml").size(), withFeed ? 1 : 0);
        QCOMPARE(events(), QStringList{"click_check_for_updates"});
        // the menu records nothing: the last check's time belongs to the monthly check
        QVERIFY(!p.prefs.contains(QStringLiteral("lastUpdateCheck")));
    }

    void aboutDialogAndItsNotices_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        QTest::newRow("light, English") << false << "en";
        QTest::newRow("dark, Japanese") << true << "ja";
    }
    void aboutDialogAndItsNotices() {
        QFETCH(bool, dark);
        QFETCH(QString, language);
        LocalizationScope::instance().setLocale(AppLocale(language, language == "ja" ? QStringLiteral("JP") : QStringLiteral("US")));
        const auto english = qScopeGuard([] { LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en"), QStringLiteral("US"))); });
        const AppTheme before = app_theme::current();
        // The theme is set before the page is built, so the widgets are created with its colours.
        // The earlier theme is kept and put back at the end.
        app_theme::setCurrent(app_theme::createTheme(ThemeColorScheme::kBlue, dark ? Brightness::dark : Brightness::light,
                                                     QLocale::c()));
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        Page p;
        QVERIFY(QTest::qWaitForWindowExposed(p.root.get()));
        p.clickTitle(3);
        p.click(QStringLiteral("menuAbout"));
        QTRY_VERIFY(p.visibleDialog("aboutDialog"));
        QDialog* about = p.visibleDialog("aboutDialog");
        QCOMPARE(events(), QStringList{"click_about"});
        const AppLocalizations& l = AppLocalizations::of(about);
        QCOMPARE(about->findChild<QLabel*>(QStringLiteral("versionLine"))->text(), l.version() + QStringLiteral(" 1.2.3"));
        // A literal check beside the one against the catalogue, which on its own would also pass
        // if the catalogue's word were wrong.
        if (language == "en")
            QCOMPARE(about->findChild<QLabel*>(QStringLiteral("versionLine"))->text(), QStringLiteral("Version 1.2.3"));
        // Gathers the texts of all three views. Each is added while it is open, because shownTexts
        // skips what is hidden.
        QStringList shown = shownTexts(about);
        // the banner draws the product name in the text colour of the brightness
        const QImage banner = about->findChild<QWidget*>(QStringLiteral("aboutBanner"))->grab().toImage();
        // Counts exact matches in the right three quarters of the image; with a width of 400 that
        // is x from 100 to 399. Setting the alpha bits means that only red, green and blue decide.
        const auto pixels = [&banner](QRgb colour) {
            int n = 0;
            for (int y = 0; y < banner.height(); ++y)
                for (int x = banner.width() / 4; x < banner.width(); ++x) n += (banner.pixel(x, y) | 0xFF000000) == colour;
            return n;
        };
        const QRgb white = 0xFFFFFFFF, navy = 0xFF1A233A;
        // A small threshold suffices, since smoothed edges of letters have blended colours and do
        // not match exactly.
        QVERIFY2(pixels(dark ? white : navy) > 20, "the product name is not drawn in the text colour");
        if (dark) QCOMPARE(pixels(navy), 0);
        // the licence link sits whole, on one line, inside the bottom band
        auto* eula = about->findChild<QLabel*>(QStringLiteral("eulaLink"));
        QWidget* band = about->findChild<QWidget*>(QStringLiteral("aboutBottomBand"));
        const QFontMetrics metrics(eula->font());
        // Three conditions together: the text is no wider than the label, so nothing is cut off;
        // the label is lower than two lines, under 32 for a line height of 16, so it has not
        // wrapped; and its rectangle, moved into the band's coordinates, lies within the band.
        QVERIFY(metrics.horizontalAdvance(l.endUserLicenseAgreement()) <= eula->contentsRect().width());
        QVERIFY(eula->height() < 2 * metrics.height());
        QVERIFY(band->rect().contains(QRect(eula->mapTo(band, QPoint(0, 0)), eula->size())));

        // the engine notice opens on top and its Close returns to the main view
        emit about->findChild<QLabel*>(QStringLiteral("aboutRcloneLink"))->linkActivated(QStringLiteral("engine"));
        QTRY_VERIFY(p.visibleDialog("aboutRcloneDialog"));
        QDialog* engine = p.visibleDialog("aboutRcloneDialog");
        shown << shownTexts(engine);
        // These English sentences are required in both languages, because the licence text is not
        // translated.
        const QString license = engine->findChild<QLabel*>(QStringLiteral("engineLicense"))->text();
        QVERIFY(license.contains(QLatin1String("Permission is hereby granted, free of charge")));
        QVERIFY(license.contains(QLatin1String("IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE")));
        emit engine->findChild<QLabel*>(QStringLiteral("engineDistribution"))->linkActivated(QStringLiteral("downloads"));
        QTRY_COMPARE(recorder.opened, QStringList{TidewellAboutDialog::engineDownloadsAddress()});
        QTest::mouseClick(engine->findChild<QWidget*>(QStringLiteral("noticeCloseButton")), Qt::LeftButton);
        QTRY_VERIFY(!p.visibleDialog("aboutRcloneDialog"));
        QVERIFY(about->isVisible());

        // the toolkit notice: a click outside it closes it alone
        emit about->findChild<QLabel*>(QStringLiteral("aboutToolkitLink"))->linkActivated(QStringLiteral("toolkit"));
        QTRY_VERIFY(p.visibleDialog("aboutToolkitDialog"));
        QDialog* toolkit = p.visibleDialog("aboutToolkitDialog");
        shown << shownTexts(toolkit);
        emit toolkit->findChild<QLabel*>(QStringLiteral("toolkitDocs"))->linkActivated(QStringLiteral("docs"));
        emit toolkit->findChild<QLabel*>(QStringLiteral("toolkitLicenses"))->linkActivated(QStringLiteral("licenses"));
        // The whole queue is compared, so this also shows that opening the engine notice and its
        // download link sent no event.
        QTRY_COMPARE(events(), (QStringList{"click_about", "click_view_qt_docs", "click_view_licenses"}));
        QWidget* barrier = nullptr;
        // Only direct children of the About dialog are considered, and the last match is kept. Qt
        // lists child widgets from bottom to top, so that is the uppermost barrier.
        for (QWidget* b : about->findChildren<QWidget*>(QStringLiteral("modalBarrier"), Qt::FindDirectChildrenOnly))
            barrier = b;
        QVERIFY(barrier);
        // Without a position the click would land in the middle of the barrier, where the notice
        // may lie. A point near the corner is outside it.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(!p.visibleDialog("aboutToolkitDialog"));
        QVERIFY(about->isVisible());

        // Every text of the three views comes from the catalogue: in Japanese none of the English ones is left
        // (the licence keeps its own words), in English each is there.
        const std::unique_ptr<AppLocalizations> en = app_localizations::lookupAppLocalizations(AppLocale(QStringLiteral("en")));
        const QStringList englishTexts{en->version() + QLatin1Char(' '),
                                       en->aboutRightsNotice(),
                                       en->aboutRclone(),
                                       en->aboutToolkit(QStringLiteral("Qt")),
                                       en->endUserLicenseAgreement(),
                                       en->close(),
                                       en->aboutRcloneDistribution(en->rcloneHomePage()),
                                       en->rcloneLicensedUnderMit(),
                                       en->aboutToolkitUsage(TidewellAboutDialog::toolkitDocsAddress()),
                                       en->viewLicenses()};
        for (const QString& english : englishTexts) {
            // Searched as a part of each text, because a label may hold more than the phrase:
            // "Version " is found in "Version 1.2.3". The comparison then demands every phrase in
            // the English row and none in the Japanese one.
            const bool there = std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.contains(english); });
            QVERIFY2(there == (language == "en"), qPrintable(english + QStringLiteral(" in ") + shown.join(QStringLiteral(" | "))));
        }

        // the close buttons end the main view
        QTest::mouseClick(about->findChild<QWidget*>(QStringLiteral("aboutCloseButton")), Qt::LeftButton);
        QTRY_VERIFY(!p.visibleDialog("aboutDialog"));
        app_theme::setCurrent(before);
    }
};

// The moc output is included after this because the Q_OBJECT classes are declared in a source file
// and not in a header.
QTEST_MAIN(TestMainMenuBar)
#include "test_main_menu_bar.moc"
