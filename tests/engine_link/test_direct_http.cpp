// Listings to an engine on this machine go through the plain client: the framings an HTTP/1.1 server may use,
// connections kept open (and found closed), many requests at once, and every way a reply can fail, each with
// the same reply or error that the rest of the program gets from Qt's client.
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>

#include "controller/api.h"
#include "controller/direct_http.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

// What the server does with one request: the bytes it sends back, then whether it closes the connection.
struct Answer {
    // Empty bytes with close false leave the client waiting: the request is taken and nothing ever
    // comes back.
    QByteArray bytes;
    bool close = false;
};

// A loopback server that answers each complete request (head and a body of its Content-Length) with the
// answer its script gives; it counts the connections it took.
class ScriptedServer : public QObject {
public:
    using Script = std::function<Answer(const QByteArray& body, int request)>;
    // The port is left to the system, and url() reads it back. The server runs in the thread that
    // creates it, so it takes connections and answers only while that thread's event loop runs.
    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/operations/list").arg(server_.serverPort()); }
    int connections = 0;
    // Counts over all connections, not per connection; the script gets the value before the
    // increment, so the first request is number 0.
    int requests = 0;

private:
    // Collects what one connection sends and answers each request once it is whole. An incomplete
    // head or body stays in the buffer until the next readyRead.
    void onData(QTcpSocket* socket) {
        QByteArray& in = pending_[socket];
        in += socket->readAll();
        // One read can bring the end of one request and the start of another, so the loop goes on
        // until the rest is no complete request.
        while (true) {
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end < 0) return;
            qsizetype length = 0;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes. 15 is the length of "content-length:"; without such a header the body
            // counts as empty.
            for (const QByteArray& line : in.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank line that ends the head. With a head of 120 bytes and a length of
            // 2, 126 bytes must be there before the script is asked.
            if (in.size() < end + 4 + length) return;
            const QByteArray body = in.mid(end + 4, length);
            in.remove(0, end + 4 + length);
            const Answer answer = script_(body, requests++);
            socket->write(answer.bytes);
            if (answer.close) {
                socket->flush();
                socket->disconnectFromHost();
                // Whatever the client sent after this request gets no answer, since the connection
                // is closing.
                return;
            }
        }
    }
    Script script_;
    QTcpServer server_;
    // Bytes received on each connection that do not yet make a complete request.
    QHash<QTcpSocket*, QByteArray> pending_;
};

// The length is taken from the body itself, so the framing is right whatever the body; status is
// the code with its reason phrase.
QByteArray withLength(const QByteArray& body, const QByteArray& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

ApiRequest listing(const QString& url, const QByteArray& body = "{}") {
    ApiRequest request;
    request.url = url;
    request.body = body;
    // The scripted server reads no header but the length; a request to a real engine has to
    // replace these with that engine's own credentials.
    request.headers = {{"Authorization", "Basic dTpw"}, {"Content-Type", "application/json"}};
    request.clientLane = 1;
    return request;
}

// The error a request ends with; none when it got a reply.
std::optional<ApiError> failureOf(ApiRequest request) {
    // Only an ApiError becomes a result. Any other exception passes through to the test.
    try {
        awaitTask(API::send(std::move(request)));
    } catch (const ApiError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace

class TestDirectHttp : public QObject {
    Q_OBJECT
private slots:
    // The address needs the plain http scheme and a loopback host, and may carry no user name or
    // password: the last address differs from the first kind only in that.
    void onlyPlainLoopbackAddressesGoThrough() {
        QVERIFY(direct_http::suits(QUrl("http://127.0.0.1:5572/operations/list")));
        QVERIFY(direct_http::suits(QUrl("http://localhost:5572/x")));
        QVERIFY(direct_http::suits(QUrl("http://[::1]:5572/x")));
        QVERIFY(!direct_http::suits(QUrl("https://127.0.0.1:5572/x")));
        QVERIFY(!direct_http::suits(QUrl("http://192.168.1.20:5572/x")));
        QVERIFY(!direct_http::suits(QUrl("http://engine.example:5572/x")));
        QVERIFY(!direct_http::suits(QUrl("http://u:p@127.0.0.1:5572/x")));
    }

    void framings_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << withLength(R"({"list":[]})") << false << 200 << QByteArray(R"({"list":[]})");
        // The sizes are hexadecimal and count the data alone: 5 for {"lis and 7 for t":[]} with
        // its line feed, together the 12 bytes expected. Neither the extension after the semicolon
        // nor the trailer may show up in the body.
        QTest::newRow("chunks, an extension and a trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5;name=value\r\n{\"lis\r\n7\r\nt\":[]}\n\r\n0\r\nX-Trailer: t\r\n\r\n")
            << false << 200 << QByteArray("{\"list\":[]}\n");
        // With neither a length nor chunks, only the close marks the end of the body, so this row
        // has to close the connection.
        QTest::newRow("until the connection ends")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"list\":[1]}") << true << 200
            << QByteArray("{\"list\":[1]}");
        // The 100 has a head and no body; the status and body expected are those of the answer
        // that follows it in the same bytes.
        QTest::newRow("an interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + withLength("{}") << false << 200 << QByteArray("{}");
        // An HTTP error status is still a reply: send() returns it with its body and throws
        // nothing.
        QTest::newRow("a refusal with its text")
            << withLength(R"({"error":"directory not found"})", "404 Not Found") << false << 404
            << QByteArray(R"({"error":"directory not found"})");
        QTest::newRow("headers in any case, a bare LF")
            << QByteArray("HTTP/1.1 200 OK\ncontent-LENGTH: 2\r\n\r\n{}") << false << 200 << QByteArray("{}");
    }
    void framings() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, close);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ScriptedServer server([&](const QByteArray&, int) { return Answer{raw, close}; });
        const ApiReply reply = awaitTask(API::send(listing(server.url())));
        QCOMPARE(reply.statusCode, status);
        QCOMPARE(reply.body, body);
        QVERIFY(!reply.streamed);
    }

    // Requests one after the other share one connection; one the server closed, whether it said so or not, is
    // not used again, and the next request goes on a new one.
    void connectionsKeptOpenAndReopened() {
        // Requests 0 to 2 use the first connection, 3 and 4 the second, 5 the third. Reply 2
        // announces a close but the server leaves the socket open, so only the header can tell the
        // client to drop it; reply 4 is the opposite, a close that no header announces.
        ScriptedServer server([](const QByteArray& body, int n) {
            if (n == 2) return Answer{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}", false};
            return Answer{withLength(body), n == 4};
        });
        for (int i = 0; i < 2; ++i) QCOMPARE(awaitTask(API::send(listing(server.url(), "{\"n\":" + QByteArray::number(i) + "}"))).body, "{\"n\":" + QByteArray::number(i) + "}");
        QCOMPARE(server.connections, 1);
        QCOMPARE(awaitTask(API::send(listing(server.url()))).body, QByteArray("{}"));
        QCOMPARE(awaitTask(API::send(listing(server.url(), "{\"n\":3}"))).body, QByteArray("{\"n\":3}"));
        QCOMPARE(server.connections, 2);
        // The server closes the connection after this reply without a word: the client finds it closed when it
        // sends the next request, and sends it again on a new connection.
        QCOMPARE(awaitTask(API::send(listing(server.url(), "{\"n\":4}"))).body, QByteArray("{\"n\":4}"));
        // Runs the event loop so that the server's close is carried out before the next request.
        QTest::qWait(100);
        QCOMPARE(awaitTask(API::send(listing(server.url(), "{\"n\":5}"))).body, QByteArray("{\"n\":5}"));
        QCOMPARE(server.connections, 3);
        // Six sent and six received: the request that met the closed connection reached the script
        // once.
        QCOMPARE(server.requests, 6);
    }

    // More requests at once than the client has threads: each gets its own reply.
    void manyAtOnceEachGetsItsOwnReply() {
        ScriptedServer server([](const QByteArray& body, int) { return Answer{withLength(body), false}; });
        constexpr int kRequests = 90;
        int done = 0;
        bool mixed = false;
        // Holds the tasks while they are suspended; they write to done and mixed, which are
        // declared before it and so outlive it.
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < kRequests; ++i)
            tasks.push_back([](QString url, int i, int& done, bool& mixed) -> QCoro::Task<void> {
                // Each body differs in number and in length, from no padding up to 89 * 997 =
                // 88733 bytes, so a reply given to the wrong request cannot compare equal.
                const QByteArray body = "{\"n\":" + QByteArray::number(i) + ",\"pad\":\"" + QByteArray(i * 997, 'x') + "\"}";
                const ApiReply reply = co_await API::send(listing(url, body));
                if (reply.body != body) mixed = true;
                ++done;
            }(server.url(), i, done, mixed));
        QVERIFY(QTest::qWaitFor([&] { return done == kRequests; }, 20000));
        QVERIFY(!mixed);
        // 90 requests over at most 45 connections means that connections were used again, on
        // average for two requests or more.
        QVERIFY(server.connections <= 45);
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("raw");  // empty: nothing listens
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing listens") << QByteArray() << false << int(ApiError::Kind::refused) << QString("Connection refused");
        // The blank line completes the head, so the client fails on reading it and does not wait
        // for more until the time limit.
        QTest::newRow("no HTTP") << QByteArray("hello there\r\n\r\n") << false << int(ApiError::Kind::other) << QString("cannot be read");
        QTest::newRow("a status that is no number") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << int(ApiError::Kind::other)
                                                    << QString("cannot be read");
        QTest::newRow("chunks that are no chunks")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false << int(ApiError::Kind::other)
            << QString("cannot be read");
        // Only 8 of the 100 bytes announced are sent. The row "a body that stops" sends the same
        // bytes but keeps the connection open, and so ends in a timeout, not a socket error.
        QTest::newRow("closed in the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"list\":") << true
                                            << int(ApiError::Kind::socket) << QString("before the end of its reply");
        QTest::newRow("closed before the head") << QByteArray() << true << int(ApiError::Kind::socket) << QString("closed the connection");
        QTest::newRow("a body that stops") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"list\":") << false
                                           << int(ApiError::Kind::timeout) << QString("stopped: no data for 400 ms");
        // A single blank stands for "send nothing and stay open", as an empty value already means
        // that nothing listens; failures() turns it back into no bytes.
        QTest::newRow("no head") << QByteArray(" ") << false << int(ApiError::Kind::timeout) << QString("Timed out after 400 ms");
    }
    void failures() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, close);
        QFETCH(int, kind);
        QFETCH(QString, text);
        ScriptedServer server([&](const QByteArray&, int) { return Answer{raw == " " ? QByteArray() : raw, close}; });
        QString url = server.url();
        // True for the first row alone, since "closed before the head" is empty too but closes.
        // Listening for a moment and closing again yields a port number on which nothing listens.
        if (raw.isEmpty() && !close) {
            QTcpServer free;
            free.listen(QHostAddress::LocalHost);
            url = QStringLiteral("http://127.0.0.1:%1/operations/list").arg(free.serverPort());
            free.close();
        }
        ApiRequest request = listing(url);
        // The "400 ms" in the expected texts comes from these two limits, so they change together
        // with the table. The first bounds the wait for the head, the second a pause within the
        // body.
        request.headTimeout = 400ms;
        request.stallTimeout = 400ms;
        QElapsedTimer clock;
        clock.start();
        const std::optional<ApiError> error = failureOf(std::move(request));
        QVERIFY(error);
        QVERIFY2(error->text().contains(text), qPrintable(error->text()));
        QCOMPARE(int(error->kind()), kind);
        QVERIFY(clock.elapsed() < 5000);
    }

    // A request bound to an object ends soon after the object goes, while the engine has not answered.
    void cancelledWhileWaiting() {
        // Takes the request and never answers, so that no reply can end it before its owner goes.
        ScriptedServer server([](const QByteArray&, int) { return Answer{}; });
        auto* owner = new QObject;
        ApiRequest request = listing(server.url());
        request.cancellable = true;
        request.cancelWith = owner;
        // The owner is deleted from the event loop while the request is being awaited, 200 ms
        // after the start. The timer has the owner as its context, and nothing uses the pointer
        // afterwards.
        QTimer::singleShot(200, owner, [owner] { delete owner; });
        QElapsedTimer clock;
        clock.start();
        const std::optional<ApiError> error = failureOf(std::move(request));
        QVERIFY(error);
        QVERIFY2(error->text().contains("cancelled"), qPrintable(error->text()));
        QVERIFY(clock.elapsed() < 2000);
    }

    // The real engine: a listing of a folder through the plain client, its chunked reply read whole.
    void realEngineListing() {
        RcloneEngine engine;
        engine.start();
        for (int i = 0; i < 300; ++i) RcloneEngine::writeFile(engine.dataDir() + QStringLiteral("/many/f%1.txt").arg(i), "x");
        // The file system is the root and the folder is given relative to it, so mid(1) drops the
        // leading slash: /tmp/d/many becomes tmp/d/many.
        ApiRequest request = listing(engine.url() + QStringLiteral("/operations/list"),
                                     QByteArray::fromStdString(Json{{"fs", "/"}, {"remote", (engine.dataDir() + "/many").mid(1).toStdString()}}.dump()));
        request.headers = {{"Authorization", "Basic " + (engine.user() + ":" + engine.password()).toUtf8().toBase64()},
                           {"Content-Type", "application/json"}};
        const ApiReply reply = awaitTask(API::send(std::move(request)));
        QCOMPARE(reply.statusCode, 200);
        // All 300 files must be in the list; a reply cut short would not parse or would hold
        // fewer.
        QCOMPARE(qsizetype(reply.jsonObject()["list"].size()), qsizetype(300));
    }
};

QTEST_GUILESS_MAIN(TestDirectHttp)
#include "test_direct_http.moc"
