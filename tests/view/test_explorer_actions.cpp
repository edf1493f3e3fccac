// The explorer's actions over the real engine, done the way a user does them and checked on disk: Ctrl+C,
// Ctrl+X and Ctrl+V typed on the window with the pointer over a list or a folder tree, drops of explorer
// entries (from this process and from another one) and of desktop files sent as drag events with their
// keyboard modifiers, the drop question with its folder name, rename onto an existing name, a tree node's
// "Reload", new folder, rename and delete from the row menu, and the reloads after jobs.
// ctest-cost: 19
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include "app_views.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/file_operation.h"
#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/explorer_page.h"
#include "support/job_timings.h"
#include "support/rclone_engine.h"
#include "support/seeded_trees.h"
#include "tidewell.h"
#include "util/cut_copy_paste.h"
#include "util/explorer_common.h"
#include "util/window.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_tree_view.h"
#include "view/explorer/explorer_view.h"
#include "view/folder_pickers/folder_tree.h"
#include "view/main_page/main_page.h"

using test_support::choose;
using test_support::ctrlKey;
using test_support::dropOn;
using test_support::pointerInto;
using test_support::RcloneEngine;
using test_support::rowNamed;
using test_support::rowPoint;
using Page = test_support::WiredMainPage;

namespace {
ExplorerListView* openTab(int panelIndex, const QString& remote) {
    ExplorerView* view = test_support::openTab(panelIndex, remote);
    return view ? view->listView() : nullptr;
}

FileItemRef entryNamed(ExplorerListView* list, const QString& name) {
    const int row = rowNamed(list, name);
    return row < 0 ? nullptr : list->children()[row];
}

// Waits for the listing that a job's end or a gesture started.
bool reloaded(ExplorerListView* list) {
    QTest::qWait(50);
    return test_support::listLoaded(list);
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The open dialog of this name, waited for up to 10 s.
QDialog* dialogNamed(QWidget* root, const char* name) {
    QDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QDialog* d : root->findChildren<QDialog*>(QLatin1String(name)))
            if (d->isVisible()) dialog = d;
        return dialog != nullptr;
    }, 10000);
    return dialog;
}

QString titleOf(QDialog* dialog) {
    auto* title = dialog ? dialog->findChild<QLabel*>(QStringLiteral("dialogTitle")) : nullptr;
    return title ? title->text() : QString();
}

// Presses a button of the dialog named `name` once it is open, after typing `text` into its name field.
bool answerDialog(QWidget* root, const char* name, const QString& text = {}, const char* button = "okButton") {
    QDialog* dialog = dialogNamed(root, name);
    if (!dialog) return false;
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("nameField")); field && !text.isNull()) field->setText(text);
    dialog->findChild<QPushButton*>(QLatin1String(button))->click();
    (void)QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000);
    return true;
}

// The names listed in the drop question's table.
QStringList questionEntries(QDialog* dialog) {
    QStringList names;
    auto* table = dialog ? dialog->findChild<QTableWidget*>(QStringLiteral("dropItems")) : nullptr;
    for (int r = 0; table && r < table->rowCount(); ++r) names << table->item(r, 1)->text();
    return names;
}

bool snackShown(QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>(QStringLiteral("snackBar")))
        if (l->text() == text) return true;
    return false;
}

void clearSnacks(QWidget* root) {
    for (QLabel* l : root->findChildren<QLabel*>(QStringLiteral("snackBar"))) delete l;
}

// A replacement of seeded trees: the gesture, the remote of each side and the folder of the trees.
struct ReplaceCase {
    const char* tag;
    const char* gesture;  // "drop", "ctrl+x" or "ctrl+c" (then Ctrl+V)
    const char* from;
    const char* to;
    const char* folder;
};
const QList<ReplaceCase>& replaceCases() {
    static const QList<ReplaceCase> cases{
        {"drop onto another remote copies", "drop", "gamma", "delta", "seed-cp"},
        {"Ctrl+X and Ctrl+V move", "ctrl+x", "gamma", "delta", "seed-mv"},
        {"drop between crypt remotes copies", "drop", "cgamma", "cdelta", "seed-crypt-drop"},
        {"Ctrl+C and Ctrl+V between crypt remotes copy", "ctrl+c", "cgamma", "cdelta", "seed-crypt-cv"},
        {"Ctrl+X and Ctrl+V between crypt remotes move", "ctrl+x", "cgamma", "cdelta", "seed-crypt-xv"},
        {"drop from an alias of a local folder onto a crypt remote copies", "drop", "gamma", "cdelta", "seed-to-crypt"},
    };
    return cases;
}
bool isCrypt(const char* remote) { return QLatin1String(remote).startsWith(QLatin1Char('c')); }
}  // namespace

class TestExplorerActions : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    QString alpha, beta;
    MemoryPreferenceStore prefs;
    std::unique_ptr<Page> page;
    ExplorerView* aView = nullptr;
    ExplorerListView* a = nullptr;
    ExplorerListView* b = nullptr;

    QWidget* root() const { return page->root.get(); }
    CopyCutPasteState keyState() const { return aView->scope()->read(copyCutPasteStateProvider)->state(); }

    // Selects exactly the entries named, by clicks on their rows.
    void select(ExplorerListView* list, const QStringList& names) {
        list->setSelectedItems({});
        for (const QString& n : names) clickRow(list, rowNamed(list, n), names.size() > 1 ? Qt::ControlModifier : Qt::NoModifier);
    }
    static void clickRow(ExplorerListView* list, int row, Qt::KeyboardModifiers mods) { test_support::clickRow(list, row, mods); }

    // The plain trees of a case: under "plain-<folder>" for it to be copied onto a crypt remote, else in the
    // alias's own folder.
    QString seededSide(const char* remote, const QString& folder, const char* side) const {
        return isCrypt(remote) ? engine.dataDir() + "/plain-" + folder + "/" + side
                               : engine.dataDir() + "/" + remote + "/" + folder;
    }
    bool seedReplaceCase(const ReplaceCase& c) const {
        const QString folder = QLatin1String(c.folder);
        test_support::seedTrees(seededSide(c.from, folder, "L"), seededSide(c.to, folder, "R"));
        bool seeded = true;
        for (const auto& [remote, side] : {std::pair{c.from, "L"}, std::pair{c.to, "R"}})
            if (isCrypt(remote))
                seeded = test_support::rcloneCommand(engine, {"copy", seededSide(remote, folder, side),
                                                             QString::fromLatin1(remote) + ":" + folder,
                                                             "--create-empty-src-dirs"})
                             .isEmpty() &&
                         seeded;
        return seeded;
    }
    // The tree of `folder` on `remote` as a list of names, sizes and hashes of the content; a crypt remote's
    // is read through the engine's own copy.
    QStringList treeOn(const char* remote, const QString& folder) const {
        if (!isCrypt(remote)) return test_support::hashedTree(engine.dataDir() + "/" + remote + "/" + folder);
        const QString dump = engine.dataDir() + "/read-" + remote + "-" + folder;
        QDir(dump).removeRecursively();
        QDir().mkpath(dump);
        const QString failed = test_support::rcloneCommand(
            engine, {"copy", QString::fromLatin1(remote) + ":" + folder, dump, "--create-empty-src-dirs"});
        // A folder that is gone reads as an empty one, as a local one does.
        if (failed.contains(QLatin1String("directory not found"))) return {};
        return failed.isEmpty() ? test_support::hashedTree(dump) : QStringList{failed};
    }

private slots:
    void initTestCase() {
        Page::prepareProcess();
        JobStatusNotifier::setTimingsForTests(test_support::explorerJobTimings());
        engine.start();
        alpha = engine.addFolderRemote(QStringLiteral("alpha"));
        beta = engine.addFolderRemote(QStringLiteral("beta"));
        engine.addFolderRemote(QStringLiteral("gamma"));
        engine.addFolderRemote(QStringLiteral("delta"));
        for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt", "six.txt"})
            RcloneEngine::writeFile(alpha + QLatin1Char('/') + QLatin1String(name), name);
        RcloneEngine::writeFile(alpha + QStringLiteral("/keepme.txt"), "precious");
        RcloneEngine::writeFile(alpha + QStringLiteral("/other.txt"), "other");
        RcloneEngine::writeFile(alpha + QStringLiteral("/sub/inside.txt"), "in");
        RcloneEngine::writeFile(alpha + QStringLiteral("/docs/2020/x.txt"), "x");
        RcloneEngine::writeFile(alpha + QStringLiteral("/zeta/z.txt"), "z");
        RcloneEngine::writeFile(alpha + QStringLiteral("/a:b/c.txt"), "c");
        RcloneEngine::writeFile(beta + QStringLiteral("/base.txt"), "base");
        for (const char* name : {"r1.txt", "r2.txt", "r3.txt"}) RcloneEngine::writeFile(alpha + "/clash/" + name, "new");
        for (const char* name : {"r1.txt", "R2.txt"}) RcloneEngine::writeFile(beta + "/clash/" + name, "old");
        // Two crypt remotes, which have no hash at all, for the replacements between remotes without a hash
        // in common.
        for (const char* name : {"cgamma", "cdelta"})
            QCOMPARE(engine.call("config/create",
                                 Json{{"name", name}, {"type", "crypt"},
                                      {"parameters", {{"remote", toStd(engine.dataDir() + "/store-" + name)},
                                                      {"password", "replace-test-secret"}}},
                                      {"opt", {{"obscure", true}}}}).first,
                     200);
        for (const ReplaceCase& c : replaceCases())
            QVERIFY(seedReplaceCase(c));
        // The same folder again through a remote that compares names without case, as Windows disks do.
        QCOMPARE(engine.call("config/create", Json{{"name", "nocasedisk"}, {"type", "local"},
                                                   {"parameters", {{"case_insensitive", true}}}}).first, 200);
        QCOMPARE(engine.call("config/create", Json{{"name", "nocase"}, {"type", "alias"},
                                                   {"parameters", {{"remote", toStd("nocasedisk:" + beta + "/clash")}}}}).first, 200);
        Page::resetProcessState();
        test_support::selectLinuxEngine(engine);
        prefs.setBool(QStringLiteral("kelvo.confirmDragAndDrop"), true);
        page = std::make_unique<Page>(&prefs);
        QVERIFY(test_support::panelsStarted());
        QVERIFY((aView = test_support::openTab(0, QStringLiteral("alpha"))));
        a = aView->listView();
        QVERIFY((b = openTab(1, QStringLiteral("beta"))));
        root()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root()));
    }
    void cleanupTestCase() { page.reset(); }
    void init() {
        CutCopyPaste::clearItems();
        aView->scope()->read(copyCutPasteStateProvider)->resetState();
        clearSnacks(root());
    }

    // Ctrl+C over one list and Ctrl+V over the other ask the drop question and copy; Ctrl+X and Ctrl+V move,
    // and the paste empties the clipboard, so that a second Ctrl+V does nothing.
    void keysCopyAndMoveThroughTheDropQuestion() {
        QVERIFY(reloaded(a));
        select(a, {QStringLiteral("one.txt")});
        pointerInto(a->table()->viewport());
        ctrlKey(a, Qt::Key_C);
        QTRY_VERIFY(CutCopyPaste::hasItems());
        QVERIFY(keyState().isCopyWaiting);
        QCOMPARE(a->frameState(), QStringLiteral("accept"));  // the green frame of a waiting copy
        pointerInto(b->table()->viewport());
        ctrlKey(b, Qt::Key_V);
        QDialog* question = dialogNamed(root(), "dropConfirmDialog");
        QVERIFY(question);
        QCOMPARE(titleOf(question), QStringLiteral("Are you sure you want to copy 1 item(s) to beta?"));
        QCOMPARE(questionEntries(question), QStringList{"one.txt"});
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/one.txt")), 15000);
        QVERIFY(QFile::exists(alpha + QStringLiteral("/one.txt")));
        QVERIFY(!CutCopyPaste::hasItems());

        QVERIFY(reloaded(a));
        select(a, {QStringLiteral("two.txt")});
        pointerInto(a->table()->viewport());
        ctrlKey(a, Qt::Key_X);
        QTRY_VERIFY(CutCopyPaste::hasItems() && CutCopyPaste::isCut);
        pointerInto(b->table()->viewport());
        ctrlKey(b, Qt::Key_V);
        question = dialogNamed(root(), "dropConfirmDialog");
        QCOMPARE(titleOf(question), QStringLiteral("Are you sure you want to move 1 item(s) to beta?"));
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        QVERIFY(!CutCopyPaste::hasItems());
        // a second Ctrl+V asks nothing and moves nothing again
        ctrlKey(b, Qt::Key_V);
        QTest::qWait(300);
        QVERIFY(!page->visibleDialog(QStringLiteral("dropConfirmDialog")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/two.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(alpha + QStringLiteral("/two.txt")), 15000);
        // both lists show the change once the jobs have ended
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(b, "two.txt") != nullptr, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(a, "two.txt") == nullptr, 15000);
    }

    // Ctrl+X with nothing selected uses the key press up: the tree the pointer enters next cuts nothing, and
    // the clipboard keeps what it held.
    void keysWithNothingSelectedChangeNothing() {
        QVERIFY(reloaded(a));
        CutCopyPaste::copyItem(entryNamed(a, "three.txt"));
        a->setSelectedItems({});
        pointerInto(a->table()->viewport());
        ctrlKey(a, Qt::Key_X);
        const CopyCutPasteState state = keyState();
        QVERIFY(!state.isCutPressed && !state.isCopyPressed && !state.isPastePressed && !state.isCopyWaiting);
        pointerInto(aView->treeView());
        QTest::qWait(100);
        QCOMPARE(CutCopyPaste::items().size(), 1);
        QCOMPARE(CutCopyPaste::items().first()->Name, QStringLiteral("three.txt"));
        QVERIFY(!CutCopyPaste::isCut);
    }

    // Ctrl+C or Ctrl+X over a list and Ctrl+V with the pointer over the folder tree of the other tab paste
    // into the folder that tab shows (not the tree row under the pointer), through the same question as a
    // drop; the paste empties the clipboard, so a second Ctrl+V asks nothing and moves nothing.
    void treeKeyPasteGoesThroughTheDropQuestion_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("question");
        QTest::newRow("copy") << int(Qt::Key_C) << "tree-copy.txt" << "Are you sure you want to copy 1 item(s) to zeta?";
        QTest::newRow("cut") << int(Qt::Key_X) << "tree-cut.txt" << "Are you sure you want to move 1 item(s) to zeta?";
    }
    void treeKeyPasteGoesThroughTheDropQuestion() {
        QFETCH(int, key);
        QFETCH(QString, file);
        QFETCH(QString, question);
        const bool cut = key == Qt::Key_X;
        RcloneEngine::writeFile(beta + QLatin1Char('/') + file, "from beta");
        // beta listed again from its tree's menu, so that the new file shows
        auto* bTree = qobject_cast<ExplorerTreeView*>(ExplorerPanelView::panelAt(1)->shownView()->treeView());
        QVERIFY(bTree);
        QVERIFY(choose(bTree->openContextMenu(bTree->model()->indexOfKey(QStringLiteral("beta")), QPoint(20, 20)),
                       QStringLiteral("reload")));
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(b, file) != nullptr, 15000);
        QVERIFY(reloaded(a));
        QTest::mouseDClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, rowNamed(a, "zeta")));
        QVERIFY(reloaded(a));
        QCOMPARE(aView->selectedFolder()->Path, QStringLiteral("zeta"));
        auto* tree = qobject_cast<ExplorerTreeView*>(aView->treeView());
        QVERIFY(tree);
        QModelIndex sub;
        QTRY_VERIFY_WITH_TIMEOUT((sub = tree->model()->indexOfKey(QStringLiteral("alphasub"))).isValid(), 15000);

        select(b, {file});
        pointerInto(b->table()->viewport());
        ctrlKey(b, Qt::Key(key));
        QTRY_VERIFY(CutCopyPaste::hasItems());
        QCOMPARE(CutCopyPaste::isCut, cut);
        const QRect subRow = tree->treeView()->visualRect(sub);
        pointerInto(tree->treeView()->viewport(), QPoint(subRow.left() + 30, subRow.center().y()));
        ctrlKey(tree, Qt::Key_V);
        QDialog* asked = dialogNamed(root(), "dropConfirmDialog");
        QVERIFY(asked);
        QCOMPARE(titleOf(asked), question);
        QCOMPARE(questionEntries(asked), QStringList{file});
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        QVERIFY(!CutCopyPaste::hasItems());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alpha + QStringLiteral("/zeta/") + file), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(beta + QLatin1Char('/') + file), !cut, 15000);
        QVERIFY(!QFile::exists(alpha + QStringLiteral("/sub/") + file));
        // a second Ctrl+V over the tree asks nothing
        pointerInto(tree->treeView()->viewport(), QPoint(subRow.left() + 30, subRow.center().y()));
        ctrlKey(tree, Qt::Key_V);
        QTest::qWait(300);
        QVERIFY(!page->visibleDialog(QStringLiteral("dropConfirmDialog")));
        // the list of zeta shows the file once the job has ended, then ".." leads back to the top
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(a, file) != nullptr, 15000);
        QVERIFY(reloaded(a));
        QTest::mouseClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, 0));
        QVERIFY(reloaded(a));
        QCOMPARE(aView->selectedFolder()->Path, QString());
    }

    // The tree's keys follow the menu and the drops: Ctrl+X on the remote's top cuts nothing (the menu has no
    // Cut there), and Ctrl+V of the shown folder into itself asks nothing and nests nothing.
    void treeKeysFollowTheMenuAndDropRules() {
        QVERIFY(reloaded(a));
        auto* tree = qobject_cast<ExplorerTreeView*>(aView->treeView());
        QVERIFY(tree);
        QCOMPARE(aView->selectedFolder()->Path, QString());
        pointerInto(tree->treeView()->viewport());
        ctrlKey(tree, Qt::Key_X);
        QTest::qWait(50);
        QVERIFY(!CutCopyPaste::hasItems());

        QTest::mouseDClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, rowNamed(a, "sub")));
        QVERIFY(reloaded(a));
        QCOMPARE(aView->selectedFolder()->Path, QStringLiteral("sub"));
        for (Qt::Key key : {Qt::Key_C, Qt::Key_X}) {
            pointerInto(tree->treeView()->viewport());
            ctrlKey(tree, key);
            QTRY_VERIFY(CutCopyPaste::hasItems());
            QCOMPARE(CutCopyPaste::items().first()->Path, QStringLiteral("sub"));
            pointerInto(tree->treeView()->viewport());
            ctrlKey(tree, Qt::Key_V);
            QTest::qWait(300);
            QVERIFY(!page->visibleDialog(QStringLiteral("dropConfirmDialog")));
            QVERIFY(CutCopyPaste::hasItems());  // kept for a paste elsewhere
            CutCopyPaste::clearItems();
        }
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(alpha + QStringLiteral("/sub/sub")));
        QVERIFY(QFile::exists(alpha + QStringLiteral("/sub/inside.txt")));
        QTest::mouseClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, 0));  // ".."
        QVERIFY(reloaded(a));
    }

    // Copy or move follows the Ctrl key of the drop event itself, whatever the key handler saw last.
    void dropFollowsTheCtrlKeyOfTheDrop_data() {
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("question");
        QTest::newRow("released: moves within the remote")
            << false << "five.txt" << "Are you sure you want to move 1 item(s) to sub?";
        QTest::newRow("held: copies within the remote") << true << "six.txt" << "Are you sure you want to copy 1 item(s) to sub?";
    }
    void dropFollowsTheCtrlKeyOfTheDrop() {
        QFETCH(bool, ctrl);
        QFETCH(QString, file);
        QFETCH(QString, question);
        QVERIFY(reloaded(a));
        std::unique_ptr<QMimeData> mime(ExplorerListView::makeEntriesMimeData({entryNamed(a, file)}));
        isCtrlPressed = !ctrl;  // what the key handler saw before the drag
        QVERIFY(dropOn(a->table()->viewport(), rowPoint(a, rowNamed(a, "sub")), mime.get(),
                       ctrl ? Qt::ControlModifier : Qt::NoModifier));
        isCtrlPressed = false;
        QDialog* dialog = dialogNamed(root(), "dropConfirmDialog");
        QCOMPARE(titleOf(dialog), question);
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alpha + QStringLiteral("/sub/") + file), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(alpha + QLatin1Char('/') + file), ctrl, 15000);
    }

    // A drop whose data comes from another Tidewell process takes the entries that data names, not the
    // entries of the last drag of this process.
    void dropFromAnotherProcessTakesItsOwnEntries() {
        QVERIFY(reloaded(a));
        std::unique_ptr<QMimeData> ours(ExplorerListView::makeEntriesMimeData({entryNamed(a, "three.txt")}));
        const Json payload{{"origin", "4242:7"},
                           {"entries", Json::array({Json{{"Remote", "alpha"}, {"Path", "four.txt"}, {"Name", "four.txt"},
                                                         {"IsDir", false}, {"Size", 8}, {"ModTime", ""}, {"MimeType", ""}}})}};
        QMimeData theirs;
        theirs.setData(QLatin1String(ExplorerListView::kEntriesMime), QByteArray::fromStdString(payload.dump()));
        QVERIFY(dropOn(b->table()->viewport(), test_support::belowRows(b), &theirs));
        QDialog* dialog = dialogNamed(root(), "dropConfirmDialog");
        QCOMPARE(questionEntries(dialog), QStringList{"four.txt"});
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/four.txt")), 15000);
        QTest::qWait(300);
        QVERIFY(!QFile::exists(beta + QStringLiteral("/three.txt")));
    }

    // Desktop files dropped over a folder row go into the shown folder, each from its own folder, and the
    // question shows their modification times.
    void desktopFilesGoIntoTheShownFolder() {
        QVERIFY(reloaded(a));
        const QString d1 = engine.dataDir() + QStringLiteral("/desk1"), d2 = engine.dataDir() + QStringLiteral("/desk2");
        RcloneEngine::writeFile(d1 + QStringLiteral("/same.txt"), "first");
        RcloneEngine::writeFile(d2 + QStringLiteral("/other.txt"), "second");
        RcloneEngine::writeFile(d1 + QStringLiteral("/other.txt"), "decoy");
        QMimeData urls;
        urls.setUrls({QUrl::fromLocalFile(d1 + QStringLiteral("/same.txt")), QUrl::fromLocalFile(d2 + QStringLiteral("/other.txt"))});
        pointerInto(b->table()->viewport());
        // Ctrl held at the drop does not count for desktop files: they are copied to another remote
        QVERIFY(dropOn(a->table()->viewport(), rowPoint(a, rowNamed(a, "sub")), &urls, Qt::ControlModifier));
        QDialog* dialog = dialogNamed(root(), "dropConfirmDialog");
        QCOMPARE(titleOf(dialog), QStringLiteral("Are you sure you want to copy 2 item(s) to alpha?"));
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("dropItems"));
        QCOMPARE(table->item(0, 2)->text(), QFileInfo(d1 + QStringLiteral("/same.txt")).lastModified().toString(QStringLiteral("MM/dd/yyyy HH:mm")));
        // the date, the size and their headers read whole, on one line
        for (int c : {2, 3}) QVERIFY(table->horizontalHeader()->sectionSize(c) >= table->horizontalHeader()->sectionSizeHint(c));
        QVERIFY(!table->wordWrap());
        QVERIFY(table->columnWidth(2) >= table->fontMetrics().horizontalAdvance(table->item(0, 2)->text()));
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alpha + QStringLiteral("/same.txt")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(alpha + QStringLiteral("/other.txt")), QByteArray("second"), 15000);
        QVERIFY(!QFile::exists(alpha + QStringLiteral("/sub/same.txt")));
        QVERIFY(QFile::exists(d2 + QStringLiteral("/other.txt")));  // copied, not moved (another remote)
        RcloneEngine::writeFile(alpha + QStringLiteral("/other.txt"), "other");
    }

    // Ctrl+V typed into the rename field pastes text there and nothing else: after Cancel, the pointer over the
    // other list asks nothing and moves nothing, and the cut file is still on the clipboard for a real paste.
    void ctrlVInATextFieldIsNoPaste() {
        // The jobs of the cases before have ended and their folders reloaded: no listing comes in under the
        // pointer between the rows read and the click.
        JobStatusNotifier* jobs = aView->scope()->read(jobStatusProvider);
        QTRY_VERIFY_WITH_TIMEOUT(jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0 &&
                                     jobs->publicationsWaitingForTests() == 0,
                                 20000);
        QVERIFY(reloaded(a));
        select(a, {QStringLiteral("keepme.txt")});
        pointerInto(a->table()->viewport());
        ctrlKey(a, Qt::Key_X);
        QTRY_VERIFY(CutCopyPaste::hasItems() && CutCopyPaste::isCut);
        QVERIFY(choose(test_support::rightClickRow(a, rowNamed(a, "other.txt")), QStringLiteral("rename")));
        QDialog* rename = dialogNamed(root(), "renameDialog");
        QVERIFY(rename);
        auto* field = rename->findChild<QLineEdit*>(QStringLiteral("nameField"));
        QTRY_VERIFY(field->hasFocus());
        QGuiApplication::clipboard()->setText(QStringLiteral("typed"));
        ctrlKey(field, Qt::Key_V);
        QVERIFY(!keyState().isPastePressed);
        rename->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!rename->isVisible());
        pointerInto(b->table()->viewport());
        QTest::qWait(300);
        QVERIFY(!page->visibleDialog(QStringLiteral("dropConfirmDialog")));
        QVERIFY(QFile::exists(alpha + QStringLiteral("/keepme.txt")));
        QVERIFY(CutCopyPaste::hasItems());
        // Ctrl+V on the list itself still pastes
        pointerInto(b->table()->viewport());
        ctrlKey(b, Qt::Key_V);
        QVERIFY(dialogNamed(root(), "dropConfirmDialog"));
        QVERIFY(answerDialog(root(), "dropConfirmDialog", {}, "cancelButton"));
    }

    // The drop question names what the transfer would replace, as the target remote compares names: "R2.txt"
    // stands for "r2.txt" only where names ignore case.
    void dropQuestionNamesWhatItReplaces_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("replaced");
        QTest::newRow("names with case") << "beta" << "1 item(s) of the same name will be replaced: r1.txt";
        QTest::newRow("names without case") << "nocase" << "2 item(s) of the same name will be replaced: r1.txt, R2.txt";
    }
    void dropQuestionNamesWhatItReplaces() {
        QFETCH(QString, target);
        QFETCH(QString, replaced);
        QVERIFY(reloaded(a));
        QTest::mouseDClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, rowNamed(a, "clash")));
        QVERIFY(reloaded(a));
        ExplorerPanelView* right = ExplorerPanelView::panelAt(1);
        const int tabs = int(right->tabs().size());
        ExplorerListView* there = openTab(1, target);
        QVERIFY(there);
        if (target == QLatin1String("beta")) {
            QTest::mouseDClick(there->table()->viewport(), Qt::LeftButton, {}, rowPoint(there, rowNamed(there, "clash")));
            QVERIFY(reloaded(there));
        }
        std::unique_ptr<QMimeData> mime(ExplorerListView::makeEntriesMimeData(
            {entryNamed(a, "r1.txt"), entryNamed(a, "r2.txt"), entryNamed(a, "r3.txt")}));
        QVERIFY(dropOn(there->table()->viewport(), test_support::belowRows(there), mime.get(), Qt::ControlModifier));
        QDialog* dialog = dialogNamed(root(), "dropConfirmDialog");
        QVERIFY(dialog);
        auto* warning = dialog->findChild<QLabel*>(QStringLiteral("dropReplacesItems"));
        QVERIFY(warning);
        QCOMPARE(warning->text(), replaced);
        QVERIFY(answerDialog(root(), "dropConfirmDialog", {}, "cancelButton"));
        QCOMPARE(contentOf(beta + QStringLiteral("/clash/r1.txt")), QByteArray("old"));
        right->removeTabByIndex(right->selectedTabIndex());
        QCOMPARE(int(right->tabs().size()), tabs);
        QTest::mouseClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, 0));  // ".."
        QVERIFY(reloaded(a));
    }

    // A drop or a paste onto entries of the same name replaces them once the question has named them, also
    // a file of one size and one time with other content ("abc" over "abd"), by every gesture and between
    // remotes with a hash in common (two aliases of local folders) or none (crypt remotes): the target folder
    // ends as `rclone copy --checksum` (or `rclone move --checksum`) on local copies of the same seeded trees
    // leaves it, where the hash tells every changed file.
    void replacementsReplaceWhatTheQuestionNamed_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < replaceCases().size(); ++i) QTest::newRow(replaceCases()[i].tag) << i;
    }
    void replacementsReplaceWhatTheQuestionNamed() {
        QFETCH(int, index);
        const ReplaceCase c = replaceCases()[index];
        const QString gesture = QLatin1String(c.gesture);
        const bool move = gesture == QLatin1String("ctrl+x");
        const QString name = QLatin1String(c.folder);
        const QString ref = engine.dataDir() + "/ref-" + name;
        QVERIFY(test_support::copyTree(seededSide(c.from, name, "L"), ref + "/L"));
        QVERIFY(test_support::copyTree(seededSide(c.to, name, "R"), ref + "/R"));
        const QStringList flags{"--checksum", "--create-empty-src-dirs"};
        QCOMPARE(test_support::rcloneCommand(engine, QStringList{move ? "move" : "copy", ref + "/L", ref + "/R"} + flags +
                                                         (move ? QStringList{"--delete-empty-src-dirs"} : QStringList{})),
                 QString());
        QCOMPARE(contentOf(ref + "/R/a"), QByteArray("abc"));
        QCOMPARE(treeOn(c.from, name), test_support::hashedTree(seededSide(c.from, name, "L")));

        ExplorerPanelView* panels[2] = {ExplorerPanelView::panelAt(0), ExplorerPanelView::panelAt(1)};
        ExplorerListView* from = openTab(0, QLatin1String(c.from));
        ExplorerListView* there = openTab(1, QLatin1String(c.to));
        QVERIFY(from && there);
        const auto closeTabs = qScopeGuard([&] {
            for (ExplorerPanelView* p : panels) p->removeTabByIndex(p->selectedTabIndex());
        });
        for (ExplorerListView* list : {from, there}) {
            QVERIFY(reloaded(list));
            QTest::mouseDClick(list->table()->viewport(), Qt::LeftButton, {}, rowPoint(list, rowNamed(list, name)));
            QVERIFY(reloaded(list));
        }
        QStringList names;
        for (const FileItemRef& e : from->children())
            if (e->Name != QLatin1String("..")) names << e->Name;
        QVERIFY2(names.size() == 5, qPrintable(names.join(" | ")));
        if (gesture == QLatin1String("drop")) {
            QList<FileItemRef> entries;
            for (const QString& n : names) entries << entryNamed(from, n);
            std::unique_ptr<QMimeData> mime(ExplorerListView::makeEntriesMimeData(entries));
            QVERIFY(dropOn(there->table()->viewport(), test_support::belowRows(there), mime.get()));
        } else {
            select(from, names);
            pointerInto(from->table()->viewport());
            ctrlKey(from, move ? Qt::Key_X : Qt::Key_C);
            QTRY_VERIFY(CutCopyPaste::hasItems() && CutCopyPaste::isCut == move);
            pointerInto(there->table()->viewport());
            ctrlKey(there, Qt::Key_V);
        }
        QDialog* question = dialogNamed(root(), "dropConfirmDialog");
        QVERIFY(question);
        auto* warning = question->findChild<QLabel*>(QStringLiteral("dropReplacesItems"));
        QVERIFY(warning);
        const QString replacing = QStringLiteral("4 item(s) of the same name will be replaced: ");
        QVERIFY2(warning->text().startsWith(replacing), qPrintable(warning->text()));
        QVERIFY2(warning->text().mid(replacing.size()).split(QStringLiteral(", ")).contains(QStringLiteral("a")),
                 qPrintable(warning->text()));
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        JobStatusNotifier* jobs = aView->scope()->read(jobStatusProvider);
        QTRY_VERIFY_WITH_TIMEOUT(jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0, 20000);
        for (const auto& [remote, side] : {std::pair{c.to, "/R"}, std::pair{c.from, "/L"}}) {
            const QStringList expected = test_support::hashedTree(ref + side);
            if (isCrypt(remote)) {
                // Read through the engine's own copy, once the folder has settled.
                QTest::qWait(1000);
                QCOMPARE(treeOn(remote, name), expected);
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(treeOn(remote, name), expected, 20000);
            }
        }
    }

    // On a remote that compares names without case, renaming "b.txt" to "A.txt" beside "a.txt" would replace
    // "a.txt": it is refused; a rename that changes only the case of the same item goes ahead.
    void renameClashesAsTheRemoteComparesNames() {
        RcloneEngine::writeFile(beta + QStringLiteral("/clash/b.txt"), "b");
        ExplorerPanelView* right = ExplorerPanelView::panelAt(1);
        ExplorerListView* there = openTab(1, QStringLiteral("nocase"));
        QVERIFY(there);
        QVERIFY(choose(test_support::rightClickRow(there, rowNamed(there, "b.txt")), QStringLiteral("rename")));
        QVERIFY(answerDialog(root(), "renameDialog", QStringLiteral("R1.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(snackShown(root(), QStringLiteral(
                                     "An item named \"R1.txt\" already exists in this folder. Choose another name.")),
                                 10000);
        QTest::qWait(300);
        QCOMPARE(contentOf(beta + QStringLiteral("/clash/r1.txt")), QByteArray("old"));
        QVERIFY(QFile::exists(beta + QStringLiteral("/clash/b.txt")));
        QVERIFY(choose(test_support::rightClickRow(there, rowNamed(there, "b.txt")), QStringLiteral("rename")));
        QVERIFY(answerDialog(root(), "renameDialog", QStringLiteral("B.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/clash/B.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(beta + QStringLiteral("/clash/b.txt")), 15000);
        right->removeTabByIndex(right->selectedTabIndex());
    }

    // A drag from a window on another connection names items of that connection's engine: dropped here, on
    // the list or on the tree, it is refused with the reason and nothing is asked or moved.
    void dropFromAnotherConnectionIsRefused() {
        QVERIFY(reloaded(b));
        const Json payload{{"origin", "4242:9"},
                           {"connection", "http://127.0.0.1:1_(linux)"},
                           {"entries", Json::array({Json{{"Remote", "alpha"}, {"Path", "one.txt"}, {"Name", "one.txt"},
                                                         {"IsDir", false}, {"Size", 7}, {"ModTime", ""}, {"MimeType", ""}}})}};
        QMimeData theirs;
        theirs.setData(QLatin1String(ExplorerListView::kEntriesMime), QByteArray::fromStdString(payload.dump()));
        const QString refused = QStringLiteral("These items belong to another connection: drop them into a window of that connection.");
        QVERIFY(!dropOn(b->table()->viewport(), test_support::belowRows(b), &theirs));
        QTRY_VERIFY(snackShown(root(), refused));
        clearSnacks(root());
        auto* bTree = qobject_cast<ExplorerTreeView*>(ExplorerPanelView::panelAt(1)->shownView()->treeView());
        const QModelIndex top = bTree->model()->indexOfKey(QStringLiteral("beta"));
        QVERIFY(!dropOn(bTree->treeView()->viewport(), bTree->treeView()->visualRect(top).center(), &theirs));
        QTRY_VERIFY(snackShown(root(), refused));
        QTest::qWait(300);
        QVERIFY(!page->visibleDialog(QStringLiteral("dropConfirmDialog")));
        QVERIFY(QFile::exists(alpha + QStringLiteral("/one.txt")));
        // the drag data of this window names this window's connection, and is taken
        auto mine = std::make_shared<FileItem>();
        mine->Remote = QStringLiteral("alpha");
        mine->Path = mine->Name = QStringLiteral("other.txt");
        std::unique_ptr<QMimeData> ours(ExplorerListView::makeEntriesMimeData({mine}));
        QCOMPARE(ExplorerListView::entriesOf(ours.get()).size(), 1);
        QVERIFY(!ExplorerListView::isFromAnotherConnection(ours.get()));
    }

    // Renaming onto a name the folder holds is refused with the reason; both files stay as they were.
    void renameOntoAnExistingNameIsRefused() {
        QVERIFY(reloaded(a));
        QMenu* menu = test_support::rightClickRow(a, rowNamed(a, "other.txt"));
        QVERIFY(choose(menu, QStringLiteral("rename")));
        QVERIFY(answerDialog(root(), "renameDialog", QStringLiteral("keepme.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(snackShown(root(), QStringLiteral(
                                     "An item named \"keepme.txt\" already exists in this folder. Choose another name.")),
                                 10000);
        QTest::qWait(300);
        QCOMPARE(contentOf(alpha + QStringLiteral("/keepme.txt")), QByteArray("precious"));
        QCOMPARE(contentOf(alpha + QStringLiteral("/other.txt")), QByteArray("other"));
    }

    // "Reload" on a tree node that is not shown lists that node again and leaves the shown folder alone: a
    // drop afterwards names the shown folder and lands there.
    void treeReloadKeepsTheShownFolder() {
        QVERIFY(reloaded(a));
        QTest::mouseDClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, rowNamed(a, "docs")));
        QVERIFY(reloaded(a));
        QCOMPARE(aView->selectedFolder()->Path, QStringLiteral("docs"));
        auto* tree = qobject_cast<ExplorerTreeView*>(aView->treeView());
        QVERIFY(tree);
        QModelIndex zeta;
        QTRY_VERIFY_WITH_TIMEOUT((zeta = tree->model()->indexOfKey(QStringLiteral("alphazeta"))).isValid(), 15000);
        QVERIFY(choose(tree->openContextMenu(zeta, QPoint(20, 20)), QStringLiteral("reload")));
        QTest::qWait(300);
        QVERIFY(reloaded(a));
        QCOMPARE(aView->selectedFolder()->Path, QStringLiteral("docs"));
        QCOMPARE(a->currentFolder()->Path, QStringLiteral("docs"));
        QCOMPARE(aView->pathField()->text(), QStringLiteral("docs"));
        QCOMPARE(test_support::rowNamed(a, "2020"), 1);
        std::unique_ptr<QMimeData> mime(ExplorerListView::makeEntriesMimeData({entryNamed(b, "base.txt")}));
        QVERIFY(dropOn(a->table()->viewport(), test_support::belowRows(a), mime.get()));
        QCOMPARE(titleOf(dialogNamed(root(), "dropConfirmDialog")), QStringLiteral("Are you sure you want to copy 1 item(s) to docs?"));
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alpha + QStringLiteral("/docs/base.txt")), 15000);
        QVERIFY(!QFile::exists(alpha + QStringLiteral("/zeta/base.txt")));
    }

    // Renaming from the tree a folder that the list does not show leaves the list showing its folder, not its
    // loading page.
    void treeRenameOfAnotherFolderLeavesTheList() {
        QVERIFY(reloaded(a));
        if (aView->selectedFolder()->Path != QLatin1String("docs")) {
            QTest::mouseDClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, rowNamed(a, "docs")));
            QVERIFY(reloaded(a));
        }
        QCOMPARE(aView->selectedFolder()->Path, QStringLiteral("docs"));
        auto* tree = qobject_cast<ExplorerTreeView*>(aView->treeView());
        JobStatusNotifier* jobs = aView->scope()->read(jobStatusProvider);
        for (const auto& [from, to] : {std::pair{QStringLiteral("zeta"), QStringLiteral("zeta-renamed")},
                                       std::pair{QStringLiteral("zeta-renamed"), QStringLiteral("zeta")}}) {
            QModelIndex row;
            QTRY_VERIFY_WITH_TIMEOUT((row = tree->model()->indexOfKey(QStringLiteral("alpha") + from)).isValid(), 15000);
            QVERIFY(choose(tree->openContextMenu(row, QPoint(20, 20)), QStringLiteral("rename")));
            QVERIFY(answerDialog(root(), "renameDialog", to));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(alpha + QLatin1Char('/') + to).isDir(), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0, 15000);
            QTest::qWait(500);  // past the publication of the job's folders and the reloads it starts
            QVERIFY(!a->isLoading());
            QCOMPARE(a->currentFolder()->Path, QStringLiteral("docs"));
            QVERIFY(test_support::rowNamed(a, "2020") > 0);
        }
    }

    // The question names the folder the drop goes to, also after "..", and the remote at its top.
    void dropQuestionNamesTheFolder() {
        QVERIFY(reloaded(a));
        QTest::mouseDClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, rowNamed(a, "2020")));
        QVERIFY(reloaded(a));
        QCOMPARE(aView->selectedFolder()->Path, QStringLiteral("docs/2020"));
        QTest::mouseClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, 0));  // ".."
        QVERIFY(reloaded(a));
        std::unique_ptr<QMimeData> mime(ExplorerListView::makeEntriesMimeData({entryNamed(b, "base.txt")}));
        QVERIFY(dropOn(a->table()->viewport(), test_support::belowRows(a), mime.get()));
        QCOMPARE(titleOf(dialogNamed(root(), "dropConfirmDialog")), QStringLiteral("Are you sure you want to copy 1 item(s) to docs?"));
        QVERIFY(answerDialog(root(), "dropConfirmDialog", {}, "cancelButton"));
        QTest::mouseClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, 0));  // ".." to the top
        QVERIFY(reloaded(a));
        QVERIFY(dropOn(a->table()->viewport(), test_support::belowRows(a), mime.get()));
        QCOMPARE(titleOf(dialogNamed(root(), "dropConfirmDialog")), QStringLiteral("Are you sure you want to copy 1 item(s) to alpha?"));
        QVERIFY(answerDialog(root(), "dropConfirmDialog", {}, "cancelButton"));
    }

    void newFolderRenameAndDeleteFromTheMenu() {
        QVERIFY(reloaded(a));
        QWidget* vp = a->table()->viewport();
        // a right press on the empty area opens its menu 400 ms later
        QTest::mousePress(vp, Qt::RightButton, {}, test_support::belowRows(a));
        QTest::mouseRelease(vp, Qt::RightButton, {}, test_support::belowRows(a));
        QMenu* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = test_support::visibleMenu(QStringLiteral("fileListMenu"))), 10000);
        QVERIFY(choose(menu, QStringLiteral("newFolder")));
        QVERIFY(answerDialog(root(), "newFolderDialog", QStringLiteral("  made  ")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(alpha + QStringLiteral("/made")).isDir(), 15000);
        // names that would leave the folder or make nested folders are refused; nothing is sent
        for (const QString& bad : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".."),
                                   QStringLiteral("tab\there")}) {
            a->inputs().actions.onCreateDirectory(a->currentFolder());
            QVERIFY(answerDialog(root(), "newFolderDialog", bad));
            QTRY_VERIFY(snackShown(root(), QStringLiteral(
                "This name cannot be used: it must not be \".\" or \"..\", nor hold \"/\" or a control character.")));
            clearSnacks(root());
        }
        QTest::qWait(500);
        QVERIFY(!QFileInfo(engine.dataDir() + QStringLiteral("/escape")).exists());
        QVERIFY(!QFileInfo(alpha + QStringLiteral("/a")).exists());

        QVERIFY(reloaded(a));
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(a, "three.txt") != nullptr, 15000);
        QVERIFY(choose(test_support::rightClickRow(a, rowNamed(a, "three.txt")), QStringLiteral("rename")));
        QVERIFY(answerDialog(root(), "renameDialog", QStringLiteral("renamed.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alpha + QStringLiteral("/renamed.txt")), 15000);
        QVERIFY(!QFile::exists(alpha + QStringLiteral("/three.txt")));

        // a mixed selection: one question names both, and both go
        QVERIFY(reloaded(a));
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(a, "renamed.txt") && entryNamed(a, "made"), 15000);
        select(a, {QStringLiteral("renamed.txt"), QStringLiteral("made")});
        menu = test_support::rightClickRow(a, rowNamed(a, "made"));
        QAction* del = menu->findChild<QAction*>(QStringLiteral("delete"));
        QCOMPARE(del->text(), QStringLiteral("Delete 2 item(s)"));
        QVERIFY(choose(menu, QStringLiteral("delete")));
        QDialog* dialog = dialogNamed(root(), "deleteDialog");
        QVERIFY(dialog);
        const QString question = dialog->findChild<QLabel*>(QStringLiteral("deleteQuestion"))->text();
        QVERIFY(question.contains(QLatin1String("2 item(s)")) && question.contains(QLatin1String("renamed.txt")) &&
                question.contains(QLatin1String("made")));
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(alpha + QStringLiteral("/renamed.txt")) && !QFileInfo(alpha + QStringLiteral("/made")).exists(), 15000);
    }

    // A job that wrote into a folder whose name holds ":" reloads that folder's list.
    void jobReloadsAFolderWithAColonInItsName() {
        QVERIFY(reloaded(a));
        QTest::mouseDClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, rowNamed(a, "a:b")));
        QVERIFY(reloaded(a));
        QCOMPARE(aView->selectedFolder()->Path, QStringLiteral("a:b"));
        QVERIFY(reloaded(b));
        select(b, {QStringLiteral("base.txt")});
        QCOMPARE(b->selectedItems().size(), 1);
        pointerInto(b->table()->viewport());
        ctrlKey(b, Qt::Key_C);
        QTRY_VERIFY(CutCopyPaste::hasItems());
        pointerInto(a->table()->viewport());
        ctrlKey(a, Qt::Key_V);
        QVERIFY(answerDialog(root(), "dropConfirmDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alpha + QStringLiteral("/a:b/base.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(a, "base.txt") != nullptr, 15000);
    }

    // Jobs that end on a folder no tab shows leave nothing waiting for a reload, however many end there.
    void refreshesNoTabShowsDoNotPileUp() {
        JobStatusNotifier* jobs = aView->scope()->read(jobStatusProvider);
        const auto waiting = [jobs](const QString& prefix) {
            int n = 0;
            for (const JobStatusItem& item : jobs->state())
                if (item.path.startsWith(prefix)) ++n;
            return n;
        };
        int mostWaiting = 0;
        const QMetaObject::Connection watch = connect(jobs, &JobStatusNotifier::stateChanged, this, [&] {
            mostWaiting = qMax(mostWaiting, waiting(QStringLiteral("gamma:")));
        });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        auto gammaRoot = std::make_shared<FileItem>();
        gammaRoot->IsDir = true;
        gammaRoot->Remote = QStringLiteral("gamma");
        QVERIFY(reloaded(b));
        const QString gammaFolder = engine.dataDir() + QStringLiteral("/gamma");
        for (int round = 0; round < 2; ++round) {
            QFile::remove(gammaFolder + QStringLiteral("/base.txt"));
            task::startDetached(FileOperation::copyFileItems(aView->scope(), {entryNamed(b, "base.txt")}, gammaRoot), "copy");
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gammaFolder + QStringLiteral("/base.txt")), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0, 15000);
            QTest::qWait(400);  // past the publication of the job's folders
        }
        QCOMPARE(mostWaiting, 0);
    }

    // A name that turns its own end round with a right-to-left override ("rtl", U+202E, "exe.txt" reads as
    // "rtltxt.exe") shows the mark for what it is, in the list, its tooltip, the tree and the delete question;
    // the entry itself keeps its name.
    void directionMarksInNamesAreShown() {
        const QString file = QStringLiteral("rtl") + QChar(0x202E) + QStringLiteral("exe.txt");
        const QString folder = QStringLiteral("dir") + QChar(0x202E) + QStringLiteral("gnp.x");
        const QString shownFile = QStringLiteral("rtl<U+202E>exe.txt");
        RcloneEngine::writeFile(alpha + QStringLiteral("/marks/") + file, "t");
        RcloneEngine::writeFile(alpha + QStringLiteral("/marks/") + folder + QStringLiteral("/in.txt"), "i");
        auto back = qScopeGuard([&] { QDir(alpha + QStringLiteral("/marks")).removeRecursively(); });
        QVERIFY(reloaded(a));
        for (int up = 0; up < 3 && !aView->selectedFolder()->Path.isEmpty(); ++up) {
            QTest::mouseClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, 0));  // ".." towards the top
            QVERIFY(reloaded(a));
        }
        QCOMPARE(aView->selectedFolder()->Path, QString());
        file_item_provider::clearCacheForTests();  // the top's listing of the climb above is read anew
        QTest::mousePress(a->table()->viewport(), Qt::RightButton, {}, test_support::belowRows(a));
        QTest::mouseRelease(a->table()->viewport(), Qt::RightButton, {}, test_support::belowRows(a));
        QMenu* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = test_support::visibleMenu(QStringLiteral("fileListMenu"))), 10000);
        QVERIFY(choose(menu, QStringLiteral("reload")));
        QTRY_VERIFY_WITH_TIMEOUT(rowNamed(a, "marks") >= 0, 15000);
        QTest::mouseDClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, rowNamed(a, "marks")));
        QTRY_VERIFY_WITH_TIMEOUT(rowNamed(a, file) >= 0 && rowNamed(a, folder) >= 0, 15000);
        const QModelIndex cell = a->table()->model()->index(rowNamed(a, file), 0);
        QCOMPARE(cell.data().toString(), shownFile);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), shownFile);
        QCOMPARE(entryNamed(a, file)->Name, file);
        // the tree lists the folder below the shown one with its mark
        auto* tree = qobject_cast<ExplorerTreeView*>(aView->treeView());
        const auto treeNames = [&] {
            QStringList names;
            const QAbstractItemModel* m = tree->treeView()->model();
            QList<QModelIndex> todo{QModelIndex()};
            while (!todo.isEmpty()) {
                const QModelIndex at = todo.takeLast();
                for (int r = 0; r < m->rowCount(at); ++r) {
                    names << m->index(r, 0, at).data().toString();
                    todo << m->index(r, 0, at);
                }
            }
            return names;
        };
        // opened with a click on its row and the right arrow key, as a user opens a node
        QModelIndex marks;
        QTRY_VERIFY_WITH_TIMEOUT((marks = tree->model()->indexOfKey(QStringLiteral("alphamarks"))).isValid(), 15000);
        const QRect marksRow = tree->treeView()->visualRect(marks);
        QTest::mouseClick(tree->treeView()->viewport(), Qt::LeftButton, {}, QPoint(marksRow.left() + 30, marksRow.center().y()));
        QTest::keyClick(tree->treeView(), Qt::Key_Right);
        QTRY_VERIFY2_WITH_TIMEOUT(treeNames().contains(QStringLiteral("dir<U+202E>gnp.x")),
                                  qPrintable(treeNames().join(QStringLiteral(" | "))), 15000);
        for (const QString& name : treeNames()) QVERIFY2(!name.contains(QChar(0x202E)), qPrintable(name));
        // the delete question names it with its mark; cancelling keeps it
        select(a, {file});
        QVERIFY(choose(test_support::rightClickRow(a, rowNamed(a, file)), QStringLiteral("delete")));
        QDialog* dialog = dialogNamed(root(), "deleteDialog");
        QVERIFY(dialog);
        const QString question = dialog->findChild<QLabel*>(QStringLiteral("deleteQuestion"))->text();
        QVERIFY2(question.contains(shownFile) && !question.contains(QChar(0x202E)), qPrintable(question));
        dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(QFile::exists(alpha + QStringLiteral("/marks/") + file));
        QTest::mouseClick(a->table()->viewport(), Qt::LeftButton, {}, rowPoint(a, 0));  // ".." to the top
        QVERIFY(reloaded(a));
    }

    void acceptableNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "report 2024.txt" << false << true;
        QTest::newRow("backslash on linux") << "a\\b" << false << true;
        QTest::newRow("backslash on windows") << "a\\b" << true << false;
        QTest::newRow("slash") << "a/b" << false << false;
        QTest::newRow("dot") << "." << false << false;
        QTest::newRow("dots") << ".." << false << false;
        QTest::newRow("dots inside") << "a..b" << false << true;
        QTest::newRow("newline") << "a\nb" << false << false;
        QTest::newRow("non-ASCII") << QString::fromUtf8("Übersicht ✓") << false << true;
    }
    void acceptableNames() {
        QFETCH(QString, name);
        QFETCH(bool, windows);
        QFETCH(bool, accepted);
        QCOMPARE(explorer_common::isAcceptableItemName(name, windows), accepted);
    }
};

QTEST_MAIN(TestExplorerActions)
#include "test_explorer_actions.moc"
