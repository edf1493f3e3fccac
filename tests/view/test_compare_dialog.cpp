// The folder comparison dialog on the real engine over temporary trees: a run with its counters, status line and
// completion message; filters and the size limit; display toggles and selection by click, Ctrl, Shift and drag;
// copying the differences right and left and deleting one side, after which a second comparison shows the trees
// equal; a folder that cannot be listed; the filter dialog's Reset to Default and Cancel; and the copy queue's
// speed and byte counts.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/provider/compare_delete_item_provider.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/filter_settings_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/provider/transfer_items_provider.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/case_scope.h"
#include "support/db_fixture.h"
#include "support/file_tree.h"
#include "support/job_timings.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "util/secure_shared_preferences.h"
#include "util/user_notice.h"
#include "view/compare/compare_result_view.h"
#include "view/compare/filter_settings_dlg.h"
#include "view/compare/sync_folder_compare_dlg.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
template <class T>
T* openDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return qobject_cast<T*>(w);
    return nullptr;
}

QString kinds(const SyncFolderCompareDlg& d) {
    QStringList out;
    for (const CompareItem& r : d.allItems) {
        const CompactFileItem* e = r.primary();
        out << toString(r.type).mid(19) + QLatin1Char(':') + (e ? e->name : QString());
    }
    out.sort();
    return out.join(QLatin1Char(' '));
}
}  // namespace

class TestCompareDialog : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    NoticeCounter presenter;
    MemoryPreferenceStore prefs;
    std::unique_ptr<SecureSharedPreferences> secure;
    std::unique_ptr<StateScope> scope;
    std::unique_ptr<db_fixture::Folder> db;
    QString root;

    SettingsController& settings() { return SettingsController::factory(prefs, *secure); }
    void write(const QString& path, const QByteArray& data) { RcloneEngine::writeFile(root + "/" + path, data); }

    // Opens the dialog on L and R and waits for the run to end (and closes the completion message).
    std::unique_ptr<SyncFolderCompareDlg> open(const QString& left = "L", const QString& right = "R",
                                               const QString& rightRemote = "data:") {
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, left, QStringLiteral("data:"), right, rightRemote,
                                                        scope.get());
        d->resize(1280, 760);
        d->QDialog::show();
        bool finished = false;
        auto c = connect(d.get(), &SyncFolderCompareDlg::comparisonFinished, this, [&finished] { finished = true; });
        const bool ok = waitUntil([&] { return finished; }, 20000);
        disconnect(c);
        if (!ok) return nullptr;
        return d;
    }
    bool reload(SyncFolderCompareDlg& d) {
        bool finished = false;
        auto c = connect(&d, &SyncFolderCompareDlg::comparisonFinished, this, [&finished] { finished = true; });
        qobject_cast<QPushButton*>(d.findChildByName("compareReload"))->click();
        const bool ok = waitUntil([&] { return finished; }, 20000);
        disconnect(c);
        return ok;
    }
    void closeCompleted() {
        if (auto* m = openDialog<QDialog>("comparisonCompletedDialog")) m->accept();
        QTest::qWait(20);
    }
    QRect rowRect(SyncFolderCompareDlg& d, int shown) {
        return d.listView()->visualRect(d.listView()->model()->index(shown, 0));
    }
    void click(SyncFolderCompareDlg& d, int shown, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(d.listView()->viewport(), Qt::LeftButton, mods, rowRect(d, shown).center());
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
        write("L/same.txt", "abc");
        write("R/same.txt", "abc");
        write("L/changed.txt", QByteArray(10, 'a'));
        write("R/changed.txt", QByteArray(12, 'b'));
        write("L/onlyleft.txt", "left");
        write("R/onlyright.txt", "right!");
        write("L/sub/deep.txt", "deep");
        write("L/sub/photo.jpg", "jpg");
        QDir().mkpath(root + "/R/sub");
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

    void runCountsAndSaysDone() {
        auto d = open();
        QVERIFY(d);
        QCOMPARE(kinds(*d), QStringLiteral("copyToLeft:onlyright.txt copyToRight:deep.txt copyToRight:onlyleft.txt "
                                           "copyToRight:photo.jpg equal:same.txt none:sub notEqual:changed.txt"));
        QVERIFY(d->leftSummaryText().startsWith(QStringLiteral("1 Folder, 5 Files, ")));
        QCOMPARE(d->leftFileCount, 5);
        QCOMPARE(d->rightFileCount, 3);
        QCOMPARE(d->leftFolderCount, 1);
        QCOMPARE(d->rightFolderCount, 1);
        QVERIFY(waitUntil([&] { return d->progressLabelText() == QStringLiteral("All data retrieved (8 / 8 compared)"); }));
        // Files directly in the compared folders belong to no folder; the two in "sub" do.
        QCOMPARE(d->foldersByCount.size(), 1);
        QCOMPARE(d->foldersByCount[0].second, 2);
        auto* message = openDialog<QDialog>("comparisonCompletedDialog");
        QVERIFY(message);
        QCOMPARE(message->findChild<QLabel*>("completedText")->text(),
                 QStringLiteral("Left Only: 3 files\nRight Only: 1 files\nDifferent Files: 1 files\nIdentical Files: 1 files"));
        message->findChild<QCheckBox*>("dontShowAgain")->setChecked(true);
        QVERIFY(!settings().state().showComparisonCompleted);
        message->accept();
        QVERIFY(reload(*d));
        QVERIFY(!openDialog<QDialog>("comparisonCompletedDialog"));
    }

    void filtersAndSizeLimitLeaveFilesOut() {
        FilterSettingsNotifier* filters = scope->read(filterSettingsProvider);
        filters->addFilter({ExcludeRuleType::existRule, "*.jpg", false, 0});
        filters->addFilter({ExcludeRuleType::customRule, "/onlyleft.txt", true, 0});
        filters->addFilter({ExcludeRuleType::customRule, "same.txt", false, 0});  // unchecked: not applied
        awaitTask(filters->saveFilters());
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        QCOMPARE(kinds(*d), QStringLiteral("copyToLeft:onlyright.txt copyToRight:deep.txt equal:same.txt none:sub "
                                           "notEqual:changed.txt"));
        QCOMPARE(d->excludedCount, 2);
        QVERIFY(d->progressLabelText().endsWith(QStringLiteral(", 2 filtered out")));
        // A size limit of 0 MB leaves everything in; an invalid glob stops the run and says why.
        filters->addFilter({ExcludeRuleType::maxSize, "maxSize", true, 0});
        filters->addFilter({ExcludeRuleType::existRule, "a]", false, 0});
        awaitTask(filters->saveFilters());
        reload(*d);
        QTRY_VERIFY(!d->isComparing);
        QVERIFY(d->runError);
        QVERIFY(d->runError->contains(QStringLiteral("Mismatched ']' in glob a]")));
        QVERIFY(d->allItems.empty());
    }

    void togglesAndSelection() {
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        QCOMPARE(d->shownItems.size(), 7);
        // Only rows to copy right: "sub" stays as it holds such files directly.
        qobject_cast<QToolButton*>(d->findChildByName("toggleCopyToRight"))->click();
        QCOMPARE(d->shownItems.size(), 4);
        QVERIFY(prefs.getBool("isShowCopyToRight").value_or(false));
        // Every flag off: all files, but no folder that holds only folders; "sub" holds files.
        qobject_cast<QToolButton*>(d->findChildByName("toggleCopyToRight"))->click();
        QCOMPARE(d->shownItems.size(), 7);

        click(*d, 0);
        QCOMPARE(d->selectedShownIndices(), QList<int>{0});
        click(*d, 0);  // the only selected row again: nothing selected, no anchor
        QVERIFY(d->selectedUids.isEmpty());
        click(*d, 3, Qt::ShiftModifier);  // no anchor: the clicked row only
        QCOMPARE(d->selectedShownIndices(), QList<int>{3});
        click(*d, 1, Qt::ShiftModifier);
        QCOMPARE(d->selectedShownIndices(), (QList<int>{1, 2, 3}));
        click(*d, 5, Qt::ControlModifier);
        QCOMPARE(d->selectedShownIndices(), (QList<int>{1, 2, 3, 5}));
        click(*d, 6, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(d->selectedShownIndices(), (QList<int>{1, 2, 3, 5, 6}));
        QCOMPARE(qobject_cast<QLabel*>(d->findChildByName("statusText"))->text(), QStringLiteral("5 item(s) selected."));

        // The selection names rows, not positions: hiding rows keeps it on the same rows.
        const QSet<quint64> before = d->selectedUids;
        qobject_cast<QToolButton*>(d->findChildByName("toggleEqual"))->click();
        QCOMPARE(d->selectedUids, before);
        qobject_cast<QToolButton*>(d->findChildByName("toggleEqual"))->click();

        // A drag from the middle of row 1 to the middle of row 3 selects rows 1 to 3.
        QWidget* vp = d->listView()->viewport();
        const QPoint from = rowRect(*d, 1).center(), to = rowRect(*d, 3).center();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
        QCOMPARE(d->selectedShownIndices(), (QList<int>{1, 2, 3}));

        // Navigation finds the folder row after the anchor.
        click(*d, 0);
        qobject_cast<QToolButton*>(d->findChildByName("lowerFolder"))->click();
        QCOMPARE(d->selectedUids.size(), 1);
        QVERIFY(d->rowByUid(*d->selectedUids.cbegin())->isDir);
        qobject_cast<QToolButton*>(d->findChildByName("findLargest"))->click();
        QVERIFY(d->rowByUid(*d->selectedUids.cbegin())->isDir);
    }

    void copyBothWaysDeleteAndCompareAgain() {
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        // Everything to the right: the left-only files and the changed one.
        d->selectItemsInDragBox(0, 7 * 26);
        QCOMPARE(d->selectedUids.size(), 7);
        qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
        QCOMPARE(d->transferState, TransferState::start);
        QTRY_VERIFY_WITH_TIMEOUT(d->transferState == TransferState::finish, 30000);
        QCOMPARE(d->statusText, QStringLiteral("4/4 copied."));
        QVERIFY(d->isChanged);
        QCOMPARE(QFile(root + "/R/sub/deep.txt").size(), 4);
        QCOMPARE(QFile(root + "/R/changed.txt").size(), 10);
        // The right-only file goes left.
        click(*d, 0);  // leaves the finished run
        QCOMPARE(d->transferState, TransferState::none);
        d->selectItemsInDragBox(0, 7 * 26);
        qobject_cast<QPushButton*>(d->findChildByName("copyLeft"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->transferState == TransferState::finish, 30000);
        QCOMPARE(d->statusText, QStringLiteral("1/1 copied."));
        QVERIFY(QFile::exists(root + "/L/onlyright.txt"));

        QVERIFY(reload(*d));
        closeCompleted();
        QCOMPARE(kinds(*d), QStringLiteral("equal:changed.txt equal:deep.txt equal:onlyleft.txt equal:onlyright.txt "
                                           "equal:photo.jpg equal:same.txt none:sub"));

        // Delete the right side of "same.txt", after the confirmation.
        int same = -1;
        for (int i = 0; i < d->shownItems.size(); ++i)
            if (d->shownRow(i).primary()->name == QLatin1String("same.txt")) same = i;
        click(*d, same);
        auto deleting = d->deleteRightSide();
        QDialog* warning = nullptr;
        QTRY_VERIFY((warning = openDialog<QDialog>("deleteWarningDialog")));
        warning->findChild<QPushButton*>("continueDelete")->click();
        awaitTask(std::move(deleting));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(root + "/R/same.txt"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(d->rowByUid(d->shownRow(same).uid)->type == FileComparisonType::copyToRight, 15000);
        QVERIFY(!d->shownRow(same).right);
        QVERIFY(reload(*d));
        closeCompleted();
        QVERIFY(kinds(*d).contains(QStringLiteral("copyToRight:same.txt")));
    }

    void unlistableSideIsAnErrorRow() {
        auto d = open("L", "x", "nosuchremote:");
        QVERIFY(d);
        closeCompleted();
        QCOMPARE(d->allItems.size(), std::size_t(1));
        QVERIFY(d->allItems[0].hasListError());
        d->selectItemsInDragBox(0, 26);
        qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
        QCOMPARE(d->transferState, TransferState::none);  // no copy order for an error row
    }

    void sameFoldersAskForTwo() {
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, "L", "data:", "L", "", scope.get());
        d->QDialog::show();
        QTRY_VERIFY(d->runError.has_value());
        QVERIFY(!d->isComparing);
    }

    void filterDialogResetAndCancelRestore() {
        FilterSettingsNotifier* filters = scope->read(filterSettingsProvider);
        filters->addFilter({ExcludeRuleType::customRule, "*.iso", true, 0});
        filters->addFilter({ExcludeRuleType::existRule, "*.iso", false, 0});
        filters->addFilter({ExcludeRuleType::maxSize, "maxSize", false, 5});
        awaitTask(filters->saveFilters());
        const QStringList stored = prefs.getStringList(FilterSettingsNotifier::kPreferenceKey).value();
        {
            auto* dialog = new FilterSettingsDialog(nullptr, scope.get());
            dialog->QDialog::show();
            QTRY_VERIFY(dialog->isLoaded);
            QCOMPARE(dialog->maxSizeField()->text(), QStringLiteral("5"));
            QVERIFY(!dialog->maxSizeEnabled);
            QCOMPARE(dialog->filterTreeNodes.last().children.size(), 1);
            dialog->resetToDefault();
            QVERIFY(!prefs.getStringList(FilterSettingsNotifier::kPreferenceKey));
            dialog->pressCancel();
            delete dialog;
        }
        QCOMPARE(prefs.getStringList(FilterSettingsNotifier::kPreferenceKey).value(), stored);
        {
            auto* dialog = new FilterSettingsDialog(nullptr, scope.get());
            dialog->QDialog::show();
            QTRY_VERIFY(dialog->isLoaded);
            dialog->resetToDefault();
            dialog->pressOk();
            delete dialog;
        }
        const QList<ExcludeRule> rules = awaitTask(filters->loadFilters());
        QCOMPARE(rules.size(), 10);  // the 8 Google Docs and the 2 Box Docs patterns
        QCOMPARE(rules.first().rule, QStringLiteral("*.gdoc"));
        QCOMPARE(rules.last().rule, QStringLiteral("*.webdoc"));
        for (const ExcludeRule& r : rules) QVERIFY(r.type == ExcludeRuleType::existRule);
    }

    void storedFilterRules() {
        FilterSettingsNotifier* filters = scope->read(filterSettingsProvider);
        filters->addFilter({ExcludeRuleType::customRule, "*.iso", true, 0});
        filters->addFilter({ExcludeRuleType::customRule, "*.iso", false, 7});  // same type and text: no change
        filters->addFilter({ExcludeRuleType::maxSize, "maxSize", true, 12});
        QCOMPARE(filters->state().size(), 2);
        QVERIFY(filters->state()[0].isChecked);
        awaitTask(filters->saveFilters());
        QCOMPARE(prefs.getStringList(FilterSettingsNotifier::kPreferenceKey).value().first(),
                 QStringLiteral("{\"type\":\"customRule\",\"rule\":\"*.iso\",\"isChecked\":true,\"size\":0}"));
        const SyncFolderCompareDlg::RunFilter run = SyncFolderCompareDlg::filterFromSettings(filters->state());
        QCOMPARE(run.rules, QStringList{"-*.iso"});
        QCOMPARE(run.sizeLimit, qint64(12) * 1048576);
        // A stored text that does not decode leaves the rules as they were, for the whole list.
        QStringList texts = prefs.getStringList(FilterSettingsNotifier::kPreferenceKey).value();
        texts << QStringLiteral("{\"type\":\"bogus\",\"rule\":\"x\",\"isChecked\":false,\"size\":0}");
        prefs.setStringList(FilterSettingsNotifier::kPreferenceKey, {QStringLiteral("not json")});
        QCOMPARE(awaitTask(filters->loadFilters()).size(), 2);
        prefs.setStringList(FilterSettingsNotifier::kPreferenceKey, texts);
        QCOMPARE(awaitTask(filters->loadFilters()).size(), 2);
        awaitTask(filters->clearFilters());
        QVERIFY(filters->state().isEmpty());
        QVERIFY(!prefs.getStringList(FilterSettingsNotifier::kPreferenceKey));
    }

    void speedAndTransferFigures() {
        SpeedCalculator speed;
        const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'000'000);
        speed.start(t0);
        speed.update(1'000'000, t0.addMSecs(2000));
        QCOMPARE(speed.currentSpeed(), 0.0);  // the first 3 s are ignored
        speed.update(0, t0.addMSecs(3000));
        speed.update(2'097'152, t0.addMSecs(4000));
        QCOMPARE(speed.currentSpeed(), 419430.4);
        QCOMPARE(SyncFolderCompareDlg::displaySpeed(1.5 * 1048576), QStringLiteral("1.50 MB/s"));
        QCOMPARE(SyncFolderCompareDlg::displaySpeed(2048), QStringLiteral("2.00 kB/s"));
        QCOMPARE(SyncFolderCompareDlg::displaySpeed(-5), QStringLiteral("-5.00 B/s"));
        QCOMPARE(SyncFolderCompareDlg::getRemainingTime(1000 + 65 * 10, 1000, 10), QStringLiteral("00:01:05"));
        QCOMPARE(SyncFolderCompareDlg::getRemainingTime(100, 200, 10), QStringLiteral("00:00:00"));
        CompactFileItem entry;
        entry.name = "2020";
        entry.path = "photos/2020/2020";
        QCOMPARE(SyncFolderCompareDlg::destinationFolder(entry, "photos", "backup/photos"),
                 QStringLiteral("backup/photos/2020"));
        entry.path = "photos/a.jpg";
        QCOMPARE(SyncFolderCompareDlg::destinationFolder(entry, "photos", ""), QString());
        QCOMPARE(SyncFolderCompareDlg::destinationFolder(entry, "photos", "/backup/"), QStringLiteral("backup"));
    }

    void hashChoice_data() {
        QTest::addColumn<bool>("leftLocal");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("rightLocal");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<QString>("hash");
        QTest::newRow("both local") << true << QStringList{} << true << QStringList{} << "crc32";
        QTest::newRow("local and md5 remote") << true << QStringList{} << false << QStringList{"md5", "sha1"} << "md5";
        QTest::newRow("remote has crc32") << false << QStringList{"sha1", "crc32"} << true << QStringList{} << "crc32";
        QTest::newRow("common md5") << false << QStringList{"sha1", "md5"} << false << QStringList{"md5", "sha1"} << "md5";
        QTest::newRow("first common") << false << QStringList{"whirlpool", "sha1"} << false << QStringList{"sha1"} << "sha1";
        QTest::newRow("none common") << false << QStringList{"sha1"} << false << QStringList{"md5"} << "";
        QTest::newRow("one lists none") << false << QStringList{} << false << QStringList{"md5"} << "";
    }
    void hashChoice() {
        QFETCH(bool, leftLocal);
        QFETCH(QStringList, left);
        QFETCH(bool, rightLocal);
        QFETCH(QStringList, right);
        QFETCH(QString, hash);
        QCOMPARE(SyncFolderCompareDlg::chooseHashType(leftLocal, left, rightLocal, right).value_or(QString()), hash);
    }
};

QTEST_MAIN(TestCompareDialog)
#include "test_compare_dialog.moc"
