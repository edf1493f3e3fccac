// The explorer panels in the main page over the real engine: the local-disk tab and remote tabs, going into
// folders by double click, by ".." and by the path bar with its suggestions, sorting by each column, selection
// by click, Ctrl, Shift, the check boxes and a rectangle, the summary line, closing, reordering and storing
// tabs, reopening them in a new page, the reset on a connection switch, and reloading after a job.
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QListWidget>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "app_views.h"
#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/explorer_page.h"
#include "support/rclone_engine.h"
#include "tidewell.h"
#include "util/rclone_path.h"
#include "util/window.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_view.h"
#include "view/explorer/file_list_model.h"
#include "view/main_page/main_page.h"

using test_support::listLoaded;
using test_support::RcloneEngine;
using Page = test_support::WiredMainPage;

namespace {
ExplorerPanelView* panel(int i) { return ExplorerPanelView::panelAt(i); }

ExplorerListView* shownList(int panelIndex) {
    ExplorerPanelView* p = panel(panelIndex);
    return p && p->shownView() ? p->shownView()->listView() : nullptr;
}

QStringList names(const ExplorerListView* list) {
    QStringList out;
    for (const FileItemRef& e : list->children()) out << e->Name;
    return out;
}

int rowOf(const ExplorerListView* list, const QString& name) {
    const auto& rows = list->children();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->Name == name) return i;
    return -1;
}

// A point of the row's name cell, right of short names (a press there is no drag of the entry).
QPoint cellCenter(ExplorerListView* list, int row, int column) {
    Q_UNUSED(column);
    const QRect r = list->table()->visualRect(list->model()->index(row, 0));
    return QPoint(qMin(350, list->table()->viewport()->width() - 10), r.center().y());
}

QStringList selectedNames(const ExplorerListView* list) {
    QStringList out;
    for (const FileItemRef& e : list->selectedItems()) out << e->Name;
    return out;
}
}  // namespace

class TestExplorerPanels : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    QString alpha, beta;

private slots:
    void initTestCase() {
        Page::prepareProcess();
        engine.start();
        alpha = engine.addFolderRemote(QStringLiteral("alpha"));
        beta = engine.addFolderRemote(QStringLiteral("beta"));
        RcloneEngine::writeFile(alpha + QStringLiteral("/a.txt"), "abc");
        RcloneEngine::writeFile(alpha + QStringLiteral("/b.bin"), QByteArray(10, 'x'));
        RcloneEngine::writeFile(alpha + QStringLiteral("/c.pdf"), QByteArray(5, 'x'));
        RcloneEngine::writeFile(alpha + QStringLiteral("/docs/inner.txt"), "1234567");
        RcloneEngine::writeFile(alpha + QStringLiteral("/docs/2020/x.txt"), "1");
        RcloneEngine::writeFile(alpha + QStringLiteral("/docs/2021/y.txt"), "1");
        RcloneEngine::writeFile(alpha + QStringLiteral("/zeta/z.txt"), "1");
    }
    void init() {
        Page::resetProcessState();
        ExplorerView::hooks() = {};
        ExplorerPanelView::hooks() = {};
        test_support::selectLinuxEngine(engine)->rcloneVersion = QStringLiteral("v1.60.1-DEV");
        file_item_provider::clearCacheForTests();
    }

    // A folder the engine cannot open (mode 000, the engine without root's power to read) shows the failure
    // with the engine's reason, not an empty folder; an empty folder shows its list with the ".." row.
    void unreadableFolderShowsTheFailure() {
        RcloneEngine bound;
        bound.start({.withoutReadOverride = true});
        const QString data = bound.addFolderRemote(QStringLiteral("sealed"));
        RcloneEngine::writeFile(data + "/locked/hidden.txt", "h");
        QVERIFY(QDir().mkpath(data + "/empty"));
        QVERIFY(QFile::setPermissions(data + "/locked", QFileDevice::Permissions()));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(data + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        test_support::selectLinuxEngine(bound)->rcloneVersion = QStringLiteral("v1.60.1-DEV");
        MemoryPreferenceStore prefs;
        Page p(&prefs);
        QTRY_VERIFY_WITH_TIMEOUT(panel(0) && !panel(0)->isStarting(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(FetchRemoteList::instance().state(), RemoteListState::success, 20000);
        panel(0)->addTab(QStringLiteral("sealed"));
        ExplorerListView* list = shownList(0);
        QVERIFY(listLoaded(list));
        auto* page = list->findChild<QLabel*>(QStringLiteral("noFilesFound"));
        for (const bool unreadable : {true, false}) {
            const char* folder = unreadable ? "locked" : "empty";
            QTest::mouseDClick(list->table()->viewport(), Qt::LeftButton, {}, cellCenter(list, rowOf(list, folder), 2));
            QVERIFY(listLoaded(list));
            QCOMPARE(list->currentFolder()->Path, QString::fromLatin1(folder));
            if (unreadable) {
                QTRY_VERIFY(page->isVisible());
                QVERIFY2(page->text().startsWith("Failed to load data: ") && page->text().contains("permission denied"),
                         qPrintable(page->text()));
            } else {
                QTest::qWait(100);
                QVERIFY(!page->isVisible());  // the empty folder's list, with its ".." row
                QCOMPARE(names(list), QStringList{".."});
            }
            panel(0)->shownView()->pathField()->setText(QString());  // back to the top by the path bar
            QTest::keyClick(panel(0)->shownView()->pathField(), Qt::Key_Return);
            QVERIFY(listLoaded(list));
            QTRY_VERIFY(rowOf(list, "locked") >= 0);
        }
        test_support::selectLinuxEngine(engine);
    }

    // The first panel begins with the local disk; a remote opened from the "+" menu is browsed by double
    // click, "..", and the path bar.
    void tabsBrowseRemotesAndTheLocalDisk() {
        MemoryPreferenceStore prefs;
        Page p(&prefs);
        QTRY_VERIFY_WITH_TIMEOUT(panel(0) && !panel(0)->isStarting(), 20000);
        QCOMPARE(panel(0)->tabs().size(), 1);
        QVERIFY(panel(0)->tabs().first()->isLocal());
        QCOMPARE(panel(0)->tabs().first()->tabLabel, QStringLiteral("Local Disk"));
        QCOMPARE(panel(0)->localRootItems().first()->name, QStringLiteral("/"));
        QCOMPARE(panel(0)->localRootItems().first()->displayName.value_or(QString()), QStringLiteral("Local Disk (/)"));
        panel(0)->removeTabByIndex(0);  // the fixed local-disk tab stays
        QCOMPARE(panel(0)->tabs().size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(FetchRemoteList::instance().state(), RemoteListState::success, 20000);
        // the "+" menu lists the remotes and a "New Remote" entry that opens the wizard, not a tab
        int wizardOpened = 0;
        ExplorerPanelView::hooks().openNewRemoteDialog = [&](QWidget*) { ++wizardOpened; };
        QToolButton* plus = panel(0)->findChild<QToolButton*>(QStringLiteral("addTabButton"));
        QTest::mouseClick(plus, Qt::LeftButton);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = panel(0)->findChild<QMenu*>(QStringLiteral("addTabMenu"))));
        QStringList entries;
        QAction* alphaEntry = nullptr;
        QAction* newRemote = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            entries << a->text();
            if (a->text() == QLatin1String("alpha")) alphaEntry = a;
            if (a->objectName() == QLatin1String("newRemoteEntry")) newRemote = a;
        }
        QCOMPARE(entries, (QStringList{"alpha", "beta", "New Remote"}));
        newRemote->trigger();
        QCOMPARE(wizardOpened, 1);
        QCOMPARE(panel(0)->tabs().size(), 1);
        alphaEntry->trigger();
        menu->close();
        QCOMPARE(panel(0)->tabs().size(), 2);
        QCOMPARE(panel(0)->selectedTabIndex(), 1);

        ExplorerListView* list = shownList(0);
        QVERIFY(listLoaded(list));
        QCOMPARE(names(list), (QStringList{".", "docs", "zeta", "a.txt", "b.bin", "c.pdf"}));
        QCOMPARE(list->summaryText(), QStringLiteral("3 files, 2 folders, Total file size: 18 B"));
        // a click on "." does nothing; a double click opens a folder, whose first row is ".."
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, {}, cellCenter(list, 0, 2));
        QCOMPARE(list->selectedItems().size(), 0);
        QTest::mouseDClick(list->table()->viewport(), Qt::LeftButton, {}, cellCenter(list, rowOf(list, "docs"), 2));
        QVERIFY(listLoaded(list));
        ExplorerView* view = panel(0)->shownView();
        QCOMPARE(view->selectedFolder()->Path, QStringLiteral("docs"));
        QCOMPARE(view->pathField()->text(), QStringLiteral("docs"));
        QCOMPARE(names(list), (QStringList{"..", "2020", "2021", "inner.txt"}));
        QCOMPARE(list->summaryText(), QStringLiteral("1 file, 2 folders, Total file size: 7 B"));
        QCOMPARE(panel(0)->getCurrentRemoteAndPath(), std::make_pair(QStringLiteral("alpha"), QStringLiteral("docs")));
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, {}, cellCenter(list, 0, 2));  // ".."
        QVERIFY(listLoaded(list));
        QCOMPARE(view->selectedFolder()->Path, QString());
        QCOMPARE(names(list).first(), QStringLiteral("."));

        // the path bar: a path with slashes around it, a missing path, and "/" back to the root
        QLineEdit* path = view->pathField();
        path->setFocus();
        path->setText(QStringLiteral("/docs/2020/"));
        QTest::keyClick(path, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedFolder()->Path, QStringLiteral("docs/2020"), 10000);
        QVERIFY(listLoaded(list));
        QCOMPARE(names(list), (QStringList{"..", "x.txt"}));
        path->setText(QStringLiteral("docs/2020"));
        path->setText(QStringLiteral("nowhere/at/all"));
        QTest::keyClick(path, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(path->text(), QStringLiteral("docs/2020"), 10000);
        QVERIFY(p.root->findChild<QLabel*>(QStringLiteral("snackBar")));
        QCOMPARE(p.root->findChild<QLabel*>(QStringLiteral("snackBar"))->text(), QStringLiteral("Folder not found"));
        QCOMPARE(view->selectedFolder()->Path, QStringLiteral("docs/2020"));
        path->setText(QStringLiteral("/"));
        QTest::keyClick(path, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedFolder()->Path, QString(), 10000);
        QCOMPARE(path->text(), QString());

        // suggestions: typing "docs/20" lists the matching subfolders; Down, Down, Down wraps; Enter opens one
        QSignalSpy shown(view, &ExplorerView::popupShown);
        p.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.root.get()));
        path->setFocus();
        QTRY_VERIFY(path->hasFocus());
        QTest::keyClicks(path, QStringLiteral("docs/20"));
        QVERIFY(shown.wait(10000));
        QVERIFY(view->isPopupVisible());
        QStringList suggested;
        for (const FileItemRef& f : view->popupFolders()) suggested << f->Name;
        QCOMPARE(suggested, (QStringList{"2020", "2021"}));
        QTest::keyClick(path, Qt::Key_Down);
        QTest::keyClick(path, Qt::Key_Down);
        QTest::keyClick(path, Qt::Key_Down);
        QCOMPARE(view->popupSelectedIndex(), 0);
        QTest::keyClick(path, Qt::Key_Up);
        QCOMPARE(view->popupSelectedIndex(), -1);
        QTest::keyClick(path, Qt::Key_Down);
        QTest::keyClick(path, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(view->selectedFolder()->Path, QStringLiteral("docs/2020"), 10000);
        QCOMPARE(path->text(), QStringLiteral("docs/2020/"));
        QVERIFY(!view->isPopupVisible());

        // the local-disk tab lists this machine's disk from the folder it starts in; at the disk's root the first
        // row is "." (below it, "..": see the special row's rules)
        panel(0)->selectTab(0);
        ExplorerListView* local = shownList(0);
        QVERIFY(listLoaded(local));
        QCOMPARE(local->children().first()->Name,
                 panel(0)->shownView()->selectedFolder()->Path.isEmpty() ? QStringLiteral(".") : QStringLiteral(".."));
    }

    void sortingAndSelection() {
        MemoryPreferenceStore prefs;
        Page p(&prefs);
        QTRY_VERIFY_WITH_TIMEOUT(panel(1) && !panel(1)->isStarting(), 20000);
        panel(1)->addTab(QStringLiteral("alpha"));
        ExplorerListView* list = shownList(1);
        QVERIFY(listLoaded(list));
        QHeaderView* header = list->table()->horizontalHeader();
        const auto sortBy = [&](int section) {
            list->table()->scrollTo(list->model()->index(0, section));
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 20, header->height() / 2));
            QVERIFY(listLoaded(list));
        };
        sortBy(0);  // name ascending: folders and files mixed, "." dropped for the special row
        QCOMPARE(names(list), (QStringList{".", "a.txt", "b.bin", "c.pdf", "docs", "zeta"}));
        sortBy(0);  // descending
        QCOMPARE(names(list), (QStringList{".", "zeta", "docs", "c.pdf", "b.bin", "a.txt"}));
        sortBy(3);  // size ascending: folders (size -1) first
        QCOMPARE(names(list).mid(3), (QStringList{"a.txt", "c.pdf", "b.bin"}));
        sortBy(3);  // size descending
        QCOMPARE(names(list).mid(1, 3), (QStringList{"b.bin", "c.pdf", "a.txt"}));
        sortBy(2);
        sortBy(2);  // type descending: folders still first
        QVERIFY(list->children()[1]->IsDir && list->children()[2]->IsDir);
        sortBy(2);  // no sort: the default order
        QCOMPARE(names(list), (QStringList{".", "docs", "zeta", "a.txt", "b.bin", "c.pdf"}));
        sortBy(1);
        QCOMPARE(list->currentSort()->column, ColumnId::dateModified);

        // clicks: plain, plain on the only selected row, Ctrl (anchor stays), Shift from the anchor
        list->table()->scrollTo(list->model()->index(0, 0));
        QWidget* vp = list->table()->viewport();
        const auto click = [&](const char* name, Qt::KeyboardModifiers mods = {}) {
            QTest::mouseClick(vp, Qt::LeftButton, mods, cellCenter(list, rowOf(list, name), 2));
        };
        sortBy(1);
        sortBy(1);  // back to the default order
        click("docs");
        QCOMPARE(selectedNames(list), QStringList{"docs"});
        click("docs");
        QCOMPARE(selectedNames(list), QStringList{});
        QCOMPARE(list->anchorIndex(), std::optional<int>(1));
        click("a.txt");
        click("c.pdf", Qt::ControlModifier);
        QCOMPARE(selectedNames(list), (QStringList{"a.txt", "c.pdf"}));
        QCOMPARE(list->anchorIndex(), std::optional<int>(3));
        click("zeta", Qt::ShiftModifier);
        QCOMPARE(selectedNames(list), (QStringList{"zeta", "a.txt"}));
        QVERIFY(list->model()->isConsistent());

        // check boxes and select-all
        list->onSelectAllClicked();
        QCOMPARE(list->selectedItems().size(), 0);  // partly ticked: emptied
        list->onSelectAllClicked();
        QCOMPARE(list->selectedItems().size(), 5);
        QCOMPARE(list->selectAllMark(), ExplorerListView::SelectAllMark::ticked);
        QTest::mouseClick(vp, Qt::LeftButton, {}, list->table()->visualRect(list->model()->index(rowOf(list, "b.bin"), 0)).topLeft() + QPoint(12, 16));
        QCOMPARE(list->selectedItems().size(), 4);
        QCOMPARE(list->selectAllMark(), ExplorerListView::SelectAllMark::partial);

        // a rectangle from the special row down into the third item row, drawn in the type column
        const QPoint from = cellCenter(list, 0, 2);
        const QPoint to = cellCenter(list, 3, 2);
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, 10)), vp->mapToGlobal(QPointF(from + QPoint(0, 10))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QMouseEvent move2(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(vp, &move2);
        QVERIFY(list->isBoxSelecting());
        QCOMPARE(selectedNames(list), (QStringList{"docs", "zeta", "a.txt"}));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
        QVERIFY(!list->isBoxSelecting());
        QCOMPARE(selectedNames(list), (QStringList{"docs", "zeta", "a.txt"}));
        // a rectangle ending exactly on the top edge of a row leaves it out
        list->beginBoxSelection(QPoint(300, 1));
        list->moveBoxSelection(QPoint(300, 2 * FileTable::kRowHeight));
        QCOMPARE(selectedNames(list), QStringList{"docs"});
        list->endBoxSelection();
        // a press below the last row empties the selection
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(300, vp->height() - 5));
        QCOMPARE(list->selectedItems().size(), 0);
    }

    void tabsAreStoredReorderedAndReopened() {
        MemoryPreferenceStore prefs;
        {
            Page p(&prefs);
            QTRY_VERIFY_WITH_TIMEOUT(panel(1) && !panel(1)->isStarting(), 20000);
            ExplorerPanelView* second = panel(1);
            QVERIFY(second->tabs().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(second->findChild<QWidget*>(QStringLiteral("remoteCards")), 20000);
            second->addTab(QStringLiteral("alpha"));
            second->addTab(QStringLiteral("beta"));
            second->addTab(QStringLiteral("alpha"));  // a remote may be open twice
            QTRY_COMPARE(prefs.getStringList(QStringLiteral("tabs_1")).value_or(QStringList()),
                         (QStringList{"alpha/alias/null", "beta/alias/null", "alpha/alias/null"}));
            second->reorderTab(0, 3);  // onto "+": last
            QCOMPARE(second->tabs()[2]->tabLabel, QStringLiteral("alpha"));
            QCOMPARE(second->tabs()[0]->tabLabel, QStringLiteral("beta"));
            QCOMPARE(second->selectedTabIndex(), 1);  // the shown tab moved down by one
            second->selectTab(2);
            second->removeTabByIndex(2);  // the shown tab closes: the one before it shows
            QCOMPARE(second->selectedTabIndex(), 1);
            QTRY_COMPARE(prefs.getStringList(QStringLiteral("tabs_1")).value_or(QStringList()),
                         (QStringList{"beta/alias/null", "alpha/alias/null"}));
            QVERIFY(second->isRemoteTabOpen(QStringLiteral("beta")));
            // first panel: the local-disk tab neither moves nor lets another tab before it
            panel(0)->addTab(QStringLiteral("beta"));
            panel(0)->reorderTab(1, 0);
            QVERIFY(panel(0)->tabs()[0]->isLocal());
            panel(0)->reorderTab(0, 2);
            QVERIFY(panel(0)->tabs()[0]->isLocal());
            // a tab moved from the other panel
            panel(0)->onTabDroppedFromOtherPanel(TabDragData{second->tabs()[0], 1, 0}, 1);
            QCOMPARE(panel(0)->tabs()[1]->tabLabel, QStringLiteral("beta"));
            QCOMPARE(second->tabs().size(), 1);
            QTRY_COMPARE(prefs.getStringList(QStringLiteral("tabs_0")).value_or(QStringList()),
                         (QStringList{"beta/alias/null", "beta/alias/null"}));
            QTRY_COMPARE(prefs.getStringList(QStringLiteral("tabs_1")).value_or(QStringList()),
                         QStringList{"alpha/alias/null"});
        }
        prefs.setStringList(QStringLiteral("tabs_1"), {"alpha/alias/null", "gone/alias/null", "beta"});
        {
            Page p(&prefs);
            QTRY_VERIFY_WITH_TIMEOUT(panel(0) && !panel(0)->isStarting() && panel(1) && !panel(1)->isStarting(), 20000);
            QCOMPARE(panel(0)->tabs().size(), 3);
            QCOMPARE(panel(0)->selectedTabIndex(), 0);
            QStringList labels;
            for (const ExplorerTabRef& t : panel(1)->tabs()) labels << t->tabLabel;
            QCOMPARE(labels, (QStringList{"alpha", "beta"}));  // a remote the engine no longer has is skipped
            QCOMPARE(panel(1)->selectedTabIndex(), 1);

            // the start-up probe that only records the engine's os and version keeps the tabs
            QSignalSpy switched(p.page, &MainPage::connectionSwitched);
            ConnectionController::instance().selected()->rcloneVersion = QStringLiteral("v1.60.2");
            emit ConnectionController::instance().stateChanged();
            QCOMPARE(switched.size(), 0);
            QCOMPARE(panel(1)->tabs().size(), 2);
            // another connection resets both panels and empties the stored lists
            ConnectionRef other = engine.connection();
            other->setOs(QStringLiteral("linux"));
            other->displayName = QStringLiteral("other");
            ConnectionController::instance().setSelectedForTests(other);
            emit ConnectionController::instance().stateChanged();
            QCOMPARE(switched.size(), 1);
            QVERIFY(panel(1)->tabs().isEmpty());
            QTRY_VERIFY(prefs.getStringList(QStringLiteral("tabs_1")).value_or(QStringList{"x"}).isEmpty());
            QTRY_COMPARE(panel(0)->tabs().size(), 1);
            QVERIFY(panel(0)->tabs()[0]->isLocal());
        }
    }

    // A finished job that changed the shown folder reloads the list and the entry goes 100 ms later; an
    // entry of another remote stays for other views.
    void aFinishedJobReloadsTheShownFolder() {
        MemoryPreferenceStore prefs;
        Page p(&prefs);
        QTRY_VERIFY_WITH_TIMEOUT(panel(1) && !panel(1)->isStarting(), 20000);
        panel(1)->addTab(QStringLiteral("beta"));
        ExplorerListView* list = shownList(1);
        QVERIFY(listLoaded(list));
        QCOMPARE(names(list), QStringList{"."});
        RcloneEngine::writeFile(beta + QStringLiteral("/new.txt"), "n");
        JobStatusNotifier* jobs = p.scope.read(jobStatusProvider);
        jobs->setState({JobStatusItem{QStringLiteral("beta:")}, JobStatusItem{QStringLiteral("elsewhere:x")}});
        QTRY_COMPARE_WITH_TIMEOUT(names(list), (QStringList{".", "new.txt"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(jobs->state(), QList<JobStatusItem>{JobStatusItem{QStringLiteral("elsewhere:x")}}, 10000);
    }

    void headerWidthsAndStoredTexts_data() {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected");
        QTest::newRow("four in 500") << 4 << 500 << 117;
        QTest::newRow("three in 600") << 3 << 600 << 150;
        QTest::newRow("one in 100") << 1 << 100 << 68;
    }
    void headerWidthsAndStoredTexts() {
        QFETCH(int, tabs);
        QFETCH(int, width);
        QFETCH(int, expected);
        QCOMPARE(ExplorerPanelView::headerWidth(tabs, width), expected);
        QCOMPARE(ExplorerPanelView::parseStoredText(QStringLiteral("plain")),
                 std::make_tuple(QStringLiteral("plain"), QString(), QString()));
        QCOMPARE(ExplorerPanelView::parseStoredText(QStringLiteral("s3/s3/AWS/extra")),
                 std::make_tuple(QStringLiteral("s3"), QStringLiteral("s3"), QStringLiteral("AWS")));
    }
};

QTEST_MAIN(TestExplorerPanels)
#include "test_explorer_panels.moc"
