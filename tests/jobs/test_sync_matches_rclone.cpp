// Saved jobs run through the product on seeded trees leave them exactly as the engine's own commands leave
// copies of the same trees: one-way jobs as `rclone sync`, bidirectional jobs as `rclone bisync` over a first
// run and a second one after new, changed and deleted files on both sides and one file changed on both; and
// a dry run changes nothing. The trees are compared by path, size and content hash. The seed is printed, and
// TIDEWELL_TREE_SEED repeats a failure.
// ctest-cost: 17
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/dry_run.h"
#include "controller/job_runner.h"
#include "controller/provider/job_status_provider.h"
#include "db/history.h"
#include "db/job.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/file_tree.h"
#include "support/local_job.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "support/seeded_trees.h"
#include "util/user_notice.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// Names the engine has to carry over unchanged: spaces, brackets, accents, a leading dash inside a folder,
// percent signs, other scripts.
const QStringList kOddNames{"plain", "with space", "[brackets] (1)", "crème brûlée", "-dash inside", "100% done",
                            "日本語", "a'quote", "semi;colon", "#hash", "UPPER.lower", "trailing.dot."};

// Writes `count` files below `root` from `rng`: folders of odd names, sizes drawn from a few values (so that
// files of equal size but other content meet), and modification times spread over the past year.
void seedTree(const QString& root, QRandomGenerator& rng, int count, const QString& prefix) {
    for (int i = 0; i < count; ++i) {
        const QString folder = rng.bounded(3) == 0 ? QString() : kOddNames[rng.bounded(kOddNames.size())] + QLatin1Char('/');
        const QString name = QStringLiteral("%1%2 %3 %4.txt").arg(folder, prefix, kOddNames[rng.bounded(kOddNames.size())]).arg(i);
        const int size = QList<int>{0, 7, 7, 64, 4096}[rng.bounded(5)];
        QByteArray data(size, Qt::Uninitialized);
        for (char& c : data) c = char('a' + rng.bounded(26));
        const QString path = root + QLatin1Char('/') + name;
        RcloneEngine::writeFile(path, data);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-qint64(rng.bounded(365 * 24 * 3600))),
                      QFileDevice::FileModificationTime);
    }
}

// Both sides of a run as seeded: the source, and a destination that holds some of the source's files as
// they are, some with other content of the same size or other times, and files of its own.
void seedPair(const QString& a, const QString& b, quint32 seed) {
    QRandomGenerator rng(seed);
    seedTree(a, rng, 150, QStringLiteral("s"));
    QRandomGenerator other(seed + 1);
    seedTree(b, other, 60, QStringLiteral("d"));
    int n = 0;
    for (const QString& rel : fileTree(a)) {
        if (rel.endsWith(QLatin1Char('/')) || n++ % 3 != 0) continue;
        const QString target = b + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(a + QLatin1Char('/') + rel, target);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (n % 2 == 0) f.write(QByteArray(f.size(), 'Z'));  // same size, other content
        if (n % 5 == 0) f.setFileTime(QDateTime::currentDateTime().addDays(-400), QFileDevice::FileModificationTime);
    }
}

// The changes between the two bidirectional runs, made alike on both pairs: new, changed and deleted files
// on each side (deletions well within the safety share) and one file changed on both sides.
void changeBothSides(const QString& one, const QString& two) {
    QStringList files;
    for (const QString& rel : fileTree(one))
        if (!rel.endsWith(QLatin1Char('/'))) files << rel;
    QVERIFY(files.size() > 40);
    RcloneEngine::writeFile(one + "/new on one.txt", "from one");
    RcloneEngine::writeFile(two + "/日本語/new on two.txt", "from two");
    for (int i = 0; i < 4; ++i) {
        QVERIFY(QFile::remove(one + QLatin1Char('/') + files[i]));
        QVERIFY(QFile::remove(two + QLatin1Char('/') + files[10 + i]));
        RcloneEngine::writeFile(one + QLatin1Char('/') + files[20 + i], "changed on one " + QByteArray::number(i));
        RcloneEngine::writeFile(two + QLatin1Char('/') + files[30 + i], "changed on two " + QByteArray::number(i));
    }
    RcloneEngine::writeFile(one + QLatin1Char('/') + files[40], "both: one's version");
    RcloneEngine::writeFile(two + QLatin1Char('/') + files[40], "both: two's version, longer");
}

}  // namespace

class TestSyncMatchesRclone : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    NoticeCounter presenter;
    std::unique_ptr<db_fixture::Folder> folder;
    std::unique_ptr<StateScope> scope;
    QString root;
    quint32 seed = 0;

    QList<History> historyOf(qint64 jobId) { return awaitTask(History::getHistoryOfJob(jobId)); }
    // Runs `job` through the product as the job manager does and waits for its run's history row to end.
    QString runJob(Job& job, bool withResync = false) {
        if (!job.id.value()) job.id.set(awaitTask(Job::insert(job)));
        const qint64 rows = historyOf(*job.id.value()).size();
        if (!job_run::runSync(job, scope.get(), {.withResync = withResync})) return "not started";
        const bool ended = waitUntil([&] {
            const QList<History> h = historyOf(*job.id.value());
            return h.size() > rows && h.last().status.valueOr("running") != "running";
        }, 60000);
        JobStatusNotifier* holder = scope->read(jobStatusProvider);
        waitUntil([&] { return holder->activeJobCount() == 0 && holder->queuedJobCount() == 0; }, 30000);
        // The check after a short bidirectional run belongs to the run: the job runs until it has ended.
        waitUntil([&] { return job_run::runPlace(*job.id.value()) == job_run::RunPlace::none; }, 30000);
        if (!ended) return "still running";
        const History last = historyOf(*job.id.value()).last();
        return last.status.valueOr("") + QLatin1Char(' ') + last.failureDetails.valueOr("");
    }
    // The engine's own command on the reference trees.
    QString rclone(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(RcloneEngine::executable(), QStringList{"--config", engine.configPath()} + args);
        if (!p.waitForFinished(120000)) return "timed out";
        const QString out = QString::fromUtf8(p.readAll());
        return p.exitCode() == 0 ? QString() : out;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
        user_notice::install(&presenter);
        JobStatusNotifier::setTimingsForTests({.queueInterval = 50ms, .fastPoll = 50ms, .slowPoll = 50ms,
                                               .statusInterval = 100ms, .publishDelay = 50ms, .removePathDelay = 10ms});
        bool given = false;
        seed = qEnvironmentVariable("TIDEWELL_TREE_SEED").toUInt(&given);
        if (!given) seed = QRandomGenerator::global()->generate();
        qInfo("tree seed: %u (TIDEWELL_TREE_SEED repeats it)", seed);
    }
    void cleanupTestCase() { user_notice::install(nullptr); }
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        app_wiring::resetForTests();
        engine.select();
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        scope = std::make_unique<StateScope>();
        root = engine.dataDir() + "/" + QString(QTest::currentTestFunction()) + "/" + QString(QTest::currentDataTag());
        QDir(root).removeRecursively();
    }
    void cleanup() {
        QTest::qWait(200);
        scope.reset();
        folder.reset();
    }

    void oneWayJobsLeaveWhatRcloneSyncLeaves_data() {
        QTest::addColumn<Json>("doc");
        QTest::addColumn<QStringList>("flags");  // the same options on the command line
        QTest::newRow("defaults") << Json{{"createEmptyDir", false}} << QStringList{};
        QTest::newRow("exclude rules, empty folders, checksum")
            << Json{{"createEmptyDir", true}, {"checkSumEnabled", true}, {"excludeRulesEnabled", {"*.tmp", "#hash/**", "* 7.txt"}}}
            << QStringList{"--create-empty-src-dirs", "--checksum", "--exclude=*.tmp", "--exclude=#hash/**", "--exclude=* 7.txt"};
    }
    void oneWayJobsLeaveWhatRcloneSyncLeaves() {
        QFETCH(Json, doc);
        QFETCH(QStringList, flags);
        seedPair(root + "/src", root + "/dst", seed);
        QDir().mkpath(root + "/src/empty folder");
        // A second destination with files of its own: the child job of a job with two destinations.
        seedPair(root + "/src-unused", root + "/dst2", seed + 7);
        for (const QString& side : QStringList{"src", "dst", "dst2"}) QVERIFY(copyTree(root + "/" + side, root + "/ref/" + side));

        Job job = localJob("Compared", Job::kTypeSync, root + "/src", root + "/dst", doc);
        Job second = localJob("Compared", Job::kTypeSync, root + "/src", root + "/dst2", doc);
        QCOMPARE(runJob(job), QString("completed "));
        QCOMPARE(runJob(second), QString("completed "));
        for (const QString& dst : QStringList{"dst", "dst2"})
            QCOMPARE(rclone(QStringList{"sync", root + "/ref/src", root + "/ref/" + dst} + flags), QString());

        QCOMPARE(hashedTree(root + "/src"), hashedTree(root + "/ref/src"));
        QCOMPARE(hashedTree(root + "/dst"), hashedTree(root + "/ref/dst"));
        QCOMPARE(hashedTree(root + "/dst2"), hashedTree(root + "/ref/dst2"));
    }

    void bidirectionalJobsLeaveWhatRcloneBisyncLeaves() {
        seedPair(root + "/one", root + "/two", seed);
        QVERIFY(copyTree(root + "/one", root + "/ref/one"));
        QVERIFY(copyTree(root + "/two", root + "/ref/two"));
        // As the wizard writes it: empty folders on.
        Job job = localJob("Compared", Job::kTypeBisync, root + "/one", root + "/two", Json{{"createEmptyDir", true}});

        QCOMPARE(runJob(job, true), QString("completed "));
        QCOMPARE(rclone({"bisync", root + "/ref/one", root + "/ref/two", "--resync"}), QString());
        QCOMPARE(hashedTree(root + "/one"), hashedTree(root + "/ref/one"));
        QCOMPARE(hashedTree(root + "/two"), hashedTree(root + "/ref/two"));

        changeBothSides(root + "/one", root + "/two");
        changeBothSides(root + "/ref/one", root + "/ref/two");
        QCOMPARE(runJob(job), QString("completed "));
        QCOMPARE(rclone({"bisync", root + "/ref/one", root + "/ref/two"}), QString());
        const QStringList one = hashedTree(root + "/one");
        QCOMPARE(one, hashedTree(root + "/ref/one"));
        QCOMPARE(hashedTree(root + "/two"), hashedTree(root + "/ref/two"));
        // The file changed on both sides is kept in both versions.
        QCOMPARE(one.filter("..path1 ").size(), 1);
        QCOMPARE(one.filter("..path2 ").size(), 1);
    }

    // Deletions beyond the safety share stop a bidirectional run before it changes anything, and the reason
    // names the sides that would lose files and how many, as the forced run then deletes them: the files
    // deleted on Path1 are deleted on Path2 and the other way round, less those deleted on both. The forced
    // run of the product then leaves what `rclone bisync --force` leaves on a copy of the same trees.
    void safetyShareRefusalNamesTheSidesThatLoseFiles() {
        const QString one = root + "/one", two = root + "/two";
        QStringList names;
        for (int i = 0; i < 20; ++i)
            names << QStringLiteral("%1/file %2.txt").arg(kOddNames[i % kOddNames.size()]).arg(i);
        for (const QString& n : names) RcloneEngine::writeFile(one + "/" + n, n.toUtf8());
        QVERIFY(QDir().mkpath(two));
        QVERIFY(copyTree(one, root + "/ref/one"));
        QVERIFY(copyTree(two, root + "/ref/two"));
        Job job = localJob("Compared", Job::kTypeBisync, one, two, Json{{"createEmptyDir", true}});
        QCOMPARE(runJob(job, true), QString("completed "));
        QCOMPARE(rclone({"bisync", root + "/ref/one", root + "/ref/two", "--resync"}), QString());

        // 12 of the 20 go on Path1 (over the share), 5 on Path2, 2 of them on both sides.
        for (const QString& side : QStringList{one, root + "/ref/one"})
            for (int i = 0; i < 12; ++i) QVERIFY(QFile::remove(side + "/" + names[i]));
        for (const QString& side : QStringList{two, root + "/ref/two"})
            for (int i = 10; i < 15; ++i) QVERIFY(QFile::remove(side + "/" + names[i]));
        const QStringList oneBefore = fileTree(one), twoBefore = fileTree(two);
        const QString refused = runJob(job);
        QCOMPARE(fileTree(one), oneBefore);
        QCOMPARE(fileTree(two), twoBefore);

        QVERIFY(!rclone({"bisync", root + "/ref/one", root + "/ref/two"}).isEmpty());  // refused as well
        QCOMPARE(rclone({"bisync", root + "/ref/one", root + "/ref/two", "--force"}), QString());
        const auto gone = [](const QStringList& before, const QStringList& after) {
            int n = 0;
            for (const QString& f : before)
                if (!f.endsWith('/') && !after.contains(f)) ++n;
            return n;
        };
        const int lostOnTwo = gone(twoBefore, fileTree(root + "/ref/two"));
        const int lostOnOne = gone(oneBefore, fileTree(root + "/ref/one"));
        QCOMPARE(lostOnTwo, 10);
        QCOMPARE(lostOnOne, 3);
        QVERIFY2(refused.startsWith("error it would delete " + QString::number(lostOnTwo) + " file(s) on Path2 \"" + two +
                                    "\"; " + QString::number(lostOnOne) + " file(s) on Path1 \"" + one + "\": 12 of 20 files on Path1"),
                 qPrintable(refused));
        QVERIFY2(refused.contains("were deleted since the last run, more than 50 %"), qPrintable(refused));

        job.configJson.set(dumpJson(Json{{"createEmptyDir", true}, {"forceSync", true}}));
        awaitTask(Job::update(job));
        QCOMPARE(runJob(job), QString("completed "));
        QCOMPARE(hashedTree(one), hashedTree(root + "/ref/one"));
        QCOMPARE(hashedTree(two), hashedTree(root + "/ref/two"));
    }

    void aDryRunChangesNothing_data() {
        QTest::addColumn<qint64>("type");
        QTest::newRow("one-way") << qint64(Job::kTypeSync);
        QTest::newRow("bidirectional") << qint64(Job::kTypeBisync);
    }
    void aDryRunChangesNothing() {
        QFETCH(qint64, type);
        seedPair(root + "/one", root + "/two", seed);
        Job job = localJob("Compared", type, root + "/one", root + "/two", Json{{"createEmptyDir", true}});
        if (type == Job::kTypeBisync) {
            QCOMPARE(runJob(job, true), QString("completed "));
            changeBothSides(root + "/one", root + "/two");
        }
        const QStringList one = hashedTree(root + "/one"), two = hashedTree(root + "/two");
        const dry_run::Outcome o = awaitTask(dry_run::dryRunSingleJob(job, scope.get(), false));
        QVERIFY2(!o.failure, qPrintable(o.failure.value_or("")));
        QVERIFY(o.result);
        QVERIFY2(!o.result->error, qPrintable(o.result->logDetails.join("\n")));
        QVERIFY(o.result->transfers > 0);
        QCOMPARE(hashedTree(root + "/one"), one);
        QCOMPARE(hashedTree(root + "/two"), two);
        // The next real run still finds every change.
        QCOMPARE(runJob(job), QString("completed "));
        QVERIFY(hashedTree(root + "/two") != two);
    }
};

QTEST_GUILESS_MAIN(TestSyncMatchesRclone)
#include "test_sync_matches_rclone.moc"
