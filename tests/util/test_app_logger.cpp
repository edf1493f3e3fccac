// The application logger: the newest entries it keeps, each in order, with their level.
#include <QTest>

#include "model/global.h"
#include "base/app_logger.h"
#include "util/dprint.h"

class TestAppLogger : public QObject {
    Q_OBJECT
private slots:
    void init() { Global::logger().clear(); }

    void keepsTheNewestThousandEntries() {
        for (int i = 0; i < 1005; ++i) dprint::appLogInfo(QStringLiteral("entry %1").arg(i));
        dprint::appLog(QStringLiteral("verbose"), QStringLiteral("last"));
        const QList<LogLine>& lines = Global::logger().lines();
        QCOMPARE(lines.size(), 1000);
        QCOMPARE(lines.first().message, QStringLiteral("entry 6"));
        QCOMPARE(lines[998].message, QStringLiteral("entry 1004"));
        QCOMPARE(lines.last().message, QStringLiteral("last"));
        QCOMPARE(lines.last().level, LogLevel::verbose);
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "test_app_logger.moc"
