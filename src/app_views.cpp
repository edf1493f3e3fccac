#include "app_views.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "base/json.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/connection_controller.h"
#include "controller/local_notification.h"
#include "controller/provider/job_status_provider.h"
#include "controller/task_scheduler.h"
#include "db/db_job_group_info.h"
#include "db/mount.h"
#include "l10n/app_localizations.h"
#include "platform/file_picker.h"
#include "util/cut_copy_paste.h"
#include "util/synology_discovery_service.h"
#include "util/ui/qt_file_picker.h"
#include "view/compare/sync_folder_compare_dlg.h"
#include "view/connection/connection_manager_dlg.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_tree_view.h"
#include "view/explorer/explorer_view.h"
#include "view/explorer/path_row_buttons.h"
#include "view/folder_pickers/browse_folder_select_dialog.h"
#include "view/folder_pickers/browse_remote_folder_dialog.h"
#include "view/jobs/dry_run_sync_dialog.h"
#include "view/jobs/job_manager.h"
#include "view/jobs/jobs_area.h"
#include "view/jobs/scheduling_widget.h"
#include "view/jobs/sync_job_dlg/sync_job_dlg.h"
#include "view/main_page/main_menu_bar.h"
#include "view/main_page/main_page.h"
#include "view/main_page/tray.h"
#include "view/mount_and_sync/mount_dlg.h"
#include "view/mount_and_sync/mount_manager_dlg.h"
#include "view/mount_and_sync/mount_util.h"
#include "view/remote/remote_config_dlg.h"
#include "view/remote/remote_manager_dlg.h"
#include "view/remote/remote_panel.h"
#include "view/settings/settings_dialog.h"

namespace app_views {
namespace {
// The explorer: Escape empties the explorer clipboard, the platform's file dialogs serve the uploads and
// downloads, and the folders to refresh that were published for one engine are dropped when another engine is
// selected (no view of the new one will take them).
void wireExplorer(StateScope* scope) {
    MainPage::hooks().clearExplorerClipboard = [] { CutCopyPaste::clearItems(); };
    static QtFilePicker picker;
    file_picker::install(&picker);
    JobStatusNotifier* jobs = scope->read(jobStatusProvider);
    auto shown = std::make_shared<ConnectionRef>(ConnectionController::instance().selected());
    QObject::connect(&ConnectionController::instance(), &ConnectionController::stateChanged, jobs, [jobs, shown] {
        const ConnectionRef now = ConnectionController::instance().selected();
        if (now == *shown) return;
        *shown = now;
        jobs->clearPaths();
    });
    // Only the folders some tab shows wait for a reload.
    JobStatusNotifier::folderShown() = &ExplorerPanelView::anyTabShowsFolder;
    // Every explorer tab's folder tree.
    ExplorerView::hooks().makeTree = [](ExplorerView* view) -> QWidget* { return ExplorerTreeView::makeFor(view); };
    ExplorerView::hooks().addPathRowButtons = [](ExplorerView* view, QWidget* aliasPlace, QWidget* buttons) {
        path_row_buttons::addTo(view, aliasPlace, buttons);
    };
    path_row_buttons::hooks().editRemote = [](QWidget* context, QString remoteName, std::function<void()> onSaved) {
        RemoteConfigDialog::show(context, AppLocalizations::of(context).editRemote(),
                                 {.editRemoteName = remoteName, .onNewRemoteAdded = std::move(onSaved)});
    };
    // The panels of the main page, and their reset when the selected connection is switched.
    MainPage::hooks().buildPanel = [](QWidget* place, int index, StateScope* pageScope) {
        place->layout()->addWidget(new ExplorerPanelView(pageScope, index));
    };
    MainPage::hooks().resetPanelTabs = [] {
        for (int i = 0; i < 2; ++i)
            if (ExplorerPanelView* panel = ExplorerPanelView::panelAt(i)) panel->resetTabs();
    };
}

// The job wizard: the menu bar's sync entry opens it for a one-off sync from panel 0; it reads the explorer
// panels as the menu bar does and picks folders with the remote folder picker.
void wireJobWizard(StateScope* scope) {
    SyncJobDlgHooks& wizard = SyncJobDlg::hooks();
    wizard.panelCount = [] { return MainPage::visiblePanelCount(); };
    wizard.currentRemoteAndPath = [](int panel) {
        const auto& read = MainMenuBar::hooks().currentRemoteAndPath;
        return read ? read(panel) : std::pair<QString, QString>{};
    };
    wizard.pickFolder = [](QWidget* context, QString remote, std::optional<QString> path) -> QCoro::Task<std::optional<FileItem>> {
        BrowseRemoteFolderArgs args;
        args.remoteName = remote;
        args.initialPath = path;
        const FileItemRef folder = co_await BrowseRemoteFolderDialog::pick(context, args);
        if (!folder) co_return std::nullopt;
        co_return *folder;
    };
    MainMenuBar::hooks().showSyncJobDialog = [scope](QWidget* context) {
        SyncJobDlg::show(context, scope, {.dlgType = SyncJobDlgType::standalone, .panelIndex = 0});
    };
}

// The menu bar's "General settings" opens the settings dialog.
void wireSettings() {
    MainMenuBar::hooks().showSettings = [](QWidget* context) { settings_dialog::openSettingsDialog(context); };
    MainPage::hooks().openSettings = [](QWidget* context) { settings_dialog::openSettingsDialog(context); };
}

// The mounts: the mount service behind the tray's entries and the automatic mounts, the tray rebuilt after
// every mount change, and the mount screens behind the menu bar and the tray.
void wireMounts() {
    MainPage::hooks().mountRemote = [](Mount mount, QWidget* context, StateScope* s) {
        return mount_util::mountRemote(std::move(mount), context, s);
    };
    MainPage::hooks().unmountRemote = [](QString point, StateScope* s) { return mount_util::unmountRemote(point, s); };
    MainPage::hooks().showMountDialog = [](QWidget* context, int panel) { MountDialog::show(context, panel); };
    tray::hooks().configuredMounts = [] { return mount_util::configuredMounts(); };
    mount_util::setAfterMountChange([] { tray::rebuildSoon(); });
    MountDialog::setTrayRebuild([] { tray::rebuildSoon(); });
    MountDialog::hooks().browseFolder = [](QWidget* context, QString remote, QString path) {
        return BrowseFolderSelectDialog::pick(context, std::move(remote), std::move(path));
    };
    // the panels' remote and path, as the explorer tells the menu bar
    MountDialog::hooks().currentRemoteAndPath = [](int index) {
        const auto& side = MainMenuBar::hooks().currentRemoteAndPath;
        return side ? side(index) : std::pair<QString, QString>{};
    };
    MainMenuBar::hooks().showMountManager = [](QWidget* context) { MountManagerDlg::show(context); };
}

// A click on a completion notification opens the details of its job group, as this run of the application
// stored it, on the main page.
QCoro::Task<void> openJobGroupOfNotification(NotificationResponse response) {
    const std::optional<DbJobGroupInfo> group = co_await DbJobGroupInfo::getByJobGroupIdString(response.payload);
    std::optional<QList<DbTransferredItem>> items;
    if (group) items = co_await group->getTransferredItems();
    QPointer<QWidget> context = qobject_cast<QWidget*>(root_state::rootViewContext());
    if (!context) co_return;
    MainPage::showJobGroupInfoDialog(context, group, items);
}

void wireNotifications() {
    local_notification::initialize();
    static bool wired = false;
    if (wired) return;
    wired = true;
    QObject::connect(&local_notification::selectNotificationStream(), &local_notification::NotificationStream::response,
                     [](const NotificationResponse& r) {
                         if (!local_notification::opensJobGroup(r)) return;
                         task::startDetached(openJobGroupOfNotification(r), "opening a notification's job group");
                     });
}

QCoro::Task<std::optional<FileItem>> pickRemoteForJobs(QWidget* context, RemotePickRequest request) {
    BrowseRemoteFolderArgs args;
    args.title = request.title;
    if (!request.pickFolder) {
        args.selectFile = true;
        args.fileExtension = request.extension;
    }
    const FileItemRef picked = co_await BrowseRemoteFolderDialog::pick(context, args);
    if (!picked) co_return std::nullopt;
    co_return *picked;
}

// The jobs area below the panels; a double click on a job opens its source and destination in the panels.
void wireJobs(StateScope* scope) {
    MainPage::hooks().fillJobsArea = [](QWidget* place, StateScope* scope) {
        auto open = [](const QString& src, const QString& dst) {
            if (MainPage::hooks().openSourceAndDestination) MainPage::hooks().openSourceAndDestination(src, dst);
        };
        place->layout()->addWidget(new JobsTabBarView(scope, open, place));
    };
    // What runs is what is stored: every change of the saved jobs in the manager or the wizard rebuilds the
    // schedule.
    JobManager::hooks().rescheduleJobs = [] { TaskScheduler::instance().rescheduleTasks(); };
    SyncJobDlg::hooks().rescheduleTasks = [] { TaskScheduler::instance().rescheduleTasks(); };
    // The manager opens the wizard, the dry run and the schedule view; the wizard's "Save to Jobs" opens the
    // manager on the saved job.
    JobManager::hooks().openJobWizard = [scope](QWidget* context, std::optional<Job> job, std::function<void()> refresh) {
        SyncJobDlg::show(context, scope,
                         {.dlgType = job ? SyncJobDlgType::edit : SyncJobDlgType::add, .job = job, .panelIndex = 0,
                          .refreshJobs = std::move(refresh)});
    };
    SyncJobDlg::hooks().showJobManager = [scope](QWidget* context, qint64 jobId) { JobManager::show(context, scope, jobId); };
    JobManager::hooks().openDryRun = [scope](QWidget* context, Job job, QList<Job> children) {
        DryRunSyncDialog::show(context, std::move(job), std::move(children), scope);
    };
    JobManager::hooks().openScheduleView = [](QWidget* context, Job job, QList<QDateTime>, ScheduleViewState view,
                                              std::function<void(int, QDate)> onMonthSelected) {
        Json doc = Json::object();
        try {
            doc = parseJson(job.configJson.valueOr(QString()));
        } catch (const std::exception&) {
        }
        ScheduleFields fields;
        const char* keys[] = {"minutes", "hours", "daysOfWeek", "daysOfMonth", "months"};
        for (int i = 0; i < 5; ++i)
            if (doc.is_object() && doc.contains(keys[i]) && doc.at(keys[i]).is_string())
                fields.texts[size_t(i)] = fromStd(doc.at(keys[i]).get<std::string>());
        // It starts on the manager's last choice, whichever job that was made for.
        SchedulePreview preview = SchedulePreview::compute(fields, {});
        preview.selectedMonthIndex = view.monthIndex;
        if (view.focusedDay.isValid()) preview.focusedDay = view.focusedDay;
        const QList<QDate> months = preview.months;
        SchedulingDialog::show(context, fields, preview, [months, onMonthSelected](int month) {
            if (onMonthSelected && month >= 0 && month < months.size()) onMonthSelected(month, months[month]);
        });
    };
    // Export and import choose their folder or file on a remote of the selected engine.
    JobManager::hooks().pickRemote = pickRemoteForJobs;
}

// Whether a dialog is open on any window: the offer at start waits for none.
bool anyDialogOpen() {
    for (QWidget* w : QApplication::allWidgets())
        if (w->isVisible() && w->isWindow() && qobject_cast<QDialog*>(w)) return true;
    return false;
}

// The connection manager from the no-connection dialog, and the network-storage offer after the first frame:
// shown when the scan at start found a device and no other dialog is open.
void wireConnectionsAndRemotes() {
    MainPage::hooks().openConnectionManager = [](QWidget* context) { ConnectionManagerDialog::show(context); };
    MainMenuBar::hooks().showConnectionManager = [](QWidget* context) { ConnectionManagerDialog::show(context); };
    MainMenuBar::hooks().showRemoteManager = [](QWidget* context) { RemoteManagerDialog::show(context); };
    MainMenuBar::hooks().showNewRemote = [](QWidget* context) {
        RemoteConfigDialog::show(context, AppLocalizations::of(context).newRemote());
    };
    ExplorerPanelView::hooks().openNewRemoteDialog = MainMenuBar::hooks().showNewRemote;
    // The remote cards: Open adds the remote's tab to their panel; a deleted remote's tabs close in every
    // panel shown; a panel without tabs shows compact cards.
    RemotePanel::hooks().openRemoteInPanel = [](int panel, const QString& remoteName) {
        ExplorerPanelView* view = ExplorerPanelView::panelAt(panel);
        if (!view) return false;
        view->addTab(remoteName);
        return true;
    };
    RemotePanel::hooks().closeRemoteTabs = [](const QString& remoteName) {
        for (int i = 0; i < MainPage::visiblePanelCount(); ++i)
            if (ExplorerPanelView* view = ExplorerPanelView::panelAt(i)) view->removeTabByRemoteName(remoteName);
    };
    ExplorerPanelView::hooks().makeRemoteCard = [](const RemoteItemRef& remote, int panelIndex,
                                                   std::function<void()> rebuild, std::function<void()>) -> QWidget* {
        return new RemotePanel(remote, std::move(rebuild), true, panelIndex);
    };
    MainPage::hooks().offerNetworkStorage = [](QWidget* context) {
        if (SynologyDiscoveryService::instance().discoveredDevices().isEmpty() || anyDialogOpen()) return;
        task::startDetached(remote_views::offerNetworkStorage(context), "network-storage offer");
    };
}

// The folder comparison: opened from the main menu with the panels' remotes and paths; its path bar picks
// other folders with the remote folder picker.
void wireComparison() {
    MainMenuBar::hooks().showFolderCompare = [](QWidget* context, const QString& leftRemote, const QString& leftPath,
                                                const QString& rightRemote, const QString& rightPath) {
        SyncFolderCompareDlg::show(context, leftPath, leftRemote, rightPath, rightRemote);
    };
    SyncFolderCompareDlg::folderPicker() = [](QWidget* context, QString remote,
                                              QString path) -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
        BrowseRemoteFolderDialog::Args args;
        args.remoteName = remote;
        args.initialPath = path;
        const FileItemRef chosen = co_await BrowseRemoteFolderDialog::pick(context, args);
        if (!chosen || !chosen->Remote) co_return std::nullopt;
        co_return std::make_pair(*chosen->Remote, chosen->Path);
    };
}

// The explorer panels as the other screens see them: the menu bar, the wizard and the mount dialog read the
// panels' remote and path, the tray and the jobs area open tabs in them, the mount dialog and the remote
// folder picker take the local disks that the first panel lists.
void wirePanelsForOtherScreens() {
    MainMenuBar::hooks().currentRemoteAndPath = [](int index) {
        ExplorerPanelView* panel = ExplorerPanelView::panelAt(index);
        return panel ? panel->getCurrentRemoteAndPath() : std::pair<QString, QString>{};
    };
    MainPage::hooks().isRemoteTabOpen = [](int index, const QString& remote) {
        ExplorerPanelView* panel = ExplorerPanelView::panelAt(index);
        return panel && panel->isRemoteTabOpen(remote);
    };
    MainPage::hooks().selectOrAddTabUsingRemoteName = [](int index, const QString& remote) {
        if (ExplorerPanelView* panel = ExplorerPanelView::panelAt(index)) panel->selectOrAddTabUsingRemoteName(remote);
    };
    MainPage::hooks().addTab = [](int index, const QString& remote) {
        if (ExplorerPanelView* panel = ExplorerPanelView::panelAt(index)) panel->addTab(remote);
    };
    // A job's source in the left panel and its destination in the right one, two panels shown.
    MainPage::hooks().openSourceAndDestination = [](const QString& src, const QString& dst) {
        ExplorerPanelView* first = ExplorerPanelView::panelAt(0);
        if (!first) return;
        MainPage* page = nullptr;
        for (QWidget* w = first; w && !page; w = w->parentWidget()) page = qobject_cast<MainPage*>(w);
        if (page && MainPage::visiblePanelCount() < 2) page->togglePanelCount();
        if ((first = ExplorerPanelView::panelAt(0))) first->selectOrAddTabUsingRemoteName(src);
        if (ExplorerPanelView* second = ExplorerPanelView::panelAt(1)) second->selectOrAddTabUsingRemoteName(dst);
    };
    BrowseRemoteFolderDialog::localRootsSource() = [] {
        ExplorerPanelView* first = ExplorerPanelView::panelAt(0);
        return first ? first->localRootItems() : QList<RemoteItemRef>{};
    };
    MountDialog::hooks().localDriveRoots = [] {
        QStringList roots;
        if (ExplorerPanelView* first = ExplorerPanelView::panelAt(0))
            for (const RemoteItemRef& item : first->localRootItems())
                if (item) roots << item->name;
        return roots;
    };
}
}  // namespace

void wireViews(StateScope* scope) {
    MainMenuBar::hooks().showJobManager = [scope](QWidget* context) { JobManager::show(context, scope); };
    wireExplorer(scope);
    wireJobWizard(scope);
    wireSettings();
    wireMounts();
    wireJobs(scope);
    wireNotifications();
    wireConnectionsAndRemotes();
    wireComparison();
    wirePanelsForOtherScreens();
}
}  // namespace app_views
