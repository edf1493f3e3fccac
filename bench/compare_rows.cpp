// A comparison whose result has 200 000 rows: a local tree of 199 000 files in 1 000 folders against an empty
// folder, through the comparison dialog on the real engine (with the job expiry of the engine that Tidewell
// starts). Measures the window's memory above the idle window (resident memory before the dialog against
// the process's peak), that memory per row, the longest wait of the window's event loop while the rows arrive
// and in the half second after the end, and the peaks of both processes. Prints "longest stall: <ms> ms", "engine peak: <MB> MB", "process peak: <MB>
// MB" and, last, "ratio: <memory above the idle window / 250 MB>".
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "base/state_scope.h"
#include "bench_support.h"
#include "controller/provider/settings_controller.h"
#include "platform/preference_store.h"
#include "support/rclone_engine.h"
#include "view/compare/sync_folder_compare_dlg.h"

using namespace test_support;

namespace {
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 199;
constexpr double kBudgetMb = 250;

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RcloneEngine engine;
    bench_engine::startLikeTidewell(engine);
    const QString data = engine.dataDir();
    std::printf("making a tree of %d files in %d folders beside an empty folder...\n", kFolders * kFilesPerFolder,
                kFolders);
    bench_tree::makeTree(data + QStringLiteral("/left"), kFolders, kFilesPerFolder);
    if (!QDir().mkpath(data + QStringLiteral("/right"))) throw std::runtime_error("cannot make a folder");
    const QString relLeft = (data + QStringLiteral("/left")).mid(1);
    const QString relRight = (data + QStringLiteral("/right")).mid(1);

    StateScope scope;
    MemoryPreferenceStore preferences;
    scope.overrideWithValue<PreferenceStore>(sharedPreferencesProvider, &preferences);
    root_state::setRootStateRef(&scope, nullptr);
    const double idleMb = bench_memory::residentMb();

    auto dialog = std::make_unique<SyncFolderCompareDlg>(nullptr, relLeft, QStringLiteral("/"), relRight,
                                                         QStringLiteral("/"), &scope);
    bool done = false;
    QObject::connect(dialog.get(), &SyncFolderCompareDlg::comparisonFinished, [&done] { done = true; });
    dialog->resize(1280, 760);
    bench_stall::StallMeter meter;
    QEventLoop loop;
    QObject::connect(dialog.get(), &SyncFolderCompareDlg::comparisonFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    dialog->QDialog::show();
    meter.start();
    loop.exec();
    const qint64 runMs = meter.clock.elapsed();
    if (!done) throw std::runtime_error("the comparison did not end");
    const qsizetype rows = qsizetype(dialog->run().allItems.size());
    if (rows != kFolders * (kFilesPerFolder + 1)) throw std::runtime_error("the comparison missed rows");
    // What the end of the run left to the event loop is done (and its waits measured) before the memory is read.
    {
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const qint64 stall = meter.stop();
    const double peakMb = bench_memory::peakMb();
    const double aboveIdleMb = peakMb - idleMb;
    std::printf("rows: %lld (one side empty)\n", qlonglong(rows));
    std::printf("the window's comparison: %lld ms\n", qlonglong(runMs));
    std::printf("idle window: %.0f MB resident; above it at the peak: %.0f MB (%.2f KB a row); now: %.0f MB\n",
                idleMb, aboveIdleMb, aboveIdleMb * 1024.0 / double(rows), bench_memory::residentMb());
    std::printf("longest stall: %lld ms\n", qlonglong(stall));
    bench_memory::printPeaks(engine.processId());
    root_state::setRootStateRef(nullptr, nullptr);
    dialog.reset();
    engine.stop();
    std::printf("ratio: %.3f\n", aboveIdleMb / kBudgetMb);
    return 0;
}
