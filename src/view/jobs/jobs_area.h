#pragma once
// The jobs area at the bottom of the main window: a "Transfer" tab with the followed and finished engine job
// groups and their files, and a "Log" tab with the in-memory log of engine calls (while the setting
// "kelvo.showJobStateLog" is on). A parent row expands into its files, cancels its engine job after a question,
// or, once finished, removes its stored group; a double click opens its source and destination.
//
// The transfer table takes new rows at most once per 400 ms, and always shows the rows of the last change in
// the end.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/job_transfer_provider.h"

class QLabel;
class QStackedWidget;
class QTableView;
class QToolButton;
class QHBoxLayout;
class StateScope;
class CustomTabItem;

// The transfer table's rows: `TransferJob`s of `jobTransferProvider`, 14 columns. Under a job that ended
// without success a reason row tells why, across the columns from "Job" on, so that the reason reads without
// hovering; `rows()` holds the `TransferJob`s alone and `rowAt` gives the one of a table row.
class JobTransferModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { expand, job, source, destination, status, startedAt, files, received, speed, progress, percentage,
                  timeLeft, jobId, action, columnCount_ };
    // The share done (a double) of a row with a progress bar; absent for the others.
    static constexpr int ProgressRole = Qt::UserRole + 1;

    // Marks the reason rows (a bool).
    static constexpr int ReasonRole = Qt::UserRole + 2;
    // `reasonOf` gives why a finished parent row's job failed (empty: no reason row).
    explicit JobTransferModel(QObject* context, std::function<int(qint64)> errorsOfJob,
                              std::function<QString(const TransferJob&)> reasonOf = nullptr, QObject* parent = nullptr);
    void setRows(QList<TransferJob> rows);
    const QList<TransferJob>& rows() const { return rows_; }
    // The `TransferJob` of a table row; nullptr for a reason row or a row out of range.
    const TransferJob* rowAt(int row) const;
    bool isReasonRow(int row) const { return row >= 0 && row < view_.size() && view_[row].reason; }
    bool isConsistent() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QObject* context_;
    std::function<int(qint64)> errorsOfJob_;
    std::function<QString(const TransferJob&)> reasonOf_;
    QList<TransferJob> rows_;
    // The table's rows: a `TransferJob` (its index in rows_), or the reason row under it with its text.
    struct ViewRow {
        int row = 0;
        bool reason = false;
        QString text;
    };
    QList<ViewRow> view_;
};

// The log table's rows: the engine calls of `apiCallLogProvider`, newest first, 5 columns.
class JobStateLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit JobStateLogModel(QObject* context, QObject* parent = nullptr);
    void setRows(QList<APICallLog> rows);
    // "2025-03-07 14:05:09.123", with three more digits when the microseconds are not 0.
    static QString formatTime(const QDateTime& time);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QObject* context_;
    QList<APICallLog> rows_;
};

// One tab's content: the transfer table (index 0) or the log table (index 1), or their empty text.
class JobsTabView : public QWidget {
    Q_OBJECT
public:
    using OpenSourceAndDestination = std::function<void(const QString& src, const QString& dst)>;
    static constexpr int kRefreshMs = 400;

    JobsTabView(StateScope* scope, int index, OpenSourceAndDestination onOpen, QWidget* parent = nullptr);

    QTableView* table() const { return table_; }
    QLabel* emptyText() const { return empty_; }
    JobTransferModel* transferModel() const { return transferModel_; }
    JobStateLogModel* logModel() const { return logModel_; }

    // The cancel question for the engine job `jobId`; Proceed sends the stop.
    void showTransferCancellationDialog(qint64 jobId);
    // What a double click on a row does.
    void onJobRowDoubleTap(bool isChild, qint64 jobId);
    // A press on a cell of the transfer table: the expand toggle and the action button.
    void onTransferCellPressed(const QModelIndex& index);
    // The clock that paces the transfer table (the system's when empty): a test steps its own.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshTransfer();
    void refreshLog();
    // The reason rows span the columns from "Job" on and are as high as their wrapped text.
    void layOutReasonRows();

    StateScope* scope_;
    int index_;
    OpenSourceAndDestination onOpen_;
    QStackedWidget* stack_ = nullptr;
    QLabel* empty_ = nullptr;
    QTableView* table_ = nullptr;
    JobTransferModel* transferModel_ = nullptr;
    JobStateLogModel* logModel_ = nullptr;
    std::optional<QDateTime> lastTransferRefresh_;
    std::function<QDateTime()> now_;
    QTimer pending_;
};

class JobsTabBarView : public QWidget {
    Q_OBJECT
public:
    JobsTabBarView(StateScope* scope, JobsTabView::OpenSourceAndDestination onOpen, QWidget* parent = nullptr);

    // Shows the tab (0 Transfer, 1 Log) and sends the usage event.
    void selectTab(int index);
    int selectedIndex() const { return selectedIndex_; }
    // Removes every stored job group and empties the transfer list.
    void clearCompleted();
    void clearJobStateLogs();
    // The tab headers shown, in order.
    QList<CustomTabItem*> tabItems() const { return tabs_; }
    QToolButton* clearButton() const { return clear_; }
    JobsTabView* content(int index) const { return contents_.value(index); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    bool logShown() const;

    StateScope* scope_;
    int selectedIndex_ = 0;
    QList<JobsTabView*> contents_;
    QList<CustomTabItem*> tabs_;
    QHBoxLayout* tabRow_ = nullptr;
    QToolButton* clear_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* nothing_ = nullptr;
};
