// The schedule preview and the read-only schedule view: month tabs labelled by month or by year and month,
// the run table, the calendar's marked days, a month choice handed to the opener, a schedule without runs,
// and fields that cannot be edited. Field checks are those of the input filter.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "view/components/custom_tab_item.h"
#include "view/jobs/scheduling_widget.h"

namespace {
// The five texts go in as minutes, hours, day of week, day of month and months, and that order is
// also the index given to isValid: 1 checks the hours, 3 the day of month, 4 the months.
ScheduleFields fields(const char* minutes, const char* hours, const char* dow, const char* dom,
                      const char* months) {
    return ScheduleFields{{QString(minutes), QString(hours), QString(dow), QString(dom), QString(months)}};
}
// A fixed clock, since the expected dates follow from it: on 20 November 2025 the next March is
// that of 2026, and the next first of a month is 1 December 2025.
const QDateTime kNow(QDate(2025, 11, 20), QTime(10, 0));
}  // namespace

class TestScheduling : public QObject {
    Q_OBJECT
  private slots:
    void fieldChecks_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << 0 << "" << true;
        QTest::newRow("list, range and step") << 0 << "1,3-5,10-20/5" << true;
        QTest::newRow("blanks around") << 1 << " 2 " << true;
        QTest::newRow("still being typed") << 0 << "5-" << false;
        QTest::newRow("out of range") << 1 << "24" << false;
        QTest::newRow("step 0") << 0 << "1-9/0" << false;
        QTest::newRow("wildcard") << 4 << "*" << false;
        QTest::newRow("day of month 0") << 3 << "0" << false;
    }
    void fieldChecks() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(ScheduleFields::isValid(field, text), valid);
    }

    void monthsAndTheirLabels() {
        // March, April and May all fall in 2026, so the tabs carry the month alone. Without a
        // months text the runs start on 2025-12-01 and go on to 2026-01-01; with two years shown,
        // each label needs its year.
        const SchedulePreview oneYear =
            SchedulePreview::compute(fields("0", "9", "", "1", "3,4,5"), {}, kNow);
        QCOMPARE(oneYear.runTimes.size(), 3);
        QCOMPARE(oneYear.tabLabel(0), QString("03"));
        QCOMPARE(oneYear.tabLabel(2), QString("05"));
        const SchedulePreview newYear = SchedulePreview::compute(fields("0", "9", "", "1", ""), {}, kNow);
        QCOMPARE(newYear.tabLabel(0), QString("2025-12"));
        QCOMPARE(newYear.tabLabel(1), QString("2026-01"));
        QCOMPARE(newYear.focusedDay, QDate(2025, 12, 1));
        // A 31 February never comes, so there are no runs, and the month index and the focused day
        // of the previous preview are carried over unchanged.
        SchedulePreview previous;
        previous.selectedMonthIndex = 2;
        previous.focusedDay = QDate(2025, 1, 1);
        const SchedulePreview none = SchedulePreview::compute(fields("", "", "", "31", "2"), previous, kNow);
        QVERIFY(none.runTimes.isEmpty() && none.months.isEmpty());
        QCOMPARE(none.selectedMonthIndex, 2);
        QCOMPARE(none.focusedDay, QDate(2025, 1, 1));
    }

    void theScheduleView() {
        QWidget window;
        window.resize(1200, 700);
        window.show();
        const ScheduleFields f = fields("0", "9", "", "1", "3,4,5");
        const SchedulePreview p = SchedulePreview::compute(f, {}, kNow);
        QList<int> chosen;
        SchedulingDialog* d = SchedulingDialog::show(&window, f, p, [&](int i) { chosen << i; });
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        for (QLineEdit* e : d->fields()) QVERIFY(e->isReadOnly());
        for (QLabel* l : d->findChildren<QLabel*>()) QVERIFY(!l->text().startsWith("( "));
        QTableWidget* table = d->previewView()->runTable();
        // The table has ten rows although there are three runs: rows 0 to 2 hold those of 2026,
        // row 3 has an empty time, and column 0 still counts up to 10.
        QCOMPARE(table->rowCount(), 10);
        QCOMPARE(table->item(0, 1)->text(), QString("2026-03-01 09:00"));
        QCOMPARE(table->item(2, 1)->text(), QString("2026-05-01 09:00"));
        QCOMPARE(table->item(3, 1)->text(), QString());
        QCOMPARE(table->item(9, 0)->text(), QString("10"));
        ScheduleCalendar* calendar = d->previewView()->calendar();
        QCOMPARE(calendar->monthShown(), 3);
        QVERIFY(calendar->hasRunOn(QDate(2026, 3, 1)) && !calendar->hasRunOn(QDate(2026, 3, 2)));
        auto* tab = d->findChild<CustomTabItem*>("monthTab1");
        QVERIFY(tab);
        // The click does two things: it hands index 1 to the opener's callback and moves the view
        // itself from month 3 to month 4, without the opener having to pass a new preview.
        QTest::mouseClick(tab, Qt::LeftButton);
        QCOMPARE(chosen, QList<int>{1});
        QCOMPARE(d->previewView()->calendar()->monthShown(), 4);
        QCOMPARE(d->preview().selectedMonthIndex, 1);
        d->accept();
        // With five empty texts there is nothing to show, and show returns null instead of a
        // dialog.
        QVERIFY(!SchedulingDialog::show(&window, fields("", "", "", "", ""), {}, nullptr));
    }
};

QTEST_MAIN(TestScheduling)
#include "test_scheduling.moc"
