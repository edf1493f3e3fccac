// The job manager, the jobs area and the job history on the real engine and database, started from the main
// page: a saved job run from the manager shows its rows in the jobs area until it has finished; a slowed job is
// cancelled from its row; jobs go to a folder of a remote and come back; duplicates and deletes; the history's
// whole-day filter; the jobs area's refresh pace and its log tab; a job that another window's process runs is
// refused here.
// ctest-resource-lock: engine_bwlimit
// ctest-cost: 33
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>

#include "l10n/localization_scope.h"
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>

#include "app_views.h"
#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/file_operation.h"
#include "controller/job_runner.h"
#include "controller/local_notification.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/task_scheduler.h"
#include "db/database_provider.h"
#include "db/db_job_group_info.h"
#include "db/history.h"
#include "db/job.h"
#include "model/global.h"
#include "model/job_group_manager.h"
#include "platform/preference_store.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/explorer_page.h"
#include "support/rclone_engine.h"
#include "tidewell.h"
#include "util/file_size_formatter.h"
#include "util/secure_shared_preferences.h"
#include "util/ui/dlg_util.h"
#include "util/user_notice.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/jobs/job_history_dlg.h"
#include "view/settings/date_picker_field.h"
#include "view/jobs/job_manager.h"
#include "view/components/custom_tab_item.h"
#include "view/jobs/scheduling_widget.h"
#include "view/folder_pickers/browse_remote_folder_dialog.h"
#include "view/jobs/jobs_area.h"
#include "view/jobs/sync_job_dlg/sync_job_dlg.h"
#include "view/main_page/main_page.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
Job savedJob(const QString& title, const QString& src, const QString& dst, const QString& connection) {
    Job j;
    j.title.set(title);
    j.type.set(Job::kTypeSync);
    j.srcRemote.set("/");
    j.srcPath.set(src);
    j.dstRemote.set("/");
    j.dstPath.set(dst);
    j.configJson.set("{\"createEmptyDir\":false,\"transfers\":1}");
    j.anotherAddTargetList.set("[]");
    j.isChildJob.set("false");
    j.connectionName.set(connection);
    j.created.set("2026-01-02 03:04:05");
    j.lastUpdated.set("2026-01-02 03:04:05");
    return j;
}

// Presses the button of an open choice or alert dialog that reads `label`.
bool pressDialogButton(const QString& label) {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* b = qobject_cast<QAbstractButton*>(w);
        if (b && b->isVisible() && b->text() == label && b->window()->inherits("QDialog")) {
            b->click();
            return true;
        }
    }
    return false;
}
// With TIDEWELL_SHOTS set to a folder, the window and its open dialogs in light and dark, for looking at.
void shoot(Tidewell* root, const QString& name) {
    const QString dir = qEnvironmentVariable("TIDEWELL_SHOTS");
    if (dir.isEmpty()) return;
    const TidewellAppearance before = root->appearance();
    for (const char* mode : {"light", "dark"}) {
        TidewellAppearance a = before;
        a.themeMode = QString::fromLatin1(mode);
        root->setAppearance(a);
        QTest::qWait(100);
        root->grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, name, mode));
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != root && w->isVisible() && w->inherits("QDialog"))
                w->grab().save(QStringLiteral("%1/%2_%3_dialog%4.png").arg(dir, name, mode).arg(n++));
    }
    root->setAppearance(before);
}
bool labelShown(const QString& part) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible() && l->text().contains(part)) return true;
    return false;
}
}  // namespace

class TestJobsScreens : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    std::unique_ptr<db_fixture::Folder> folder;
    // One store for the whole run: the settings controller and the encrypted store keep it.
    MemoryPreferenceStore* prefs = nullptr;
    std::unique_ptr<StateScope> scope;
    std::unique_ptr<Tidewell> root;
    MainPage* page = nullptr;
    QString connection;
    QString data;
    int reschedules = 0;

    // The main page over a new root state, as at a start of the application.
    void openMainPage() {
        root_state::setRootStateRef(nullptr, nullptr);
        root.reset();
        scope = std::make_unique<StateScope>();
        scope->overrideWithValue(sharedPreferencesProvider, static_cast<PreferenceStore*>(prefs));
        app_views::wireViews(scope.get());
        reschedules = 0;
        JobManager::hooks().rescheduleJobs = [this] { ++reschedules; };
        root = std::make_unique<Tidewell>(scope.get());
        page = new MainPage(scope.get());
        root->setMainPage(page);
        root->resize(1400, 900);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        root_state::setRootStateRef(scope.get(), page);
    }
    JobsTabBarView* area() const { return page->findChild<JobsTabBarView*>(); }
    const QList<TransferJob>& rows() const { return area()->content(0)->transferModel()->rows(); }
    qint64 insert(Job j) { return awaitTask(Job::insert(std::move(j))); }
    JobManager* openManager() {
        JobManager* m = JobManager::show(page, scope.get());
        QSignalSpy read(m, &JobManager::jobsRead);
        if (m->isLoading()) read.wait(10000);
        return m;
    }

    // This process takes the places of another Tidewell process on `home`: its database, the program's data
    // folder (where the claims of running jobs lie) and its selected engine, until leaveTheHome().
    QByteArray homeBefore_, dataBefore_;
    QString nameBefore_;
    bool takeTheHomeOf(const test_support::AppHome& home) {
        homeBefore_ = qgetenv("HOME");
        dataBefore_ = qgetenv("XDG_DATA_HOME");
        nameBefore_ = QCoreApplication::applicationName();
        qputenv("HOME", home.dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.dir.path() + "/data").toUtf8());
        QCoreApplication::setApplicationName(QStringLiteral("tidewell"));
        QStandardPaths::setTestModeEnabled(false);
        database_provider::setDatabaseFolderForTests(home.dir.path() + "/Documents");
        awaitTask(database_provider::resetForTests());
        auto store = JsonFilePreferenceStore::open(home.prefsPath());
        auto secure = awaitTask(SecureSharedPreferences::open(*store));
        return secure->writeString(ConnectionController::kSelectedConnectionKey,
                                   QString::fromStdString(engine.connection()->toJson().dump()));
    }
    void leaveTheHome() {
        engine.call("core/bwlimit", Json{{"rate", "off"}});
        qputenv("HOME", homeBefore_);
        if (dataBefore_.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", dataBefore_);
        QCoreApplication::setApplicationName(nameBefore_);
        QStandardPaths::setTestModeEnabled(true);
        database_provider::setDatabaseFolderForTests(folder->path());
        awaitTask(database_provider::resetForTests());
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
        JobStatusNotifier::setTimingsForTests({.queueInterval = 50ms, .fastPoll = 100ms, .slowPoll = 100ms,
                                               .statusInterval = 100ms, .publishDelay = 200ms, .removePathDelay = 10ms});
        job_run::setTimingsForTests({.notificationDelay = 10ms, .startedMessageMs = 100, .statusCheckTimeout = 5000ms});
        prefs = new MemoryPreferenceStore(Json::object());
        QVERIFY(awaitTask(SecureSharedPreferences::getInstance(prefs)));
    }
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        app_wiring::resetForTests();
        MainPage::hooks() = {};
        JobManager::hooks() = {};
        test_support::selectLinuxEngine(engine);  // the first panel shows the local disk
        connection = ConnectionController::instance().selected()->displayName;
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        data = engine.dataDir() + "/" + QString(QTest::currentTestFunction());
        QDir(data).removeRecursively();
        RcloneEngine::writeFile(data + "/src/a.txt", "alpha");
        openMainPage();
    }
    void cleanup() {
        QVERIFY(QTest::qWaitFor([&] {
            JobStatusNotifier* h = scope->read(jobStatusProvider);
            return h->activeJobCount() == 0 && h->queuedJobCount() == 0;
        }, 60000));
        QTest::qWait(300);
        while (pressDialogButton("Close") || pressDialogButton("OK")) QTest::qWait(50);
        root_state::setRootStateRef(nullptr, nullptr);
        root.reset();
        scope.reset();
        folder.reset();
    }

    // Run from the manager: the dialog closes, the jobs area shows the run's row until it has finished, and
    // the row folds open into its file.
    void runFromTheManagerShowsInTheJobsArea() {
        const qint64 id = insert(savedJob("Nightly", data + "/src", data + "/dst", connection));
        insert(savedJob("Elsewhere", data + "/src", data + "/other", "Another engine"));
        JobManager* m = openManager();
        QCOMPARE(m->visibleJobs().size(), 1);
        QCOMPARE(m->runButton()->text(), QStringLiteral("Run"));
        m->handleRowTap(0);
        QCOMPARE(m->selectedJobId(), id);
        shoot(root.get(), "job_manager");
        QSignalSpy started(m, &JobManager::runStarted);
        m->runButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        QVERIFY(QTest::qWaitFor([&] { return !rows().isEmpty() && rows()[0].isFinish; }, 30000));
        QCOMPARE(rows()[0].jobType, QStringLiteral("Sync"));
        QVERIFY(area()->content(0)->transferModel()->isConsistent());
        QVERIFY(QTest::qWaitFor([&] { return rows().size() == 2; }, 10000));  // expanded: its one file
        QCOMPARE(rows()[1].name, QStringLiteral("a.txt"));
        QVERIFY(QFile::exists(data + "/dst/a.txt"));
        QTest::qWait(JobsTabView::kRefreshMs + 100);
        QVERIFY(area()->content(0)->table()->isVisible());
        // folding it shut through its toggle
        const QModelIndex toggle = area()->content(0)->transferModel()->index(0, JobTransferModel::expand);
        area()->content(0)->onTransferCellPressed(toggle);
        QVERIFY(QTest::qWaitFor([&] { return rows().size() == 1; }, 10000));
        shoot(root.get(), "jobs_area_finished");
    }

    // A local folder reads the same, from "/", in the four places that name it: the jobs area's row of a copy
    // made in the local-disk tab (whose double click opens that tab again), the job manager's row of a saved
    // job, the folder picker's name of the disk and the one-time Sync's source, opened from the menu on the
    // local-disk tab. A job stored with its local folder written without the "/" runs on that folder (the
    // engine's working folder is elsewhere).
    void localFoldersReadTheSameEverywhere() {
        RcloneEngine::writeFile(data + "/dst/keep.txt", "k");
        ExplorerPanelView* first = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            first = ExplorerPanelView::panelAt(0);
            return first && !first->tabs().isEmpty() && first->tabs().first()->isLocal() && first->shownView();
        }, 20000));
        ExplorerView* local = first->shownView();
        QVERIFY(test_support::listLoaded(local->listView()));
        local->pathField()->setFocus();
        local->pathField()->setText(data);
        QTest::keyClick(local->pathField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(local->selectedFolder()->Path, data.mid(1), 10000);
        ExplorerListView* list = local->listView();
        QVERIFY(test_support::listLoaded(list));
        QTRY_VERIFY(test_support::rowNamed(list, "src") >= 0 && test_support::rowNamed(list, "dst") >= 0);

        // 1. the jobs area
        const FileItemRef src = list->children()[test_support::rowNamed(list, "src")];
        const FileItemRef dst = list->children()[test_support::rowNamed(list, "dst")];
        QVERIFY(awaitTask(FileOperation::copyFileItems(scope.get(), {src}, dst)) > 0);
        QVERIFY(QTest::qWaitFor([&] { return !rows().isEmpty() && rows()[0].isFinish; }, 30000));
        QVERIFY(QFile::exists(data + "/dst/src/a.txt"));
        JobTransferModel* transfers = area()->content(0)->transferModel();
        QCOMPARE(transfers->index(0, JobTransferModel::source).data().toString(), data + "/src");
        QCOMPARE(transfers->index(0, JobTransferModel::destination).data().toString(), data + "/dst");
        QTableView* table = area()->content(0)->table();
        const QRect cell = table->visualRect(transfers->index(0, JobTransferModel::job));
        // (the area refreshes its rows every few hundred ms: a double click that a refresh split, which the
        // table never took for one, is made again)
        const auto opened = [] { return ExplorerPanelView::panelAt(1) && ExplorerPanelView::panelAt(1)->shownView(); };
        QSignalSpy doubleClicked(table, &QTableView::doubleClicked);
        for (int attempt = 0; attempt < 5 && doubleClicked.isEmpty(); ++attempt) {
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            QCoreApplication::processEvents();
        }
        QVERIFY(!doubleClicked.isEmpty());
        QVERIFY(QTest::qWaitFor(opened, 20000));
        for (int i = 0; i < 2; ++i) {
            ExplorerPanelView* panel = ExplorerPanelView::panelAt(i);
            QVERIFY2(panel->tabs()[panel->selectedTabIndex()]->isLocal(), qPrintable(QString::number(i)));
            for (const auto& tab : panel->tabs()) QVERIFY(tab->isLocal() || !tab->rootItems.first()->name.startsWith('/'));
        }

        // 2. the job manager, and a job stored without the "/" that runs on the folder it names
        insert(savedJob("Named", data + "/src", data + "/dst2", connection));
        const qint64 bare = insert(savedJob("Bare", data.mid(1) + "/src", data.mid(1) + "/dst3", connection));
        JobManager* m = openManager();
        QTableView* jobTable = m->findChild<QTableView*>("jobTable");
        QVERIFY(jobTable);
        QStringList sources, destinations;
        for (int r = 0; r < jobTable->model()->rowCount(); ++r) {
            sources << jobTable->model()->index(r, JobListModel::source).data().toString();
            destinations << jobTable->model()->index(r, JobListModel::destination).data().toString();
        }
        QCOMPARE(sources, (QStringList{data + "/src", data + "/src"}));
        QVERIFY(destinations.contains(data + "/dst3"));
        for (int r = 0; r < m->visibleJobs().size(); ++r)
            if (m->visibleJobs()[r].id.value() == std::optional<qint64>(bare)) m->handleRowTap(r);
        QCOMPARE(m->selectedJobId(), bare);
        m->runButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(data + "/dst3/a.txt"); }, 30000));
        m->close();
        QVERIFY(QTest::qWaitFor([&] {
            JobStatusNotifier* h = scope->read(jobStatusProvider);
            return h->activeJobCount() == 0 && h->queuedJobCount() == 0;
        }, 30000));

        // 3 and 4. the one-time Sync from the menu, on the local-disk tab at "src", and its folder picker
        first->selectTab(0);
        local->pathField()->setFocus();
        local->pathField()->setText(data + "/src");
        QTest::keyClick(local->pathField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(local->selectedFolder()->Path, data.mid(1) + "/src", 10000);
        QWidget* home = page->findChild<QWidget*>("menuTitle0");
        QVERIFY(home);
        QTest::mouseClick(home, Qt::LeftButton);
        QWidget* sync = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            for (QWidget* w : page->findChildren<QWidget*>("menuSync"))
                if (w->isVisible()) sync = w;
            return sync != nullptr;
        }, 10000));
        QTest::mouseClick(sync, Qt::LeftButton);
        SyncJobDlg* wizard = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (wizard = root->findChild<SyncJobDlg*>()) && wizard->isVisible(); }, 10000));
        QCOMPARE(wizard->findChild<QWidget*>("sourceRow")->findChild<QLabel*>("storageText")->toolTip(), data + "/src");
        auto* select = wizard->findChild<QWidget*>("sourceRow")->findChild<QPushButton*>("selectButton");
        QTest::mouseClick(select, Qt::LeftButton);
        BrowseRemoteFolderDialog* picker = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (picker = wizard->findChild<BrowseRemoteFolderDialog*>()) && picker->isVisible(); }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(picker->remoteListView()->model()->rowCount() > 0, 10000);
        QCOMPARE(picker->remoteListView()->model()->index(0, 0).data().toString(), QStringLiteral("Local Disk (/)"));
        picker->findChild<QPushButton*>("cancelButton")->click();
        QTRY_VERIFY(!picker->isVisible());
        wizard->reject();
    }

    // The name cell: the title above the remote icons, the repeat icon of a scheduled job opening its schedule
    // view; a month chosen there is where the manager's next schedule view starts.
    void repeatIconOpensTheScheduleViewOnTheMonthChosenLast() {
        Job j = savedJob("Monthly", data + "/src", data + "/dst", connection);
        j.configJson.set("{\"createEmptyDir\":false,\"enableScheduling\":true,\"minutes\":\"0\",\"hours\":\"9\","
                         "\"daysOfWeek\":\"\",\"daysOfMonth\":\"1\",\"months\":\"\"}");
        insert(j);
        JobManager* m = openManager();
        const QModelIndex cell = m->model()->index(0, JobListModel::name);
        QCOMPARE(cell.data().toString(), QStringLiteral("Monthly"));
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("Monthly"));
        QCOMPARE(cell.data(JobListModel::RemotesRole).toStringList(), (QStringList{"/", "/"}));
        QVERIFY(cell.data(JobListModel::ScheduledRole).toBool());
        const auto openedView = [] {
            SchedulingDialog* found = nullptr;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* d = qobject_cast<SchedulingDialog*>(w); d && d->isVisible()) found = d;
            return found;
        };
        QTableView* table = m->table();
        const QPoint icon = JobListModel::repeatIconRect(table->visualRect(cell)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, icon);
        SchedulingDialog* view = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (view = openedView()) != nullptr; }, 10000));
        QCOMPARE(view->preview().selectedMonthIndex, 0);
        const QList<CustomTabItem*> tabs = view->previewView()->tabStrip()->findChildren<CustomTabItem*>();
        QVERIFY(tabs.size() >= 3);
        QTest::mouseClick(tabs[2], Qt::LeftButton);
        const QDate third = view->preview().months.value(2);
        QCOMPARE(view->preview().selectedMonthIndex, 2);
        view->close();
        QVERIFY(QTest::qWaitFor([&] { return openedView() == nullptr; }, 10000));
        // Again, from the upcoming time: the view starts on the third month.
        const QModelIndex upcoming = m->model()->index(0, JobListModel::upcoming);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(upcoming).center());
        QVERIFY(QTest::qWaitFor([&] { return (view = openedView()) != nullptr; }, 10000));
        QCOMPARE(view->preview().selectedMonthIndex, 2);
        QCOMPARE(view->previewView()->calendar()->monthShown(), third.month());
        view->close();
    }

    // The manager moves with its title row dragged by the pointer.
    void theManagerIsDraggedByItsTitle() {
        JobManager* m = openManager();
        QWidget* dialog = m->window();
        auto* title = dialog->findChild<QWidget*>("jobManagerTitle");
        QVERIFY(title);
        const QPoint before = dialog->pos();
        QTest::mousePress(title, Qt::LeftButton, {}, QPoint(20, 10));
        QTest::mouseMove(title, QPoint(80, 50));
        QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(80, 50));
        QCOMPARE(dialog->pos(), before + QPoint(60, 40));
        dialog->close();
    }

    // A job slowed by the engine's bandwidth limit is cancelled from its row: Proceed stops it. While it runs,
    // the file in flight reads as being copied and the one copied already as done; once stopped, the job and
    // its file show how far they got, and the file's reason reads in full.
    void cancelASlowedJob() {
        RcloneEngine::writeFile(data + "/src/big.bin", QByteArray(4 * 1024 * 1024, 'x'));
        QCOMPARE(engine.call("core/bwlimit", Json{{"rate", "64k"}}).first, 200);
        Job slow = savedJob("Slow", data + "/src", data + "/slow", connection);
        slow.configJson.set("{\"createEmptyDir\":false,\"transfers\":2}");
        const qint64 id = insert(slow);
        JobManager* m = openManager();
        m->handleRowTap(0);
        QCOMPARE(m->selectedJobId(), id);
        m->runButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !rows().isEmpty() && !rows()[0].isFinish && rows()[0].jobId > 0; }, 20000));
        JobTransferModel* model = area()->content(0)->transferModel();
        const auto rowOf = [&](const QString& name) {
            for (int r = 0; r < model->rowCount(); ++r)
                if (model->rows()[r].isChild && model->rows()[r].name == name) return r;
            return -1;
        };
        const auto cell = [&](const QString& name, int column, int role = Qt::DisplayRole) {
            const int r = rowOf(name);
            return r < 0 ? QString() : model->index(r, column).data(role).toString();
        };
        // Both files show, the small one copied and the big one under way.
        QVERIFY(QTest::qWaitFor([&] {
            const int big = rowOf("big.bin");
            return cell("a.txt", JobTransferModel::status) == "Success" && big >= 0 && model->rows()[big].bytes > 0;
        }, 20000));
        QTest::qWait(JobsTabView::kRefreshMs + 200);
        shoot(root.get(), "jobs_area_running");
        // Still copying: its row says so, whatever share is done.
        QCOMPARE(model->index(0, JobTransferModel::status).data().toString(), QStringLiteral("Running"));
        QCOMPARE(cell("big.bin", JobTransferModel::status), QStringLiteral("Copying"));
        QCOMPARE(cell("a.txt", JobTransferModel::status), QStringLiteral("Success"));
        const QModelIndex cancel = area()->content(0)->transferModel()->index(0, JobTransferModel::action);
        QCOMPARE(cancel.data(Qt::ToolTipRole).toString(), QStringLiteral("Cancel"));
        area()->content(0)->onTransferCellPressed(cancel);
        QVERIFY(QTest::qWaitFor([] { return labelShown("Cancelling the job will cancel all tasks"); }, 10000));
        QVERIFY(pressDialogButton("Proceed"));
        QVERIFY(QTest::qWaitFor([&] { return !rows().isEmpty() && rows()[0].isFinish; }, 30000));
        engine.call("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(!QFile::exists(data + "/slow/big.bin"));
        QVERIFY(QTest::qWaitFor([&] {
            const QList<History> h = awaitTask(History::getHistoryOfJob(id));
            return !h.isEmpty() && h.first().status.valueOr("running") == "error";
        }, 20000));
        // Shown as stopped, with a reason the user reads, in the row, its files and the run's history.
        QVERIFY(QTest::qWaitFor([&] {
            return model->rowCount() > 0 && model->index(0, JobTransferModel::status).data().toString() == "Cancelled";
        }, 10000));
        QCOMPARE(model->index(0, JobTransferModel::status).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("The job was stopped before it finished."));
        for (int r = 0; r < model->rowCount(); ++r)
            QVERIFY(!model->index(r, JobTransferModel::status).data().toString().contains("context canceled"));
        // How far it got: part of the 4 MB, not a full bar.
        const QString share = model->index(0, JobTransferModel::percentage).data().toString();
        QVERIFY2(share.endsWith('%') && share.chopped(1).toDouble() > 0 && share.chopped(1).toDouble() < 100, qPrintable(share));
        const double bar = model->index(0, JobTransferModel::progress).data(JobTransferModel::ProgressRole).toDouble();
        QVERIFY2(bar > 0 && bar < 1, qPrintable(QString::number(bar)));
        const QString planned = FileSizeFormatter::readableFileSize(qint64(4 * 1024 * 1024 + 5));
        QVERIFY2(model->index(0, JobTransferModel::received).data().toString().endsWith(" / " + planned),
                 qPrintable(model->index(0, JobTransferModel::received).data().toString()));
        QCOMPARE(model->index(0, JobTransferModel::files).data().toString(), QStringLiteral("1/2"));
        // The stopped file: a short state, and its reason in full where the pointer rests on it.
        QVERIFY(QTest::qWaitFor([&] { return cell("big.bin", JobTransferModel::status) == "Cancelled"; }, 10000));
        const QString reason = cell("big.bin", JobTransferModel::status, Qt::ToolTipRole);
        const QString whole = FileSizeFormatter::readableFileSize(qint64(4 * 1024 * 1024));
        QVERIFY2(reason.startsWith("The job was stopped before it finished.\nOnly ") &&
                     reason.endsWith(" of " + whole + " were copied."),
                 qPrintable(reason));
        QCOMPARE(cell("a.txt", JobTransferModel::status), QStringLiteral("Success"));
        // Nothing is under way any more: no speed and no time left, for the job and for the stopped file.
        QCOMPARE(model->index(0, JobTransferModel::speed).data().toString(), QStringLiteral("-"));
        QCOMPARE(model->index(0, JobTransferModel::timeLeft).data().toString(), QStringLiteral("-"));
        QCOMPARE(cell("big.bin", JobTransferModel::speed), QStringLiteral("-"));
        QCOMPARE(cell("big.bin", JobTransferModel::timeLeft), QStringLiteral("-"));
        QCOMPARE(cell("a.txt", JobTransferModel::timeLeft), QStringLiteral("-"));
        const QString details = awaitTask(History::getHistoryOfJob(id)).first().failureDetails.valueOr("");
        QVERIFY2(!details.contains("context canceled"), qPrintable(details));
        shoot(root.get(), "jobs_area_cancelled");
    }

    // Run on a job that runs already: after Proceed the new run starts only once the engine has stopped the
    // running one.
    void runAgainWaitsUntilTheRunningJobStopped() {
        RcloneEngine::writeFile(data + "/src/big.bin", QByteArray(4 * 1024 * 1024, 'y'));
        QCOMPARE(engine.call("core/bwlimit", Json{{"rate", "64k"}}).first, 200);
        insert(savedJob("Slow", data + "/src", data + "/slow", connection));
        JobManager* m = openManager();
        m->handleRowTap(0);
        m->runButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !m->runningEngineJobIds().isEmpty(); }, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(m->runButton()->text(), QStringLiteral("Running"), 10000);
        const qint64 first = m->runningEngineJobIds().first();
        std::optional<bool> firstFinishedAtStart;
        connect(m, &JobManager::runStarted, this, [&] {
            firstFinishedAtStart = engine.call("job/status", Json{{"jobid", first}}).second.value("finished", false);
        });
        m->runButton()->click();
        QVERIFY(QTest::qWaitFor([] { return labelShown("The job is already in progress."); }, 10000));
        QVERIFY(pressDialogButton("Proceed"));
        QVERIFY(QTest::qWaitFor([&] { return firstFinishedAtStart.has_value(); }, 30000));
        QCOMPARE(*firstFinishedAtStart, true);
        engine.call("core/bwlimit", Json{{"rate", "off"}});
    }

    // Run pressed again while a bidirectional run is still in its deletion check (a dry run, no engine job to
    // follow yet) finds the job running and asks; Cancel leaves the one run, which ends without a second run
    // reaching the engine beside it.
    void runAgainDuringTheCheckFindsTheJobRunning() {
        Job bisync = savedJob("Both ways", data + "/src", data + "/both", connection);
        bisync.type.set(Job::kTypeBisync);
        QVERIFY(QDir().mkpath(data + "/both"));
        const qint64 id = insert(bisync);
        QVERIFY(job_run::runSync(awaitTask(Job::get(id)), scope.get(), {.withResync = true}));
        const auto runs = [&] { return awaitTask(History::getHistoryOfJob(id)); };
        const auto ended = [&](int n) {
            const QList<History> h = runs();
            return h.size() == n && h.last().status.valueOr("running") != "running";
        };
        QVERIFY(QTest::qWaitFor([&] { return ended(1); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 30000));
        RcloneEngine::writeFile(data + "/src/later.txt", "later");

        JobManager* m = openManager();
        m->handleRowTap(0);
        QSignalSpy started(m, &JobManager::runStarted);
        m->runButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return started.size() == 1; }, 10000));
        m->runButton()->click();
        QVERIFY(QTest::qWaitFor([] { return labelShown("The job is already in progress."); }, 10000));
        QVERIFY(pressDialogButton("Cancel"));
        QVERIFY(QTest::qWaitFor([&] { return ended(2); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 30000));
        QCOMPARE(started.size(), 1);
        QCOMPARE(runs().size(), 2);
        QCOMPARE(runs().last().status.valueOr(""), QString("completed"));
        QVERIFY(QFile::exists(data + "/both/later.txt"));
    }

    // Another window of this connection, a Tidewell process of its own on the same database and engine, runs
    // the bidirectional job (its scheduler starts it on the whole minute, and the engine's bandwidth limit holds
    // its copy): Run pressed here meanwhile is refused with the manager's message, and nothing of this window
    // reaches the engine; the job has the other window's run only. The other window's scheduler clock has its
    // first whole minute a few seconds after it begins to wait, so that the test waits for the window's start
    // and those seconds, not for the wall clock's next minute.
    void runInAnotherWindowRefusesRunHere() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("TIDEWELL_APP")), "TIDEWELL_APP is not set");
        test_support::AppHome home;
        const auto restore = qScopeGuard([&] { leaveTheHome(); });
        QVERIFY(takeTheHomeOf(home));

        // Scheduled every minute; its first run (with --resync) is this window's, before the other one starts.
        Job bisync = savedJob("Both ways", data + "/src", data + "/both", connection);
        bisync.type.set(Job::kTypeBisync);
        bisync.configJson.set("{\"createEmptyDir\":false,\"transfers\":1,\"enableScheduling\":true,\"minutes\":\"\","
                              "\"hours\":\"\",\"daysOfWeek\":\"\",\"daysOfMonth\":\"\",\"months\":\"\"}");
        QVERIFY(QDir().mkpath(data + "/both"));
        const qint64 id = insert(bisync);
        const auto runs = [&] { return awaitTask(History::getHistoryOfJob(id)); };
        const auto ended = [&](int n) {
            const QList<History> h = runs();
            return h.size() == n && h.last().status.valueOr("running") != "running";
        };
        QVERIFY(job_run::runSync(awaitTask(Job::get(id)), scope.get(), {.withResync = true}));
        QVERIFY(QTest::qWaitFor([&] { return ended(1); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 30000));
        // The limit holds the copy for minutes; its bucket fills while the engine waits for the other window's
        // start and minute (16 kB a second), far less than the file. (A lower limit holds up the read under way
        // when it is lifted for as long as that read takes at the limit: half a minute at 1 kB a second.)
        RcloneEngine::writeFile(data + "/src/big.bin", QByteArray(4 * 1024 * 1024, 'x'));
        engine.call("core/bwlimit", Json{{"rate", "16k"}});
        // The engine's groups that copy big.bin: one for each run that has reached it.
        const auto copying = [&] {
            QStringList groups;
            for (const Json& t : engine.call("core/stats", Json::object()).second.value("transferring", Json::array()))
                if (t.value("name", std::string()) == "big.bin") groups << QString::fromStdString(t.value("group", std::string()));
            return groups;
        };

        test_support::AppProcess other(home, {}, [] {
            QProcessEnvironment e;
            e.insert(QStringLiteral("TIDEWELL_LOG_STDERR"), QStringLiteral("1"));
            e.insert(QStringLiteral("TIDEWELL_SCHEDULER_LEAD_MS"), QStringLiteral("3000"));
            return e;
        }());
        QVERIFY(other.process.waitForStarted(10000));
        const QString claim = task_scheduler::claimsFolderFor(database_provider::getDatabasePath()) +
                              QStringLiteral("/runs/job-%1.claim").arg(id);
        // Its run is copying (held by the limit) with its claim made.
        QVERIFY2(QTest::qWaitFor([&] { return copying().size() == 1 && runs().size() == 2; }, 100000),
                 other.process.readAllStandardError().right(800).constData());
        const QStringList theirs = copying();

        // The dialogs that start-up installs, as in the other window.
        dlg_util::DialogNoticePresenter presenter;
        user_notice::install(&presenter);
        const auto uninstall = qScopeGuard([] { user_notice::install(nullptr); });
        JobManager* m = openManager();
        m->handleRowTap(0);
        QSignalSpy started(m, &JobManager::runStarted);
        QTest::mouseClick(m->runButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([] {
            return labelShown("The job is already running in another window of this connection");
        }, 10000));
        // Refused before anything was sent: the engine runs the other window's copy only.
        QCOMPARE(copying(), theirs);
        QVERIFY(pressDialogButton("OK"));
        QCOMPARE(started.size(), 0);
        QCOMPARE(runs().size(), 2);

        engine.call("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(QTest::qWaitFor([&] {
            const QList<History> h = runs();
            return h.size() >= 2 && h[1].status.valueOr("running") != "running" && !QFile::exists(claim);
        }, 60000));
        // Ended before its scheduler's next minute (a minute after its first) can start it again.
        other.process.kill();
        QVERIFY(other.process.waitForFinished(10000));
        QCOMPARE(runs()[1].status.valueOr(""), QString("completed"));
        QVERIFY(QFile::exists(data + "/both/big.bin"));
        QCOMPARE(job_run::runPlace(id), job_run::RunPlace::none);
    }

    // Another window of this connection, a Tidewell process of its own on the same database and engine, is
    // killed (SIGKILL) while its scheduled run copies: Run pressed here is refused, and nothing of this window
    // reaches the engine, while the engine still runs that copy; this window follows the left run to its end,
    // records it and stores its group, and the job is free again afterwards.
    void aKilledWindowsRunIsNotStartedTwice() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("TIDEWELL_APP")), "TIDEWELL_APP is not set");
        test_support::AppHome home;
        const auto restore = qScopeGuard([&] { leaveTheHome(); });
        QVERIFY(takeTheHomeOf(home));
        Job job = savedJob("Killed window", data + "/src", data + "/killed", connection);
        job.configJson.set("{\"createEmptyDir\":false,\"transfers\":1,\"enableScheduling\":true,\"minutes\":\"\","
                           "\"hours\":\"\",\"daysOfWeek\":\"\",\"daysOfMonth\":\"\",\"months\":\"\"}");
        const qint64 id = insert(job);
        const auto runs = [&] { return awaitTask(History::getHistoryOfJob(id)); };
        RcloneEngine::writeFile(data + "/src/big.bin", QByteArray(4 * 1024 * 1024, 'x'));
        engine.call("core/bwlimit", Json{{"rate", "16k"}});
        const auto copying = [&] {
            QStringList groups;
            for (const Json& t : engine.call("core/stats", Json::object()).second.value("transferring", Json::array()))
                if (t.value("name", std::string()) == "big.bin") groups << QString::fromStdString(t.value("group", std::string()));
            return groups;
        };
        {
            test_support::AppProcess other(home, {}, [] {
                QProcessEnvironment e;
                e.insert(QStringLiteral("TIDEWELL_LOG_STDERR"), QStringLiteral("1"));
                e.insert(QStringLiteral("TIDEWELL_SCHEDULER_LEAD_MS"), QStringLiteral("3000"));
                return e;
            }());
            QVERIFY(other.process.waitForStarted(10000));
            // Its run is copying (held by the limit), recorded with its engine job.
            QVERIFY2(QTest::qWaitFor([&] {
                const QList<History> h = runs();
                return copying().size() == 1 && h.size() == 1 && h.first().engineJobStart.value();
            }, 100000), other.process.readAllStandardError().right(800).constData());
            other.process.kill();
            QVERIFY(other.process.waitForFinished(10000));
        }
        const QStringList theirs = copying();
        QCOMPARE(theirs.size(), 1);
        const qint64 engineJob = runs().first().engineJobId.valueOr(-1);

        dlg_util::DialogNoticePresenter presenter;
        user_notice::install(&presenter);
        const auto uninstall = qScopeGuard([] { user_notice::install(nullptr); });
        JobManager* m = openManager();
        m->handleRowTap(0);
        QSignalSpy started(m, &JobManager::runStarted);
        QTest::mouseClick(m->runButton(), Qt::LeftButton);
        // Refused as running elsewhere, or, once this window follows the left run, asked about with no answer.
        QVERIFY(QTest::qWaitFor([] {
            return labelShown("The job is already running in another window") || labelShown("The job is already in progress");
        }, 10000));
        if (!pressDialogButton("OK")) QVERIFY(pressDialogButton("Cancel"));
        QTest::qWait(300);
        QCOMPARE(copying(), theirs);
        QCOMPARE(started.size(), 0);
        QCOMPARE(runs().size(), 1);

        // This window follows the left run to its end.
        QVERIFY(QTest::qWaitFor([&] { return scope->read(jobStatusProvider)->isFollowed(engineJob); }, 15000));
        engine.call("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(QTest::qWaitFor([&] { return runs().first().status.valueOr("running") != "running"; }, 60000));
        QCOMPARE(runs().size(), 1);
        QCOMPARE(runs().first().status.valueOr(""), QString("completed"));
        QVERIFY(QTest::qWaitFor([&] {
            return awaitTask(DbJobGroupInfo::getByJobGroupIdString(QStringLiteral("job/%1").arg(engineJob))).has_value();
        }, 15000));
        QVERIFY(QFile::exists(data + "/killed/big.bin"));
        QVERIFY(QTest::qWaitFor([&] { return job_run::runPlace(id) == job_run::RunPlace::none; }, 15000));
    }

    // A sync with nothing to copy ends done, not at 0 %; the open manager shows the run's last execution
    // without a click.
    void nothingToCopyEndsDoneAndStampsTheManager() {
        QVERIFY(QDir().mkpath(data + "/empty"));
        const qint64 id = insert(savedJob("Nothing", data + "/empty", data + "/dst", connection));
        JobManager* m = openManager();
        const QModelIndex stamp = m->model()->index(0, JobListModel::lastExecution);
        QCOMPARE(stamp.data().toString(), QString());
        QVERIFY(job_run::runSync(awaitTask(Job::get(id)), scope.get()));
        QVERIFY(QTest::qWaitFor([&] { return !rows().isEmpty() && rows()[0].isFinish; }, 30000));
        JobTransferModel* model = area()->content(0)->transferModel();
        QVERIFY(QTest::qWaitFor([&] { return model->rowCount() > 0 && model->rows()[0].isFinish; }, 10000));
        QCOMPARE(model->index(0, JobTransferModel::status).data().toString(), QStringLiteral("Success"));
        QCOMPARE(model->index(0, JobTransferModel::percentage).data().toString(), QStringLiteral("100.0%"));
        QCOMPARE(model->index(0, JobTransferModel::progress).data(JobTransferModel::ProgressRole).toDouble(), 1.0);
        QVERIFY(QTest::qWaitFor([&] { return !m->model()->index(0, JobListModel::lastExecution).data().toString().isEmpty(); }, 10000));
        QCOMPARE(m->model()->index(0, JobListModel::lastExecution).data().toString(),
                 awaitTask(Job::get(id)).lastExecution.valueOr("").left(16));
    }

    // A run that the runner refuses says why where Run was pressed; the manager stays open and nothing runs.
    void refusedRunTellsWhy_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("srcRemote");
        QTest::addColumn<QString>("reason");
        QTest::newRow("settings without createEmptyDir") << "{\"transfers\":1}" << "/" << "its settings cannot be read";
        QTest::newRow("path starting with -") << "{\"createEmptyDir\":false}" << "-x" << "starts with \"-\"";
    }
    void refusedRunTellsWhy() {
        QFETCH(QString, config);
        QFETCH(QString, srcRemote);
        QFETCH(QString, reason);
        Job j = savedJob("Refused", data + "/src", data + "/dst", connection);
        j.srcRemote.set(srcRemote);
        j.configJson.set(config);
        insert(j);
        // The dialogs that start-up installs, for this test alone (elsewhere a started run would close the
        // manager under the test's feet).
        dlg_util::DialogNoticePresenter presenter;
        user_notice::install(&presenter);
        const auto uninstall = qScopeGuard([] { user_notice::install(nullptr); });
        JobManager* m = openManager();
        m->handleRowTap(0);
        m->runButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return labelShown("The job cannot run") && labelShown(reason); }, 10000));
        QVERIFY(m->isVisible());
        QVERIFY(rows().isEmpty());
        QVERIFY(pressDialogButton("OK"));
    }

    // A bidirectional job that never ran asks for --resync first; Cancel runs nothing.
    void firstBisyncRunAsksForResync() {
        Job bisync = savedJob("Both ways", data + "/src", data + "/other", connection);
        bisync.type.set(Job::kTypeBisync);
        insert(bisync);
        JobManager* m = openManager();
        m->handleRowTap(0);
        QSignalSpy started(m, &JobManager::runStarted);
        m->runButton()->click();
        QVERIFY(QTest::qWaitFor([] { return labelShown("This is the first run of the bisync job."); }, 10000));
        QVERIFY(labelShown("What is --resync option?"));
        QVERIFY(labelShown("https://rclone.org/bisync/"));
        QVERIFY(pressDialogButton("Cancel"));
        QTest::qWait(300);
        QCOMPARE(started.size(), 0);
    }

    // Every job goes to a folder of a remote and comes back as new jobs with unique titles; the local files
    // are gone afterwards and the scheduler follows each change.
    void exportToARemoteFolderAndImportBack() {
        const QString remoteFolder = engine.addFolderRemote("exports");
        // "Nightly" has a second destination: a child job of its title, linked both ways.
        const qint64 nightly = insert(savedJob("Nightly", data + "/src", data + "/dst", connection));
        Job second = savedJob("Nightly", data + "/src", data + "/dst3", connection);
        second.isChildJob.set("true");
        second.anotherAddTargetList.setNull();
        second.parentId.set(QString::number(nightly));
        const qint64 secondId = insert(second);
        Job link;
        link.id.set(nightly);
        link.anotherAddTargetList.set(QStringLiteral("[%1]").arg(secondId));
        awaitTask(Job::update(link));
        Job weekly = savedJob("Weekly", data + "/src", data + "/dst2", connection);
        weekly.configJson.set("{\"createEmptyDir\":false,\"enableScheduling\":true,\"minutes\":\"\"}");
        weekly.lastExecution.set("2026-02-03 04:05:06");
        insert(weekly);
        JobManager::hooks().askExportFileName = [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return QString("all jobs"); };
        JobManager::hooks().pickRemote = [](QWidget*, RemotePickRequest request) -> QCoro::Task<std::optional<FileItem>> {
            FileItem item;
            item.Remote = QStringLiteral("exports");
            item.Path = request.pickFolder ? QString() : QStringLiteral("all jobs.json");
            item.Name = request.pickFolder ? QStringLiteral("exports") : QStringLiteral("all jobs.json");
            item.IsDir = request.pickFolder;
            co_return item;
        };
        JobManager* m = openManager();
        awaitTask(m->exportData());
        QVERIFY(QFile::exists(remoteFolder + "/all jobs.json"));
        QVERIFY(QTest::qWaitFor([] { return labelShown("Current job configs saved successfully."); }, 10000));
        QVERIFY(!QFile::exists(QDir(Global::tempFolder()).filePath("all jobs.json")));
        QVERIFY(pressDialogButton("Close"));

        QSignalSpy read(m, &JobManager::jobsRead);
        awaitTask(m->importData());
        QVERIFY(QTest::qWaitFor([] { return labelShown("Job imported successfully."); }, 10000));
        QVERIFY(!read.isEmpty() || read.wait(10000));  // the list may have been read again already
        QStringList titles;
        for (const Job& j : m->visibleJobs()) titles << j.title.valueOr("");
        QCOMPARE(titles, (QStringList{"Nightly", "Weekly", "Nightly (1)", "Weekly (1)"}));
        // A shared file's every-minute sync waits for the user to turn it on, and the user is told.
        QVERIFY(labelShown("The schedules of the imported jobs are off."));
        const Job copy = m->visibleJobs()[3];
        QVERIFY(copy.configJson.valueOr("").contains("\"enableScheduling\":false"));
        QCOMPARE(m->model()->index(3, JobListModel::upcoming).data().toString(), QStringLiteral("Unscheduled"));
        QCOMPARE(m->model()->index(3, JobListModel::lastExecution).data().toString(), QString());
        // The copy of "Nightly" brings its own second destination, under its own title.
        const QList<Job> copied = awaitTask(Job::getChildJobs(m->visibleJobs()[2]));
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied[0].dstPath.value(), std::optional<QString>(data + "/dst3"));
        QCOMPARE(copied[0].title.value(), std::optional<QString>("Nightly (1)"));
        QCOMPARE(reschedules, 1);
        QVERIFY(pressDialogButton("Close"));
        // the originals can still be saved under their own titles
        for (const Job& j : m->visibleJobs().mid(0, 2)) QVERIFY(awaitTask(Job::isJobNameUnique(*j.title.value(), j.id.value())));

        // a file that is not a list of jobs is refused with its reason, and stores nothing
        RcloneEngine::writeFile(remoteFolder + "/all jobs.json", "{\"not\": \"a list\"}");
        awaitTask(m->importData());
        QVERIFY(QTest::qWaitFor([] { return labelShown("does not hold a list of jobs"); }, 10000));
        QCOMPARE(awaitTask(Job::getAll()).size(), 6);
    }

    // A duplicate's title is unique over every connection's jobs; a delete takes the child jobs and history
    // with it; both reschedule.
    void duplicateAndDelete() {
        const qint64 id = insert(savedJob("Backup", data + "/src", data + "/dst", connection));
        insert(savedJob("Backup (1)", data + "/src", data + "/x", "Another engine"));
        Job child = savedJob("Backup", data + "/src", data + "/dst2", connection);
        child.isChildJob.set("true");
        child.parentId.set(QString::number(id));
        child.anotherAddTargetList.setNull();
        const qint64 childId = insert(child);
        Job link;
        link.id.set(id);
        link.anotherAddTargetList.set(QStringLiteral("[%1]").arg(childId));
        awaitTask(Job::update(link));
        History h;
        h.jobId.set(childId);
        h.status.set("completed");
        awaitTask(History::insert(h));

        JobManager* m = openManager();
        m->handleRowTap(0);
        awaitTask(m->duplicateSelected());
        QCOMPARE(m->visibleJobs().size(), 2);
        QCOMPARE(m->visibleJobs()[1].title.value(), std::optional<QString>("Backup (2)"));
        QCOMPARE(reschedules, 1);
        m->toggleExpand(*m->visibleJobs()[1].id.value());
        QCOMPARE(m->visibleJobs().size(), 3);  // the copy's own child

        awaitTask(m->deleteSelectedNow());
        QCOMPARE(reschedules, 2);
        QVERIFY(!m->selectedJob());
        QCOMPARE(awaitTask(Job::get(childId)).id.value(), std::nullopt);
        QVERIFY(awaitTask(History::getHistoryOfJob(childId)).isEmpty());
        QCOMPARE(m->visibleJobs().size(), 2);  // the copy and its child, expanded
    }

    // Whole days: Today shows the run of the day's last second and not the one of the day before; a single
    // picked date changes nothing.
    void historyByWholeDays() {
        const qint64 id = insert(savedJob("Nightly", data + "/src", data + "/dst", connection));
        const QDate today = QDate::currentDate();
        auto run = [&](const QDateTime& start, const char* status) {
            History h;
            h.jobId.set(id);
            h.startTime.set(start.toString(Qt::ISODateWithMs));
            h.status.set(status);
            h.elapsedTime.set(2);
            h.numBytes.set(2048);
            awaitTask(History::insert(h));
        };
        run(QDateTime(today, QTime(23, 59, 59, 500)), "completed");
        run(QDateTime(today.addDays(-1), QTime(23, 59, 59, 500)), "error");
        run(QDateTime(today.addDays(-10), QTime(12, 0)), "completed");
        JobManager* m = openManager();
        m->openHistory(0);
        JobHistoryDlg* dlg = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dlg = root->findChild<JobHistoryDlg*>()) != nullptr; }, 10000));
        JobHistoryTab* tab = dlg->tabs()[0];
        QVERIFY(QTest::qWaitFor([&] { return tab->model()->rows().size() == 3; }, 10000));
        QCOMPARE(tab->model()->index(0, JobHistoryModel::speed).data().toString(), QStringLiteral("1 KB/s"));

        shoot(root.get(), "job_history");
        dlg->applyPreset(JobHistoryDlg::Preset::today);
        QTRY_COMPARE_WITH_TIMEOUT(tab->model()->rows().size(), 1, 10000);
        QCOMPARE(tab->model()->rows()[0].status.value(), std::optional<QString>("completed"));
        dlg->applyPreset(JobHistoryDlg::Preset::lastWeek);
        QTRY_COMPARE_WITH_TIMEOUT(tab->model()->rows().size(), 2, 10000);
        // The From field is the shell's date field: read only, "MM/dd/yyyy", a calendar from 2000 to 2100.
        auto* from = dlg->findChild<DatePickerField*>("fromField");
        QVERIFY(from);
        QCOMPARE(from->field()->text(), QDateTime::currentDateTime().addSecs(-604800).date().toString("MM/dd/yyyy"));
        const QString shown = from->field()->text();
        QTest::keyClicks(from->field(), "12");
        QCOMPARE(from->field()->text(), shown);
        from->openCalendar();
        QVERIFY(QTest::qWaitFor([&] { return from->calendarDialog() && from->calendarDialog()->isVisible(); }, 10000));
        QCOMPARE(from->calendar()->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(from->calendar()->maximumDate(), QDate(2100, 1, 1));
        from->calendar()->setSelectedDate(today.addDays(-10));
        from->calendarDialog()->accept();
        QTRY_COMPARE(from->field()->text(), today.addDays(-10).toString("MM/dd/yyyy"));
        QTRY_COMPARE_WITH_TIMEOUT(tab->model()->rows().size(), 3, 10000);

        dlg->setFromDate(std::nullopt);
        dlg->setToDate(today.addDays(-30));
        QTest::qWait(300);
        QCOMPARE(tab->model()->rows().size(), 3);  // one date alone waits for the other: the rows as before

        // Every preset speaks the chosen language.
        delete dlg;
        SettingsController* settings = scope->read(settingsControllerProvider)->controller;
        // The settings read at the start come first, then the user's choice.
        QTest::qWait(1000);
        settings->updateUILanguage(UILanguage::german);
        QVERIFY(QTest::qWaitFor([] { return AppLocalizations::of(nullptr).error() == "Fehler"; }, 10000));
        const auto english = qScopeGuard([settings] { settings->updateUILanguage(UILanguage::english); });
        m->openHistory(0);
        QVERIFY(QTest::qWaitFor([&] { return (dlg = root->findChild<JobHistoryDlg*>()) != nullptr; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return dlg->tabs()[0]->model()->rows().size() == 3; }, 10000));
        QStringList presets;
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) presets << b->text();
        for (const char* german : {"Heute", "Gestern"}) QVERIFY2(presets.contains(QString::fromUtf8(german)), qPrintable(presets.join('|')));
        delete dlg;
    }

    // A click on the status of a run that failed, was stopped or was cut off shows why: each failed file with
    // its message, and the run's own reason whole, colons and all.
    void historyTellsWhyARunEnded() {
        const qint64 id = insert(savedJob("Reasons", data + "/src", data + "/dst", connection));
        const QDateTime now = QDateTime::currentDateTime();
        struct Case {
            const char* status;
            QString details;
            QList<QPair<QString, QString>> rows;  // empty: the status cannot be clicked
        };
        const QString refusal = "The job cannot run: the engine did not take it (Post \"http://127.0.0.1:1/sync/sync\": refused).";
        const QList<Case> cases = {
            {"error", "a.txt : permission denied\nb c.txt : no space left", {{"a.txt", "permission denied"}, {"b c.txt", "no space left"}}},
            {"error", refusal, {{"", refusal}}},
            {"interrupted", "The application ended while this run went on.", {{"", "The application ended while this run went on."}}},
            {"completed", "", {}},
        };
        for (int i = 0; i < cases.size(); ++i) {
            History h;
            h.jobId.set(id);
            h.startTime.set(now.addSecs(-60 * i).toString(Qt::ISODateWithMs));
            h.status.set(cases[i].status);
            h.elapsedTime.set(1);
            if (!cases[i].details.isEmpty()) h.failureDetails.set(cases[i].details);
            awaitTask(History::insert(h));
        }
        JobManager* m = openManager();
        m->openHistory(0);
        JobHistoryDlg* dlg = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dlg = root->findChild<JobHistoryDlg*>()) != nullptr; }, 10000));
        JobHistoryTab* tab = dlg->tabs()[0];
        QVERIFY(QTest::qWaitFor([&] { return tab->model()->rows().size() == cases.size(); }, 10000));
        const auto detailsTable = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* t = w->findChild<QTableWidget*>("errorDetails"); t && w->isVisible()) return t;
            return static_cast<QTableWidget*>(nullptr);
        };
        for (const Case& c : cases) {
            int row = -1;
            for (int r = 0; r < tab->model()->rows().size(); ++r)
                if (tab->model()->rows()[r].failureDetails.valueOr("") == c.details &&
                    tab->model()->rows()[r].status.valueOr("") == c.status)
                    row = r;
            QVERIFY(row >= 0);
            QTableView* table = tab->table();
            const QRect cell = table->visualRect(tab->model()->index(row, JobHistoryModel::status));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            if (c.rows.isEmpty()) {
                QTest::qWait(300);
                QVERIFY2(!detailsTable(), c.status);
                continue;
            }
            QTableWidget* shown = nullptr;
            QVERIFY2(QTest::qWaitFor([&] { return (shown = detailsTable()) != nullptr; }, 10000), c.status);
            QCOMPARE(shown->rowCount(), int(c.rows.size()));
            for (int r = 0; r < c.rows.size(); ++r) {
                QCOMPARE(shown->item(r, 0)->text(), c.rows[r].first);
                QCOMPARE(shown->item(r, 1)->text(), c.rows[r].second);
            }
            shown->window()->close();
            QTRY_VERIFY(!detailsTable());
        }
        delete dlg;
    }

    // The transfer table takes new rows at most every 400 ms, and shows the last change in the end; turning
    // the log off while it is shown goes back to the transfer tab.
    void jobsAreaPaceAndLogTab() {
        JobsTabView* transfer = area()->content(0);
        QCOMPARE(transfer->emptyText()->text(), QStringLiteral("No jobs"));
        CoreTransferredNotifier* groups = scope->read(coreTransferredProvider);
        QVERIFY(QTest::qWaitFor([&] { return groups->isLoaded(); }, 10000));
        auto group = [](const char* text) {
            return std::make_shared<JobGroupInfo>("/", "a", "/", "b", text, JobGroupType::copy, QDateTime::currentDateTime(), true);
        };
        // The pace reads the test's clock, which moves only when the test says.
        QDateTime now = QDateTime::currentDateTime();
        transfer->setClock([&now] { return now; });
        const auto systemClock = qScopeGuard([&] { transfer->setClock({}); });
        groups->setState({group("job/1")});
        QCOMPARE(transfer->transferModel()->rows().size(), 1);
        now = now.addMSecs(100);
        groups->setState({group("job/2"), group("job/1")});
        QCOMPARE(transfer->transferModel()->rows().size(), 1);  // too soon
        // The refresh due at the end of the interval finds it not over yet and waits on (twice the interval
        // of real time: a coarse timer may fire late).
        now = now.addMSecs(299);
        QTest::qWait(2 * JobsTabView::kRefreshMs);
        QCOMPARE(transfer->transferModel()->rows().size(), 1);
        now = now.addMSecs(1);
        QVERIFY(QTest::qWaitFor([&] { return transfer->transferModel()->rows().size() == 2; }, 10000));
        area()->clearCompleted();
        QCOMPARE(transfer->transferModel()->rows().size(), 0);
        QVERIFY(transfer->emptyText()->isVisible());

        api_call_log_provider::addAPICallLog(scope.get(), "ERROR", "sync/copy", OperationStatus::exception, "boom");
        QCOMPARE(area()->tabItems().size(), 2);
        area()->selectTab(1);
        QCOMPARE(area()->content(1)->logModel()->index(0, 3).data().toString(), QStringLiteral("Error during sync/copy request."));
        QCOMPARE(area()->clearButton()->toolTip(), QStringLiteral("Clear All Logs"));
        // The time column sorts at a click on its header: newest first as logged, oldest first after a click.
        QTest::qWait(5);
        api_call_log_provider::addAPICallLog(scope.get(), "INFO", "sync/move", OperationStatus::success, "");
        QTableView* log = area()->content(1)->table();
        QVERIFY(QTest::qWaitFor([&] { return log->model()->rowCount() == 2; }, 10000));
        QCOMPARE(log->model()->index(0, 2).data().toString(), QStringLiteral("sync/move"));
        QHeaderView* header = log->horizontalHeader();
        const QPoint timeHeader(header->sectionViewportPosition(0) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, timeHeader);
        const QString first = log->model()->index(0, 2).data().toString();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, timeHeader);
        QCOMPARE(log->model()->index(0, 2).data().toString() == first, false);
        QVERIFY(log->model()->index(0, 0).data().toString() != log->model()->index(1, 0).data().toString());
        // another column keeps the order
        const QString before = log->model()->index(0, 2).data().toString();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
        QCOMPARE(log->model()->index(0, 2).data().toString(), before);
        scope->read(settingsControllerProvider)->controller->updateShowJobStateLog(false);
        QVERIFY(QTest::qWaitFor([&] { return area()->tabItems().size() == 1; }, 10000));
        QCOMPARE(area()->selectedIndex(), 0);
        QVERIFY(area()->content(0)->isVisible());
        QCOMPARE(area()->clearButton()->toolTip(), QStringLiteral("Clear All Completed Jobs"));
    }

    // At the next start, each group of an earlier run reads as it ended: a cancelled or stopped job as
    // cancelled, a failed one as an error with the engine's reason, one that went well as a success, one whose
    // end is not known as unknown (not in the colour of an error), with why.
    void groupsOfAnEarlierRunReadAsTheyEndedAfterARestart() {
        const QList<QStringList> ended{{"job/1", "cancelled", "context canceled", "1", "Cancelled"},
                                       {"job/2", "stopped", "context canceled", "1", "Cancelled"},
                                       {"job/3", "error", "directory not found", "0", "Error"},
                                       {"job/4", "success", "", "0", "Success"},
                                       {"job/5", "unknown", "The engine no longer knows how this job ended", "0", "Unknown"}};
        // One clock reading for all, so that a slow machine cannot turn their order round.
        const QDateTime now = QDateTime::currentDateTime();
        for (const QStringList& e : ended) {
            DbJobGroupInfo g;
            g.sessionId.set(QStringLiteral("earlier"));
            g.jobGroupIdString.set(e[0]);
            g.srcRemote.set(data + "/src");
            g.dstRemote.set(data + "/dst");
            g.jobGroupType.set(QStringLiteral("Copy"));
            g.startTime.set(now.addSecs(-e[0].mid(4).toInt()).toString(Qt::ISODateWithMs));
            g.errors.set(e[3].toLongLong());
            g.visible.set(true);
            g.outcome.set(e[1]);
            if (!e[2].isEmpty()) g.failure.set(e[2]);
            awaitTask(DbJobGroupInfo::insert(g));
        }
        openMainPage();
        JobTransferModel* model = area()->content(0)->transferModel();
        QVERIFY(QTest::qWaitFor([&] { return rows().size() == ended.size(); }, 10000));
        // The table's rows of the groups; the failed one has its reason row under it.
        QList<int> tableRows;
        for (int r = 0; r < model->rowCount(); ++r)
            if (!model->isReasonRow(r)) tableRows << r;
        QCOMPARE(tableRows.size(), ended.size());
        for (int r = 0; r < int(ended.size()); ++r) {
            QCOMPARE(model->rowAt(tableRows[r])->jobId, qint64(r + 1));
            QCOMPARE(model->index(tableRows[r], JobTransferModel::status).data().toString(), ended[r][4]);
            QCOMPARE(model->isReasonRow(tableRows[r] + 1), ended[r][1] == "error");
        }
        QCOMPARE(model->index(tableRows[2], JobTransferModel::status).data(Qt::ToolTipRole).toString(), QStringLiteral("directory not found"));
        const QModelIndex unknown = model->index(tableRows[4], JobTransferModel::status);
        QCOMPARE(unknown.data(Qt::ToolTipRole).toString(), QStringLiteral("The engine no longer knows how this job ended"));
        QVERIFY(unknown.data(Qt::ForegroundRole).value<QColor>().isValid());
        QVERIFY(unknown.data(Qt::ForegroundRole).value<QColor>() != app_theme::current().colors.error);
        QCOMPARE(model->index(tableRows[2], JobTransferModel::status).data(Qt::ForegroundRole).value<QColor>(), app_theme::current().colors.error);
        QVERIFY(model->isConsistent());
    }

    // A run whose source folder was deleted says why wherever the user looks, in German, without hovering:
    // the reason row under the jobs area's row, the notification, the job manager's last execution and the
    // job-group details name the folder around the engine's words; the engine-call log says the engine took
    // the request, not that it succeeded.
    void aDeletedSourceFolderIsNamedWhereverTheRunIsShown() {
        SettingsController* settings = scope->read(settingsControllerProvider)->controller;
        // The settings read at the start come first, then the user's choice.
        QTest::qWait(1000);
        settings->updateUILanguage(UILanguage::german);
        QVERIFY(QTest::qWaitFor([] { return AppLocalizations::of(nullptr).error() == "Fehler"; }, 10000));
        const auto english = qScopeGuard([settings] { settings->updateUILanguage(UILanguage::english); });
        QList<job_run::CompletionNotice> notices;
        job_run::setCompletionNotifier([&](job_run::CompletionNotice n) -> QCoro::Task<void> {
            notices << n;
            co_return;
        });
        const auto noNotifier = qScopeGuard([] { job_run::setCompletionNotifier(nullptr); });
        QVERIFY(QDir(data + "/src").removeRecursively());
        insert(savedJob("Gelöscht", data + "/src", data + "/dst", connection));
        JobManager* m = openManager();
        m->handleRowTap(0);
        QTest::mouseClick(m->runButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !rows().isEmpty() && rows()[0].isFinish; }, 30000));
        const QString folderSentence = QStringLiteral("Der Ordner „%1/src“ wurde nicht gefunden").arg(data);
        JobsTabView* transfer = area()->content(0);
        JobTransferModel* model = transfer->transferModel();
        QVERIFY(QTest::qWaitFor([&] { return model->isReasonRow(1); }, 10000));
        QCOMPARE(model->index(0, JobTransferModel::status).data().toString(), QStringLiteral("Fehler"));
        const QString reason = model->index(1, JobTransferModel::job).data().toString();
        QVERIFY2(reason.startsWith(folderSentence) && reason.contains("directory not found"), qPrintable(reason));
        // On the screen: the reason row spans the row from the job column on, inside the part shown, and is
        // as high as its wrapped text.
        QTableView* table = transfer->table();
        QCOMPARE(table->columnSpan(1, JobTransferModel::job), JobTransferModel::columnCount_ - JobTransferModel::job);
        const QRect cell = table->visualRect(model->index(1, JobTransferModel::job));
        QVERIFY(table->viewport()->rect().contains(cell.topLeft()));
        QVERIFY2(cell.height() > table->rowHeight(0), qPrintable(QString::number(cell.height())));
        // The notification says why.
        QVERIFY(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 10000));
        QVERIFY2(notices.first().body.contains(folderSentence), qPrintable(notices.first().body));
        QCOMPARE(notices.first().lines.value(0), QStringLiteral("Status: Fehler"));
        // The engine-call log: the engine took the request.
        QStringList logTexts;
        JobStateLogModel* log = area()->content(1)->logModel();
        for (int r = 0; r < log->rowCount(); ++r) logTexts << log->index(r, 3).data().toString();
        QVERIFY2(logTexts.contains("Sync Anfrage von der Engine angenommen."), qPrintable(logTexts.join(" | ")));
        QVERIFY2(!logTexts.contains("Sync Anfrage erfolgreich abgeschlossen."), qPrintable(logTexts.join(" | ")));
        // The job manager's last execution, once the run is recorded.
        m = openManager();
        QVERIFY(QTest::qWaitFor([&] {
            return m->model()->index(0, JobListModel::lastExecution).data().toString().contains("Fehler: " + folderSentence);
        }, 10000));
        // The details that the notification's "See details" opens.
        local_notification::selectNotificationStream().add({notices.first().payload, notices.first().payload, {}});
        QLabel* shown = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* l = w->findChild<QLabel*>("failureReason"); l && l->isVisible()) shown = l;
            return shown != nullptr;
        }, 10000));
        QVERIFY2(shown->text().startsWith(folderSentence), qPrintable(shown->text()));
        QVERIFY(shown->wordWrap());
        root->resize(1024, 768);
        QTest::qWait(200);
        shoot(root.get(), "deleted_source_de");
        shown->window()->close();
    }
};

QTEST_MAIN(TestJobsScreens)
#include "test_jobs_screens.moc"
