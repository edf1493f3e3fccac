#pragma once
// What several benchmarks measure: the peak resident memory of a process as the kernel counts it (VmHWM of
// /proc/<pid>/status), for the lines "engine peak: <MB> MB" and "process peak: <MB> MB", and the longest wait of
// the window's event loop; the trees of small files that the comparison benchmarks compare; their engine; and
// the load of other programs on the machine.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

#include "controller/embedded_rclone_manager.h"
#include "support/rclone_engine.h"

namespace bench_memory {

// A memory figure of /proc/<pid>/status ("VmHWM", "VmRSS") in MB; this process when pid is 0; -1 when it
// cannot be read.
inline double statusFieldMb(const char* field, qint64 pid = 0) {
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The high-water mark of the resident set, in MB.
inline double peakMb(qint64 pid = 0) { return statusFieldMb("VmHWM", pid); }
// The resident set now, in MB.
inline double residentMb(qint64 pid = 0) { return statusFieldMb("VmRSS", pid); }

// Starts a new high-water mark of this process (or of the process `pid`) at its resident set now (Linux: "5" to clear_refs), so that the
// peak of one stretch of work can be read alone; false when the kernel does not allow it.
inline bool restartPeak(qint64 pid = 0) {
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/clear_refs").arg(pid) : QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// Both peak lines; call it while the engine still runs.
inline void printPeaks(qint64 enginePid) {
    std::printf("engine peak: %.0f MB\n", peakMb(enginePid));
    std::printf("process peak: %.0f MB\n", peakMb());
}

}  // namespace bench_memory

namespace bench_perf {

// A stretch of the benchmark that `perf record --control fifo:<ctl>,<ack> -D -1` records alone: with
// BENCH_PERF_CTL and BENCH_PERF_ACK naming those two fifos and BENCH_PERF_PART naming the stretch (as each
// benchmark calls its parts), recording is on while a Section of that name lives. Nothing happens without them.
class Section {
public:
    explicit Section(const char* part) {
        if (qgetenv("BENCH_PERF_PART") != part) return;
        on_ = command("enable");
    }
    ~Section() {
        if (on_) command("disable");
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    static bool command(const char* text) {
        const int ctl = ::open(qgetenv("BENCH_PERF_CTL").constData(), O_WRONLY);
        if (ctl < 0) return false;
        const QByteArray line = QByteArray(text) + '\n';
        const bool sent = ::write(ctl, line.constData(), size_t(line.size())) == line.size();
        ::close(ctl);
        // perf answers "ack" once it has done it
        if (const int ack = ::open(qgetenv("BENCH_PERF_ACK").constData(), O_RDONLY); ack >= 0) {
            char answer[8];
            (void)!::read(ack, answer, sizeof answer);
            ::close(ack);
        }
        return sent;
    }
    bool on_ = false;
};

}  // namespace bench_perf

namespace bench_stall {

// The longest gap between ticks of a 5 ms timer while work runs on the event loop.
struct StallMeter {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    qint64 worstAt = 0;
    QTimer timer;
    StallMeter() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void tick() {
        const qint64 now = clock.elapsed();
        if (now - last > worst) worstAt = now;
        worst = std::max(worst, now - last);
        last = now;
    }
    void start() {
        clock.start();
        last = 0;
        worst = 0;
        timer.start();
    }
    qint64 stop() {
        tick();
        timer.stop();
        return worst;
    }
};

}  // namespace bench_stall

namespace bench_tree {

// A local tree of `folders` folders d0000, d0001, ... of `filesPerFolder` small files f000.dat, ... each.
inline void makeTree(const QString& root, int folders, int filesPerFolder) {
    for (int d = 0; d < folders; ++d) {
        const QString folder = root + QStringLiteral("/d%1").arg(d, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make a folder");
        for (int f = 0; f < filesPerFolder; ++f) {
            QFile file(folder + QStringLiteral("/f%1.dat").arg(f, 3, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write a file");
            file.write(QByteArray(1 + (d + f) % 7, 'x'));
        }
    }
}

}  // namespace bench_tree

namespace bench_engine {

// Starts the benchmark's engine with the job expiry and the environment of the engine that Tidewell starts, and
// selects it.
// BENCH_JOB_EXPIRY (seconds) replaces the job expiry, so that other expiries can be weighed without a build;
// the collector's pace follows GOGC of the environment as in the application.
inline void startLikeTidewell(test_support::RcloneEngine& engine) {
    QStringList expiry = EmbeddedRcloneManager::jobExpiryArguments();
    if (const QByteArray seconds = qgetenv("BENCH_JOB_EXPIRY"); !seconds.isEmpty()) {
        expiry[0] = QStringLiteral("--rc-job-expire-duration=%1s").arg(QString::fromLatin1(seconds));
        std::printf("job expiry: %ss (BENCH_JOB_EXPIRY)\n", seconds.constData());
    }
    if (const QByteArray gc = qgetenv("GOGC"); !gc.isEmpty()) std::printf("GOGC: %s (environment)\n", gc.constData());
    engine.start({.configText = {},
                  .extraArgs = expiry,
                  .withoutReadOverride = false,
                  .editEnvironment = &EmbeddedRcloneManager::addEngineEnvironment});
    engine.select();
}

}  // namespace bench_engine

namespace bench_load {

// Other programs keeping every core busy twice over while it lives: "stress-ng --cpu <2 x cores>", in a session
// of its own as another program's load would be, stopped by its process id. Without stress-ng nothing runs
// (`running()` is false) and the loaded figures are left out.
class Stress {
public:
    Stress() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("stress-ng"));
        if (program.isEmpty()) return;
        workers_ = 2 * QThread::idealThreadCount();
        process_.setProgram(program);
        // It ends on its own after ten minutes, should this process die first.
        process_.setArguments({QStringLiteral("--cpu"), QString::number(workers_), QStringLiteral("--timeout"),
                               QStringLiteral("600"), QStringLiteral("--quiet")});
        process_.setChildProcessModifier([] { ::setsid(); });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return;
        // The workers have begun once they take their share of the processors.
        QThread::msleep(1000);
    }
    ~Stress() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }
    int workers() const { return workers_; }

private:
    QProcess process_;
    int workers_ = 0;
};

// The machine's load average over the last minute, as uptime prints it.
inline QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').value(0));
}

}  // namespace bench_load
