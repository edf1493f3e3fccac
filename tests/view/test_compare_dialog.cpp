// The folder comparison dialog on the real engine over temporary trees: a run with its counters, status line and
// completion message; filters and the size limit; display toggles and selection by click, Ctrl, Shift and drag;
// copying the differences right and left and deleting one side, after which a second comparison shows the trees
// equal; a folder that cannot be listed; the filter dialog's Reset to Default and Cancel; and the copy queue's
// speed and byte counts. It takes about a minute as a whole: over forty cases, each with comparisons, copies or
// deletions of its own on the engine (none over 5 s; the closes at every stage wait a grace of 2 s for the
// engine's late answers, which must reach nothing of the closed window).
// ctest-cost: 67
#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <signal.h>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/compare_delete_item_provider.h"
#include "controller/provider/compare_retrieving_provider.h"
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
#include "support/seeded_trees.h"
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

// A web server of folders for the engine's "http" backend, slow on purpose: "/", "/d1/", "/d1/d2/" ... down to
// `depth`, each holding the file "f.txt" and the next folder, every answer `delayMs` late. It counts the
// requests, so that a test sees the engine's walks.
class SlowFolderSite : public QObject {
public:
    SlowFolderSite(int depth, int delayMs) : depth_(depth), delayMs_(delayMs) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    QByteArray& buffer = buffers_[socket];
                    buffer += socket->readAll();
                    if (!buffer.contains("\r\n\r\n")) return;
                    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
                    buffers_.remove(socket);
                    ++asked_;
                    QPointer<QTcpSocket> guard(socket);
                    QTimer::singleShot(delayMs_, this, [this, guard, line] {
                        if (guard) answer(guard, line.value(0), line.value(1));
                    });
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    int asked() const { return asked_; }

private:
    void answer(QTcpSocket* socket, const QByteArray& method, const QByteArray& path) {
        QByteArray status = "200 OK", type = "text/plain", body;
        if (path.endsWith('/')) {
            const int level = int(path.count('/')) - 1;  // "/" is 0, "/d1/" is 1
            body = "<html><body>";
            if (level < depth_) body += "<a href=\"d" + QByteArray::number(level + 1) + "/\">d" + QByteArray::number(level + 1) + "/</a>";
            body += "<a href=\"f.txt\">f.txt</a></body></html>";
            type = "text/html";
        } else if (path.endsWith("/f.txt")) {
            body = "x";
        } else {
            status = "404 Not Found";  // a folder asked for without its "/"
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + (method == "HEAD" ? QByteArray() : body));
        socket->disconnectFromHost();
    }
    QTcpServer server_;
    int depth_, delayMs_;
    int asked_ = 0;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

QString kinds(const SyncFolderCompareDlg& d) {
    QStringList out;
    for (const CompareItem& r : d.run().allItems) {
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
                                               const QString& rightRemote = "data:",
                                               const QString& leftRemote = "data:") {
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, left, leftRemote, right, rightRemote, scope.get());
        d->resize(1280, 760);
        d->QDialog::show();
        bool finished = false;
        auto c = connect(d.get(), &SyncFolderCompareDlg::comparisonFinished, this, [&finished] { finished = true; });
        // A side at its remote's top waits for Compare.
        if (left.isEmpty() || right.isEmpty()) {
            QTest::qWait(50);
            qobject_cast<QPushButton*>(d->findChildByName("compareReload"))->click();
        }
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

    // Opens the dialog on two folders of the local disk below `root` and compares them with hashes.
    std::unique_ptr<SyncFolderCompareDlg> openLocalWithHashes(const QString& left, const QString& right) {
        const QString local = root.mid(1);  // the path below the local disk's root "/"
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, local + "/" + left, QStringLiteral("/"),
                                                        local + "/" + right, QStringLiteral("/"), scope.get());
        d->resize(1280, 900);
        d->QDialog::show();
        if (!waitUntil([&] { return !d->run().isComparing && !d->run().allItems.empty(); }, 20000)) return nullptr;
        closeCompleted();
        QTest::mouseClick(qobject_cast<QCheckBox*>(d->findChildByName("useHashes")), Qt::LeftButton);
        if (!d->run().useHashes || !reload(*d)) return nullptr;
        closeCompleted();
        return d;
    }
    // The shown rows (positions) for which `pick` holds.
    QList<int> shownWhere(SyncFolderCompareDlg& d, const std::function<bool(const CompareItem&)>& pick) {
        QList<int> out;
        for (int i = 0; i < d.run().shownItems.size(); ++i)
            if (pick(d.shownRow(i))) out << i;
        return out;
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
        QVERIFY(d->leftSummaryText().startsWith(QStringLiteral("1 folder, 5 files, ")));
        QCOMPARE(d->run().leftFileCount, 5);
        QCOMPARE(d->run().rightFileCount, 3);
        QCOMPARE(d->run().leftFolderCount, 1);
        QCOMPARE(d->run().rightFolderCount, 1);
        QVERIFY(waitUntil([&] { return d->progressLabelText() == QStringLiteral("All data retrieved (8 / 8 compared)"); }, 20000));
        // Files directly in the compared folders belong to no folder; the two in "sub" do.
        QCOMPARE(d->run().foldersByCount.size(), 1);
        QCOMPARE(d->run().foldersByCount[0].second, 2);
        auto* message = openDialog<QDialog>("comparisonCompletedDialog");
        QVERIFY(message);
        QCOMPARE(message->findChild<QLabel*>("completedText")->text(),
                 QStringLiteral("Left Only: 3 files\nRight Only: 1 file\nDifferent Files: 1 file\nIdentical Files: 1 file"));
        message->findChild<QCheckBox*>("dontShowAgain")->setChecked(true);
        QVERIFY(!settings().state().showComparisonCompleted);
        message->accept();
        QVERIFY(reload(*d));
        QVERIFY(!openDialog<QDialog>("comparisonCompletedDialog"));
    }

    // A side at a remote's top (or the local disk's root) may hold a whole disk: the window waits for Compare.
    // Stop ends a run with what it received and says that it was stopped, in the top bar and the message.
    void topOfARemoteWaitsAndStopSaysStopped() {
        for (int i = 0; i < 300; ++i) write(QStringLiteral("L/many/f%1/a.txt").arg(i), "a");
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, "", "data:", "R", "data:", scope.get());
        d->resize(1280, 760);
        d->QDialog::show();
        QTest::qWait(500);
        QVERIFY(!d->run().isComparing);
        QVERIFY(d->run().allItems.empty());
        auto* button = qobject_cast<QPushButton*>(d->findChildByName("compareReload"));
        QCOMPARE(button->text(), QStringLiteral("Compare"));
        QCOMPARE(d->findChild<QLabel*>("compareProgress")->text(), QStringLiteral("Press Compare to start"));

        bool finished = false;
        connect(d.get(), &SyncFolderCompareDlg::comparisonFinished, this, [&finished] { finished = true; });
        button->click();
        QVERIFY(d->run().isComparing);
        QVERIFY(waitUntil([&] { return !d->run().allItems.empty(); }, 20000));
        QVERIFY(d->run().isComparing);  // 300 folders take longer than this
        button->click();  // Stop
        QVERIFY(waitUntil([&] { return finished; }, 20000));
        QVERIFY(d->findChild<QLabel*>("compareProgress")->text().startsWith(QStringLiteral("Stopped (")));
        auto* message = openDialog<QDialog>("comparisonCompletedDialog");
        QVERIFY(message);
        QStringList texts;
        for (QLabel* label : message->findChildren<QLabel*>()) texts << label->text();
        QVERIFY2(texts.contains(QStringLiteral("Comparison Stopped")), qPrintable(texts.join('|')));
        QVERIFY(!texts.contains(QStringLiteral("Comparison Completed")));
        message->accept();
        QCOMPARE(button->text(), QStringLiteral("Reload"));
        // A run to its end says it is complete again.
        QVERIFY(reload(*d));
        QVERIFY(d->findChild<QLabel*>("compareProgress")->text().startsWith(QStringLiteral("All data retrieved")));
        closeCompleted();
    }

    // Stop, then Compare again before the stopped run's file counts have come: those late counts are not
    // added to the new run's expected count.
    void lateFileCountsBelongToTheirRun() {
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        QCOMPARE(d->progressLabelText(), QStringLiteral("All data retrieved (8 / 8 compared)"));
        auto* button = qobject_cast<QPushButton*>(d->findChildByName("compareReload"));
        const pid_t enginePid = pid_t(engine.processId());
        QCOMPARE(::kill(enginePid, SIGSTOP), 0);  // every request of the runs below waits for its answer
        bool finished = false;
        connect(d.get(), &SyncFolderCompareDlg::comparisonFinished, this, [&finished] { finished = true; });
        button->click();  // Reload
        QTest::qWait(200);
        QVERIFY(d->run().isComparing);
        button->click();  // Stop
        QTest::qWait(50);
        button->click();  // Reload again
        QTest::qWait(200);
        QCOMPARE(::kill(enginePid, SIGCONT), 0);
        QVERIFY(waitUntil([&] { return finished && !d->run().isComparing; }, 20000));
        QVERIFY2(waitUntil([&] { return d->progressLabelText() == QStringLiteral("All data retrieved (8 / 8 compared)"); }, 20000),
                 qPrintable(d->progressLabelText()));
        QTest::qWait(500);  // nor do they come afterwards
        QCOMPARE(d->progressLabelText(), QStringLiteral("All data retrieved (8 / 8 compared)"));
        closeCompleted();
    }

    // The engine's file counts of a run (its walks of both sides) end with the run and with the window: after
    // Stop, or after the window closed, the engine asks the slow web folders for nothing more, although the
    // walk of their 20 levels, 0.3 s each, would last 6 s.
    void fileCountsEndWithTheRunAndTheWindow_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Stop") << false;
        QTest::newRow("closing the window") << true;
    }
    void fileCountsEndWithTheRunAndTheWindow() {
        QFETCH(bool, byClosing);
        SlowFolderSite site(20, 300);
        const QString name = QStringLiteral("slowweb%1").arg(byClosing ? 1 : 0);
        Json create = {{"name", toStd(name)}, {"type", "http"}, {"parameters", {{"url", toStd(site.url())}}}};
        QCOMPARE(engine.call(QStringLiteral("config/create"), create).first, 200);
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, "d1", name + ":", "R", "data:", scope.get());
        d->resize(1280, 760);
        d->QDialog::show();
        // the listing and the walk have both gone some levels down
        QVERIFY(waitUntil([&] { return site.asked() >= 6; }, 20000));
        QVERIFY(d->run().isComparing);
        if (byClosing) {
            QTest::mouseClick(qobject_cast<QToolButton*>(d->findChildByName("compareClose")), Qt::LeftButton);
            QVERIFY(waitUntil([&] { return !d->isVisible(); }));
        } else {
            qobject_cast<QPushButton*>(d->findChildByName("compareReload"))->click();  // Stop
            QVERIFY(!d->run().isComparing);
        }
        QTest::qWait(1000);  // what was under way when the run ended has been answered
        const int askedBefore = site.asked();
        QTest::qWait(2000);
        QCOMPARE(site.asked(), askedBefore);
        closeCompleted();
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
        QCOMPARE(d->run().excludedCount, 2);
        QVERIFY(d->progressLabelText().endsWith(QStringLiteral(", 2 filtered out")));
        // A size limit of 0 MB leaves everything in; an invalid glob stops the run and says why.
        filters->addFilter({ExcludeRuleType::maxSize, "maxSize", true, 0});
        filters->addFilter({ExcludeRuleType::existRule, "a]", false, 0});
        awaitTask(filters->saveFilters());
        QVERIFY(!d->run().runError);
        // A run stopped by its filters ends without the finished signal (reload would wait it out).
        qobject_cast<QPushButton*>(d->findChildByName("compareReload"))->click();
        QTRY_VERIFY(d->run().runError.has_value());
        QTRY_VERIFY(!d->run().isComparing);
        QVERIFY(d->run().runError->contains(QStringLiteral("Mismatched ']' in glob a]")));
        QVERIFY(d->run().allItems.empty());
    }

    // With a remote's root on one side, each side's entries are matched relative to that side's own root: an
    // anchored rule finds a file directly in either compared folder.
    void rulesMatchEachSideFromItsOwnRoot() {
        const QString top = engine.addFolderRemote(QStringLiteral("top"));
        RcloneEngine::writeFile(top + "/same.txt", "abc");
        RcloneEngine::writeFile(top + "/onlyleft.txt", "left");
        FilterSettingsNotifier* filters = scope->read(filterSettingsProvider);
        filters->addFilter({ExcludeRuleType::customRule, "/onlyleft.txt", true, 0});
        filters->addFilter({ExcludeRuleType::customRule, "/onlyright.txt", true, 0});
        awaitTask(filters->saveFilters());
        auto d = open("", "R", "data:", "top:");
        QVERIFY(d);
        closeCompleted();
        QVERIFY(!d->run().runError);
        QCOMPARE(d->run().excludedCount, 2);
        QVERIFY(!kinds(*d).contains(QStringLiteral("onlyleft.txt")));
        QVERIFY(!kinds(*d).contains(QStringLiteral("onlyright.txt")));
        QVERIFY(kinds(*d).contains(QStringLiteral("equal:same.txt")));
    }

    void togglesAndSelection() {
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        QCOMPARE(d->run().shownItems.size(), 7);
        // Only rows to copy right: "sub" stays as it holds such files directly.
        qobject_cast<QToolButton*>(d->findChildByName("toggleCopyToRight"))->click();
        QCOMPARE(d->run().shownItems.size(), 4);
        QVERIFY(prefs.getBool("isShowCopyToRight").value_or(false));
        // Every flag off: all files, but no folder that holds only folders; "sub" holds files.
        qobject_cast<QToolButton*>(d->findChildByName("toggleCopyToRight"))->click();
        QCOMPARE(d->run().shownItems.size(), 7);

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
        QVERIFY(d->run().rowByUid(*d->selectedUids.cbegin())->isDir);
        qobject_cast<QToolButton*>(d->findChildByName("findLargest"))->click();
        QVERIFY(d->run().rowByUid(*d->selectedUids.cbegin())->isDir);
    }

    void copyBothWaysDeleteAndCompareAgain() {
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        // Everything to the right: the left-only files and the changed one.
        d->selectItemsInDragBox(0, 7 * 26);
        QCOMPARE(d->selectedUids.size(), 7);
        qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
        QCOMPARE(d->actions().transferState, TransferState::start);
        QTRY_VERIFY_WITH_TIMEOUT(d->actions().transferState == TransferState::finish, 30000);
        QCOMPARE(d->actions().statusText, QStringLiteral("4/4 copied."));
        QVERIFY(d->actions().isChanged);
        QCOMPARE(QFile(root + "/R/sub/deep.txt").size(), 4);
        QCOMPARE(QFile(root + "/R/changed.txt").size(), 10);
        // The right-only file goes left.
        click(*d, 0);  // leaves the finished run
        QCOMPARE(d->actions().transferState, TransferState::none);
        d->selectItemsInDragBox(0, 7 * 26);
        qobject_cast<QPushButton*>(d->findChildByName("copyLeft"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->actions().transferState == TransferState::finish, 30000);
        QCOMPARE(d->actions().statusText, QStringLiteral("1/1 copied."));
        QVERIFY(QFile::exists(root + "/L/onlyright.txt"));
        // Under the rows each side now counts what it holds after the copies, as a new comparison finds it.
        const auto summaries = [&] {
            return d->findChild<QLabel*>("leftSummary")->text() + QStringLiteral(" | ") +
                   d->findChild<QLabel*>("rightSummary")->text();
        };
        click(*d, 0);  // leaves the finished run: the status line shows the summaries again
        QTRY_VERIFY(d->findChild<QLabel*>("rightSummary")->isVisible());
        QVERIFY2(d->findChild<QLabel*>("rightSummary")->text().contains(QStringLiteral(" 6 files, ")), qPrintable(summaries()));
        const QString afterCopies = summaries();

        QVERIFY(reload(*d));
        closeCompleted();
        QCOMPARE(kinds(*d), QStringLiteral("equal:changed.txt equal:deep.txt equal:onlyleft.txt equal:onlyright.txt "
                                           "equal:photo.jpg equal:same.txt none:sub"));
        QCOMPARE(summaries(), afterCopies);

        // Delete the right side of "same.txt", after the confirmation.
        int same = -1;
        for (int i = 0; i < d->run().shownItems.size(); ++i)
            if (d->shownRow(i).primary()->name == QLatin1String("same.txt")) same = i;
        click(*d, same);
        auto deleting = d->deleteRightSide();
        QDialog* warning = nullptr;
        QTRY_VERIFY((warning = openDialog<QDialog>("deleteWarningDialog")));
        // the question names what goes
        QVERIFY(warning->findChild<QLabel*>("deleteWarningText")->text().endsWith(
            QStringLiteral("Are you sure you want to delete 1 item(s)?\nsame.txt")));
        warning->findChild<QPushButton*>("continueDelete")->click();
        awaitTask(std::move(deleting));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(root + "/R/same.txt"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(d->run().rowByUid(d->shownRow(same).uid)->type == FileComparisonType::copyToRight, 15000);
        QVERIFY(!d->shownRow(same).right);
        QTRY_VERIFY2(d->findChild<QLabel*>("rightSummary")->text().contains(QStringLiteral(" 5 files, ")), qPrintable(summaries()));
        const QString afterDeletion = summaries();
        QVERIFY(reload(*d));
        closeCompleted();
        QVERIFY(kinds(*d).contains(QStringLiteral("copyToRight:same.txt")));
        QCOMPARE(summaries(), afterDeletion);
    }

    void unlistableSideIsAnErrorRow() {
        auto d = open("L", "x", "nosuchremote:");
        QVERIFY(d);
        closeCompleted();
        QCOMPARE(d->run().allItems.size(), std::size_t(1));
        QVERIFY(d->run().allItems[0].hasListError());
        d->selectItemsInDragBox(0, 26);
        qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
        QCOMPARE(d->actions().transferState, TransferState::none);  // no copy order for an error row
    }

    // A folder the engine cannot open (mode 000, the engine without root's power to read) is listed as empty
    // with status 200: the dialog shows its error row and offers nothing below it for copy or deletion.
    void unreadableFolderIsAnErrorRow() {
        RcloneEngine bound;
        bound.start({.withoutReadOverride = true});
        scope = selectWithNewScope(bound);
        scope->overrideWithValue<PreferenceStore>(sharedPreferencesProvider, &prefs);
        const QString data = bound.addFolderRemote("sealed");
        RcloneEngine::writeFile(data + "/L/locked/hidden.txt", "h");
        RcloneEngine::writeFile(data + "/L/plain.txt", "p");
        RcloneEngine::writeFile(data + "/R/locked/a.txt", "a");
        RcloneEngine::writeFile(data + "/R/locked/b.txt", "b");
        RcloneEngine::writeFile(data + "/R/plain.txt", "p");
        QVERIFY(QFile::setPermissions(data + "/L/locked", QFileDevice::Permissions()));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(data + "/L/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        auto d = open("L", "R", "sealed:", "sealed:");
        QVERIFY(d);
        closeCompleted();
        QCOMPARE(kinds(*d), QStringLiteral("equal:plain.txt none:locked"));
        const CompareItem* locked = nullptr;
        for (const CompareItem& r : d->run().allItems)
            if (r.isDir) locked = &r;
        QVERIFY(locked && locked->hasListError());
        QVERIFY(locked->leftListError->contains("permission denied"));
        d->selectItemsInDragBox(0, 2 * 26);
        qobject_cast<QPushButton*>(d->findChildByName("copyLeft"))->click();
        QCOMPARE(d->actions().transferState, TransferState::none);  // nothing to copy
        QVERIFY(QFile::exists(data + "/R/locked/a.txt"));
    }

    void sameFoldersAskForTwo() {
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, "L", "data:", "L", "", scope.get());
        d->QDialog::show();
        QTRY_VERIFY(d->run().runError.has_value());
        QVERIFY(!d->run().isComparing);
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
        const CompareRun::RunFilter run = CompareRun::filterFromSettings(filters->state());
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
        QCOMPARE(CompareActions::displaySpeed(1.5 * 1048576), QStringLiteral("1.50 MB/s"));
        QCOMPARE(CompareActions::displaySpeed(2048), QStringLiteral("2.00 kB/s"));
        QCOMPARE(CompareActions::displaySpeed(-5), QStringLiteral("-5.00 B/s"));
        QCOMPARE(CompareActions::getRemainingTime(1000 + 65 * 10, 1000, 10), QStringLiteral("00:01:05"));
        QCOMPARE(CompareActions::getRemainingTime(100, 200, 10), QStringLiteral("00:00:00"));
        CompactFileItem entry;
        entry.name = "2020";
        entry.path = "photos/2020/2020";
        QCOMPARE(CompareActions::destinationFolder(entry, "photos", "backup/photos"),
                 QStringLiteral("backup/photos/2020"));
        entry.path = "photos/a.jpg";
        QCOMPARE(CompareActions::destinationFolder(entry, "photos", ""), QString());
        QCOMPARE(CompareActions::destinationFolder(entry, "photos", "/backup/"), QStringLiteral("backup"));
    }

    // Closing the window at every stage of its work, with its own close button or as the window manager does,
    // ends the window; nothing of it runs on afterwards (under the sanitizers a late call into it stops the test).
    void closingAtEveryStage_data() {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("byWindowManager");
        for (const char* stage : {"listing", "rows arriving", "copying", "deleting", "after the run"})
            for (const bool wm : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(stage),
                                                                      wm ? "window manager" : "close button")))
                    << QString::fromLatin1(stage) << wm;
        QTest::newRow("summary open, window manager") << QStringLiteral("summary open") << true;
    }
    void closingAtEveryStage() {
        QFETCH(QString, stage);
        QFETCH(bool, byWindowManager);
        // Enough folders that the listing lasts while the window is closed.
        for (int i = 0; i < 120; ++i) {
            write(QStringLiteral("L/f%1/a.txt").arg(i), "a");
            write(QStringLiteral("R/f%1/b.txt").arg(i), "b");
        }
        QWidget window;
        window.resize(600, 400);
        window.show();
        QPointer<SyncFolderCompareDlg> d = SyncFolderCompareDlg::show(&window, "L", "data:", "R", "data:");
        QVERIFY(d);
        bool finished = false;
        connect(d.data(), &SyncFolderCompareDlg::comparisonFinished, this, [&finished] { finished = true; });
        auto closeWindow = [&] {
            if (byWindowManager) {
                QCloseEvent event;
                QCoreApplication::sendEvent(d->windowHandle(), &event);
            } else {
                QTest::mouseClick(qobject_cast<QToolButton*>(d->findChildByName("compareClose")), Qt::LeftButton);
            }
        };
        auto afterTheRun = [&] {
            QVERIFY(waitUntil([&] { return finished; }, 60000));
            if (stage != QLatin1String("summary open")) closeCompleted();
        };
        if (stage == QLatin1String("listing")) {
            QVERIFY(waitUntil([&] { return d->run().isComparing; }));
            QVERIFY(d->run().allItems.empty());
            closeWindow();
        } else if (stage == QLatin1String("rows arriving")) {
            QVERIFY(waitUntil([&] { return !d->run().allItems.empty(); }, 30000));
            QVERIFY(d->run().isComparing);
            closeWindow();
        } else if (stage == QLatin1String("copying")) {
            afterTheRun();
            d->selectItemsInDragBox(0, 40 * 26);
            qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
            QVERIFY(d->actions().copyRunActive());
            closeWindow();
            // A copy run asks first; going on stops the copies and closes.
            QDialog* ask = nullptr;
            QTRY_VERIFY((ask = openDialog<QDialog>("compareCloseDialog")));
            QVERIFY(d->isVisible());
            ask->findChild<QPushButton*>("proceed")->click();
        } else if (stage == QLatin1String("deleting")) {
            afterTheRun();
            click(*d, 0);
            qobject_cast<QPushButton*>(d->findChildByName("deleteLeft"))->click();
            QDialog* warning = nullptr;
            QTRY_VERIFY((warning = openDialog<QDialog>("deleteWarningDialog")));
            warning->findChild<QPushButton*>("continueDelete")->click();
            // Closed while the deletion runs: its job was started and is being followed.
            QTRY_VERIFY_WITH_TIMEOUT(scope->read(compareDeleteItemProvider)->isPolling(), 20000);
            closeWindow();
        } else {
            afterTheRun();
            closeWindow();
        }
        QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 10000);
        // Late answers of the engine (listings, file counts, copies, deletions) reach nothing of the window.
        QTest::qWait(1500);
        JobStatusNotifier* jobs = scope->read(jobStatusProvider);
        QVERIFY(waitUntil([&] { return jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0; }, 30000));
        QTest::qWait(600);
    }

    // A folder written from its remote's top ("/L") is the folder "L": the path bar names both sides in the one
    // form, and the comparison lists the same entries.
    void aPathFromTheTopReadsAsTheFolder() {
        auto d = open(QStringLiteral("/L"), QStringLiteral("R"));
        QVERIFY(d);
        QCOMPARE(qobject_cast<QLabel*>(d->findChildByName("leftPath"))->text(), QStringLiteral("data:L"));
        QCOMPARE(qobject_cast<QLabel*>(d->findChildByName("rightPath"))->text(), QStringLiteral("data:R"));
        QCOMPARE(kinds(*d), QStringLiteral("copyToLeft:onlyright.txt copyToRight:deep.txt copyToRight:onlyleft.txt "
                                           "copyToRight:photo.jpg equal:same.txt none:sub notEqual:changed.txt"));
    }

    // Rows keep the remote and folder they were listed from: after a side is changed with its folder picker,
    // Delete and Copy act on the folders that the rows show, not on the newly chosen ones.
    void actionsUseTheFoldersTheRowsCameFrom() {
        const QString otherRoot = engine.addFolderRemote(QStringLiteral("other"));
        RcloneEngine::writeFile(otherRoot + "/L/onlyleft.txt", "other");
        RcloneEngine::writeFile(otherRoot + "/L/changed.txt", "the other folder's copy");  // not 10 bytes
        SyncFolderCompareDlg::folderPicker() = [](QWidget*, QString, QString)
            -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
            co_return std::make_pair(QStringLiteral("other:"), QStringLiteral("/L"));  // written from the top
        };
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        QTest::mouseClick(qobject_cast<QToolButton*>(d->findChildByName("leftPick")), Qt::LeftButton);
        QTRY_COMPARE(qobject_cast<QLabel*>(d->findChildByName("leftPath"))->text(), QStringLiteral("other:L"));
        QCOMPARE(d->run().listedSides().leftRemote, QStringLiteral("data"));
        auto rowNamed = [&](const QString& name) {
            for (int i = 0; i < d->shownCount(); ++i)
                if (const CompactFileItem* e = d->shownRow(i).primary(); e && e->name == name) return i;
            return -1;
        };
        // Copy the changed file to the right: it comes from data:L.
        click(*d, rowNamed("changed.txt"));
        qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->actions().transferState == TransferState::finish, 30000);
        QCOMPARE(d->actions().statusText, QStringLiteral("1/1 copied."));
        QCOMPARE(QFile(root + "/R/changed.txt").size(), 10);
        // Delete the left-only file: data:L/onlyleft.txt goes, other:L/onlyleft.txt stays.
        click(*d, rowNamed("onlyleft.txt"));  // also leaves the finished copy run
        QCOMPARE(d->selectedUids.size(), 1);
        auto deleting = d->deleteLeftSide();
        QDialog* warning = nullptr;
        QTRY_VERIFY((warning = openDialog<QDialog>("deleteWarningDialog")));
        // the question names what goes
        QVERIFY(warning->findChild<QLabel*>("deleteWarningText")->text().endsWith(
            QStringLiteral("Are you sure you want to delete 1 item(s)?\nonlyleft.txt")));
        warning->findChild<QPushButton*>("continueDelete")->click();
        awaitTask(std::move(deleting));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(root + "/L/onlyleft.txt"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(rowNamed("onlyleft.txt") < 0, 15000);
        QVERIFY(QFile::exists(otherRoot + "/L/onlyleft.txt"));
        QCOMPARE(QFile(otherRoot + "/L/changed.txt").size(), 23);
        // The next run compares the chosen folder.
        QVERIFY(reload(*d));
        closeCompleted();
        QCOMPARE(d->run().listedSides().leftRemote, QStringLiteral("other"));
        QVERIFY(rowNamed("onlyleft.txt") >= 0);
        SyncFolderCompareDlg::folderPicker() = nullptr;
    }

    // A deletion asked for in one window changes only that window's rows, also when it ends after the window
    // has closed and another comparison shows rows of its own.
    void pendingDeletionsBelongToTheirWindow() {
        for (int i = 0; i < 6; ++i) write(QStringLiteral("X/x%1.txt").arg(i), "x");
        for (int i = 0; i < 6; ++i) write(QStringLiteral("Y/x%1.txt").arg(i), "x");
        {
            auto first = open();
            QVERIFY(first);
            closeCompleted();
            first->selectItemsInDragBox(0, 7 * 26);
            auto deleting = first->deleteRightSide();
            QDialog* warning = nullptr;
            QTRY_VERIFY((warning = openDialog<QDialog>("deleteWarningDialog")));
            warning->findChild<QPushButton*>("continueDelete")->click();
            awaitTask(std::move(deleting));
            first->close();
        }
        auto second = open("X", "Y");
        QVERIFY(second);
        closeCompleted();
        const QString before = kinds(*second);
        QCOMPARE(before, QStringLiteral("equal:x0.txt equal:x1.txt equal:x2.txt equal:x3.txt equal:x4.txt equal:x5.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(root + "/R/same.txt"), 15000);
        JobStatusNotifier* jobs = scope->read(jobStatusProvider);
        QVERIFY(waitUntil([&] { return jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0; }, 20000));
        QTest::qWait(1200);
        QCOMPARE(kinds(*second), before);
        QVERIFY(scope->read(compareDeleteItemProvider)->state().completedIndices.isEmpty());
        // the closed window left nothing behind in the deletions' holder
        QCOMPARE(scope->read(compareDeleteItemProvider)->forgottenOwnerCount(), 0);
    }

    // Cancel stops every copy, also one whose start the engine had not answered yet: it ends as cancelled and
    // its file is not copied on behind the panel's back.
    void cancelStopsCopiesStillStarting() {
        write("L/big.bin", QByteArray(2 * 1024 * 1024, 'z'));
        engine.call(QStringLiteral("core/bwlimit"), Json{{"rate", "100k"}});
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        int big = -1;
        for (int i = 0; i < d->shownCount(); ++i)
            if (d->shownRow(i).primary()->name == QLatin1String("big.bin")) big = i;
        click(*d, big);
        qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
        QVERIFY(d->actions().copyRunActive());
        // At once, while the start is still on its way to the engine.
        QTest::mouseClick(qobject_cast<QPushButton*>(d->findChildByName("cancelTransfer")), Qt::LeftButton);
        QDialog* ask = nullptr;
        QTRY_VERIFY((ask = openDialog<QDialog>("transferCancelDialog")));
        ask->findChild<QPushButton*>("proceed")->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->actions().transferState == TransferState::finish, 30000);
        QCOMPARE(d->actions().statusText, QStringLiteral("0/1, 1 Cancel."));
        JobStatusNotifier* jobs = scope->read(jobStatusProvider);
        QVERIFY(waitUntil([&] { return jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0; }, 40000));
        QVERIFY(QFile(root + "/R/big.bin").size() < 2 * 1024 * 1024);
        QVERIFY(!d->shownRow(big).error);  // a cancelled copy is no error

        // The actions on their own: Cancel while the copy's start is surely in flight. The engine is held
        // still, so the start request waits for its answer; Cancel comes, then the engine answers.
        QFile::remove(root + "/R/big.bin");
        click(*d, big);  // leaves the finished run
        CompareActions& actions = d->actions();
        const pid_t enginePid = pid_t(engine.processId());
        QVERIFY(enginePid > 0);
        QCOMPARE(::kill(enginePid, SIGSTOP), 0);
        QCOMPARE(actions.queueCopies(true, {d->shownRow(big).uid}), 1);
        QTest::qWait(300);  // the start request is written to the engine's socket
        actions.cancelCopies();
        QCOMPARE(::kill(enginePid, SIGCONT), 0);
        TransferItemsNotifier* queue = scope->read(transferItemsProvider);
        QTRY_VERIFY_WITH_TIMEOUT(queue->state().totalCompleteCount == 1, 20000);
        QVERIFY(waitUntil([&] { return jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0; }, 40000));
        engine.call(QStringLiteral("core/bwlimit"), Json{{"rate", "off"}});
        QCOMPARE(queue->state().totalErrorCount, 1);
        QVERIFY(!queue->state().items.first().isSuccess);
        QVERIFY(QFile(root + "/R/big.bin").size() < 2 * 1024 * 1024);
    }

    // Two folders on the local disk: shown as paths, the engine's file count arrives, and hashes compare them.
    void localDiskFoldersWithHashes() {
        write("L/h.txt", "abc");
        write("R/h.txt", "xyz");  // the same size, other contents
        const QString local = root.mid(1);  // the path below the local disk's root "/"
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, local + "/L", QStringLiteral("/"), local + "/R",
                                                        QStringLiteral("/"), scope.get());
        d->resize(1280, 760);
        d->QDialog::show();
        QVERIFY(waitUntil([&] { return !d->run().isComparing && !d->run().allItems.empty(); }, 20000));
        closeCompleted();
        QCOMPARE(qobject_cast<QLabel*>(d->findChildByName("leftPath"))->text(), root + "/L");
        QVERIFY(kinds(*d).contains(QStringLiteral("equal:h.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(scope->read(compareRetrievingProvider)->state(), d->run().retrievedFileCount(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(d->progressLabelText(), QStringLiteral("All data retrieved (10 / 10 compared)"), 20000);
        QTest::mouseClick(qobject_cast<QCheckBox*>(d->findChildByName("useHashes")), Qt::LeftButton);
        QVERIFY(d->run().useHashes);
        QVERIFY(reload(*d));
        closeCompleted();
        QVERIFY(!d->run().runError);
        QVERIFY(kinds(*d).contains(QStringLiteral("notEqual:h.txt")));
        QVERIFY(kinds(*d).contains(QStringLiteral("equal:same.txt")));
    }

    // A comparison made with hashes shows the files of one size and one time but other content as differing;
    // "Copy →" of every row copies them by hash and leaves the right side as `rclone copy --checksum` leaves a
    // copy of the same trees, and `rclone check` then finds every left file on the right. Deleting the chosen
    // right-only rows, folders among them, takes each folder with what is below it, empty ones too, as
    // `rclone sync` does; the warning names and counts the folders.
    void copiesByHashAndFolderDeletionsMatchRclone() {
        test_support::seedTrees(root + "/SL", root + "/SR");
        QVERIFY(test_support::copyTree(root + "/SL", root + "/ref/L"));
        QVERIFY(test_support::copyTree(root + "/SR", root + "/ref/R"));
        auto d = openLocalWithHashes("SL", "SR");
        QVERIFY(d);
        QVERIFY2(kinds(*d).contains(QStringLiteral("notEqual:a")), qPrintable(kinds(*d)));
        QVERIFY(kinds(*d).contains(QStringLiteral("notEqual:x.txt")));

        click(*d, 0);
        click(*d, int(d->run().shownItems.size()) - 1, Qt::ShiftModifier);
        qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->actions().transferState == TransferState::finish, 30000);
        QCOMPARE(d->actions().statusText, QStringLiteral("5/5 copied."));
        QCOMPARE(test_support::rcloneCommand(engine, {"copy", "--checksum", root + "/ref/L", root + "/ref/R"}), QString());
        QCOMPARE(test_support::hashedTree(root + "/SR"), test_support::hashedTree(root + "/ref/R"));
        QCOMPARE(test_support::rcloneCommand(engine, {"check", "--one-way", root + "/SL", root + "/SR"}), QString());
        QVERIFY2(!kinds(*d).contains(QStringLiteral("notEqual")), qPrintable(kinds(*d)));

        // The right-only rows, chosen one by one with Ctrl: two files, and four folders, two of them inside
        // another chosen one.
        click(*d, 0);  // leaves the finished copy run
        d->selectedUids.clear();
        const QList<int> rightOnly = shownWhere(*d, [](const CompareItem& r) { return !r.left && r.right; });
        QCOMPARE(rightOnly.size(), 6);
        for (int shown : rightOnly) click(*d, shown, Qt::ControlModifier);
        QCOMPARE(d->selectedUids.size(), 6);
        auto deleting = d->deleteRightSide();
        QDialog* warning = nullptr;
        QTRY_VERIFY((warning = openDialog<QDialog>("deleteWarningDialog")));
        const QString text = warning->findChild<QLabel*>("deleteWarningText")->text();
        QVERIFY2(text.contains(QStringLiteral("Are you sure you want to delete 3 item(s)?")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("2 folder(s) go with everything in them: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("right folder")) && text.contains(QStringLiteral("empty on the right")),
                 qPrintable(text));
        warning->findChild<QPushButton*>("continueDelete")->click();
        awaitTask(std::move(deleting));
        QCOMPARE(test_support::rcloneCommand(engine, {"sync", "--checksum", root + "/ref/L", root + "/ref/R"}), QString());
        QTRY_COMPARE_WITH_TIMEOUT(test_support::fileTree(root + "/SR"), test_support::fileTree(root + "/ref/R"), 15000);
        QCOMPARE(test_support::hashedTree(root + "/SR"), test_support::hashedTree(root + "/ref/R"));
        // No row of the right side's own is left.
        QTRY_VERIFY_WITH_TIMEOUT(shownWhere(*d, [](const CompareItem& r) { return !r.left && r.right; }).isEmpty(), 15000);
        QVERIFY(reload(*d));
        closeCompleted();
        QVERIFY(shownWhere(*d, [](const CompareItem& r) { return !r.left && r.right; }).isEmpty());
    }

    // A copy that the engine skips (here the engine is told to leave existing files alone) while the row
    // shows a difference ends as an error row that says why, not as "copied".
    void copyThatTransfersNothingIsAnErrorRow() {
        write("L/changed.txt", "abc");
        write("R/changed.txt", "abcd");
        auto d = open();
        QVERIFY(d);
        closeCompleted();
        const QList<int> changed = shownWhere(*d, [](const CompareItem& r) { return r.left && r.left->name == "changed.txt"; });
        QCOMPARE(changed.size(), 1);
        QVERIFY(d->shownRow(changed[0]).type == FileComparisonType::notEqual);
        QCOMPARE(engine.call("options/set", Json{{"main", {{"IgnoreExisting", true}}}}).first, 200);
        auto reset = qScopeGuard([&] { engine.call("options/set", Json{{"main", {{"IgnoreExisting", false}}}}); });
        click(*d, changed[0]);
        qobject_cast<QPushButton*>(d->findChildByName("copyRight"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->actions().transferState == TransferState::finish, 30000);
        QCOMPARE(d->actions().statusText, QStringLiteral("0/1, 1 errors."));
        const CompareItem& row = d->shownRow(changed[0]);
        QVERIFY(row.error);
        QVERIFY(row.type == FileComparisonType::notEqual);
        // The row's tooltip says why.
        auto* delegate = qobject_cast<CompareRowDelegate*>(d->listView()->itemDelegate());
        QVERIFY(delegate);
        const QRect rect = rowRect(*d, changed[0]);
        QCOMPARE(delegate->textAt(row, rect, QPoint(rect.left() + 40, rect.center().y())),
                 QStringLiteral("Not copied: the engine took the two files for the same, and they still differ."));
        QCOMPARE(QFile(root + "/R/changed.txt").size(), 4);
    }

    // Two remotes with no hash in common compare by size instead of refusing the run.
    void noCommonHashComparesBySize() {
        Json opt{{"obscure", true}};
        for (const char* name : {"ca", "cb"}) {
            Json params{{"remote", std::string("data:") + (name[1] == 'a' ? "L" : "R")}, {"password", "secret"}};
            const auto [status, reply] = engine.call(QStringLiteral("config/create"),
                                                     Json{{"name", name}, {"type", "crypt"}, {"parameters", params}, {"opt", opt}});
            QCOMPARE(status, 200);
        }
        QVERIFY(awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails()));
        for (const char* name : {"ca", "cb"}) {
            Json body{{"srcFs", "data:"}, {"srcRemote", "L/same.txt"}, {"dstFs", std::string(name) + ":"},
                      {"dstRemote", "same.txt"}};
            QCOMPARE(engine.call(QStringLiteral("operations/copyfile"), body).first, 200);
        }
        auto d = std::make_unique<SyncFolderCompareDlg>(nullptr, "", QStringLiteral("ca:"), "", QStringLiteral("cb:"),
                                                        scope.get());
        d->run().useHashes = true;
        d->QDialog::show();
        qobject_cast<QPushButton*>(d->findChildByName("compareReload"))->click();  // the tops wait for Compare
        QVERIFY(waitUntil([&] { return !d->run().isComparing && d->run().allItems.size() > 0; }, 20000));
        QVERIFY(!d->run().runError);
        closeCompleted();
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
        QCOMPARE(CompareRun::chooseHashType(leftLocal, left, rightLocal, right).value_or(QString()), hash);
    }
};

QTEST_MAIN(TestCompareDialog)
#include "test_compare_dialog.moc"
