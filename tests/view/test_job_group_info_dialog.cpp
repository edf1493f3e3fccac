// The job-group information dialog: byte formatting, the texts it shows, its colours and sorting, and opening
// it from a group stored in the database.
#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include "db/db_job_group_info.h"
#include "model/global.h"
#include "support/db_fixture.h"
#include "tidewell.h"
#include "util/string_extension.h"
#include "view/components/app_theme.h"
#include "view/job_group_info_dialog.h"
#include "view/main_page/main_page.h"

using test_support::awaitTask;

namespace {
// text() returns rich text with its markup, so a label shown in bold must be searched for together
// with its tags.
QStringList labelTexts(QWidget& w) {
    QStringList out;
    for (auto* l : w.findChildren<QLabel*>()) out << l->text();
    return out;
}
// dstPath and errors are left unset on purpose: groupRows expects "local:" with nothing after the
// colon and an error count of "0".
JobGroupDetails sampleGroup() {
    JobGroupDetails g;
    g.jobGroupIdString = QStringLiteral("job/12");
    g.srcRemote = QStringLiteral("gdrive");
    g.srcPath = QStringLiteral("docs");
    g.dstRemote = QStringLiteral("local");
    g.jobGroupType = QStringLiteral("sync");
    g.startTime = QStringLiteral("2026-12-15T08:30:05");
    g.totalBytes = 1536;
    g.transfers = 2;
    g.totalTransfers = 3;
    g.transferTime = 1.5;
    return g;
}
// Filled by position: name, error, start time, an unset field, size, another unset field. A field
// added to the struct in between would shift these values.
TransferredFileDetails file(const char* name, qint64 size, const char* startedAt) {
    return {QString::fromLatin1(name), std::nullopt, QString::fromLatin1(startedAt), std::nullopt, size, std::nullopt};
}
// Reads the rows in their present order, so calling it again after a sort shows the new order.
// Every cell of the column must hold an item.
QStringList column(QTableWidget* table, int c) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r) out << table->item(r, c)->text();
    return out;
}
// MainPage opens its dialog without handing back a pointer, so the tests search all widgets of the
// application. The visibility test leaves out a dialog that is closed but not yet deleted.
QList<JobGroupInfoDialog*> openDialogs() {
    QList<JobGroupInfoDialog*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<JobGroupInfoDialog*>(w); d && d->isVisible()) out << d;
    return out;
}
// WindowText is the palette role in which a QLabel paints its text.
QColor textColor(QLabel* label) { return label->palette().color(QPalette::WindowText); }
}  // namespace

// Most tests build the dialog on a host that is never shown and read its labels and table by
// object name. Only openedFromAStoredGroup needs a visible window, the database and the event
// loop.
class TestJobGroupInfoDialog : public QObject {
    Q_OBJECT
private slots:
    void formatBytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero is a case of its own, without decimals; from 1 upwards two decimals are shown.
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("one") << qint64(1) << "1.00 B";
        QTest::newRow("1023") << qint64(1023) << "1023.00 B";
        QTest::newRow("1 KiB") << qint64(1024) << "1.00 KB";
        QTest::newRow("1.5 KiB") << qint64(1536) << "1.50 KB";
        // The unit is chosen before rounding: 1048575 bytes are below 1 MiB, so they stay in KB,
        // and 1023.999 rounds to 1024.00.
        QTest::newRow("MiB - 1") << qint64(1024 * 1024 - 1) << "1024.00 KB";
        QTest::newRow("1 MiB") << qint64(1024 * 1024) << "1.00 MB";
        // The cast comes before the shift, because 1 << 40 does not fit an int.
        QTest::newRow("1 TiB") << (qint64(1) << 40) << "1.00 TB";
        // TB is the last unit, so 2^50 bytes become 2^50 / 2^40 = 1024 of them.
        QTest::newRow("beyond TB") << (qint64(1) << 50) << "1024.00 TB";
        // A negative count falls in with zero instead of being divided.
        QTest::newRow("negative") << qint64(-5) << "0 B";
    }
    void formatBytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(JobGroupInfoDialog::formatBytes(bytes), text);
    }

    void formatDateTime_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        // The date follows the order and separators of the locale with a four-digit year, while
        // the time reads the same in all three rows.
        QTest::newRow("en_US") << "en_US" << "12/15/2026 08:30:05";
        QTest::newRow("de_DE") << "de_DE" << "15.12.2026 08:30:05";
        QTest::newRow("ja_JP") << "ja_JP" << "2026/12/15 08:30:05";
    }
    void formatDateTime() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(JobGroupInfoDialog::formatDateTime(QStringLiteral("2026-12-15T08:30:05"), QLocale(locale)), text);
        // The input has to be ISO text, whatever the locale: this date looks like the German
        // output but is refused under de_DE too.
        QCOMPARE(JobGroupInfoDialog::formatDateTime(QStringLiteral("15.12.2026"), QLocale(locale)),
                 QStringLiteral("N/A"));
        QCOMPARE(JobGroupInfoDialog::formatDateTime(std::nullopt, QLocale(locale)), QStringLiteral("N/A"));
    }

    void capitalizeFirst() {
        QCOMPARE(StringExtension::capitalizeFirst(QStringLiteral("sync")), QStringLiteral("Sync"));
        // An empty string has no first character to change and must come back empty.
        QCOMPARE(StringExtension::capitalizeFirst(QString()), QString());
    }

    void notFound() {
        QWidget host;
        // Without a group the dialog still opens, with a title, a message and a button to close
        // it.
        JobGroupInfoDialog d(&host, std::nullopt, std::nullopt);
        const QStringList texts = labelTexts(d);
        QVERIFY(texts.contains(QStringLiteral("Job details")));
        QVERIFY(texts.contains(QStringLiteral("Job group information not found")));
        QVERIFY(d.findChild<QWidget*>(QStringLiteral("closeButton")));
    }

    void groupRows() {
        QWidget host;
        JobGroupDetails g = sampleGroup();
        // The list of items is present but empty, which must leave out the table and its heading.
        JobGroupInfoDialog d(&host, g, QList<TransferredFileDetails>{});
        const QStringList texts = labelTexts(d);
        // Each text is traced from sampleGroup(): "sync" gets a capital, 1536 bytes are 1536 /
        // 1024 = 1.50 KB, 2 of 3 transfers become "2 / 3" and 1.5 seconds "1.50s". A remote
        // without a path keeps its colon, as in "local:".
        for (const QString& t : {QStringLiteral("Job Group Information"), QStringLiteral("job/12"),
                                 QStringLiteral("Sync"), QStringLiteral("gdrive:docs"), QStringLiteral("local:"),
                                 QStringLiteral("1.50 KB"), QStringLiteral("2 / 3"), QStringLiteral("1.50s")})
            QVERIFY2(texts.contains(t), qPrintable(t));
        QVERIFY(texts.contains(QStringLiteral("<b>errors</b>: ")));
        // No recorded errors: "0" in the normal colour; no items: no table.
        auto* errors = d.findChild<QLabel*>(QStringLiteral("value8"));
        QCOMPARE(errors->text(), QStringLiteral("0"));
        // toBool() is also false when the property was never set, so the dialog may set it to
        // false or leave it out.
        QCOMPARE(errors->property("redAccent").toBool(), false);
        QVERIFY(!d.findChild<QTableWidget*>());
        QVERIFY(!d.findChild<QLabel*>(QStringLiteral("itemsHeading")));
    }

    void errorsAndBadTimes() {
        QWidget host;
        JobGroupDetails g = sampleGroup();
        g.errors = 3;
        // Text that is present but is no time must end as "N/A", just like the two fields reset
        // below.
        g.startTime = QStringLiteral("yesterday");
        g.jobGroupType.reset();
        g.transferTime.reset();
        // The trailing Z marks UTC. How such a moment reads may depend on the machine's time zone,
        // so the check on column 2 only asks that it was understood.
        TransferredFileDetails ok{QStringLiteral("a.txt"), std::nullopt, QStringLiteral("2026-12-15T08:30:06Z"),
                                  std::nullopt, 10, std::nullopt};
        TransferredFileDetails bad{QStringLiteral("b.txt"), QStringLiteral("permission denied"), std::nullopt,
                                   std::nullopt, 0, std::nullopt};
        JobGroupInfoDialog d(&host, g, QList<TransferredFileDetails>{ok, bad});
        auto* errors = d.findChild<QLabel*>(QStringLiteral("value8"));
        QCOMPARE(errors->text(), QStringLiteral("3"));
        QVERIFY(errors->property("redAccent").toBool());
        // The value labels are found by number: 1 is the type, 4 the start time, 7 the time taken
        // and 8 the errors. A change of that numbering in the dialog has to be followed here.
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("value4"))->text(), QStringLiteral("N/A"));  // start time
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("value1"))->text(), QStringLiteral("N/A"));  // type
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("value7"))->text(), QStringLiteral("N/A"));  // time
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("itemsHeading"))->text(), QStringLiteral("Transferred Items (2)"));

        auto* table = d.findChild<QTableWidget*>(QStringLiteral("itemsTable"));
        QVERIFY(table);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("a.txt"));  // the given order
        // The error goes on a second line of the tooltip; a file without one has its bare name
        // there.
        QCOMPARE(table->item(1, 0)->toolTip(), QStringLiteral("b.txt\nError: permission denied"));
        QCOMPARE(table->item(0, 0)->toolTip(), QStringLiteral("a.txt"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("10.00 B"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("N/A"));
        QVERIFY(table->item(0, 2)->text() != QStringLiteral("N/A"));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Started at"));
    }

    void accentsFollowTheTheme_data() {
        QTest::addColumn<int>("brightness");
        // The enum travels through the data table as an int and is cast back in the test.
        QTest::newRow("light") << int(Brightness::light);
        QTest::newRow("dark") << int(Brightness::dark);
    }
    void accentsFollowTheTheme() {
        QFETCH(int, brightness);
        const AppTheme theme = app_theme::createTheme(ThemeColorScheme::kPurple, Brightness(brightness), QLocale());
        // The current theme is global and has to be set before the dialog is built, so that the
        // dialog takes its colours from it. Purple differs from the blue set at the end, so a
        // leftover theme would not match.
        app_theme::setCurrent(theme);
        QWidget host;
        JobGroupDetails g = sampleGroup();
        g.errors = 2;
        TransferredFileDetails bad = file("b.txt", 1, "2026-12-15T08:30:06");
        bad.error = QStringLiteral("permission denied");
        JobGroupInfoDialog d(&host, g, QList<TransferredFileDetails>{bad});
        QCOMPARE(textColor(d.findChild<QLabel*>(QStringLiteral("infoHeading"))), theme.colors.primary);
        QCOMPARE(textColor(d.findChild<QLabel*>(QStringLiteral("itemsHeading"))), theme.colors.primary);
        QCOMPARE(textColor(d.findChild<QLabel*>(QStringLiteral("value8"))), theme.colors.error);
        auto* table = d.findChild<QTableWidget*>(QStringLiteral("itemsTable"));
        // The failed file is marked in the table by the same error colour as the count above it.
        QCOMPARE(table->item(0, 0)->foreground().color(), theme.colors.error);
        // Later tests share this global, so they start from one fixed theme and not from the last
        // row of the data table.
        app_theme::setCurrent(app_theme::createTheme(ThemeColorScheme::kBlue, Brightness::light, QLocale()));
    }

    // Sizes sort by their bytes and times by the moment, not by the texts shown.
    void sortsSizesAndTimesByValue() {
        // The dialog formats times by the default locale, so this must precede it for the text
        // expected at the end to hold on every machine.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        QWidget host;
        // Chosen so that text order and value order differ. The sizes read "2.00 KB", "500.00 B",
        // "1.00 MB" and "90.00 B", where sorting as text would put c first and d last; by bytes d
        // is first and c last. In the same way "1/5/2027" precedes "12/15/2026" as text, though it
        // is the later day.
        const QList<TransferredFileDetails> files{file("a", 2048, "2027-01-05T10:00:00"),
                                                  file("b", 500, "2026-12-15T09:00:00"),
                                                  file("c", 1024 * 1024, "not a time"),
                                                  file("d", 90, "2026-02-01T23:00:00")};
        JobGroupInfoDialog d(&host, sampleGroup(), files);
        auto* table = d.findChild<QTableWidget*>(QStringLiteral("itemsTable"));
        QCOMPARE(column(table, 0), (QStringList{"a", "b", "c", "d"}));  // the given order until a sort
        // Sorting moves whole rows, so the names in column 0 show the order that column 1
        // produced.
        table->sortByColumn(1, Qt::AscendingOrder);
        QCOMPARE(column(table, 0), (QStringList{"d", "b", "a", "c"}));
        table->sortByColumn(1, Qt::DescendingOrder);
        QCOMPARE(column(table, 0), (QStringList{"c", "a", "b", "d"}));
        table->sortByColumn(2, Qt::AscendingOrder);
        // A time that could not be read counts as earlier than every real one; then follow
        // February 2026, December 2026 and January 2027.
        QCOMPARE(column(table, 0), (QStringList{"c", "d", "b", "a"}));  // "N/A" first
        // After the ascending sort the last row is file a.
        QCOMPARE(table->item(3, 2)->text(), QStringLiteral("1/5/2027 10:00:00"));
    }

    // The routine of the main page opens a group read back from the database; a click outside closes it.
    void openedFromAStoredGroup() {
        // Switched on before the database folder is set up, so that standard paths lead to Qt's
        // test locations and not to the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        // Has to live until the end of the test, as the group and its items are stored and read
        // back while it exists.
        db_fixture::Folder folder;
        DbJobGroupInfo stored;
        stored.sessionId.set(Global::sessionId());
        stored.jobGroupIdString.set(QStringLiteral("job/7"));
        stored.srcRemote.set(QStringLiteral("mem"));
        stored.srcPath.set(QStringLiteral("photos"));
        stored.dstRemote.set(QStringLiteral("/tmp"));
        stored.dstPath.set(QStringLiteral("backup"));
        // Stored through the enum and expected in the dialog as the words "New Folder".
        stored.setJobGroupTypeEnum(JobGroupType::newFolder);
        stored.startTime.set(QStringLiteral("2026-12-15T08:30:05.000"));
        stored.totalBytes.set(3072);
        stored.transfers.set(1);
        stored.totalTransfers.set(2);
        stored.transferTime.set(0.25);
        stored.errors.set(1);
        DbTransferredItem item;
        item.name.set(QStringLiteral("one.jpg"));
        item.size.set(3072);
        item.error.set(QStringLiteral("quota exceeded"));
        item.started_at.set(QStringLiteral("2026-12-15T08:30:06.000"));
        item.checked.set(true);
        // A file that the job left part-written: what reached the destination beside its size.
        DbTransferredItem partial;
        partial.name.set(QStringLiteral("two.jpg"));
        partial.size.set(1024 * 1024);
        // Half of the size. Since bytes is set here and differs from size, the dialog shows both
        // numbers; one.jpg has no bytes set and shows its size alone.
        partial.bytes.set(512 * 1024);
        partial.error.set(QStringLiteral("The engine stopped while the job ran."));
        partial.checked.set(false);
        // Awaited to the end before the read below, so that the group and both items are in the
        // database when they are asked for.
        awaitTask(DbJobGroupInfo::storeWithItems(stored, {item, partial}));
        const std::optional<DbJobGroupInfo> group = awaitTask(DbJobGroupInfo::getByJobGroupIdString("job/7"));
        // Guards the dereference on the next line.
        QVERIFY(group);
        const QList<DbTransferredItem> items = awaitTask(group->getTransferredItems());

        QWidget window;
        window.resize(1000, 700);
        window.show();
        // The later click needs a window that is really on the screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MainPage::showJobGroupInfoDialog(&window, group, items);
        // The dialog may appear only once the event loop runs, so its arrival is polled for.
        QTRY_COMPARE(openDialogs().size(), 1);
        JobGroupInfoDialog* d = openDialogs()[0];
        const QStringList texts = labelTexts(*d);
        // The values are the stored ones after a round trip: 3072 bytes become "3.00 KB" and 0.25
        // becomes "0.25s". The destination is joined with a colon even where the remote is itself
        // a path, giving "/tmp:backup".
        for (const QString& t : {QStringLiteral("job/7"), QStringLiteral("New Folder"), QStringLiteral("mem:photos"),
                                 QStringLiteral("/tmp:backup"), QStringLiteral("3.00 KB"), QStringLiteral("1 / 2"),
                                 QStringLiteral("0.25s"), QStringLiteral("Transferred Items (2)")})
            QVERIFY2(texts.contains(t), qPrintable(t));
        auto* table = d->findChild<QTableWidget*>(QStringLiteral("itemsTable"));
        // Rows are found by name because the test makes no claim about the order in which the
        // database returns the items.
        const auto rowOf = [table](const QString& name) {
            for (int r = 0; r < table->rowCount(); ++r)
                if (table->item(r, 0)->text() == name) return r;
            return -1;
        };
        const int one = rowOf(QStringLiteral("one.jpg")), two = rowOf(QStringLiteral("two.jpg"));
        QVERIFY(one >= 0 && two >= 0);
        QCOMPARE(table->item(one, 1)->text(), QStringLiteral("3.00 KB"));
        QCOMPARE(table->item(one, 0)->toolTip(), QStringLiteral("one.jpg\nError: quota exceeded"));
        // 524288 of 1048576 bytes: what arrived, then the full size, each in its own unit.
        QCOMPARE(table->item(two, 1)->text(), QStringLiteral("512.00 KB / 1.00 MB"));
        QCOMPARE(table->item(two, 0)->toolTip(), QStringLiteral("two.jpg\nError: The engine stopped while the job ran."));

        QWidget* barrier = window.findChild<QWidget*>(QStringLiteral("modalBarrier"));
        QVERIFY(barrier);
        // The barrier is the widget that takes clicks beside the dialog. The point near its corner
        // keeps clear of the dialog, and from here on d may no longer be used.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(openDialogs().isEmpty());

        // no stored group: the "not found" form
        MainPage::showJobGroupInfoDialog(&window, std::nullopt, std::nullopt);
        // The first dialog was waited out above, so a count of one can only mean the new one, and
        // index 0 is safe to read.
        QTRY_COMPARE(openDialogs().size(), 1);
        QVERIFY(labelTexts(*openDialogs()[0]).contains(QStringLiteral("Job group information not found")));
        // Closes it the way a dialog is dismissed; the wait that follows makes sure that it is
        // gone before the window is destroyed.
        openDialogs()[0]->reject();
        QTRY_VERIFY(openDialogs().isEmpty());
    }
};

QTEST_MAIN(TestJobGroupInfoDialog)
#include "test_job_group_info_dialog.moc"
