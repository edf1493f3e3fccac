#include "controller/task_scheduler.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

#include "base/json.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/connection_controller.h"
#include "controller/job_runner.h"
#include "db/database_provider.h"
#include "platform/private_files.h"
#include "util/dprint.h"

namespace task_scheduler {
namespace {
constexpr auto kClaimStampFormat = "yyyyMMddHHmm";
// Claims older than this are of no use to anyone: every window has fired that minute long ago.
constexpr int kClaimKeptMinutes = 5;
// The claims folder is looked through for old claims at most this often (in the scheduler's minutes).
constexpr int kPruneEveryMinutes = 10;

void pruneClaims(const QString& folder, const QDateTime& minute) {
    // The minute of the last look per folder: a clock set back looks again.
    static QHash<QString, QDateTime> lastPrune;
    const QDateTime last = lastPrune.value(folder);
    if (last.isValid() && minute >= last && last.secsTo(minute) < kPruneEveryMinutes * 60) return;
    lastPrune.insert(folder, minute);
    QDir dir(folder);
    const QString oldest = minute.addSecs(-kClaimKeptMinutes * 60).toUTC().toString(QLatin1String(kClaimStampFormat));
    for (const QString& name : dir.entryList(QDir::Files)) {
        const QString taken = name.section(QLatin1Char('-'), 1);
        if (taken.size() == oldest.size() && taken < oldest) dir.remove(name);
    }
}
}  // namespace

Claim claimMinute(const QString& folder, qint64 jobId, const QDateTime& minute, QString* error) {
    if (!private_files::makeFolder(folder)) {
        if (error) *error = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return Claim::failed;
    }
    // In universal time: the two passes of an hour that the local clock repeats are two minutes to claim.
    const QString stamp = minute.toUTC().toString(QLatin1String(kClaimStampFormat));
    QFile claim(QDir(folder).filePath(QStringLiteral("%1-%2").arg(jobId).arg(stamp)));
    // Made only when it does not exist yet, in one step of the file system: one process wins.
    Claim result = Claim::won;
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Not made because it is there: another window has it. Not made for any other reason: nobody knows.
        if (claim.exists()) {
            result = Claim::taken;
        } else {
            if (error) *error = claim.errorString();
            return Claim::failed;
        }
    }
    claim.close();
    pruneClaims(folder, minute);
    return result;
}

QString claimsFolderFor(const QString& databaseFolder) {
    const QByteArray file = QDir(databaseFolder).absoluteFilePath(database_provider::kFileName).toUtf8();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex().left(16));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("schedule-claims/") + name);
}

QString expandRange(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return text;
    const qint64 from = m.captured(1).toLongLong(), to = m.captured(2).toLongLong(), step = m.captured(3).toLongLong();
    if (step <= 0) return text;
    QStringList values;
    // Values far beyond any field's range add nothing a cron field could use.
    for (qint64 v = from; v <= to && v <= 1000; v += step) values << QString::number(v);
    return values.join(QLatin1Char(','));
}
}  // namespace task_scheduler

QString TaskSchedule::cronText() const {
    return QStringList{minutes, hours, daysOfMonth, months, daysOfWeek}.join(QLatin1Char(' '));
}

LeadClock::LeadClock(qint64 leadMs) : leadMs_(std::clamp<qint64>(leadMs, 1, 59999)) {}

QDateTime LeadClock::now() const {
    const QDateTime wall = QDateTime::currentDateTime();
    if (!offsetMs_) {
        const QDateTime nextMinute = CronRunner::minuteOf(wall).addSecs(60);
        offsetMs_ = wall.msecsTo(nextMinute.addMSecs(-leadMs_));
    }
    return wall.addMSecs(*offsetMs_);
}

// ---- the cron runner --------------------------------------------------------------------------------------

namespace {
int waitMs(qint64 ms) {
    return int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000));
}
}  // namespace

CronRunner::CronRunner(std::shared_ptr<SchedulerClock> clock, QObject* parent) : QObject(parent), clock_(std::move(clock)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CronRunner::wake);
}

void CronRunner::add(const QString& cronText, std::function<void()> task) {
    if (closed_) return;
    tasks_.push_back(Entry{schedule_util::CronExpression::parse(cronText), std::move(task)});
    if (!timer_.isActive()) arm();
}

void CronRunner::close() {
    closed_ = true;
    timer_.stop();
    tasks_.clear();
}

QDateTime CronRunner::minuteOf(const QDateTime& time) {
    // The local clock of this very instant: in the hour that the clock repeats, the date and time of day alone
    // would name two instants.
    const QDateTime local = time.toLocalTime();
    const qint64 intoMinute = local.time().second() * 1000 + local.time().msec();
    return QDateTime::fromMSecsSinceEpoch(time.toMSecsSinceEpoch() - intoMinute);
}

void CronRunner::arm() {
    if (closed_ || tasks_.empty()) return;
    nextMinute_ = minuteOf(clock_->now()).addSecs(60);
    timer_.start(waitMs(clock_->msUntil(nextMinute_)));
}

void CronRunner::wake() {
    const QDateTime now = clock_->now();
    if (now < nextMinute_) {
        // Woken a little early: wait out the rest of the minute.
        timer_.start(waitMs(clock_->msUntil(nextMinute_)));
        return;
    }
    const QDateTime minute = minuteOf(now);
    if (minute != lastRun_) {
        lastRun_ = minute;
        // A task may close this runner (a firing that reschedules): run over a copy.
        const std::vector<Entry> due = tasks_;
        for (const Entry& e : due) {
            if (closed_) break;
            if (e.when.matches(minute)) e.task();
        }
        emit minuteChecked(minute);
    }
    arm();
}

// ---- the scheduler ----------------------------------------------------------------------------------------

namespace {
std::unique_ptr<TaskScheduler>& schedulerSlot() {
    static std::unique_ptr<TaskScheduler> s;
    return s;
}

// A field as the cron matcher takes it: "*" for the empty field, else the list of the values that the one
// schedule reader (the same as the wizard's and the previews') finds in it; a field that reader refuses
// throws.
QString scheduleText(const Json& doc, const char* key, int min, int max) {
    if (!doc.contains(key) || doc.at(key).is_null()) return QStringLiteral("*");
    const Json& v = doc.at(key);
    if (!v.is_string()) throw std::runtime_error(std::string("The schedule value \"") + key + "\" is not a text");
    const QString text = fromStd(v.get<std::string>()).trimmed();
    if (text.isEmpty()) return QStringLiteral("*");
    QStringList values;
    try {
        for (int value : schedule_util::parseField(text, min, max)) values << QString::number(value);
    } catch (const schedule_util::ScheduleFormatError& e) {
        throw std::runtime_error(std::string("The schedule value \"") + key + "\" cannot be read: " + e.what());
    }
    return values.join(QLatin1Char(','));
}
}  // namespace

TaskScheduler::TaskScheduler(std::shared_ptr<SchedulerClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()), runner_(new CronRunner(clock_, this)) {}

TaskScheduler& TaskScheduler::instance() {
    if (!schedulerSlot()) schedulerSlot().reset(new TaskScheduler(nullptr));
    return *schedulerSlot();
}

void TaskScheduler::resetForTests(std::shared_ptr<SchedulerClock> clock) {
    schedulerSlot().reset(new TaskScheduler(std::move(clock)));
}

QCoro::Task<QList<Job>> TaskScheduler::readJobs() {
    const ConnectionRef selected = ConnectionController::instance().selected();
    const std::optional<QString> name = selected ? std::optional<QString>(selected->displayName) : std::nullopt;
    const QList<Job> all = co_await Job::getAll();
    QList<Job> jobs;
    for (const Job& job : all) {
        if (job.isChildJob.value() == std::optional<QString>(QStringLiteral("true"))) continue;
        if (job.connectionName.value() != name) continue;
        jobs << job;
    }
    co_return jobs;
}

std::optional<TaskSchedule> TaskScheduler::loadSchedule(const Job& job) {
    const QString text = job.configJson.valueOr(QString());
    if (text.isEmpty()) return std::nullopt;
    Json doc;
    try {
        doc = parseJson(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("The configuration document cannot be read: ") + e.what());
    }
    if (!doc.is_object()) throw std::runtime_error("The configuration document is not a JSON object");
    TaskSchedule s;
    if (doc.contains("enableScheduling") && !doc.at("enableScheduling").is_null()) {
        if (!doc.at("enableScheduling").is_boolean()) throw std::runtime_error("\"enableScheduling\" is not a flag");
        s.enableScheduling = doc.at("enableScheduling").get<bool>();
    }
    s.minutes = scheduleText(doc, "minutes", 0, 59);
    s.hours = scheduleText(doc, "hours", 0, 23);
    s.daysOfWeek = scheduleText(doc, "daysOfWeek", 0, 6);
    s.daysOfMonth = scheduleText(doc, "daysOfMonth", 1, 31);
    s.months = scheduleText(doc, "months", 1, 12);
    return s;
}

QCoro::Task<void> TaskScheduler::startScheduler() {
    started_ = true;
    dprint::appLogInfo(QStringLiteral("Starting scheduler..."));
    // The runner in place when the pass began: a reschedule while the jobs are read replaces it, and then this
    // pass adds nothing (the reschedule's own pass does).
    const QPointer<CronRunner> runner = runner_;
    const QPointer<TaskScheduler> self(this);
    QList<Job> jobs;
    try {
        jobs = co_await readJobs();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("The scheduler cannot read the saved jobs: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || !runner || runner != runner_ || runner->isClosed()) co_return;
    jobs_ = jobs;
    for (const Job& job : jobs) {
        const QString title = job.title.valueOr(QString());
        try {
            const std::optional<TaskSchedule> schedule = loadSchedule(job);
            if (!schedule || !schedule->enableScheduling) continue;
            const QString cron = schedule->cronText();
            dprint::appLog(QStringLiteral("debug"), QStringLiteral("Cron schedule: ") + cron);
            const std::shared_ptr<SchedulerClock> clock = clock_;
            runner->add(cron, [job, clock] {
                task::startDetached(fire(job, CronRunner::minuteOf(clock->now())), "a scheduled job");
            });
        } catch (const std::exception& e) {
            // One unreadable schedule does not keep the jobs after it from running.
            dprint::appLogWarning(QStringLiteral("The schedule of the job \"%1\" cannot be read, the job is not scheduled: %2")
                                      .arg(title, QString::fromUtf8(e.what())));
        }
    }
    emit scheduled(runner->taskCount());
}

void TaskScheduler::rescheduleTasks() {
    if (!started_) return;
    dprint::appLogInfo(QStringLiteral("Rescheduling all tasks..."));
    if (runner_) {
        runner_->close();
        runner_->deleteLater();
    }
    runner_ = new CronRunner(clock_, this);
    task::startDetached(startScheduler(), "rescheduling the jobs");
}

QCoro::Task<void> TaskScheduler::fire(Job job, QDateTime minute) {
    StateScope* root = root_state::rootStateRef();
    if (!root) {
        dprint::appLogError(QStringLiteral("A scheduled job fired before the main page exists; nothing was run"));
        co_return;
    }
    QString folder;
    try {
        folder = task_scheduler::claimsFolderFor(database_provider::getDatabasePath());
    } catch (const std::exception& e) {
        dprint::appLogWarning(QStringLiteral("The schedule claims have no folder: ") + QString::fromUtf8(e.what()));
    }
    // Another window on the same connection may have run it in this minute already.
    const QString title = job.title.valueOr(QString());
    QString error = QStringLiteral("no folder for the claims");
    const task_scheduler::Claim claim = folder.isEmpty() ? task_scheduler::Claim::failed
                                                         : task_scheduler::claimMinute(folder, job.id.valueOr(-1), minute, &error);
    if (claim == task_scheduler::Claim::taken) {
        dprint::appLogInfo(QStringLiteral("Job \"%1\" runs in another window at this minute").arg(title));
        co_return;
    }
    if (claim == task_scheduler::Claim::failed) {
        if (!instance().isOnlyScheduler()) {
            dprint::appLogError(QStringLiteral("The run of job \"%1\" at this minute cannot be claimed (%2); another "
                                               "window may run it, so this one does not")
                                    .arg(title, error));
            co_return;
        }
        dprint::appLogWarning(QStringLiteral("The run of job \"%1\" at this minute cannot be claimed (%2); no other "
                                             "window runs jobs, so it runs here")
                                  .arg(title, error));
    }
    dprint::appLogInfo(QStringLiteral("Task running for job: ") + job.title.valueOr(QString()));
    const QList<Job> children = co_await Job::getChildJobs(job);
    QList<Job> runs{job};
    runs << children;
    for (const Job& run : runs) {
        try {
            job_run::runSync(run, root, job_run::RunSyncOptions{.scheduledRun = true});
        } catch (const job_run::RunAlreadyRunning&) {
            // The run of an earlier minute (or of another window, or one started by hand) is still under way:
            // this minute's run is left out, which is no failure of the job.
            dprint::appLogInfo(QStringLiteral("Job \"%1\" is still running: its run at this minute is left out")
                                   .arg(run.title.valueOr(QString())));
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("The scheduled run of \"%1\" could not start: %2")
                                    .arg(run.title.valueOr(QString()), QString::fromUtf8(e.what())));
            job_run::reportRefusedRun(run, root, QString::fromUtf8(e.what()), true);
        }
    }
}
