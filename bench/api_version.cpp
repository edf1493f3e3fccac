// 1000 sequential "core/version" calls through the engine client beside the same calls made with a bare
// QNetworkAccessManager, against one real engine in the same run. Prints the times and, last,
// "ratio: <client time / bare time>".
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cstdio>

#include "controller/api.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"

using namespace test_support;

namespace {
constexpr int kCalls = 1000;
constexpr int kRounds = 4;  // alternate the two in rounds so that drift of the machine hits both alike

QCoro::Task<qint64> throughClient(ConnectionRef c, int calls) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i) {
        const GetVersionResult r = co_await API::getVersion(c);
        if (r.statusCode != 200) throw std::runtime_error("the engine did not answer 200");
    }
    co_return t.nsecsElapsed();
}

QCoro::Task<qint64> bare(QNetworkAccessManager* nam, QString url, QByteArray auth, int calls) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i) {
        QNetworkRequest req{QUrl(url)};
        req.setRawHeader("Authorization", auth);
        req.setRawHeader("Content-Type", "application/json");
        QNetworkReply* reply = nam->post(req, QByteArray("{}"));
        co_await qCoro(reply).waitForFinished();
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status != 200 || body.isEmpty()) throw std::runtime_error("the engine did not answer 200");
    }
    co_return t.nsecsElapsed();
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RcloneEngine engine;
    engine.start();
    const ConnectionRef c = engine.connection();
    const QByteArray auth = "Basic " + (engine.user() + QLatin1Char(':') + engine.password()).toUtf8().toBase64();
    const QString url = engine.url() + QStringLiteral("/core/version");
    QNetworkAccessManager nam;

    // Warm both paths up (connections, TLS-free sockets, caches).
    awaitTask(throughClient(c, 50));
    awaitTask(bare(&nam, url, auth, 50));

    qint64 clientNs = 0;
    qint64 bareNs = 0;
    for (int round = 0; round < kRounds; ++round) {
        clientNs += awaitTask(throughClient(c, kCalls / kRounds));
        bareNs += awaitTask(bare(&nam, url, auth, kCalls / kRounds));
    }
    std::printf("calls: %d each\n", kCalls);
    std::printf("client: %.1f ms (%.1f us per call)\n", clientNs / 1e6, clientNs / 1e3 / kCalls);
    std::printf("bare:   %.1f ms (%.1f us per call)\n", bareNs / 1e6, bareNs / 1e3 / kCalls);
    std::printf("ratio: %.3f\n", double(clientNs) / double(bareNs));
    engine.stop();
    return 0;
}
