#pragma once
// The job manager: the saved jobs of the connection selected when it opened, one row per main job (and its
// child jobs, one per further destination, when expanded). The user adds, edits, duplicates, deletes, dry-runs
// and runs a job, looks at its schedule and its run history, and exports or imports every saved job through a
// folder of a remote.
//
// The wizard, the dry run, the schedule view and the remote pickers are other screens: the manager reaches
// them through `JobManager::hooks()`, which start-up sets (a hook left empty does nothing).

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

#include "db/history.h"
#include "db/job.h"
#include "model/connection_info.h"
#include "model/file_item.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class StateScope;

// The table's rows: main jobs and the child jobs of expanded ones.
class JobListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { expand, name, source, destination, upcoming, lastExecution, created, history, columnCount_ };
    // The name cell's parts: the remotes of its icon row (source, then each destination), whether the job
    // runs both ways, and whether its schedule is on (the repeat icon).
    enum Role { RemotesRole = Qt::UserRole + 1, BidirectionalRole, ScheduledRole };
    // Where the name cell draws its repeat icon, for a cell at `cell`.
    static QRect repeatIconRect(const QRect& cell);
    JobListModel(QObject* context, QObject* parent = nullptr);
    void setRows(QList<Job> rows, QList<Job> all, qint64 selectedId, QList<qint64> expanded);
    const QList<Job>& rows() const { return rows_; }
    // The newest run of each job, by job id: a failed one reads under the last execution with its reason.
    void setLatestRuns(QHash<qint64, History> latest);

    // "yyyy-MM-dd HH:mm" of the next run, "Unscheduled" without a schedule, empty when none comes.
    static QString upcomingText(const QObject* context, const Job& job);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QObject* context_;
    QList<Job> rows_;
    QList<Job> all_;
    qint64 selectedId_ = -1;
    QList<qint64> expanded_;
    QHash<qint64, History> latest_;
};

// The month that the schedule view opens on; the manager keeps the last choice for its whole life.
struct ScheduleViewState {
    int monthIndex = 0;
    QDate focusedDay;
};

// What the remote picker is asked for.
struct RemotePickRequest {
    QString title;
    bool pickFolder = true;      // false: a file
    QString extension;           // of the files offered in file mode, ".json"
};

class JobManager : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Opens the job wizard: no job to add one, else to edit it; `refresh` rereads the list after a save.
        std::function<void(QWidget* context, std::optional<Job> job, std::function<void()> refresh)> openJobWizard;
        // Opens the dry run of the job and its child jobs.
        std::function<void(QWidget* context, Job job, QList<Job> children)> openDryRun;
        // Opens the schedule view of the job's five schedule fields and their coming run times, on the month
        // tab `view.monthIndex` and the month of `view.focusedDay`; a month chosen in it is reported to
        // `onMonthSelected` with its index and first day.
        std::function<void(QWidget* context, Job job, QList<QDateTime> runTimes, ScheduleViewState view,
                           std::function<void(int monthIndex, QDate focusedDay)> onMonthSelected)>
            openScheduleView;
        // Lets the user choose a folder or a file on a remote of the selected engine; none when cancelled.
        std::function<QCoro::Task<std::optional<FileItem>>(QWidget* context, RemotePickRequest request)> pickRemote;
        // Rebuilds the job schedule after the stored jobs changed.
        std::function<void()> rescheduleJobs;
        // Asks for the export's file name; none when cancelled (the default asks in a dialog).
        std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> askExportFileName;
    };
    static Hooks& hooks();

    // Opens the manager on `context`'s window, with `jobId` selected; returns the manager at once.
    static JobManager* show(QWidget* context, StateScope* scope, std::optional<qint64> jobId = std::nullopt);

    JobManager(StateScope* scope, std::optional<qint64> jobId, QWidget* parent = nullptr);

    // Rereads every job (with the progress indicator); the wizard's refresh callback.
    void refreshJobs();
    QCoro::Task<void> readJobs();

    const QList<Job>& allJobs() const { return allJobs_; }
    const QList<Job>& visibleJobs() const { return visibleJobs_; }
    std::optional<Job> selectedJob() const;
    qint64 selectedJobId() const { return selectedJobId_; }
    bool isLoading() const { return isLoading_; }
    // The selected job runs: an engine job of it is followed here, or a run of it (or of a child job) is under
    // way in this or another window.
    bool isRunning() const;
    // The followed engine jobs whose group runs the selected job or one of its child jobs.
    QList<qint64> runningEngineJobIds() const;

    // The row actions.
    void handleRowTap(int row);
    void toggleExpand(qint64 jobId);
    QCoro::Task<void> duplicateSelected();
    // Deletes the selected job with its child jobs and their history (after the question).
    void deleteSelected();
    QCoro::Task<void> deleteSelectedNow();
    // Run: the question when it runs already, the resync question for a bidirectional job, then the run.
    QCoro::Task<void> handleRun();
    QCoro::Task<void> exportData();
    QCoro::Task<void> importData();
    // The history dialog of the row's family, on the row's own tab.
    void openHistory(int row);

    // The title a duplicate of `title` takes among `titles` (every stored job).
    static QString duplicateTitle(const QString& title, const QStringList& titles);

    QTableView* table() const { return table_; }
    JobListModel* model() const { return model_; }
    QPushButton* runButton() const { return run_; }
    QList<QPushButton*> actionButtons() const { return actions_; }

    // How long Proceed waits for the engine to stop a running job before the new run starts anyway.
    static inline int stopWaitMs = 30000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void jobsRead();
    void runStarted();

private:
    void updateView();
    QList<Job> childrenOf(const Job& job) const;
    void rescheduleJobs();
    QCoro::Task<void> runNow(Job job, QList<Job> children, bool withResync);
    // Reads the newest run of every job of `jobs` for the last-execution column.
    QCoro::Task<void> readLatestRuns(QList<Job> jobs);

    StateScope* scope_;
    ConnectionRef currentConnection_;
    ScheduleViewState scheduleView_;  // no choice yet: a view opens on its first month
    QList<Job> allJobs_;
    QList<Job> visibleJobs_;
    QList<qint64> expandedJobIds_;
    qint64 selectedJobId_ = -1;
    bool isLoading_ = true;
    QStackedWidget* stack_ = nullptr;
    QTableView* table_ = nullptr;
    JobListModel* model_ = nullptr;
    QPoint lastPress_;  // in the table's viewport
    void openScheduleView(const Job& job);
    QPushButton* run_ = nullptr;
    QList<QPushButton*> actions_;
};
