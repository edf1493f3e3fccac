// The transfer list's rows: which groups and files give rows and in which order, the parent's corrected speed,
// the pruning of files in flight whose finished record arrived, the display texts of a row, and the holder
// that follows the transferred job groups.
#include <QStandardPaths>
#include <QTest>

#include "base/state_scope.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_transfer_provider.h"
#include "support/db_fixture.h"

namespace {
// The number after the slash in `text` becomes the row's `jobId`, so "job/12" gives 12. The result
// is a shared pointer, so a test can go on changing the group after handing it over and also sees
// what the builder changes in it.
JobGroupInfoRef group(const QString& text, JobGroupType type = JobGroupType::copy, bool visible = true) {
    return std::make_shared<JobGroupInfo>("src:", "a", "dst:", "b", text, type, QDateTime(QDate(2026, 5, 1), QTime(9, 30, 5)), visible);
}
// A finished file moving `bytes` in one second.
TransferredItem finished(const QString& name, qint64 bytes, bool checked = true, const QString& error = {}) {
    // `size` is set equal to `bytes`, so the item counts as complete unless a test changes one of
    // them afterwards. With the two times exactly one second apart, the speed in bytes per second
    // equals `bytes`, which keeps the expected speeds below easy to work out.
    TransferredItem i;
    i.name = name;
    i.bytes = bytes;
    i.size = bytes;
    i.checked = checked;
    // Without an error text the field stays unset instead of holding an empty string.
    if (!error.isEmpty()) i.error = error;
    i.started_at = QStringLiteral("2026-05-01T09:30:05.000000+00:00");
    i.completed_at = QStringLiteral("2026-05-01T09:30:06.000000+00:00");
    return i;
}
// Half done by construction, and without start or end times, so such a file adds nothing to a
// speed summed over the files.
TransferredItem inFlight(const QString& name, qint64 bytes) {
    TransferredItem i;
    i.name = name;
    i.bytes = bytes;
    i.size = bytes * 2;
    return i;
}
// Flattens rows to text so that one comparison covers order and nesting: a child gives two spaces
// and its name, a parent its job number.
QStringList shape(const QList<TransferJob>& rows) {
    QStringList out;
    for (const TransferJob& r : rows) out << (r.isChild ? "  " + r.name : QString::number(r.jobId));
    return out;
}
// Builds a row directly, without the list builder, for tests that look only at the display
// methods.
TransferJob row(qint64 bytes, qint64 total, double speed) {
    TransferJob r;
    r.bytes = bytes;
    r.totalBytes = total;
    r.speed = speed;
    return r;
}
}  // namespace

// Most tests call the static `_buildCombinedList` on groups made by hand and need no running
// state; only the holder test at the end sets up a scope and a data folder.
class TestTransferRows : public QObject {
    Q_OBJECT
private slots:
    // A hidden group drops out entirely, its parent row included.
    void emptyOrHiddenGivesNoRows() {
        QVERIFY(JobTransferNotifier::_buildCombinedList({}).isEmpty());
        QVERIFY(JobTransferNotifier::_buildCombinedList({group("job/1", JobGroupType::copy, false)}).isEmpty());
    }

    // Parents in list order, each expanded one followed by its files in flight (oldest first) and its finished
    // files; a collapsed group keeps the engine's speed even at 0.
    void rowsInOrderAndPruning() {
        JobGroupInfoRef a = group("job/12", JobGroupType::sync);
        a->transferred.insert("done.txt", finished("done.txt", 1000));
        // Files in flight are listed newest first here, and the builder turns them round.
        // "done.txt" is also in `transferred`, so it must appear once, as the finished row.
        a->transferring = {inFlight("newest.bin", 5), inFlight("oldest.bin", 7), inFlight("done.txt", 3)};
        a->speed = 500;
        JobGroupInfoRef b = group("job/3");
        b->isExpanded = false;
        b->transferred.insert("x", finished("x", 4000));
        const QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList({a, b});
        QCOMPARE(shape(rows), (QStringList{"12", "  oldest.bin", "  newest.bin", "  done.txt", "3"}));
        // the finished record replaces the file in flight, and the group loses it from its files in flight
        QCOMPARE(rows[3].bytes, qint64(1000));
        // Pruning writes to the shared group itself, not to a copy: three files in flight went in
        // and two are left.
        QCOMPARE(a->transferring.size(), 2);
        // The finished file of the collapsed group moved 4000 bytes in its second, so a corrected
        // speed would show here as something other than 0.
        QCOMPARE(rows[4].speed, 0.0);
        QCOMPARE(rows[0].jobType, QStringLiteral("Sync"));
        QCOMPARE(rows[1].jobId, qint64(12));
    }

    // Both groups are expanded, which the correction needs; a collapsed group is left with the
    // speed it came with.
    void parentSpeedCorrected() {
        // no engine speed: the average over every file of the group
        JobGroupInfoRef g = group("job/1");
        g->transferred.insert("a", finished("a", 1000));
        g->transferred.insert("b", finished("b", 3000));
        TransferJob parent = JobTransferNotifier::_buildCombinedList({g})[0];
        // (1000 + 3000) / 2 files = 2000 bytes per second, shown as 2000 / 1024 = 1.95 kB/s.
        QCOMPARE(parent.speed, 2000.0);
        QCOMPARE(parent.displaySpeed(), QStringLiteral("1.95 kB/s"));
        // an engine speed with one file in flight: the files' sum
        JobGroupInfoRef one = group("job/2");
        one->speed = 10;
        one->transferring = {inFlight("c", 1)};
        one->transferred.insert("a", finished("a", 1000));
        // The file in flight has no times and adds 0, the finished one adds 1000, and the sum
        // replaces the engine's 10.
        QCOMPARE(JobTransferNotifier::_buildCombinedList({one})[0].speed, 1000.0);
    }

    // Two items of one name, and a second shown group of the same job number, add no second child row.
    void duplicateChildRowsLeftOut() {
        JobGroupInfoRef a = group("job/5");
        a->transferring = {inFlight("f", 1)};
        a->transferred.insert("g", finished("g", 1));
        JobGroupInfoRef again = group("job/5");
        again->transferred.insert("g", finished("g", 1));
        again->transferred.insert("h", finished("h", 1));
        // The key is job number plus file name across the whole list, not per group: "g" under the
        // second group is dropped because the first already gave it, while "h" is new. Parent rows
        // are not merged, so "5" stands twice.
        QCOMPARE(shape(JobTransferNotifier::_buildCombinedList({a, again})), (QStringList{"5", "  f", "  g", "5", "  h"}));
    }

    // A file reads as done only once the engine reported it finished, without an error and with all its
    // bytes; a file in flight is being copied while its job runs and takes the job's end with it.
    void fileStates_data() {
        QTest::addColumn<bool>("flying");          // the file is in flight (not reported finished)
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("error");        // the finished record's error
        QTest::addColumn<bool>("jobFinished");
        QTest::addColumn<QString>("jobFailure");   // "-": the job ended well, or runs
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");       // the row's error text
        // The state travels through the table as a plain int, and the test casts the row's state
        // the same way before comparing.
        const auto st = [](TransferFileState s) { return int(s); };
        QTest::newRow("in flight, job runs") << true << qint64(5) << "" << false << "-" << st(TransferFileState::copying) << "";
        // All 10 of 10 bytes are there, yet without a finished record the file still counts as
        // copying.
        QTest::newRow("in flight at 100 %, job runs") << true << qint64(10) << "" << false << "-" << st(TransferFileState::copying) << "";
        // The job's good end outweighs the byte count: 5 of 10 bytes still reads as done for a
        // file left in flight.
        QTest::newRow("in flight, job ended well") << true << qint64(5) << "" << true << "-" << st(TransferFileState::done) << "";
        // The failure text picks the state: "context canceled" gives cancelled, another text, as
        // in the next row, gives failed. Either way the file takes over the job's text as its
        // reason.
        QTest::newRow("in flight, job stopped") << true << qint64(5) << "" << true << "context canceled"
                                               << st(TransferFileState::cancelled) << "context canceled";
        QTest::newRow("in flight, engine gone") << true << qint64(5) << "" << true << "The engine stopped while the job ran."
                                               << st(TransferFileState::failed) << "The engine stopped while the job ran.";
        QTest::newRow("finished in full") << false << qint64(10) << "" << false << "-" << st(TransferFileState::done) << "";
        // One byte short of 10 is a failure even though the job ended well and no error was
        // recorded, so the reason stays empty.
        QTest::newRow("finished, cut short") << false << qint64(9) << "" << true << "-" << st(TransferFileState::failed) << "";
        // An error wins over a full byte count.
        QTest::newRow("finished with an error") << false << qint64(10) << "denied" << false << "-"
                                                << st(TransferFileState::failed) << "denied";
        QTest::newRow("stopped mid-file") << false << qint64(4) << "context canceled" << true << "context canceled"
                                          << st(TransferFileState::cancelled) << "context canceled";
    }
    void fileStates() {
        QFETCH(bool, flying);
        QFETCH(qint64, bytes);
        QFETCH(QString, error);
        QFETCH(bool, jobFinished);
        QFETCH(QString, jobFailure);
        QFETCH(int, state);
        QFETCH(QString, reason);
        JobGroupInfoRef g = group("job/7");
        g->finished = jobFinished;
        // "-" leaves `failure` unset, which differs from setting it to some text.
        if (jobFailure != "-") g->failure = jobFailure;
        TransferredItem item = finished("f.bin", 10, false, error);
        // `bytes` is changed after the helper ran, so `size` stays 10 and the table's byte counts
        // are measured against that.
        item.bytes = bytes;
        if (flying) g->transferring = {item};
        else g->transferred.insert("f.bin", item);
        const QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList({g});
        // One parent and one child; checked first because the lines below index into the list.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(int(rows[1].fileState), state);
        QCOMPARE(rows[1].error, reason);
    }

    void childCounts() {
        JobGroupInfoRef g = group("job/1");
        g->transferred.insert("ok", finished("ok", 1));
        g->transferred.insert("bad", finished("bad", 1, true, "denied"));
        g->transferred.insert("unchecked", finished("unchecked", 1, false));
        // The rows come in the order of insertion, not sorted by name, so "ok" is at index 1 and
        // "bad" at index 2.
        const QList<TransferJob> rows = JobTransferNotifier::_buildCombinedList({g});
        QCOMPARE(rows[1].getFiles(), QStringLiteral("1/1"));
        QCOMPARE(rows[2].getFiles(), QStringLiteral("0/1"));
        QCOMPARE(rows[2].error, QStringLiteral("denied"));
        // An unchecked file without an error shows a dash instead of a count.
        QCOMPARE(rows[3].getFiles(), QStringLiteral("-"));
    }

    void numbers_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("percentage");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("speedText");
        QTest::newRow("no total") << qint64(5) << qint64(0) << 10.0 << "0%" << 0.0 << "00:00:00" << "10.00 B/s";
        // Progress and percentage are not capped at the total, but the remaining time is held at
        // zero, although 100 - 150 is negative.
        QTest::newRow("more than total") << qint64(150) << qint64(100) << 1.0 << "150.0%" << 1.5 << "00:00:00" << "1.00 B/s";
        QTest::newRow("no speed") << qint64(0) << qint64(100) << 0.0 << "0.0%" << 0.0 << "00:00:00" << "0.00 B/s";
        // 3723 bytes at 1 byte per second is 3600 + 120 + 3 seconds.
        QTest::newRow("an hour and a bit") << qint64(0) << qint64(3723) << 1.0 << "0.0%" << 0.0 << "01:02:03" << "1.00 B/s";
        QTest::newRow("hours not capped") << qint64(0) << qint64(360000) << 1.0 << "0.0%" << 0.0 << "100:00:00" << "1.00 B/s";
        // The unit is chosen from the unrounded speed, so 1023.999 stays in B/s though it prints
        // as 1024.00. The 575 bytes left take about 0.56 seconds, which is cut down to 0, not
        // rounded up.
        QTest::newRow("just below a kB") << qint64(425) << qint64(1000) << 1023.999 << "42.5%" << 0.425 << "00:00:00" << "1024.00 B/s";
        QTest::newRow("one kB") << qint64(0) << qint64(0) << 1024.0 << "0%" << 0.0 << "00:00:00" << "1.00 kB/s";
        QTest::newRow("one MB") << qint64(0) << qint64(0) << 1048576.0 << "0%" << 0.0 << "00:00:00" << "1.00 MB/s";
        // MB/s is the largest unit, so bigger speeds just grow in number.
        QTest::newRow("beyond MB") << qint64(0) << qint64(0) << 2048.0 * 1048576 << "0%" << 0.0 << "00:00:00" << "2048.00 MB/s";
        QTest::newRow("negative speed") << qint64(0) << qint64(10) << -5.0 << "0.0%" << 0.0 << "00:00:00" << "0.00 B/s";
    }
    void numbers() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, total);
        QFETCH(double, speed);
        const TransferJob r = row(bytes, total, speed);
        // QTEST compares with the named column of the current table row, so the expected values
        // need no QFETCH.
        QTEST(r.displayPercentage(), "percentage");
        QTEST(r.getProgress(), "progress");
        QTEST(r.getRemainingTime(), "remaining");
        QTEST(r.displaySpeed(), "speedText");
    }

    void paths_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("child");
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("srcShown");
        QTest::addColumn<QString>("dstShown");
        // Exactly one leading slash or colon is removed for display, which keeps the second slash
        // of a network path.
        QTest::newRow("two slashes lose one") << "Sync" << false << "//server/share" << ":local" << "" << "/server/share" << "local";
        // The destination is a file path here, and the parent row shows the folder that holds it.
        QTest::newRow("download parent") << "Download" << false << "gd:docs" << "C:/Users/a/file.txt" << "" << "gd:docs" << "C:/Users/a";
        QTest::newRow("download child") << "Download" << true << "gd:docs" << "C:/Users/a/file.txt" << "docs/file.txt" << "file.txt" << "file.txt";
        // The trailing slash of the name is ignored when its last part is taken.
        QTest::newRow("upload child") << "Upload" << true << "/home/me" << "gd:up" << "dir/x.txt/" << "x.txt" << "(New)";
        QTest::newRow("copy child") << "Copy" << true << "gd:docs" << "dst:b" << "docs/a.txt" << "a.txt" << "(New)";
        QTest::newRow("delete child") << "Delete" << true << "gd:docs" << "gd:docs" << "docs/a.txt" << "a.txt" << "(Delete)";
        // A sync child shows its whole name as the destination, where a copy child shows "(New)".
        QTest::newRow("sync child") << "Sync" << true << "gd:docs" << "dst:backup" << "docs/a.txt" << "a.txt" << "docs/a.txt";
    }
    void paths() {
        QFETCH(QString, type);
        QFETCH(bool, child);
        TransferJob r;
        r.jobType = type;
        r.isChild = child;
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(QString, name);
        r.srcRemotePath = src;
        r.dstRemotePath = dst;
        r.name = name;
        QTEST(r.getSrcRemotePath(), "srcShown");
        QTEST(r.getDstRemotePath(), "dstShown");
    }

    void filesStartTimeAndDebugText() {
        TransferJob r = row(1536, 2048, 0);
        r.jobId = 7;
        r.jobType = "Delete";
        r.transfers = 3;
        r.startTime = QDateTime(QDate(2026, 5, 1), QTime(9, 3, 5));
        // A delete job shows the bare count; once the type is Copy, the same row shows count and
        // total.
        QCOMPARE(r.getFiles(), QStringLiteral("3"));
        r.jobType = "Copy";
        r.totalTransfers = 10;
        QCOMPARE(r.getFiles(), QStringLiteral("3/10"));
        QCOMPARE(r.getFormattedStartTime(), QStringLiteral("2026/05/01 09:03:05"));
        const QString text = r.toString();
        // The labels are padded to one width, so a renamed or added field has to keep the colons
        // in line.
        QVERIFY(text.startsWith("TransferJob {\n  jobId         : 7\n  jobType       : Copy\n"));
        QVERIFY(text.contains("\n  error         : -\n"));
        QVERIFY(text.endsWith("\n  isFinish      : false\n}\n"));
    }

    // The holder builds its rows afresh whenever the transferred job groups are replaced.
    void holderFollowsTheGroups() {
        // Must come before the folder and the scope, so that standard paths already point to the
        // test locations when they are used. The scope is declared after the folder and is
        // therefore destroyed before it.
        QStandardPaths::setTestModeEnabled(true);
        db_fixture::Folder folder;
        StateScope scope;
        CoreTransferredNotifier* groups = scope.read(coreTransferredProvider);
        // Waits for the initial load to end before the state is replaced by hand, so that the load
        // cannot interfere with the groups set below.
        QTRY_VERIFY_WITH_TIMEOUT(groups->isLoaded(), 10000);
        JobTransferNotifier* rows = scope.read(jobTransferProvider);
        JobGroupInfoRef g = group("job/8");
        g->transferred.insert("a", finished("a", 1));
        groups->setState({g});
        QCOMPARE(shape(rows->state()), (QStringList{"8", "  a"}));
        // Changing the group in place is not enough; the rows follow on `setState`, which has to
        // take effect even though the new list holds the same pointer as the old one.
        g->isExpanded = false;
        groups->setState({g});
        QCOMPARE(shape(rows->state()), (QStringList{"8"}));
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTransferRows)
#include "test_transfer_rows.moc"
