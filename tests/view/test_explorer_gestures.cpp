// The explorer's pointer and key gestures over the real engine: the file list's menu entry by entry on a
// remote and on the local disk (right click on a row, on the special row and on the empty area after its
// 400 ms timer), a right click that keeps a multi-selection, the green and red frame of drops and waiting
// copies, the focus a click gives the table, the path field's
// suggestions (none at a tab's opening, none after Enter), local paths written with their leading "/", a
// key press taken by the list the pointer enters, the tree's frame, the border of the tree row under the
// pointer, the tree's glide to the shown folder, and a tree row that navigates on release only.
#include <QApplication>
#include <QDir>
#include <QAbstractAnimation>
#include <QElapsedTimer>
#include <QPropertyAnimation>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include "base/state_scope.h"
#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/job_status_provider.h"
#include "platform/preference_store.h"
#include "support/explorer_page.h"
#include "support/job_timings.h"
#include "support/rclone_engine.h"
#include "util/cut_copy_paste.h"
#include "view/components/app_theme.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_tree_view.h"
#include "view/explorer/explorer_view.h"
#include "view/folder_pickers/folder_tree.h"

using test_support::menuEntries;
using test_support::pointerInto;
using test_support::RcloneEngine;
using test_support::rowNamed;
using test_support::rowPoint;
using Page = test_support::WiredMainPage;

namespace {
// The menu of the empty area: a right press and release below the rows, then its 400 ms timer.
QMenu* rightClickEmptyArea(ExplorerListView* list) {
    QWidget* vp = list->table()->viewport();
    QTest::mousePress(vp, Qt::RightButton, {}, test_support::belowRows(list));
    QTest::mouseRelease(vp, Qt::RightButton, {}, test_support::belowRows(list));
    if (test_support::visibleMenu(QStringLiteral("fileListMenu"))) return nullptr;  // not before its time
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor([&] { return (menu = test_support::visibleMenu(QStringLiteral("fileListMenu"))) != nullptr; }, 10000);
    return menu;
}

QStringList namesOf(const QList<FileItemRef>& items) {
    QStringList names;
    for (const FileItemRef& e : items) names << e->Name;
    return names;
}
}  // namespace

// An animation clock that moves only when the test moves it.
class AnimationClock : public QAnimationDriver {
public:
    void step(int ms) {
        now_ += ms;
        advance();
    }
    qint64 elapsed() const override { return now_; }

private:
    qint64 now_ = 0;
};

class TestExplorerGestures : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    QString local;
    MemoryPreferenceStore prefs;
    std::unique_ptr<Page> page;
    ExplorerView* remoteView = nullptr;
    ExplorerView* localView = nullptr;

    ExplorerListView* listOf(const QString& tab) const { return (tab == QLatin1String("local") ? localView : remoteView)->listView(); }

    // The remote's tree with its top expanded, and the row of "gestdir" in it; invalid when it never showed.
    static QModelIndex expandedFolderRow(ExplorerTreeView* tree) {
        if (!tree->treeView()->isExpanded(tree->model()->index(0, 0))) tree->tapExpandButton(tree->model()->index(0, 0));
        QModelIndex dir;
        const bool shown = QTest::qWaitFor(
            [&] {
                dir = tree->model()->indexOfKey(QStringLiteral("gestdir"));
                return dir.isValid() && tree->treeView()->isExpanded(tree->model()->index(0, 0));
            },
            15000);
        return shown ? dir : QModelIndex();
    }

    void select(ExplorerListView* list, const QStringList& names) {
        list->setSelectedItems({});
        for (const QString& n : names)
            test_support::clickRow(list, rowNamed(list, n), names.size() > 1 ? Qt::ControlModifier : Qt::NoModifier);
    }

private slots:
    void initTestCase() {
        Page::prepareProcess();
        JobStatusNotifier::setTimingsForTests(test_support::explorerJobTimings());
        engine.start();
        const QString remote = engine.addFolderRemote(QStringLiteral("gest"));
        for (const char* name : {"f1.txt", "f2.txt", "f3.txt", "f4.txt"})
            RcloneEngine::writeFile(remote + QLatin1Char('/') + QLatin1String(name), name);
        RcloneEngine::writeFile(remote + QStringLiteral("/dir/in.txt"), "in");
        const QString deep = engine.addFolderRemote(QStringLiteral("deep"));
        for (int i = 0; i < 60; ++i) QVERIFY(QDir().mkpath(deep + QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0'))));
        local = engine.dataDir() + QStringLiteral("/localdir");
        RcloneEngine::writeFile(local + QStringLiteral("/l1.txt"), "l1");
        RcloneEngine::writeFile(local + QStringLiteral("/lsub/l2.txt"), "l2");
        Page::resetProcessState();
        test_support::selectLinuxEngine(engine);
        prefs.setBool(QStringLiteral("kelvo.confirmDragAndDrop"), true);
        page = std::make_unique<Page>(&prefs);
        QVERIFY(test_support::panelsStarted());
        page->root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page->root.get()));
        QVERIFY((remoteView = test_support::openTab(1, QStringLiteral("gest"))));
        // the local-disk tab, taken to the test's folder through the path bar
        ExplorerPanelView* first = ExplorerPanelView::panelAt(0);
        first->selectTab(0);
        localView = first->shownView();
        QVERIFY(test_support::listLoaded(localView->listView()));
        QLineEdit* path = localView->pathField();
        path->setFocus();
        path->setText(local);
        QTest::keyClick(path, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(localView->selectedFolder()->Path, local.mid(1), 10000);
        QVERIFY(test_support::listLoaded(localView->listView()));
    }
    void cleanupTestCase() { page.reset(); }
    void init() {
        CutCopyPaste::clearItems();
        remoteView->scope()->read(copyCutPasteStateProvider)->resetState();
        for (const QString& tab : {QStringLiteral("local"), QStringLiteral("remote")}) listOf(tab)->setSelectedItems({});
        page->root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page->root.get()));
    }

    // The list's menu, entry by entry, where the user right-clicks and with what is selected.
    void listMenuEntries_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("row");  // the row's entry, empty for the empty area
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QStringList>("entries");
        const QStringList remoteRow{"download", "upload", "cut", "copy", "delete", "rename", "newFolder", "reload"};
        QTest::newRow("remote file row") << "remote" << "f1.txt" << QStringList{} << false << remoteRow;
        QTest::newRow("remote empty area") << "remote" << "" << QStringList{} << false
                                           << QStringList{"upload", "newFolder", "reload"};
        QTest::newRow("remote empty area, one selected, clipboard filled")
            << "remote" << "" << QStringList{"f2.txt"} << true
            << QStringList{"download", "upload", "cut", "copy", "paste", "delete", "rename", "newFolder", "reload"};
        QTest::newRow("remote row inside a multi-selection")
            << "remote" << "f3.txt" << QStringList{"f2.txt", "f3.txt"} << false << remoteRow;
        QTest::newRow("local file row") << "local" << "l1.txt" << QStringList{} << false
                                        << QStringList{"cut", "copy", "delete", "rename", "newFolder", "openInExplorer", "reload"};
        QTest::newRow("local folder row, clipboard filled")
            << "local" << "lsub" << QStringList{} << true
            << QStringList{"cut", "copy", "paste", "delete", "rename", "newFolder", "openInExplorer", "reload"};
        QTest::newRow("local empty area") << "local" << "" << QStringList{} << false << QStringList{"newFolder", "reload"};
    }
    void listMenuEntries() {
        QFETCH(QString, tab);
        QFETCH(QString, row);
        QFETCH(QStringList, selected);
        QFETCH(bool, clipboard);
        QFETCH(QStringList, entries);
        ExplorerListView* list = listOf(tab);
        QVERIFY(test_support::listLoaded(list));
        select(list, selected);
        if (clipboard) CutCopyPaste::copyItem(list->children().last());
        QMenu* menu = row.isEmpty() ? rightClickEmptyArea(list) : test_support::rightClickRow(list, rowNamed(list, row));
        QVERIFY(menu);
        QCOMPARE(menuEntries(menu), entries);
        for (QAction* a : menu->actions()) QVERIFY2(a->isSeparator() || !a->icon().isNull(), qPrintable(a->objectName()));
        menu->close();
        QCOMPARE(namesOf(list->selectedItems()), selected);  // the right click leaves the selection alone
    }

    // With three entries selected, a right click on a fourth offers them and cuts them, not the clicked one.
    void rightClickKeepsAMultiSelection() {
        ExplorerListView* list = listOf(QStringLiteral("remote"));
        select(list, {QStringLiteral("f1.txt"), QStringLiteral("f2.txt"), QStringLiteral("f3.txt")});
        QMenu* menu = test_support::rightClickRow(list, rowNamed(list, "f4.txt"));
        QVERIFY(menu);
        QCOMPARE(menu->findChild<QAction*>(QStringLiteral("cut"))->text(), QStringLiteral("Cut 3 item(s)"));
        QVERIFY(test_support::choose(menu, QStringLiteral("cut")));
        QCOMPARE(namesOf(CutCopyPaste::items()), (QStringList{"f1.txt", "f2.txt", "f3.txt"}));
        QVERIFY(CutCopyPaste::isCut);
        // the special row has no menu at all
        QWidget* vp = list->table()->viewport();
        QTest::mousePress(vp, Qt::RightButton, {}, rowPoint(list, 0));
        QTest::mouseRelease(vp, Qt::RightButton, {}, rowPoint(list, 0));
        QTest::qWait(600);
        QVERIFY(!test_support::visibleMenu(QStringLiteral("fileListMenu")));
    }

    // The frame: red over a place that refuses the drag, green over one that takes it, none once it left;
    // green again while a key copy waits and the pointer is inside.
    void framesShowDropsAndWaitingCopies() {
        ExplorerListView* list = listOf(QStringLiteral("remote"));
        QWidget* vp = list->table()->viewport();
        std::unique_ptr<QMimeData> own(ExplorerListView::makeEntriesMimeData({list->children()[rowNamed(list, "f1.txt")]}));
        QDragEnterEvent enter(rowPoint(list, rowNamed(list, "f2.txt")), Qt::CopyAction | Qt::MoveAction, own.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &enter);
        QDragMoveEvent over(rowPoint(list, rowNamed(list, "f2.txt")), Qt::CopyAction | Qt::MoveAction, own.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &over);
        QCOMPARE(list->frameState(), QStringLiteral("refuse"));  // the entry lies in this folder already
        QDragMoveEvent overDir(rowPoint(list, rowNamed(list, "dir")), Qt::CopyAction | Qt::MoveAction, own.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &overDir);
        QCOMPARE(list->frameState(), QStringLiteral("accept"));
        QDragLeaveEvent leave;
        QApplication::sendEvent(vp, &leave);
        QCOMPARE(list->frameState(), QStringLiteral("none"));

        select(list, {QStringLiteral("f4.txt")});
        pointerInto(vp);
        test_support::ctrlKey(list, Qt::Key_C);
        QTRY_COMPARE(list->frameState(), QStringLiteral("accept"));
        pointerInto(remoteView->pathField());
        QTRY_COMPARE(list->frameState(), QStringLiteral("none"));
    }

    // The tree's frame: red while a drag hovers over a folder that refuses it, green over one that takes it,
    // none once it left; green while a key copy made over the tree waits and the pointer is inside.
    void treeFrameShowsDropsAndWaitingCopies() {
        auto* tree = qobject_cast<ExplorerTreeView*>(remoteView->treeView());
        QVERIFY(tree);
        const QModelIndex dir = expandedFolderRow(tree);
        QVERIFY(dir.isValid());
        QWidget* vp = tree->treeView()->viewport();
        const auto onRow = [&](const QModelIndex& i) {
            const QRect r = tree->treeView()->visualRect(i);
            return QPoint(r.left() + 30, r.center().y());
        };
        ExplorerListView* list = listOf(QStringLiteral("remote"));
        std::unique_ptr<QMimeData> own(ExplorerListView::makeEntriesMimeData({list->children()[rowNamed(list, "f1.txt")]}));
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(onRow(dir), actions, own.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &enter);
        QDragMoveEvent overRoot(onRow(tree->model()->index(0, 0)), actions, own.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &overRoot);
        QCOMPARE(tree->frameState(), QStringLiteral("refuse"));  // the entry lies in that folder already
        QDragMoveEvent overDir(onRow(dir), actions, own.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &overDir);
        QCOMPARE(tree->frameState(), QStringLiteral("accept"));
        QDragLeaveEvent leave;
        QApplication::sendEvent(vp, &leave);
        QCOMPARE(tree->frameState(), QStringLiteral("none"));

        pointerInto(vp, onRow(dir));
        test_support::ctrlKey(tree, Qt::Key_C);
        QTRY_VERIFY(CutCopyPaste::hasItems());
        QCOMPARE(CutCopyPaste::items().first()->Path, remoteView->selectedFolder()->Path);  // the shown folder, not the hovered row
        QTRY_COMPARE(tree->frameState(), QStringLiteral("accept"));
        pointerInto(remoteView->pathField());
        QTRY_COMPARE(tree->frameState(), QStringLiteral("none"));
    }

    // A key press made while the pointer is over no list waits, and the list the pointer enters takes it.
    void listTakesAPendingKeyWhenThePointerEnters() {
        ExplorerListView* list = listOf(QStringLiteral("remote"));
        select(list, {QStringLiteral("f2.txt")});
        pointerInto(remoteView->pathField());
        test_support::ctrlKey(list, Qt::Key_C);
        QVERIFY(remoteView->scope()->read(copyCutPasteStateProvider)->state().isCopyPressed);
        QVERIFY(!CutCopyPaste::hasItems());
        pointerInto(list->table()->viewport());
        QTRY_VERIFY(CutCopyPaste::hasItems());
        QCOMPARE(namesOf(CutCopyPaste::items()), QStringList{"f2.txt"});
    }

    // A click on the table takes the keyboard focus out of the path field.
    void clickGivesTheTableTheFocus() {
        ExplorerListView* list = listOf(QStringLiteral("remote"));
        remoteView->pathField()->setFocus();
        QTRY_VERIFY(remoteView->pathField()->hasFocus());
        test_support::clickRow(list, rowNamed(list, "f1.txt"));
        QTRY_VERIFY(list->table()->hasFocus());
    }

    // No suggestion opens by itself when a tab opens; Enter closes the suggestions, also one still pending.
    void pathSuggestionsOpenOnlyWhenAsked() {
        ExplorerPanelView* panel = ExplorerPanelView::panelAt(1);
        QVERIFY(test_support::openTab(1, QStringLiteral("gest")));
        ExplorerView* view = panel->shownView();
        QTest::qWait(700);
        QVERIFY(!view->isPopupVisible());
        QLineEdit* path = view->pathField();
        path->setFocus();
        QTRY_VERIFY(path->hasFocus());
        QTest::keyClicks(path, QStringLiteral("dir/"));
        QTest::keyClick(path, Qt::Key_Return);  // before the 200 ms of the suggestions
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedFolder()->Path, QStringLiteral("dir"), 10000);
        QTest::qWait(700);
        QVERIFY(!view->isPopupVisible());
        panel->removeTabByIndex(panel->selectedTabIndex());
    }

    // On the POSIX disk the path field shows the folder as the machine writes it, leading "/" included.
    void localPathsShowWithTheirSlash() {
        QCOMPARE(localView->pathField()->text(), local);
        // the list's ".." leads up one folder, still written from "/"
        ExplorerListView* list = localView->listView();
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, {}, rowPoint(list, 0));
        QVERIFY(test_support::listLoaded(list));
        QCOMPARE(localView->pathField()->text(), engine.dataDir());
        QTest::mouseDClick(list->table()->viewport(), Qt::LeftButton, {}, rowPoint(list, rowNamed(list, "localdir")));
        QVERIFY(test_support::listLoaded(list));
        QCOMPARE(localView->pathField()->text(), local);
    }

    // The tree row under the pointer has a thin border in the theme's secondary colour; it moves with the
    // pointer and goes when the pointer leaves the tree.
    void treeRowUnderThePointerHasABorder() {
        auto* tree = qobject_cast<ExplorerTreeView*>(remoteView->treeView());
        QVERIFY(tree);
        const QModelIndex dir = expandedFolderRow(tree);
        QVERIFY(dir.isValid());
        QVERIFY(!dir.data(FolderTreeModel::SelectedRole).toBool());
        QWidget* vp = tree->treeView()->viewport();
        const QRect dirRow = tree->treeView()->visualRect(dir);
        const QRect rootRow = tree->treeView()->visualRect(tree->model()->index(0, 0));
        // The pixels of the row drawn in the secondary colour (the row is not the shown folder: no background).
        const auto bordered = [&] {
            const QImage image = vp->grab().toImage();
            const QRgb secondary = app_theme::current().colors.secondary.rgb();
            int count = 0;
            for (int y = dirRow.top(); y <= dirRow.bottom(); ++y)
                for (int x = dirRow.left(); x <= dirRow.right(); ++x)
                    if (image.pixel(x, y) == secondary) ++count;
            return count;
        };
        pointerInto(remoteView->pathField());
        QTRY_COMPARE(bordered(), 0);
        pointerInto(vp, QPoint(dirRow.left() + 40, dirRow.center().y()));
        QTRY_VERIFY(bordered() > 2 * dirRow.height());
        pointerInto(vp, QPoint(rootRow.left() + 40, rootRow.center().y()));
        QTRY_COMPARE(bordered(), 0);
        pointerInto(vp, QPoint(dirRow.left() + 40, dirRow.center().y()));
        QTRY_VERIFY(bordered() > 2 * dirRow.height());
        pointerInto(remoteView->pathField());
        QTRY_COMPARE(bordered(), 0);
    }

    // The tree brings the folder the view goes to into view: half a second later it glides (not jumps) until
    // the row above that folder is at its top.
    void treeGlidesToTheShownFolder() {
        ExplorerPanelView* panel = ExplorerPanelView::panelAt(1);
        ExplorerView* view = test_support::openTab(1, QStringLiteral("deep"));
        QVERIFY(view);
        const auto closeTab = qScopeGuard([panel] { panel->removeTabByIndex(panel->selectedTabIndex()); });
        auto* tree = qobject_cast<ExplorerTreeView*>(view->treeView());
        QVERIFY(tree);
        QScrollBar* bar = tree->treeView()->verticalScrollBar();
        QTest::qWait(700);
        QCOMPARE(bar->value(), 0);
        // The glide runs on an animation clock the test moves itself.
        AnimationClock animations;
        animations.install();
        const auto restoreClock = qScopeGuard([&] { animations.uninstall(); });
        QLineEdit* path = view->pathField();
        path->setFocus();
        path->setText(QStringLiteral("d20"));
        QElapsedTimer sinceReturn;
        sinceReturn.start();
        QTest::keyClick(path, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedFolder()->Path, QStringLiteral("d20"), 10000);
        QModelIndex d19;
        QTRY_VERIFY_WITH_TIMEOUT((d19 = tree->model()->indexOfKey(QStringLiteral("deepd19"))).isValid(), 15000);
        QTRY_VERIFY(bar->maximum() > 0);
        QPropertyAnimation* glide = nullptr;
        QTRY_VERIFY((glide = bar->findChild<QPropertyAnimation*>()) != nullptr);
        // Half a second after the folder is shown at the earliest (a timer may fire up to 5 % early).
        QVERIFY2(sinceReturn.elapsed() >= 475, qPrintable(QString::number(sinceReturn.elapsed())));
        QCOMPARE(bar->value(), 0);  // not at once: the clock has not moved
        // Every position on the way, 40 ms of the clock at a time: some between the start and the end.
        QList<int> seen{bar->value()};
        for (int step = 0; step < 20; ++step) {
            animations.step(40);
            if (seen.last() != bar->value()) seen << bar->value();
        }
        QTRY_VERIFY(!bar->findChild<QPropertyAnimation*>());  // it has ended (and is gone)
        QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
        QCOMPARE(tree->treeView()->visualRect(d19).top(), 0);
        QVERIFY2(seen.size() >= 4, qPrintable(QString::number(seen.size())));  // 0, at least two steps, the end
    }

    // A press on a tree row starts nothing (it may become a drag); its release goes to the folder.
    void treeRowNavigatesOnRelease() {
        auto* tree = qobject_cast<ExplorerTreeView*>(remoteView->treeView());
        QVERIFY(tree);
        const QModelIndex dir = expandedFolderRow(tree);
        QVERIFY(dir.isValid());
        QWidget* vp = tree->treeView()->viewport();
        const QRect r = tree->treeView()->visualRect(dir);
        const QPoint at(r.left() + 30, r.center().y());
        const QString before = remoteView->selectedFolder()->Path;
        QVERIFY(before != QLatin1String("dir"));
        QTest::mousePress(vp, Qt::LeftButton, {}, at);
        QTest::qWait(100);
        QCOMPARE(remoteView->selectedFolder()->Path, before);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
        QTRY_COMPARE(remoteView->selectedFolder()->Path, QStringLiteral("dir"));
    }
};

QTEST_MAIN(TestExplorerGestures)
#include "test_explorer_gestures.moc"
