// The main page's panel count, jobs-area drag and connection-switch rules.
#include <QTest>

#include "util/main_page_rules.h"

using namespace main_page_rules;

// The rules are free functions on plain values, so no page or window has to exist to test them.
class TestMainPageRules : public QObject {
    Q_OBJECT
private slots:
    void panelCount_data() {
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::addColumn<int>("count");
        // Without a stored value there are two panels. A stored one is forced into 1 to 2, so 0
        // and -3 give 1 and 7 gives 2.
        QTest::newRow("absent") << std::optional<qint64>() << 2;
        QTest::newRow("1") << std::optional<qint64>(1) << 1;
        QTest::newRow("0") << std::optional<qint64>(0) << 1;
        QTest::newRow("-3") << std::optional<qint64>(-3) << 1;
        QTest::newRow("2") << std::optional<qint64>(2) << 2;
        QTest::newRow("7") << std::optional<qint64>(7) << 2;
    }
    void panelCount() {
        QFETCH(std::optional<qint64>, stored);
        QFETCH(int, count);
        QCOMPARE(panelCountFrom(stored), count);
    }

    void toggle() {
        QCOMPARE(toggledPanelCount(1), 2);
        QCOMPARE(toggledPanelCount(2), 1);
        // A count of 0 is not first raised to 1, which would then toggle to 2; it goes straight to
        // 1.
        QCOMPARE(toggledPanelCount(0), 1);
    }

    // A positive dy moves the edge down and shrinks the area: 240 - 50 = 190. Whether a drag
    // counts is decided on the height before it, and only then is the new height limited.
    void jobsAreaDrag_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("windowHeight");
        QTest::addColumn<double>("result");
        QTest::newRow("down 50 from 240") << 240.0 << 50.0 << 900.0 << 190.0;
        QTest::newRow("down at 105 ignored") << 105.0 << 50.0 << 900.0 << 105.0;
        // 112 is still above the 110 at which downward drags stop counting, so the step is taken,
        // and 62 is raised to the minimum of 100.
        QTest::newRow("down 50 at 112 stops at 100") << 112.0 << 50.0 << 900.0 << 100.0;
        QTest::newRow("up at 400 in 800 ignored") << 400.0 << -30.0 << 800.0 << 400.0;
        // 399 is just under half of 800, so the step counts even though it ends far beyond that
        // half: 899 is cut to 600. At 400, one row up, the same direction is ignored.
        QTest::newRow("one step from 399 up to 600") << 399.0 << -500.0 << 800.0 << 600.0;
        QTest::newRow("up 60 from 240") << 240.0 << -60.0 << 800.0 << 300.0;
        QTest::newRow("down at 110 ignored") << 110.0 << 1.0 << 800.0 << 110.0;
    }
    void jobsAreaDrag() {
        QFETCH(double, height);
        QFETCH(double, dy);
        QFETCH(double, windowHeight);
        QFETCH(double, result);
        QCOMPARE(draggedJobsAreaHeight(height, dy, windowHeight), result);
    }

    void connectionSwitch() {
        ConnectionInfo current;
        current.displayName = QStringLiteral("Embedded Rclone");
        current.remoteAddress = QStringLiteral("http://127.0.0.1:5582");
        // The copy is independent of the original; if they shared data, changing one would change
        // both and the comparisons would prove nothing.
        auto probed = ConnectionInfo::copy(current);
        probed->setOs(QStringLiteral("linux"));
        probed->rcloneVersion = QStringLiteral("v1.60.1-DEV");
        // The start-up probe only filled in os and version: no switch.
        QVERIFY(!isConnectionSwitch(current, *probed));
        auto other = ConnectionInfo::copy(current);
        // A different port alone is enough for a switch.
        other->remoteAddress = QStringLiteral("http://127.0.0.1:5583");
        QVERIFY(isConnectionSwitch(current, *other));
        auto renamed = ConnectionInfo::copy(current);
        // So is a different name at the same address.
        renamed->displayName = QStringLiteral("NAS");
        QVERIFY(isConnectionSwitch(current, *renamed));
    }
};

QTEST_GUILESS_MAIN(TestMainPageRules)
#include "test_main_page_rules.moc"
