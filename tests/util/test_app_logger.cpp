// The application logger: the newest entries it keeps, each in order, with their level, each cut to a bounded
// length.
#include <QTest>

#include "model/global.h"
#include "base/app_logger.h"
#include "util/dprint.h"

// Entries are written through dprint and read back from the one logger that Global holds.
class TestAppLogger : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so the counts and lines().last() concern
    // only that run's entries.
    void init() { Global::logger().clear(); }

    void keepsTheNewestThousandEntries() {
        // Entries 0 to 1004 and "last" make 1006, so the six oldest, 0 to 5, are dropped. "entry
        // 6" is then at index 0, "entry 1004" at 998 and "last" at 999.
        for (int i = 0; i < 1005; ++i) dprint::appLogInfo(QStringLiteral("entry %1").arg(i));
        dprint::appLog(QStringLiteral("verbose"), QStringLiteral("last"));
        const QList<LogLine>& lines = Global::logger().lines();
        QCOMPARE(lines.size(), 1000);
        QCOMPARE(lines.first().message, QStringLiteral("entry 6"));
        QCOMPARE(lines[998].message, QStringLiteral("entry 1004"));
        QCOMPARE(lines.last().message, QStringLiteral("last"));
        QCOMPARE(lines.last().level, LogLevel::verbose);
    }

    void longEntriesAreCut_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kept");  // the beginning the entry keeps
        QTest::addColumn<int>("cut");       // characters left out
        const int max = AppLogger::kMaxEntryLength;
        QTest::newRow("short") << QStringLiteral("short") << QStringLiteral("short") << 0;
        QTest::newRow("at the bound") << QString(max, QLatin1Char('a')) << QString(max, QLatin1Char('a')) << 0;
        QTest::newRow("one more") << QString(max + 1, QLatin1Char('b')) << QString(max, QLatin1Char('b')) << 1;
        QTest::newRow("a reply of 2 MB")
            << QStringLiteral("Failed to parse JSON. Response body: ") + QString(2'000'000, QLatin1Char('{'))
            << (QStringLiteral("Failed to parse JSON. Response body: ") + QString(max, QLatin1Char('{'))).left(max)
            << 2'000'037 - max;
        // a character outside the basic plane at the bound stays whole
        const QString emoji = QStringLiteral("\U0001F527");
        // The emoji takes two UTF-16 units, so a cut at exactly max would keep half of it. The cut
        // falls one unit earlier, and 2 units and the 4 of "tail" make the 6 left out.
        const QString wide = QString(max - 1, QLatin1Char('c')) + emoji + QStringLiteral("tail");
        QTest::newRow("no half character") << wide << QString(max - 1, QLatin1Char('c')) << 6;
    }
    void longEntriesAreCut() {
        QFETCH(QString, message);
        QFETCH(QString, kept);
        QFETCH(int, cut);
        dprint::appLog(QStringLiteral("error"), message);
        const QString entry = Global::logger().lines().last().message;
        if (cut == 0) {
            QCOMPARE(entry, message);
        } else {
            QCOMPARE(entry, kept + QStringLiteral(" \u2026 (%1 more characters)").arg(cut));
            // The note comes on top of the bound: 21 characters and the digits of the count, at
            // most 7 here, so 28 at most.
            QVERIFY(entry.size() < AppLogger::kMaxEntryLength + 40);
        }
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "test_app_logger.moc"
