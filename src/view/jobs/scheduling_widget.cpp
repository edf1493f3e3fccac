/*
 * Turns five schedule fields into a list of coming run times and shows them as month tabs, a
 * calendar with circled days and a ten-row list. SchedulePreview::compute builds a plain value
 * from the texts, and SchedulePreviewView::setPreview redraws everything from that value, holding
 * no copy of it. A tap on a month tab changes nothing in the view itself: it goes out through the
 * callback, and the owner selects the month in its preview and passes it back to setPreview. The
 * same view serves the editor, SchedulingWidget, and the read-only SchedulingDialog, which keeps
 * its own preview.
 */
#include "view/jobs/scheduling_widget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/task.h"
#include "l10n/app_localizations.h"
#include "util/schedule_util.h"
#include "util/ui/dlg_util.h"
#include "util/ui/schedule_input_field.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_container_in_dlg.h"
#include "view/components/custom_dialog.h"
#include "view/components/custom_tab_item.h"
#include "view/components/font_util.h"

namespace {
// Both arrays are indexed by field number, in the order of ScheduleFields::label: minute, hour,
// day of week, day of month, month. The day of week comes before the day of month, so field 2 runs
// from 0 to 6 and field 3 from 1 to 31. A change of order must be made here, in the labels and in
// the texts given to getNextRunTimes together.
constexpr std::array<int, 5> kMin{0, 0, 0, 1, 1};
constexpr std::array<int, 5> kMax{59, 23, 6, 31, 12};
// ARGB with full alpha. It does not follow the theme, which is why paintCell also uses a fixed
// text colour on top of it.
constexpr quint32 kRunDay = 0xFFB3E5FCu;

// The run table: the time column three times as wide as the number column, both filling the table.
class RunTable : public QTableWidget {
  public:
    // The ten rows match the loops in SchedulePreviewView that create and fill the items;
    // setPreview uses item(i, 1) without a null check, so the counts must stay equal.
    RunTable() : QTableWidget(10, 2) { setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QTableWidget::resizeEvent(e);
        const int w = viewport()->width();
        setColumnWidth(0, w / 4);
        // Taking the rest instead of 3 * w / 4 leaves no gap from rounding: a viewport of 203
        // gives 50 and 153.
        setColumnWidth(1, w - w / 4);
    }
};

QLabel* heading(const QString& text, bool underlined) {
    auto* l = new QLabel(text);
    QFont f = font_util::textFont(11, QFont::Bold);
    f.setUnderline(underlined);
    l->setFont(f);
    return l;
}
}  // namespace

// ---- fields and preview ----------------------------------------------------------------------------------

QString ScheduleFields::label(QWidget* context, int field) {
    // Numbers other than 0 to 3 fall through to the month label, whereas minimum() and maximum()
    // index their arrays unchecked and need a field from 0 to 4.
    const AppLocalizations& l = AppLocalizations::of(context);
    switch (field) {
        case 0:
            return l.schedulingMinute();
        case 1:
            return l.schedulingHour();
        case 2:
            return l.schedulingDayOfWeek();
        case 3:
            return l.schedulingDayOfMonth();
        default:
            return l.schedulingMonth();
    }
}
int ScheduleFields::minimum(int field) {
    return kMin[field];
}
int ScheduleFields::maximum(int field) {
    return kMax[field];
}

bool ScheduleFields::isValid(int field, const QString& text) {
    // The field number only picks the range; the verdict is that of fieldProblem, and a text is
    // valid when it reports no problem. Hour, field 1, is checked against 0 to 23.
    return !schedule_util::fieldProblem(text, kMin[field], kMax[field]);
}

SchedulePreview SchedulePreview::compute(const ScheduleFields& f, const SchedulePreview& previous,
                                         std::optional<QDateTime> now) {
    // Starting from the previous preview keeps its selected month and focused day when the new
    // fields give no runs, so the calendar stays on the page it was showing. The lists are rebuilt
    // below in any case.
    SchedulePreview p = previous;
    schedule_util::NextRunOptions options;
    options.now = now;
    try {
        p.runTimes = schedule_util::getNextRunTimes(f.texts[0], f.texts[1], f.texts[2], f.texts[3],
                                                    f.texts[4], 3, options);
    } catch (const schedule_util::ScheduleFormatError&) {
        // A text that cannot be parsed counts as a schedule without runs: the error stops here,
        // and the caller gets a preview with empty lists. Other exceptions pass through.
        p.runTimes.clear();
    }
    p.years.clear();
    p.months.clear();
    for (const QDateTime& t : p.runTimes) {
        // Years and months are stored as their first day, so that runs in the same period compare
        // equal. Runs on 2025-12-30, 2025-12-31 and 2026-01-01 give the years 2025-01-01 and
        // 2026-01-01 and the months 2025-12-01 and 2026-01-01, in the order in which the runs
        // first reach them.
        const QDate year(t.date().year(), 1, 1);
        const QDate month(t.date().year(), t.date().month(), 1);
        if (!p.years.contains(year)) p.years.append(year);
        if (!p.months.contains(month)) p.months.append(month);
    }
    // New runs bring a new month list, so an index kept from the previous preview could point to
    // another month or past the end; the selection goes back to the first one.
    if (!p.months.isEmpty()) p.selectMonth(0);
    return p;
}

QString SchedulePreview::tabLabel(int index) const {
    // The year is added only when the runs span several years, as "12" alone would then be
    // ambiguous: "03" within one year, "2025-12" and "2026-01" across two. An index out of range
    // gives an invalid date and so an empty label.
    return months.value(index).toString(years.size() < 2 ? QStringLiteral("MM") : QStringLiteral("yyyy-MM"));
}

void SchedulePreview::selectMonth(int index) {
    // An index out of range leaves the selection as it was. Otherwise the index and the focused
    // day change together, since the tabs read the one and the calendar page follows the other.
    if (index < 0 || index >= months.size()) return;
    selectedMonthIndex = index;
    focusedDay = months[index];
}

// ---- calendar
// ----------------------------------------------------------------------------------------------

ScheduleCalendar::ScheduleCalendar(QWidget* parent) : QCalendarWidget(parent) {
    setObjectName(QStringLiteral("scheduleCalendar"));
    setNavigationBarVisible(false);
    setFirstDayOfWeek(Qt::Sunday);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setSelectionMode(QCalendarWidget::NoSelection);
    const int year = QDateTime::currentDateTimeUtc().date().year();
    setDateRange(QDate(year, 1, 1), QDate(year + 100, 12, 31));
    QTextCharFormat header;
    header.setFont(font_util::textFont(9, QFont::Bold));
    setHeaderTextFormat(header);
    // QCalendarWidget shows six week rows whatever the month, so the height can be fixed: 16 for
    // the weekday names and 6 * 32 for the weeks, 208 in all.
    setFixedHeight(16 + 6 * 32);
    // Days cannot be chosen, so no day shows as chosen.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, Qt::transparent);
    pal.setColor(QPalette::HighlightedText, app_theme::current().colors.onSurface);
    setPalette(pal);
    // The inner table view is found by the object name Qt gives it. If a Qt release names it
    // differently, the lookup returns null and only the palette above applies.
    if (auto* view = findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview")))
        view->setStyleSheet(QStringLiteral("selection-background-color: transparent; selection-color: %1;")
                                .arg(app_theme::current().colors.onSurface.name()));
    // The weekday names follow the interface language.
    setLocale(QLocale(AppLocalizations::of(parent).localeName));
}

void ScheduleCalendar::setRunTimes(const QList<QDateTime>& runTimes) {
    // Several runs on one day make one entry, as a day is either circled or not: runs at 08:00 and
    // 20:00 on 7 March add that date once. The cells are repainted at the end because the calendar
    // knows nothing of this list.
    runDays_.clear();
    for (const QDateTime& t : runTimes)
        if (!runDays_.contains(t.date())) runDays_.append(t.date());
    updateCells();
}

bool ScheduleCalendar::hasRunOn(const QDate& day) const {
    return runDays_.contains(day);
}

void ScheduleCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
    // The grid also shows days of the months before and after. They keep Qt's own look and get no
    // circle even with a run: while March is shown, a run on 1 April is marked only once the April
    // page is open.
    if (date.month() != monthShown() || date.year() != yearShown()) {
        QCalendarWidget::paintCell(painter, rect, date);
        return;
    }
    // The calendar passes in its own painter, so the pen, brush, font and render hint set here
    // must not leak into what it draws next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = rect.adjusted(2, 2, -2, -2);
    if (hasRunOn(date)) {
        // The shorter side sets the diameter, which keeps the mark round in wide cells: a cell of
        // 40 by 32 leaves a box of 36 by 28 and a circle of 28, centred.
        const int d = qMin(box.width(), box.height());
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(kRunDay));
        painter->drawEllipse(QRect(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
        // Black rather than the theme's text colour, which may be light and would be hard to read
        // on the pale circle.
        painter->setPen(QColor(0xFF000000u));
    } else {
        painter->setPen(app_theme::current().colors.onSurface);
    }
    painter->setFont(font_util::textFont(9));
    painter->drawText(box, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

// ---- preview view ----------------------------------------------------------------------------------------

SchedulePreviewView::SchedulePreviewView(std::function<void(int)> onMonthSelected, bool inDialog,
                                         QWidget* parent)
    : QWidget(parent), onMonthSelected_(std::move(onMonthSelected)) {
    const AppLocalizations& l = AppLocalizations::of(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->addWidget(heading(l.schedulingTimeTable(), inDialog));
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("calendarBox"));
    box->setStyleSheet(QStringLiteral("#calendarBox { border: 1px solid %1; }")
                           .arg(app_theme::current().colors.divider.name()));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    auto* tabScroll = new QScrollArea;
    tabScroll->setFixedHeight(28);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setWidgetResizable(true);
    tabs_ = new QWidget;
    tabs_->setObjectName(QStringLiteral("monthTabs"));
    tabLayout_ = new QHBoxLayout(tabs_);
    tabLayout_->setContentsMargins(0, 0, 0, 0);
    tabLayout_->setSpacing(0);
    // This stretch must remain the last item of the layout. setPreview removes items until one is
    // left, which is the stretch, and inserts the new tabs before it, so they stay packed to the
    // left.
    tabLayout_->addStretch(1);
    tabScroll->setWidget(tabs_);
    boxLayout->addWidget(tabScroll);
    calendar_ = new ScheduleCalendar(this);
    boxLayout->addWidget(calendar_);
    left->addWidget(box);
    left->addStretch(1);
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(heading(l.schedulingList(), inDialog));
    table_ = new RunTable;
    table_->setObjectName(QStringLiteral("runTable"));
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->setStyleSheet(QStringLiteral("QTableWidget { border: 1px solid grey; }"));
    // Ten rows of 20 and 4 more pixels around them, so the whole list fits without scrolling. It
    // goes with the section size above and the row count of RunTable.
    table_->setFixedHeight(10 * 20 + 4);
    // The items are made once: the numbers 1 to 10 stay, and setPreview only changes the texts of
    // the second column.
    for (int i = 0; i < 10; ++i) {
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        number->setTextAlignment(Qt::AlignCenter);
        table_->setItem(i, 0, number);
        auto* time = new QTableWidgetItem;
        time->setTextAlignment(Qt::AlignCenter);
        table_->setItem(i, 1, time);
    }
    if (inDialog) right->addSpacing(10);
    right->addWidget(table_);
    if (inDialog) right->addSpacing(10);
    right->addStretch(1);
    row->addLayout(right, 1);
}

void SchedulePreviewView::setPreview(const SchedulePreview& p) {
    while (tabLayout_->count() > 1) {
        QLayoutItem* item = tabLayout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The same limit as in tabLabel: two or more years give labels such as "2025-12", which need
    // 80 pixels where "12" fits in 40. Change both together.
    const bool longLabels = p.years.size() >= 2;
    for (int i = 0; i < p.months.size(); ++i) {
        CustomTabItem::Fields f;
        f.label = p.tabLabel(i);
        f.index = i;
        f.selectedIndex = p.selectedMonthIndex;
        f.isSelected = i == p.selectedMonthIndex;
        f.width = longLabels ? 80 : 40;
        // The index is captured by value, so each tab reports its own month. The selection shown
        // changes only when the owner calls setPreview again.
        f.onTap = [this, i] {
            if (onMonthSelected_) onMonthSelected_(i);
        };
        auto* tab = new CustomTabItem(f);
        tab->setObjectName(QStringLiteral("monthTab%1").arg(i));
        tab->setFixedHeight(24);
        tab->setToolTip(p.months[i].toString(QStringLiteral("MMMM yyyy")));
        tabLayout_->insertWidget(i, tab);
    }
    calendar_->setRunTimes(p.runTimes);
    // A preview that never had a run has no valid focused day; the calendar then stays on its
    // current page.
    if (p.focusedDay.isValid()) calendar_->setCurrentPage(p.focusedDay.year(), p.focusedDay.month());
    // Goes over all ten rows, not just the runs, so that times from a longer earlier preview are
    // cleared. With 4 runs, rows 5 to 10 become empty; runs beyond the tenth are not listed.
    for (int i = 0; i < 10; ++i)
        table_->item(i, 1)->setText(
            i < p.runTimes.size() ? p.runTimes[i].toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString());
}

// ---- editor
// ------------------------------------------------------------------------------------------------

SchedulingWidget::SchedulingWidget(const std::array<QLineEdit*, 5>& fields, Callbacks callbacks,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("schedulingWidget"));
    const AppLocalizations& l = AppLocalizations::of(parent);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    enable_ = new QCheckBox(l.schedulingToggleText());
    enable_->setObjectName(QStringLiteral("schedulingEnabled"));
    // Copies the callback, so the Callbacks object need not outlive the constructor. A click only
    // reports the new state; the Simulate button follows when the owner calls
    // setSchedulingEnabled.
    connect(enable_, &QCheckBox::toggled, this, [cb = callbacks.onSchedulingChanged](bool on) {
        if (cb) cb(on);
    });
    v->addWidget(enable_);

    auto* fieldsRow = new QHBoxLayout;
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    // The line edits belong to the caller's array and must be in field order, as position i
    // decides the label and range. The widget keeps no pointers to them and does not watch their
    // text: reading and simulating is left to the callbacks.
    for (int i = 0; i < 5; ++i)
        column->addWidget(schedule_util::buildNumberInputField(this, ScheduleFields::label(parent, i),
                                                               fields[i], ScheduleFields::minimum(i),
                                                               ScheduleFields::maximum(i)));
    fieldsRow->addLayout(column);
    auto* legend = new QLabel(l.schedulingLegends());
    legend->setObjectName(QStringLiteral("schedulingLegend"));
    legend->setFixedWidth(250);
    legend->setWordWrap(true);
    legend->setFont(font_util::textFont(8));
    legend->setStyleSheet(QStringLiteral("color: grey"));
    fieldsRow->addWidget(legend, 0, Qt::AlignTop);
    fieldsRow->addStretch(1);
    v->addLayout(fieldsRow);

    simulate_ = new CustomFilledButton(l.schedulingSimulate(), callbacks.onSimulate, false);
    simulate_->setObjectName(QStringLiteral("schedulingSimulate"));
    v->addWidget(simulate_, 0, Qt::AlignHCenter);
    preview_ = new SchedulePreviewView(callbacks.onMonthSelected, false, this);
    v->addWidget(preview_);
    v->addStretch(1);
}

void SchedulingWidget::setSchedulingEnabled(bool enabled) {
    // Without the blocker, setting the box from code would emit toggled and call
    // onSchedulingChanged as if the user had clicked. As the signal is held back, the button's
    // state is set here directly.
    const QSignalBlocker block(enable_);
    enable_->setChecked(enabled);
    simulate_->setEnabled(enabled);
}

void SchedulingWidget::setPreview(const SchedulePreview& preview) {
    preview_->setPreview(preview);
}

// ---- schedule view
// -----------------------------------------------------------------------------------------

ArrowWidget::ArrowWidget(int width, int height, QWidget* parent) : QWidget(parent) {
    // The given height is the thickness of the shaft. The 12 extra pixels make room for the head,
    // which reaches 5 above and 5 below it; paintEvent takes them off again and moves the origin
    // down by 6.
    setFixedSize(width, height + 12);
}

void ArrowWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = app_theme::current().colors.onSurface;
    const double w = width();
    const double h = height() - 12;
    p.translate(0, 6);
    // The pen is as wide as the shaft is high, so one line along the middle fills it. For
    // ArrowWidget(120, 2) the widget is 120 by 14 and the shaft runs from x = 0 to 110 at y = 1
    // after the shift.
    p.setPen(QPen(color, h));
    p.drawLine(QPointF(0, h / 2), QPointF(w - 10, h / 2));
    QPainterPath head;
    // Starts at the end of the shaft, not at the back corners, which gives the head a notched
    // back. With w = 120 and h = 2 the points are (110, 1), (100, -5), (120, 1) and (100, 7).
    head.moveTo(w - 10, h / 2);
    head.lineTo(w - 20, -5);
    head.lineTo(w, h / 2);
    head.lineTo(w - 20, h + 5);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(head);
}

SimulatedScheduleWidget::SimulatedScheduleWidget(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    const auto label = [](const QString& text) {
        auto* l = new QLabel(text);
        l->setFont(font_util::textFont(16, QFont::Bold));
        l->setStyleSheet(QStringLiteral("color: %1").arg(app_theme::current().colors.onSurface.name()));
        return l;
    };
    v->addStretch(1);
    const AppLocalizations& l10n = AppLocalizations::of(parent);
    v->addWidget(label(l10n.simulatedScheduleTop()), 0, Qt::AlignHCenter);
    v->addWidget(new ArrowWidget(120, 2), 0, Qt::AlignHCenter);
    v->addWidget(label(l10n.simulatedScheduleBottom()), 0, Qt::AlignHCenter);
    v->addStretch(1);
}

namespace {
QWidget* dialogContent(QWidget* parent, const ScheduleFields& fields, std::array<QLineEdit*, 5>& edits,
                       SchedulePreviewView* view) {
    const AppLocalizations& l = AppLocalizations::of(parent);
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    auto* settings = new QVBoxLayout;
    settings->addWidget(heading(l.schedulingSettings(), true));
    for (int i = 0; i < 5; ++i) {
        // Written into the caller's array, so that the dialog can reach the edits later. They show
        // the texts as given and are built read-only and without a range hint.
        edits[i] = new QLineEdit(fields.texts[i]);
        edits[i]->setObjectName(QStringLiteral("scheduleField%1").arg(i));
        settings->addWidget(schedule_util::buildNumberInputField(
            inner, ScheduleFields::label(parent, i), edits[i], ScheduleFields::minimum(i),
            ScheduleFields::maximum(i), {.readonly = true, .showRange = false}));
    }
    settings->addStretch(1);
    row->addLayout(settings);
    row->addWidget(new SimulatedScheduleWidget);
    row->addWidget(view, 1);
    return new CustomContainerInDlg(inner,
                                    {.width = 950, .height = 340, .padding = QMargins(12, 12, 12, 12)});
}
}  // namespace

// What has to exist before the dialog does: its content goes to the base class constructor, while
// the handlers need the finished dialog. They are therefore empty functions at first, filled in by
// the constructor body, and are checked before each call.
struct SchedulingDialog::Parts {
    std::function<void(int)> onMonth;  // set once the dialog exists
    std::function<void()> close;
    SchedulePreviewView* view = nullptr;
    std::array<QLineEdit*, 5> fields{};
    QWidget* content = nullptr;
};

std::shared_ptr<SchedulingDialog::Parts> SchedulingDialog::makeParts(QWidget* parent,
                                                                     const ScheduleFields& fields) {
    auto parts = std::make_shared<Parts>();
    // The view's callback holds a plain pointer, so it relies on the shared Parts being kept alive
    // by the dialog's parts_ and by the handler of the Close button.
    Parts* raw = parts.get();
    parts->view = new SchedulePreviewView(
        [raw](int i) {
            if (raw->onMonth) raw->onMonth(i);
        },
        true);
    parts->content = dialogContent(parent, fields, parts->fields, parts->view);
    return parts;
}

SchedulingDialog::SchedulingDialog(const ScheduleFields& fields, const SchedulePreview& preview,
                                   std::function<void(int)> onMonthSelected, QWidget* parent)
    : SchedulingDialog(preview, std::move(onMonthSelected), parent, makeParts(parent, fields)) {}

SchedulingDialog::SchedulingDialog(const SchedulePreview& preview, std::function<void(int)> onMonthSelected,
                                   QWidget* parent, std::shared_ptr<Parts> parts)
    : CustomDialog(new QLabel(AppLocalizations::of(parent).jobScheduleInformation()), parts->content,
                   {new CustomFilledButton(AppLocalizations::of(parent).close(),
                                           [parts] {
                                               if (parts->close) parts->close();
                                           })},
                   std::nullopt, parent),
      preview_(preview),
      onMonthSelected_(std::move(onMonthSelected)),
      parts_(std::move(parts)) {
    setObjectName(QStringLiteral("schedulingDialog"));
    view_ = parts_->view;
    fields_ = parts_->fields;
    // From here on a tap on a month tab reaches onSelectMonth; the handler made in makeParts looks
    // up this function at the time of the tap, so setting it after the view was built is enough.
    parts_->onMonth = [this](int i) { onSelectMonth(i); };
    titleWidget()->setFont(font_util::textFont(18));
    parts_->close = [this] { accept(); };
    view_->setPreview(preview_);
}

void SchedulingDialog::onSelectMonth(int index) {
    // Works on the dialog's own copy of the preview, so the caller's is not changed. The caller
    // hears of the month last, when the dialog already shows it.
    preview_.selectMonth(index);
    view_->setPreview(preview_);
    if (onMonthSelected_) onMonthSelected_(index);
}

SchedulingDialog* SchedulingDialog::show(QWidget* context, const ScheduleFields& fields,
                                         const SchedulePreview& preview,
                                         std::function<void(int)> onMonthSelected) {
    bool any = false;
    // One filled field is enough to open the dialog. When all five are empty there is no schedule
    // to show, and callers must expect a null pointer.
    for (const QString& t : fields.texts) any = any || !t.isEmpty();
    if (!any) return nullptr;
    auto* dialog = new SchedulingDialog(fields, preview, std::move(onMonthSelected), context);
    // The pointers are parameters rather than captures because a coroutine copies its parameters
    // into its frame. Captures would live in the lambda object, which is gone once show() returns,
    // while the task may still be waiting for the dialog.
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> {
        co_await dlg_util::present(d, ctx, true);
    };
    task::startDetached(run(dialog, context), "schedule view");
    // Returned without waiting for the detached task, so the caller gets the dialog and not its
    // result.
    return dialog;
}
