// A local folder of 100 000 files listed through the explorer's file list (the listing request, its decoding
// away from the window's thread, the rows counted, ordered by name and handed to the table model), beside the
// bare "operations/list" request of the same folder made with a plain QNetworkAccessManager against the same
// real engine in the same run. While the file list loads, a timer on the window's thread measures the longest
// time the event loop was kept from running. Prints both times, the longest stall and, last,
// "ratio: <file list time / bare time>".
#include <QApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

#include "controller/connection_controller.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "view/explorer/explorer_list_view.h"

using namespace test_support;

namespace {
constexpr int kFiles = 100000;
constexpr int kRounds = 3;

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

qint64 throughFileList(ExplorerListView* list, StallMeter& meter) {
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
    if (list->children().size() != kFiles + 1) throw std::runtime_error("the file list holds another count");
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
    engine.start();
    engine.select();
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
    {  // the first listing that the list starts itself, and a bare one, warm both up
        QSignalSpy first(list, &ExplorerListView::loadingCompleted);
        first.wait(120000);
        awaitTask(bare(&nam, engine.url(), auth, body));
    }
    qint64 oursNs = 0, bareNs = 0;
    double stallMs = 0;
    for (int round = 0; round < kRounds; ++round) {
        oursNs += throughFileList(list, meter);
        stallMs = qMax(stallMs, meter.longestMs());
        bareNs += awaitTask(bare(&nam, engine.url(), auth, body));
    }
    std::printf("files: %d, rounds: %d\n", kFiles, kRounds);
    std::printf("file list: %.1f ms per listing\n", oursNs / 1e6 / kRounds);
    std::printf("bare:      %.1f ms per listing\n", bareNs / 1e6 / kRounds);
    std::printf("longest GUI-thread stall: %.1f ms\n", stallMs);
    std::printf("ratio: %.3f\n", double(oursNs) / double(bareNs));
    delete list;
    engine.stop();
    return 0;
}
