#pragma once
// A date field: a text field that cannot be typed into and a calendar button at its end, which opens a month
// calendar (today first, 1 January 2000 to 1 January 2100). A chosen date is written into the field in the
// field's format and handed to the owner at the start of that day; cancelling changes nothing.

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include <QCalendarWidget>
#include <QDialog>
class QLineEdit;

class DatePickerField : public QWidget {
    Q_OBJECT
public:
    struct Decoration {
        QString label{};
        QString hint{};
    };
    // `dateFormat` as the job history passes it: "MM/dd/yyyy".
    DatePickerField(std::function<void(const QDateTime&)> onDate, Decoration decoration, QString dateFormat,
                    QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    const QString& dateFormat() const { return dateFormat_; }
    // Opens the month calendar; returns at once.
    void openCalendar();
    // The open calendar, nullptr when none is open.
    QDialog* calendarDialog() const { return dialog_; }
    QCalendarWidget* calendar() const { return calendar_; }
    // What choosing `date` in the calendar does.
    void choose(const QDate& date);

private:
    std::function<void(const QDateTime&)> onDate_;
    QString dateFormat_;
    QLineEdit* field_;
    QPointer<QDialog> dialog_;
    QPointer<QCalendarWidget> calendar_;
};
