#pragma once
// The real executable (TIDEWELL_APP) run as a child with its own temporary home, XDG folders and runtime
// folder, so that its preferences, lock and database never touch the user's.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "support/free_port.h"

namespace test_support {

// Ends every engine ("rclone ... rcd") whose environment names `home` as HOME: the engines the executable
// started detached for that home, which would otherwise outlive the test.
inline void stopEnginesOf(const QString& home) {
    const QByteArray wanted = "HOME=" + home.toLocal8Bit();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int number = pid.toInt(&isPid);
        if (!isPid) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (!args.contains("rcd")) continue;
        if (environ.readAll().split('\0').contains(wanted)) ::kill(number, SIGKILL);
    }
}

struct AppHome {
    QTemporaryDir dir;
    ~AppHome() { stopEnginesOf(dir.path()); }
    // Without the engine on PATH a main instance runs on without one; the tests that want it say so.
    bool withEngine = false;
    // Where the executable's searches for free ports begin.
    int enginePort = freePorts(20);
    int instancePort = freePorts(11);
    QString config() const { return dir.path() + QStringLiteral("/config"); }
    QString runtime() const { return dir.path() + QStringLiteral("/runtime"); }
    QString prefsPath() const { return config() + QStringLiteral("/tidewell/preferences.json"); }
    AppHome() {
        QDir().mkpath(config() + QStringLiteral("/tidewell"));
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), dir.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        e.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!withEngine) e.insert(QStringLiteral("PATH"), dir.path() + QStringLiteral("/no-bin"));
        // Never the product's default ports: a Tidewell of the user may run beside the tests.
        e.insert(QStringLiteral("TIDEWELL_ENGINE_PORT"), QString::number(enginePort));
        e.insert(QStringLiteral("TIDEWELL_INSTANCE_PORT"), QString::number(instancePort));
        return e;
    }
};

struct AppRun {
    int exitCode = -1;
    QByteArray out;
    bool finished = false;
};

// For a second start that our main instance answers: its wait for the main instance's proof (3 s in the
// product) runs out only where the main instance hangs, not where the machine is slow.
inline QProcessEnvironment answeredSecondStart() {
    QProcessEnvironment e;
    e.insert(QStringLiteral("TIDEWELL_ACTIVATION_WAIT_MS"), QStringLiteral("120000"));
    return e;
}

// Runs the executable to its end (killed after `timeoutMs`); `extra` is added to the home's environment.
inline AppRun runApp(const AppHome& home, const QStringList& args, int timeoutMs = 30000,
                     const QProcessEnvironment& extra = {}) {
    QProcess p;
    QProcessEnvironment env = home.env();
    for (const QString& name : extra.keys()) env.insert(name, extra.value(name));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("TIDEWELL_APP"), args);
    AppRun r;
    if (!p.waitForStarted(10000)) return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
}

// A running instance that is killed when the test leaves its block.
struct AppProcess {
    QProcess process;
    // `extra` is added to the home's environment.
    AppProcess(const AppHome& home, const QStringList& args = {}, const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = home.env();
        for (const QString& name : extra.keys()) env.insert(name, extra.value(name));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("TIDEWELL_APP"), args);
    }
    ~AppProcess() {
        process.kill();
        process.waitForFinished(5000);
    }
};

}  // namespace test_support
