// Every window and dialog that the main page opens, on screens of 1024 x 768 and of 1280 x 800 with a window
// manager, in English, German and Japanese: its frame lies inside the screen's available area, every control
// lies inside the window or in an area that scrolls, a push button is wide enough for its text, and the job
// tables are no wider than their views; in German no English text of ours is left. Each screen size runs in a
// process of its own with its own X display.
// With TIDEWELL_SHOTS set to a folder, each window is saved there as the screen shows it.
// ctest-cost: 150
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <functional>

#include "base/task.h"
#include "db/db_job_group_info.h"
#include "db/job.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/explorer_page.h"
#include "support/rclone_engine.h"
#include "support/x_display.h"
#include "util/ui/log_dlg.h"
#include "view/compare/filter_settings_dlg.h"
#include "view/connection/connection_manager_dlg.h"
#include "view/folder_pickers/browse_folder_select_dialog.h"
#include "view/folder_pickers/browse_remote_folder_dialog.h"
#include "view/job_group_info_dialog.h"
#include "view/jobs/dry_run_sync_dialog.h"
#include "view/jobs/job_history_dlg.h"
#include "view/jobs/job_manager.h"
#include "view/jobs/scheduling_widget.h"
#include "view/main_page/about_dialog.h"
#include "view/main_page/main_menu_bar.h"
#include "view/main_page/main_page.h"
#include "view/remote/synology_nas_dlg.h"
#include "view/settings/settings_dialog.h"

using test_support::RcloneEngine;
using Page = test_support::WiredMainPage;

namespace {
// Points at the OwnDesktop on main()'s stack, and only in a child process; the parent leaves it
// null and runs no tests. initTestCase() dereferences it without a check, so it has to be set
// before QTest::qExec().
const test_support::OwnDesktop* g_desktop = nullptr;
// The size asked of this child. The X display, the main page's size and the picture names are all
// taken from it, and initTestCase() checks that the real screen agrees.
QSize g_screen;

// The code serves as locale, as the data row's name and as part of the picture names.
QString codeOf(UILanguage language) {
    return ui_language::locale(language).languageCode;
}


// The result is a set, so two snapshots compare equal whatever order Qt lists the windows in. An
// older snapshot may hold pointers to windows deleted since: compare its entries, but don't
// dereference them.
QSet<QWidget*> shownWindows() {
    QSet<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.insert(w);
    return out;
}

// Whether `w` lies in the viewport of an area that scrolls, below `window`.
bool inScrollArea(QWidget* w, QWidget* window) {
    // Only an ancestor that is the viewport itself counts. A table's header is a child of the
    // table but not of its viewport, so it is still measured. The walk starts at the parent, so a
    // scroll area is not excused by its own viewport.
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// What does not fit in `window`, one line each: a control outside it (and in no area that scrolls), a push
// button narrower than its text, a job table wider than its view.
QStringList misfits(QWidget* window) {
    QStringList out;
    // The rectangle starts at 0,0 in the window's own coordinates, the same ones that mapTo()
    // gives below. The window manager's frame is not part of it; the test checks that separately.
    const QRect inside = window->rect();
    const auto name = [](QWidget* w) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        return QStringLiteral("%1 %2 \"%3\"")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisibleTo() leaves out the hidden pages of a stack or tab widget, whose geometry may
        // never have been laid out. The second condition leaves out dialogs and popups that are
        // children of this window as objects but are windows of their own, with their own
        // coordinates.
        if (!w->isVisibleTo(window) || w->window() != window) continue;
        // A scroll area counts as a control too: it must fit itself, while what lies in its
        // viewport may reach beyond the edge. Labels and plain containers are not measured.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractScrollArea*>(w);
        if (!control || inScrollArea(w, window)) continue;
        const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
        // The whole rectangle has to be inside. In a window 1024 wide, a button at x 960 with a
        // width of 80 covers 960 to 1039, past the last column 1023, and is reported. A visible
        // control of size 0 x 0 is reported as well, because QRect::contains() refuses a null
        // rectangle.
        if (!inside.contains(at))
            out << QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                       .arg(name(w))
                       .arg(at.x())
                       .arg(at.y())
                       .arg(at.width())
                       .arg(at.height())
                       .arg(inside.width())
                       .arg(inside.height());
        auto* push = qobject_cast<QPushButton*>(w);
        if (push && !push->text().isEmpty()) {
            // The ampersand marks the shortcut letter and is not drawn, so "&Save" is measured as
            // "Save". The width is taken with the button's own font, which matters when a style
            // sheet or a language changes it.
            const int needed =
                push->fontMetrics().horizontalAdvance(QString(push->text()).remove(QLatin1Char('&')));
            if (push->contentsRect().width() < needed)
                out << QStringLiteral("%1 is %2 wide for a text of %3")
                           .arg(name(w))
                           .arg(push->contentsRect().width())
                           .arg(needed);
        }
    }
    // (wider only where every column is down to its header's text)
    const auto atHeaderTexts = [](QHeaderView* h) {
        // One visible column wider than its header's hint is enough to say no, since that column
        // could still give up space. With hints of 80 and 60, sizes of 80 and 60 return true and
        // sizes of 120 and 60 return false. Hidden columns take no space and are passed over.
        for (int c = 0; c < h->count(); ++c)
            if (!h->isSectionHidden(c) && h->sectionSize(c) > h->sectionSizeHint(c)) return false;
        return true;
    };
    // Tables are found by object name, so renaming one in its view silently takes it out of this
    // check. A total of 900 in a viewport of 800 is reported only if some column could still
    // shrink; otherwise the table is left to scroll sideways.
    for (const char* table : {"jobTable", "historyTable", "jobsTable"})
        for (auto* t : window->findChildren<QTableView*>(QString::fromLatin1(table)))
            if (t->isVisibleTo(window) && t->horizontalHeader()->length() > t->viewport()->width() &&
                !atHeaderTexts(t->horizontalHeader()))
                out << QStringLiteral("%1's columns take %2 of %3")
                           .arg(QString::fromLatin1(table))
                           .arg(t->horizontalHeader()->length())
                           .arg(t->viewport()->width());
    return out;
}

// English texts of our own that once stood in the German screens.
const QStringList kEnglishLeft{QStringLiteral("This field is required"),
                               QStringLiteral("( 0 to 59 )"),
                               QStringLiteral("src-Verzeichnisse"),
                               QStringLiteral("Hinzufügen Ziel"),
                               QStringLiteral("Status: mounted"),
                               QStringLiteral("Einbindungs-manager"),
                               QStringLiteral("der UI"),
                               QStringLiteral("Network Error"),
                               QStringLiteral("Open in Explorer"),
                               QStringLiteral("Synology NAS Detected"),
                               QStringLiteral("Connection Method"),
                               QStringLiteral("Detected Synology NAS"),
                               QStringLiteral("Simulated")};

// The texts of `window`'s labels and buttons (also those of pages not shown) that hold one of `phrases`.
QStringList textsHolding(QWidget* window, const QStringList& phrases) {
    QStringList out;
    // There is no test for visibility here, unlike in misfits(), so the later pages of a wizard
    // are read without being opened.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        // The search is case-sensitive: "Einbindungs-manager" is found, "Einbindungs-Manager" is
        // not. A text that holds two of the phrases is listed twice. Widgets that are neither
        // label nor button leave the text empty and match nothing, as long as no phrase is empty.
        for (const QString& phrase : phrases)
            if (text.contains(phrase)) out << text;
    }
    return out;
}

// The job comes back without an id; initTestCase() sets the one that the insert returns.
Job savedJob(const QString& src, const QString& dst, const QString& connection) {
    Job j;
    j.title.set(QStringLiteral("Nightly backup of the reports"));
    j.type.set(Job::kTypeSync);
    j.srcRemote.set(QStringLiteral("/"));
    j.srcPath.set(src);
    j.dstRemote.set(QStringLiteral("/"));
    j.dstPath.set(dst);
    // The schedule and the transfer options share one JSON object kept as text. The schedule's
    // fields are strings even where they hold numbers, while transfers is a number.
    j.configJson.set(
        QStringLiteral("{\"createEmptyDir\":false,\"transfers\":1,\"minutes\":\"30\",\"hours\":\"2\","
                       "\"daysOfWeek\":\"*\",\"daysOfMonth\":\"*\",\"months\":\"*\"}"));
    j.anotherAddTargetList.set(QStringLiteral("[]"));
    j.isChildJob.set(QStringLiteral("false"));
    j.connectionName.set(connection);
    j.created.set(QStringLiteral("2026-01-02 03:04:05"));
    j.lastUpdated.set(QStringLiteral("2026-01-02 03:04:05"));
    return j;
}
}  // namespace

// Qt Test calls initTestCase() once, then windowsFitTheScreen() for each language with cleanup()
// after each, and cleanupTestCase() last. The engine, the preferences and the saved job are shared
// by the languages; the main page is built anew for each.
class TestWindowsFitScreen : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    std::unique_ptr<db_fixture::Folder> folder;
    // The page receives this store as a raw pointer. Members are destroyed in reverse order, so
    // keep it declared before the page.
    std::unique_ptr<MemoryPreferenceStore> prefs;
    std::unique_ptr<Page> page;
    QString data;
    Job job;

    // The page is built first and the language set afterwards, so the windows are seen after a
    // language change in a running program. False means that the panels did not start or the
    // locale did not take, and the caller then stops this language.
    bool openPage(UILanguage language) {
        page.reset();
        Page::resetProcessState();
        test_support::selectLinuxEngine(engine);
        // This has to be stored before the page is constructed, as the page is given this store to
        // start from.
        prefs->setInt(QStringLiteral("panelCount"), 2);
        page = std::make_unique<Page>(prefs.get());
        page->root->resize(g_screen);
        page->root->move(0, 0);
        if (!test_support::panelsStarted()) return false;
        LocalizationScope::instance().setLocale(AppLocale(codeOf(language)));
        return LocalizationScope::instance().locale().languageCode == codeOf(language);
    }

    // The windows that the main page opens, each by the routine its menu entry, button or hook calls.
    using Opener = std::function<void(QWidget* window)>;
    // Each name also appears in the fault lines and picture names. Some openers hold a pointer to
    // the current page's scope, so the list must not be kept beyond the next openPage().
    QList<std::pair<QString, Opener>> openers() {
        StateScope* scope = &page->scope;
        // The openers capture a copy of the job and so do not depend on this object.
        const Job j = job;
        return {
            {QStringLiteral("connection manager"),
             [](QWidget* w) { MainMenuBar::hooks().showConnectionManager(w); }},
            {QStringLiteral("new connection"),
             [](QWidget* w) {
                 // This dialog is reached through another one: the manager has to be visible
                 // before its button is clicked. The test therefore has two dialogs to close
                 // afterwards.
                 ConnectionManagerDialog* manager = ConnectionManagerDialog::show(w);
                 QTest::qWaitFor([&] { return manager->isVisible(); });
                 manager->findChild<QAbstractButton*>(QStringLiteral("newConnectionButton"))->click();
             }},
            {QStringLiteral("remote manager"), [](QWidget* w) { MainMenuBar::hooks().showRemoteManager(w); }},
            {QStringLiteral("new remote"), [](QWidget* w) { MainMenuBar::hooks().showNewRemote(w); }},
            {QStringLiteral("network storage"),
             [](QWidget* w) {
                 // The task is started without being awaited, so the opener can return and the
                 // test can go on to look for the window.
                 task::startDetached(synology_nas_dlg::showSynologyNASDialog(w), "network storage");
             }},
            {QStringLiteral("settings"), [](QWidget* w) { MainMenuBar::hooks().showSettings(w); }},
            {QStringLiteral("log view"), [](QWidget* w) { log_dlg::openLogView(w); }},
            {QStringLiteral("about"), [](QWidget* w) { TidewellAboutDialog::showAboutDialog(w); }},
            {QStringLiteral("mount manager"), [](QWidget* w) { MainMenuBar::hooks().showMountManager(w); }},
            {QStringLiteral("mount"), [](QWidget* w) { MainPage::hooks().showMountDialog(w, 0); }},
            {QStringLiteral("mount folder picker"),
             [](QWidget* w) {
                 // The widget is passed as a parameter and not captured. A coroutine keeps its
                 // parameters in its own frame, whereas captures stay in the lambda object, a
                 // temporary that is gone once this statement ends and before the picker is
                 // closed.
                 task::startDetached(
                     [](QWidget* c) -> QCoro::Task<void> {
                         co_await BrowseFolderSelectDialog::pick(c, QStringLiteral("/"), QStringLiteral("/"));
                     }(w),
                     "folder picker");
             }},
            {QStringLiteral("remote folder picker"),
             [](QWidget* w) {
                 task::startDetached(
                     [](QWidget* c) -> QCoro::Task<void> {
                         // The arguments live in the coroutine's frame and so last until the
                         // picker finishes. The remote's name has to match one that initTestCase()
                         // adds.
                         BrowseRemoteFolderArgs args;
                         args.remoteName = QStringLiteral("names");
                         co_await BrowseRemoteFolderDialog::pick(c, args);
                     }(w),
                     "remote folder picker");
             }},
            {QStringLiteral("job manager"), [scope](QWidget* w) { JobManager::show(w, scope); }},
            {QStringLiteral("job wizard"), [](QWidget* w) { MainMenuBar::hooks().showSyncJobDialog(w); }},
            {QStringLiteral("job wizard, edit"),
             [j](QWidget* w) { JobManager::hooks().openJobWizard(w, j, {}); }},
            {QStringLiteral("job history"), [j](QWidget* w) { JobHistoryDlg::show(w, {j}, 0); }},
            {QStringLiteral("schedule view"),
             [j](QWidget* w) { JobManager::hooks().openScheduleView(w, j, {}, {}, {}); }},
            {QStringLiteral("dry run"), [j](QWidget* w) { JobManager::hooks().openDryRun(w, j, {}); }},
            {QStringLiteral("comparison"),
             [](QWidget* w) {
                 MainMenuBar::hooks().showFolderCompare(w, QStringLiteral("names"), QString(),
                                                        QStringLiteral("deep"), QString());
             }},
            {QStringLiteral("comparison filter"),
             [scope](QWidget* w) { FilterSettingsDialog::show(w, scope); }},
            {QStringLiteral("job group details"),
             [](QWidget* w) {
                 // These details are filled in by hand, so no job has to run for this dialog. The
                 // long paths and the umlaut put its layout to the test; the counts need not agree
                 // with the list, which holds one file for 12 transfers.
                 JobGroupDetails g;
                 g.jobGroupIdString = QStringLiteral("job/1");
                 g.jobGroupType = QStringLiteral("Sync");
                 g.srcRemote = QStringLiteral("names");
                 g.srcPath = QStringLiteral("Projekte/Kunden/2026");
                 g.dstRemote = QStringLiteral("deep");
                 g.dstPath = QStringLiteral("Sicherung/Projekte/Kunden/2026");
                 g.startTime = QStringLiteral("2026-03-04T05:06:07Z");
                 g.totalBytes = 123456789;
                 g.transfers = g.totalTransfers = 12;
                 g.errors = 1;
                 g.transferTime = 65.5;
                 TransferredFileDetails f;
                 f.name = QStringLiteral("Übersicht Kostenstelle.md");
                 f.size = f.bytes = 4096;
                 f.startedAt = f.completedAt = g.startTime;
                 JobGroupInfoDialog::show(w, g, QList<TransferredFileDetails>{f});
             }},
        };
    }

    // Saves a picture of the screen for looking at (TIDEWELL_SHOTS).
    static void shoot(QWidget* window, const QString& name) {
        const QString dir = qEnvironmentVariable("TIDEWELL_SHOTS");
        // Returning here, before the wait, means that a run without pictures loses no time.
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        QTest::qWait(300);
        QString file = name;
        // Spaces become underscores and commas go: "de_job wizard, edit" on the smaller screen is
        // saved as 1024x768_de_job_wizard_edit.png.
        file.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(','));
        // Window 0 stands for the whole screen, so the picture also shows the frame and whatever
        // lies behind the window.
        window->screen()->grabWindow(0).save(QStringLiteral("%1/%2x%3_%4.png")
                                                 .arg(dir)
                                                 .arg(g_screen.width())
                                                 .arg(g_screen.height())
                                                 .arg(file));
    }

  private slots:
    void initTestCase() {
        // A skip here skips every test of the class. A machine without the needed programs thus
        // reports a skip, while a window manager that is there but does not start is a failure.
        if (!g_desktop->serverUp())
            QSKIP(qPrintable(QStringLiteral("needs an X server with a window manager: ") + g_desktop->missing()));
        QVERIFY2(g_desktop->windowManagerUp(), "openbox did not take the screen within a minute");
        // On a display of another size every later check would measure against the wrong screen,
        // so the run stops here.
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), g_screen);
        Page::prepareProcess();
        folder = std::make_unique<db_fixture::Folder>();
        prefs = std::make_unique<MemoryPreferenceStore>();
        engine.start();
        const QString names = engine.addFolderRemote(QStringLiteral("names"));
        RcloneEngine::writeFile(names + QStringLiteral("/Übersicht Kostenstelle.md"), "x");
        const QString deep = engine.addFolderRemote(QStringLiteral("deep"));
        RcloneEngine::writeFile(deep + QStringLiteral("/Projekte/Kunden/x.txt"), "x");
        data = engine.dataDir() + QStringLiteral("/jobs");
        RcloneEngine::writeFile(data + QStringLiteral("/src/a.txt"), "alpha");
        test_support::selectLinuxEngine(engine);
        job = savedJob(data + QStringLiteral("/src"), data + QStringLiteral("/dst"),
                       test_support::selectLinuxEngine(engine)->displayName);
        // The job keeps its database id, so the windows for editing, history, schedule and dry run
        // are given a saved job and not a new one.
        job.id.set(test_support::awaitTask(Job::insert(job)));
    }
    // The page goes while the engine and the preferences it was set up with still exist.
    void cleanupTestCase() { page.reset(); }
    // This also runs after a failed check has left the test early, so dialogs still open then do
    // not reach the next language. Setting English again gives the next page the same starting
    // language.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        QTest::qWait(50);
        LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en")));
    }

    void windowsFitTheScreen_data() {
        QTest::addColumn<UILanguage>("language");
        // The language code becomes the row's name, so a single language can be picked on the
        // command line.
        for (UILanguage language : {UILanguage::english, UILanguage::german, UILanguage::japanese})
            QTest::addRow("%s", qPrintable(codeOf(language))) << language;
    }
    // Each window in turn over the main page, as the user opens it.
    void windowsFitTheScreen() {
        QFETCH(UILanguage, language);
        QVERIFY(openPage(language));
        QWidget* main = page->root.get();
        // Faults are collected and reported together at the end, so one window that does not fit
        // does not hide the others.
        QStringList faults;
        // the main page itself, with its jobs area
        for (const QString& misfit : misfits(main)) faults << QStringLiteral("main page: ") + misfit;
        shoot(main, codeOf(language) + QStringLiteral("_main_page"));
        for (const auto& [what, open] : openers()) {
            // Taken anew for each opener: a window counts as opened only if it is missing from
            // this snapshot.
            const QSet<QWidget*> before = shownWindows();
            open(main);
            QWidget* window = nullptr;
            // Openers may show their window later, from the event loop, so the test polls for up
            // to ten seconds. Only a new QDialog is accepted; menus and other popups are ignored.
            QTest::qWaitFor(
                [&] {
                    for (QWidget* w : shownWindows())
                        if (!before.contains(w) && qobject_cast<QDialog*>(w)) window = w;
                    return window != nullptr;
                },
                10000);
            if (!window) {
                faults << what + QStringLiteral(": did not open");
                continue;
            }
            // Until the window is on the screen its frame is not known, and the geometry checks
            // below would mean little. Unlike the other faults, a failure here ends this language
            // at once.
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QWidget* shown = window;
            // The settings show one page at a time: each page is looked at.
            const int pages = qobject_cast<SettingsDialog*>(window)
                                  ? qobject_cast<SettingsDialog*>(window)->tabBar()->count()
                                  : 1;
            // Other windows pass through once under their plain name. The settings pass once for
            // each tab and are numbered from 0, as in "settings 0".
            for (int p = 0; p < pages; ++p) {
                const QString name = pages > 1 ? QStringLiteral("%1 %2").arg(what).arg(p) : what;
                if (auto* settings = qobject_cast<SettingsDialog*>(shown)) {
                    settings->selectTab(p, false);
                    QTest::qWaitFor([&] { return settings->currentTab() == p; });
                }
                // the window settles (the dialogs are put back on the screen once shown)
                QTest::qWait(200);
                // The frame includes the title bar. A dialog 768 high fits a screen of 768 by its
                // contents alone, but not once a title bar is added on top.
                const QRect area = shown->screen()->availableGeometry();
                // Moves go through the window manager and take effect later, so the position gets
                // up to three seconds to become right. A window already in place passes without
                // waiting.
                if (!QTest::qWaitFor([&] { return area.contains(shown->frameGeometry()); }, 3000))
                    faults << QStringLiteral("%1: frame %2,%3 %4x%5 outside %6x%7")
                                  .arg(name)
                                  .arg(shown->frameGeometry().x())
                                  .arg(shown->frameGeometry().y())
                                  .arg(shown->frameGeometry().width())
                                  .arg(shown->frameGeometry().height())
                                  .arg(area.width())
                                  .arg(area.height());
                for (const QString& misfit : misfits(shown)) faults << name + QStringLiteral(": ") + misfit;
                if (language == UILanguage::german)
                    for (const QString& text : textsHolding(shown, kEnglishLeft))
                        faults << name + QStringLiteral(": English left: ") + text;
                shoot(shown, QStringLiteral("%1_%2").arg(codeOf(language), name));
            }
            for (QWidget* w : shownWindows())
                if (!before.contains(w))
                    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            // Equality asks for both: the new windows are gone and the earlier ones are still
            // there. If that does not come about in three seconds the test goes on, and the loop
            // below rejects every dialog still visible.
            QTest::qWaitFor([&] { return shownWindows() == before; }, 3000);
            // a dialog under the one closed (the new connection's manager) closes too
            for (QWidget* w : shownWindows())
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            QTest::qWait(50);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

// One program plays two roles, told apart by TIDEWELL_TEST_SCREEN. Without it, this is the parent,
// which only starts the children and sums up their results. With it, this is a child that runs the
// tests on its own display.
int main(int argc, char** argv) {
    const QString asked = qEnvironmentVariable("TIDEWELL_TEST_SCREEN");
    if (asked.isEmpty()) {
        // Once per screen size, each in a child process with a display of that size.
        QCoreApplication app(argc, argv);
        int result = 0;
        for (const char* size : {"1024x768", "1280x800"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            // The child inherits the whole environment, so TIDEWELL_SHOTS reaches it too.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TIDEWELL_TEST_SCREEN"), QString::fromLatin1(size));
            child.setProcessEnvironment(env);
            // The program's own name is dropped, since start() supplies it; the remaining
            // arguments, such as a test's name, go to each child.
            child.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
            // A child that did not start, crashed or returned anything but 0 counts as failed. The
            // loop still goes on, so the second size is tested even when the first one fails.
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
                child.exitCode() != 0)
                result = 1;
        }
        return result;
    }
    const QStringList parts = asked.split(QLatin1Char('x'));
    // "1024x768" gives 1024 and 768. A missing or unreadable part becomes 0.
    g_screen = QSize(parts.value(0).toInt(), parts.value(1).toInt());
    // The display has to exist before the QApplication below is created, because that is when Qt
    // connects to it.
    const test_support::OwnDesktop desktop(560, g_screen);
    g_desktop = &desktop;
    int result = 0;
    {
        // The inner block destroys the test first and then the application, both while the display
        // is still there. Widgets must not outlive their QApplication, nor the application its X
        // server.
        QApplication app(argc, argv);
        TestWindowsFitScreen test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "test_windows_fit_screen.moc"
