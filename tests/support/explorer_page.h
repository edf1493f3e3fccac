#pragma once
// The explorer panels of a shown main page, for the explorer's widget tests (header-only: only the widget
// areas link the widget library).

#include <QString>
#include <QTest>

#include "controller/connection_controller.h"
#include "support/main_page_fixture.h"
#include "support/rclone_engine.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_view.h"

namespace test_support {

// Makes `engine` the selected connection, as an engine that runs on Linux.
inline ConnectionRef selectLinuxEngine(const RcloneEngine& engine) {
    ConnectionRef c = engine.connection();
    c->setOs(QStringLiteral("linux"));
    ConnectionController::instance().setSelectedForTests(c);
    return c;
}

// Waits until both panels of the shown main page have started; false after 20 s.
inline bool panelsStarted() {
    return QTest::qWaitFor([] { return ExplorerPanelView::panelAt(1) && !ExplorerPanelView::panelAt(1)->isStarting(); },
                           20000);
}

// Waits until `list` has loaded its folder; false for no list or after 15 s.
inline bool listLoaded(ExplorerListView* list) {
    return list && QTest::qWaitFor([list] { return !list->isLoading(); }, 15000);
}

// Opens a tab of `remote` in panel `panelIndex` and waits for its listing; the tab's view, or null when the
// listing does not finish.
inline ExplorerView* openTab(int panelIndex, const QString& remote) {
    ExplorerPanelView* panel = ExplorerPanelView::panelAt(panelIndex);
    panel->addTab(remote);
    ExplorerView* view = panel->shownView();
    return listLoaded(view->listView()) ? view : nullptr;
}

}  // namespace test_support
