#pragma once
// The dry-run dialog: runs a job and then each of its child jobs through the engine with the dry-run flag,
// one after the other, shows a progress view while they run and then, per destination, what would be
// transferred and deleted, with the engine's messages on demand. An error in a job's log (or a job that
// cannot run) closes the dialog and shows the messages in a notice; no further job runs then. Cancel stops
// the engine's command that runs and runs no further job.

#include <QList>
#include <QPointer>
#include <memory>

#include "controller/dry_run.h"
#include "db/job.h"
#include "view/components/custom_dialog.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class StateScope;

class DryRunSyncDialog : public CustomDialog {
    Q_OBJECT
  public:
    DryRunSyncDialog(Job job, QList<Job> childJobs, StateScope* scope, QWidget* parent = nullptr);

    // Opens the dialog on `context` (a click outside does not close it), starts the dry run and returns at
    // once. The dialog is deleted once closed.
    using QWidget::show;
    static DryRunSyncDialog* show(QWidget* context, Job job, QList<Job> childJobs, StateScope* scope);
    // Opens the details table of one destination's log lines.
    static QDialog* showDetails(QWidget* context, const QStringList& logDetails);

    bool isRunning() const { return isRunning_; }
    bool isStopped() const { return state_->stopped; }
    // The summary of each destination in run order (one text per line, "See details" left out).
    QList<QStringList> summaryBlocks() const { return blocks_; }
    // The lines of one destination's summary.
    static QStringList summaryLines(QWidget* context, const dry_run::Result& result, const QString& dstFs);

  signals:
    // The summary is shown.
    void finishedRunning();

  private:
    struct RunState {
        bool stopped = false;
        // Cancel stops the engine's command of the job that runs.
        std::shared_ptr<API::CommandStop> command = std::make_shared<API::CommandStop>();
    };
    void start();
    void showResults(const QList<dry_run::SyncSetup>& setups, const QList<dry_run::Result>& stats);
    void cancel();

    Job job_;
    QList<Job> childJobs_;
    QPointer<StateScope> scope_;
    std::shared_ptr<RunState> state_ = std::make_shared<RunState>();
    bool isRunning_ = true;
    QStackedWidget* pages_ = nullptr;
    QVBoxLayout* resultLayout_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QList<QStringList> blocks_;
};
