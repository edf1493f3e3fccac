// Two equal local trees of 100 000 files in 1 000 folders, compared by size through the folder comparator on
// the real engine, beside "rclone check --size-only" of the same trees in the same run; then the comparison
// dialog fed with the same rows (100 000 of them and the folder rows), measuring the longest wait of the
// window's event loop while the rows arrive, on each display toggle and while the list scrolls. Prints the
// times and, last, "ratio: <comparator time / rclone check time>".
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

#include "base/state_scope.h"
#include "controller/provider/settings_controller.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "view/compare/compare_result_view.h"
#include "view/compare/folder_comparator.h"
#include "view/compare/sync_folder_compare_dlg.h"

using namespace test_support;

namespace {
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

void makeTree(const QString& root) {
    for (int d = 0; d < kFolders; ++d) {
        const QString folder = root + QStringLiteral("/d%1").arg(d, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make a folder");
        for (int f = 0; f < kFilesPerFolder; ++f) {
            QFile file(folder + QStringLiteral("/f%1.dat").arg(f, 3, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write a file");
            file.write(QByteArray(1 + (d + f) % 7, 'x'));
        }
    }
}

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

// The longest gap between ticks of a 5 ms timer while `work` runs on the event loop.
struct StallMeter {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer timer;
    StallMeter() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void tick() {
        const qint64 now = clock.elapsed();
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
}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RcloneEngine engine;
    engine.start();
    engine.select();
    const QString data = engine.dataDir();
    std::printf("making two trees of %d files in %d folders...\n", kFolders * kFilesPerFolder, kFolders);
    std::fflush(stdout);
    makeTree(data + QStringLiteral("/left"));
    makeTree(data + QStringLiteral("/right"));
    // The comparator lists "left" and "right" on the local root "/" below the engine's data folder.
    const QString relLeft = (data + QStringLiteral("/left")).mid(1);
    const QString relRight = (data + QStringLiteral("/right")).mid(1);
    QTemporaryDir configDir;
    const QString config = configDir.filePath(QStringLiteral("rclone.conf"));
    QFile(config).open(QIODevice::WriteOnly);

    qint64 checkNs = std::numeric_limits<qint64>::max(), oursNs = std::numeric_limits<qint64>::max();
    qsizetype rows = 0;
    for (int round = 0; round < 2; ++round) {
        checkNs = std::min(checkNs, rcloneCheck(data + QStringLiteral("/left"), data + QStringLiteral("/right"), config));
        FolderComparator probe(QStringLiteral("/"), relLeft, QStringLiteral("/"), relRight);
        QElapsedTimer t;
        t.start();
        qsizetype count = 0;
        awaitTask(probe.compareFolders(relLeft, relRight, std::nullopt, [&count](QList<CompareItem> batch) {
            count += batch.size();
            return true;
        }));
        oursNs = std::min(oursNs, t.nsecsElapsed());
        rows = count;
    }
    std::printf("rows: %lld\n", qlonglong(rows));
    if (rows != kFolders * (kFilesPerFolder + 1)) throw std::runtime_error("the comparator missed rows");
    std::printf("rclone check --size-only: %.1f ms\n", checkNs / 1e6);
    std::printf("comparator:               %.1f ms\n", oursNs / 1e6);

    // The dialog with every row.
    StateScope scope;
    MemoryPreferenceStore preferences;
    scope.overrideWithValue<PreferenceStore>(sharedPreferencesProvider, &preferences);
    root_state::setRootStateRef(&scope, nullptr);
    SyncFolderCompareDlg dialog(nullptr, relLeft, QStringLiteral("/"), relRight, QStringLiteral("/"), &scope);
    dialog.resize(1280, 760);
    dialog.QDialog::show();
    StallMeter meter;
    meter.start();
    bool done = false;
    QObject::connect(&dialog, &SyncFolderCompareDlg::comparisonFinished, [&done] { done = true; });
    waitUntil([&done] { return done; }, 600000);
    const qint64 runStall = meter.stop();
    std::printf("dialog rows: %lld shown of %lld\n", qlonglong(dialog.run().shownItems.size()), qlonglong(dialog.run().allItems.size()));
    std::printf("longest wait while the rows arrive: %lld ms\n", qlonglong(runStall));

    qint64 toggleWorst = 0;
    for (int flag = 0; flag < 5; ++flag)
        for (bool on : {true, false}) {
            QElapsedTimer t;
            t.start();
            dialog.setDisplayFlag(flag, on);
            dialog.listView()->viewport()->repaint();
            toggleWorst = std::max(toggleWorst, t.elapsed());
        }
    std::printf("longest display toggle: %lld ms\n", qlonglong(toggleWorst));

    QScrollBar* bar = dialog.listView()->verticalScrollBar();
    qint64 scrollWorst = 0;
    for (int step = 0; step <= 50; ++step) {
        QElapsedTimer t;
        t.start();
        bar->setValue(bar->maximum() * step / 50);
        dialog.listView()->viewport()->repaint();
        QCoreApplication::processEvents();
        scrollWorst = std::max(scrollWorst, t.elapsed());
    }
    std::printf("longest scroll step: %lld ms\n", qlonglong(scrollWorst));
    const bool smooth = runStall <= 100 && toggleWorst <= 100 && scrollWorst <= 100;
    std::printf("window stalls over 100 ms: %s\n", smooth ? "none" : "yes");
    root_state::setRootStateRef(nullptr, nullptr);
    dialog.hide();
    engine.stop();
    std::printf("ratio: %.3f\n", double(oursNs) / double(checkNs));
    return 0;
}
