// The explorer's folder tree, path-row buttons and drag label over the real engine: the tree lists a folder
// and shows what a job changed after its reload, drops the listings of a vanished folder, offers its menu by
// the node; the alias button makes an alias remote of the current folder (checked in the engine's config)
// and refuses a used name; the drag label follows the drop places and the Ctrl key.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QDrag>
#include <QTest>

#include "app_views.h"
#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/remote_controller.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/drag_target_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/providers.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/explorer_page.h"
#include "support/job_timings.h"
#include "support/rclone_engine.h"
#include "tidewell.h"
#include "util/cut_copy_paste.h"
#include "util/ui/dlg_util.h"
#include "util/window.h"
#include "view/explorer/drag_feedback.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_tree_view.h"
#include "view/explorer/explorer_view.h"
#include "view/explorer/path_row_buttons.h"
#include "view/folder_pickers/folder_tree.h"
#include "view/main_page/main_page.h"

using test_support::awaitTask;
using test_support::openTab;
using test_support::RcloneEngine;
using Page = test_support::WiredMainPage;

namespace {
QStringList childNames(ExplorerTreeModel* model, const QModelIndex& parent) {
    QStringList names;
    for (int r = 0; r < model->rowCount(parent); ++r) names << model->index(r, 0, parent).data().toString();
    return names;
}

QStringList menuEntries(QMenu* menu) {
    QStringList names;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) names << a->objectName();
    return names;
}

bool messageShown(const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->text() == text) return true;
    }
    return false;
}

FileItemRef folder(const QString& remote, const QString& path, const QString& name) {
    auto f = std::make_shared<FileItem>();
    f->IsDir = true;
    f->Remote = remote;
    f->Path = path;
    f->Name = name;
    return f;
}
}  // namespace

class TestExplorerTree : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    QString alpha, beta;
    MemoryPreferenceStore prefs;
    std::unique_ptr<Page> page;
    ExplorerView* a = nullptr;
    ExplorerTreeView* tree = nullptr;

private slots:
    void initTestCase() {
        Page::prepareProcess();
        JobStatusNotifier::setTimingsForTests(test_support::explorerJobTimings());
        engine.start();
        alpha = engine.addFolderRemote(QStringLiteral("alpha"));
        beta = engine.addFolderRemote(QStringLiteral("beta"));
        RcloneEngine::writeFile(alpha + QStringLiteral("/sub/inner/deep.txt"), "d");
        RcloneEngine::writeFile(alpha + QStringLiteral("/other/o.txt"), "o");
        RcloneEngine::writeFile(beta + QStringLiteral("/fresh/f.txt"), "f");
        Page::resetProcessState();
        test_support::selectLinuxEngine(engine);
        prefs.setBool(QStringLiteral("kelvo.confirmDragAndDrop"), false);
        page = std::make_unique<Page>(&prefs);
        QVERIFY(test_support::panelsStarted());
        QVERIFY((a = openTab(0, QStringLiteral("alpha"))));
        tree = qobject_cast<ExplorerTreeView*>(a->treeView());
        QVERIFY(tree);
    }
    void cleanupTestCase() { page.reset(); }

    void treeListsAndReloadsWhatAJobChanged() {
        ExplorerTreeModel* m = tree->model();
        const QModelIndex root = m->index(0, 0);
        QVERIFY(!m->isCached(ExplorerTreeModel::keyOf(*m->itemAt(root))));
        // the chevron of a folder never listed lists and expands it
        tree->tapExpandButton(root);
        QTRY_VERIFY_WITH_TIMEOUT(m->rowCount(root) == 2, 15000);
        QCOMPARE(childNames(m, root), (QStringList{"other", "sub"}));
        QTRY_VERIFY(tree->treeView()->isExpanded(root));
        const QModelIndex sub = m->index(1, 0, root);
        tree->tapExpandButton(sub);
        QTRY_VERIFY_WITH_TIMEOUT(m->isCached(QStringLiteral("alphasub")), 15000);
        QCOMPARE(childNames(m, sub), QStringList{"inner"});

        // a job copies a folder into alpha: the tree's reload shows it
        ExplorerView* b = openTab(1, QStringLiteral("beta"));
        QVERIFY(b);
        FileItemRef fresh;
        for (const FileItemRef& e : b->listView()->children())
            if (e->Name == QLatin1String("fresh")) fresh = e;
        QVERIFY(fresh);
        CutCopyPaste::setItems({fresh}, false);
        a->actions().onPaste(a->selectedFolder());
        QTRY_VERIFY_WITH_TIMEOUT(QDir(alpha + QStringLiteral("/fresh")).exists(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(childNames(m, m->index(0, 0)).contains(QStringLiteral("fresh")), 15000);

        // a forced reload in which a folder vanished drops its listings and those below it
        QVERIFY(QDir(alpha + QStringLiteral("/sub")).removeRecursively());
        tree->tapNode(m->index(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!childNames(m, m->index(0, 0)).contains(QStringLiteral("sub")), 15000);
        QVERIFY(!m->isCached(QStringLiteral("alphasub")));
        QVERIFY(m->isCached(QStringLiteral("alpha")));
        // the tap showed the root in the view
        QCOMPARE(a->selectedFolder()->Path, QString());
    }

    void menuByNode() {
        ExplorerTreeModel* m = tree->model();
        const QModelIndex root = m->index(0, 0);
        CutCopyPaste::clearItems();
        QMenu* menu = tree->openContextMenu(root, QPoint(20, 20));
        // a remote's root offers neither cut, delete, rename nor public link
        QCOMPARE(menuEntries(menu), (QStringList{"sync", "mount", "download", "upload", "copy", "newFolder", "reload"}));
        menu->close();
        QModelIndex other;
        for (int r = 0; r < m->rowCount(root); ++r)
            if (m->index(r, 0, root).data().toString() == QLatin1String("other")) other = m->index(r, 0, root);
        QVERIFY(other.isValid());
        menu = tree->openContextMenu(other, QPoint(20, 20));
        QCOMPARE(menuEntries(menu),
                 (QStringList{"sync", "mount", "download", "upload", "cut", "copy", "delete", "rename", "newFolder", "reload"}));
        menu->findChild<QAction*>(QStringLiteral("cut"))->trigger();
        menu->close();
        QVERIFY(CutCopyPaste::isCut);
        QCOMPARE(CutCopyPaste::items().value(0)->Path, QStringLiteral("other"));
        menu = tree->openContextMenu(other, QPoint(20, 20));
        QVERIFY(menuEntries(menu).contains(QStringLiteral("paste")));
        menu->close();
        CutCopyPaste::clearItems();
    }

    void defaultAliasNames_data() {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("remote folder") << false << "gd" << "My Files (2021)" << "gd_MyFiles2021";
        QTest::newRow("remote root") << false << "gd" << "" << "gd_";
        QTest::newRow("local folder") << true << "/" << "Documents" << "Documents";
    }
    void defaultAliasNames() {
        QFETCH(bool, local);
        QFETCH(QString, remote);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(path_row_buttons::defaultAliasName(local, *folder(remote, name, name)), expected);
    }

    void aliasMadeFromTheCurrentFolder() {
        awaitTask(Providers::instance().fetchProviders());
        a->onFolderSelectedByTreeView(folder(QStringLiteral("alpha"), QStringLiteral("other"), QStringLiteral("other")));
        QVERIFY(a->findChild<QWidget*>(QStringLiteral("mountButton")));
        QWidget* button = a->findChild<QWidget*>(QStringLiteral("aliasButton"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = a->window()->findChild<QDialog*>(QStringLiteral("createAliasDialog"))) && dialog->isVisible());
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("aliasNameField"));
        QCOMPARE(field->text(), QStringLiteral("alpha_other"));
        // blanks, "/" and ":" cannot be typed; the 81st character is refused
        field->clear();
        QTest::keyClicks(field, QStringLiteral("a b/c:d"));
        QCOMPARE(field->text(), QStringLiteral("abcd"));
        field->clear();
        QTest::keyClicks(field, QString(81, QLatin1Char('x')));
        QCOMPARE(field->text().size(), 80);
        field->setText(QStringLiteral("myalias"));
        const int tabsBefore = int(ExplorerPanelView::panelAt(0)->tabs().size());
        QPointer<QDialog> guard(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("createAliasButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 15000);
        const auto [status, dump] = engine.call(QStringLiteral("config/dump"));
        QCOMPARE(status, 200);
        QVERIFY(dump.contains("myalias"));
        QCOMPARE(QString::fromStdString(dump["myalias"]["type"].get<std::string>()), QStringLiteral("alias"));
        QCOMPARE(QString::fromStdString(dump["myalias"]["remote"].get<std::string>()), QStringLiteral("alpha:other"));
        ExplorerPanelView* panel = ExplorerPanelView::panelAt(0);
        QTRY_COMPARE_WITH_TIMEOUT(int(panel->tabs().size()), tabsBefore + 1, 15000);
        QCOMPARE(panel->selectedTabIndex(), tabsBefore);

        // in the alias tab the mount and alias buttons are disabled; the name is now taken
        ExplorerView* aliasView = panel->shownView();
        QTRY_VERIFY_WITH_TIMEOUT(aliasView->findChild<QWidget*>(QStringLiteral("mountButton")), 15000);
        QCOMPARE(aliasView->findChild<QWidget*>(QStringLiteral("mountButton"))->toolTip(),
                 QStringLiteral("Cannot mount alias remote"));
        QCOMPARE(aliasView->findChild<QWidget*>(QStringLiteral("aliasButton"))->toolTip(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(RemoteController::instance().remoteNameExists(QStringLiteral("myalias")), 15000);
        QDialog* again = path_row_buttons::showCreateAliasDialog(a, QStringLiteral("myalias"));
        QPointer<QDialog> againGuard(again);
        again->findChild<QPushButton*>(QStringLiteral("createAliasButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(messageShown(QStringLiteral(
            "A remote with the same name already exists. Please enter a different remote name.")), 15000);
        dlg_util::popDialog();
        QVERIFY(againGuard && againGuard->isVisible());
        again->close();
    }

    void dragLabelFollowsTargetAndCtrl() {
        StateScope* scope = a->scope();
        const FileItemRef item = folder(QStringLiteral("alpha"), QStringLiteral("other/x.txt"), QStringLiteral("x.txt"));
        item->IsDir = false;
        const FileItemRef sameRemote = folder(QStringLiteral("alpha"), QStringLiteral("sub"), QStringLiteral("sub"));
        scope->read(ctrlKeyDownProvider)->set(true);
        scope->read(dragTargetProvider)->set(nullptr);
        DragFeedback label(scope, item, sameRemote, true);
        QCOMPARE(label.actionText(), QStringLiteral("Copy to"));
        QCOMPARE(label.folderLabel(), QStringLiteral("sub"));
        scope->read(dragTargetProvider)->set(sameRemote);
        scope->read(ctrlKeyDownProvider)->set(false);
        QCOMPARE(label.actionText(), QStringLiteral("Move to"));
        scope->read(dragTargetProvider)->set(nullptr);
        QCOMPARE(label.actionText(), QStringLiteral("Cannot drop here"));
        QCOMPARE(label.folderLabel(), QString());
        // a folder without display name and name is named by its remote
        scope->read(dragTargetProvider)->set(folder(QStringLiteral("beta"), QString(), QString()));
        QCOMPARE(label.folderLabel(), QStringLiteral("beta"));
        QCOMPARE(label.actionText(), QStringLiteral("Copy to"));
    }

    // While the platform runs a drag it takes the key events: Ctrl let go over a folder never reaches the key
    // handler. The label follows the modifiers of the drag's own move events, and when the drag ends the Ctrl
    // and Shift states are those of the real keys again (an offscreen drag ends at once); so does a window
    // that loses the focus.
    void dragLabelAndKeyStateFollowTheRealKeys() {
        StateScope* scope = a->scope();
        const FileItemRef item = folder(QStringLiteral("alpha"), QStringLiteral("other/x.txt"), QStringLiteral("x.txt"));
        item->IsDir = false;
        const FileItemRef sub = folder(QStringLiteral("alpha"), QStringLiteral("sub"), QStringLiteral("sub"));
        scope->read(dragTargetProvider)->set(sub);
        scope->read(ctrlKeyDownProvider)->set(true);  // held when the drag began, its release never seen
        {
            DragFeedback label(scope, item, sub, true);
            QCOMPARE(label.actionText(), QStringLiteral("Copy to"));
            label.takeControlKey(false);  // a move event over the folder without Ctrl
            QCOMPARE(label.actionText(), QStringLiteral("Move to"));
            label.refresh();  // the drop places change; the stale key state does not count
            QCOMPARE(label.actionText(), QStringLiteral("Move to"));
        }
        scope->read(dragTargetProvider)->set(nullptr);

        isCtrlPressed = isShiftPressed = true;
        scope->read(shiftKeyDownProvider)->set(true);
        auto* drag = new QDrag(a);
        drag->setMimeData(ExplorerListView::makeEntriesMimeData({item}));
        DragFeedback::runDrag(drag, scope, item, sub, true);
        QVERIFY(!scope->read(ctrlKeyDownProvider)->state());
        QVERIFY(!scope->read(shiftKeyDownProvider)->state());
        QVERIFY(!isCtrlPressed && !isShiftPressed);

        scope->read(ctrlKeyDownProvider)->set(true);
        isCtrlPressed = true;
        QEvent away(QEvent::ApplicationDeactivate);
        QCoreApplication::sendEvent(qApp, &away);
        QVERIFY(!scope->read(ctrlKeyDownProvider)->state());
        QVERIFY(!isCtrlPressed);
    }
};

QTEST_MAIN(TestExplorerTree)
#include "test_explorer_tree.moc"
