// Usage-event records, the bounded queue and the upload (gzip body, headers, retries) against a loopback stub.
#include <zlib.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "controller/usage_data_collector.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"

using namespace test_support;

namespace {
// Inflates the whole input in one call into a buffer of 1,048,576 bytes. Input that is damaged,
// ends early or inflates to more than that does not reach Z_STREAM_END and gives an empty array,
// never part of the text.
QByteArray gunzip(const QByteArray& in) {
    z_stream zs{};
    // 31 is the largest window, 15, plus 16, which makes zlib accept only a gzip wrapper: plain
    // zlib or raw deflate data fails to inflate.
    if (inflateInit2(&zs, 31) != Z_OK) return {};
    QByteArray out(1 << 20, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Options for a short run: the tests that expect nothing to be sent pass an empty address, and a
// unit of 200 ms keeps the growing waits near a second in all.
UsageDataCollector::Options fast(const QString& url) {
    UsageDataCollector::Options o;
    o.serverUrl = url;
    o.retryDelayUnitMs = 200;
    return o;
}
}  // namespace

// The tests share one collector, reached through instance(), so each calls resetForTests() with
// its own options before it logs anything.
class TestUsageDataCollector : public QObject {
    Q_OBJECT
    MemoryPreferenceStore store;

private slots:
    // Qt Test runs this before each test function, so nothing stored by one test is still in the
    // store for the next.
    void init() {
        store.clear();
        UsageDataCollector::setPreferenceStore(&store);
    }

    void recordHasItsKeysInOrderAndOneInstallationId() {
        UsageDataCollector::resetForTests(fast(QString()));
        auto& c = UsageDataCollector::instance();
        awaitTask(c.logEvent(QStringLiteral("run_main_app")));
        awaitTask(c.logEvent(QStringLiteral("on_close_window"), Json{{"isMainWindow", true}, {"forceDestroy", false}}));
        const QList<Json> q = c.queued();
        QCOMPARE(q.size(), 2);
        // The order counts, not only the set of keys: a Json type that sorted its keys would put
        // "event" first and fail here.
        std::vector<std::string> keys;
        for (auto it = q[1].begin(); it != q[1].end(); ++it) keys.push_back(it.key());
        QVERIFY(keys == (std::vector<std::string>{"uniqueId", "sessionId", "timestamp", "event", "parameters"}));
        // An event logged without parameters has no such key at all, not a null or an empty
        // object.
        QVERIFY(!q[0].contains("parameters"));
        const QString id = store.getString(QStringLiteral("installation_id")).value_or(QString());
        QCOMPARE(id.size(), 8);
        QCOMPARE(fromStd(q[0]["uniqueId"]), id);
        QCOMPARE(fromStd(q[1]["uniqueId"]), id);
        QCOMPARE(fromStd(q[0]["sessionId"]), Global::sessionId());
        // Exactly three digits of milliseconds and the Z of UTC are required; an offset such as
        // +00:00 would not match.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
                    .match(fromStd(q[0]["timestamp"])).hasMatch());
        QCOMPARE(q[1]["parameters"].dump(), std::string(R"({"isMainWindow":true,"forceDestroy":false})"));
    }

    void extensionStatisticsKeepOnlyUsableExtensions() {
        UsageDataCollector::resetForTests(fast(QString()));
        auto& c = UsageDataCollector::instance();
        QMap<QString, int> counts{{"mp3", 4}, {"JPG", 2}, {"tar.gz", 1}, {"(no ext)", 7}, {"abc", 1}};
        awaitTask(c.logFileExtensionStats(QStringLiteral("sync_ext_stat"), counts));
        // Of five entries two are left. Count 4 is that of "mp3"; counts 2 and 7 are gone, and
        // with them "JPG" and "(no ext)", as is one of the two entries counted 1. The keys are
        // numbers in place of the extensions' text.
        QCOMPARE(c.queued().at(0)["parameters"].dump(), std::string(R"({"15516":1,"32453":4})"));
    }

    void queueKeepsTheNewestWhenFull() {
        UsageDataCollector::Options small;
        small.maxQueued = 3;
        UsageDataCollector::resetForTests(small);
        auto& c = UsageDataCollector::instance();
        // Each event is awaited before the next, so they enter in order. Five events into three
        // places push out e0 and e1, which leaves e2, e3 and e4.
        for (int i = 0; i < 5; ++i) awaitTask(c.logEvent(QStringLiteral("e%1").arg(i)));
        const QList<Json> q = c.queued();
        QCOMPARE(q.size(), 3);
        QCOMPARE(fromStd(q[0]["event"]), QStringLiteral("e2"));
        QCOMPARE(fromStd(q[2]["event"]), QStringLiteral("e4"));
    }

    void withoutAnAddressNothingIsSentAndEventsStay() {
        StubEngine stub;
        UsageDataCollector::resetForTests(fast(QString()));
        auto& c = UsageDataCollector::instance();
        awaitTask(c.logEvent(QStringLiteral("run_main_app")));
        // With no address the call must still finish, and it must not treat the event as
        // delivered.
        awaitTask(c.sendData());
        QCOMPARE(c.queued().size(), 1);
        QVERIFY(stub.requests().isEmpty());
    }

    void uploadSendsOneGzipArrayWithItsDigest() {
        StubEngine stub;
        stub.on("usage", StubResponse{});
        UsageDataCollector::resetForTests(fast(stub.url() + QStringLiteral("/usage")));
        auto& c = UsageDataCollector::instance();
        awaitTask(c.logEvent(QStringLiteral("a")));
        awaitTask(c.logEvent(QStringLiteral("b"), Json{{"x", 1}}));
        // Copied before the upload, because a successful one empties the queue and the sent
        // records are compared with these.
        const QList<Json> before = c.queued();
        awaitTask(c.sendData());
        QCOMPARE(stub.requests().size(), 1);
        const StubRequest& r = stub.requests()[0];
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(r.headers.value("content-encoding"), QByteArray("gzip"));
        // The digest is taken over the compressed bytes as they arrived, not over the JSON inside
        // them, and is written in hex.
        QCOMPARE(r.headers.value("x-security-hash"),
                 QCryptographicHash::hash(r.body, QCryptographicHash::Sha256).toHex());
        QCOMPARE(r.body.left(2), QByteArray("\x1f\x8b"));
        const Json sent = parseJson(gunzip(r.body));
        QVERIFY(sent.is_array());
        QCOMPARE(sent.size(), std::size_t(2));
        QVERIFY(sent[0] == before[0]);
        QVERIFY(sent[1] == before[1]);
        QVERIFY(c.queued().isEmpty());
        awaitTask(c.sendData());  // nothing left: no request
        QCOMPARE(stub.requests().size(), 1);
    }

    void refusedUploadTriesThreeTimesWithGrowingWaits() {
        StubEngine stub;
        stub.on("usage", StubResponse{.status = 500});
        UsageDataCollector::resetForTests(fast(stub.url() + QStringLiteral("/usage")));
        auto& c = UsageDataCollector::instance();
        awaitTask(c.logEvent(QStringLiteral("a")));
        // The waits add up to 1200 ms, and 5 % less is the bound of 1140. Equal waits of 200 ms
        // would give 600, and so would leaving out the wait after the last refusal; both would
        // fail.
        QElapsedTimer t;
        t.start();
        awaitTask(c.sendData());
        // waits of 200, 400 and 600 ms after the three refusals (a coarse timer may fire up to 5 % early)
        QVERIFY2(t.elapsed() >= 1140, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(stub.requests().size(), 3);
        // The event outlives the failed attempts and stays queued for a later upload.
        QCOMPARE(c.queued().size(), 1);
    }

    void unreachableServiceIsTriedThreeTimesAtOnce() {
        // The retry unit is an hour: an upload that waited after a refused connection would take six, so only a
        // product that waits reaches the bound below, however slow the machine.
        constexpr int kHour = 3600 * 1000;
        // Nobody is expected to listen on a port just found free, so the connection itself is
        // refused and no HTTP status comes back.
        UsageDataCollector::Options options = fast(QStringLiteral("http://127.0.0.1:%1/usage").arg(RcloneEngine::freePort()));
        options.retryDelayUnitMs = kHour;
        UsageDataCollector::resetForTests(options);
        auto& c = UsageDataCollector::instance();
        awaitTask(c.logEvent(QStringLiteral("a")));
        QElapsedTimer t;
        t.start();
        awaitTask(c.sendData());
        QVERIFY(t.elapsed() < kHour);
        QCOMPARE(c.queued().size(), 1);
    }

    void eventsQueuedDuringAnUploadStayForTheNext() {
        // A service that answers only when the test says: "second" is queued while the upload is surely
        // under way.
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost));
        UsageDataCollector::resetForTests(fast(QStringLiteral("http://127.0.0.1:%1/usage").arg(service.serverPort())));
        auto& c = UsageDataCollector::instance();
        awaitTask(c.logEvent(QStringLiteral("first")));
        bool done = false;
        // The captures live in this lambda object, so it has to outlast the coroutine; a temporary
        // called on the spot would leave it with dangling references.
        auto upload = [&]() -> QCoro::Task<void> {
            co_await c.sendData();
            done = true;
        };
        // Started but not awaited: the reply is written further down in this same function, so
        // waiting here would never end.
        auto running = upload();
        QVERIFY(waitUntil([&] { return service.hasPendingConnections(); }));
        QTcpSocket* request = service.nextPendingConnection();
        // Bytes of the request have arrived, so the upload has already begun when "second" is
        // logged.
        QVERIFY(waitUntil([&] { return request->bytesAvailable() > 0; }));
        awaitTask(c.logEvent(QStringLiteral("second")));
        QVERIFY(!done);
        // The zero length and the close make the reply complete, so the client does not wait for a
        // body.
        request->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        request->flush();
        QVERIFY(waitUntil([&] { return done; }));
        // Success removes just what was sent; clearing the whole queue would lose "second".
        QCOMPARE(c.queued().size(), 1);
        QCOMPARE(fromStd(c.queued()[0]["event"]), QStringLiteral("second"));
    }

    void telemetryBodyIsOrderedAndCarriesItsDigest() {
        const Json body = telemetry::startupEventBody(QStringList{"drive", "s3"});
        // The digest cannot cover itself, so it is taken out of a copy. The other keys keep their
        // order, and the dump must give the very text that was hashed, since another order would
        // change the digest.
        Json covered = body;
        covered.erase("security_request_hash");
        std::vector<std::string> keys;
        for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
        QVERIFY(keys == (std::vector<std::string>{"event", "uniqueId", "version", "os", "remotes", "security_request_hash"}));
        QCOMPARE(fromStd(body["remotes"]), QStringLiteral("drive,s3"));
        QCOMPARE(fromStd(body["uniqueId"]), UsageDataCollector::installationId());
        QCOMPARE(fromStd(body["security_request_hash"]),
                 UsageDataCollector::sha256Hex(QByteArray::fromStdString(covered.dump())));
    }
};

// No GUI is needed, but the application object is: sockets and timers depend on its event loop.
QTEST_GUILESS_MAIN(TestUsageDataCollector)
#include "test_usage_data_collector.moc"
