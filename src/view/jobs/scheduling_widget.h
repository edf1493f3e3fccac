#pragma once
// The schedule editor (the job wizard's last step) and the read-only schedule view of a saved job: the five
// schedule fields, and a preview of the runs they give: one tab per month, a calendar that marks the days
// with runs, and a table of the first ten run times.

#include <QCalendarWidget>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "view/components/custom_dialog.h"

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The five fields in their order: minutes, hours, days of the week, days of the month, months.
struct ScheduleFields {
    std::array<QString, 5> texts;

    // The field's label ("Minute" ...) and its smallest and largest number.
    static QString label(QWidget* context, int field);
    static int minimum(int field);
    static int maximum(int field);
    // True when the text, trimmed, is empty or a list of numbers, ranges and stepped ranges within the
    // field's bounds (a step of at least 1); the check is the input filter's.
    static bool isValid(int field, const QString& text);
};

// A preview of the runs of a schedule.
struct SchedulePreview {
    QList<QDateTime> runTimes;  // ascending
    QList<QDate> years;         // 1 January of each year among the runs, in order of first occurrence
    QList<QDate> months;        // the first day of each month among the runs, in the same order
    int selectedMonthIndex = 0;
    QDate focusedDay;

    // The runs within the first three months that hold a run, from `now`. A schedule without runs keeps
    // `previous`'s selection and focused day.
    static SchedulePreview compute(const ScheduleFields& fields, const SchedulePreview& previous,
                                   std::optional<QDateTime> now = std::nullopt);
    // The label of month tab `index`: "MM", or "yyyy-MM" when the runs span two or more years.
    QString tabLabel(int index) const;
    void selectMonth(int index);
};

// The calendar of the preview: no header, weeks from Sunday, days with a run on a light blue circle.
class ScheduleCalendar : public QCalendarWidget {
    Q_OBJECT
  public:
    explicit ScheduleCalendar(QWidget* parent = nullptr);
    void setRunTimes(const QList<QDateTime>& runTimes);
    bool hasRunOn(const QDate& day) const;

  protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

  private:
    QList<QDate> runDays_;
};

// The tab strip, the calendar and the run table of a preview; `onMonthSelected` is called with a tab's index.
class SchedulePreviewView : public QWidget {
    Q_OBJECT
  public:
    SchedulePreviewView(std::function<void(int)> onMonthSelected, bool inDialog, QWidget* parent = nullptr);
    void setPreview(const SchedulePreview& preview);
    ScheduleCalendar* calendar() const { return calendar_; }
    QTableWidget* runTable() const { return table_; }
    QWidget* tabStrip() const { return tabs_; }

  private:
    std::function<void(int)> onMonthSelected_;
    QWidget* tabs_;
    QHBoxLayout* tabLayout_;
    ScheduleCalendar* calendar_;
    QTableWidget* table_;
};

// The schedule editor: the enable box, the five fields with their ranges and the legend, Simulate and the
// preview. It holds no state of its own: the wizard owns the fields and the preview and is called back.
class SchedulingWidget : public QWidget {
    Q_OBJECT
  public:
    struct Callbacks {
        std::function<void(bool)> onSchedulingChanged;
        std::function<void(int)> onMonthSelected;
        std::function<void()> onSimulate;
    };
    // The fields are the wizard's; they are laid out here.
    SchedulingWidget(const std::array<QLineEdit*, 5>& fields, Callbacks callbacks, QWidget* parent = nullptr);
    void setSchedulingEnabled(bool enabled);
    void setPreview(const SchedulePreview& preview);
    QCheckBox* enableBox() const { return enable_; }
    QPushButton* simulateButton() const { return simulate_; }
    SchedulePreviewView* preview() const { return preview_; }

  private:
    QCheckBox* enable_;
    QPushButton* simulate_;
    SchedulePreviewView* preview_;
};

// The read-only schedule view of a saved job.
class SchedulingDialog : public CustomDialog {
    Q_OBJECT
  public:
    SchedulingDialog(const ScheduleFields& fields, const SchedulePreview& preview,
                     std::function<void(int)> onMonthSelected, QWidget* parent = nullptr);
    // Opens the view on `context` (a click outside closes it) and returns at once; nothing when every field
    // is empty. The month choices are reported to `onMonthSelected`.
    using QWidget::show;
    static SchedulingDialog* show(QWidget* context, const ScheduleFields& fields,
                                  const SchedulePreview& preview,
                                  std::function<void(int)> onMonthSelected = nullptr);
    const SchedulePreview& preview() const { return preview_; }
    SchedulePreviewView* previewView() const { return view_; }
    const std::array<QLineEdit*, 5>& fields() const { return fields_; }

  private:
    struct Parts;
    static std::shared_ptr<Parts> makeParts(QWidget* parent, const ScheduleFields& fields);
    SchedulingDialog(const SchedulePreview& preview, std::function<void(int)> onMonthSelected,
                     QWidget* parent, std::shared_ptr<Parts> parts);
    void onSelectMonth(int index);
    SchedulePreview preview_;
    std::function<void(int)> onMonthSelected_;
    std::shared_ptr<Parts> parts_;
    SchedulePreviewView* view_ = nullptr;
    std::array<QLineEdit*, 5> fields_{};
};

// "Simulated" above a rightward arrow above "Schedule", in the user's language.
class SimulatedScheduleWidget : public QWidget {
    Q_OBJECT
  public:
    explicit SimulatedScheduleWidget(QWidget* parent = nullptr);
};

// The arrow: a line and a notched head whose tip lies on the right edge.
class ArrowWidget : public QWidget {
    Q_OBJECT
  public:
    ArrowWidget(int width, int height, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
