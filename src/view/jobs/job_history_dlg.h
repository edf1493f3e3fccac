#pragma once
// The run history of one job family: one tab per destination (the main job, then its child jobs), each a table
// of the recorded runs, narrowed to a range of whole days (From and To, or the Today, Yesterday, Last week and
// Last month presets). A run can be deleted, all runs of the shown destination too, and a failed run shows the
// files that failed.

#include <QAbstractTableModel>
#include <QDate>
#include <QList>
#include <QWidget>
#include <optional>

#include "db/history.h"
#include "db/job.h"

class DatePickerField;
class QStackedWidget;
class QTableView;
class CustomTabItem;
class QHBoxLayout;

// A range of whole days; none: every run.
struct DateRange {
    std::optional<QDate> from;
    std::optional<QDate> to;
};

class JobHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { executionType, startTime, timeSpent, status, totalSize, speed, files, jobType, remove, columnCount_ };
    JobHistoryModel(QObject* context, qint64 jobTypeOfJob, QObject* parent = nullptr);
    void setRows(QList<History> rows);
    const QList<History>& rows() const { return rows_; }

    // "HH:MM:SS" of whole seconds, each part at least two digits.
    static QString formatDuration(qint64 seconds);
    // The speed cell of a run: "0" without elapsed time or bytes, else the size per second and "/s".
    static QString speedText(const History& h);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QObject* context_;
    qint64 jobType_;
    QList<History> rows_;
};

class JobHistoryTab : public QWidget {
    Q_OBJECT
public:
    JobHistoryTab(Job job, QWidget* parent = nullptr);
    // Reads the runs of the range again.
    void reload(const DateRange& range);
    const Job& job() const { return job_; }
    JobHistoryModel* model() const { return model_; }
    QTableView* table() const { return table_; }

signals:
    void reloaded();

private:
    void onPressed(const QModelIndex& index);
    Job job_;
    DateRange range_;
    JobHistoryModel* model_;
    QTableView* table_;
    int generation_ = 0;
};

class JobHistoryDlg : public QWidget {
    Q_OBJECT
public:
    // Opens the dialog on `context` for the family `jobs` (never empty) on tab `initialTabIndex`; returns at once.
    static JobHistoryDlg* show(QWidget* context, QList<Job> jobs, int initialTabIndex);

    JobHistoryDlg(QList<Job> jobs, int initialTabIndex, QWidget* parent = nullptr);

    void selectTab(int index);
    int selectedTabIndex() const { return selected_; }
    QList<JobHistoryTab*> tabs() const { return contents_; }
    QList<CustomTabItem*> tabItems() const { return tabItems_; }
    // The presets, as their buttons set them; `now` is the moment of the press.
    enum class Preset { today, yesterday, lastWeek, lastMonth };
    void applyPreset(Preset preset, const QDateTime& now = QDateTime::currentDateTime());
    // A date picked in the From or To field (none: cleared).
    void setFromDate(std::optional<QDate> date);
    void setToDate(std::optional<QDate> date);
    const DateRange& range() const { return range_; }
    // Deletes every run of the shown tab's job (after the question) and shows all runs again.
    void deleteAllOfSelectedTab();

private:
    void updateTabs();
    void publish(const DateRange& range);
    void showFields();

    QList<Job> jobs_;
    int selected_ = 0;
    std::optional<QDate> fromDate_, toDate_;
    DateRange range_;
    QList<JobHistoryTab*> contents_;
    QList<CustomTabItem*> tabItems_;
    QStackedWidget* stack_ = nullptr;
    DatePickerField* fromField_ = nullptr;
    DatePickerField* toField_ = nullptr;
};
