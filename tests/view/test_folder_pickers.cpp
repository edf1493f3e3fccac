// The two folder pickers against the real engine over temporary folders: opening along an initial path,
// the answers of OK and Cancel, remotes chosen in the remote picker (a file of a remote no longer shown is
// never the answer), the file table of file mode, scrolling to the selection by the real row height, and a
// failed listing that is listed again when the folder is asked for again.
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/file_item_provider.h"
#include "support/await_task.h"
#include "support/case_scope.h"
#include "support/rclone_engine.h"
#include "view/components/custom_buttons.h"
#include "view/folder_pickers/browse_folder_select_dialog.h"
#include "view/folder_pickers/browse_remote_folder_dialog.h"
#include "view/folder_pickers/folder_tree.h"

using namespace test_support;

namespace {
// Both buttons are found by object name anywhere below the dialog, so one helper serves the two
// picker classes. The callers use the pointer unchecked: the names "okButton" and "cancelButton"
// are part of what a picker must provide.
QPushButton* okOf(QDialog* d) { return d->findChild<QPushButton*>(QStringLiteral("okButton")); }
QPushButton* cancelOf(QDialog* d) { return d->findChild<QPushButton*>(QStringLiteral("cancelButton")); }

// Tree paths are relative to the root of the remote and carry no leading slash; "" is the root row
// itself.
bool expandedAt(FolderTreeView* tree, const QString& path) {
    return tree->isExpanded(tree->folderModel()->indexOfPath(path));
}

// Keeps the order of fileList(), which is also the row order of the file table:
// importModeListsMatchingFiles clicks table row 2 and gets the third name of this list.
QStringList rowNames(const BrowseRemoteFolderDialog& d) {
    QStringList out;
    for (const FileItemRef& f : d.fileList()) out << f->Name;
    return out;
}

// Taps the row of `path` in a picker's tree, as the user does.
void tapFolder(FolderTreeView* tree, const QString& path) {
    // QVERIFY returns from this helper alone, so after an unknown path the calling test still runs
    // on; the failure is recorded all the same.
    const QModelIndex index = tree->folderModel()->indexOfPath(path);
    QVERIFY(index.isValid());
    // Must come before visualRect(), which answers in viewport coordinates. For a row scrolled out
    // of view the click would land outside the viewport.
    tree->scrollTo(index);
    const QRect r = tree->visualRect(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 20, r.center().y()));
}
// Unlike tapFolder this does not scroll first, so the row has to be in view already. The same tap
// opens a closed folder and closes an open one.
void tapExpand(FolderTreeView* tree, const QString& path) {
    const QModelIndex index = tree->folderModel()->indexOfPath(path);
    QVERIFY(index.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->expandButtonRect(index).center());
}
}  // namespace

// One engine and one set of folders serve the whole run, while the state scope is renewed before
// each test. Tests therefore must not leave files behind in the shared folders, and those that
// need a remote of their own add it under a name that no other test uses, such as "late".
class TestFolderPickers : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    // Replaced by init(), not reset by cleanup(). The right side of that assignment is evaluated
    // first, so the new scope exists before the old one is destroyed.
    std::unique_ptr<StateScope> scope;
    QString data;

    // Returns the dialog shown but not run modally, so the test goes on driving it and owns it
    // through the unique_ptr.
    std::unique_ptr<BrowseFolderSelectDialog> openFolderSelect(const QString& remote, const QString& path) {
        auto d = std::make_unique<BrowseFolderSelectDialog>(remote, path);
        // wait() counts emissions from the moment it is called, so the signal has to come from the
        // event loop after show() has returned, which holds for a listing answered by the engine.
        QSignalSpy loaded(d.get(), &BrowseFolderSelectDialog::initialPathLoaded);
        d->show();
        // A timeout only warns, because QVERIFY needs a function that returns void. The dialog is
        // handed back as it is, and the caller's own checks then fail.
        if (!loaded.wait(20000)) qWarning("the initial path was not loaded");
        return d;
    }
    // Same pattern as openFolderSelect, but "opened" is also awaited when no remote or no initial
    // path is given, as remotePickerWithoutRemote does.
    std::unique_ptr<BrowseRemoteFolderDialog> openRemote(BrowseRemoteFolderArgs args) {
        auto d = std::make_unique<BrowseRemoteFolderDialog>(std::move(args));
        QSignalSpy opened(d.get(), &BrowseRemoteFolderDialog::opened);
        d->show();
        if (!opened.wait(20000)) qWarning("the picker did not finish opening");
        return d;
    }

private slots:
    void initTestCase() {
        engine.start();
        // The returned disk folder is what the remote "data" serves, so folders made below it with
        // QDir are seen by the pickers as remote folders.
        data = engine.addFolderRemote(QStringLiteral("data"));
        // Gives r00 to r11: the number is padded to two digits with '0', so 3 becomes r03. With
        // "data" that makes 13 remotes, enough for the scrolling test, which asks for more than
        // 12.
        for (int i = 0; i < 12; ++i) engine.addFolderRemote(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(QDir().mkpath(data + "/Photos/2020/inner"));
        QVERIFY(QDir().mkpath(data + "/Photos/2021"));
        // "a" and "ab" are a pair on purpose: one name is a text prefix of the other without being
        // its parent, which ancestorsAreWholePathParts relies on.
        QVERIFY(QDir().mkpath(data + "/a/x"));
        QVERIFY(QDir().mkpath(data + "/ab/x"));
        QVERIFY(QDir().mkpath(data + "/empty"));
        // Forty sub-folders, m00 to m39, make the tree taller than a usual viewport, so that m30
        // has to be scrolled to.
        for (int i = 0; i < 40; ++i) QVERIFY(QDir().mkpath(data + QStringLiteral("/many/m%1").arg(i, 2, 10, QLatin1Char('0'))));
        // The sizes 2, 3, 11 and 5000 bytes are all different, so a sort by size has one right
        // order. The upper-case extension, the .txt file and the file in "sub" test the extension
        // filter and show that a listing stays in its own folder.
        RcloneEngine::writeFile(data + "/jobs/one.json", "[]");
        RcloneEngine::writeFile(data + "/jobs/TWO.JSON", "[1]");
        RcloneEngine::writeFile(data + "/jobs/notes.txt", "hello there");
        RcloneEngine::writeFile(data + "/jobs/big.json", QByteArray(5000, 'x'));
        RcloneEngine::writeFile(data + "/jobs/sub/inner.json", "[]");
    }
    // The remote list is fetched to the end before a test starts, since tests read
    // FetchRemoteList::instance() directly and would otherwise see an unfilled list.
    void init() {
        scope = test_support::selectWithNewScope(engine);
        QVERIFY(awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails()));
    }
    // Runs after a failed test too, so the local roots set by remotePickerWithoutRemote cannot
    // reach the next one and shift its remote rows.
    void cleanup() {
        BrowseRemoteFolderDialog::localRootsSource() = {};
        root_state::setRootStateRef(nullptr, nullptr);
    }

    // ---- the folder-tree picker -------------------------------------------------------------------------
    void folderSelectOpensAlongThePath_data() {
        // "selected" is the path of the selected folder, with "" for the root; "answer" is what OK
        // returns. "expanded" names folders that must be open, but does not claim that the others
        // are closed.
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("initialPath");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("expanded");
        QTest::newRow("nested") << "data" << "Photos/2020" << "Photos/2020" << "Photos/2020"
                                << QStringList{"", "Photos", "Photos/2020"};
        QTest::newRow("leading slash") << "data" << "/Photos/2020" << "Photos/2020" << "Photos/2020"
                                       << QStringList{"", "Photos", "Photos/2020"};
        // Treated like a path whose last part is missing: Photos is opened on the way, yet the
        // selection stays on the root instead of stopping halfway.
        QTest::newRow("trailing slash keeps the root") << "data" << "Photos/" << "" << "" << QStringList{"", "Photos"};
        QTest::newRow("empty text is the root") << "data" << "" << "" << "" << QStringList{};
        QTest::newRow("missing part keeps the root") << "data" << "Photos/1999" << "" << "" << QStringList{"", "Photos"};
        // Only the root is opened, since "Phot" is no folder even though "Photos" begins with it.
        QTest::newRow("a name is matched whole") << "data" << "Phot" << "" << "" << QStringList{""};
        // On the POSIX disk the answer is the machine's path, from "/"; a path written either way is read.
        const QString photos = data.mid(1) + "/Photos";
        // With data at /tmp/x, photos is "tmp/x/Photos": the tree selects that form, while the
        // answer gets its "/" back. Both spellings of the initial path must lead to the same row.
        QTest::newRow("local disk") << "/" << "/" + photos << photos << "/" + photos << QStringList{"", photos};
        QTest::newRow("local disk, stored without /") << "/" << photos << photos << "/" + photos << QStringList{"", photos};
        QTest::newRow("local disk root") << "/" << "" << "" << "/" << QStringList{};
    }
    void folderSelectOpensAlongThePath() {
        QFETCH(QString, remote);
        QFETCH(QString, initialPath);
        QFETCH(QString, selected);
        QFETCH(QString, answer);
        QFETCH(QStringList, expanded);
        auto d = openFolderSelect(remote, initialPath);
        // Checked before OK is pressed, so a wrong walk along the path is told apart from a wrong
        // conversion into the answer.
        QCOMPARE(d->selectedFolder()->Path, selected);
        for (const QString& path : expanded) QVERIFY2(expandedAt(d->treeView(), path), qPrintable(path));
        QVERIFY(okOf(d.get())->isEnabled());
        QTest::mouseClick(okOf(d.get()), Qt::LeftButton);
        // For the root of "data" the answer is an empty string that is present, which differs from
        // the nullopt left by Cancel. The result is read right after the click, so OK has to set
        // it without a round trip through the event loop.
        QCOMPARE(d->result(), std::optional<QString>(answer));
    }

    void folderSelectTapsAndCancel() {
        auto d = openFolderSelect("data", "Photos");
        QCOMPARE(d->selectedFolder()->Path, QStringLiteral("Photos"));
        // The folder named is listed and open; its expand button closes and opens it again.
        QVERIFY(expandedAt(d->treeView(), "Photos"));
        // cachedChildren() has three outcomes: no value for a folder not listed, an empty list for
        // one listed without sub-folders, and a filled list. Because Photos is cached, the taps
        // that follow close and open it at once, without waiting.
        QVERIFY(d->treeModel()->cachedChildren("Photos").has_value());
        tapExpand(d->treeView(), "Photos");
        QVERIFY(!expandedAt(d->treeView(), "Photos"));
        tapExpand(d->treeView(), "Photos");
        QVERIFY(expandedAt(d->treeView(), "Photos"));
        // A folder not listed yet is listed and opened by its expand button.
        QVERIFY(!d->treeModel()->cachedChildren("Photos/2020").has_value());
        // This time the children must come from the engine, so the folder opens later and the test
        // has to poll for it.
        tapExpand(d->treeView(), "Photos/2020");
        QVERIFY(waitUntil([&] { return expandedAt(d->treeView(), "Photos/2020"); }));
        // A tap on the row selects the folder; the listing is left to the expand button, tapped
        // next.
        tapFolder(d->treeView(), "Photos/2021");
        QCOMPARE(d->selectedFolder()->Path, QStringLiteral("Photos/2021"));
        // A folder without sub-folders has no expand action once listed.
        tapExpand(d->treeView(), "Photos/2021");
        QVERIFY(waitUntil([&] { return d->treeModel()->cachedChildren("Photos/2021").has_value(); }));
        // Only a finished listing can take the expand action away. Until then the folder may have
        // sub-folders, and the button is the way to find out.
        QVERIFY(!d->treeModel()->data(d->treeModel()->indexOfPath("Photos/2021"), FolderTreeModel::ExpandableRole).toBool());
        cancelOf(d.get())->click();
        // Photos/2021 is still selected here; Cancel must give no answer whatever the selection
        // is.
        QCOMPARE(d->result(), std::nullopt);
        QVERIFY(d->isHidden());
    }

    void folderSelectShowAnswersThroughTheTask() {
        QWidget window;
        window.resize(900, 700);
        window.show();
        // The lambda is a coroutine that reaches its captures through the closure object, so it is
        // kept in a named local that outlives the task. Calling a temporary lambda would leave the
        // captures dangling at the first suspension.
        auto answer = [&]() -> QCoro::Task<std::optional<QString>> {
            co_return co_await BrowseFolderSelectDialog::pick(&window, QStringLiteral("data"), QStringLiteral("Photos/2021"));
        };
        // Queued before awaitTask() starts, and run by the event loop that awaitTask() keeps
        // turning. The click cannot simply follow the call, which returns only once the dialog has
        // answered.
        QTimer::singleShot(0, [&] {
            // The dialog appears first and its initial path is selected later, so both are
            // awaited; pressing OK earlier could answer another folder.
            QVERIFY(waitUntil([&] {
                auto* d = window.findChild<BrowseFolderSelectDialog*>();
                return d && d->selectedFolder()->Path == QLatin1String("Photos/2021");
            }, 20000));
            okOf(window.findChild<BrowseFolderSelectDialog*>())->click();
        });
        QCOMPARE(awaitTask(answer()), std::optional<QString>(QStringLiteral("Photos/2021")));
    }

    // A listing that failed is not kept as an empty folder: asking again lists again.
    void failedListingIsListedAgain() {
        // No remote named "late" exists yet, so listing its root must fail. The picker itself
        // still opens, with the root row in place.
        auto d = openFolderSelect("late", "");
        const QModelIndex root = d->treeModel()->indexOfPath("");
        tapExpand(d->treeView(), "");
        // Waits for the start before waiting for the end. Without this step the next wait could
        // pass at once, before the listing had begun.
        QVERIFY(waitUntil([&] { return d->treeModel()->isLoading(""); }));
        QVERIFY(waitUntil([&] { return !d->treeModel()->isLoading(""); }, 30000));
        QVERIFY(!d->treeModel()->cachedChildren("").has_value());
        // The root keeps its expand action after the failure; without it the user could not ask
        // again.
        QVERIFY(d->treeModel()->data(root, FolderTreeModel::ExpandableRole).toBool());
        const QString late = engine.addFolderRemote("late");
        QVERIFY(QDir().mkpath(late + "/now"));
        tapExpand(d->treeView(), "");
        QVERIFY(waitUntil([&] { return d->treeModel()->cachedChildren("").has_value(); }, 30000));
        // The one child is "now", made after the failed attempt, so the count proves that a fresh
        // listing was made.
        QCOMPARE(d->treeModel()->cachedChildren("")->size(), 1);
        QVERIFY(expandedAt(d->treeView(), ""));
    }

    // ---- the remote folder picker -----------------------------------------------------------------------
    void remotePickerOpensAlongThePath_data() {
        QTest::addColumn<QString>("remote");
        // Optional, because an absent path and an empty one differ: "" selects the root, no value
        // selects nothing.
        QTest::addColumn<std::optional<QString>>("initialPath");
        QTest::addColumn<QString>("selected");  // "-" for nothing
        QTest::newRow("nested") << "data" << std::optional<QString>("Photos/2020") << "Photos/2020";
        QTest::newRow("leading slash") << "data" << std::optional<QString>("/Photos/2020") << "Photos/2020";
        QTest::newRow("slash alone selects the root") << "data" << std::optional<QString>("/") << "";
        // The job editor writes local folders from "/"; the answer keeps the path form of a listed entry.
        QTest::newRow("local disk") << "/" << std::optional<QString>(data + "/Photos/2021") << data.mid(1) + "/Photos/2021";
        QTest::newRow("local disk without /") << "/" << std::optional<QString>(data.mid(1) + "/Photos") << data.mid(1) + "/Photos";
        // Here the two pickers part ways: the folder-tree picker keeps the root for the same path
        // and lets OK answer it, this one ends with no selection and OK disabled.
        QTest::newRow("second part missing") << "data" << std::optional<QString>("Photos/1999") << "-";
        QTest::newRow("empty text selects the root") << "data" << std::optional<QString>("") << "";
        QTest::newRow("no initial path") << "data" << std::optional<QString>() << "-";
    }
    void remotePickerOpensAlongThePath() {
        QFETCH(QString, remote);
        QFETCH(std::optional<QString>, initialPath);
        QFETCH(QString, selected);
        auto d = openRemote({.remoteName = remote, .initialPath = initialPath});
        // Holds in every row of the table, including those that end with nothing selected.
        QVERIFY(expandedAt(d->treeView(), ""));
        if (selected == "-") {
            QVERIFY(!d->selectedFolder());
            QVERIFY(!okOf(d.get())->isEnabled());
            return;
        }
        QCOMPARE(d->selectedFolder()->Path, selected);
        // A selection made from the initial path is not the user's own, yet it is enough to enable
        // OK.
        QVERIFY(!d->userPicked());
        QVERIFY(okOf(d.get())->isEnabled());
        okOf(d.get())->click();
        QVERIFY(d->result());
        QCOMPARE(d->result()->Remote, std::optional<QString>(remote));
        // For the local disk this path has no leading "/", as in the tree, while the folder-tree
        // picker answers with one.
        QCOMPARE(d->result()->Path, selected);
    }

    void remotePickerWithoutRemote() {
        // Set before the picker is made; cleanup() takes it away again.
        BrowseRemoteFolderDialog::localRootsSource() = [] {
            return QList<RemoteItemRef>{std::make_shared<RemoteItem>("/", "local", RemoteItem::Args{.isLocal = true})};
        };
        auto d = openRemote({.remoteName = ""});
        auto* area = d->findChild<QStackedWidget*>();
        QVERIFY(area);
        // isVisible() is true only when the whole parent chain is shown, so this check needs the
        // dialog to be open.
        QCOMPARE(d->findChild<QLabel*>("pleaseSelectARemote")->isVisible(), true);
        QVERIFY(!d->treeView()->isVisible());
        QVERIFY(!okOf(d.get())->isEnabled());
        QCOMPARE(d->remoteItems().first()->name, QStringLiteral("/"));  // local roots come first
        // The one local root is added to the fetched remotes and does not replace any.
        QCOMPARE(d->remoteItems().size(), FetchRemoteList::instance().remoteItemList().size() + 1);
        QVERIFY(!d->findChild<QWidget*>("fileColumn")->isVisible());
    }

    void remoteListScrollsToTheCurrentRemote() {
        const QList<RemoteItemRef> remotes = FetchRemoteList::instance().remoteItemList();
        // The scroll bar cannot pass its maximum, so with too few remotes the expected offset
        // below could not be reached.
        QVERIFY(remotes.size() > 12);
        auto d = openRemote({.remoteName = remotes.at(8)->name});
        // Both expectations fit (index - 5) * 48: index 8 gives 144, and index 5 below gives 0, so
        // a remote near the top leaves the list unscrolled.
        QCOMPARE(d->remoteListView()->verticalScrollBar()->value(), 3 * 48);
        auto near = openRemote({.remoteName = remotes.at(5)->name});
        QCOMPARE(near->remoteListView()->verticalScrollBar()->value(), 0);
    }

    void choosingAnotherRemoteClearsTheChoice() {
        auto d = openRemote({.remoteName = "data", .initialPath = QStringLiteral("jobs"), .selectFile = true});
        tapFolder(d->treeView(), "jobs");
        // Both conditions are needed: before the listing starts the table is not loading either,
        // but its list is still empty.
        QVERIFY(waitUntil([&] { return !d->fileTableLoading() && !d->fileList().isEmpty(); }));
        d->chooseFile(0);
        QVERIFY(d->selectedFile());
        // The position in the fetched list is used as the row of the view, which holds as long as
        // no local roots stand before the remotes.
        const int r00 = int(FetchRemoteList::instance().remoteItemList().indexOf(
            FetchRemoteList::instance().getRemoteItem("r00")));
        const QModelIndex other = d->remoteListView()->model()->index(r00, 0);
        QTest::mouseClick(d->remoteListView()->viewport(), Qt::LeftButton, {},
                          d->remoteListView()->visualRect(other).center());
        // The checks from here to the hidden file column do not wait. The old choice has to be
        // gone within the click, not when the new listing arrives, or OK could pair a file of
        // "data" with the remote r00.
        QCOMPARE(d->currentRemoteName(), QStringLiteral("r00"));
        QVERIFY(!d->selectedFolder());
        QVERIFY(!d->selectedFile());
        QVERIFY(d->fileList().isEmpty());
        QVERIFY(!okOf(d.get())->isEnabled());
        QVERIFY(!d->findChild<QWidget*>("fileColumn")->isVisible());
        // The new remote's root is listed and opened, and nothing is selected on it.
        QVERIFY(waitUntil([&] { return d->treeModel()->cachedChildren("").has_value(); }));
        // Asked again after the listing, since its arrival must not select the root by itself.
        QVERIFY(!d->selectedFolder());
        QCOMPARE(d->treeModel()->root()->Remote, std::optional<QString>("r00"));
    }

    void importModeListsMatchingFiles() {
        auto d = openRemote({.remoteName = "data",
                             .initialPath = QStringLiteral("jobs"),
                             .title = QStringLiteral("Select file to import"),
                             .selectFile = true,
                             .fileExtension = QStringLiteral(".json")});
        QCOMPARE(d->findChild<QLabel*>("pickerTitle")->text(), QStringLiteral("Select file to import"));
        // Opened at the path, the file area waits for the user's tap.
        QVERIFY(!d->findChild<QWidget*>("fileColumn")->isVisible());
        tapFolder(d->treeView(), "jobs");
        QVERIFY(d->findChild<QWidget*>("fileColumn")->isVisible());
        QVERIFY(waitUntil([&] { return !d->fileTableLoading() && !d->fileList().isEmpty(); }));
        // The extension is matched without regard to case, while the names sort by character code:
        // upper-case "TWO.JSON" precedes "big.json". notes.txt is filtered out and the folder
        // "sub" is no row.
        QCOMPARE(rowNames(*d), (QStringList{"TWO.JSON", "big.json", "one.json"}));
        // OK without a file: no answer.
        QVERIFY(okOf(d.get())->isEnabled());
        {
            // In file mode a selected folder enables OK, but a folder is not a valid answer there,
            // so the result stays without a value.
            auto other = openRemote({.remoteName = "data", .initialPath = QStringLiteral("jobs"), .selectFile = true});
            okOf(other.get())->click();
            QVERIFY(!other->result());
        }
        auto* table = d->fileTableView();
        const QRect cell = table->visualRect(table->model()->index(2, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(d->selectedFile()->Name, QStringLiteral("one.json"));
        // The table model reports the chosen row under this role.
        QVERIFY(table->model()->index(2, 0).data(Qt::UserRole + 1).toBool());
        okOf(d.get())->click();
        QVERIFY(d->result());
        // The answer joins the selected folder and the file name, so it is a path from the root of
        // the remote.
        QCOMPARE(d->result()->Path, QStringLiteral("jobs/one.json"));
        QCOMPARE(d->result()->Remote, std::optional<QString>("data"));
    }

    void sortReordersTheShownRows() {
        auto d = openRemote({.remoteName = "data", .initialPath = QStringLiteral("jobs"), .selectFile = true});
        tapFolder(d->treeView(), "jobs");
        // No extension is given, so all four files of "jobs" are shown; "sub" is not counted.
        QVERIFY(waitUntil([&] { return !d->fileTableLoading() && d->fileList().size() == 4; }));
        // Written only after the listing is complete. If a sort asked the engine again, a fifth
        // name would break the comparisons below.
        RcloneEngine::writeFile(data + "/jobs/later.json", "x");  // a new listing would show it
        const int sizeColumn = 3;
        // Emits the header's signal directly, which stands for a click without needing the
        // header's geometry.
        d->fileTableView()->horizontalHeader()->sectionClicked(sizeColumn);
        QVERIFY(waitUntil([&] { return !d->fileTableLoading(); }));
        // Ascending by bytes: 2, 3, 11, 5000. The second click on the same column turns the order
        // round.
        QCOMPARE(rowNames(*d), (QStringList{"one.json", "TWO.JSON", "notes.txt", "big.json"}));
        d->fileTableView()->horizontalHeader()->sectionClicked(sizeColumn);
        QVERIFY(waitUntil([&] { return !d->fileTableLoading(); }));
        QCOMPARE(rowNames(*d), (QStringList{"big.json", "notes.txt", "TWO.JSON", "one.json"}));
        QCOMPARE(d->fileTableView()->model()->index(0, 3).data().toString(), QStringLiteral("5 KB"));
        QVERIFY(!d->fileTableView()->model()->index(0, 1).data().toString().isEmpty());
        // The folder is shared, and other tests expect exact file lists from it.
        QFile::remove(data + "/jobs/later.json");
    }

    void scrollsToTheSelectionByRowHeight() {
        auto d = openRemote({.remoteName = "data", .initialPath = QStringLiteral("many/m30")});
        QCOMPARE(d->selectedFolder()->Path, QStringLiteral("many/m30"));
        // The result is a count of rows, not of pixels; the comparison with the scroll bar
        // multiplies it by 24.
        const int above = d->calculateOffsetForExpandedNodes(d->treeModel()->root(), d->selectedFolder());
        // the root, the folders before "many" (Photos, a, ab, empty, jobs), "many" and m00 ... m29
        QCOMPARE(above, 1 + 5 + 1 + 30);
        QScrollBar* bar = d->treeView()->verticalScrollBar();
        // Row 37 asks for 888. The tree has 47 rows, 1128 px at 24 each, so in a viewport taller
        // than 240 px the maximum is the smaller value and decides.
        QCOMPARE(bar->value(), std::min(above * 24, bar->maximum()));
        // Compares with where the view really puts the row: near the top, unless the end of the
        // list stops the scrolling. A row height other than the 24 used for the offset would show
        // here.
        QVERIFY(d->treeView()->visualRect(d->treeModel()->indexOfPath("many/m30")).top() <= 24 * 2 ||
                bar->value() == bar->maximum());
    }

    void ancestorsAreWholePathParts() {
        auto d = openRemote({.remoteName = "data", .initialPath = QStringLiteral("ab/x")});
        QCOMPARE(d->selectedFolder()->Path, QStringLiteral("ab/x"));
        // "a" is listed after the root but not opened; it is not an ancestor of "ab/x".
        QVERIFY(!expandedAt(d->treeView(), "a"));
        // Four rows stand above "ab/x": the root, Photos and a, then ab. Matching by plain text
        // prefix would take "a" for an opened ancestor as well.
        QCOMPARE(d->calculateOffsetForExpandedNodes(d->treeModel()->root(), d->selectedFolder()), 1 + 2 + 1);
        QVERIFY(folder_tree::isBelow("ab/x", "ab"));
        QVERIFY(!folder_tree::isBelow("ab/x", "a"));
        // The relation is strict: a folder is not below itself.
        QVERIFY(!folder_tree::isBelow("ab", "ab"));
    }
};

QTEST_MAIN(TestFolderPickers)
#include "test_folder_pickers.moc"
