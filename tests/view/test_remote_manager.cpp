// The remote manager and its cards on the real engine: the usage rows and chart slices, one usage request per
// card until a reload, Open and Delete with their effects on the explorer panels, the alias guard; and the
// network-storage dialog's table, port field, DSM link and result.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QChartView>
#include <QtCharts/QPieSeries>

#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "view/remote/remote_manager_dlg.h"
#include "view/remote/remote_panel.h"
#include "view/remote/synology_nas_dlg.h"

using namespace test_support;

namespace {
// Gathers labels at every depth and takes hidden ones too, so a match here proves that the text
// exists, not that it can be seen.
QStringList labels(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
    return out;
}
// Looks the card up afresh on each call, because a refresh replaces the cards and a kept pointer
// would go stale. Gives null when no card has the name, and the callers use the result unchecked.
RemotePanel* card(RemoteManagerDialog* m, const QString& name) {
    for (RemotePanel* c : m->cards())
        if (c->remote()->name == name) return c;
    return nullptr;
}
// Searches all widgets of the application, so the dialog's parent does not matter. The visibility
// test skips a dialog that is closed but not yet destroyed.
QDialog* visibleDialog(const char* name) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == QLatin1String(name)) return d;
    return nullptr;
}
// A card counts as settled when it has figures or a "usageText" label in their place. No cards at
// all is false, otherwise a wait would end before the first card is made.
bool allUsagesShown(RemoteManagerDialog* m) {
    if (m->cards().isEmpty()) return false;
    for (RemotePanel* c : m->cards())
        if (!c->usage() && c->findChildren<QLabel*>("usageText").isEmpty()) return false;
    return true;
}
}  // namespace

// One engine process serves all the tests, so remotes created in its configuration outlive the
// test that made them unless it deletes them.
class TestRemoteManager : public QObject {
    Q_OBJECT
    RcloneEngine engine;

private slots:
    // Test mode comes first, so that paths asked of QStandardPaths from then on lie in the test
    // locations and not in the user's own.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
    }
    // Runs before every test and every data row. Clearing the hooks matters because
    // managerShowsCardsOpensAndDeletes installs lambdas that refer to its locals, and selecting
    // the engine again undoes the stub that usageOfAStubEngine selects.
    void init() {
        app_wiring::resetForTests();
        RemotePanel::hooks() = {};
        engine.select();
    }

    // In these rows -1 means unknown and gives no usage row. Shares are percentages of the sum of
    // the known figures: 100 used and 300 free give 100 / 400 = 25.0.
    void usageRowsAndSlices_data() {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("other");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("slices");
        QTest::newRow("used and free") << qint64(100) << qint64(300) << qint64(-1) << "used 100, free 300"
                                       << "used 25.0, free 75.0";
        QTest::newRow("all three") << qint64(100) << qint64(200) << qint64(100) << "used 100, free 200, other 100"
                                   << "used 25.0, free 50.0, other 25.0";
        // Only -1 is unknown: a free figure of -5 counts as known, is raised to 0 and keeps its
        // row.
        QTest::newRow("negative free") << qint64(100) << qint64(-5) << qint64(-1) << "used 100, free 0"
                                       << "used 100.0, free 0.0";
        // The usage rows leave free out, but the chart still carries a free slice of 0.0.
        QTest::newRow("free unknown") << qint64(100) << qint64(-1) << qint64(-1) << "used 100" << "used 100.0, free 0.0";
        QTest::newRow("nothing known") << qint64(-1) << qint64(-1) << qint64(-1) << "" << "";
    }
    void usageRowsAndSlices() {
        QFETCH(qint64, used);
        QFETCH(qint64, free);
        QFETCH(qint64, other);
        QFETCH(QString, rows);
        QFETCH(QString, slices);
        // The initialiser order is free, other, used, unlike the order of the data columns. All
        // three are qint64, so a swap would still compile.
        const RemoteAbout about{free, other, used};
        QStringList r, s;
        for (const RemotePanel::UsageRow& row : RemotePanel::usageRows(about)) r << row.series + " " + QString::number(row.bytes);
        for (const auto& [name, share] : RemotePanel::chartSlices(about)) s << name + " " + QString::number(share, 'f', 1);
        QCOMPARE(r.join(", "), rows);
        QCOMPARE(s.join(", "), slices);
    }

    // The widths sit at the steps: between 99 and 100 the font goes from 7 to 11 while the scale
    // stays 0.8, and at 160 the scale is 1.0 with the font still 11.
    void cardSizesFollowTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("font");
        QTest::addColumn<double>("scale");
        QTest::newRow("99") << 99 << 7 << 0.8;
        QTest::newRow("100") << 100 << 11 << 0.8;
        QTest::newRow("160") << 160 << 11 << 1.0;
        QTest::newRow("170") << 170 << 13 << 1.0;
        QTest::newRow("200") << 200 << 14 << 1.0;
    }
    void cardSizesFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(int, font);
        QFETCH(double, scale);
        QCOMPARE(RemotePanel::sizesFor(width).baseFont, font);
        QCOMPARE(RemotePanel::sizesFor(width).scale, scale);
    }

    // Every remote a card with its chart; each card asks for its usage once, repaints ask nothing, the refresh
    // asks again; Open closes the manager and opens the remote in the first panel; Delete removes the remote
    // and its tabs; a remote with an alias on it is kept with a warning.
    void managerShowsCardsOpensAndDeletes() {
        // With "docs" this makes five remotes, the number of cards awaited below, so the engine
        // must hold no others at this point.
        const QString folder = engine.addFolderRemote(QStringLiteral("docs"));
        engine.call("config/create", Json{{"name", "disk"}, {"type", "local"}, {"parameters", Json::object()}});
        engine.call("config/create", Json{{"name", "diskette"}, {"type", "local"}, {"parameters", Json::object()}});
        engine.call("config/create",
                    Json{{"name", "onDisk"}, {"type", "alias"}, {"parameters", {{"remote", "disk:" + folder.toStdString()}}}});
        engine.call("config/create",
                    Json{{"name", "onDiskette"}, {"type", "alias"}, {"parameters", {{"remote", "diskette:/tmp"}}}});
        QList<QPair<int, QString>> opened;
        QStringList closedTabs;
        // The hooks stand in for the explorer panels and only record the calls, so the test needs
        // no explorer window.
        RemotePanel::hooks().openRemoteInPanel = [&](int panel, const QString& name) {
            opened.append({panel, name});
            return true;
        };
        RemotePanel::hooks().closeRemoteTabs = [&](const QString& name) { closedTabs << name; };

        QWidget host;
        host.resize(1100, 900);
        host.show();
        // The QPointer turns null when the dialog is destroyed, which is how the end of the test
        // sees that the manager has gone.
        QPointer<RemoteManagerDialog> m = RemoteManagerDialog::show(&host);
        QVERIFY(waitUntil([&] { return m->cards().size() == 5 && allUsagesShown(m); }, 20000));
        QVERIFY(!m->findChild<QPushButton*>("detectedNasButton")->isVisible());  // no devices found
        QVERIFY(m->findChild<QWidget*>("newRemoteTile"));
        RemotePanel* disk = card(m, "disk");
        // Free space must be above zero, so the test expects some room on the disk it runs on.
        QVERIFY(disk->usage() && disk->usage()->used >= 0 && disk->usage()->free > 0);
        QVERIFY(disk->findChild<QChartView*>("usageChart"));
        QVERIFY(disk->findChild<QWidget*>("usageRow_used") && disk->findChild<QWidget*>("usageRow_free"));
        for (RemotePanel* c : m->cards()) QCOMPARE(c->usageRequests(), 1);
        // Resizing and repainting make the cards lay out and draw again. The short wait gives a
        // wrongly repeated request time to be counted before the check.
        m->resize(820, 820);
        m->repaint();
        QTest::qWait(100);
        for (RemotePanel* c : m->cards()) QCOMPARE(c->usageRequests(), 1);

        // The refresh makes the cards again, and each asks once.
        const QList<RemotePanel*> before = m->cards();
        QTest::mouseClick(m->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
        // The comparison with the old pointers is needed because the old cards already meet the
        // other two conditions. The old pointers are only compared, never followed.
        QVERIFY(waitUntil([&] { return m->cards() != before && m->cards().size() == 5 && allUsagesShown(m); }, 20000));
        for (RemotePanel* c : m->cards()) QCOMPARE(c->usageRequests(), 1);

        // "disk" carries an alias: kept, with a warning naming it; "diskette" is no prefix match for it.
        QCOMPARE(card(m, "disk")->aliasesOfThisRemote(), QStringList{"onDisk"});
        QCOMPARE(card(m, "diskette")->aliasesOfThisRemote(), QStringList{"onDiskette"});
        // The path in the target of "onDisk" is the folder returned for "docs", but the target
        // names "disk", so "docs" has no alias.
        QCOMPARE(card(m, "docs")->aliasesOfThisRemote(), QStringList{});

        // Delete "onDiskette" through its card and the confirmation.
        QTest::mouseClick(card(m, "onDiskette")->findChild<QPushButton*>("deleteButton"), Qt::LeftButton);
        QDialog* confirm = nullptr;
        // The confirmation is looked for again on each poll, and the lambda stores it for the
        // lines that follow.
        QVERIFY(waitUntil([&] { return (confirm = visibleDialog("confirmDeleteDialog")) != nullptr; }));
        QVERIFY(labels(confirm).contains("Are you sure you want to delete onDiskette?"));
        QTest::mouseClick(confirm->findChild<QPushButton*>("confirmDeleteButton"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return closedTabs == QStringList{"onDiskette"}; }, 10000));
        // The engine answers config/get for an unknown name with an empty object, so size 0 means
        // the remote is gone.
        QCOMPARE(engine.call("config/get", Json{{"name", "onDiskette"}}).second.size(), 0u);
        // The message lists the names on the cards and, marked "list:", those in FetchRemoteList,
        // which shows which of the two still holds the deleted remote.
        QVERIFY2(waitUntil([&] { return m->cards().size() == 4; }, 10000), qPrintable([&] {
            QStringList names;
            for (RemotePanel* c : m->cards()) names << c->remote()->name;
            for (const RemoteItemRef& r : FetchRemoteList::instance().remoteItemList()) names << "list:" + r->name;
            return names.join(',');
        }()));
        QCOMPARE(card(m, "diskette")->aliasesOfThisRemote(), QStringList{});

        // Open: the manager closes and the remote opens in panel 0.
        QTest::mouseClick(card(m, "docs")->findChild<QPushButton*>("openButton"), Qt::LeftButton);
        // Checked without waiting, so the open hook has to run within the click itself. The dialog
        // may be destroyed later.
        QCOMPARE(opened, (QList<QPair<int, QString>>{{0, "docs"}}));
        QVERIFY(waitUntil([&] { return !m; }));
        // "onDiskette" is already deleted, so these four leave the shared engine without this
        // test's remotes.
        for (const char* name : {"disk", "diskette", "onDisk", "docs"}) engine.call("config/delete", Json{{"name", name}});
    }

    // Usage figures from an engine that reports used and free, and from one that refuses: two rows and a
    // two-slice chart, then "Not measured".
    void usageOfAStubEngine() {
        StubEngine stub;
        stub.on("operations/about", StubResponse{.body = "{\"used\":1024,\"free\":3072}"});
        stub.select();
        auto remote = std::make_shared<RemoteItem>(QStringLiteral("s"), QStringLiteral("s3"));
        RemotePanel full(remote, {}, false, 0);
        full.resize(240, 320);
        // The spy is connected before show(), and wait() counts only a signal sent while it waits,
        // so the answer has to arrive through the event loop.
        QSignalSpy shown(&full, &RemotePanel::usageShown);
        full.show();
        QVERIFY(shown.wait(10000));
        QVERIFY(full.findChild<QWidget*>("usageRow_used") && full.findChild<QWidget*>("usageRow_free"));
        QVERIFY(!full.findChild<QWidget*>("usageRow_other"));
        auto* view = full.findChild<QChartView*>("usageChart");
        QVERIFY(view);
        auto* series = qobject_cast<QPieSeries*>(view->chart()->series().value(0));
        QCOMPARE(series->count(), 2);
        // 1024 of 1024 + 3072 is a quarter, hence 25.0%. The size labels below count 1024 bytes to
        // the KB, so 3072 reads 3 KB.
        QCOMPARE(series->slices()[0]->label(), QStringLiteral("25.0%"));
        QVERIFY(labels(&full).contains("1 KB") && labels(&full).contains("3 KB"));

        // With true as the third argument the card has neither chart nor Delete button, yet it
        // still signals when its usage is shown.
        RemotePanel compact(remote, {}, true, 1);
        QSignalSpy compactShown(&compact, &RemotePanel::usageShown);
        compact.show();
        QVERIFY(compactShown.wait(10000));
        QVERIFY(!compact.findChild<QChartView*>("usageChart"));
        QVERIFY(!compact.findChild<QPushButton*>("deleteButton"));

        // A second answer for the same path takes the place of the first.
        stub.on("operations/about", StubResponse{.body = "{\"error\":\"not supported\"}"});
        full.reloadUsage();
        QVERIFY(shown.wait(10000));
        QVERIFY(labels(&full).contains("Not measured"));
        // One request for the first showing and one for reloadUsage(); the refusal is not tried
        // again.
        QCOMPARE(full.usageRequests(), 2);
    }

    // The dialog over no devices: one placeholder row, nothing to connect to.
    void nasDialogWithoutDevices() {
        // The second argument says whether detection is on, the opposite of the check box: true
        // here leaves it unchecked, and false in the next test checks it.
        SynologyNASDetectionDialog d({}, true);
        d.show();
        QCOMPARE(d.rows().size(), 1);
        QCOMPARE(d.rows()[0]->name, QStringLiteral("No NAS found"));
        QVERIFY(!d.findChild<QPushButton*>("connectButton")->isEnabled());
        QVERIFY(!d.findChild<QCheckBox*>("disableAutoDetection")->isChecked());
    }

    // A port typed into the row changes the shared record (so DSM opens on it); text that is no number is
    // ignored; a DSM address that cannot open gives the transient message; Connect hands back the choice.
    void nasDialogRowsAndChoice() {
        const SynologyDeviceRef a = SynologyDevice::forAddress("10.0.0.7", "Unknown");
        const SynologyDeviceRef b = SynologyDevice::forAddress("10.0.0.8", "00:11:32:aa:bb:cc");
        SynologyNASDetectionDialog d({a, b}, false);
        d.show();
        QVERIFY(d.findChild<QCheckBox*>("disableAutoDetection")->isChecked());
        QCOMPARE(d.dsmAddress(0), QStringLiteral("https://10.0.0.7:5001"));
        auto* port = d.findChild<QLineEdit*>("portField0");
        port->selectAll();
        QTest::keyClicks(port, "5000");
        QCOMPARE(a->port, 5000);
        // The text is compared as well as the record, so the field itself must refuse the letter
        // rather than show it and skip the update.
        QTest::keyClicks(port, "x");
        QCOMPARE(a->port, 5000);
        QCOMPARE(port->text(), QStringLiteral("5000"));
        QStringList openedUrls;
        // The hook takes the place of the system's link opener, and returning false leads into the
        // failure path without starting a browser.
        SynologyNASDetectionDialog::openUrlHook() = [&](const QString& url) {
            openedUrls << url;
            return false;
        };
        emit d.findChild<QLabel*>("openDsm0")->linkActivated("dsm");
        QCOMPARE(openedUrls, QStringList{"https://10.0.0.7:5000"});
        // This matches a whole label, so the message names the address without the port, although
        // the opened link carries it.
        QVERIFY(waitUntil([&] { return labels(&d).contains("Could not launch https://10.0.0.7"); }));

        d.selectRow(1);
        d.setConnectionMethod("SFTP");
        d.findChild<QCheckBox*>("disableAutoDetection")->setChecked(false);
        QTest::mouseClick(d.findChild<QPushButton*>("connectButton"), Qt::LeftButton);
        QVERIFY(d.choice());
        QCOMPARE(d.choice()->device, b);
        QCOMPARE(d.choice()->connectionMethod, QStringLiteral("SFTP"));
        QCOMPARE(d.choice()->disableAutoDetection, false);
    }
};

QTEST_MAIN(TestRemoteManager)
#include "test_remote_manager.moc"
