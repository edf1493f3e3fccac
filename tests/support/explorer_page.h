#pragma once
// The explorer panels of a shown main page, for the explorer's widget tests (header-only: only the widget
// areas link the widget library).

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QString>
#include <QTest>
#include <QWindow>
#include <optional>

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

// Waits until both panels of the shown main page have started; false after 30 s.
inline bool panelsStarted() {
    return QTest::qWaitFor([] { return ExplorerPanelView::panelAt(1) && !ExplorerPanelView::panelAt(1)->isStarting(); },
                           30000);
}

// Waits until `list` has loaded its folder; false for no list or after 30 s.
inline bool listLoaded(ExplorerListView* list) {
    return list && QTest::qWaitFor([list] { return !list->isLoading(); }, 30000);
}

// Opens a tab of `remote` in panel `panelIndex` and waits for its listing; the tab's view, or null when the
// listing does not finish.
inline ExplorerView* openTab(int panelIndex, const QString& remote) {
    ExplorerPanelView* panel = ExplorerPanelView::panelAt(panelIndex);
    panel->addTab(remote);
    ExplorerView* view = panel->shownView();
    return listLoaded(view->listView()) ? view : nullptr;
}

// ---- gestures, as a user makes them

// The window that holds `w`, for key and pointer events.
inline QWindow* windowOf(QWidget* w) { return w->window()->windowHandle(); }

// Moves the pointer over `w` at `at` (its centre by default): the window sends the enter and leave events.
inline void pointerInto(QWidget* w, std::optional<QPoint> at = std::nullopt) {
    const QPoint local = at.value_or(w->rect().center());
    // From the window's corner first, so that the widget is entered even when the window thinks the pointer
    // is there already (a dialog that closed leaves that belief behind).
    QTest::mouseMove(windowOf(w), QPoint(1, 1));
    QTest::mouseMove(windowOf(w), w->mapTo(w->window(), local));
    QCoreApplication::processEvents();
}

// Ctrl held with `key` (C, X or V), pressed on the window as a user types it.
inline void ctrlKey(QWidget* anyWidget, Qt::Key key) {
    QWindow* window = windowOf(anyWidget);
    QTest::keyPress(window, Qt::Key_Control);
    QTest::keyClick(window, key, Qt::ControlModifier);
    QTest::keyRelease(window, Qt::Key_Control);
}

// The row of the entry named `name` in `list`, -1 when none.
inline int rowNamed(ExplorerListView* list, const QString& name) {
    for (int i = 0; i < list->children().size(); ++i)
        if (list->children()[i]->Name == name) return i;
    return -1;
}

// A point on the name of the row `row`, in the table's viewport.
inline QPoint rowPoint(ExplorerListView* list, int row) {
    const QRect r = list->table()->visualRect(list->model()->index(row, 0));
    return QPoint(r.left() + 40, r.center().y());
}

// A point of the table area below the last row (or the middle of the table when the rows fill it).
inline QPoint belowRows(ExplorerListView* list) {
    QWidget* vp = list->table()->viewport();
    const QRect last = list->table()->visualRect(list->model()->index(list->model()->rowCount() - 1, 0));
    return QPoint(60, qMin(vp->height() - 5, last.bottom() + 20));
}

// A plain click on the row (a Ctrl click with `mods`).
inline void clickRow(ExplorerListView* list, int row, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, mods, QPoint(330, rowPoint(list, row).y()));
}

// A drag of `mime` entering `receiver` at `pos`, moving there and dropped with `mods` held; whether the drop
// was taken.
inline bool sendDragAndDrop(QObject* receiver, QPoint pos, const QMimeData* mime, Qt::KeyboardModifiers mods) {
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, actions, mime, Qt::LeftButton, mods);
    QApplication::sendEvent(receiver, &enter);
    QDragMoveEvent move(pos, actions, mime, Qt::LeftButton, mods);
    QApplication::sendEvent(receiver, &move);
    QDropEvent drop(QPointF(pos), actions, mime, Qt::LeftButton, mods);
    QApplication::sendEvent(receiver, &drop);
    return drop.isAccepted();
}

// The drag and drop made on `target` itself.
inline bool dropOn(QWidget* target, QPoint pos, const QMimeData* mime, Qt::KeyboardModifiers mods = {}) {
    return sendDragAndDrop(target, pos, mime, mods);
}

// The same drag and drop, handed to the window at the place of `pos` in `over`, as the desktop hands it: the
// window gives it to the widget that is there and takes drops (whatever covers `over` at that place).
inline bool dropThroughWindow(QWidget* over, QPoint pos, const QMimeData* mime, Qt::KeyboardModifiers mods = {}) {
    return sendDragAndDrop(windowOf(over), over->mapTo(over->window(), pos), mime, mods);
}

// The visible menu of this object name, or null.
inline QMenu* visibleMenu(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->objectName() == name) return m;
    return nullptr;
}

// The object names of a menu's entries, in order.
inline QStringList menuEntries(QMenu* menu) {
    QStringList names;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) names << a->objectName();
    return names;
}

// A right click (press and release) on `row` of the list; the menu it opened, or null.
inline QMenu* rightClickRow(ExplorerListView* list, int row) {
    QWidget* vp = list->table()->viewport();
    QTest::mousePress(vp, Qt::RightButton, {}, rowPoint(list, row));
    QTest::mouseRelease(vp, Qt::RightButton, {}, rowPoint(list, row));
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor([&] { return (menu = visibleMenu(QStringLiteral("fileListMenu"))) != nullptr; }, 10000);
    return menu;
}

// Chooses the entry `name` of `menu`; false when it has none.
inline bool choose(QMenu* menu, const QString& name) {
    if (!menu) return false;
    QAction* a = menu->findChild<QAction*>(name);
    if (!a) return false;
    a->trigger();
    menu->close();
    return true;
}

}  // namespace test_support
