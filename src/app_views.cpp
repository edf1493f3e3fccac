#include "app_views.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QObject>
#include <memory>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/connection_controller.h"
#include "controller/provider/job_status_provider.h"
#include "l10n/app_localizations.h"
#include "platform/file_picker.h"
#include "util/cut_copy_paste.h"
#include "util/synology_discovery_service.h"
#include "util/ui/qt_file_picker.h"
#include "view/connection/connection_manager_dlg.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/folder_pickers/browse_remote_folder_dialog.h"
#include "view/jobs/sync_job_dlg/sync_job_dlg.h"
#include "view/main_page/main_menu_bar.h"
#include "view/main_page/main_page.h"
#include "view/remote/remote_config_dlg.h"
#include "view/remote/remote_manager_dlg.h"
#include "view/remote/remote_panel.h"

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
}  // namespace

void wireViews(StateScope* scope) {
    wireExplorer(scope);
    wireJobWizard(scope);
    wireConnectionsAndRemotes();
}
}  // namespace app_views
