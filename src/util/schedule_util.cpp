#include "util/schedule_util.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace schedule_util {
namespace {

// Ranges further than this from their start are refused: no schedule field needs them, and a stored or
// imported document must not make a preview count to two billion.
constexpr qint64 kLongestRange = 100000;

qint64 readNumber(const QString& text, const QString& item) {
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);
    if (!ok || !digits.match(t).hasMatch()) throw ScheduleFormatError("Not a number in schedule field: " + item.toStdString());
    return value;
}

// 0 (Sunday) to 6 (Saturday) from Qt's 1 (Monday) to 7 (Sunday).
int weekdayOf(const QDate& date) {
    return date.dayOfWeek() % 7;
}

template <size_t N>
void addCronItem(std::bitset<N>& bits, const QString& item, int min, int max, bool sundayIsSeven) {
    static const QRegularExpression form(QStringLiteral("^(\\*|(\\d+)(?:-(\\d+))?)(?:/(\\d+))?$"));
    const QRegularExpressionMatch m = form.match(item);
    if (!m.hasMatch()) throw ScheduleFormatError("Malformed cron field item: " + item.toStdString());
    qint64 from = min, to = max, step = 1;
    if (m.captured(1) != QLatin1String("*")) {
        from = readNumber(m.captured(2), item);
        to = m.captured(3).isEmpty() ? from : readNumber(m.captured(3), item);
        // A single value with a step ("5/10") is not a cron form.
        if (m.captured(3).isEmpty() && !m.captured(4).isEmpty())
            throw ScheduleFormatError("Malformed cron field item: " + item.toStdString());
    }
    if (!m.captured(4).isEmpty()) step = readNumber(m.captured(4), item);
    if (step < 1) throw ScheduleFormatError("Step below 1 in cron field item: " + item.toStdString());
    for (qint64 v = from; v <= to; v += step) {
        if (v > max) break;
        if (v < min) continue;
        const int value = sundayIsSeven && v == 7 ? 0 : int(v);
        bits.set(size_t(value));
    }
}

template <size_t N>
std::bitset<N> parseCronField(const QString& field, int min, int max, bool sundayIsSeven = false) {
    std::bitset<N> bits;
    for (const QString& item : field.split(QLatin1Char(','))) addCronItem(bits, item, min, max, sundayIsSeven);
    return bits;
}

}  // namespace

QList<int> parseField(const QString& text, int min, int max) {
    QList<int> values;
    if (text.isEmpty()) {
        for (int v = min; v <= max; ++v) values << v;
        return values;
    }
    QSet<int> seen;
    auto add = [&](qint64 v) {
        if (!seen.contains(int(v))) {
            seen.insert(int(v));
            values << int(v);
        }
    };
    for (const QString& item : text.split(QLatin1Char(','))) {
        if (item.contains(QLatin1Char('-'))) {
            const QString range = item.section(QLatin1Char('/'), 0, 0);
            const QStringList ends = range.split(QLatin1Char('-'));
            if (ends.size() != 2) throw ScheduleFormatError("Malformed range in schedule field: " + item.toStdString());
            const qint64 start = readNumber(ends[0], item);
            const qint64 end = readNumber(ends[1], item);
            const qint64 step = item.contains(QLatin1Char('/')) ? readNumber(item.section(QLatin1Char('/'), 1, 1), item) : 1;
            if (end - start > kLongestRange) throw ScheduleFormatError("Range too long in schedule field: " + item.toStdString());
            if (step < 1) {
                add(start);
                continue;
            }
            for (qint64 v = start; v <= end; v += step) add(v);
        } else {
            const qint64 v = readNumber(item, item);
            if (v > std::numeric_limits<int>::max()) throw ScheduleFormatError("Number too large: " + item.toStdString());
            add(v);
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}

QDateTime _addMonths(const QDateTime& time, int months) {
    // QDate::addMonths keeps the day, or takes the last day of a shorter month.
    return QDateTime(time.date().addMonths(months), time.time(), time.timeSpec());
}

QList<QDateTime> getNextRunTimes(const QString& minutes, const QString& hours, const QString& daysOfWeek,
                                 const QString& daysOfMonth, const QString& months, int monthCount,
                                 NextRunOptions options) {
    const QList<int> minuteList = parseField(minutes, 0, 59);
    const QList<int> hourList = parseField(hours, 0, 23);
    const QList<int> monthList = parseField(months, 1, 12);
    const QList<int> weekdayList = parseField(daysOfWeek, 0, 6);
    const QList<int> dayList = daysOfMonth.isEmpty() ? QList<int>{} : parseField(daysOfMonth, 1, 31);

    const QDateTime now = options.now.value_or(QDateTime::currentDateTime());
    const QDateTime horizon = _addMonths(now, 1200);
    QList<QDateTime> times;
    QSet<int> filledMonths;
    auto monthKey = [](const QDate& d) { return d.year() * 12 + d.month(); };

    for (QDate day = now.date();;) {
        if (!(QDateTime(day, now.time()) < horizon)) break;
        if (filledMonths.size() > monthCount && times.size() >= 10) break;
        const bool matches = (monthList.isEmpty() || monthList.contains(day.month())) &&
                             (dayList.isEmpty() || dayList.contains(day.day())) &&
                             (weekdayList.isEmpty() || weekdayList.contains(weekdayOf(day)));
        if (matches) {
            for (int h : hourList) {
                for (int m : minuteList) {
                    const QTime clock(h, m);
                    // A value beyond its range would roll over into another day: this hour's minutes end.
                    if (!clock.isValid()) break;
                    const QDateTime t(day, clock);
                    // A time that the clock skips (a daylight-saving gap) does not exist on that day.
                    if (!t.isValid() || t.date() != day) continue;
                    if (t < now) continue;
                    times << t;
                    filledMonths.insert(monthKey(day));
                    if (options.limit > 0 && times.size() >= options.limit) break;
                }
            }
        }
        const QDate next = day.addDays(1);
        if (filledMonths.size() == monthCount && next.month() != day.month()) break;
        day = next;
    }
    std::sort(times.begin(), times.end());
    return times;
}

CronExpression CronExpression::parse(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = text.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (fields.size() != 5) throw ScheduleFormatError("A cron text needs five fields: " + text.toStdString());
    CronExpression e;
    e.text_ = text;
    e.minutes_ = parseCronField<60>(fields[0], 0, 59);
    e.hours_ = parseCronField<24>(fields[1], 0, 23);
    e.days_ = parseCronField<32>(fields[2], 1, 31);
    e.months_ = parseCronField<13>(fields[3], 1, 12);
    e.weekdays_ = parseCronField<7>(fields[4], 0, 7, true);
    return e;
}

bool CronExpression::matches(const QDateTime& localTime) const {
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    return minutes_.test(size_t(t.minute())) && hours_.test(size_t(t.hour())) && days_.test(size_t(d.day())) &&
           months_.test(size_t(d.month())) && weekdays_.test(size_t(weekdayOf(d)));
}

QString CustomRangeFormatter::formatEditUpdate(const QString& oldValue, const QString& newValue) const {
    static const QRegularExpression allowed(QStringLiteral("^[0-9,\\-/]*$"));
    static const QRegularExpression list(QStringLiteral("^(\\d+(-\\d+(/\\d+)?)?)?(,(\\d+(-\\d+(/\\d+)?)?)?)*$"));
    if (newValue.isEmpty()) return newValue;
    if (!allowed.match(newValue).hasMatch()) return oldValue;
    if (newValue.endsWith(QLatin1Char('-')) || newValue.endsWith(QLatin1Char(',')) || newValue.endsWith(QLatin1Char('/')))
        return newValue;
    if (!list.match(newValue).hasMatch()) return oldValue;
    auto inRange = [this](const QString& number) {
        bool ok = false;
        const qint64 v = number.toLongLong(&ok);
        return ok && v >= min_ && v <= max_;
    };
    for (const QString& item : newValue.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!item.contains(QLatin1Char('-'))) {
            if (!inRange(item)) return oldValue;
            continue;
        }
        const QStringList sides = item.split(QLatin1Char('-'));
        if (sides.size() != 2) return oldValue;
        bool startOk = false;
        sides[0].toLongLong(&startOk);
        if (!startOk) return oldValue;
        const QStringList endAndStep = sides[1].split(QLatin1Char('/'));
        bool endIsNumber = false;
        endAndStep[0].toLongLong(&endIsNumber);
        if (endIsNumber && !inRange(endAndStep[0])) return oldValue;
        const qint64 step = endAndStep.size() == 2 ? endAndStep[1].toLongLong() : 1;
        if (step < 1) return oldValue;
    }
    return newValue;
}

}  // namespace schedule_util
