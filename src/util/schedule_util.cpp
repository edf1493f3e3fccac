#include "util/schedule_util.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace schedule_util {
namespace {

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

// The instants at which the local clock shows `clock` on `day`, ascending: none in a gap that the clock skips,
// two where it goes back and shows that time twice, one otherwise. Each offset from UTC in force around the
// day is tried; an instant counts when its own local clock shows that day and time.
QList<QDateTime> localInstants(const QDate& day, const QTime& clock) {
    QList<int> offsets;
    for (int d = -1; d <= 1; ++d) {
        const int offset = QDateTime(day.addDays(d), QTime(12, 0)).offsetFromUtc();
        if (!offsets.contains(offset)) offsets << offset;
    }
    QList<QDateTime> instants;
    for (int offset : offsets) {
        const QDateTime t = QDateTime(day, clock, Qt::UTC).addSecs(-offset).toLocalTime();
        if (t.date() == day && t.time() == clock && !instants.contains(t)) instants << t;
    }
    std::sort(instants.begin(), instants.end());
    return instants;
}

}  // namespace

namespace {
// The one reading of a schedule field that the input filter, the wizard's check, the save, the previews and the
// scheduler share. `typing` reads a text that is still being typed: its last item may be unfinished ("5-",
// "1-10/", nothing after a ","), and a range whose end is below its start may still grow ("30-4" on the way
// to "30-45"). Gives the values (ascending, without duplicates; every value for the empty text), or throws
// ScheduleFormatError naming what is wrong.
QList<int> readField(const QString& field, int min, int max, bool typing) {
    static const QRegularExpression item(QStringLiteral("^(\\d+)(?:-(\\d+)(?:/(\\d+))?)?$"));
    static const QRegularExpression unfinished(QStringLiteral("^(?:(\\d+)-|(\\d+)-(\\d+)/)?$"));
    const QString text = typing ? field : field.trimmed();
    QList<int> values;
    if (text.isEmpty()) {
        for (int v = min; v <= max; ++v) values << v;
        return values;
    }
    const auto number = [&](const QString& digits, const QString& what) {
        bool ok = false;
        const qint64 v = digits.toLongLong(&ok);
        if (!ok || v < min || v > max)
            throw ScheduleFormatError(QStringLiteral("%1 lies outside %2 to %3").arg(what).arg(min).arg(max).toStdString());
        return int(v);
    };
    QSet<int> seen;
    const QStringList items = text.split(QLatin1Char(','));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& it = items[i];
        const bool last = i == items.size() - 1;
        const QRegularExpressionMatch m = item.match(it);
        if (!m.hasMatch()) {
            const QRegularExpressionMatch open = unfinished.match(it);
            if (!(typing && last && open.hasMatch())) {
                if (it.isEmpty()) throw ScheduleFormatError("an item of the list is empty");
                throw ScheduleFormatError(QStringLiteral("\"%1\" is not a number, a range a-b or a range with a step a-b/n")
                                              .arg(it)
                                              .toStdString());
            }
            // Check what is already typed of the unfinished item.
            if (!open.captured(1).isEmpty()) number(open.captured(1), open.captured(1));
            if (!open.captured(2).isEmpty()) number(open.captured(2), open.captured(2));
            if (!open.captured(3).isEmpty()) number(open.captured(3), open.captured(3));
            continue;
        }
        const int start = number(m.captured(1), m.captured(1));
        if (m.captured(2).isEmpty()) {
            if (!seen.contains(start)) values << start;
            seen.insert(start);
            continue;
        }
        const int end = number(m.captured(2), m.captured(2));
        int step = 1;
        if (!m.captured(3).isEmpty()) {
            bool ok = false;
            const qint64 n = m.captured(3).toLongLong(&ok);
            if (!ok || n < 1) throw ScheduleFormatError(QStringLiteral("the step of %1 is below 1").arg(it).toStdString());
            step = int(std::min<qint64>(n, max - min + 1));
        }
        if (end < start) {
            if (typing && last) continue;
            throw ScheduleFormatError(QStringLiteral("the range %1 ends before it starts").arg(it).toStdString());
        }
        for (int v = start; v <= end; v += step) {
            if (!seen.contains(v)) values << v;
            seen.insert(v);
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}
}  // namespace

QList<int> parseField(const QString& text, int min, int max) {
    return readField(text, min, max, false);
}

std::optional<QString> fieldProblem(const QString& text, int min, int max) {
    try {
        readField(text, min, max, false);
        return std::nullopt;
    } catch (const ScheduleFormatError& e) {
        return QString::fromUtf8(e.what());
    }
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
                    // A time that the clock skips (a daylight-saving gap) does not exist on that day; one that it
                    // shows twice (the night it goes back) is a run in each pass, as the scheduler runs it.
                    bool added = false;
                    for (const QDateTime& t : localInstants(day, clock)) {
                        if (t < now) continue;
                        times << t;
                        added = true;
                    }
                    if (!added) continue;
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
    return accepts(newValue) ? newValue : oldValue;
}

bool CustomRangeFormatter::accepts(const QString& value) const {
    static const QRegularExpression allowed(QStringLiteral("^[0-9,\\-/]*$"));
    if (value.isEmpty()) return true;
    if (!allowed.match(value).hasMatch()) return false;
    try {
        readField(value, min_, max_, true);
        return true;
    } catch (const ScheduleFormatError&) {
        return false;
    }
}

}  // namespace schedule_util
