#pragma once
// Schedules of saved jobs: the five cron-style fields (minutes, hours, days of the month, months, days of the
// week), each a comma-separated list of numbers, ranges a-b and ranges with a step a-b/n.
//
// - `parseField` and `getNextRunTimes` serve the previews (the job manager's next run, the schedule editor's
//   calendar);
// - `CronExpression` is the matcher of a five-field cron text that the job scheduler fires on;
// - `CustomRangeFormatter` is the input filter of one schedule field while it is typed.
//
// Everything here is pure: the current time is a parameter where one is needed.

#include <QDateTime>
#include <QList>
#include <QString>
#include <bitset>
#include <optional>
#include <stdexcept>

namespace schedule_util {

// A field text that cannot be read (an item that is not a number, such as "*").
class ScheduleFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values of one field, ascending and without duplicates; the field is read after its surrounding blanks
// are removed. The empty text gives every value from min to max. Every number (both ends of a range
// included) must lie within min..max, a step must be at least 1, a range must not end before it starts and
// no item of the list may be empty. Throws ScheduleFormatError, whose text says what is wrong, otherwise.
// The input filter, the wizard's check and save, the previews and the scheduler all read fields with it.
QList<int> parseField(const QString& text, int min, int max);
// What is wrong with a field by the rules of parseField; none when it is valid.
std::optional<QString> fieldProblem(const QString& text, int min, int max);

struct NextRunOptions {
    // Stop adding times of one hour once the list holds this many (0: no limit).
    int limit = 0;
    // The time to count from; none: the current local time.
    std::optional<QDateTime> now;
};

// The coming run times of a schedule, ascending, none earlier than now. The days are walked by calendar
// date (a daylight-saving change neither skips nor repeats a day) from now until the times fill more than
// `monthCount` months and number at least 10, until `monthCount` months are filled and the next day opens
// another month, or until 1200 months ahead. An empty days-of-month text means every day; the empty text
// of the other fields means every value. A time that the clock skips on a day is no run; one that it shows
// twice (the night it goes back) is two, one in each pass, as the job scheduler runs them. Throws
// ScheduleFormatError for a field that cannot be read.
QList<QDateTime> getNextRunTimes(const QString& minutes, const QString& hours, const QString& daysOfWeek,
                                 const QString& daysOfMonth, const QString& months, int monthCount,
                                 NextRunOptions options = {});

// `time` plus `months` months, same day and time of day; the last day of the target month when it is shorter.
QDateTime _addMonths(const QDateTime& time, int months);

// A cron text of exactly five whitespace-separated fields: minute, hour, day of the month, month, day of the
// week. Each field is "*", a number, a range a-b, a step */n, a range with a step a-b/n, or a comma-separated
// list of these. Values outside minute 0-59, hour 0-23, day 1-31, month 1-12 and day of the week 0-7 are
// ignored; 0 and 7 both mean Sunday. All five fields must match (the two day fields combine with AND).
class CronExpression {
public:
    // Throws ScheduleFormatError when the text is not five non-empty fields or a field is malformed.
    static CronExpression parse(const QString& text);
    bool matches(const QDateTime& localTime) const;
    const QString& text() const { return text_; }

private:
    QString text_;
    std::bitset<60> minutes_;
    std::bitset<24> hours_;
    std::bitset<32> days_;
    std::bitset<13> months_;
    std::bitset<7> weekdays_;
};

// The input filter of one schedule field: decides which text to keep after an edit. It reads the new text as
// parseField does, but lets the last item be unfinished ("5-", "1-10/", nothing after a ",") and its range
// end still below its start; any other text (a number outside min..max, a step of 0, an empty item inside
// the list) is refused and the old text kept.
class CustomRangeFormatter {
public:
    CustomRangeFormatter(int min, int max) : min_(min), max_(max) {}
    QString formatEditUpdate(const QString& oldValue, const QString& newValue) const;
    // Whether the filter keeps `value` as the field's new text.
    bool accepts(const QString& value) const;
    int min() const { return min_; }
    int max() const { return max_; }

private:
    int min_;
    int max_;
};

}  // namespace schedule_util
