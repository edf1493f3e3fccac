// Two equal local trees of 100 000 files in 1 000 folders, compared by size through the folder comparator on
// the real engine, beside "rclone check --size-only" of the same trees in the same run, and then by the
// comparison dialog (100 000 rows and the folder rows), measuring the window's whole run against the bare
// comparator's and the longest wait of the window's event loop while the rows arrive; after the rounds, the
// longest wait on each display toggle and while the list scrolls. Each round also makes the same listings
// through the engine's rc with nothing done with the replies (the floor that the engine and the client set), and
// the engine's processor time of each step is read from the kernel; once, the replies of one floor are decoded and
// paired on this thread alone, so that our own share shows. Then three rounds again while stress-ng keeps every
// core busy twice over (where it is installed). Prints the median figures of the rounds with the machine's load,
// the waits, the longest quiet one as "longest stall: <ms> ms" and, last,
// "ratio: <median of the quiet rounds' comparator time / rclone check time>".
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

#include "base/async_lock.h"
#include "base/state_scope.h"
#include "bench_support.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/file_list_reply.h"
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


// The folders that the comparator lists, each side's root first: both sides of each level one after the other.
QStringList comparedFolders(const QString& left, const QString& right) {
    QStringList out{left, right};
    for (int d = 0; d < kFolders; ++d) {
        const QString name = QStringLiteral("/d%1").arg(d, 4, 10, QLatin1Char('0'));
        out << left + name << right + name;
    }
    return out;
}

// One listing as the comparator asks for it (the same options, a statistics group of its own, a listing lane),
// once a place among those in flight is free; the reply's body.
QCoro::Task<QByteArray> floorListing(AsyncGate* gate, QString path, int lane, int number) {
    AsyncGate::Slot slot = co_await gate->acquire();
    Json body = Json::object();
    body["fs"] = "/";
    body["remote"] = toStd(path);
    body["opt"] = file_item_provider::_buildOptions(false, false, {.noMimeType = true});
    static int floorListings = 0;
    body["_group"] = toStd(QStringLiteral("floor/%1/%2").arg(number).arg(++floorListings));
    ApiRequest request = API::buildRequest(QStringLiteral("operations/list"), body, API::RequestOptions{.withHeadTimeout = false});
    request.clientLane = lane;
    const ApiReply reply = co_await API::send(std::move(request));
    if (!reply.ok())
        throw std::runtime_error("the engine did not list " + path.toStdString() + ": " +
                                 std::to_string(reply.statusCode) + " " + reply.text().toStdString());
    co_return reply.body;
}

// The rc floor: every folder of the comparison listed through the engine's rc, as many at once as the comparator
// lists, each reply read and thrown away (or kept in `kept`).
QCoro::Task<void> rcFloor(QStringList folders, std::vector<QByteArray>* kept) {
    AsyncGate gate(FolderComparator::kListingsInFlight);
    std::vector<QCoro::Task<QByteArray>> listings;
    listings.reserve(std::size_t(folders.size()));
    for (int i = 0; i < folders.size(); ++i)
        listings.push_back(floorListing(&gate, folders[i], i % API::kListingLanes + 1, i));
    for (QCoro::Task<QByteArray>& listing : listings) {
        QByteArray body = co_await std::move(listing);
        if (kept) kept->push_back(std::move(body));
    }
}

// What one round measured: milliseconds of wall time, of this thread's and of the engine's processor time.
struct Round {
    double floorCheck = 0, floor = 0, floorThread = 0, floorProcess = 0, floorEngine = 0;  // the floor's round, with its own rclone check
    double check = 0;
    double ours = 0, oursThread = 0, oursProcess = 0, oursEngine = 0;
    double window = 0, windowThread = 0, windowProcess = 0, windowEngine = 0, stall = 0;
    QString loadBefore, loadAfter;
};

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
template <class F>
double median(const std::vector<Round>& rounds, F figure) {
    std::vector<double> v;
    for (const Round& r : rounds) v.push_back(figure(r));
    return medianOf(std::move(v));
}

void printRounds(const char* title, const std::vector<Round>& rounds) {
    std::printf("%s: %zu rounds (medians; rclone check beside the rc floor, then rclone check, the comparator and the "
                "window)\n",
                title, rounds.size());
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds[i];
        std::printf("  round %zu (load %s..%s): check %.0f ms, floor %.0f (%.3f), comparator %.0f (%.3f), window %.0f "
                    "(%.3f), longest wait %.0f ms\n",
                    i, qPrintable(r.loadBefore), qPrintable(r.loadAfter), r.check, r.floor, r.floor / r.floorCheck, r.ours,
                    r.ours / r.check, r.window, r.window / r.check, r.stall);
    }
    std::printf("  rclone check --size-only: %.1f ms\n", median(rounds, [](const Round& r) { return r.check; }));
    std::printf("  rc floor (the same listings, replies thrown away): %.1f ms, against rclone check %.3f; CPU of the "
                "window's thread %.0f ms, of all its threads %.0f ms, of the engine %.0f ms\n",
                median(rounds, [](const Round& r) { return r.floor; }),
                median(rounds, [](const Round& r) { return r.floor / r.floorCheck; }),
                median(rounds, [](const Round& r) { return r.floorThread; }),
                median(rounds, [](const Round& r) { return r.floorProcess; }),
                median(rounds, [](const Round& r) { return r.floorEngine; }));
    std::printf("  comparator: %.1f ms, against rclone check %.3f, against the floor %.3f; CPU of the window's thread "
                "%.0f ms, of all its threads %.0f ms, of the engine %.0f ms\n",
                median(rounds, [](const Round& r) { return r.ours; }),
                median(rounds, [](const Round& r) { return r.ours / r.check; }),
                median(rounds, [](const Round& r) { return (r.ours / r.check) / (r.floor / r.floorCheck); }),
                median(rounds, [](const Round& r) { return r.oursThread; }),
                median(rounds, [](const Round& r) { return r.oursProcess; }),
                median(rounds, [](const Round& r) { return r.oursEngine; }));
    std::printf("  the window's comparison: %.1f ms, against rclone check %.3f, against the comparator %.3f; CPU of "
                "its thread %.0f ms (the rows: %.0f ms more than the comparator's), of all its threads %.0f ms, of the "
                "engine %.0f ms\n",
                median(rounds, [](const Round& r) { return r.window; }),
                median(rounds, [](const Round& r) { return r.window / r.check; }),
                median(rounds, [](const Round& r) { return r.window / r.ours; }),
                median(rounds, [](const Round& r) { return r.windowThread; }),
                median(rounds, [](const Round& r) { return r.windowThread - r.oursThread; }),
                median(rounds, [](const Round& r) { return r.windowProcess; }),
                median(rounds, [](const Round& r) { return r.windowEngine; }));
    double worst = 0;
    for (const Round& r : rounds) worst = std::max(worst, r.stall);
    std::printf("  longest wait of the window's event loop while the rows arrive: %.0f ms (worst round: %.0f ms)\n",
                median(rounds, [](const Round& r) { return r.stall; }), worst);
}

// Our own share, on this thread alone: the replies of one floor decoded as the listing decodes them, then made
// into the comparator's entries and paired level by level.
void printOwnShare(const std::vector<QByteArray>& bodies, const QStringList& folders) {
    qsizetype bytes = 0;
    for (const QByteArray& b : bodies) bytes += b.size();
    std::vector<QList<FileItemRef>> decoded;
    decoded.reserve(bodies.size());
    const double decode0 = threadCpuMs();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        auto folder = std::make_shared<FileItem>();
        folder->IsDir = true;
        folder->Path = folders[qsizetype(i)];
        folder->Remote = QStringLiteral("/");
        file_list_reply::Decoded d =
            file_list_reply::decode(bodies[i], {folder, folder->Remote, nullptr}, file_list_reply::Asked{.mimeType = false});
        if (!d.error.isEmpty()) throw std::runtime_error("a floor reply did not decode");
        decoded.push_back(std::move(d.items));
    }
    const double decodeMs = threadCpuMs() - decode0;
    const double pair0 = threadCpuMs();
    qsizetype rows = 0;
    for (std::size_t i = 0; i + 1 < decoded.size(); i += 2) {
        QList<CompactFileItem> sides[2];
        for (int side = 0; side < 2; ++side) {
            sides[side].reserve(decoded[i + side].size());
            for (const FileItemRef& item : decoded[i + std::size_t(side)])
                sides[side].append(CompactFileItem::fromFileItem(*item, folders[qsizetype(i) + side]));
        }
        rows += FolderComparator::pairLevel(std::move(sides[0]), std::move(sides[1])).files.size();
    }
    const double pairMs = threadCpuMs() - pair0;
    const double free0 = threadCpuMs();
    decoded.clear();
    const double freeMs = threadCpuMs() - free0;
    std::printf("our decoding of one floor's %zu replies (%.1f MB) on one thread: %.0f ms CPU (freeing the entries: "
                "%.0f ms)\n",
                bodies.size(), double(bytes) / 1e6, decodeMs, freeMs);
    std::printf("the pairing of its levels into %lld file rows on one thread: %.0f ms CPU\n", qlonglong(rows), pairMs);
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

    // Rounds of "rclone check", the comparator and the window's run, so that all three meet the same load, and of
    // "rclone check" beside the rc floor; the ratios are the medians of the rounds' ratios.
    const qint64 enginePid = engine.processId();
    const QStringList folders = comparedFolders(relLeft, relRight);
    qsizetype rows = 0;
    std::vector<QByteArray> floorBodies;
    // The floor's rounds come after the comparisons, each beside an rclone check of its own, so that the
    // engine's peaks are those of the comparisons alone.
    const auto floorRound = [&](Round& r, bool keepBodies) {
        r.floorCheck = rcloneCheck(data + QStringLiteral("/left"), data + QStringLiteral("/right"), config) / 1e6;
        QElapsedTimer t;
        const double engine0 = processCpuMs(enginePid), cpu0 = threadCpuMs(), process0 = processCpuMs(getpid());
        t.start();
        awaitTask(rcFloor(folders, keepBodies ? &floorBodies : nullptr));
        r.floor = t.nsecsElapsed() / 1e6;
        r.floorThread = threadCpuMs() - cpu0;
        r.floorProcess = processCpuMs(getpid()) - process0;
        r.floorEngine = processCpuMs(enginePid) - engine0;
        r.loadAfter = bench_load::loadAverage();
    };
    const auto compareRound = [&](Round& r) {
        r.loadBefore = bench_load::loadAverage();
        r.check = rcloneCheck(data + QStringLiteral("/left"), data + QStringLiteral("/right"), config) / 1e6;
        FolderComparator probe(QStringLiteral("/"), relLeft, QStringLiteral("/"), relRight);
        QElapsedTimer t;
        const bench_perf::Section recorded("comparator");
        const double cpu0 = threadCpuMs(), engine0 = processCpuMs(enginePid), process0 = processCpuMs(getpid());
        t.start();
        qsizetype count = 0;
        awaitTask(probe.compareFolders(relLeft, relRight, std::nullopt, [&count](QList<CompareItem> batch) {
            count += batch.size();
            return true;
        }));
        r.ours = t.nsecsElapsed() / 1e6;
        r.oursThread = threadCpuMs() - cpu0;
        r.oursProcess = processCpuMs(getpid()) - process0;
        r.oursEngine = processCpuMs(enginePid) - engine0;
        // A comparison that failed to list would be quick and wrong: every round must give every row.
        if (count != kFolders * (kFilesPerFolder + 1)) throw std::runtime_error("the comparator missed rows");
        rows = count;
        return count;
    };
    const auto windowRound = [&](Round& r) {
        qint64 stall = 0;
        const bench_perf::Section recorded("window");
        const double windowCpu0 = threadCpuMs(), windowEngine0 = processCpuMs(enginePid),
                     windowProcess0 = processCpuMs(getpid());
        r.window = double(windowRun(stall));
        r.windowThread = threadCpuMs() - windowCpu0;
        r.windowProcess = processCpuMs(getpid()) - windowProcess0;
        r.windowEngine = processCpuMs(enginePid) - windowEngine0;
        r.stall = double(stall);
        if (dialog->run().allItems.size() != std::size_t(rows)) throw std::runtime_error("the window missed rows");
    };
    const auto runRounds = [&](int count) {
        std::vector<Round> rounds(static_cast<std::size_t>(count));
        for (Round& r : rounds) {
            compareRound(r);
            windowRound(r);
        }
        for (Round& r : rounds) floorRound(r, floorBodies.empty());
        return rounds;
    };

    constexpr int kRounds = 5;
    std::vector<Round> quiet(kRounds);
    // The engine's peak during one comparison alone: the first round's comparator, from the idle engine.
    const bool oneAlone = bench_memory::restartPeak(enginePid);
    double onePeakMb = -1;
    for (int i = 0; i < kRounds; ++i) {
        compareRound(quiet[std::size_t(i)]);
        if (i == 0 && oneAlone) onePeakMb = bench_memory::peakMb(enginePid);
        windowRound(quiet[std::size_t(i)]);
    }
    const double roundsPeakMb = bench_memory::peakMb(enginePid);
    for (int i = 0; i < kRounds; ++i) floorRound(quiet[std::size_t(i)], i == 0);
    std::printf("rows: %lld\n", qlonglong(rows));
    if (rows != kFolders * (kFilesPerFolder + 1)) throw std::runtime_error("the comparator missed rows");
    printRounds("quiet", quiet);
    printOwnShare(floorBodies, folders);
    floorBodies.clear();
    std::printf("dialog rows: %lld shown of %lld\n", qlonglong(dialog->run().shownItems.size()),
                qlonglong(dialog->run().allItems.size()));
    const qint64 runStall = qint64(median(quiet, [](const Round& r) { return r.stall; }));
    std::printf("longest wait while the rows arrive: %lld ms\n", qlonglong(runStall));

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
    std::printf("engine peak of the %d rounds' comparisons: %.0f MB\n", kRounds, roundsPeakMb);
    bench_memory::printPeaks(enginePid);
    const std::vector<double> quietRatios = [&] {
        std::vector<double> v;
        for (const Round& r : quiet) v.push_back(r.ours / r.check);
        return v;
    }();

    // The same rounds on a loaded machine: every core kept busy twice over by other programs.
    if (qEnvironmentVariableIntValue("BENCH_NO_LOAD") == 0) {
        bench_load::Stress stress;
        if (stress.running()) {
            const std::vector<Round> loaded = runRounds(3);
            const QString title = QStringLiteral("loaded (stress-ng --cpu %1)").arg(stress.workers());
            printRounds(qPrintable(title), loaded);
            double worst = 0;
            for (const Round& r : loaded) worst = std::max(worst, r.stall);
            std::printf("longest stall loaded: %.0f ms\n", worst);
        } else {
            std::printf("loaded rounds left out: stress-ng is not installed\n");
        }
    }
    // The window closed after its last run: its rows go and their pages are handed back to the system, while
    // the event loop goes on (as the main window's would).
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("comparisonCompletedDialog")) w->close();
        const double before = bench_memory::residentMb();
        StallMeter meter;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&dialog] { dialog.reset(); });
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        meter.start();
        loop.exec();
        std::printf("the window closed: longest wait %lld ms in the 2 s after; this process resident %.0f MB before, "
                    "%.0f MB after\n",
                    qlonglong(meter.stop()), before, bench_memory::residentMb());
    }
    root_state::setRootStateRef(nullptr, nullptr);
    engine.stop();
    std::printf("ratio: %.3f\n", medianOf(quietRatios));
    return 0;
}
