// Two equal local trees of 100 000 files in 1 000 folders, compared by size through the folder comparator on
// the real engine, beside "rclone check --size-only" of the same trees in the same run, and then by the
// comparison dialog (100 000 rows and the folder rows), measuring the window's whole run against the bare
// comparator's and the longest wait of the window's event loop while the rows arrive; after the rounds, the
// longest wait on each display toggle and while the list scrolls. Prints the median figures of five rounds,
// the waits, the longest of them as "longest stall: <ms> ms" and, last,
// "ratio: <median of the rounds' comparator time / rclone check time>".
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <memory>
#include <vector>
#include <stdexcept>

#include "base/state_scope.h"
#include "bench_support.h"
#include "base/task.h"
#include "controller/provider/settings_controller.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "view/compare/compare_result_view.h"
#include "view/compare/folder_comparator.h"
#include "view/compare/sync_folder_compare_dlg.h"

using namespace test_support;
using bench_stall::StallMeter;

namespace {
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

qint64 rcloneCheck(const QString& left, const QString& right, const QString& config) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(RcloneEngine::executable(),
            {QStringLiteral("check"), QStringLiteral("--size-only"), QStringLiteral("--config"), config, left, right});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        throw std::runtime_error("rclone check failed: " + p.readAllStandardError().toStdString());
    return t.nsecsElapsed();
}

// CPU time in ms: of this thread, and of the engine process.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double processCpuMs(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid < 0 || !f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RcloneEngine engine;
    bench_engine::startLikeTidewell(engine);
    const QString data = engine.dataDir();
    std::printf("making two trees of %d files in %d folders...\n", kFolders * kFilesPerFolder, kFolders);
    std::fflush(stdout);
    bench_tree::makeTree(data + QStringLiteral("/left"), kFolders, kFilesPerFolder);
    bench_tree::makeTree(data + QStringLiteral("/right"), kFolders, kFilesPerFolder);
    // The comparator lists "left" and "right" on the local root "/" below the engine's data folder.
    const QString relLeft = (data + QStringLiteral("/left")).mid(1);
    const QString relRight = (data + QStringLiteral("/right")).mid(1);
    QTemporaryDir configDir;
    const QString config = configDir.filePath(QStringLiteral("rclone.conf"));
    QFile(config).open(QIODevice::WriteOnly);

    // The dialog, made at the first round's turn (its first run starts once the event loop runs); later rounds
    // compare again as the reload button does.
    StateScope scope;
    MemoryPreferenceStore preferences;
    scope.overrideWithValue<PreferenceStore>(sharedPreferencesProvider, &preferences);
    root_state::setRootStateRef(&scope, nullptr);
    std::unique_ptr<SyncFolderCompareDlg> dialog;
    bool done = false;
    // One run of the window on an event loop of its own, as the application runs it (a test's wait, which
    // sleeps between its turns of the loop, would slow the run and lengthen the waits it measures).
    const auto windowRun = [&](qint64& stall) {
        done = false;
        if (!dialog) {
            dialog = std::make_unique<SyncFolderCompareDlg>(nullptr, relLeft, QStringLiteral("/"), relRight,
                                                            QStringLiteral("/"), &scope);
            QObject::connect(dialog.get(), &SyncFolderCompareDlg::comparisonFinished, [&done] { done = true; });
            dialog->resize(1280, 760);
            dialog->QDialog::show();
        } else {
            // The summary shown at the end of the previous run.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("comparisonCompletedDialog")) w->close();
            QTimer::singleShot(0, dialog.get(), [&dialog] { task::startDetached(dialog->startComparison(), "a run"); });
        }
        StallMeter meter;
        QEventLoop loop;
        const QMetaObject::Connection end =
            QObject::connect(dialog.get(), &SyncFolderCompareDlg::comparisonFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        meter.start();
        loop.exec();
        QObject::disconnect(end);
        const qint64 ms = meter.clock.elapsed();
        stall = meter.stop();
        if (!done) throw std::runtime_error("the window's comparison did not end");
        return ms;
    };

    // Five rounds, each "rclone check", then the comparator, then the window's run, so that all three meet the
    // same load; the ratios are the medians of the rounds' ratios.
    constexpr int kRounds = 5;
    std::vector<double> checks, ours, ratios, windowCpu, engineCpu, windows, windowRatios, windowCheckRatios, windowStalls,
        windowOwnCpu;
    const qint64 enginePid = engine.processId();
    qsizetype rows = 0;
    // The engine's peak during one comparison alone: the first round's comparator, from the idle engine.
    const bool oneAlone = bench_memory::restartPeak(enginePid);
    double onePeakMb = -1;
    for (int round = 0; round < kRounds; ++round) {
        const qint64 checkNs = rcloneCheck(data + QStringLiteral("/left"), data + QStringLiteral("/right"), config);
        FolderComparator probe(QStringLiteral("/"), relLeft, QStringLiteral("/"), relRight);
        QElapsedTimer t;
        const double cpu0 = threadCpuMs(), engine0 = processCpuMs(enginePid);
        t.start();
        qsizetype count = 0;
        awaitTask(probe.compareFolders(relLeft, relRight, std::nullopt, [&count](QList<CompareItem> batch) {
            count += batch.size();
            return true;
        }));
        const qint64 oursNs = t.nsecsElapsed();
        if (round == 0 && oneAlone) onePeakMb = bench_memory::peakMb(enginePid);
        windowCpu.push_back(threadCpuMs() - cpu0);
        engineCpu.push_back(processCpuMs(enginePid) - engine0);
        rows = count;
        checks.push_back(checkNs / 1e6);
        ours.push_back(oursNs / 1e6);
        ratios.push_back(double(oursNs) / double(checkNs));

        qint64 stall = 0;
        const double windowCpu0 = threadCpuMs();
        const qint64 windowMs = windowRun(stall);
        windowOwnCpu.push_back(threadCpuMs() - windowCpu0);
        windows.push_back(double(windowMs));
        windowStalls.push_back(double(stall));
        windowRatios.push_back(windowMs / (oursNs / 1e6));
        windowCheckRatios.push_back(windowMs / (checkNs / 1e6));
        if (dialog->run().allItems.size() != std::size_t(rows)) throw std::runtime_error("the window missed rows");
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("rows: %lld\n", qlonglong(rows));
    if (rows != kFolders * (kFilesPerFolder + 1)) throw std::runtime_error("the comparator missed rows");
    std::printf("rounds: %d (medians; each round runs rclone check, then the comparator, then the window)\n", kRounds);
    std::printf("rclone check --size-only: %.1f ms\n", median(checks));
    std::printf("comparator:               %.1f ms\n", median(ours));
    std::printf("  of it, CPU of the window's thread: %.1f ms, of the engine: %.1f ms\n", median(windowCpu),
                median(engineCpu));
    std::printf("the window's comparison:  %.1f ms (CPU of its thread: %.1f ms)\n", median(windows),
                median(windowOwnCpu));
    std::printf("the window against the comparator: %.3f\n", median(windowRatios));
    std::printf("the window against rclone check: %.3f\n", median(windowCheckRatios));
    std::printf("dialog rows: %lld shown of %lld\n", qlonglong(dialog->run().shownItems.size()),
                qlonglong(dialog->run().allItems.size()));
    const qint64 runStall = qint64(median(windowStalls));
    std::printf("longest wait while the rows arrive: %lld ms (worst round: %.0f ms)\n", qlonglong(runStall),
                *std::max_element(windowStalls.begin(), windowStalls.end()));

    // The toggles and the scroll steps, each measured alone: first the summary of the last run goes and what
    // the end of the run left to the event loop is done.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("comparisonCompletedDialog")) w->close();
    {
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }
    qint64 toggleWorst = 0;
    for (int flag = 0; flag < 5; ++flag)
        for (bool on : {true, false}) {
            QElapsedTimer t;
            t.start();
            dialog->setDisplayFlag(flag, on);
            dialog->listView()->viewport()->repaint();
            QCoreApplication::processEvents();
            toggleWorst = std::max(toggleWorst, t.elapsed());
        }
    std::printf("longest display toggle: %lld ms\n", qlonglong(toggleWorst));

    QScrollBar* bar = dialog->listView()->verticalScrollBar();
    qint64 scrollWorst = 0;
    for (int step = 0; step <= 50; ++step) {
        QElapsedTimer t;
        t.start();
        bar->setValue(bar->maximum() * step / 50);
        dialog->listView()->viewport()->repaint();
        QCoreApplication::processEvents();
        scrollWorst = std::max(scrollWorst, t.elapsed());
    }
    std::printf("longest scroll step: %lld ms\n", qlonglong(scrollWorst));
    std::printf("longest stall: %lld ms\n", qlonglong(std::max({runStall, toggleWorst, scrollWorst})));
    if (onePeakMb > 0) std::printf("engine peak of one comparison: %.0f MB\n", onePeakMb);
    bench_memory::printPeaks(enginePid);
    root_state::setRootStateRef(nullptr, nullptr);
    dialog.reset();
    engine.stop();
    std::printf("ratio: %.3f\n", median(ratios));
    return 0;
}
