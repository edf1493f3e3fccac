#pragma once
// An X display of the test's own, for the tests that need a real X server (a tray host, a window manager,
// real pointer and key input): Xvfb on a free display number with one program on it. Made in main() before
// the QApplication: once up, the test runs on xcb there. Both processes end with the test (the kernel is told
// to stop them when the test dies) and are stopped by their ids when it ends.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace test_support {

class OwnXDisplay {
public:
    // Looks for a free display from `firstNumber` (plus a share of the process id, so that tests running side
    // by side take different ones) and starts Xvfb there with `program` and its `arguments` on it. Nothing
    // starts when Xvfb or the program is not installed: then up() is false and missing() names them.
    OwnXDisplay(int firstNumber, const QString& program, const QStringList& arguments, QSize screen = QSize(1400, 900)) {
        for (const QString& tool : {QStringLiteral("Xvfb"), program})
            if (QStandardPaths::findExecutable(tool).isEmpty()) missing_ << tool;
        int display = 0;
        for (int n = firstNumber + int(::getpid() % 200); n < firstNumber + 300 && !display; ++n)
            if (!QFile::exists(socketOf(n)) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) display = n;
        if (!display || !missing_.isEmpty()) return;
        xvfb_.setChildProcessModifier(endWithTheTest);
        program_.setChildProcessModifier(endWithTheTest);
        xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // However long the machine takes, unless Xvfb ends first.
        for (int i = 0; i < 600 && !QFile::exists(socketOf(display)); ++i)
            if (xvfb_.waitForFinished(50)) break;
        if (!QFile::exists(socketOf(display))) return;
        qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        program_.start(program, arguments);
        up_ = program_.waitForStarted(10000);
    }
    ~OwnXDisplay() {
        for (QProcess* p : {&program_, &xvfb_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(1000);
        }
    }
    OwnXDisplay(const OwnXDisplay&) = delete;
    OwnXDisplay& operator=(const OwnXDisplay&) = delete;

    // Xvfb and the program run, and the process's display is theirs.
    bool up() const { return up_; }
    QString missing() const { return missing_.join(QLatin1Char(' ')); }

private:
    static QString socketOf(int display) { return QStringLiteral("/tmp/.X11-unix/X%1").arg(display); }
    static void endWithTheTest() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

    QProcess xvfb_, program_;
    QStringList missing_;
    bool up_ = false;
};

// A desktop of the test's own: an OwnXDisplay with openbox on it, xdotool to ask it, and no session bus (a bus
// looked for through X would be started and waited for). Made in main() before the QApplication; it waits up to
// a minute until the window manager has taken the screen.
class OwnDesktop {
public:
    OwnDesktop(int firstNumber, QSize screen) : display_(noSessionBus(firstNumber), QStringLiteral("openbox"), {}, screen) {
        missing_ = display_.missing();
        serverUp_ = display_.up();
        if (serverUp_ && QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            serverUp_ = false;
            missing_ = QStringLiteral("xdotool");
        } else if (serverUp_) {
            windowManagerUp_ = windowManagerRuns();
        }
    }

    // Xvfb, openbox and xdotool are there and run; missing() names what is not installed.
    bool serverUp() const { return serverUp_; }
    QString missing() const { return missing_; }
    // The window manager took the screen within a minute.
    bool windowManagerUp() const { return windowManagerUp_; }

private:
    static int noSessionBus(int firstNumber) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tidewell-test-no-bus");
        return firstNumber;
    }
    // The window manager names the current desktop, which xdotool reads, once it has taken the screen.
    static bool windowManagerRuns() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            QProcess ask;
            ask.setStandardOutputFile(QProcess::nullDevice());
            ask.setStandardErrorFile(QProcess::nullDevice());
            ask.start(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")});
            if (ask.waitForFinished(10000) && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    OwnXDisplay display_;
    QString missing_;
    bool serverUp_ = false;
    bool windowManagerUp_ = false;
};

}  // namespace test_support
