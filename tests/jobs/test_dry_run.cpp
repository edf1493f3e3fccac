// The dry run of a job and its child jobs: the engine's JSON log read into per-destination summaries (braces
// in file names included), the arguments a document gives (with the fallbacks of a real run), refused paths,
// failed requests shown as failures, and on the real engine a summary that matches what the real run does.
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/dry_run.h"
#include "controller/job_runner.h"
#include "controller/provider/job_status_provider.h"
#include "db/history.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/file_tree.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/user_notice.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// Turns each notice about a network error or a message into a line of text, so that a notice
// raised while a job runs opens no window, which a run without a GUI could not show. The prefix
// "network: " or "message: " keeps the two kinds apart in one list.
class QuietPresenter : public UserNoticePresenter {
  public:
    QStringList events;
    void showNetworkErrorDialog(StateScope*, QObject*, const QString& message) override {
        events << "network: " + message;
    }
    void showTooManyOpenFilesDialog() override {}
    void showTransientMessage(QObject*, const QString& text, int) override { events << "message: " + text; }
    void closeTopRoute(QObject*) override {}
};

// Both remotes are "/", so the paths name local folders, and the document is stored as text, as a
// saved job holds it. The job has no id yet: a test that runs it for real must insert it and set
// the id first.
Job makeJob(qint64 type, const QString& src, const QString& dst, const Json& doc) {
    Job job;
    job.title.set("Dry");
    job.type.set(type);
    job.srcRemote.set("/");
    job.srcPath.set(src);
    job.dstRemote.set("/");
    job.dstPath.set(dst);
    job.configJson.set(dumpJson(doc));
    return job;
}

// One statistics line as the engine logs it. It has no object, so its detail gets an empty key,
// and its message starts with an escaped line break. Each arg() fills the lowest marker left, so
// the calls must stay in the order %1 to %6. No line break ends the text, so two of these can
// stand back to back.
QString statsLine(int bytes, int transfers, int total, int deletes, int dirs, double elapsed) {
    return QString(
               "{\"level\":\"warning\",\"msg\":\"\\nTransferred: "
               "x\",\"stats\":{\"bytes\":%1,\"transfers\":%2,"
               "\"totalTransfers\":%3,\"deletes\":%4,\"deletedDirs\":%5,\"elapsedTime\":%6}}")
        .arg(bytes)
        .arg(transfers)
        .arg(total)
        .arg(deletes)
        .arg(dirs)
        .arg(elapsed);
}
}  // namespace

// One engine process serves the whole class, while every test gets fresh wiring and an empty
// folder of its own. Tests of the log reader and of the arguments call the functions directly; the
// refusal and failure tests put a stub engine in place of the real one; the last two run dry runs
// on real folders and compare the trees.
class TestDryRun : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    // Installed by pointer, so it has to stay alive until cleanupTestCase takes it out again.
    QuietPresenter presenter;
    // The folder of the current test, named after its function and set in init().
    QString root;

  private slots:
    // Test mode comes first, so that standard paths asked for afterwards lead to the test
    // locations and not to the user's own data.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
        user_notice::install(&presenter);
        // Short waits let the real run in theSummaryMatchesTheRealRun be queued, polled and
        // published well inside the time limits there.
        JobStatusNotifier::setTimingsForTests({.queueInterval = 50ms,
                                               .fastPoll = 50ms,
                                               .slowPoll = 50ms,
                                               .statusInterval = 100ms,
                                               .publishDelay = 200ms,
                                               .removePathDelay = 10ms});
    }
    void cleanupTestCase() { user_notice::install(nullptr); }
    // The real engine is selected again each time because the test before may have left its stub
    // selected. The folder is emptied because files left from an earlier run would change the
    // counts of transfers and deletes.
    void init() {
        app_wiring::resetForTests();
        engine.select();
        presenter.events.clear();
        root = engine.dataDir() + "/" + QString(QTest::currentTestFunction());
        QDir(root).removeRecursively();
    }

    void readingTheLog_data() {
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("error");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("transfers");
        QTest::addColumn<QStringList>("details");
        // The brace in the name is never closed. A reader that counted braces without regard to
        // JSON strings would not find the end of this object.
        const QString weird =
            "{\"level\":\"warning\",\"msg\":\"Skipped copy as --dry-run is set (size "
            "3)\",\"object\":\"we{ird.txt\"}";
        // The closing {} is an empty object behind the log lines; it adds no detail, so two
        // objects with a message give two details.
        QTest::newRow("brace in a file name")
            << weird + "\n" + statsLine(3, 1, 1, 0, 0, 0.5) + "\n{}" << false << qint64(3) << qint64(1)
            << QStringList{"we{ird.txt:Skipped copy as --dry-run is set (size 3)", ":\nTransferred: x"};
        // Two objects with nothing between them. The statistics are running totals, so bytes are 7
        // and not 1 + 7 = 8, and transfers are 2 and not 3; the details still keep both lines.
        QTest::newRow("the last statistics win")
            << statsLine(1, 1, 2, 0, 0, 0) + statsLine(7, 2, 2, 1, 1, 1) << false << qint64(7) << qint64(2)
            << QStringList{":\nTransferred: x", ":\nTransferred: x"};
        // The level alone marks the error; without statistics the counts stay 0.
        QTest::newRow("an error message")
            << "{\"level\":\"error\",\"msg\":\"directory not found\",\"object\":\"Local file system at /x\"}"
            << true << qint64(0) << qint64(0) << QStringList{"Local file system at /x:directory not found"};
        // The value after "msg" is missing. Such a piece sets the error flag and leaves no detail,
        // so broken output cannot pass for a clean dry run.
        QTest::newRow("a piece that is not JSON")
            << "{\"level\":\"warning\",\"msg\":}" << true << qint64(0) << qint64(0) << QStringList{};
        // Plain text stands before the reply object here. Each text line becomes a detail with an
        // empty key, the object's "error" value follows behind "Error: ", and its status number is
        // left out.
        QTest::newRow("the command failed")
            << "Error: unknown flag: --bogus\n2026/12/15 Fatal error: unknown flag: --bogus\n{\n\t\"error\": "
               "\"exit status 1\",\n\t\"status\": 500\n}\n"
            << true << qint64(0) << qint64(0)
            << QStringList{":Error: unknown flag: --bogus", ":2026/12/15 Fatal error: unknown flag: --bogus",
                           ":Error: exit status 1"};
        QTest::newRow("nothing") << "" << false << qint64(0) << qint64(0) << QStringList{};
    }
    void readingTheLog() {
        QFETCH(QString, log);
        QFETCH(bool, error);
        QFETCH(qint64, bytes);
        QFETCH(qint64, transfers);
        QFETCH(QStringList, details);
        const dry_run::Result r = dry_run::collectDryRunResult(log, false);
        QCOMPARE(r.error, error);
        QCOMPARE(r.bytes, bytes);
        QCOMPARE(r.transfers, transfers);
        QCOMPARE(r.logDetails, details);
        QString messages;
        for (const AnsiSpan& s : r.messages) messages += s.text;
        // Only a lower bound: a message can hold line breaks of its own, as the one from
        // statsLine() does.
        QCOMPARE(messages.count('\n') >= details.size(), true);
    }

    // Only the first colon separates, so "a.txt:copied: ok" keeps "copied: ok" whole. A leading
    // colon gives an empty key, and a text without a colon is all key and no value. The percentage
    // of 0 out of 0 is "0.0" and not a division by zero.
    void detailsSplitAtTheFirstColon() {
        const QList<dry_run::Detail> d =
            dry_run::detailsOf({"a.txt:copied: ok", ":no object", "plain"}, false);
        QCOMPARE(d.size(), 3);
        QCOMPARE(d[0].key, QString("a.txt"));
        QCOMPARE(d[0].value, QString("copied: ok"));
        QCOMPARE(d[1].key, QString());
        QCOMPARE(d[2].key, QString("plain"));
        QCOMPARE(d[2].value, QString());
        QCOMPARE(dry_run::transferPercentage(3, 4), QString("75.0"));
        QCOMPARE(dry_run::transferPercentage(0, 0), QString("0.0"));
    }

    void theArgumentsFollowTheDocument_data() {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QStringList>("expected");
        // These follow the counts and stand before the options that depend on the document. The
        // JSON log is what collectDryRunResult() reads, and the engine reports skipped actions at
        // the NOTICE level.
        const QStringList tail{"--use-json-log=true", "--log-level=NOTICE", "--dry-run"};
        // Resync and force are set in the document but give no argument for type 7. Missing
        // streams become 0 here, although a JobConfig read from such a document has 4.
        QTest::newRow("counts missing: a real run's values")
            << qint64(7) << "{\"createEmptyDir\":false,\"resyncEnabled\":true,\"forceSync\":true}"
            << (QStringList{"/s", "/d", "--transfers=4", "--multi-thread-streams=0", "--checkers=8",
                            "--retries=3"} +
                tail);
        // A size without a unit is taken as megabytes: "100" becomes --max-size=100M. The age "2d"
        // is not passed because its own flag is off. Each enabled exclude rule gives one argument,
        // in the order of the list.
        QTest::newRow("checkers and limits")
            << qint64(7)
            << "{\"createEmptyDir\":true,\"numEqualityCheckers\":16,\"maxSizeEnabled\":true,\"maxSize\":"
               "\"100\","
               "\"maxAgeEnabled\":false,\"maxAge\":\"2d\",\"excludeRulesEnabled\":[\"*.gdoc\",\"we{ird\"]}"
            << (QStringList{"/s", "/d", "--transfers=4", "--multi-thread-streams=0", "--checkers=16",
                            "--retries=3"} +
                tail +
                QStringList{"--create-empty-src-dirs", "--max-size=100M", "--exclude=*.gdoc",
                            "--exclude=we{ird"});
        // For type 8 the same two flags do count. The arguments come in a fixed order, --checksum
        // before --force, although the document names forceSync first.
        QTest::newRow("bidirectional with resync and force")
            << qint64(8)
            << "{\"createEmptyDir\":false,\"resyncEnabled\":true,\"forceSync\":true,\"checkSumEnabled\":true}"
            << (QStringList{"/s", "/d", "--transfers=4", "--multi-thread-streams=0", "--checkers=8",
                            "--retries=3"} +
                tail + QStringList{"--resync", "--checksum", "--force"});
    }
    void theArgumentsFollowTheDocument() {
        QFETCH(qint64, type);
        QFETCH(QString, doc);
        QFETCH(QStringList, expected);
        Job job = makeJob(type, "/s", "/d", Json::object());
        // The row's text replaces the empty document as it stands, so missing keys really are
        // missing when the setup is read.
        job.configJson.set(doc);
        const dry_run::SyncSetup setup = dry_run::prepareSyncSetup(job);
        QCOMPARE(setup.isBisync, type == 8);
        // The whole list is compared, so an extra argument or a changed order fails as well.
        QCOMPARE(API::coreCommandSyncArgs(setup.srcFs, setup.dstFs, setup.options), expected);
    }

    void pathsThatLookLikeFlagsAreRefusedBeforeAnythingIsSent() {
        StubEngine stub;
        stub.select();
        StateScope scope;
        // (a local folder is written from "/": only a remote's name, from a job file edited by hand, can begin so)
        for (const auto& [src, dst] : {std::pair<QString, QString>{"-n", "/"}, {"/", "--delete-before"}}) {
            Job job = makeJob(7, "s", "d", Json{{"createEmptyDir", true}});
            job.srcRemote.set(src);
            job.dstRemote.set(dst);
            const dry_run::Outcome o = awaitTask(dry_run::dryRunSingleJob(job, &scope, false));
            // The dry run hands the refusal back as a value, while runSync() throws it; callers of
            // the two have to handle it differently.
            QVERIFY(o.failure && o.failure->contains("starts with \"-\""));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, job_run::runSync(job, &scope));
        }
        // Covers all four attempts, two pairs of remotes with a dry run and a real run each.
        QVERIFY(stub.requests().isEmpty());
    }

    void aFailedRequestIsAFailureWithTheEnginesText() {
        StubEngine stub;
        stub.on("core/command", StubResponse{.status = 500, .body = "{\"error\":\"engine broke\"}"});
        stub.select();
        StateScope scope;
        const dry_run::Outcome o = awaitTask(
            dry_run::dryRunSingleJob(makeJob(7, "/s", "/d", Json{{"createEmptyDir", true}}), &scope, false));
        // A request that fails leaves no result at all, only the failure text. A command that ran
        // and reported errors gives a result with its error flag set instead.
        QVERIFY(!o.result);
        QVERIFY2(o.failure && o.failure->contains("Status Code: 500") && o.failure->contains("engine broke"),
                 qPrintable(o.failure.value_or("none")));
    }

    // The summary of a dry run over two destinations against what the real runs then do.
    void theSummaryMatchesTheRealRun() {
        RcloneEngine::writeFile(root + "/src/a.txt", "alpha");
        RcloneEngine::writeFile(root + "/src/we{ird.txt", QByteArray(300, 'w'));
        RcloneEngine::writeFile(root + "/src/sub/b.txt", QByteArray(1000, 'b'));
        // The first destination holds files that the source lacks, so a sync has something to
        // delete there; the second starts empty.
        RcloneEngine::writeFile(root + "/dst1/old.txt", "old");
        RcloneEngine::writeFile(root + "/dst1/gone/x.txt", "x");
        QDir().mkpath(root + "/dst2");
        const Json doc{
            {"createEmptyDir", true}, {"transfers", 2}, {"excludeRulesEnabled", Json::array({"*.gdoc"})}};
        StateScope scope;
        const dry_run::Outcome one = awaitTask(
            dry_run::dryRunSingleJob(makeJob(7, root + "/src", root + "/dst1", doc), &scope, false));
        const dry_run::Outcome two = awaitTask(
            dry_run::dryRunSingleJob(makeJob(7, root + "/src", root + "/dst2", doc), &scope, false));
        for (const dry_run::Outcome* o : {&one, &two}) {
            QVERIFY2(o->result && !o->failure, qPrintable(o->failure.value_or("")));
            QVERIFY(!o->result->error);
            // 5 + 300 + 1000 bytes in three files. The exclude rule matches none of them.
            QCOMPARE(o->result->bytes, qint64(1305));
            QCOMPARE(o->result->transfers, qint64(3));
            QCOMPARE(o->result->totalFiles, qint64(3));
        }
        // The two deletes are old.txt and gone/x.txt; the one folder is gone, left empty by them.
        QCOMPARE(one.result->deletes, qint64(2));
        QCOMPARE(one.result->deletedDirs, qint64(1));
        QCOMPARE(two.result->deletes, qint64(0));
        QVERIFY(one.result->logDetails.join('\n').contains("we{ird.txt:"));
        // Nothing changed.
        QCOMPARE(fileTree(root + "/dst1"), (QStringList{"gone/", "gone/x.txt", "old.txt"}));

        // The real run does what the summary said.
        db_fixture::Folder db;
        Job real = makeJob(7, root + "/src", root + "/dst1", doc);
        // The history is looked up by the job's id further down, so the job has to be stored and
        // carry its id before it runs.
        real.id.set(awaitTask(Job::insert(real)));
        QVERIFY(job_run::runSync(real, &scope));
        QList<History> rows;
        QVERIFY(waitUntil(
            [&] {
                rows = awaitTask(History::getHistoryOfJob(*real.id.value()));
                // A row may not exist yet, and one without a status counts as still running, so
                // the wait ends only on a final status.
                return !rows.isEmpty() && rows.last().status.valueOr("running") != "running";
            },
            30000));
        QCOMPARE(rows.last().status.valueOr(""), QString("completed"));
        // The fallback of -1 equals no real count, so a column left null fails the comparison.
        QCOMPARE(rows.last().numBytes.valueOr(-1), one.result->bytes);
        QCOMPARE(rows.last().numFiles.valueOr(-1), one.result->transfers);
        QCOMPARE(fileTree(root + "/dst1"), (QStringList{"a.txt", "sub/", "sub/b.txt", "we{ird.txt"}));
        JobStatusNotifier* holder = scope.read(jobStatusProvider);
        QVERIFY(waitUntil([&] { return holder->activeJobCount() == 0 && holder->queuedJobCount() == 0; }));
        // Longer than the publish delay of 200 ms set in initTestCase(), so that work still due
        // finds the scope and the database alive; both end with this function.
        QTest::qWait(300);
    }

    void aBidirectionalDryRunChangesNothing() {
        RcloneEngine::writeFile(root + "/one/a.txt", "alpha");
        RcloneEngine::writeFile(root + "/two/b.txt", "beta!");
        StateScope scope;
        // A bidirectional run without resync on folders never synced before fails, and the dry run says so.
        const dry_run::Outcome first = awaitTask(dry_run::dryRunSingleJob(
            makeJob(8, root + "/one", root + "/two", Json{{"createEmptyDir", false}}), &scope, false));
        // The engine took the request and the command itself failed, so there is a result with the
        // error flag and no failure text is expected.
        QVERIFY2(first.result && first.result->error, qPrintable(first.failure.value_or("no failure")));
        QString messages;
        for (const AnsiSpan& span : first.result->messages) messages += span.text;
        QVERIFY2(messages.contains("Must run --resync"), qPrintable(messages));

        const Json doc{{"createEmptyDir", false}, {"resyncEnabled", true}};
        const dry_run::Outcome o =
            awaitTask(dry_run::dryRunSingleJob(makeJob(8, root + "/one", root + "/two", doc), &scope, false));
        QVERIFY2(o.result && !o.result->error, qPrintable(o.failure.value_or("")));
        QVERIFY(o.setup.isBisync);
        // Each side still has only its own file; a real resync would have copied each file to the
        // other side.
        QCOMPARE(fileTree(root + "/one"), QStringList{"a.txt"});
        QCOMPARE(fileTree(root + "/two"), QStringList{"b.txt"});
    }
};

QTEST_GUILESS_MAIN(TestDryRun)
#include "test_dry_run.moc"
