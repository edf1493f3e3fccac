// The completion notification on a real notification daemon (dunst in a private session bus): what arrives,
// consecutive numbers, a click that opens the job group of this run and the "not found" form for a group of an
// earlier run, and a bus without a notification service.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <sys/prctl.h>
#include <csignal>

#include "app_views.h"
#include "base/app_logger.h"
#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/local_notification.h"
#include "db/db_job_group_info.h"
#include "model/global.h"
#include "platform/desktop_notifications.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/notification_daemon.h"
#include "view/job_group_info_dialog.h"

using namespace test_support;

namespace {
QList<JobGroupInfoDialog*> openDialogs() {
    QList<JobGroupInfoDialog*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<JobGroupInfoDialog*>(w); d && d->isVisible()) out << d;
    return out;
}
QStringList labelTexts(QWidget& w) {
    QStringList out;
    for (auto* l : w.findChildren<QLabel*>()) out << l->text();
    return out;
}
void storeGroup(const QString& groupText, const QString& session) {
    DbJobGroupInfo g;
    g.sessionId.set(session);
    g.jobGroupIdString.set(groupText);
    g.srcRemote.set(QStringLiteral("mem"));
    g.srcPath.set(QStringLiteral("photos"));
    g.dstRemote.set(QStringLiteral("/tmp"));
    g.dstPath.set(QStringLiteral("backup"));
    g.setJobGroupTypeEnum(JobGroupType::sync);
    g.startTime.set(QStringLiteral("2026-12-15T08:30:05.000"));
    DbTransferredItem item;
    item.name.set(QStringLiteral("one.jpg"));
    item.size.set(10);
    awaitTask(DbJobGroupInfo::storeWithItems(g, {item}));
}
void showFor(const QString& payload) {
    awaitTask(local_notification::showNotificationSyncCompleted(
        QStringLiteral("Nightly"), QStringLiteral("Completed sync from a to b\n"), QStringLiteral("Status: Success"),
        QStringLiteral("Files: 1 / 1"), QStringLiteral("Bytes: 10"), QStringLiteral("Execution type: Manual"), payload));
}
}  // namespace

// A notification service of the test's own on the bus: it says what it can and records the bodies it gets.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities;
    QStringList bodies;
public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        bodies << body;
        return uint(bodies.size());
    }
};

class TestCompletionNotification : public QObject {
    Q_OBJECT
    NotificationDaemon daemon;
    std::unique_ptr<DBusDesktopNotifications> plugin;
    std::unique_ptr<db_fixture::Folder> folder;
    StateScope scope;
    QWidget window;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        daemon.start();
        plugin = std::make_unique<DBusDesktopNotifications>(daemon.bus());
        local_notification::setPluginForTests(plugin.get());
        app_wiring::resetForTests();
        app_views::wireViews(&scope);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        root_state::setRootStateRef(&scope, &window);
        folder = std::make_unique<db_fixture::Folder>();
    }
    void cleanupTestCase() {
        root_state::setRootStateRef(nullptr, nullptr);
        local_notification::setPluginForTests(nullptr);
        plugin.reset();
        daemon.stop();
    }

    void shownWithTitleBodyAndResultLines() {
        const int first = local_notification::nextNotificationNumber();
        showFor(QStringLiteral("job/3"));
        QTRY_COMPARE_WITH_TIMEOUT(daemon.shown().size(), 1, 30000);
        QCOMPARE(daemon.shown()[0],
                 QStringLiteral("Nightly|Completed sync from a to b~Status: Success~Files: 1 / 1~Bytes: 10~Execution type: Manual~"));
        showFor(QStringLiteral("job/4"));
        QTRY_COMPARE_WITH_TIMEOUT(daemon.shown().size(), 2, 30000);
        QCOMPARE(local_notification::nextNotificationNumber(), first + 2);
    }

    // A click opens the group that this run stored under the payload's job number.
    void clickOpensTheJobGroupOfThisRun() {
        QVERIFY(daemon.closeAll());
        storeGroup(QStringLiteral("job/7"), Global::sessionId());
        showFor(QStringLiteral("job/7"));
        QTRY_VERIFY(plugin->lastServiceId() > 0);
        // clicked once the daemon has it on the screen
        QVERIFY(waitUntil([&] { return daemon.clickTop(); }, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(openDialogs().size(), 1, 10000);
        const QStringList texts = labelTexts(*openDialogs()[0]);
        QVERIFY2(texts.contains(QStringLiteral("job/7")), qPrintable(texts.join(" | ")));
        QVERIFY(texts.contains(QStringLiteral("mem:photos")));
        openDialogs()[0]->reject();
        QTRY_VERIFY(openDialogs().isEmpty());
    }

    // The same job number stored by an earlier run of the application is not this run's group.
    void groupOfAnEarlierRunIsNotFound() {
        QVERIFY(daemon.closeAll());
        storeGroup(QStringLiteral("job/9"), QStringLiteral("0ldrun00"));
        showFor(QStringLiteral("job/9"));
        QVERIFY(waitUntil([&] { return daemon.clickTop(); }, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(openDialogs().size(), 1, 10000);
        QVERIFY(labelTexts(*openDialogs()[0]).contains(QStringLiteral("Job group information not found")));
        openDialogs()[0]->reject();
        QTRY_VERIFY(openDialogs().isEmpty());
    }

    // Without a notification service the notification is dropped and said once in the log.
    void noServiceIsLoggedOnce() {
        daemon.stopDaemon();
        int warnings = 0;
        auto counting = connect(&AppLogger::instance(), &AppLogger::lineAdded, this, [&](const LogLine& line) {
            if (line.message.contains(QStringLiteral("Desktop notifications cannot be shown"))) ++warnings;
        });
        showFor(QStringLiteral("job/10"));
        showFor(QStringLiteral("job/11"));
        disconnect(counting);
        QCOMPARE(warnings, 1);
    }

    // The body goes as markup, its special characters escaped, only to a service that says it reads markup;
    // another shows the text as it stands.
    void bodyMarkupOnlyWhereTheServiceReadsIt_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("received");
        QTest::newRow("markup") << QStringList{"actions", "body", "body-markup"}
                                << "Copied a &amp; b &lt;c&gt;.txt\nStatus: Done";
        QTest::newRow("plain") << QStringList{"actions", "body"} << "Copied a & b <c>.txt\nStatus: Done";
    }
    void bodyMarkupOnlyWhereTheServiceReadsIt() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, received);
        // a session bus of its own, where the test's service owns the notification name
        QProcess bus;
        bus.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        QVERIFY2(bus.waitForStarted(10000), "dbus-daemon is not installed");
        QVERIFY(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        const auto stopBus = qScopeGuard([&] {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-client"));
            bus.terminate();
            bus.waitForFinished(3000);
        });
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-service"));
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("fake-client"));
        FakeNotificationService fake;
        fake.capabilities = capabilities;
        QVERIFY2(service.isConnected(), qPrintable(service.lastError().message()));
        QVERIFY2(service.registerObject(DBusDesktopNotifications::kPath, &fake, QDBusConnection::ExportAllSlots),
                 qPrintable(service.lastError().message()));
        QVERIFY(service.registerService(DBusDesktopNotifications::kService));
        DBusDesktopNotifications notifications(client);
        DesktopNotification n;
        n.title = QStringLiteral("Nightly");
        n.body = QStringLiteral("Copied a & b <c>.txt");
        n.lines = QStringList{QStringLiteral("Status: Done")};
        QVERIFY(test_support::awaitTask(notifications.show(n)));
        QCOMPARE(fake.bodies, QStringList{received});
    }
};

QTEST_MAIN(TestCompletionNotification)
#include "test_completion_notification.moc"
