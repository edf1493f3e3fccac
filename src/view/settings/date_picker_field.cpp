/*
 * Lets the user pick a day from a month calendar instead of typing it. The button in the read-only
 * line edit opens a dialog, a detached coroutine waits for its answer, and an accepted day goes
 * through choose, which writes the text before it calls the owner. The weak pointers to dialog and
 * calendar empty themselves when those are destroyed, which is what lets the next one open.
 */
#include "view/settings/date_picker_field.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "base/task.h"
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/drawn_icon.h"

namespace {
QIcon calendarIcon(const QColor& color) {
    return QIcon(drawn_icon::paint(40, [&](QPainter& p) {
        p.setPen(QPen(color, 3));
        p.drawRoundedRect(QRectF(6, 9, 28, 25), 4, 4);
        p.drawLine(QPointF(6, 17), QPointF(34, 17));
        p.drawLine(QPointF(13, 5), QPointF(13, 12));
        p.drawLine(QPointF(27, 5), QPointF(27, 12));
    }));
}
}  // namespace

DatePickerField::DatePickerField(std::function<void(const QDateTime&)> onDate, Decoration decoration,
                                 QString dateFormat, QWidget* parent)
    : QWidget(parent), onDate_(std::move(onDate)), dateFormat_(std::move(dateFormat)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (!decoration.label.isEmpty()) column->addWidget(new QLabel(decoration.label, this));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("dateField"));
    field_->setReadOnly(true);
    field_->setPlaceholderText(decoration.hint);
    QAction* open = field_->addAction(calendarIcon(app_theme::current().colors.onSurface), QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("openCalendar"));
    connect(open, &QAction::triggered, this, &DatePickerField::openCalendar);
    column->addWidget(field_);
}

void DatePickerField::openCalendar() {
    if (dialog_) return;
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("calendarDialog"));
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(QDate::currentDate());
    calendar->setGridVisible(false);
    layout->addWidget(calendar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(makeTextButton(l.cancel(), [dialog] { dialog->reject(); }, dialog));
    row->addWidget(makeTextButton(l.ok(), [dialog] { dialog->accept(); }, dialog));
    layout->addLayout(row);
    // Double-clicking a day or pressing Enter on it answers the dialog just as OK does.
    connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    dialog_ = dialog;
    calendar_ = calendar;
    // The lambda captures nothing: it is gone once openCalendar returns, while its arguments are
    // kept in the coroutine until the dialog is answered.
    auto run = [](QPointer<DatePickerField> self, QDialog* d, QPointer<QCalendarWidget> cal) -> QCoro::Task<void> {
        const int result = co_await dlg_util::present(d, self.data(), false);
        // The settings page may have been closed during the wait, so field and calendar are both
        // checked before use.
        if (!self || result != QDialog::Accepted || !cal) co_return;
        self->choose(cal->selectedDate());
    };
    task::startDetached(run(this, dialog, calendar), "date picker");
}

void DatePickerField::choose(const QDate& date) {
    // An invalid date changes neither text nor owner. With "MM/dd/yyyy", 5 March 2024 shows as
    // "03/05/2024" and is handed on as the first moment of that day in local time.
    if (!date.isValid()) return;
    field_->setText(date.toString(dateFormat_));
    if (onDate_) onDate_(date.startOfDay());
}
