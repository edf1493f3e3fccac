// Network-storage discovery on loopback: a responder in the test takes the query on a port of its own and
// answers to the scan's listening port from loopback addresses other than this machine's own, with well-formed
// replies and with malformed ones. Nothing is broadcast.
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include "base/task.h"
#include "support/await_task.h"
#include "support/free_port.h"
#include "util/network_utils.h"
#include "util/synology_discovery_service.h"

using test_support::awaitTask;
using test_support::waitUntil;

namespace {
QByteArray reply(const QByteArray& fields) { return QByteArray::fromHex("1234567853594e4f") + fields; }
// A reply as devices send it: the header, then tagged fields (here the device's name and its hardware address).
QByteArray wellFormedReply() {
    return reply(QByteArray::fromHex("a1") + char(4) + "nas1" + QByteArray::fromHex("7c") + char(17) +
                 "00:11:32:aa:bb:cc");
}

// Takes the query on `queryPort` of 127.0.0.2 and, for each query, sends `answers` (sender address, datagram)
// to the scan's listening port.
class Responder : public QObject {
public:
    Responder(quint16 queryPort, quint16 listenPort, QList<QPair<QString, QByteArray>> answers)
        : listenPort_(listenPort), answers_(std::move(answers)) {
        if (!socket_.bind(QHostAddress(QStringLiteral("127.0.0.2")), queryPort)) qFatal("responder cannot bind");
        connect(&socket_, &QUdpSocket::readyRead, this, [this] {
            while (socket_.hasPendingDatagrams()) {
                queries << socket_.receiveDatagram().data();
                for (const auto& [from, datagram] : answers_) {
                    QUdpSocket sender;
                    if (!sender.bind(QHostAddress(from), 0)) qFatal("responder cannot bind its sender");
                    sender.writeDatagram(datagram, QHostAddress::LocalHost, listenPort_);
                }
            }
        });
    }
    QList<QByteArray> queries;

private:
    QUdpSocket socket_;
    quint16 listenPort_;
    QList<QPair<QString, QByteArray>> answers_;
};

// A listening time that only a scan nobody ends reaches: the tests end it once what they wait for came.
constexpr std::chrono::milliseconds kUntilEnded = std::chrono::hours(1);

// A scan that listens until `count` devices are found and a while after, for any further one, then ends.
void listenUntilFound(SynologyDiscoveryService& service, int count) {
    auto scan = service.startDiscovery();
    if (!waitUntil([&] { return service.discoveredDevices().size() >= count; }))
        qWarning("the scan found %d devices, not %d", int(service.discoveredDevices().size()), count);
    QTest::qWait(300);
    service.endListeningForTests();
    awaitTask(std::move(scan));
}

QStringList addresses(const QList<SynologyDeviceRef>& devices) {
    QStringList out;
    for (const SynologyDeviceRef& d : devices) out << d->ipAddress;
    return out;
}
}  // namespace

class TestSynologyDiscovery : public QObject {
    Q_OBJECT
private slots:
    void init() {
        SynologyDiscoveryService::resetForTests();
        // The neighbour table of these tests knows 127.0.0.3 only.
        table_ = std::make_unique<QTemporaryDir>();
        const QString path = table_->filePath(QStringLiteral("arp"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("IP address       HW type     Flags       HW address            Mask     Device\n"
                "127.0.0.3        0x1         0x2         00:11:32:0a:0b:0c     *        lo\n");
        f.close();
        NetworkUtils::setNeighbourTableForTests(path);
    }
    void cleanup() { NetworkUtils::setNeighbourTableForTests(QString()); }

    void queryHasItsFixedForm() {
        const QByteArray q = SynologyDiscoveryService::queryDatagram();
        QCOMPARE(q.size(), 157);
        QVERIFY(q.startsWith(QByteArray::fromHex("1234567853594e4f")));
        QCOMPARE(q.mid(8, 6), QByteArray::fromHex("a40400000201"));
        QCOMPARE(q.mid(66, 19), QByteArray::fromHex("7c11") + QByteArray("00:00:00:00:00:00"));
        QCOMPARE(q.mid(85, 2), QByteArray::fromHex("c440"));
        QVERIFY(QByteArray::fromHex(q.mid(87, 64)).size() == 32);  // 64 hexadecimal characters
        QCOMPARE(q.mid(151, 2), QByteArray::fromHex("c504"));
        // Another machine's query is no device's reply.
        QVERIFY(SynologyDiscoveryService::isDiscoveryQuery(q));
        QVERIFY(!SynologyDiscoveryService::isDeviceReply(q));
        QVERIFY(!SynologyDiscoveryService::isDiscoveryQuery(wellFormedReply()));
    }

    void replyForm_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("counts");
        QTest::newRow("well formed") << wellFormedReply() << true;
        QTest::newRow("one empty field") << reply(QByteArray::fromHex("0100")) << true;
        QTest::newRow("header alone") << reply({}) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("other magic") << (QByteArray::fromHex("1234567853594e50") + QByteArray::fromHex("0100")) << false;
        QTest::newRow("field longer than the datagram") << reply(QByteArray::fromHex("a10a") + "abc") << false;
        QTest::newRow("tag without length") << reply(QByteArray::fromHex("a1")) << false;
        QTest::newRow("text") << QByteArray("hello, I am a NAS") << false;
        QTest::newRow("a query") << SynologyDiscoveryService::queryDatagram() << false;
        QByteArray otherQuery = SynologyDiscoveryService::queryDatagram();
        otherQuery[100] = 'f';  // another scanner's identifier, the query's fields all the same
        QTest::newRow("another scanner's query") << otherQuery << false;
    }
    void replyForm() {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, counts);
        QCOMPARE(SynologyDiscoveryService::isDeviceReply(datagram), counts);
    }

    void senderIsTakenAsIPv4() {
        QCOMPARE(SynologyDiscoveryService::senderIPv4(QHostAddress(QStringLiteral("192.168.1.20"))).value_or(QString()),
                 QStringLiteral("192.168.1.20"));
        QCOMPARE(SynologyDiscoveryService::senderIPv4(QHostAddress(QStringLiteral("::ffff:10.0.0.7"))).value_or(QString()),
                 QStringLiteral("10.0.0.7"));
        QVERIFY(!SynologyDiscoveryService::senderIPv4(QHostAddress(QStringLiteral("fe80::1"))).has_value());
        const SynologyDeviceRef d = SynologyDevice::forAddress(QStringLiteral("10.0.0.7"), QStringLiteral("Unknown"));
        QCOMPARE(d->name, QStringLiteral("Synology-7"));
        QCOMPARE(d->url, QStringLiteral("https://10.0.0.7"));
        QCOMPARE(d->port, 5001);
    }

    // Replies from two addresses, one of them twice, a malformed one from a third, and one from this machine's
    // own address: two devices, each once, the MAC address from the neighbour table or "Unknown".
    void scanCountsEachWellFormedSenderOnce() {
        const int ports = test_support::freePorts(2);
        const quint16 queryPort = quint16(ports), listenPort = quint16(ports + 1);
        Responder responder(queryPort, listenPort,
                            {{QStringLiteral("127.0.0.3"), wellFormedReply()},
                             {QStringLiteral("127.0.0.3"), wellFormedReply()},
                             {QStringLiteral("127.0.0.4"), reply(QByteArray::fromHex("a10a") + "abc")},
                             {QStringLiteral("127.0.0.5"), QByteArray("garbage")},
                             {QStringLiteral("127.0.0.1"), wellFormedReply()},
                             {QStringLiteral("127.0.0.6"), SynologyDiscoveryService::queryDatagram()},
                             {QStringLiteral("127.0.0.2"), reply(QByteArray::fromHex("0100"))}});
        SynologyDiscoveryService& service = SynologyDiscoveryService::instance();
        service.setOptionsForTests({.queryAddress = QHostAddress(QStringLiteral("127.0.0.2")),
                                    .queryPort = queryPort,
                                    .listenPort = listenPort,
                                    .listenTime = kUntilEnded});
        service.setOwnAddressesForTests(QList<QHostAddress>{QHostAddress::LocalHost});
        QSignalSpy scanning(&service, &SynologyDiscoveryService::scanningChanged);
        listenUntilFound(service, 2);
        QCOMPARE(responder.queries.size(), 1);
        QCOMPARE(responder.queries.first(), SynologyDiscoveryService::queryDatagram());
        const QList<SynologyDeviceRef> devices = service.discoveredDevices();
        QCOMPARE(addresses(devices), (QStringList{"127.0.0.3", "127.0.0.2"}));
        QCOMPARE(devices[0]->macAddress, QStringLiteral("00:11:32:0a:0b:0c"));
        QCOMPARE(devices[0]->name, QStringLiteral("Synology-3"));
        QCOMPARE(devices[1]->macAddress, QStringLiteral("Unknown"));
        QVERIFY(!service.isScanning());
        QCOMPARE(scanning.size(), 2);

        // The next scan starts from an empty list; a second start while it runs returns at once.
        auto first = service.startDiscovery();
        QVERIFY(service.isScanning());
        QVERIFY(service.discoveredDevices().isEmpty());
        awaitTask(service.startDiscovery());
        QVERIFY(service.isScanning());  // it came back before the first scan's end
        QVERIFY(waitUntil([&] { return service.discoveredDevices().size() == 2; }));
        service.endListeningForTests();
        awaitTask(std::move(first));
        QCOMPARE(addresses(service.discoveredDevices()), (QStringList{"127.0.0.3", "127.0.0.2"}));
    }

    // Without addresses set by a test, every loopback sender counts as this machine: nothing is found.
    void loopbackSendersAreThisMachine() {
        const int ports = test_support::freePorts(2);
        const quint16 queryPort = quint16(ports), listenPort = quint16(ports + 1);
        Responder responder(queryPort, listenPort,
                            {{QStringLiteral("127.0.0.3"), wellFormedReply()},
                             {QStringLiteral("127.0.0.9"), wellFormedReply()},
                             {QStringLiteral("127.1.1.5"), wellFormedReply()}});
        SynologyDiscoveryService& service = SynologyDiscoveryService::instance();
        service.setOptionsForTests({.queryAddress = QHostAddress(QStringLiteral("127.0.0.2")),
                                    .queryPort = queryPort,
                                    .listenPort = listenPort,
                                    .listenTime = kUntilEnded});
        auto scan = service.startDiscovery();
        QVERIFY(waitUntil([&] { return responder.queries.size() == 1; }));
        // The replies went out as the query came in: a while to take them in, and nothing is found.
        QTest::qWait(300);
        QVERIFY(service.discoveredDevices().isEmpty());
        service.endListeningForTests();
        awaitTask(std::move(scan));
        QCOMPARE(responder.queries.size(), 1);
        QVERIFY(service.discoveredDevices().isEmpty());
    }

    // The listening port is taken: the scan ends at once with nothing found.
    void takenPortEndsTheScan() {
        const int ports = test_support::freePorts(2);
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, quint16(ports + 1)));
        SynologyDiscoveryService& service = SynologyDiscoveryService::instance();
        service.setOptionsForTests({.queryAddress = QHostAddress(QStringLiteral("127.0.0.2")),
                                    .queryPort = quint16(ports),
                                    .listenPort = quint16(ports + 1),
                                    .listenTime = kUntilEnded});
        // A scan that listened out its time would take an hour: only such a scan is still on after a minute.
        bool ended = false;
        auto scan = [&]() -> QCoro::Task<void> {
            co_await service.startDiscovery();
            ended = true;
        };
        task::startDetached(scan(), "a scan on a taken port");
        QVERIFY2(waitUntil([&] { return ended; }, 60000), "the scan listened on");
        QVERIFY(service.discoveredDevices().isEmpty());
        QVERIFY(!service.isScanning());
    }

private:
    std::unique_ptr<QTemporaryDir> table_;
};

QTEST_GUILESS_MAIN(TestSynologyDiscovery)
#include "test_synology_discovery.moc"
