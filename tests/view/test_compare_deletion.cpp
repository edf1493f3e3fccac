// The folder comparison's deletion of one side, held against the engine's own `rclone sync` on a copy of the same
// trees. Folders of one name on both sides hold equal, differing and one-sided files and one-sided folders; rows
// are chosen as a user chooses them (a click, Ctrl-clicks, a Shift-click, a drag rectangle, every shown row)
// under each display filter, on the left and on the right, by size over an alias remote and with hashes on the
// local disk; Delete is pressed and its warning answered. Afterwards the side holds exactly the files that
// `rclone sync` from the other side leaves for the chosen rows, `rclone check` finds the two copies alike, every
// folder both sides hold is still there, the other side is untouched, and the warning named and counted exactly
// what went.
// ctest-cost: 100
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "base/state_scope.h"
#include "controller/provider/compare_delete_item_provider.h"
#include "controller/provider/filter_settings_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/case_scope.h"
#include "support/db_fixture.h"
#include "support/file_tree.h"
#include "support/job_timings.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "support/seeded_trees.h"
#include "util/secure_shared_preferences.h"
#include "util/user_notice.h"
#include "view/compare/compare_result_view.h"
#include "view/compare/sync_folder_compare_dlg.h"

using namespace test_support;

namespace {
QDialog* openDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
    return nullptr;
}

// Two trees with a folder of one name on both sides ("R [r]", and "semi;colon.jpg" inside it) that holds equal
// files, files of other sizes, files of one size and one time but other content, files of each side's own and
// folders of each side's own; and, beside it, files and folders of each side's own at the top.
void seedSharedFolders(const QString& left, const QString& right) {
    const auto both = [&](const QString& rel, const QByteArray& l, const QByteArray& r) {
        writeAt(left + "/" + rel, l);
        writeAt(right + "/" + rel, r);
    };
    both("equal.txt", "same on both", "same on both");
    both("diff.txt", "left, and longer", "right");
    both("same size.txt", "abc", "abd");
    writeAt(left + "/only left.txt", "left only");
    writeAt(right + "/only right.txt", "right only");
    both("R [r]/eq;ual.jpg", "jpeg", "jpeg");
    both("R [r]/d;iff.jpg", "left jpeg", "right, longer jpeg");
    writeAt(left + "/R [r]/l only.jpg", "left");
    writeAt(right + "/R [r]/r only;1.jpg", "right");
    both("R [r]/semi;colon.jpg/inner equal.txt", "inner", "inner");
    both("R [r]/semi;colon.jpg/same;size.txt", "123", "321");
    writeAt(left + "/R [r]/semi;colon.jpg/inner left.txt", "inner left");
    writeAt(right + "/R [r]/semi;colon.jpg/inner right.txt", "inner right");
    writeAt(left + "/R [r]/left sub/l.txt", "left sub");
    writeAt(right + "/R [r]/right sub/deep/r.txt", "right sub");
    QDir().mkpath(right + "/R [r]/right sub/empty");
    writeAt(left + "/left folder/y.txt", "left folder");
    writeAt(right + "/right folder/x.txt", "right folder");
}

// The files below `root` (no folders), each with its size and content hash.
QStringList filesOf(const QString& root) {
    QStringList out;
    for (const QString& line : hashedTree(root))
        if (!line.endsWith(QLatin1Char('/'))) out << line;
    return out;
}

QString kinds(const SyncFolderCompareDlg& d) {
    QStringList out;
    for (const CompareItem& r : d.run().allItems) {
        const CompactFileItem* e = r.primary();
        out << toString(r.type).mid(19) + QLatin1Char(':') + (e ? e->path : QString()) + QLatin1Char('|') +
                   (r.left && r.right ? QStringLiteral("both") : QString());
    }
    out.sort();
    return out.join(QLatin1Char('\n'));
}
}  // namespace

class TestCompareDeletion : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    NoticeCounter presenter;
    MemoryPreferenceStore prefs;
    std::unique_ptr<SecureSharedPreferences> secure;
    std::unique_ptr<StateScope> scope;
    std::unique_ptr<db_fixture::Folder> db;
    QString root;  // the alias remote "data:" stands for this folder

    SettingsController& settings() { return SettingsController::factory(prefs, *secure); }

    bool waitForRun(SyncFolderCompareDlg& d) {
        if (!waitUntil([&] { return !d.run().isComparing && !d.run().allItems.empty(); }, 20000)) return false;
        QTest::qWait(20);
        if (QDialog* done = openDialog("comparisonCompletedDialog")) done->accept();
        QTest::qWait(20);
        return true;
    }
    bool reload(SyncFolderCompareDlg& d) {
        bool finished = false;
        auto c = connect(&d, &SyncFolderCompareDlg::comparisonFinished, this, [&finished] { finished = true; });
        QTest::mouseClick(d.findChildByName("compareReload"), Qt::LeftButton);
        const bool ok = waitUntil([&] { return finished; }, 20000);
        disconnect(c);
        if (QDialog* done = openDialog("comparisonCompletedDialog")) done->accept();
        QTest::qWait(20);
        return ok;
    }
    // The compared folders T/L and T/R: through the alias remote, or as paths of the local disk.
    std::unique_ptr<SyncFolderCompareDlg> open(bool local, bool hashes) {
        const QString base = local ? root.mid(1) + "/T" : QStringLiteral("T");
        const QString remote = local ? QStringLiteral("/") : QStringLiteral("data:");
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, base + "/L", remote, base + "/R", remote, scope.get());
        d->resize(1280, 1000);
        d->QDialog::show();
        if (!waitForRun(*d)) return nullptr;
        if (hashes) {
            QTest::mouseClick(d->findChildByName("useHashes"), Qt::LeftButton);
            if (!d->run().useHashes || !reload(*d)) return nullptr;
        }
        return d;
    }
    // A row's path below the compared folders.
    QString relOf(const SyncFolderCompareDlg& d, const CompareItem& row) const {
        const CompactFileItem* e = row.primary();
        if (!e) return QString();
        if (row.isDir) return e->name;
        const CompareSides& sides = d.run().listedSides();
        const QString top = (row.left ? sides.leftPath : sides.rightPath) + QLatin1Char('/');
        return e->path.startsWith(top) ? e->path.mid(top.size()) : e->path;
    }
    int shownIndexOf(SyncFolderCompareDlg& d, const QString& rel) {
        for (int i = 0; i < d.run().shownItems.size(); ++i)
            if (relOf(d, d.shownRow(i)) == rel) return i;
        return -1;
    }
    QPoint rowCentre(SyncFolderCompareDlg& d, int shown) {
        const QModelIndex index = d.listView()->model()->index(shown, 0);
        d.listView()->scrollTo(index);
        return d.listView()->visualRect(index).center();
    }
    void click(SyncFolderCompareDlg& d, int shown, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(d.listView()->viewport(), Qt::LeftButton, mods, rowCentre(d, shown));
    }
    // A drag with the left button from the middle of one row to the middle of another; false when the two rows
    // are not both in view.
    bool drag(SyncFolderCompareDlg& d, int from, int to) {
        QWidget* vp = d.listView()->viewport();
        const QRect ra = d.listView()->visualRect(d.listView()->model()->index(from, 0));
        const QRect rb = d.listView()->visualRect(d.listView()->model()->index(to, 0));
        if (!vp->rect().contains(ra) || !vp->rect().contains(rb)) return false;
        const QPoint a = ra.center(), b = rb.center();
        QTest::mousePress(vp, Qt::LeftButton, {}, a);
        for (int step = 1; step <= 4; ++step) {
            const QPointF at = QPointF(a) + QPointF(b - a) * step / 4.0;
            QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
        return true;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        JobStatusNotifier::setTimingsForTests(quickJobTimings());
        engine.start();
        root = engine.addFolderRemote(QStringLiteral("data"));
        user_notice::install(&presenter);
        secure = awaitTask(SecureSharedPreferences::open(prefs));
        SettingsController::resetForTests();
        settings();
    }
    void cleanupTestCase() {
        user_notice::install(nullptr);
        SettingsController::resetForTests();
        root_state::setRootStateRef(nullptr, nullptr);
    }
    void init() {
        db = std::make_unique<db_fixture::Folder>();
        scope = selectWithNewScope(engine);
        scope->overrideWithValue<PreferenceStore>(sharedPreferencesProvider, &prefs);
        prefs.remove(FilterSettingsNotifier::kPreferenceKey);
        for (const char* k : {"isShowCopyToRight", "isShowDelete", "isShowCopyToLeft", "isShowEqual", "isShowNotEqual",
                              "isShowError"})
            prefs.remove(QString::fromLatin1(k));
        settings().updateShowComparisonCompleted(true);
        settings().updateConfirmDeleteFilesCompare(true);
        QDir(root).removeRecursively();
        seedSharedFolders(root + "/T/L", root + "/T/R");
        QVERIFY(copyTree(root + "/T/L", root + "/ref/L"));
        QVERIFY(copyTree(root + "/T/R", root + "/ref/R"));
        QVERIFY(copyTree(root + "/T/L", root + "/orig/L"));
        QVERIFY(copyTree(root + "/T/R", root + "/orig/R"));
    }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        QTest::qWait(20);
        JobStatusNotifier* jobs = scope->read(jobStatusProvider);
        QVERIFY(waitUntil([&] { return jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0; }, 20000));
        QTest::qWait(100);
        scope.reset();
        db.reset();
        root_state::setRootStateRef(nullptr, nullptr);
    }

    // `filter`: "all" (no display toggle), "one-sided" (both one-sided kinds shown), "own" (the rows only the
    // deleted side holds), "differing". `gesture` with `rows` (paths below the compared folders): "click" on the
    // first, "ctrl" on each, "shift" from the first to the second, "rect" dragged from the first to the second (up or down),
    // "all" from the first shown row to the last with Shift.
    void deletionMatchesSync_data() {
        QTest::addColumn<bool>("onLeft");
        QTest::addColumn<bool>("local");  // the local disk with hashes, else the alias remote by size
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QStringList>("rows");

        // Every shown row, when only the side's own rows show: their folders on both sides come along.
        QTest::newRow("own rows, all, right, by size") << false << false << "own" << "all" << QStringList{};
        QTest::newRow("own rows, all, right, hashes") << false << true << "own" << "all" << QStringList{};
        QTest::newRow("own rows, all, left, by size") << true << false << "own" << "all" << QStringList{};
        QTest::newRow("one-sided, all, left, hashes") << true << true << "one-sided" << "all" << QStringList{};
        QTest::newRow("one-sided, all, right, by size") << false << false << "one-sided" << "all" << QStringList{};
        // Every row: all the side's files go, the folders both sides hold stay.
        QTest::newRow("every row, right, by size") << false << false << "all" << "all" << QStringList{};
        QTest::newRow("every row, left, hashes") << true << true << "all" << "all" << QStringList{};
        // Differing rows: with hashes also the files of one size.
        QTest::newRow("differing, all, right, hashes") << false << true << "differing" << "all" << QStringList{};
        QTest::newRow("differing, all, left, by size") << true << false << "differing" << "all" << QStringList{};
        // One click.
        QTest::newRow("click a shared folder, right") << false << false << "all" << "click" << QStringList{"R [r]"};
        QTest::newRow("click a shared folder, left, hashes")
            << true << true << "own" << "click" << QStringList{"R [r]/semi;colon.jpg"};
        QTest::newRow("click a folder of its own, right")
            << false << true << "all" << "click" << QStringList{"R [r]/right sub"};
        // Ctrl: shared folders beside files and folders of the side's own.
        QTest::newRow("ctrl, right, hashes")
            << false << true << "all" << "ctrl"
            << QStringList{"R [r]", "R [r]/semi;colon.jpg", "R [r]/r only;1.jpg", "R [r]/eq;ual.jpg", "right folder",
                           "R [r]/right sub/deep"};
        QTest::newRow("ctrl, left, by size")
            << true << false << "one-sided" << "ctrl"
            << QStringList{"R [r]/semi;colon.jpg", "R [r]/semi;colon.jpg/inner left.txt", "R [r]/left sub", "left folder"};
        // Shift and the drag rectangle over a shared folder and what follows it.
        QTest::newRow("shift, left, by size") << true << false << "all" << "shift"
                                              << QStringList{"R [r]", "R [r]/semi;colon.jpg/inner left.txt"};
        QTest::newRow("shift, right, hashes, differing")
            << false << true << "differing" << "shift" << QStringList{"R [r]", "R [r]/semi;colon.jpg/same;size.txt"};
        QTest::newRow("rect, right, by size, one-sided")
            << false << false << "one-sided" << "rect" << QStringList{"R [r]", "R [r]/right sub/deep/r.txt"};
        QTest::newRow("rect, left, hashes") << true << true << "all" << "rect"
                                            << QStringList{"R [r]/semi;colon.jpg", "R [r]/left sub/l.txt"};
    }
    void deletionMatchesSync() {
        QFETCH(bool, onLeft);
        QFETCH(bool, local);
        QFETCH(QString, filter);
        QFETCH(QString, gesture);
        QFETCH(QStringList, rows);
        const QString side = root + (onLeft ? "/T/L" : "/T/R"), other = root + (onLeft ? "/T/R" : "/T/L");
        const QString refSide = root + (onLeft ? "/ref/L" : "/ref/R"), refOther = root + (onLeft ? "/ref/R" : "/ref/L");

        auto d = open(local, local);
        QVERIFY(d);
        QCOMPARE(d->run().allItems.size(), 25);
        const auto toggle = [&](const char* name) {
            QTest::mouseClick(d->findChildByName(QString::fromLatin1(name)), Qt::LeftButton);
        };
        if (filter == "one-sided") {
            toggle("toggleCopyToRight");
            toggle("toggleCopyToLeft");
        } else if (filter == "own") {
            toggle(onLeft ? "toggleCopyToRight" : "toggleCopyToLeft");
        } else if (filter == "differing") {
            toggle("toggleNotEqual");
        }
        const int shownCount = int(d->run().shownItems.size());
        QVERIFY(shownCount > 0);

        // The gesture, and the rows it chooses.
        QList<int> at;
        for (const QString& rel : rows) {
            at << shownIndexOf(*d, rel);
            QVERIFY2(at.last() >= 0, qPrintable(rel + " is not shown"));
        }
        QList<int> expectedSelection;
        if (gesture == "click") {
            click(*d, at[0]);
            expectedSelection = {at[0]};
        } else if (gesture == "ctrl") {
            for (int i : at) click(*d, i, Qt::ControlModifier);
            expectedSelection = at;
        } else if (gesture == "shift" || gesture == "all") {
            const int from = gesture == "all" ? 0 : at[0], to = gesture == "all" ? shownCount - 1 : at[1];
            click(*d, from);
            click(*d, to, Qt::ShiftModifier);
            for (int i = std::min(from, to); i <= std::max(from, to); ++i) expectedSelection << i;
        } else if (gesture == "rect") {
            QVERIFY(drag(*d, at[0], at[1]));
            for (int i = std::min(at[0], at[1]); i <= std::max(at[0], at[1]); ++i) expectedSelection << i;
        }
        std::sort(expectedSelection.begin(), expectedSelection.end());
        QCOMPARE(d->selectedShownIndices(), expectedSelection);

        // What a deletion of these rows takes: the chosen files with an entry on the side, and the chosen
        // folders only the side holds with everything in them, each named once (not again below a chosen
        // folder). The files go from a copy of the side by `rclone sync` from a copy of the other side that
        // lacks the chosen files both sides hold.
        QStringList chosenFolders;  // only on the side
        for (int i : expectedSelection) {
            const CompareItem& row = d->shownRow(i);
            if (row.isDir && (onLeft ? row.left && !row.right : row.right && !row.left)) chosenFolders << relOf(*d, row);
        }
        const auto belowChosen = [&](const QString& rel) {
            for (const QString& f : chosenFolders)
                if (rel.startsWith(f + "/")) return true;
            return false;
        };
        QStringList names, folderNames, goneFiles;
        for (int i : expectedSelection) {
            const CompareItem& row = d->shownRow(i);
            const std::optional<CompactFileItem>& entry = onLeft ? row.left : row.right;
            const QString rel = relOf(*d, row);
            if (!entry || belowChosen(rel)) continue;
            if (row.isDir) {
                if (!chosenFolders.contains(rel)) continue;
                names << entry->name;
                folderNames << entry->name;
                for (const QString& f : fileTree(refSide + "/" + rel))
                    if (!f.endsWith('/')) goneFiles << rel + "/" + f;
            } else {
                names << entry->name;
                goneFiles << rel;
                if (row.left && row.right) QVERIFY(QFile::remove(refOther + "/" + rel));
            }
        }
        QStringList sharedFolders;
        for (const CompareItem& row : d->run().allItems)
            if (row.isDir && row.left && row.right) sharedFolders << relOf(*d, row);
        QCOMPARE(sharedFolders.size(), 2);

        CompareDeleteItemNotifier* deleter = scope->read(compareDeleteItemProvider);
        QTest::mouseClick(d->findChildByName(onLeft ? "deleteLeft" : "deleteRight"), Qt::LeftButton);
        if (names.isEmpty()) {
            // Nothing to delete: no question, nothing goes, the selection stays.
            QTest::qWait(300);
            QVERIFY(!openDialog("deleteWarningDialog"));
            QVERIFY(!deleter->state().isLoading);
            QCOMPARE(d->selectedShownIndices(), expectedSelection);
        } else {
            QDialog* warning = nullptr;
            QTRY_VERIFY((warning = openDialog("deleteWarningDialog")));
            QString expected = QString(onLeft ? "Deletes the files on the left side" : "Deletes the files on the right side") +
                               " from the selected items.\nDo you want to continue?\n\n" +
                               QString("Are you sure you want to delete %1 item(s)?\n").arg(names.size()) +
                               names.mid(0, 10).join('\n') + (names.size() > 10 ? "\n…" : "");
            if (!folderNames.isEmpty())
                expected += QString("\n\n%1 folder(s) go with everything in them: ").arg(folderNames.size()) +
                            folderNames.mid(0, 5).join(", ") + (folderNames.size() > 5 ? ", …" : "");
            QCOMPARE(warning->findChild<QLabel*>("deleteWarningText")->text(), expected);
            QTest::mouseClick(warning->findChild<QPushButton*>("continueDelete"), Qt::LeftButton);
            // Every deletion has started once the selection is emptied; then each is followed to its end and
            // applied to its row.
            QTRY_VERIFY_WITH_TIMEOUT(d->selectedUids.isEmpty(), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(!deleter->state().isLoading && deleter->state().completedIndices.isEmpty(), 15000);
        }

        QFile list(root + "/files-from.txt");
        QVERIFY(list.open(QIODevice::WriteOnly));
        for (const QString& f : goneFiles) list.write(f.toUtf8() + '\n');
        list.close();
        QCOMPARE(rcloneCommand(engine, {"sync", local ? "--checksum" : "--size-only", "--files-from-raw",
                                        list.fileName(), refOther, refSide}),
                 QString());
        QCOMPARE(filesOf(side), filesOf(refSide));
        QCOMPARE(rcloneCommand(engine, {"check", side, refSide}), QString());
        for (const QString& f : sharedFolders) QVERIFY2(QFileInfo(side + "/" + f).isDir(), qPrintable(f));
        // The other side is as it was.
        QCOMPARE(hashedTree(other), hashedTree(root + (onLeft ? "/orig/R" : "/orig/L")));

        // The rows read as a new comparison finds the trees.
        const QString afterDeletion = kinds(*d);
        QVERIFY(reload(*d));
        QCOMPARE(kinds(*d), afterDeletion);
    }
};

QTEST_MAIN(TestCompareDeletion)
#include "test_compare_deletion.moc"
