// The engine that Tidewell starts forgets a finished job some seconds after its end, so that it does not keep
// every reply for a minute. The job status holder still settles every job as it ended: a job that ends while
// it waits behind four followed jobs, and a job that ends while the window is busy, on the real engine that
// EmbeddedRcloneManager starts and with the holder's own timings.
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/job_status_provider.h"
#include "controller/rc_credentials.h"
#include "model/job_group_manager.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/child_launcher.h"
#include "support/db_fixture.h"
#include "support/engine_job.h"
#include "support/free_port.h"
#include "support/product_engine.h"
#include "support/rclone_engine.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
qint64 startEngineJob(const QString& endpoint, Json body) {
    body["_async"] = true;
    const auto [status, reply] = engineCall(endpoint, body);
    if (status != 200 || !reply.contains("jobid")) qFatal("the engine refused %s", qPrintable(endpoint));
    return reply["jobid"].get<qint64>();
}
}  // namespace

class TestJobExpiry : public QObject {
    Q_OBJECT
    MemoryPreferenceStore prefs;
    std::unique_ptr<ChildLauncher> launcher;
    std::unique_ptr<db_fixture::Folder> dbFolder;
    std::unique_ptr<StateScope> scope;
    QTemporaryDir data;
    JobStatusNotifier* holder = nullptr;

    QString dataPath(const QString& name) const { return data.filePath(name); }
    // The end is noted in a record that lives as long as the holder may call back.
    std::shared_ptr<JobEnd> handOver(qint64 jobId, JobGroupType type) {
        auto end = std::make_shared<JobEnd>();
        JobStatusNotifier::FetchOptions options;
        options.onJobFinished = [end](JobGroupInfoRef g) { return noteJobEnd(end, std::move(g)); };
        awaitTask(holder->addJobStatusFetch(jobId, {QStringLiteral("/:dst")}, "/:dst", type, "/:src", std::move(options)));
        return end;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        awaitTask(SecureSharedPreferences::getInstance(&prefs));
        EmbeddedRcloneManager::setPollIntervalForTests(200ms);
        // The engine forgets a finished job sooner than the product's, so that a forgotten job shows in seconds.
        EmbeddedRcloneManager::setJobExpiryForTests(2s);
        EmbeddedRcloneManager::setFirstPort(freePorts(20));
        // The holder's own waits, as the product has them.
        JobStatusNotifier::setTimingsForTests(JobStatusNotifier::Timings{});
    }
    void init() {
        app_wiring::resetForTests();
        EmbeddedRcloneManager::resetForTests();
        launcher = std::make_unique<ChildLauncher>();
        dbFolder = std::make_unique<db_fixture::Folder>();
        QVERIFY(product_engine::startAndSelect());
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        scope = std::make_unique<StateScope>();
        holder = scope->read(jobStatusProvider);
        RcloneEngine::writeFile(dataPath("src/a.txt"), "a");
        RcloneEngine::writeFile(dataPath("slow/big.bin"), QByteArray(4 << 20, 'x'));
    }
    void cleanup() {
        engineCall("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(waitUntil([&] { return holder->activeJobCount() == 0 && holder->queuedJobCount() == 0; }, 20000));
        QTest::qWait(200);
        scope.reset();
        awaitTask(EmbeddedRcloneManager::instance().kill());
        launcher.reset();
        dbFolder.reset();
    }

    // Four slow copies hold every place among the followed jobs; a new folder (succeeds) and a copy of a
    // folder that does not exist (fails before it transfers anything) end at once and wait in the queue until
    // the engine has forgotten them, then take their turn.
    void aJobThatEndsWhileQueuedKeepsItsOutcome() {
        engineCall("core/bwlimit", Json{{"rate", "10K"}});
        std::vector<qint64> slow;
        for (int i = 0; i < 4; ++i) {
            slow.push_back(startEngineJob("sync/copy", Json{{"srcFs", dataPath("slow").toStdString()},
                                                            {"dstFs", dataPath("out%1").arg(i).toStdString()}}));
            handOver(slow.back(), JobGroupType::copy);
        }
        QVERIFY(waitUntil([&] { return holder->activeJobCount() == 4; }, 20000));
        const qint64 mkdir = startEngineJob("operations/mkdir", Json{{"fs", "/"}, {"remote", dataPath("made").mid(1).toStdString()}});
        const std::shared_ptr<JobEnd> made = handOver(mkdir, JobGroupType::newFolder);
        const qint64 missing = startEngineJob("sync/copy", Json{{"srcFs", dataPath("missing").toStdString()},
                                                                {"dstFs", dataPath("out9").toStdString()}});
        const std::shared_ptr<JobEnd> failed = handOver(missing, JobGroupType::copy);
        QCOMPARE(holder->queuedJobCount(), 2);

        // The engine has forgotten both ended jobs while they waited.
        QVERIFY(waitUntil([&] { return engineCall("job/status", Json{{"jobid", mkdir}}).first == 500 &&
                                       engineCall("job/status", Json{{"jobid", missing}}).first == 500; },
                          int(EmbeddedRcloneManager::jobExpiry().count()) + 8000));
        QVERIFY(!made->ended && !failed->ended);
        QCOMPARE(holder->queuedJobCount(), 2);

        for (qint64 id : slow) engineCall("job/stop", Json{{"jobid", id}});
        QVERIFY(waitUntil([&] { return made->ended && failed->ended; }, 15000));
        QCOMPARE(made->failure, std::nullopt);
        QVERIFY2(failed->failure && failed->failure->contains("directory not found"),
                 qPrintable(failed->failure.value_or("(none)")));
        QVERIFY(QDir(dataPath("made")).exists());
    }

    // The window's thread is kept busy for a second (as by a long piece of work) while a copy ends; the holder
    // reads the copy's end when it runs again.
    void aJobThatEndsWhileTheWindowIsBusyKeepsItsOutcome_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("a copy that succeeds") << "src" << true;
        QTest::newRow("a copy of a folder that does not exist") << "missing" << false;
    }
    void aJobThatEndsWhileTheWindowIsBusyKeepsItsOutcome() {
        QFETCH(QString, source);
        QFETCH(bool, succeeds);
        const qint64 id = startEngineJob("sync/copy", Json{{"srcFs", dataPath(source).toStdString()},
                                                           {"dstFs", dataPath("dst").toStdString()}});
        const std::shared_ptr<JobEnd> end = handOver(id, JobGroupType::copy);
        QThread::sleep(1);
        QVERIFY(waitUntil([&] { return end->ended; }, 10000));
        QCOMPARE(!end->failure.has_value(), succeeds);
        if (succeeds) QVERIFY(QFile::exists(dataPath("dst/a.txt")));
    }
};

QTEST_GUILESS_MAIN(TestJobExpiry)
#include "test_job_expiry.moc"
