#include "app_views.h"

#include <QLayout>
#include <QObject>
#include <memory>

#include "base/state_scope.h"
#include "controller/connection_controller.h"
#include "controller/provider/job_status_provider.h"
#include "db/mount.h"
#include "platform/file_picker.h"
#include "util/cut_copy_paste.h"
#include "util/ui/qt_file_picker.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/folder_pickers/browse_remote_folder_dialog.h"
#include "view/jobs/sync_job_dlg/sync_job_dlg.h"
#include "view/compare/sync_folder_compare_dlg.h"
#include "view/main_page/main_menu_bar.h"
#include "view/main_page/main_page.h"
#include "view/settings/settings_dialog.h"
#include "view/main_page/tray.h"
#include "view/mount_and_sync/mount_dlg.h"
#include "view/mount_and_sync/mount_manager_dlg.h"
#include "view/mount_and_sync/mount_util.h"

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
    // the panels' remote and path, as the explorer tells the menu bar
    MountDialog::hooks().currentRemoteAndPath = [](int index) {
        const auto& side = MainMenuBar::hooks().currentRemoteAndPath;
        return side ? side(index) : std::pair<QString, QString>{};
    };
    MainMenuBar::hooks().showMountManager = [](QWidget* context) { MountManagerDlg::show(context); };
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
}  // namespace

void wireViews(StateScope* scope) {
    wireExplorer(scope);
    wireJobWizard(scope);
    wireSettings();
    wireMounts();
    wireComparison();
}
}  // namespace app_views
