#pragma once
// A real notification daemon for tests: dunst on an Xvfb display of its own, inside a private session bus
// made by dbus-run-session. Every notification it shows is written to a log file by its rule script
// ("summary|body" per line), and `clickTop` clicks the one at the top as a user would (dunstctl action).

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/prctl.h>
#include <csignal>
#include <memory>
#include <QDBusConnectionInterface>

namespace test_support {

class NotificationDaemon {
public:
    ~NotificationDaemon() { stop(); }

    // Starts Xvfb, the bus and dunst; fails the test when one is missing.
    void start() {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty(), "dunst is not installed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty(), "dbus-run-session is missing");
        QVERIFY(dir_.isValid());
        const QString script = dir_.filePath(QStringLiteral("log.sh"));
        writeFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\" | tr '\\n' '~' >> \"$0.txt\"; echo >> \"$0.txt\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(dir_.filePath(QStringLiteral("dunstrc")),
                  ("[global]\n    timeout = 0\n    stack_duplicates = false\n[log]\n    summary = \"*\"\n    script = " + script + "\n").toUtf8());
        logPath_ = script + QStringLiteral(".txt");

        configure(xvfb_);
        xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(QTest::qWaitFor([&] { return xvfb_.canReadLine(); }, 10000));
        display_ = QStringLiteral(":") + QString::fromUtf8(xvfb_.readLine()).trimmed();

        configure(bus_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        bus_.setProcessEnvironment(env);
        // The session's address goes to standard output, then the shell becomes dunst.
        bus_.start(QStringLiteral("dbus-run-session"),
                   {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec dunst -config \"$0\""),
                    dir_.filePath(QStringLiteral("dunstrc"))});
        QVERIFY(QTest::qWaitFor([&] { return bus_.canReadLine(); }, 10000));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("test-notifications")));
        QVERIFY(connection_->isConnected());
        QVERIFY(QTest::qWaitFor([&] { return connection_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")); }, 10000));
    }

    void stop() {
        for (QProcess* p : {&bus_, &xvfb_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(3000);
        }
        connection_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("test-notifications"));
    }

    // Ends dunst only: the bus stays, without a notification service.
    void stopDaemon() {
        // dunst is the child of dbus-run-session that the shell became; it is found by its id there.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(bus_.processId()));
        if (!children.open(QIODevice::ReadOnly)) return;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
            if (pid.isEmpty() || !comm.open(QIODevice::ReadOnly)) continue;
            if (comm.readAll().trimmed() == "dunst") ::kill(pid.toInt(), SIGTERM);
        }
        (void)QTest::qWaitFor([&] { return !connection_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")); }, 5000);
    }

    QDBusConnection bus() const { return *connection_; }

    // "summary|body" of every notification shown, oldest first (line breaks of the body read "~").
    QStringList shown() const {
        QFile f(logPath_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Clicks the notification at the top of the screen.
    bool clickTop() const { return control({QStringLiteral("action"), QStringLiteral("0")}); }
    // Closes every notification on the screen.
    bool closeAll() const { return control({QStringLiteral("close-all")}); }

private:
    bool control(const QStringList& args) const {
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral("dunstctl"), args);
        return ctl.waitForFinished(5000) && ctl.exitCode() == 0;
    }
    static void writeFile(const QString& path, const QByteArray& data) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    static void configure(QProcess& p) {
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    QTemporaryDir dir_;
    QString logPath_;
    QString display_;
    QString address_;
    QProcess xvfb_;
    QProcess bus_;
    std::unique_ptr<QDBusConnection> connection_;
};

}  // namespace test_support
