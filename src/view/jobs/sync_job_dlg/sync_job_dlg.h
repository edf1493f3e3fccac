#pragma once
// The job wizard: the modal dialog in which the user defines a one-way or bidirectional sync job in up to
// four steps (storage, advanced settings, filtering, scheduling), and then saves it, saves it to the job
// list, runs it at once or dry-runs it. It keeps every value in its own state until a save writes the job's
// rows.

#include <QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "db/job.h"
#include "model/file_item.h"
#include "model/job_config.h"
#include "view/jobs/sync_job_dlg/filter_tree_node.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QTreeView;
class QVBoxLayout;
class SchedulingWidget;
class StateScope;

enum class SyncJobDlgType { add, edit, standalone };
// "SyncJobDlgType." and the value's name.
QString syncJobDlgTypeText(SyncJobDlgType type);

// What the wizard needs of the screens around it; app_views sets them.
struct SyncJobDlgHooks {
    // The remote and the path of the selected tab of explorer panel `panel`; two empty texts without a tab.
    std::function<std::pair<QString, QString>(int panel)> currentRemoteAndPath;
    // The number of explorer panels the main window shows, 1 or 2.
    std::function<int()> panelCount;
    // The remote folder picker: opened with a remote to preselect (empty: none) and an initial path; the
    // chosen folder (its Remote and Path are read), or none when cancelled.
    std::function<QCoro::Task<std::optional<FileItem>>(QWidget* context, QString remote,
                                                       std::optional<QString> path)>
        pickFolder;
    // Rebuilds the job schedule after a save (the task scheduler's rescheduleTasks).
    std::function<void()> rescheduleTasks;
    // Opens the job manager with a job selected (after Save to Jobs).
    std::function<void(QWidget* context, qint64 jobId)> showJobManager;
};

// An additional destination: one child job.
struct AdditionalDestination {
    QString remote;
    QString path;
    std::optional<qint64> jobId;  // the stored child row it was loaded from
};

// How the wizard opens: its mode, the saved job to edit, the explorer panel that presets the source, and what
// to call after every successful save.
struct SyncJobDlgShowOptions {
    SyncJobDlgType dlgType = SyncJobDlgType::add;
    std::optional<Job> job = std::nullopt;
    int panelIndex = 0;
    std::function<void()> refreshJobs = nullptr;
};

class SyncJobDlg : public QDialog {
    Q_OBJECT
  public:
    using ShowOptions = SyncJobDlgShowOptions;
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 610;
    static constexpr int kMaxNameLength = 80;

    SyncJobDlg(StateScope* scope, ShowOptions options, QWidget* parent = nullptr);
    ~SyncJobDlg() override;

    // The entry point: opens the wizard on `context`'s window and returns at once; a click outside closes it
    // like Cancel. In edit mode the job is loaded first. The wizard is deleted once closed.
    using QWidget::show;
    static SyncJobDlg* show(QWidget* context, StateScope* scope, ShowOptions options = {});
    static SyncJobDlgHooks& hooks();

    // Edit mode: reads the job's document and destinations into the state; false when it could not.
    QCoro::Task<bool> loadJobData();

    int currentStep() const { return currentStep_; }
    int stepCount() const { return stepCount_; }
    bool visitedStep(int step) const { return visited_[step - 1]; }
    void goToStep(int step);  // a tap on the step indicator
    SyncJobDlgType dlgType() const { return options_.dlgType; }

    // The document of the current state; throws std::invalid_argument naming a number field that holds no
    // whole number.
    QString buildConfigJson();
    // Reads a document into the state; false without one. Throws for a document that cannot be read.
    bool loadConfigJson(const std::optional<QString>& text);
    const JobConfig& config() const { return config_; }
    const QList<AdditionalDestination>& additionalDestinations() const { return destinations_; }
    const QList<FilterTreeNode>& filterTree() const;
    QLineEdit* nameField() const { return nameEdit_; }

    // The rows of the job as the state gives them: the main row and one child per additional destination.
    struct Rows {
        Job main;
        QList<Job> children;
    };
    enum class RowsFor { save, standaloneRun, dryRun };
    Rows buildRows(RowsFor purpose, const QString& now);
    // What prevents a save or a run (no source, no destination, a destination that is the source or, for a
    // bidirectional sync, lies inside it or holds it); none when nothing does.
    std::optional<QString> storageProblem() const;

    // The sequences of the action row.
    QCoro::Task<void> save();
    QCoro::Task<void> saveToJobs();
    void runJob();
    void performDryRun();
    // Ends with the main row's id, or none when nothing was saved (the user has been told why).
    QCoro::Task<std::optional<qint64>> saveJob();

  signals:
    // The state changed and the wizard was redrawn.
    void rebuilt();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void initState();
    void initializeTabInfo();
    void buildFrame();
    QWidget* buildConfigureStorage();
    QWidget* buildAdvancedSettings();
    QWidget* buildFilterSettings();
    QWidget* buildSchedulingStep();
    QWidget* buildStepIndicators();
    QWidget* buildDialogActions();
    QWidget* buildSyncIconRow(int row);  // -2 source, -1 destination, i an additional destination
    QWidget* buildNumberSetting(const QString& title, const QString& subtitle, QLineEdit*& field);
    QWidget* buildCheckSetting(const QString& title, const QString& subtitle, QCheckBox*& box);
    void moveToStep(int step);  // Next and Previous: no step is marked as visited
    void rebuild();
    void rebuildStorageRows();
    void restoreDefaultSettings();
    void selectFolder(int row);
    void addDestination();
    void showErrorDialog(const QString& message);
    void resetScrollControllers();
    void fillFieldsFromState();
    // Schedule: `warning` shows why the check failed.
    bool validateSchedulingInputValues(bool warning);
    void previewSchedule();
    void selectMonth(int index);
    QString nowText() const;

    QPointer<StateScope> scope_;
    ShowOptions options_;
    int currentStep_ = 1;
    int stepCount_ = 4;
    std::array<bool, 4> visited_{true, false, false, false};
    std::optional<QString> connectionName_;
    JobConfig config_;
    QList<AdditionalDestination> destinations_;
    bool destinationsIncomplete_ = false;
    bool saving_ = false;

    // Widgets.
    QLineEdit* nameEdit_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::array<QScrollArea*, 3> scrolls_{};
    QVBoxLayout* indicatorLayout_ = nullptr;
    QWidget* indicator_ = nullptr;
    QVBoxLayout* storageRows_ = nullptr;
    QPushButton* addDestinationButton_ = nullptr;
    QRadioButton* oneWay_ = nullptr;
    QRadioButton* bidirectional_ = nullptr;
    QCheckBox* createEmptyDir_ = nullptr;
    QLabel* notice_ = nullptr;
    QLineEdit* transfers_ = nullptr;
    QLineEdit* multiThreadStreams_ = nullptr;
    QLineEdit* checkers_ = nullptr;
    QLineEdit* retries_ = nullptr;
    QCheckBox* checkSum_ = nullptr;
    QCheckBox* resync_ = nullptr;
    QCheckBox* force_ = nullptr;
    QWidget* resyncRow_ = nullptr;
    QWidget* forceRow_ = nullptr;
    QCheckBox* maxSizeEnabled_ = nullptr;
    QCheckBox* maxAgeEnabled_ = nullptr;
    QCheckBox* maxDepthEnabled_ = nullptr;
    QLineEdit* maxSize_ = nullptr;
    QLineEdit* maxAge_ = nullptr;
    QLineEdit* maxDepth_ = nullptr;
    FilterTreeModel* filterModel_ = nullptr;
    QTreeView* filterView_ = nullptr;
    QLineEdit* addPattern_ = nullptr;
    std::array<QLineEdit*, 5> scheduleFields_{};
    SchedulingWidget* scheduling_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveToJobsButton_ = nullptr;
    QPushButton* dryRunButton_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* runButton_ = nullptr;

    // The schedule preview.
    QList<QDateTime> runTimes_;
    QList<QDate> scheduleYears_;
    QList<QDate> scheduleMonths_;
    int selectedMonthIndex_ = 0;
    QDate focusedDay_;
};
