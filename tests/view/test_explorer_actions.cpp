// The explorer's actions over the real engine, checked on disk: copy and move by the clipboard between two
// remotes, drops of explorer entries and of desktop files through the list's drop handler with real MIME
// data (with the confirmation), new folder, rename (with names that are refused) and delete of a mixed
// selection from the file list's menu.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "app_views.h"
#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/explorer_page.h"
#include "support/job_timings.h"
#include "support/rclone_engine.h"
#include "tidewell.h"
#include "util/cut_copy_paste.h"
#include "util/explorer_common.h"
#include "util/window.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_view.h"
#include "view/main_page/main_page.h"

using test_support::RcloneEngine;
using Page = test_support::WiredMainPage;

namespace {
ExplorerListView* openTab(int panelIndex, const QString& remote) {
    ExplorerView* view = test_support::openTab(panelIndex, remote);
    return view ? view->listView() : nullptr;
}

FileItemRef entryNamed(ExplorerListView* list, const QString& name) {
    for (const FileItemRef& e : list->children())
        if (e->Name == name) return e;
    return nullptr;
}

bool reloaded(ExplorerListView* list) {
    QTest::qWait(50);
    return test_support::listLoaded(list);
}

// Presses the OK button of the dialog named `name` once it is open.
bool confirmDialog(QWidget* root, const char* name, const QString& text = {}) {
    QDialog* dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = root->findChild<QDialog*>(QLatin1String(name))) && dialog->isVisible(); }, 5000))
        return false;
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("nameField")); field && !text.isNull()) field->setText(text);
    dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    return true;
}
}  // namespace

class TestExplorerActions : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    QString alpha, beta;
    MemoryPreferenceStore prefs;
    std::unique_ptr<Page> page;
    ExplorerListView* a = nullptr;
    ExplorerListView* b = nullptr;

private slots:
    void initTestCase() {
        Page::prepareProcess();
        JobStatusNotifier::setTimingsForTests(test_support::explorerJobTimings());
        engine.start();
        alpha = engine.addFolderRemote(QStringLiteral("alpha"));
        beta = engine.addFolderRemote(QStringLiteral("beta"));
        for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt"})
            RcloneEngine::writeFile(alpha + QLatin1Char('/') + QLatin1String(name), name);
        RcloneEngine::writeFile(alpha + QStringLiteral("/sub/inside.txt"), "in");
        Page::resetProcessState();
        test_support::selectLinuxEngine(engine);
        prefs.setBool(QStringLiteral("kelvo.confirmDragAndDrop"), true);
        page = std::make_unique<Page>(&prefs);
        QVERIFY(test_support::panelsStarted());
        QVERIFY((a = openTab(0, QStringLiteral("alpha"))));
        QVERIFY((b = openTab(1, QStringLiteral("beta"))));
    }
    void cleanupTestCase() { page.reset(); }

    void clipboardCopiesAndMovesBetweenRemotes() {
        CutCopyPaste::setItems({entryNamed(a, "one.txt")}, false);
        QMenu* menu = b->openContextMenu(-1, QPoint(10, 10));
        menu->findChild<QAction*>(QStringLiteral("paste"))->trigger();
        menu->close();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/one.txt")), 15000);
        QVERIFY(QFile::exists(alpha + QStringLiteral("/one.txt")));
        QVERIFY(CutCopyPaste::hasItems());  // a paste leaves the clipboard filled
        CutCopyPaste::setItems({entryNamed(a, "two.txt")}, true);
        b->inputs().actions.onPaste(b->currentFolder());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/two.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(alpha + QStringLiteral("/two.txt")), 15000);
        // both lists show the change once the jobs have ended
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(b, "two.txt") != nullptr, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(a, "two.txt") == nullptr, 15000);
    }

    void dropsOfEntriesAndDesktopFiles() {
        QVERIFY(reloaded(a));
        // explorer entries dropped on the other remote's list: copied after the confirmation
        std::unique_ptr<QMimeData> mime(ExplorerListView::makeEntriesMimeData({entryNamed(a, "three.txt")}));
        QVERIFY(!a->dropFolderFor(mime.get(), -1));  // the folder it lies in refuses it
        QVERIFY(b->handleDrop(mime.get(), -1));
        QVERIFY(confirmDialog(page->root.get(), "dropConfirmDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/three.txt")), 15000);
        QVERIFY(QFile::exists(alpha + QStringLiteral("/three.txt")));

        // desktop files of two folders, each taken from its own folder
        const QString d1 = engine.dataDir() + QStringLiteral("/desk1"), d2 = engine.dataDir() + QStringLiteral("/desk2");
        RcloneEngine::writeFile(d1 + QStringLiteral("/same.txt"), "first");
        RcloneEngine::writeFile(d2 + QStringLiteral("/other.txt"), "second");
        RcloneEngine::writeFile(d1 + QStringLiteral("/other.txt"), "decoy");
        QMimeData urls;
        urls.setUrls({QUrl::fromLocalFile(d1 + QStringLiteral("/same.txt")), QUrl::fromLocalFile(d2 + QStringLiteral("/other.txt"))});
        QVERIFY(b->handleDrop(&urls, -1));
        QVERIFY(confirmDialog(page->root.get(), "dropConfirmDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/other.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beta + QStringLiteral("/same.txt")), 15000);
        QFile other(beta + QStringLiteral("/other.txt"));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("second"));
        QVERIFY(QFile::exists(d2 + QStringLiteral("/other.txt")));  // copied, not moved (another remote)
    }

    void newFolderRenameAndDeleteFromTheMenu() {
        QVERIFY(reloaded(a));
        QMenu* menu = a->openContextMenu(-1, QPoint(10, 10));
        menu->findChild<QAction*>(QStringLiteral("newFolder"))->trigger();
        menu->close();
        QVERIFY(confirmDialog(page->root.get(), "newFolderDialog", QStringLiteral("  made  ")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(alpha + QStringLiteral("/made")).isDir(), 15000);
        // names that would leave the folder or make nested folders are refused; nothing is sent
        for (const QString& bad : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".."),
                                   QStringLiteral("tab\there")}) {
            a->inputs().actions.onCreateDirectory(a->currentFolder());
            QVERIFY(confirmDialog(page->root.get(), "newFolderDialog", bad));
            const QString refusal = QStringLiteral(
                "This name cannot be used: it must not be \".\" or \"..\", nor hold \"/\" or a control character.");
            const auto refused = [&] {
                for (QLabel* l : page->root->findChildren<QLabel*>(QStringLiteral("snackBar")))
                    if (l->text() == refusal) return true;
                return false;
            };
            QTRY_VERIFY(refused());
            for (QLabel* l : page->root->findChildren<QLabel*>(QStringLiteral("snackBar"))) delete l;
        }
        QTest::qWait(500);
        QVERIFY(!QFileInfo(engine.dataDir() + QStringLiteral("/escape")).exists());
        QVERIFY(!QFileInfo(alpha + QStringLiteral("/a")).exists());

        QVERIFY(reloaded(a));
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(a, "four.txt") != nullptr, 15000);
        a->setSelectedItems({entryNamed(a, "four.txt")});
        menu = a->openContextMenu(a->children().indexOf(entryNamed(a, "four.txt")), QPoint(10, 10));
        menu->findChild<QAction*>(QStringLiteral("rename"))->trigger();
        menu->close();
        QVERIFY(confirmDialog(page->root.get(), "renameDialog", QStringLiteral("renamed.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alpha + QStringLiteral("/renamed.txt")), 15000);
        QVERIFY(!QFile::exists(alpha + QStringLiteral("/four.txt")));

        // a mixed selection: one question names both, and both go
        QVERIFY(reloaded(a));
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed(a, "renamed.txt") && entryNamed(a, "sub"), 15000);
        a->setSelectedItems({entryNamed(a, "renamed.txt"), entryNamed(a, "sub")});
        menu = a->openContextMenu(a->children().indexOf(entryNamed(a, "sub")), QPoint(10, 10));
        QAction* del = menu->findChild<QAction*>(QStringLiteral("delete"));
        QCOMPARE(del->text(), QStringLiteral("Delete 2 item(s)"));
        del->trigger();
        menu->close();
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = page->root->findChild<QDialog*>(QStringLiteral("deleteDialog"))));
        const QString question = dialog->findChild<QLabel*>(QStringLiteral("deleteQuestion"))->text();
        QVERIFY(question.contains(QLatin1String("2 item(s)")) && question.contains(QLatin1String("renamed.txt")) &&
                question.contains(QLatin1String("sub")));
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(alpha + QStringLiteral("/renamed.txt")) && !QFileInfo(alpha + QStringLiteral("/sub")).exists(), 15000);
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
