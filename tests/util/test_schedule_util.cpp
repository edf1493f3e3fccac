// Schedule fields: reading a field, the cron matcher, the preview of next runs (across daylight-saving changes
// in a zone that has them) and the input filter of a field.
#include <QCoreApplication>
#include <QTest>
#include <ctime>

#include "util/schedule_util.h"

using namespace schedule_util;

namespace {
QDateTime at(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}
}  // namespace

class TestScheduleUtil : public QObject {
    Q_OBJECT
private slots:
    void parseField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("one number") << "5" << QList<int>{5};
        QTest::newRow("range") << "1-5" << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("range with step") << "0-30/15" << QList<int>{0, 15, 30};
        QTest::newRow("step not landing on the end") << "1-10/4" << QList<int>{1, 5, 9};
        QTest::newRow("list, sorted, no duplicates") << "9,1-3,2" << QList<int>{1, 2, 3, 9};
        QTest::newRow("blanks around the field") << " 1-3 " << QList<int>{1, 2, 3};
        QTest::newRow("step beyond the range") << "5-20/100" << QList<int>{5};
        QTest::newRow("both bounds") << "0-59/59" << QList<int>{0, 59};
    }
    void parseField() {
        QFETCH(QString, text);
        QFETCH(QList<int>, values);
        QCOMPARE(schedule_util::parseField(text, 0, 59), values);
    }
    void parseFieldEmptyIsEveryValue() {
        const QList<int> all = schedule_util::parseField(QString(), 1, 12);
        QCOMPARE(all.size(), 12);
        QCOMPARE(all.first(), 1);
        QCOMPARE(all.last(), 12);
    }
    void parseFieldRefuses_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("star") << "*";
        QTest::newRow("letters") << "a";
        QTest::newRow("two dashes") << "1-2-3";
        QTest::newRow("open range") << "7-";
        QTest::newRow("empty item") << "1,,2";
        QTest::newRow("huge range") << "0-2000000000";
        QTest::newRow("reversed range") << "5-1";
        QTest::newRow("step 0") << "5-20/0";
        QTest::newRow("value beyond the range") << "75";
        QTest::newRow("range starting beyond the range") << "61-62";
        QTest::newRow("empty item at the end") << "5,";
        QTest::newRow("unfinished step") << "1-5/";
    }
    void parseFieldRefuses() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(ScheduleFormatError, schedule_util::parseField(text, 0, 59));
    }

    void cronMatches_data() {
        QTest::addColumn<QString>("cron");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<bool>("matches");
        QTest::newRow("every minute") << "* * * * *" << at(2026, 3, 10, 10, 31) << true;
        QTest::newRow("list") << "0,15,30 * * * *" << at(2026, 3, 10, 10, 15) << true;
        QTest::newRow("not in list") << "0,15,30 * * * *" << at(2026, 3, 10, 10, 16) << false;
        QTest::newRow("star step") << "*/20 * * * *" << at(2026, 3, 10, 10, 40) << true;
        QTest::newRow("star step miss") << "*/20 * * * *" << at(2026, 3, 10, 10, 50) << false;
        QTest::newRow("range step") << "5-20/5 * * * *" << at(2026, 3, 10, 10, 20) << true;
        QTest::newRow("hour range") << "0 9-17 * * *" << at(2026, 3, 10, 18, 0) << false;
        // The two day fields combine with AND: the 1st of a month that is a Monday.
        QTest::newRow("first and Monday") << "0 9 1 * 1" << at(2024, 1, 1, 9, 0) << true;
        QTest::newRow("Monday, not first") << "0 9 1 * 1" << at(2024, 1, 8, 9, 0) << false;
        QTest::newRow("first, not Monday") << "0 9 1 * 1" << at(2024, 2, 1, 9, 0) << false;
        QTest::newRow("7 is Sunday") << "0 0 * * 7" << at(2026, 3, 15, 0, 0) << true;
        QTest::newRow("0 is Sunday") << "0 0 * * 0" << at(2026, 3, 15, 0, 0) << true;
        QTest::newRow("month") << "0 0 * 3 *" << at(2026, 4, 1, 0, 0) << false;
        QTest::newRow("value outside ignored") << "60 * * * *" << at(2026, 3, 10, 10, 0) << false;
    }
    void cronMatches() {
        QFETCH(QString, cron);
        QFETCH(QDateTime, time);
        QFETCH(bool, matches);
        QCOMPARE(CronExpression::parse(cron).matches(time), matches);
    }
    void cronRefuses_data() {
        QTest::addColumn<QString>("cron");
        QTest::newRow("four fields") << "* * * *";
        QTest::newRow("six fields") << "* * * * * *";
        QTest::newRow("empty") << "";
        QTest::newRow("empty list item") << "0, * * * *";
        QTest::newRow("open range") << "1- * * * *";
        QTest::newRow("step 0") << "*/0 * * * *";
        QTest::newRow("letters") << "a * * * *";
        QTest::newRow("number with step") << "5/10 * * * *";
    }
    void cronRefuses() {
        QFETCH(QString, cron);
        QVERIFY_THROWS_EXCEPTION(ScheduleFormatError, CronExpression::parse(cron));
    }

    // Every weekday at 09:00 from now to the end of the month, none before now.
    void nextRunsWeekdaysOfOneMonth() {
        const QDateTime now = at(2026, 3, 10, 10, 30);  // a Tuesday, after that day's 09:00
        const QList<QDateTime> times = getNextRunTimes("0", "9", "1-5", "", "", 1, {.now = now});
        QCOMPARE(times.size(), 15);  // 11 to 31 March 2026, weekdays only
        QCOMPARE(times.first(), at(2026, 3, 11, 9, 0));
        QCOMPARE(times.last(), at(2026, 3, 31, 9, 0));
        for (const QDateTime& t : times) {
            QVERIFY(t >= now);
            QVERIFY(t.date().dayOfWeek() <= 5);
            QCOMPARE(t.time(), QTime(9, 0));
        }
    }
    void nextRunsLimitAndPreviewOfTheManager() {
        const QDateTime now = at(2026, 3, 10, 10, 30);
        const QList<QDateTime> times = getNextRunTimes("0,30", "10", "", "", "", 1, {.limit = 1, .now = now});
        QCOMPARE(times.first(), at(2026, 3, 10, 10, 30));  // now itself is not earlier than now
    }
    void nextRunsNeverMatching() {
        QVERIFY(getNextRunTimes("0", "0", "", "31", "2", 3, {.now = at(2026, 3, 10, 10, 30)}).isEmpty());
    }
    void nextRunsFirstMondays() {
        const QList<QDateTime> times = getNextRunTimes("0", "9", "1", "1", "", 2, {.now = at(2026, 1, 1, 0, 0)});
        // From 2026 on, June 1 2026 and February 1 2027 are the first Mondays that are the first of a month.
        QCOMPARE(times, (QList<QDateTime>{at(2026, 6, 1, 9, 0), at(2027, 2, 1, 9, 0)}));
    }
    // The walk goes by calendar date: the long autumn day is visited once, and a start late in the evening
    // before the short spring day does not skip the next day.
    void nextRunsAcrossDaylightSavingChanges() {
        const QList<QDateTime> autumn = getNextRunTimes("0", "9", "", "", "", 1, {.now = at(2026, 10, 24, 0, 30)});
        QCOMPARE(autumn.size(), 8);  // 24 to 31 October
        for (int i = 0; i < autumn.size(); ++i) QCOMPARE(autumn[i], at(2026, 10, 24 + i, 9, 0));

        const QList<QDateTime> spring = getNextRunTimes("0", "9", "", "", "", 1, {.now = at(2026, 3, 28, 23, 30)});
        QCOMPARE(spring.value(0), at(2026, 3, 29, 9, 0));
        QCOMPARE(spring.size(), 3);  // 29, 30 and 31 March
    }
    // The preview lists the runs that the scheduler makes on the nights the clock changes: a time that the
    // clock shows twice twice, one that it skips not at all. The expected runs (UTC) come from
    // tests/jobs/cron_reference.py: every minute from the start to the end of the first month with a run, read
    // on the zone's clock with Python's zoneinfo.
    void nextRunsAsTheSchedulerRunsThem_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("fields");  // minutes, hours, days of the week, days of the month, months
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the repeated hour, both passes") << at(2024, 10, 27, 0, 0) << QStringList{"0,30", "2", "", "27", "10"}
                                                        << QStringList{"2024-10-27T00:00Z", "2024-10-27T00:30Z",
                                                                       "2024-10-27T01:00Z", "2024-10-27T01:30Z"};
        QTest::newRow("Sundays of a month with a repeated hour")
            << at(2024, 10, 20, 0, 0) << QStringList{"0-59/15", "2", "0", "", "10"}
            << QStringList{"2024-10-20T00:00Z", "2024-10-20T00:15Z", "2024-10-20T00:30Z", "2024-10-20T00:45Z",
                           "2024-10-27T00:00Z", "2024-10-27T00:15Z", "2024-10-27T00:30Z", "2024-10-27T00:45Z",
                           "2024-10-27T01:00Z", "2024-10-27T01:15Z", "2024-10-27T01:30Z", "2024-10-27T01:45Z"};
        QTest::newRow("only in the missing hour: the next year's") << at(2024, 3, 1, 0, 0) << QStringList{"0,30", "2", "", "31", "3"}
                                                                    << QStringList{"2025-03-31T00:00Z", "2025-03-31T00:30Z"};
        QTest::newRow("around the missing hour") << at(2024, 3, 31, 0, 0) << QStringList{"0-59/30", "1-3", "", "31", "3"}
                                                 << QStringList{"2024-03-31T00:00Z", "2024-03-31T00:30Z",
                                                                "2024-03-31T01:00Z", "2024-03-31T01:30Z"};
    }
    void nextRunsAsTheSchedulerRunsThem() {
        QFETCH(QDateTime, now);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, expected);
        QStringList times;
        for (const QDateTime& t : getNextRunTimes(fields[0], fields[1], fields[2], fields[3], fields[4], 1, {.now = now}))
            times << t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm'Z'"));
        QCOMPARE(times, expected);
    }
    void nextRunsRefuseUnreadableField() {
        QVERIFY_THROWS_EXCEPTION(ScheduleFormatError, getNextRunTimes("*", "9", "", "", "", 1));
    }
    void addMonthsClampsToTheLastDay() {
        QCOMPARE(_addMonths(at(2026, 1, 31, 8, 0), 1), at(2026, 2, 28, 8, 0));
        QCOMPARE(_addMonths(at(2026, 1, 31, 8, 0), 1200), at(2126, 1, 31, 8, 0));
    }

    void inputFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("kept");
        QTest::newRow("range") << "1-5" << true;
        QTest::newRow("list") << "1,3,5" << true;
        QTest::newRow("step and list") << "0-10/2,20" << true;
        QTest::newRow("number and range") << "1,2-5" << true;
        QTest::newRow("two ranges") << "1-5,7-9" << true;
        QTest::newRow("being typed") << "7-" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("above max") << "60" << false;
        QTest::newRow("range end above max") << "1-61" << false;
        QTest::newRow("step 0") << "1-5/0" << false;
        QTest::newRow("letters") << "1a" << false;
        QTest::newRow("star") << "*" << false;
        QTest::newRow("two dashes") << "1-2-3" << false;
        QTest::newRow("list being typed") << "5," << true;
        QTest::newRow("step being typed") << "1-10/" << true;
        QTest::newRow("range end still growing") << "30-4" << true;
        QTest::newRow("range start above max, being typed") << "99-" << false;
        QTest::newRow("range start above max") << "61-62" << false;
        QTest::newRow("empty item inside the list") << "5,,1" << false;
        QTest::newRow("leading comma") << ",5" << false;
        QTest::newRow("step being typed after an end above max") << "1-60/" << false;
    }
    // The filter and the check are one reader: every finished text the filter keeps is one that the save
    // takes, and every text it refuses is one the save refuses too.
    void filterAndCheckAgree_data() {
        QTest::addColumn<QString>("text");
        for (const char* t : {"5", "1-5", "0-10/2,20", "59", "60", "61-62", "5,,10", "5-20/0", "30-0/15", "1-61", "007",
                              "0-59/59", "1a"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void filterAndCheckAgree() {
        QFETCH(QString, text);
        const CustomRangeFormatter filter(0, 59);
        const bool saved = !fieldProblem(text, 0, 59).has_value();
        const bool typedWhole = filter.formatEditUpdate(QString(), text) == text;
        // A range that ends before its start may still be on its way while typed.
        if (text != QLatin1String("30-0/15")) QCOMPARE(typedWhole, saved);
        else QVERIFY(!saved);
    }
    void inputFilter() {
        QFETCH(QString, typed);
        QFETCH(bool, kept);
        const CustomRangeFormatter filter(0, 59);
        QCOMPARE(filter.formatEditUpdate("old", typed), kept ? typed : QStringLiteral("old"));
    }
};

int main(int argc, char** argv) {
    // A zone with daylight-saving changes, whatever the machine's own.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    TestScheduleUtil test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_schedule_util.moc"
