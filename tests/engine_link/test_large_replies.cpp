// Replies of tens of megabytes: read and decoded while the event loop keeps running (a timer on it never
// waits long), with the decoded result whole and right.
// ctest-run-serial
// ctest-cost: 16
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/providers.h"
#include "support/await_task.h"
#include "support/stub_engine.h"

using namespace test_support;

namespace {
// The longest stretch between two ticks of a 10 ms timer on this thread while `run` runs.
qint64 longestGapWhile(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    run();
    longest = std::max(longest, clock.elapsed() - last);
    return longest;
}

QByteArray transferredReply(int count) {
    QByteArray body = "{\"transferred\":[";
    body.reserve(qsizetype(count) * 200);
    for (int i = 0; i < count; ++i) {
        if (i) body += ',';
        body += "{\"name\":\"folder/sub/file-" + QByteArray::number(i) +
                ".bin\",\"size\":" + QByteArray::number(1000 + i) + ",\"bytes\":" + QByteArray::number(1000 + i) +
                ",\"checked\":false,\"started_at\":\"2024-05-01T10:00:00.000000000+02:00\",\"completed_at\":"
                "\"2024-05-01T10:00:01.000000000+02:00\",\"error\":\"\",\"group\":\"job/7\"}";
    }
    return body + "]}";
}
}  // namespace

class TestLargeReplies : public QObject {
    Q_OBJECT
    // What is checked is the very wait a user would see (the window's thread held up while a reply loads), so
    // it is measured on the wall clock; the margin is for the machine, the decode on this thread is far beyond it.
    // Under the sanitizers on a loaded machine a step of the loop that hands over tens of megabytes takes up to
    // about 250 ms by itself; a reply decoded on this thread takes seconds.
    static constexpr qint64 kMaxGapMs = 300;

private slots:
    void init() {
        ConnectionController::resetForTests();
        Providers::resetForTests();
    }

    void transferredListOfTensOfMegabytes() {
        StubEngine stub;
        stub.select();
        const int count = 120000;
        const QByteArray body = transferredReply(count);
        QVERIFY(body.size() > 20 * 1024 * 1024);
        stub.on("core/transferred", StubResponse{.body = body});
        QList<TransferredItem> items;
        const qint64 gap = longestGapWhile([&] { items = awaitTask(API::fetchTransferredJob(7)); });
        QCOMPARE(items.size(), count);
        QCOMPARE(items.first().name, std::optional<QString>(QStringLiteral("folder/sub/file-0.bin")));
        QCOMPARE(items.last().name, std::optional<QString>(QStringLiteral("folder/sub/file-%1.bin").arg(count - 1)));
        QCOMPARE(items.last().bytes, std::optional<qint64>(1000 + count - 1));
        QCOMPARE(items[4711].group, std::optional<QString>(QStringLiteral("job/7")));
        QVERIFY2(gap < kMaxGapMs, qPrintable(QStringLiteral("the event loop waited %1 ms").arg(gap)));
    }

    void remoteNamesAndProvidersOfManyMegabytes() {
        StubEngine stub;
        stub.select();
        QByteArray names = "{\"remotes\":[";
        const int count = 400000;
        for (int i = 0; i < count; ++i) names += (i ? ",\"remote-" : "\"remote-") + QByteArray::number(i) + '"';
        names += "]}";
        stub.on("config/listremotes", StubResponse{.body = names});
        QByteArray providers = "{\"providers\":[";
        const int providerCount = 2000;
        for (int i = 0; i < providerCount; ++i) {
            if (i) providers += ',';
            providers += "{\"Name\":\"p" + QByteArray::number(i) + "\",\"Description\":\"D\",\"Options\":[";
            for (int o = 0; o < 20; ++o) {
                if (o) providers += ',';
                providers += "{\"Name\":\"o" + QByteArray::number(o) +
                             "\",\"Help\":\"Some help\\nover two lines\",\"Required\":false,\"IsPassword\":false,"
                             "\"Advanced\":false,\"DefaultStr\":\"x\",\"Type\":\"string\"}";
            }
            providers += "]}";
        }
        providers += "]}";
        QVERIFY(providers.size() > 5 * 1024 * 1024);
        stub.on("config/providers", StubResponse{.body = providers});

        QStringList remotes;
        qint64 gap = longestGapWhile([&] { remotes = awaitTask(API::fetchRemoteItems()); });
        QCOMPARE(remotes.size(), count);
        QCOMPARE(remotes.last(), QStringLiteral("remote-%1").arg(count - 1));
        QVERIFY2(gap < kMaxGapMs, qPrintable(QStringLiteral("the event loop waited %1 ms").arg(gap)));

        gap = longestGapWhile([&] { awaitTask(Providers::instance().fetchProviders()); });
        const QList<ProviderItem>& loaded = Providers::instance().providers();
        QCOMPARE(loaded.size(), providerCount);
        QCOMPARE(loaded.last().options.size(), 20);
        QCOMPARE(loaded.last().options.first().help, QStringLiteral("Some help over two lines"));
        // The option editors made on the worker thread live on this one: their signals reach this thread.
        const EditableTextRef& editor = loaded.last().options.last().valueEditor;
        QCOMPARE(editor->thread(), QThread::currentThread());
        QVERIFY2(gap < kMaxGapMs, qPrintable(QStringLiteral("the event loop waited %1 ms").arg(gap)));
    }

    // A large reply that does not decode fails as a small one does.
    void largeReplyThatDoesNotDecode() {
        StubEngine stub;
        stub.select();
        stub.on("core/transferred", StubResponse{.body = "{\"transferred\":[" + QByteArray(3 * 1024 * 1024, ' ') + "x]}"});
        QVERIFY(awaitTask(API::fetchTransferredJob(7)).isEmpty());
        stub.on("core/transferred", StubResponse{.body = "{\"transferred\":" + QByteArray(3 * 1024 * 1024, ' ') + "{}}"});
        QVERIFY(awaitTask(API::fetchTransferredJob(7)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLargeReplies)
#include "test_large_replies.moc"
