#include "app_views.h"

#include <QObject>
#include <memory>

#include "base/state_scope.h"
#include "controller/connection_controller.h"
#include "controller/provider/job_status_provider.h"
#include "platform/file_picker.h"
#include "util/cut_copy_paste.h"
#include "util/ui/qt_file_picker.h"
#include "view/main_page/main_menu_bar.h"
#include "view/main_page/main_page.h"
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
}

// The menu bar's "General settings" opens the settings dialog.
void wireSettings() {
    MainMenuBar::hooks().showSettings = [](QWidget* context) { settings_dialog::openSettingsDialog(context); };
}
}  // namespace

void wireViews(StateScope* scope) {
    wireExplorer(scope);
    wireSettings();
}
}  // namespace app_views
