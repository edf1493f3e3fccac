// The job-group information dialog: byte formatting and the texts it shows.
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include "util/string_extension.h"
#include "view/job_group_info_dialog.h"

namespace {
QStringList labelTexts(QWidget& w) {
    QStringList out;
    for (auto* l : w.findChildren<QLabel*>()) out << l->text();
    return out;
}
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
}  // namespace

class TestJobGroupInfoDialog : public QObject {
    Q_OBJECT
private slots:
    void formatBytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("one") << qint64(1) << "1.00 B";
        QTest::newRow("1023") << qint64(1023) << "1023.00 B";
        QTest::newRow("1 KiB") << qint64(1024) << "1.00 KB";
        QTest::newRow("1.5 KiB") << qint64(1536) << "1.50 KB";
        QTest::newRow("MiB - 1") << qint64(1024 * 1024 - 1) << "1024.00 KB";
        QTest::newRow("1 MiB") << qint64(1024 * 1024) << "1.00 MB";
        QTest::newRow("1 TiB") << (qint64(1) << 40) << "1.00 TB";
        QTest::newRow("beyond TB") << (qint64(1) << 50) << "1024.00 TB";
        QTest::newRow("negative") << qint64(-5) << "0 B";
    }
    void formatBytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(JobGroupInfoDialog::formatBytes(bytes), text);
    }

    void capitalizeFirst() {
        QCOMPARE(StringExtension::capitalizeFirst(QStringLiteral("sync")), QStringLiteral("Sync"));
        QCOMPARE(StringExtension::capitalizeFirst(QString()), QString());
    }

    void notFound() {
        QWidget host;
        JobGroupInfoDialog d(&host, std::nullopt, std::nullopt);
        const QStringList texts = labelTexts(d);
        QVERIFY(texts.contains(QStringLiteral("Job details")));
        QVERIFY(texts.contains(QStringLiteral("Job group information not found")));
        QVERIFY(d.findChild<QWidget*>(QStringLiteral("closeButton")));
    }

    void groupRows() {
        QWidget host;
        JobGroupDetails g = sampleGroup();
        JobGroupInfoDialog d(&host, g, QList<TransferredFileDetails>{});
        const QStringList texts = labelTexts(d);
        for (const QString& t : {QStringLiteral("Job Group Information"), QStringLiteral("job/12"),
                                 QStringLiteral("Sync"), QStringLiteral("gdrive:docs"), QStringLiteral("local:"),
                                 QStringLiteral("1.50 KB"), QStringLiteral("2 / 3"), QStringLiteral("1.50s")})
            QVERIFY2(texts.contains(t), qPrintable(t));
        QVERIFY(texts.contains(QStringLiteral("<b>errors</b>: ")));
        // No recorded errors: "0" in the normal colour; no items: no table.
        auto* errors = d.findChild<QLabel*>(QStringLiteral("value8"));
        QCOMPARE(errors->text(), QStringLiteral("0"));
        QCOMPARE(errors->property("redAccent").toBool(), false);
        QVERIFY(!d.findChild<QTableWidget*>());
        QVERIFY(!d.findChild<QLabel*>(QStringLiteral("itemsHeading")));
    }

    void errorsAndBadTimes() {
        QWidget host;
        JobGroupDetails g = sampleGroup();
        g.errors = 3;
        g.startTime = QStringLiteral("yesterday");
        g.jobGroupType.reset();
        g.transferTime.reset();
        TransferredFileDetails ok{QStringLiteral("a.txt"), std::nullopt, QStringLiteral("2026-12-15T08:30:06Z"),
                                  std::nullopt, 10};
        TransferredFileDetails bad{QStringLiteral("b.txt"), QStringLiteral("permission denied"), std::nullopt,
                                   std::nullopt, 0};
        JobGroupInfoDialog d(&host, g, QList<TransferredFileDetails>{ok, bad});
        auto* errors = d.findChild<QLabel*>(QStringLiteral("value8"));
        QCOMPARE(errors->text(), QStringLiteral("3"));
        QVERIFY(errors->property("redAccent").toBool());
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("value4"))->text(), QStringLiteral("N/A"));  // start time
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("value1"))->text(), QStringLiteral("N/A"));  // type
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("value7"))->text(), QStringLiteral("N/A"));  // time
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("itemsHeading"))->text(), QStringLiteral("Transferred Items (2)"));

        auto* table = d.findChild<QTableWidget*>(QStringLiteral("itemsTable"));
        QVERIFY(table);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("a.txt"));  // the given order
        QCOMPARE(table->item(1, 0)->toolTip(), QStringLiteral("b.txt\nError: permission denied"));
        QCOMPARE(table->item(0, 0)->toolTip(), QStringLiteral("a.txt"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("10.00 B"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("N/A"));
        QVERIFY(table->item(0, 2)->text() != QStringLiteral("N/A"));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Started at"));
    }
};

QTEST_MAIN(TestJobGroupInfoDialog)
#include "test_job_group_info_dialog.moc"
