// Reloads of the remote list of an engine with 200 remotes through FetchRemoteList, beside the bare requests
// that such a reload needs ("config/listremotes", then "config/get" for every remote, all at once) made with
// a plain QNetworkAccessManager against the same real engine in the same run. Prints the times and, last,
// "ratio: <reload time / bare time>".
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"

using namespace test_support;

namespace {
constexpr int kRemotes = 200;
constexpr int kReloads = 20;
constexpr int kRounds = 4;  // alternate the two in rounds so that drift of the machine hits both alike

QString configText(const QString& dataDir) {
    QString text;
    for (int i = 0; i < kRemotes; ++i) {
        const QString name = QStringLiteral("remote%1").arg(i, 3, 10, QLatin1Char('0'));
        switch (i % 3) {
            case 0: text += QStringLiteral("[%1]\ntype = memory\n\n").arg(name); break;
            case 1: text += QStringLiteral("[%1]\ntype = local\n\n").arg(name); break;
            default: text += QStringLiteral("[%1]\ntype = alias\nremote = %2\n\n").arg(name, dataDir); break;
        }
    }
    return text;
}

// The background capability fetches that follow a reload must not run into the next measurement.
void waitForCapabilities() {
    const bool done = waitUntil(
        [] {
            for (const RemoteItemRef& item : FetchRemoteList::instance().remoteItemList())
                if (!item->fsInfo) return false;
            return true;
        },
        60000);
    if (!done) throw std::runtime_error("the capabilities of the remotes did not arrive");
}

qint64 throughRemoteList(int reloads) {
    qint64 ns = 0;
    for (int i = 0; i < reloads; ++i) {
        QElapsedTimer t;
        t.start();
        const bool ok = awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails());
        ns += t.nsecsElapsed();
        if (!ok || FetchRemoteList::instance().remoteItemList().size() != kRemotes)
            throw std::runtime_error("the remote list did not load all remotes");
        waitForCapabilities();
    }
    return ns;
}

QNetworkReply* post(QNetworkAccessManager* nam, const QString& url, const QByteArray& auth, const QByteArray& body) {
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("Authorization", auth);
    if (!body.isEmpty()) req.setRawHeader("Content-Type", "application/json");
    return nam->post(req, body);
}

Json finished(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    if (status != 200) throw std::runtime_error("the engine did not answer 200");
    return parseJson(body);
}

QCoro::Task<qint64> bare(QNetworkAccessManager* nam, QString url, QByteArray auth, int reloads) {
    qint64 ns = 0;
    for (int i = 0; i < reloads; ++i) {
        QElapsedTimer t;
        t.start();
        QNetworkReply* list = post(nam, url + QStringLiteral("/config/listremotes"), auth, QByteArray());
        co_await qCoro(list).waitForFinished();
        const Json names = finished(list)["remotes"];
        std::vector<QNetworkReply*> replies;
        for (const Json& name : names) {
            const QByteArray body = QByteArray::fromStdString(Json{{"name", name}}.dump());
            replies.push_back(post(nam, url + QStringLiteral("/config/get"), auth, body));
        }
        for (QNetworkReply* reply : replies) {
            co_await qCoro(reply).waitForFinished();
            if (!finished(reply).contains("type")) throw std::runtime_error("a remote without type");
        }
        ns += t.nsecsElapsed();
        if (replies.size() != std::size_t(kRemotes)) throw std::runtime_error("the engine lists another count");
    }
    co_return ns;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RcloneEngine engine;
    QTemporaryDir data;
    engine.start({.configText = configText(data.path()), .extraArgs = {}});
    engine.select();
    const QByteArray auth = "Basic " + (engine.user() + QLatin1Char(':') + engine.password()).toUtf8().toBase64();
    QNetworkAccessManager nam;

    // Warm both paths up (connections, the engine's caches of the remotes).
    throughRemoteList(2);
    awaitTask(bare(&nam, engine.url(), auth, 2));

    qint64 oursNs = 0;
    qint64 bareNs = 0;
    for (int round = 0; round < kRounds; ++round) {
        oursNs += throughRemoteList(kReloads / kRounds);
        bareNs += awaitTask(bare(&nam, engine.url(), auth, kReloads / kRounds));
    }
    std::printf("remotes: %d, reloads: %d each\n", kRemotes, kReloads);
    std::printf("remote list: %.1f ms (%.2f ms per reload)\n", oursNs / 1e6, oursNs / 1e6 / kReloads);
    std::printf("bare:        %.1f ms (%.2f ms per reload)\n", bareNs / 1e6, bareNs / 1e6 / kReloads);
    std::printf("ratio: %.3f\n", double(oursNs) / double(bareNs));
    engine.stop();
    return 0;
}
