#include "app_views.h"

#include <QObject>
#include <memory>

#include "base/state_scope.h"
#include "controller/connection_controller.h"
#include "controller/provider/job_status_provider.h"
#include "db/mount.h"
#include "platform/file_picker.h"
#include "util/cut_copy_paste.h"
#include "util/ui/qt_file_picker.h"
#include "view/folder_pickers/browse_folder_select_dialog.h"
#include "view/main_page/main_menu_bar.h"
#include "view/main_page/main_page.h"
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
}  // namespace

void wireViews(StateScope* scope) {
    wireExplorer(scope);
    wireMounts();
}
}  // namespace app_views
