// A local folder of 100 000 files listed through the explorer's file list (the listing request, its decoding
// away from the window's thread, the rows counted, ordered by name and handed to the table model), beside the
// bare "operations/list" request of the same folder made with a plain QNetworkAccessManager against the same
// real engine, round by round in the same run; then a listing reply of 100 MB (from a server on a thread of its
// own, which makes the body as it sends it) through the same file list. While the file list loads, a timer on
// the window's thread measures the longest time the event loop was kept from running. Prints the median times
// of five rounds, the stalls, the longest of them as "longest stall: <ms> ms", the peaks of the first listing,
// of a reload alone and of the big reply alone, "engine peak: <MB> MB", "process peak: <MB> MB" (the whole run's)
// and, last, "ratio: <median of the rounds' file list time / bare time>". Before that, three rounds again while
// stress-ng keeps every core busy twice over (where it is installed), with their longest stall.
#include <QApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/freed_memory.h"
#include "bench_support.h"
#include "controller/connection_controller.h"
#include "model/connection_info.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "view/explorer/explorer_list_view.h"

using namespace test_support;

namespace {
constexpr int kFiles = 100000;
constexpr int kRounds = 5;
constexpr qsizetype kBigReplyBytes = qsizetype(100) << 20;

// The longest gap between two ticks of a 2 ms timer while it runs.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) longest_ = qMax(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        last_ = -1;
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return longest_ / 1e6;
    }
    double longestMs() const { return longest_ / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
};

void makeFiles(const QString& folder) {
    QDir().mkpath(folder);
    for (int i = 0; i < kFiles; ++i) {
        QFile f(folder + QStringLiteral("/file_%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the files");
        f.write("x");
    }
}

// A listing reply of at least kBigReplyBytes: entries with long names deep below the folder. The body is made
// entry by entry as it is sent, so that the server holds no copy of it in the measured process.
class BigListing {
public:
    BigListing() {
        for (count_ = 0; bytes_ < kBigReplyBytes; ++count_) bytes_ += entry(count_).size() + (count_ ? 1 : 0);
        bytes_ += qsizetype(sizeof "{\"list\":[" - 1) + 2;
    }
    int count() const { return count_; }
    qsizetype bytes() const { return bytes_; }
    // Sends the body in pieces of about 64 KiB; false when the client went.
    template <class Send>
    bool send(Send&& sendAll) const {
        QByteArray piece = "{\"list\":[";
        for (int n = 0; n < count_; ++n) {
            if (n) piece += ',';
            piece += entry(n);
            if (piece.size() >= 65536) {
                if (!sendAll(piece)) return false;
                piece.clear();
            }
        }
        piece += "]}";
        return sendAll(piece);
    }

private:
    static QByteArray entry(int n) {
        static const QByteArray folder = "big/" + QByteArray("a_rather_long_folder_name_of_a_deep_tree/").repeated(4);
        static const QByteArray stem = QByteArray("a long file name of the kind that cameras and exports make ").repeated(3);
        const QByteArray name = stem + QByteArray::number(n) + ".jpg";
        return "{\"Path\":\"" + folder + name + "\",\"Name\":\"" + name + "\",\"Size\":" + QByteArray::number(1000 + n) +
               ",\"MimeType\":\"image/jpeg\",\"ModTime\":\"2024-05-06T07:08:09.123456789Z\",\"IsDir\":false}";
    }
    int count_ = 0;
    qsizetype bytes_ = 0;
};

// A loopback HTTP server on threads of its own that answers every request with the big listing, so that
// sending it costs the measured thread nothing.
class FixedReplyServer {
public:
    FixedReplyServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::thread([this, client] { serve(client); }).detach();
            }
        });
    }
    ~FixedReplyServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        acceptor_.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int count() const { return body_.count(); }

private:
    void serve(int client) {
        QByteArray in;
        char buf[65536];
        for (;;) {
            const qsizetype headEnd = in.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                const QByteArray head = in.left(headEnd).toLower();
                const qsizetype at = head.indexOf("content-length:");
                const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                if (in.size() >= headEnd + 4 + length) {
                    in.remove(0, headEnd + 4 + length);
                    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                             QByteArray::number(body_.bytes()) + "\r\n\r\n";
                    const auto send = [client](const QByteArray& data) { return sendAll(client, data); };
                    if (!sendAll(client, reply) || !body_.send(send)) break;
                    continue;
                }
            }
            const ssize_t got = ::read(client, buf, sizeof buf);
            if (got <= 0) break;
            in.append(buf, got);
        }
        ::close(client);
    }
    static bool sendAll(int client, const QByteArray& data) {
        for (qsizetype sent = 0; sent < data.size();) {
            const ssize_t n = ::send(client, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    const BigListing body_;
    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qint64 throughFileList(ExplorerListView* list, StallMeter& meter, qsizetype entries = kFiles) {
    QSignalSpy done(list, &ExplorerListView::loadingCompleted);
    QElapsedTimer t;
    meter.start();
    t.start();
    auto task = list->loadListChildren(ListSort{ColumnId::name, true});
    if (!done.wait(120000)) throw std::runtime_error("the file list did not load");
    const qint64 ns = t.nsecsElapsed();
    // one more turn of the loop, so that the table's own reaction to the new rows is measured too
    QTest::qWait(50);
    meter.stop();
    if (list->children().size() != entries + 1) throw std::runtime_error("the file list holds another count");
    return ns;
}

QCoro::Task<qint64> bare(QNetworkAccessManager* nam, QString url, QByteArray auth, QByteArray body) {
    QElapsedTimer t;
    t.start();
    QNetworkRequest req{QUrl(url + QStringLiteral("/operations/list"))};
    req.setRawHeader("Authorization", auth);
    req.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply = nam->post(req, body);
    co_await qCoro(reply).waitForFinished();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || answer.size() < kFiles)
        throw std::runtime_error("the engine did not list the folder");
    co_return t.nsecsElapsed();
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RcloneEngine engine;
    bench_engine::startLikeTidewell(engine);
    const QString folder = engine.dataDir() + QStringLiteral("/big");
    makeFiles(folder);
    const QString path = folder.mid(1);  // below the local root "/"
    const QByteArray auth = "Basic " + (engine.user() + QLatin1Char(':') + engine.password()).toUtf8().toBase64();
    const QByteArray body = QByteArray::fromStdString(
        Json{{"fs", "/"}, {"remote", path.toStdString()}, {"opt", {{"showOrigIDs", true}, {"showHash", false}}}}.dump());
    QNetworkAccessManager nam;

    auto root = std::make_shared<RemoteItem>(QStringLiteral("/"), QStringLiteral("local"),
                                             RemoteItem::Args{.isLocal = true, .path = QString()});
    auto current = std::make_shared<FileItem>();
    current->IsDir = true;
    current->Name = QStringLiteral("big");
    current->Path = path;
    current->Remote = QStringLiteral("/");
    current->remoteItem = root;
    ExplorerListView::Inputs in;
    in.rootItems = {root};
    in.remoteItem = root;
    in.selectedFolder = current;
    auto* list = new ExplorerListView(nullptr, in);
    list->resize(900, 700);
    list->show();
    StallMeter meter;
    double firstListingPeakMb = 0;
    {  // the first listing that the list starts itself, and a bare one, warm both up
        QSignalSpy first(list, &ExplorerListView::loadingCompleted);
        first.wait(120000);
        firstListingPeakMb = bench_memory::peakMb();
        awaitTask(bare(&nam, engine.url(), auth, body));
    }
    std::vector<double> ours, bares, ratios;
    double stallMs = 0;
    // The peak of each reload alone (the bare requests between them left out), where the kernel allows it.
    // Restarting the mark hides the earlier peaks from VmHWM: the process's whole peak is kept here.
    double lifePeakMb = firstListingPeakMb;
    // What the bare request before left in the allocator is given back first, so that a peak is the list's own.
    const auto restartPeak = [&lifePeakMb] {
        lifePeakMb = qMax(lifePeakMb, bench_memory::peakMb());
        freed_memory::giveBack();
        return bench_memory::restartPeak();
    };
    double reloadPeakMb = -1;
    for (int round = 0; round < kRounds; ++round) {
        const bool alone = restartPeak();
        const qint64 oursNs = throughFileList(list, meter);
        if (alone) reloadPeakMb = qMax(reloadPeakMb, bench_memory::peakMb());
        stallMs = qMax(stallMs, meter.longestMs());
        const qint64 bareNs = awaitTask(bare(&nam, engine.url(), auth, body));
        ours.push_back(oursNs / 1e6);
        bares.push_back(bareNs / 1e6);
        ratios.push_back(double(oursNs) / double(bareNs));
    }

    lifePeakMb = qMax(lifePeakMb, bench_memory::peakMb());
    const double listingPeakMb = lifePeakMb;

    // A reply of 100 MB through the same list.
    FixedReplyServer big;
    const int bigCount = big.count();
    auto bigConnection = std::make_shared<ConnectionInfo>();
    bigConnection->displayName = QStringLiteral("fixed reply");
    bigConnection->remoteAddress = big.url();
    bigConnection->userName = engine.user();
    bigConnection->password = engine.password();
    bigConnection->useAccount = true;
    bigConnection->resetControllers();
    ConnectionController::instance().setSelectedForTests(bigConnection);
    const bool bigAlone = restartPeak();
    const qint64 bigNs = throughFileList(list, meter, bigCount);
    const double bigStallMs = meter.longestMs();
    const double bigPeakMb = bench_memory::peakMb();
    lifePeakMb = qMax(lifePeakMb, bigPeakMb);

    std::printf("files: %d, rounds: %d (medians; the file list and the bare request alternate in one run)\n", kFiles,
                kRounds);
    std::printf("file list: %.1f ms per listing\n", median(ours));
    std::printf("bare:      %.1f ms per listing\n", median(bares));
    std::printf("longest stall while 100 000 entries load: %.1f ms\n", stallMs);
    std::printf("reply of %lld MB (%d entries): %.1f ms, longest stall %.1f ms\n", qlonglong(kBigReplyBytes >> 20),
                bigCount, bigNs / 1e6, bigStallMs);
    std::printf("longest stall: %.1f ms\n", qMax(stallMs, bigStallMs));
    std::printf("process peak after the first listing: %.0f MB, after %d reloads and bare requests: %.0f MB\n",
                firstListingPeakMb, kRounds, listingPeakMb);
    if (reloadPeakMb > 0)
        std::printf("peak of a reload: %.0f MB (%.2f times the first listing's)\n", reloadPeakMb,
                    reloadPeakMb / firstListingPeakMb);
    if (bigAlone) std::printf("peak while the reply of %lld MB loads: %.0f MB\n", qlonglong(kBigReplyBytes >> 20), bigPeakMb);
    std::printf("engine peak: %.0f MB\n", bench_memory::peakMb(engine.processId()));
    std::printf("process peak: %.0f MB\n", lifePeakMb);

    // The same listings while other programs keep every core busy twice over.
    if (qEnvironmentVariableIntValue("BENCH_NO_LOAD") == 0) {
        engine.select();
        bench_load::Stress stress;
        if (stress.running()) {
            std::vector<double> loadedOurs, loadedRatios;
            double loadedStallMs = 0;
            const QString loadBefore = bench_load::loadAverage();
            for (int round = 0; round < 3; ++round) {
                const qint64 oursNs = throughFileList(list, meter);
                loadedStallMs = qMax(loadedStallMs, meter.longestMs());
                const qint64 bareNs = awaitTask(bare(&nam, engine.url(), auth, body));
                loadedOurs.push_back(oursNs / 1e6);
                loadedRatios.push_back(double(oursNs) / double(bareNs));
            }
            std::printf("loaded (stress-ng --cpu %d, load %s..%s): file list %.1f ms per listing, against the bare "
                        "request %.3f (median of 3 rounds)\n",
                        stress.workers(), qPrintable(loadBefore), qPrintable(bench_load::loadAverage()),
                        median(loadedOurs), median(loadedRatios));
            std::printf("longest stall loaded: %.1f ms\n", loadedStallMs);
        } else {
            std::printf("loaded rounds left out: stress-ng is not installed\n");
        }
    }
    std::printf("ratio: %.3f\n", median(ratios));
    delete list;
    engine.stop();
    return 0;
}
