// Following engine jobs to their end, on a stub engine that holds each job unfinished until the test ends it
// and fails a status poll on demand: the queue of at most four, the end sequence under the queue lock, the
// drop at the third error, and the folders published for refresh.
// About 20 s: some thirty cases, each with a stub engine and a database of its own; the polls of a stub that
// does not answer wait out the 300 ms head time-out, and the unanswered job waits out its limit (2 s).
// ctest-cost: 20
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <stdexcept>

#include "base/completion.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/provider/job_status_provider.h"
#include "db/db_job_group_info.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/stub_job_engine.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
struct Ended {
    qint64 jobId;
    JobGroupInfoRef group;
};

QCoro::Task<void> recordEnd(QList<Ended>* ended, qint64 jobId, JobGroupInfoRef group) {
    ended->append(Ended{jobId, group});
    co_return;
}
JobStatusNotifier::OnJobFinished recorder(QList<Ended>* ended, qint64 jobId) {
    return [ended, jobId](JobGroupInfoRef g) { return recordEnd(ended, jobId, std::move(g)); };
}

QCoro::Task<void> failEnd(QList<Ended>* ended, qint64 jobId, JobGroupInfoRef group) {
    ended->append(Ended{jobId, group});
    throw std::runtime_error("end step failed");
    co_return;
}

// An end callback that holds the queue lock until the test releases it.
struct Gate {
    const StubEngine* stub = nullptr;
    std::shared_ptr<Completion<bool>> release = std::make_shared<Completion<bool>>();
    bool inside = false;
    JobGroupInfoRef seen;
    qsizetype requestsAtEntry = 0;
    QElapsedTimer sinceExit;
};
QCoro::Task<void> passGate(Gate* gate, JobGroupInfoRef group) {
    gate->inside = true;
    gate->seen = std::move(group);
    gate->requestsAtEntry = gate->stub->requests().size();
    std::shared_ptr<Completion<bool>> release = gate->release;
    co_await release->wait();
    gate->inside = false;
    gate->sinceExit.start();
}

// The holder's waits in these tests, in tens of milliseconds. Queued jobs are not asked about here
// (test_job_expiry), and an engine that does not answer is followed on for as long as a test lives, so that a
// test of slow answers does not depend on how many of them fit in the limit.
JobStatusNotifier::Timings testTimings() {
    return {.queueInterval = 20ms, .fastPoll = 10ms, .slowPoll = 20ms, .statusInterval = 40ms, .publishDelay = 150ms,
            .removePathDelay = 10ms, .queuedStatusInterval = 1h, .unansweredLimit = 1h};
}

QStringList paths(const QList<JobStatusItem>& items) {
    QStringList out;
    for (const JobStatusItem& i : items) out << i.path;
    return out;
}
}  // namespace

class TestJobStatus : public QObject {
    Q_OBJECT
    std::unique_ptr<db_fixture::Folder> folder;
    std::unique_ptr<StubJobEngine> engine;
    std::unique_ptr<StateScope> scope;
    JobStatusNotifier* holder = nullptr;

    void handOver(qint64 jobId, QStringList folders, JobStatusNotifier::OnJobFinished onFinished,
                  JobGroupType type = JobGroupType::copy) {
        JobStatusNotifier::FetchOptions options;
        options.onJobFinished = std::move(onFinished);
        awaitTask(holder->addJobStatusFetch(jobId, folders, "dst:", type, "src:", std::move(options)));
    }
    bool idle() const { return holder->activeJobCount() == 0 && holder->queuedJobCount() == 0; }
    // Nothing followed, and every ended job's folders past their publication delay: the list is final.
    bool settled() const { return idle() && holder->publicationsWaitingForTests() == 0; }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        JobStatusNotifier::setTimingsForTests(testTimings());
        API::setHeadTimeoutForTests(300ms);
    }
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        engine = std::make_unique<StubJobEngine>();
        app_wiring::resetForTests();
        engine->stub.select();
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        scope = std::make_unique<StateScope>();
        holder = scope->read(jobStatusProvider);
    }
    void cleanup() {
        QVERIFY(waitUntil([&] { return idle(); }));
        // Requests started without waiting (statistics, transferred lists) still come back from the stub.
        QTest::qWait(100);
        scope.reset();
        engine.reset();
        folder.reset();
    }

    void followsAtMostFourJobsAtOnce() {
        QList<Ended> ended;
        int most = 0;
        for (qint64 id = 1; id <= 5; ++id) handOver(id, {QStringLiteral("dst:f%1").arg(id)}, recorder(&ended, id));
        QVERIFY(holder->queueTimerRuns());
        QVERIFY(waitUntil([&] {
            most = std::max(most, holder->activeJobCount());
            for (qint64 id = 1; id <= 4; ++id)
                if (engine->requestsAbout("job/status", id) < 2) return false;
            return true;
        }));
        QCOMPARE(holder->activeJobCount(), 4);
        QCOMPARE(holder->queuedJobCount(), 1);
        QCOMPARE(engine->requestsAbout("job/status", 5), 0);

        engine->finish(2);
        QVERIFY(waitUntil([&] {
            most = std::max(most, holder->activeJobCount());
            return engine->requestsAbout("job/status", 5) > 0;
        }));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0].jobId, qint64(2));
        for (qint64 id : {1, 3, 4, 5}) engine->finish(id);
        QVERIFY(waitUntil([&] {
            most = std::max(most, holder->activeJobCount());
            return ended.size() == 5 && idle();
        }));
        QCOMPARE(most, 4);
    }

    // The end callback runs under the queue lock after the last statistics; the folders follow 500 ms (here
    // shortened) after it, then the group is stored with its files.
    void endSequenceRunsInOrderUnderTheQueueLock() {
        engine->job(1).stats = Json{{"bytes", 30}, {"totalBytes", 30}, {"transfers", 2}, {"totalTransfers", 2}, {"errors", 0}};
        engine->job(1).transferred = Json::array({Json{{"name", "a.txt"}, {"size", 10}, {"bytes", 10}, {"error", ""},
                                                       {"group", "job/1"}, {"started_at", "2026-01-02T03:04:05.123456789Z"},
                                                       {"completed_at", "2026-01-02T03:04:06Z"}}});
        Gate gate;
        gate.stub = &engine->stub;
        handOver(1, {"dst:a", "dst:b"}, [g = &gate](JobGroupInfoRef group) { return passGate(g, std::move(group)); });
        QVERIFY(waitUntil([&] { return engine->requestsAbout("job/status", 1) >= 1; }));
        QVERIFY(waitUntil([&] { return !scope->read(coreStatsProvider)->state().isEmpty(); }));
        engine->finish(1);
        QVERIFY(waitUntil([&] { return gate.inside; }));

        // The group is marked finished and carries the last statistics, fetched after the finished poll.
        const JobGroupInfoRef seen = gate.seen;
        QVERIFY(seen);
        QVERIFY(seen->finished);
        QCOMPARE(seen->totalBytes, qint64(30));
        const QList<StubRequest> before = engine->stub.requests().mid(0, gate.requestsAtEntry);
        qsizetype lastStatus = -1, lastStats = -1;
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (StubJobEngine::jobOf(before[i]) != 1) continue;
            if (before[i].path == "job/status") lastStatus = i;
            if (before[i].path == "core/stats") lastStats = i;
        }
        QVERIFY(lastStatus >= 0 && lastStats > lastStatus);

        // While the callback runs nothing else passes the queue lock: no hand-over, no folder, no storing.
        bool secondQueued = false;
        auto second = [](JobStatusNotifier* h, bool* done) -> QCoro::Task<void> {
            const QStringList folders{QStringLiteral("dst:c")};
            const QString dst = QStringLiteral("dst:"), src = QStringLiteral("src:");
            co_await h->addJobStatusFetch(2, folders, dst, JobGroupType::copy, src);
            *done = true;
        };
        task::startDetached(second(holder, &secondQueued));
        QTest::qWait(200);
        QVERIFY(!secondQueued);
        QVERIFY(!holder->isFollowed(2));
        QVERIFY(holder->state().isEmpty());
        QCOMPARE(engine->requestsAbout("core/transferred", 1),
                 [&] {
                     int n = 0;
                     for (const StubRequest& r : before)
                         if (r.path == "core/transferred" && StubJobEngine::jobOf(r) == 1) ++n;
                     return n;
                 }());
        QVERIFY(!awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/1")));

        gate.release->complete(true);
        QVERIFY(waitUntil([&] { return secondQueued; }));
        QVERIFY(waitUntil([&] { return holder->state().size() == 2; }));
        QVERIFY2(gate.sinceExit.elapsed() >= 140, qPrintable(QString::number(gate.sinceExit.elapsed())));
        QCOMPARE(paths(holder->state()), (QStringList{"dst:a", "dst:b"}));
        QVERIFY(!holder->isFollowed(1));

        // Stored after the callback, with the final transferred list; the statistics entry is gone.
        std::optional<DbJobGroupInfo> stored;
        QVERIFY(waitUntil([&] { return (stored = awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/1"))).has_value(); }));
        QCOMPARE(stored->totalBytes.valueOr(0), qint64(30));
        QCOMPARE(stored->jobGroupType.valueOr(""), QString("Copy"));
        const QList<DbTransferredItem> items = awaitTask(stored->getTransferredItems());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].name.valueOr(""), QString("a.txt"));
        QCOMPARE(items[0].started_at.valueOr(""), QString("2026-01-02T03:04:05.123Z"));
        QCOMPARE(items[0].checked.value(), std::optional<bool>(false));
        QVERIFY(waitUntil([&] {
            for (const auto& e : scope->read(coreStatsProvider)->state())
                if (e.jobId == 1) return false;
            return true;
        }));
        const auto& groups = scope->read(coreTransferredProvider)->state();
        QVERIFY(std::find(groups.begin(), groups.end(), seen) != groups.end());

        engine->finish(2);
    }

    // Three end steps fail: the third failure drops its job (no folder, not stored); the first two are polled
    // again, found finished, and end without their callback being called twice.
    void thirdErrorDropsTheJob() {
        QList<Ended> ended;
        for (qint64 id = 1; id <= 3; ++id) engine->finish(id);
        for (qint64 id = 1; id <= 3; ++id)
            handOver(id, {QStringLiteral("dst:f%1").arg(id)},
                     [&ended, id](JobGroupInfoRef g) { return failEnd(&ended, id, std::move(g)); });
        QVERIFY(waitUntil([&] { return ended.size() == 3 && settled(); }));
        QCOMPARE(holder->state().size(), 2);
        QCOMPARE(holder->errorCount(), 3);
        const qint64 dropped = ended[2].jobId;
        QVERIFY(!paths(holder->state()).contains(QStringLiteral("dst:f%1").arg(dropped)));
        QVERIFY(!awaitTask(DbJobGroupInfo::getByJobGroupIdString(QStringLiteral("job/%1").arg(dropped))));
        for (qint64 id = 1; id <= 3; ++id) QVERIFY(!holder->isFollowed(id));
        QVERIFY(waitUntil([&] { return scope->read(coreStatsProvider)->state().isEmpty(); }));
    }

    void statusPollFailures_data() {
        QTest::addColumn<bool>("noAnswer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("no answer for a while: followed on") << true << false;
        QTest::newRow("status 500: ended") << false << true;
    }
    void statusPollFailures() {
        QFETCH(bool, noAnswer);
        QFETCH(bool, ends);
        QList<Ended> ended;
        if (noAnswer) engine->job(1).noAnswer = true;
        else engine->job(1).statusCode = 500;
        handOver(1, {"dst:x"}, recorder(&ended, 1));
        if (ends) {
            QVERIFY(waitUntil([&] { return ended.size() == 1 && idle(); }));
            QVERIFY(ended[0].group && ended[0].group->finished);
            QVERIFY(waitUntil([&] { return holder->state().size() == 1; }));
            return;
        }
        QVERIFY(waitUntil([&] { return engine->requestsAbout("job/status", 1) >= 4; }));
        QVERIFY(holder->isFollowed(1));
        QVERIFY(ended.isEmpty());
        QCOMPARE(holder->errorCount(), 0);
        engine->job(1).noAnswer = false;
        engine->finish(1);
        QVERIFY(waitUntil([&] { return ended.size() == 1 && idle(); }, 15000));
    }

    // An engine that stops answering is not followed for ever: past the limit without an answer the job ends
    // through its end callback, with that reason and an outcome that is not known (it may well go on), and
    // frees its place.
    void noAnswerPastTheLimitEndsTheJobAsNotKnown() {
        JobStatusNotifier::Timings limited = testTimings();
        limited.unansweredLimit = 2s;  // a few polls of the 300 ms head time-out
        JobStatusNotifier::setTimingsForTests(limited);
        const auto restore = qScopeGuard([] { JobStatusNotifier::setTimingsForTests(testTimings()); });
        QList<Ended> ended;
        engine->job(1).noAnswer = true;
        QElapsedTimer clock;
        clock.start();
        handOver(1, {"dst:x"}, recorder(&ended, 1));
        QVERIFY(waitUntil([&] { return ended.size() == 1 && idle(); }, 30000));
        QVERIFY(clock.elapsed() >= limited.unansweredLimit.count());
        QVERIFY(ended[0].group && ended[0].group->finished);
        QVERIFY(ended[0].group->failure.has_value());
        QVERIFY2(ended[0].group->failure->contains("did not answer"), qPrintable(*ended[0].group->failure));
        QVERIFY(ended[0].group->outcomeLost);
        QVERIFY(!holder->isFollowed(1));
        QVERIFY(waitUntil([&] { return scope->read(coreStatsProvider)->state().isEmpty(); }));
        engine->job(1).noAnswer = false;
    }

    // A job that the engine ends without success carries the engine's reason; one that succeeds carries none.
    void theEnginesVerdictReachesTheGroup_data() {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("error");
        QTest::newRow("stopped") << false << "context canceled";
        QTest::newRow("failed") << false << "directory not found";
        QTest::newRow("done") << true << "";
    }
    void theEnginesVerdictReachesTheGroup() {
        QFETCH(bool, success);
        QFETCH(QString, error);
        QList<Ended> ended;
        engine->job(1).error = error;
        engine->finish(1, success);
        handOver(1, {"dst:x"}, recorder(&ended, 1));
        QVERIFY(waitUntil([&] { return ended.size() == 1 && idle(); }));
        if (success) QVERIFY(!ended[0].group->failure);
        else QCOMPARE(ended[0].group->failure, std::optional<QString>(error));
    }

    void aFolderBelongsToTheJobThatNamedItLast() {
        QList<Ended> ended;
        handOver(1, {"dst:a", "dst:b"}, recorder(&ended, 1));
        handOver(2, {"dst:b"}, recorder(&ended, 2));
        engine->finish(1);
        QVERIFY(waitUntil([&] { return holder->state().size() == 1 && holder->publicationsWaitingForTests() == 0; }));
        QCOMPARE(paths(holder->state()), QStringList{"dst:a"});
        engine->finish(2);
        QVERIFY(waitUntil([&] { return holder->state().size() == 2; }));
        QCOMPARE(paths(holder->state()), (QStringList{"dst:a", "dst:b"}));

        // A folder that still waits is not listed twice; a view that acted on it removes it.
        handOver(3, {"dst:a"}, recorder(&ended, 3));
        engine->finish(3);
        QVERIFY(waitUntil([&] { return ended.size() == 3 && settled(); }));
        QCOMPARE(paths(holder->state()), (QStringList{"dst:a", "dst:b"}));
        holder->removePathAfterDelay("dst:a");
        QVERIFY(waitUntil([&] { return holder->state().size() == 1; }));
        QCOMPARE(paths(holder->state()), QStringList{"dst:b"});
    }

    void aJobHandedOverTwiceKeepsItsFirstCallback() {
        QList<Ended> first, second;
        handOver(1, {"dst:a"}, recorder(&first, 1));
        handOver(1, {"dst:b"}, recorder(&second, 1));
        QVERIFY(holder->isFollowed(1));
        engine->finish(1);
        QVERIFY(waitUntil([&] { return idle() && holder->state().size() >= 2; }));
        QCOMPARE(first.size(), 1);
        QVERIFY(second.isEmpty());
        QStringList published = paths(holder->state());
        published.removeDuplicates();
        QCOMPARE(published, (QStringList{"dst:a", "dst:b"}));
    }

    // Handing a followed job over again adds its folders without taking any from the other jobs.
    void aJobHandedOverAgainLeavesOtherJobsTheirFolders() {
        QList<Ended> ended;
        handOver(1, {"dst:a"}, recorder(&ended, 1));
        handOver(2, {"dst:b", "dst:c"}, recorder(&ended, 2));
        handOver(1, {"dst:b"}, recorder(&ended, 1));
        engine->finish(2);
        QVERIFY(waitUntil([&] { return holder->state().size() == 2; }));
        QCOMPARE(paths(holder->state()), (QStringList{"dst:b", "dst:c"}));
        engine->finish(1);
        // The job was queued twice: its second turn may publish again.
        QVERIFY(waitUntil([&] { return settled() && holder->state().size() >= 3; }));
        // each folder once: "dst:b" waited already
        QCOMPARE(paths(holder->state()), (QStringList{"dst:b", "dst:c", "dst:a"}));
    }

    void transferredFilesAreAskedForByKind_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("asks");
        QTest::newRow("copy") << int(JobGroupType::copy) << true;
        QTest::newRow("sync") << int(JobGroupType::sync) << true;
        QTest::newRow("delete") << int(JobGroupType::delete_) << false;
        QTest::newRow("rename") << int(JobGroupType::rename) << false;
        QTest::newRow("new folder") << int(JobGroupType::newFolder) << false;
    }
    void transferredFilesAreAskedForByKind() {
        QFETCH(int, type);
        QFETCH(bool, asks);
        QList<Ended> ended;
        handOver(1, {"dst:a"}, recorder(&ended, 1), JobGroupType(type));
        QVERIFY(waitUntil([&] { return engine->requestsAbout("job/status", 1) >= 3; }));
        QCOMPARE(engine->requestsAbout("core/transferred", 1) > 0, asks);
        engine->finish(1);
        QVERIFY(waitUntil([&] { return ended.size() == 1 && idle(); }));
        // The ended group is stored whatever its kind, with one last transferred list.
        QVERIFY(waitUntil([&] { return awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/1")).has_value(); }));
    }

    // Once no job is queued or followed the queue timer stops, so that an idle program does not wake; the next
    // hand-over starts it again and that job is followed.
    void queueTimerStopsWhenNothingIsFollowed() {
        QList<Ended> ended;
        handOver(1, {"dst:a"}, recorder(&ended, 1));
        QVERIFY(holder->queueTimerRuns());
        engine->finish(1);
        QVERIFY(waitUntil([&] { return ended.size() == 1 && idle(); }));
        QVERIFY(waitUntil([&] { return !holder->queueTimerRuns(); }));
        handOver(2, {"dst:b"}, recorder(&ended, 2));
        QVERIFY(holder->queueTimerRuns());
        engine->finish(2);
        QVERIFY(waitUntil([&] { return ended.size() == 2; }));
        QCOMPARE(ended[1].jobId, qint64(2));
    }

    // A folder change of the explorer that the engine has already made is published at once: its status is
    // asked at the hand-over itself, not at a tick of the queue timer nor after a poll or status interval, so
    // it is published with every one of those waits an hour long. A copy is first asked after its status
    // interval.
    void folderChangeIsPublishedAtOnce_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("quick");
        QTest::newRow("new folder") << int(JobGroupType::newFolder) << true;
        QTest::newRow("rename") << int(JobGroupType::rename) << true;
        QTest::newRow("delete") << int(JobGroupType::delete_) << true;
        QTest::newRow("copy") << int(JobGroupType::copy) << false;
    }
    void folderChangeIsPublishedAtOnce() {
        QFETCH(int, type);
        QFETCH(bool, quick);
        // The product's waits; for a folder change only the publication delay is left as it is.
        JobStatusNotifier::Timings t;
        if (quick) t.queueInterval = t.fastPoll = t.slowPoll = t.statusInterval = 1h;
        JobStatusNotifier::setTimingsForTests(t);
        const auto restore = qScopeGuard([] { JobStatusNotifier::setTimingsForTests(testTimings()); });
        engine->finish(7);
        QElapsedTimer clock;
        clock.start();
        handOver(7, {"dst:changed"}, nullptr, JobGroupType(type));
        QVERIFY(waitUntil([&] { return paths(holder->state()).contains("dst:changed"); }));
        const qint64 ms = clock.elapsed();
        if (quick) QCOMPARE(engine->requestsAbout("job/status", 7), 1);
        else QVERIFY2(ms >= t.statusInterval.count(), qPrintable(QString::number(ms)));
    }

    void disposeStopsTheQueueTimer() {
        QList<Ended> ended;
        handOver(1, {"dst:a"}, recorder(&ended, 1));
        QVERIFY(holder->queueTimerRuns());
        QVERIFY(waitUntil([&] { return engine->requestsAbout("job/status", 1) >= 1; }));
        holder->dispose();
        QVERIFY(!holder->queueTimerRuns());
        QVERIFY(waitUntil([&] { return idle(); }));
        const int polls = engine->requestsAbout("job/status", 1);
        QTest::qWait(150);
        QCOMPARE(engine->requestsAbout("job/status", 1), polls);
    }
};

QTEST_GUILESS_MAIN(TestJobStatus)
#include "test_job_status.moc"
