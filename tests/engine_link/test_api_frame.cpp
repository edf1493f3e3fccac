// The request frame against the real engine and against the stub: address, headers, reply judging.
#include <QElapsedTimer>
#include <QTest>

#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/providers.h"
#include "model/global.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"

using namespace test_support;

class TestApiFrame : public QObject {
    Q_OBJECT
    RcloneEngine engine;
private slots:
    void initTestCase() { engine.start(); }
    void init() { app_wiring::resetForTests(); }

    void realEngineAnswersThroughTheFrame() {
        engine.select();
        ApiReply reply = awaitTask(API::send(API::buildRequest(QStringLiteral("core/version"), Json::object())));
        QCOMPARE(reply.statusCode, 200);
        QVERIFY(reply.jsonObject().contains("version"));
    }

    void wrongPasswordIsA401() {
        auto c = engine.connection();
        c->password = QStringLiteral("wrong");
        ConnectionController::instance().setSelectedForTests(c);
        ApiReply reply = awaitTask(API::send(API::buildRequest(QStringLiteral("core/version"), Json::object())));
        QCOMPARE(reply.statusCode, 401);
    }

    void noSelectionFailsBeforeSending() {
        QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, API::buildRequest(QStringLiteral("core/version"), Json::object()));
        QCOMPARE(API::serverURL(), QString());
    }

    void headersWithAndWithoutAccount() {
        StubEngine stub;
        ConnectionController::instance().setSelectedForTests(stub.connection(QString(), QString(), false));
        QCOMPARE(API::httpHeader().value(0).second, QByteArray("Basic "));
        ConnectionController::instance().setSelectedForTests(stub.connection(QString(), QString(), true));
        QCOMPARE(API::httpHeader().value(0).second, QByteArray("Basic ") + QByteArray(":").toBase64());
        ConnectionController::instance().setSelectedForTests(stub.connection(QStringLiteral("jürgen"), QStringLiteral("p:w")));
        QCOMPARE(API::httpHeader().value(0).second, "Basic " + QStringLiteral("jürgen:p:w").toUtf8().toBase64());
        QCOMPARE(API::httpHeader().value(1), (QPair<QByteArray, QByteArray>("Content-Type", "application/json")));

        stub.on("x/y", StubResponse{});
        awaitTask(API::send(API::buildRequest(QStringLiteral("x/y"), Json{{"b", 1}, {"a", 2}})));
        QCOMPARE(stub.requests().size(), 1);
        QCOMPARE(stub.requests()[0].method, QByteArray("POST"));
        QCOMPARE(stub.requests()[0].body, QByteArray(R"({"b":1,"a":2})"));  // keys in the order written
    }

    // Headers that come too late time out; a body that streams for longer than the head time-out does not.
    // The late head comes thirty times the limit late, the other at once with the whole second of the limit to
    // spare, so that no pace of the machine turns one into the other.
    void lateHeadersTimeOutButAStreamingBodyDoesNot() {
        StubEngine stub;
        stub.select();
        API::setHeadTimeoutForTests(std::chrono::milliseconds(1000));
        stub.on("slow/head", StubResponse{.headDelayMs = 30 * 1000});
        stub.on("slow/body", StubResponse{.body = QByteArray(4000, 'x'), .bodyChunks = 8, .bodyChunkDelayMs = 200});
        QVERIFY_THROWS_EXCEPTION(ApiError, awaitTask(API::send(API::buildRequest(QStringLiteral("slow/head"), Json::object()))));
        ApiReply reply = awaitTask(API::send(API::buildRequest(QStringLiteral("slow/body"), Json::object())));
        QCOMPARE(reply.body.size(), 4000);
        API::setHeadTimeoutForTests(std::chrono::milliseconds(30000));
    }

    // A body that stops arriving fails after the stall time-out, whatever the head time-out; a body that keeps
    // coming for longer than both is read whole. Its pieces come ten times faster than the stall limit, so that
    // a machine that is slow for a moment does not make a pause of them.
    void stalledBodyFailsButASlowSteadyBodyDoesNot_data() {
        QTest::addColumn<bool>("withHeadTimeout");
        QTest::newRow("with the head time-out") << true;
        QTest::newRow("waiting for the head without limit") << false;
    }
    void stalledBodyFailsButASlowSteadyBodyDoesNot() {
        QFETCH(bool, withHeadTimeout);
        StubEngine stub;
        stub.select();
        API::setStallTimeoutForTests(std::chrono::milliseconds(1000));
        API::setHeadTimeoutForTests(std::chrono::milliseconds(1000));
        stub.on("stops", StubResponse{.body = QByteArray(100000, 'x'), .bodyStopsAfter = 30000});
        stub.on("steady", StubResponse{.body = QByteArray(20000, 'x'), .bodyChunks = 16, .bodyChunkDelayMs = 100});
        // The total limits, far longer than the stall limit, end the stalled body if the stall limit does not:
        // their message then tells the two apart, whatever the speed of the machine.
        API::setTotalTimeoutsForTests(std::chrono::seconds(20), std::chrono::seconds(20));
        const API::RequestOptions options{.withHeadTimeout = withHeadTimeout};
        try {
            awaitTask(API::send(API::buildRequest(QStringLiteral("stops"), Json::object(), options)));
            QFAIL("a stalled body was taken as a reply");
        } catch (const ApiError& e) {
            QCOMPARE(e.kind(), ApiError::Kind::timeout);
            QVERIFY2(e.text().contains(QStringLiteral("no data for 1000 ms")), e.what());
        }
        const ApiReply reply = awaitTask(API::send(API::buildRequest(QStringLiteral("steady"), Json::object(), options)));
        QCOMPARE(reply.body.size(), 20000);  // 1.6 s in all, never a second without a byte
        API::setStallTimeoutForTests(std::chrono::milliseconds(30000));
        API::setHeadTimeoutForTests(std::chrono::milliseconds(30000));
        API::setTotalTimeoutsForTests(std::chrono::minutes(5), std::chrono::minutes(30));
    }

    // A reply that drips a byte now and then (never long enough apart for the stall time-out) fails at its
    // total limit with a message that says so; the requests that wait for the head without limit (listings)
    // have the longer one. The start-up loads therefore always end. The drips come ten times faster than the
    // stall limit, and a short reply ends far inside the total limit.
    void aDrippingReplyEndsAtItsTotalLimit_data() {
        QTest::addColumn<bool>("withHeadTimeout");
        QTest::addColumn<int>("limitMs");
        QTest::newRow("an ordinary request") << true << 1500;
        QTest::newRow("a listing") << false << 3000;
    }
    void aDrippingReplyEndsAtItsTotalLimit() {
        QFETCH(bool, withHeadTimeout);
        QFETCH(int, limitMs);
        StubEngine stub;
        stub.select();
        API::setStallTimeoutForTests(std::chrono::milliseconds(1000));
        API::setTotalTimeoutsForTests(std::chrono::milliseconds(1500), std::chrono::milliseconds(3000));
        stub.on("drips", StubResponse{.body = QByteArray(60, 'x'), .bodyChunks = 60, .bodyChunkDelayMs = 100});
        stub.on("quick", StubResponse{.body = QByteArray(4, 'x'), .bodyChunks = 2, .bodyChunkDelayMs = 100});
        const API::RequestOptions options{.withHeadTimeout = withHeadTimeout};
        QElapsedTimer clock;
        clock.start();
        try {
            awaitTask(API::send(API::buildRequest(QStringLiteral("drips"), Json::object(), options)));
            QFAIL("a dripping reply never ended");
        } catch (const ApiError& e) {
            QCOMPARE(e.kind(), ApiError::Kind::timeout);
            QVERIFY2(e.text().contains(QStringLiteral("did not complete its reply within %1 s").arg(limitMs / 1000.0)), e.what());
        }
        // Not before the limit (a slower machine only makes it later); not after it either: the message names
        // the limit of this kind of request, and the drip, 6 s in all, would otherwise have ended as a reply.
        QVERIFY(clock.elapsed() >= limitMs * 9 / 10);  // a coarse timer may fire 5 % early
        QCOMPARE(awaitTask(API::send(API::buildRequest(QStringLiteral("quick"), Json::object(), options))).body.size(), 4);
        API::setStallTimeoutForTests(std::chrono::milliseconds(30000));
        API::setTotalTimeoutsForTests(std::chrono::minutes(5), std::chrono::minutes(30));
    }

    // The remote list and the provider list wait for the head no longer than the other requests.
    void remoteAndProviderListsHaveTheHeadTimeout() {
        StubEngine stub;
        stub.select();
        API::setHeadTimeoutForTests(std::chrono::milliseconds(300));
        stub.on("config/listremotes", StubResponse{.neverAnswer = true});
        stub.on("config/providers", StubResponse{.neverAnswer = true});
        // Without the head limit the far longer total limits would end them, with a message of their own.
        API::setTotalTimeoutsForTests(std::chrono::seconds(20), std::chrono::seconds(20));
        Global::logger().clear();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(API::fetchRemoteItems()));
        awaitTask(Providers::instance().fetchProviders());
        QVERIFY(!Providers::instance().isFetching());
        QVERIFY(!Providers::instance().lastFetchSucceeded());
        QStringList timedOut;
        for (const LogLine& l : Global::logger().lines())
            if (l.message.contains(QStringLiteral("Timed out after 300 ms waiting")))
                timedOut << l.message.section(QStringLiteral(" - "), 0, 0);
        QCOMPARE(timedOut, (QStringList{QStringLiteral("fetchRemoteItems"), QStringLiteral("fetchProviders")}));
        API::setTotalTimeoutsForTests(std::chrono::minutes(5), std::chrono::minutes(30));
        QVERIFY(!awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails()));
        QCOMPARE(FetchRemoteList::instance().state(), RemoteListState::error);
        API::setHeadTimeoutForTests(std::chrono::milliseconds(30000));
    }

    void refusedConnectionIsAnApiError() {
        auto c = std::make_shared<ConnectionInfo>();
        c->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort());
        ConnectionController::instance().setSelectedForTests(c);
        QVERIFY_THROWS_EXCEPTION(ApiError, awaitTask(API::send(API::buildRequest(QStringLiteral("core/version"), Json::object()))));
    }

    // A reply nested 100 000 levels deep is refused with a clear error; the operation returns its neutral value.
    void deeplyNestedReplyIsRefused() {
        StubEngine stub;
        stub.select();
        const QByteArray deep = "{\"mountPoints\":" + QByteArray("[").repeated(100000) + QByteArray("]").repeated(100000) + "}";
        stub.on("mount/listmounts", StubResponse{.body = deep});
        stub.on("x/deep", StubResponse{.body = deep});
        const ApiReply reply = awaitTask(API::send(API::buildRequest(QStringLiteral("x/deep"), Json::object())));
        QVERIFY_THROWS_EXCEPTION(Json::parse_error, reply.jsonObject());
        Global::logger().clear();
        QVERIFY(awaitTask(API::fetchMountList()).isEmpty());
        bool logged = false;
        for (const LogLine& l : Global::logger().lines())
            logged = logged || (l.message.startsWith(QStringLiteral("fetchMountList - Error:")) &&
                                l.message.contains(QStringLiteral("deeper than 256 levels")));
        QVERIFY(logged);
    }

    void prepareFs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fs");
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("drive root") << "C:/" << "C:/";
        QTest::newRow("drive") << "C:" << "C:";
        QTest::newRow("remote") << "photos" << "photos:";
        QTest::newRow("remote with colon") << "work:" << "work:";
    }
    void prepareFs() {
        QFETCH(QString, name);
        QFETCH(QString, fs);
        QCOMPARE(API::prepareFs(name), fs);
    }
};

QTEST_GUILESS_MAIN(TestApiFrame)
#include "test_api_frame.moc"
