#pragma once
// A process of another local user ("nobody"), for the tests of what such a process can and cannot do to
// Tidewell's processes on the loopback interface. The tests run as root, which may start a program as any
// user: setpriv changes to that user and then runs the program in its own place (the same process id). The
// kernel's parent-death signal does not survive that change of user, so the process is killed by its id when
// the object ends.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <unistd.h>

namespace test_support {

class OtherUserProcess {
public:
    // Empty when this machine cannot start a process of another user (not root, or no setpriv).
    static QString whyNot() {
        if (::geteuid() != 0) return QStringLiteral("the tests do not run as root");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) return QStringLiteral("setpriv is not installed");
        return {};
    }
    // The system's own Python (a user's Python under /root cannot be run by nobody).
    static QString python() {
        for (const QString& path : {QStringLiteral("/usr/bin/python3"), QStringLiteral("/bin/python3")})
            if (QFile::exists(path)) return path;
        return {};
    }
    OtherUserProcess(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment()) {
        QStringList args{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                         QStringLiteral("--"), program};
        args << arguments;
        QProcessEnvironment env = environment;
        if (!env.contains(QStringLiteral("PATH"))) env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        if (!env.contains(QStringLiteral("HOME"))) env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QStringLiteral("/"));
        process.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")), args);
    }
    ~OtherUserProcess() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }
    OtherUserProcess(const OtherUserProcess&) = delete;
    OtherUserProcess& operator=(const OtherUserProcess&) = delete;

    // Everything it printed so far (read as it comes).
    const QByteArray& output() {
        out_ += process.readAllStandardOutput();
        return out_;
    }
    QProcess process;

private:
    QByteArray out_;
};

}  // namespace test_support
