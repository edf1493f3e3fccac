// The job scheduler on a clock that runs a minute in a fifth of a second: which stored jobs get a task and with
// which cron text, an unreadable schedule that leaves the others scheduled, reschedules that never leave a job
// with two tasks, a scheduler that was never started (a further window), and a scheduled job with a child that
// fires and runs on the real engine. What depends on which minutes are checked runs on a clock that the test
// moves from minute to minute itself.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "base/app_logger.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/job_runner.h"
#include "controller/task_scheduler.h"
#include "db/db_job_group_info.h"
#include "db/history.h"
#include "db/database_provider.h"
#include "db/job.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/job_timings.h"
#include "support/rclone_engine.h"
#include "util/user_notice.h"

using namespace test_support;

namespace {
// Starts at `start` and runs `speed` times faster than real time.
class FastClock : public SchedulerClock {
public:
    FastClock(QDateTime start, int speed) : start_(std::move(start)), speed_(speed) { real_.start(); }
    QDateTime now() const override { return start_.addMSecs(real_.elapsed() * speed_); }
    qint64 msUntil(const QDateTime& time) const override { return now().msecsTo(time) / speed_ + 1; }

private:
    QDateTime start_;
    int speed_;
    QElapsedTimer real_;
};

// Stands still at the time the test sets. The runner looks at it again every few milliseconds, so a minute is
// checked once the test has moved the clock to it, and none is skipped however slow the machine is.
class SteppedClock : public SchedulerClock {
public:
    explicit SteppedClock(QDateTime start) : now_(std::move(start)) {}
    void set(QDateTime time) { now_ = std::move(time); }
    QDateTime now() const override { return now_; }
    qint64 msUntil(const QDateTime& time) const override { return now_ < time ? kLookAgainMs : 0; }
    static constexpr qint64 kLookAgainMs = 10;

private:
    QDateTime now_;
};

// The stepped clock of another process: it shows the time written in `file` (ISO 8601), `start` until
// something is written.
class FileClock : public SchedulerClock {
public:
    FileClock(QString file, QDateTime start) : file_(std::move(file)), start_(std::move(start)) {}
    QDateTime now() const override {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly)) return start_;
        const QDateTime written = QDateTime::fromString(QString::fromLatin1(f.readAll()).trimmed(), Qt::ISODate);
        return written.isValid() ? written : start_;
    }
    qint64 msUntil(const QDateTime& time) const override { return now() < time ? SteppedClock::kLookAgainMs : 0; }

private:
    QString file_;
    QDateTime start_;
};

Json scheduleDoc(const QString& minutes, bool on = true) {
    return Json{{"enableScheduling", on}, {"minutes", toStd(minutes)}, {"hours", ""}, {"daysOfWeek", ""},
                {"daysOfMonth", ""},      {"months", ""},              {"transfers", 2}, {"createEmptyDir", false}};
}

Job job(const QString& title, const std::optional<QString>& config, const QString& connection) {
    Job j;
    j.title.set(title);
    j.type.set(Job::kTypeSync);
    j.srcRemote.set(QStringLiteral("/"));
    j.dstRemote.set(QStringLiteral("/"));
    j.srcPath.set(QStringLiteral("/nonexistent-src"));
    j.dstPath.set(QStringLiteral("/nonexistent-dst"));
    j.configJson.set(config);
    j.isChildJob.set(QStringLiteral("false"));
    j.connectionName.set(connection);
    return j;
}
const char* const kSchedulerChildVariable = "TIDEWELL_TEST_SCHEDULER_CHILD";
const QString kStampFormat = QStringLiteral("yyyyMMddHHmm");

// Another window's scheduler, in a process of its own: the same database and connection as the test, on a
// clock that the test moves through a file; prints "scheduled" once its runner waits for the first minute,
// then each minute its runner checked, after "left <minute>" where it left the minute's run to another
// window. Once the file
// `<clock>.stop` exists it closes its runner, lets the runs it started write their records, and ends.
int runSchedulerInChild() {
    const QStringList a = qEnvironmentVariable(kSchedulerChildVariable).split(QLatin1Char('\n'));
    // database folder, engine address, user, password, clock file, start
    if (a.size() != 6) return 2;
    QStandardPaths::setTestModeEnabled(true);
    database_provider::setDatabaseFolderForTests(a[0]);
    app_wiring::resetForTests();
    JobStatusNotifier::setTimingsForTests(test_support::quickJobTimings());
    ConnectionController::instance().hooks().rescheduleTasks = []() -> QCoro::Task<void> { co_return; };
    auto c = std::make_shared<ConnectionInfo>();
    c->displayName = QStringLiteral("Test engine");
    c->remoteAddress = a[1];
    c->userName = a[2];
    c->password = a[3];
    c->resetControllers();
    ConnectionController::instance().setSelectedForTests(c);
    const QString clockFile = a[4];
    const auto clock = std::make_shared<FileClock>(clockFile, QDateTime::fromString(a[5], Qt::ISODate));
    TaskScheduler::resetForTests(clock);
    // A firing that leaves its minute to the window that claimed it says so in the log, before the runner
    // tells that it checked the minute.
    QObject::connect(&AppLogger::instance(), &AppLogger::lineAdded, [clock](const LogLine& line) {
        if (!line.message.contains(QStringLiteral("runs in another window at this minute"))) return;
        std::printf("left %s\n", qPrintable(clock->now().toString(kStampFormat)));
        std::fflush(stdout);
    });
    StateScope scope;
    QObject view;
    root_state::setRootStateRef(&scope, &view);
    awaitTask(TaskScheduler::instance().startScheduler());
    QObject::connect(TaskScheduler::instance().runner(), &CronRunner::minuteChecked, [&](const QDateTime& minute) {
        std::printf("minute %s\n", qPrintable(minute.toString(kStampFormat)));
        std::fflush(stdout);
    });
    // Its runner waits for the minute after the start: the clock may move.
    std::printf("scheduled\n");
    std::fflush(stdout);
    // Only a hang of the test reaches these.
    if (!QTest::qWaitFor([&] { return QFile::exists(clockFile + ".stop"); }, 300000)) return 3;
    TaskScheduler::instance().runner()->close();
    JobStatusNotifier* holder = scope.read(jobStatusProvider);
    if (!QTest::qWaitFor([&] {
            return holder->activeJobCount() == 0 && holder->queuedJobCount() == 0 && job_run::recordsInFlight() == 0;
        }, 60000))
        return 4;
    root_state::setRootStateRef(nullptr, nullptr);
    return 0;
}
}  // namespace

class TestTaskScheduler : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    std::unique_ptr<db_fixture::Folder> folder;
    QString connection;

    qint64 insert(Job j) { return awaitTask(Job::insert(std::move(j))); }
    // Waits until the runs that `scope` follows have ended, then takes the main page's scope away and forgets
    // their job groups; false when they did not end.
    bool runsEnded(StateScope& scope) {
        const bool ended = QTest::qWaitFor([&] {
            return scope.read(jobStatusProvider)->activeJobCount() == 0 && scope.read(jobStatusProvider)->queuedJobCount() == 0;
        }, 30000);
        QTest::qWait(500);
        root_state::setRootStateRef(nullptr, nullptr);
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        return ended;
    }
    // A fresh folder `name` of the engine's data with the source file src/a.txt; its path.
    QString freshTree(const QString& name) {
        const QString root = engine.dataDir() + QLatin1Char('/') + name;
        QDir(root).removeRecursively();
        RcloneEngine::writeFile(root + "/src/a.txt", "alpha");
        return root;
    }
    // An every-minute job of the test's connection from root/src to root/<destination>.
    Job everyMinute(const QString& title, const QString& root, const QString& destination) {
        Job j = job(title, dumpJson(scheduleDoc("")), connection);
        j.srcPath.set(root + "/src");
        j.dstPath.set(root + QLatin1Char('/') + destination);
        return j;
    }
    int scheduledAfterStart() {
        QSignalSpy spy(&TaskScheduler::instance(), &TaskScheduler::scheduled);
        awaitTask(TaskScheduler::instance().startScheduler());
        return TaskScheduler::instance().runner()->taskCount();
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
        // The application log in the test's output: the scheduler's steps show where a firing went.
        connect(&AppLogger::instance(), &AppLogger::lineAdded, this, [](const LogLine& line) { qDebug().noquote() << line.message; });
    }
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        app_wiring::resetForTests();
        engine.select();
        // Only the test reschedules: the connection switch's own reschedule would come at its own time.
        ConnectionController::instance().hooks().rescheduleTasks = []() -> QCoro::Task<void> { co_return; };
        connection = ConnectionController::instance().selected()->displayName;
        TaskScheduler::resetForTests(std::make_shared<FastClock>(QDateTime::currentDateTime(), 300));
    }
    void cleanup() {
        TaskScheduler::resetForTests();
        root_state::setRootStateRef(nullptr, nullptr);
        folder.reset();
    }

    void cronTextOfTheStoredFields_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("cron");  // empty: no task
        QTest::newRow("all empty fires every minute") << dumpJson(scheduleDoc("")) << "* * * * *";
        QTest::newRow("range with step expanded") << dumpJson(scheduleDoc("0-30/15")) << "0,15,30 * * * *";
        QTest::newRow("list of ranges as its values") << dumpJson(scheduleDoc("1,3-5,10-20/5")) << "1,3,4,5,10,15,20 * * * *";
        QTest::newRow("blanks around the field") << dumpJson(scheduleDoc(" 7 ")) << "7 * * * *";
        QTest::newRow("fields absent") << "{\"enableScheduling\": true}" << "* * * * *";
        QTest::newRow("switched off") << dumpJson(scheduleDoc("5", false)) << "";
        QTest::newRow("switch absent") << "{\"minutes\": \"5\"}" << "";
        QTest::newRow("no document") << "" << "";
    }
    void cronTextOfTheStoredFields() {
        QFETCH(QString, config);
        QFETCH(QString, cron);
        const std::optional<TaskSchedule> s = TaskScheduler::loadSchedule(job("j", config, connection));
        if (cron.isEmpty()) QVERIFY(!s || !s->enableScheduling);
        else QCOMPARE(s->cronText(), cron);
    }
    // The scheduler reads a field as the wizard's check does: what the save refuses never becomes a task.
    void unreadableFieldsGetNoTask_data() {
        QTest::addColumn<QString>("minutes");
        QTest::newRow("empty item") << "5,,10";
        QTest::newRow("step 0") << "5-20/0";
        QTest::newRow("above the range") << "60";
        QTest::newRow("range starting above the range") << "61-62";
        QTest::newRow("range ending before its start") << "30-0/15";
        QTest::newRow("star") << "*";
    }
    void unreadableFieldsGetNoTask() {
        QFETCH(QString, minutes);
        QVERIFY(schedule_util::fieldProblem(minutes, 0, 59).has_value());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 TaskScheduler::loadSchedule(job("j", dumpJson(scheduleDoc(minutes)), connection)));
    }
    // Two windows on one connection fire the same job in the same minute: the first claim wins, any other
    // minute or job is free; old claims are cleared away now and then, not by looking through the folder at
    // every claim; a claim that cannot be made is told apart from one that another window made.
    void aJobsMinuteIsClaimedOnce() {
        using task_scheduler::Claim;
        QTemporaryDir shared;
        const QString folder = shared.filePath("claims");
        const QDateTime minute(QDate(2026, 3, 10), QTime(10, 31));
        QCOMPARE(task_scheduler::claimMinute(folder, 7, minute), Claim::won);
        QCOMPARE(task_scheduler::claimMinute(folder, 7, minute), Claim::taken);
        QCOMPARE(task_scheduler::claimMinute(folder, 8, minute), Claim::won);
        QCOMPARE(task_scheduler::claimMinute(folder, 7, minute.addSecs(60)), Claim::won);
        // a claim left from long ago stays until the next look through the folder, a few minutes on
        QFile old(QDir(folder).filePath("9-202603100931"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QCOMPARE(task_scheduler::claimMinute(folder, 7, minute.addSecs(120)), Claim::won);
        QVERIFY(old.exists());
        QCOMPARE(task_scheduler::claimMinute(folder, 7, minute.addSecs(11 * 60)), Claim::won);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"7-" + minute.addSecs(11 * 60).toUTC().toString(kStampFormat)});

        // a file where the folder should be: no claim can be made, and that is no other window's claim
        QFile blocker(shared.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        QCOMPARE(task_scheduler::claimMinute(shared.filePath("blocked/claims"), 7, minute, &error), Claim::failed);
        QVERIFY(!error.isEmpty());
    }
    // The claims live with the program's data, one folder per database file, not in the documents folder.
    void claimsAreKeptWithTheProgramsData() {
        const QString folder = task_scheduler::claimsFolderFor(this->folder->path());
        QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/schedule-claims/"));
        QVERIFY(folder != task_scheduler::claimsFolderFor(this->folder->path() + "/other"));
        QVERIFY(!folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    }
    void expandRange_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("steps") << "0-30/15" << "0,15,30";
        QTest::newRow("end below start") << "30-0/15" << "";
        QTest::newRow("step 0") << "5-20/0" << "5-20/0";
        QTest::newRow("list stays") << "1,2-4/2" << "1,2-4/2";
        QTest::newRow("plain range stays") << "1-5" << "1-5";
    }
    void expandRange() {
        QFETCH(QString, field);
        QFETCH(QString, expanded);
        QCOMPARE(task_scheduler::expandRange(field), expanded);
    }

    // Only the parents of the selected connection get tasks; a schedule that cannot be read is skipped and
    // the jobs after it keep theirs.
    void whichJobsAreScheduled() {
        insert(job("first", dumpJson(scheduleDoc("5")), connection));
        insert(job("empty field after expansion", dumpJson(scheduleDoc("30-0/15")), connection));
        insert(job("not an object", QStringLiteral("[1]"), connection));
        insert(job("not a text", QStringLiteral("{\"enableScheduling\": true, \"hours\": 5}"), connection));
        insert(job("after the bad ones", dumpJson(scheduleDoc("10")), connection));
        insert(job("other connection", dumpJson(scheduleDoc("5")), QStringLiteral("Elsewhere")));
        Job child = job("child", dumpJson(scheduleDoc("5")), connection);
        child.isChildJob.set(QStringLiteral("true"));
        insert(child);
        QCOMPARE(scheduledAfterStart(), 2);
        QCOMPARE(TaskScheduler::instance().jobs().size(), 5);
    }

    // Reschedules during a pass, and after every change, leave each scheduled job with exactly one task.
    void reschedulesNeverDoubleTasks() {
        insert(job("a", dumpJson(scheduleDoc("5")), connection));
        insert(job("b", dumpJson(scheduleDoc("6")), connection));
        TaskScheduler& s = TaskScheduler::instance();
        QSignalSpy spy(&s, &TaskScheduler::scheduled);
        task::startDetached(s.startScheduler());
        s.rescheduleTasks();
        s.rescheduleTasks();
        // However the passes interleave with the reads of the jobs, the last runner holds each job once.
        QVERIFY(QTest::qWaitFor([&] { return spy.size() >= 1; }, 10000));
        QTest::qWait(300);
        QCOMPARE(s.runner()->taskCount(), 2);

        insert(job("c", dumpJson(scheduleDoc("7")), connection));
        const qsizetype before = spy.size();
        s.rescheduleTasks();
        QVERIFY(QTest::qWaitFor([&] { return spy.size() > before; }, 10000));
        QCOMPARE(s.runner()->taskCount(), 3);
    }

    // A process that never started its scheduler (a further window) schedules nothing on a reschedule.
    void notStartedSchedulesNothing() {
        insert(job("a", dumpJson(scheduleDoc("")), connection));
        TaskScheduler::instance().rescheduleTasks();
        QTest::qWait(300);
        QVERIFY(!TaskScheduler::instance().isStarted());
        QCOMPARE(TaskScheduler::instance().runner()->taskCount(), 0);
    }

    // A cron runner fires at the whole minutes that match, once each, and not at all once closed.
    void runnerFiresOnMatchingMinutesOnly() {
        const QDate day(2026, 3, 10);
        auto clock = std::make_shared<SteppedClock>(QDateTime(day, QTime(10, 58, 40)));
        CronRunner runner(clock);
        QList<QDateTime> fired;
        runner.add(QStringLiteral("0 11 * * *"), [&] { fired << clock->now(); });
        QSignalSpy minutes(&runner, &CronRunner::minuteChecked);
        // Within a minute nothing is checked; each whole minute is, once, also when the clock stays on it.
        clock->set(QDateTime(day, QTime(10, 58, 59)));
        QVERIFY(!QTest::qWaitFor([&] { return !minutes.isEmpty(); }, 100));
        int checked = 0;
        for (const QTime& t : {QTime(10, 59), QTime(11, 0), QTime(11, 0, 30), QTime(11, 1), QTime(11, 2)}) {
            clock->set(QDateTime(day, t));
            if (t.second() != 0) continue;
            ++checked;
            QVERIFY(QTest::qWaitFor([&] { return minutes.size() == checked; }, 10000));
        }
        QVERIFY(!QTest::qWaitFor([&] { return minutes.size() > checked; }, 100));
        QCOMPARE(fired.size(), 1);
        QCOMPARE(fired[0].time().hour(), 11);
        QCOMPARE(fired[0].time().minute(), 0);
        QCOMPARE(minutes[0][0].toDateTime(), QDateTime(day, QTime(10, 59)));
        QVERIFY_THROWS_EXCEPTION(schedule_util::ScheduleFormatError, runner.add(QStringLiteral("* * *"), [] {}));
        runner.close();
        minutes.clear();
        clock->set(QDateTime(day, QTime(11, 5)));
        QTest::qWait(300);
        QCOMPARE(minutes.size(), 0);
    }

    // The runner on the nights the clock changes, in zones that change by an hour, by half an hour and at
    // midnight: the clock is moved over every minute of the stretch, and the task runs at the minutes that the
    // reference (tests/jobs/cron_reference.py: every UTC minute read on the zone's clock with Python's
    // zoneinfo, the day fields combined by AND) names, in UTC, "T" or "T+n" for T and the n minutes after it.
    void runnerFiresOnEachInstantsOwnClock_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("start");  // UTC
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("cron");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("autumn, every quarter hour through both passes")
            << QByteArray("Europe/Berlin") << "2024-10-26T23:50:30Z" << 120 << "*/15 * * * *"
            << QStringList{"2024-10-27T00:00Z", "2024-10-27T00:15Z", "2024-10-27T00:30Z", "2024-10-27T00:45Z",
                           "2024-10-27T01:00Z", "2024-10-27T01:15Z", "2024-10-27T01:30Z", "2024-10-27T01:45Z"};
        QTest::newRow("autumn, every minute of the repeated hour once in each pass")
            << QByteArray("Europe/Berlin") << "2024-10-26T23:50:30Z" << 130 << "* 2 * * *"
            << QStringList{"2024-10-27T00:00Z+119"};
        QTest::newRow("spring, every quarter hour")
            << QByteArray("Europe/Berlin") << "2024-03-31T00:50:30Z" << 120 << "*/15 * * * *"
            << QStringList{"2024-03-31T01:00Z", "2024-03-31T01:15Z", "2024-03-31T01:30Z", "2024-03-31T01:45Z",
                           "2024-03-31T02:00Z", "2024-03-31T02:15Z", "2024-03-31T02:30Z", "2024-03-31T02:45Z"};
        QTest::newRow("spring, nothing in the missing hour")
            << QByteArray("Europe/Berlin") << "2024-03-31T00:50:30Z" << 120 << "* 2 * * *" << QStringList{};
        QTest::newRow("autumn, day of the month and day of the week both match")
            << QByteArray("America/New_York") << "2024-11-03T04:50:30Z" << 120 << "30 1 3 11 0"
            << QStringList{"2024-11-03T05:30Z", "2024-11-03T06:30Z"};
        QTest::newRow("autumn, the day of the week does not match")
            << QByteArray("America/New_York") << "2024-11-03T04:50:30Z" << 120 << "30 1 3 11 1" << QStringList{};
        QTest::newRow("a repeated half hour")
            << QByteArray("Australia/Lord_Howe") << "2024-04-06T14:20:30Z" << 90 << "*/10 1 * * *"
            << QStringList{"2024-04-06T14:30Z", "2024-04-06T14:40Z", "2024-04-06T14:50Z", "2024-04-06T15:00Z",
                           "2024-04-06T15:10Z", "2024-04-06T15:20Z"};
        QTest::newRow("midnight goes back to the day before")
            << QByteArray("America/Santiago") << "2024-04-07T02:20:30Z" << 120 << "30 23 6 4 *"
            << QStringList{"2024-04-07T02:30Z", "2024-04-07T03:30Z"};
        QTest::newRow("the missing midnight hour")
            << QByteArray("America/Santiago") << "2024-09-08T03:50:30Z" << 90 << "0,30 0,1 8 9 *"
            << QStringList{"2024-09-08T04:00Z", "2024-09-08T04:30Z"};
    }
    void runnerFiresOnEachInstantsOwnClock() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, start);
        QFETCH(int, minutes);
        QFETCH(QString, cron);
        QFETCH(QStringList, expected);
        const QByteArray previousZone = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        tzset();
        const auto restoreZone = qScopeGuard([&] {
            if (hadZone) qputenv("TZ", previousZone);
            else qunsetenv("TZ");
            tzset();
        });
        const QString format = QStringLiteral("yyyy-MM-dd'T'HH:mm'Z'");
        QStringList due;
        for (const QString& item : expected) {
            QDateTime first = QDateTime::fromString(item.section('+', 0, 0), format);
            first.setTimeSpec(Qt::UTC);
            QVERIFY2(first.isValid(), qPrintable(item));
            for (int n = 0; n <= item.section('+', 1).toInt(); ++n) due << first.addSecs(60 * n).toString(format);
        }
        const QDateTime begin = QDateTime::fromString(start, Qt::ISODate);
        QCOMPARE(begin.timeSpec(), Qt::UTC);
        // The clock shows local time, as the wall clock does.
        auto clock = std::make_shared<SteppedClock>(begin.toLocalTime());
        CronRunner runner(clock);
        QStringList fired;
        runner.add(cron, [&] { fired << clock->now().toUTC().toString(format); });
        QSignalSpy checked(&runner, &CronRunner::minuteChecked);
        const QDateTime whole = begin.addSecs(-begin.time().second());
        for (int k = 1; k <= minutes; ++k) {
            clock->set(whole.addSecs(60 * k).toLocalTime());
            QVERIFY2(QTest::qWaitFor([&] { return checked.size() == k; }, 10000),
                     qPrintable(clock->now().toUTC().toString(Qt::ISODate)));
            // the minute checked is the instant the clock shows, read on its own local clock
            QCOMPARE(checked.last()[0].toDateTime(), whole.addSecs(60 * k));
        }
        QCOMPARE(fired, due);
    }

    // Before the main page exists a firing runs nothing; afterwards the job and its child run on the engine
    // as scheduled runs.
    void scheduledJobRunsWithItsChild() {
        const QString root = freshTree("scheduled");
        const qint64 parentId = insert(everyMinute("Every minute", root, "dst1"));
        Job child = everyMinute("Every minute (2)", root, "dst2");
        child.isChildJob.set(QStringLiteral("true"));
        child.parentId.set(QString::number(parentId));
        const qint64 childId = insert(child);
        Job link;
        link.id.set(parentId);
        link.anotherAddTargetList.set(QStringLiteral("[%1]").arg(childId));
        awaitTask(Job::update(link));

        QCOMPARE(scheduledAfterStart(), 1);
        QSignalSpy minutes(TaskScheduler::instance().runner(), &CronRunner::minuteChecked);
        QVERIFY(minutes.wait(10000));
        QTest::qWait(300);
        QVERIFY(awaitTask(History::getHistoryOfJob(parentId)).isEmpty());

        StateScope scope;
        QObject view;
        root_state::setRootStateRef(&scope, &view);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(root + "/dst1/a.txt") && QFile::exists(root + "/dst2/a.txt"); },
                                30000));
        QVERIFY(QTest::qWaitFor([&] {
            const QList<History> rows = awaitTask(History::getHistoryOfJob(childId));
            return !rows.isEmpty() && rows.first().status.valueOr("running") != "running";
        }, 30000));
        const QList<History> rows = awaitTask(History::getHistoryOfJob(parentId));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().executionType.valueOr(-1), 1);
        // Stop further firings before the scope goes.
        TaskScheduler::instance().runner()->close();
        QVERIFY(runsEnded(scope));
    }

    // The minutes that come while the job's run (started by hand) is under way are left out: the run goes on
    // alone, and no minute is recorded, as an error or otherwise.
    void minutesDuringARunAreLeftOut() {
        const QString root = freshTree("leftOut");
        RcloneEngine::writeFile(root + "/src/big.bin", QByteArray(2 * 1024 * 1024, 'l'));
        QCOMPARE(engine.call("core/bwlimit", Json{{"rate", "256k"}}).first, 200);
        const auto unlimit = qScopeGuard([&] { engine.call("core/bwlimit", Json{{"rate", "off"}}); });
        const qint64 id = insert(everyMinute("Long", root, "dst"));
        StateScope scope;
        QObject view;
        root_state::setRootStateRef(&scope, &view);
        QVERIFY(job_run::runSync(awaitTask(Job::get(id)), &scope));
        QVERIFY(QTest::qWaitFor([&] { return awaitTask(History::getHistoryOfJob(id)).size() == 1; }, 30000));

        QCOMPARE(scheduledAfterStart(), 1);
        QSignalSpy minutes(TaskScheduler::instance().runner(), &CronRunner::minuteChecked);
        QVERIFY(QTest::qWaitFor([&] { return minutes.size() >= 3; }, 30000));
        TaskScheduler::instance().runner()->close();
        QTest::qWait(300);
        QList<History> rows = awaitTask(History::getHistoryOfJob(id));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().status.valueOr(""), QString("running"));
        QCOMPARE(rows.first().executionType.valueOr(-1), 0);

        engine.call("core/bwlimit", Json{{"rate", "off"}});
        QVERIFY(QTest::qWaitFor([&] {
            const QList<History> now = awaitTask(History::getHistoryOfJob(id));
            return now.size() == 1 && now.first().status.valueOr("running") != "running";
        }, 30000));
        rows = awaitTask(History::getHistoryOfJob(id));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().status.valueOr(""), QString("completed"));
        QVERIFY(runsEnded(scope));
    }

    // Two windows' schedulers on one connection, each in a process of its own, fire an every-minute job: it
    // runs once in each minute, never twice, also when one window reaches the minute only after the other's
    // run of it has ended (a window that was busy). The test moves each window's clock through the minutes
    // itself, one window after the other, first the one and then the other window first.
    void twoSchedulersOnOneConnectionRunAJobOncePerMinute() {
        const QString root = freshTree("two-windows");
        const qint64 id = insert(everyMinute("Every minute", root, "dst"));

        const QDate day = QDate::currentDate();
        const QDateTime start(day, QTime(12, 0, 30));
        QTemporaryDir clocks;
        const auto setClock = [&](int window, const QString& text) {
            QSaveFile f(clocks.filePath(QStringLiteral("clock%1").arg(window)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.toLatin1());
            QVERIFY(f.commit());
        };
        std::vector<std::unique_ptr<QProcess>> windows;
        QByteArray output[2];
        for (int i = 0; i < 2; ++i) {
            const QStringList args{folder->path(), engine.url(), engine.user(), engine.password(),
                                   clocks.filePath(QStringLiteral("clock%1").arg(i)), start.toString(Qt::ISODate)};
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kSchedulerChildVariable), args.join(QLatin1Char('\n')));
            env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath());
            QVERIFY(p->waitForStarted(10000));
            windows.push_back(std::move(p));
        }
        const auto said = [&](int window, const QString& line) {
            output[window] += windows[window]->readAllStandardOutput();
            return output[window].contains(line.toLatin1() + "\n");
        };
        const auto stopWindows = [&] {
            for (int i = 0; i < 2; ++i) QFile(clocks.filePath(QStringLiteral("clock%1.stop").arg(i))).open(QIODevice::WriteOnly);
        };
        auto stopOnFailure = qScopeGuard(stopWindows);
        for (int i = 0; i < 2; ++i)
            QVERIFY(QTest::qWaitFor([&] { return said(i, "scheduled"); }, 60000));
        const QList<QTime> minutes{QTime(12, 1), QTime(12, 2), QTime(12, 3), QTime(12, 4)};
        for (int k = 0; k < minutes.size(); ++k) {
            const QDateTime minute(day, minutes[k]);
            const QString stamp = minute.toString(kStampFormat);
            const int first = k % 2, second = 1 - first;
            setClock(first, minute.toString(Qt::ISODate));
            QVERIFY2(QTest::qWaitFor([&] { return said(first, "minute " + stamp); }, 60000), qPrintable(stamp));
            // The first window's run of this minute has ended and let go of the job.
            QVERIFY2(QTest::qWaitFor([&] {
                const QList<History> rows = awaitTask(History::getHistoryOfJob(id));
                return rows.size() == k + 1 &&
                       std::none_of(rows.cbegin(), rows.cend(), [](const History& h) { return h.status.valueOr("running") == "running"; }) &&
                       job_run::runPlace(id) == job_run::RunPlace::none;
            }, 60000), qPrintable(stamp));
            // The other window reaches the minute after that run: it finds the minute claimed and leaves it.
            setClock(second, minute.toString(Qt::ISODate));
            QVERIFY2(QTest::qWaitFor([&] { return said(second, "minute " + stamp); }, 60000), qPrintable(stamp));
            QVERIFY2(said(second, "left " + stamp), output[second].constData());
            QVERIFY2(!said(first, "left " + stamp), output[first].constData());
        }
        stopOnFailure.dismiss();
        stopWindows();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(windows[i]->waitForFinished(90000));
            QCOMPARE(windows[i]->exitCode(), 0);
            output[i] += windows[i]->readAllStandardOutput();
            // each window checked every minute, once
            QCOMPARE(output[i].count("minute "), minutes.size());
        }
        const QList<History> rows = awaitTask(History::getHistoryOfJob(id));
        QCOMPARE(rows.size(), minutes.size());
        for (const History& row : rows) QCOMPARE(row.status.valueOr(""), QString("completed"));
        QVERIFY(QFile::exists(root + "/dst/a.txt"));
    }

    // A claim that cannot be made is no other window's claim: the only window runs the job and says why;
    // where other windows may run it, it is not run twice, and that is said too.
    void aClaimThatCannotBeMadeIsToldApart_data() {
        QTest::addColumn<bool>("onlyScheduler");
        QTest::newRow("the only window") << true;
        QTest::newRow("one of several") << false;
    }
    void aClaimThatCannotBeMadeIsToldApart() {
        QFETCH(bool, onlyScheduler);
        const QString claims = task_scheduler::claimsFolderFor(folder->path());
        QDir().mkpath(QFileInfo(claims).absolutePath());
        QDir(claims).removeRecursively();
        QFile blocker(claims);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto unblock = qScopeGuard([&] { QFile::remove(claims); });
        const QString root = freshTree("unclaimed");
        const qint64 id = insert(everyMinute("Unclaimed", root, "dst"));
        TaskScheduler::instance().setIsOnlyScheduler([onlyScheduler] { return onlyScheduler; });
        QStringList said;
        auto watch = connect(&AppLogger::instance(), &AppLogger::lineAdded, this, [&](const LogLine& line) {
            if (line.message.contains("cannot be claimed")) said << line.message;
        });
        StateScope scope;
        QObject view;
        root_state::setRootStateRef(&scope, &view);
        QCOMPARE(scheduledAfterStart(), 1);
        QSignalSpy minutes(TaskScheduler::instance().runner(), &CronRunner::minuteChecked);
        QVERIFY(QTest::qWaitFor([&] { return minutes.count() >= 2; }, 10000));
        TaskScheduler::instance().runner()->close();
        disconnect(watch);
        QVERIFY(!said.isEmpty());
        if (onlyScheduler) {
            QVERIFY(said.first().contains("it runs here"));
            QVERIFY(QTest::qWaitFor([&] { return QFile::exists(root + "/dst/a.txt"); }, 30000));
            QVERIFY(QTest::qWaitFor([&] { return !awaitTask(History::getHistoryOfJob(id)).isEmpty(); }, 30000));
        } else {
            QVERIFY(said.first().contains("this one does not"));
            QTest::qWait(500);
            QVERIFY(awaitTask(History::getHistoryOfJob(id)).isEmpty());
        }
        QVERIFY(runsEnded(scope));
    }

    // A scheduled run that cannot start leaves a history row that says why, and the user reads it in the
    // desktop notification, as a run started by hand is told.
    void aRefusedScheduledRunIsRecordedAndTold() {
        QList<job_run::CompletionNotice> notices;
        // Only this job's: a notice of an earlier test's run may still be due.
        job_run::setCompletionNotifier([&](job_run::CompletionNotice n) -> QCoro::Task<void> {
            if (n.title == "Dashed") notices << n;
            co_return;
        });
        Job refused = job("Dashed", dumpJson(scheduleDoc("")), connection);
        refused.srcRemote.set(QStringLiteral("-n"));  // a local folder is written from "/": a remote's name can begin so
        refused.id.set(insert(refused));
        StateScope scope;
        QObject view;
        root_state::setRootStateRef(&scope, &view);
        QCOMPARE(scheduledAfterStart(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 10000));
        TaskScheduler::instance().runner()->close();
        QTest::qWait(300);
        job_run::setCompletionNotifier(nullptr);
        const QList<History> rows = awaitTask(History::getHistoryOfJob(*refused.id.value()));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().status.valueOr(""), QString("error"));
        QCOMPARE(rows.first().executionType.valueOr(-1), 1);
        QVERIFY2(rows.first().failureDetails.valueOr("").contains("starts with \"-\""),
                 qPrintable(rows.first().failureDetails.valueOr("")));
        QCOMPARE(notices.first().title, QString("Dashed"));
        QVERIFY2(notices.first().body.startsWith("The job cannot run: "), qPrintable(notices.first().body));
        root_state::setRootStateRef(nullptr, nullptr);
    }

    // A scheduled first run of a bidirectional job, which has no common state of its two sides yet: the run does
    // not start, and it says so where an ended run shows: a history row, the job's last execution, a finished
    // group in the jobs area and the notification (whose details open that group), each saying that it needs a
    // run with --resync and how to start one, around the engine's words.
    void aScheduledFirstBidirectionalRunSaysItNeedsAResync() {
        QList<job_run::CompletionNotice> notices;
        job_run::setCompletionNotifier([&](job_run::CompletionNotice n) -> QCoro::Task<void> {
            if (n.title == "Both ways") notices << n;
            co_return;
        });
        Job both = everyMinute("Both ways", freshTree("both-ways"), "other");
        both.type.set(Job::kTypeBisync);
        QVERIFY(QDir().mkpath(engine.dataDir() + "/both-ways/other"));
        const qint64 id = insert(both);
        StateScope scope;
        QObject view;
        root_state::setRootStateRef(&scope, &view);
        QCOMPARE(scheduledAfterStart(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 30000));
        TaskScheduler::instance().runner()->close();
        job_run::setCompletionNotifier(nullptr);
        const QString needs = "it needs one run with --resync. In the job manager select the job, press Run and choose "
                              "\"Run with --resync\".";
        QVERIFY2(notices.first().body.contains(needs) && notices.first().body.contains("Must run --resync"),
                 qPrintable(notices.first().body));
        QVERIFY2(notices.first().payload.startsWith("job/-"), qPrintable(notices.first().payload));
        const QList<History> rows = awaitTask(History::getHistoryOfJob(id));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().status.valueOr(""), QString("error"));
        QVERIFY2(rows.first().failureDetails.valueOr("").contains(needs), qPrintable(rows.first().failureDetails.valueOr("")));
        QVERIFY(QTest::qWaitFor([&] { return !awaitTask(Job::get(id)).lastExecution.valueOr("").isEmpty(); }, 10000));
        // The jobs area's group, stored under the notification's payload for its details.
        JobGroupInfoRef listed;
        for (const JobGroupInfoRef& g : scope.read(coreTransferredProvider)->state())
            if (g->jobGroupIdString == notices.first().payload) listed = g;
        QVERIFY(listed);
        QVERIFY(listed->finished);
        QCOMPARE(listed->jobId.value_or(-1), id);
        QVERIFY(listed->failure && listed->failure->contains(needs));
        QVERIFY(awaitTask(DbJobGroupInfo::getByJobGroupIdString(notices.first().payload)).has_value());
        QVERIFY(runsEnded(scope));
    }

    // A scheduled run whose engine is gone: every minute's run leaves a history row that says why it did not
    // happen, the user is told once in the desktop notification, and no network-error dialog opens.
    void aScheduledRunWithoutItsEngineIsRecordedAndToldOnce() {
        class DialogRecorder : public UserNoticePresenter {
        public:
            QStringList dialogs;
            void showNetworkErrorDialog(StateScope*, QObject*, const QString& message) override { dialogs << message; }
            void showTooManyOpenFilesDialog() override {}
        } presenter;
        user_notice::install(&presenter);
        QList<job_run::CompletionNotice> notices;
        job_run::setCompletionNotifier([&](job_run::CompletionNotice n) -> QCoro::Task<void> {
            if (n.title == "Engineless") notices << n;
            co_return;
        });
        auto gone = std::make_shared<ConnectionInfo>(*ConnectionController::instance().selected());
        gone->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort());
        gone->resetControllers();
        ConnectionController::instance().setSelectedForTests(gone);
        const qint64 id = insert(everyMinute("Engineless", freshTree("engineless"), "dst"));
        StateScope scope;
        QObject view;
        root_state::setRootStateRef(&scope, &view);
        QCOMPARE(scheduledAfterStart(), 1);
        QVERIFY(QTest::qWaitFor([&] { return awaitTask(History::getHistoryOfJob(id)).size() >= 3; }, 30000));
        TaskScheduler::instance().runner()->close();
        QTest::qWait(500);
        job_run::setCompletionNotifier(nullptr);
        user_notice::install(nullptr);
        root_state::setRootStateRef(nullptr, nullptr);
        for (const History& row : awaitTask(History::getHistoryOfJob(id))) {
            QCOMPARE(row.status.valueOr(""), QString("error"));
            QCOMPARE(row.executionType.valueOr(-1), 1);
            QVERIFY2(row.failureDetails.valueOr("").startsWith("the engine did not take it ("),
                     qPrintable(row.failureDetails.valueOr("")));
        }
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().body.startsWith("The job cannot run: the engine did not take it ("),
                 qPrintable(notices.first().body));
        QVERIFY2(!notices.first().body.contains("OperationStatus"), qPrintable(notices.first().body));
        QVERIFY2(presenter.dialogs.isEmpty(), qPrintable(presenter.dialogs.join('\n')));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kSchedulerChildVariable)) return runSchedulerInChild();
    TestTaskScheduler test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_task_scheduler.moc"
