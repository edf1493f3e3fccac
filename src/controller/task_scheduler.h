#pragma once
// The job scheduler: saved jobs whose configuration document turns their schedule on run by themselves, with
// their child jobs, on the whole minutes that their five schedule fields name, for as long as Tidewell runs.
//
// `TaskScheduler` reads the parent jobs of the selected connection and hands one task per scheduled job to
// its `CronRunner`; a reschedule closes that runner and builds a new one from what is stored, so that what
// runs is what is stored. Every window of the application runs its own scheduler for the connection it has
// selected; a firing first claims its job's minute in a folder of the program's own data that all windows
// share (one folder per database file), so that two windows on one connection run a job once per minute, not
// twice. Until it is started, a reschedule does nothing.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "db/job.h"
#include "util/schedule_util.h"

namespace task_scheduler {
// What claiming a job's minute gave.
enum class Claim {
    won,    // this process runs the job at this minute
    taken,  // another process claimed it first
    failed  // the claim could not be made (the folder cannot be written): nothing is known
};
// Claims the run of job `jobId` at `minute` for this process among all processes that share `folder`: `won`
// for the first claim of that job and minute, `taken` for every later one. Now and then (not at every claim)
// the claims older than a few minutes are removed. `error` receives why a claim failed. A claim names its
// minute in universal time.
Claim claimMinute(const QString& folder, qint64 jobId, const QDateTime& minute, QString* error = nullptr);
// The claims folder of the database in `databaseFolder`, in the program's own data folder.
QString claimsFolderFor(const QString& databaseFolder);

// A field that is exactly one range with a step ("0-30/15") as the list of its values ("0,15,30"); the empty
// text when the end is below the start. Any other text, and a step of 0, unchanged.
QString expandRange(const QString& text);
}  // namespace task_scheduler

// The schedule of one job as the scheduler reads it; empty fields read as "*".
struct TaskSchedule {
    bool enableScheduling = false;
    QString minutes = QStringLiteral("*");
    QString hours = QStringLiteral("*");
    QString daysOfWeek = QStringLiteral("*");
    QString daysOfMonth = QStringLiteral("*");
    QString months = QStringLiteral("*");
    // minutes, hours, days of the month, months, days of the week, joined with single blanks.
    QString cronText() const;
};

// The time the scheduler goes by. Tests run it faster than the wall clock.
class SchedulerClock {
public:
    virtual ~SchedulerClock() = default;
    virtual QDateTime now() const = 0;
    // How many milliseconds of real time pass until the clock shows `time`.
    virtual qint64 msUntil(const QDateTime& time) const = 0;
};
// The local wall clock.
class SystemClock : public SchedulerClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 msUntil(const QDateTime& time) const override { return now().msecsTo(time); }
};
// The local wall clock set off so that the first whole minute after it is first read comes `leadMs` later,
// then going at the wall clock's pace: the real executable under test waits seconds for its first
// scheduled minute, not up to a minute (start-up takes it from TIDEWELL_SCHEDULER_LEAD_MS).
class LeadClock : public SchedulerClock {
public:
    explicit LeadClock(qint64 leadMs);
    QDateTime now() const override;
    qint64 msUntil(const QDateTime& time) const override { return now().msecsTo(time); }

private:
    qint64 leadMs_;
    mutable std::optional<qint64> offsetMs_;  // from the wall clock, fixed at the first read
};

// Runs tasks at every whole minute of its clock whose local time matches their cron text, each at most once
// per minute. The minutes are instants, each read on its own local clock: on the night the clock goes back both
// passes of the repeated hour are checked, each once, and in spring the hour the clock skips has no minute.
// It wakes only while it holds tasks; closing it drops its tasks and its wake-up.
class CronRunner : public QObject {
    Q_OBJECT
public:
    explicit CronRunner(std::shared_ptr<SchedulerClock> clock, QObject* parent = nullptr);
    // The start of the local minute that holds `time` (seconds and milliseconds of its local clock dropped).
    static QDateTime minuteOf(const QDateTime& time);
    // Throws schedule_util::ScheduleFormatError for a text the matcher refuses.
    void add(const QString& cronText, std::function<void()> task);
    void close();
    int taskCount() const { return int(tasks_.size()); }
    bool isClosed() const { return closed_; }

signals:
    // A minute was checked (tests follow the clock through it).
    void minuteChecked(const QDateTime& minute);

private:
    void arm();
    void wake();
    struct Entry {
        schedule_util::CronExpression when;
        std::function<void()> task;
    };
    std::shared_ptr<SchedulerClock> clock_;
    std::vector<Entry> tasks_;
    QTimer timer_;
    QDateTime nextMinute_;
    QDateTime lastRun_;
    bool closed_ = false;
};

class TaskScheduler : public QObject {
    Q_OBJECT
public:
    static TaskScheduler& instance();
    // A fresh scheduler (tests), not started, on the given clock (none: the wall clock).
    static void resetForTests(std::shared_ptr<SchedulerClock> clock = nullptr);

    // One pass: reads the jobs and adds the tasks of the scheduled ones to the current runner. A pass that a
    // reschedule overtakes while it reads adds nothing. Marks the scheduler started.
    QCoro::Task<void> startScheduler();
    // Closes the current runner, makes a new one and starts a pass without waiting. Does nothing before the
    // scheduler was started.
    void rescheduleTasks();
    bool isStarted() const { return started_; }

    // The parent jobs of the selected connection (none selected: the jobs without a connection).
    static QCoro::Task<QList<Job>> readJobs();
    // The job's schedule; none without a configuration document. Throws for a document that is not an object
    // or schedule values that are not texts.
    static std::optional<TaskSchedule> loadSchedule(const Job& job);

    const QList<Job>& jobs() const { return jobs_; }
    CronRunner* runner() const { return runner_; }

    // Whether no other window's scheduler can run this process's jobs (start-up sets it; none: there may be
    // others). A claim that cannot be made runs the job only then, so that it is neither missed by the only
    // window nor run twice where there are several.
    void setIsOnlyScheduler(std::function<bool()> isOnly) { isOnlyScheduler_ = std::move(isOnly); }

signals:
    // A pass has added its tasks to the runner.
    void scheduled(int taskCount);

private:
    explicit TaskScheduler(std::shared_ptr<SchedulerClock> clock);
    static QCoro::Task<void> fire(Job job, QDateTime minute);
    bool isOnlyScheduler() const { return isOnlyScheduler_ && isOnlyScheduler_(); }

    std::shared_ptr<SchedulerClock> clock_;
    QList<Job> jobs_;
    QPointer<CronRunner> runner_;
    bool started_ = false;
    std::function<bool()> isOnlyScheduler_;
};
