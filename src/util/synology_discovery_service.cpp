/*
 * Broadcasts a tagged-field query and turns the answers into a list of shared device records.
 * startDiscovery() clears the list, opens the listening socket, sends the query and suspends until
 * a completion ends the wait; meanwhile each arriving datagram goes to its own detached
 * handleDatagram(), which filters it, looks up the hardware address and appends a record. Both
 * coroutines can outlast the service, so they check a QPointer after they resume. The counter
 * generation_ ties a lookup to the list it was started for, and pending_ holds the addresses
 * between the first datagram and the finished entry.
 */
#include "util/synology_discovery_service.h"

#include <QCoreApplication>
#include <QTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

#include "base/task.h"
#include "util/dprint.h"
#include "util/network_utils.h"

namespace {
std::unique_ptr<SynologyDiscoveryService>& slot() {
    static std::unique_ptr<SynologyDiscoveryService> instance;
    return instance;
}

// The length takes one byte, so a value must not exceed 255 bytes; a longer one would wrap the
// length and break the parsing of what follows.
void appendField(QByteArray& out, quint8 tag, const QByteArray& value) {
    out.append(char(tag));
    out.append(char(quint8(value.size())));
    out.append(value);
}

const QByteArray& header() {
    static const QByteArray h = QByteArray::fromHex("1234567853594e4f");
    return h;
}
}  // namespace

std::shared_ptr<SynologyDevice> SynologyDevice::forAddress(const QString& ipAddress, const QString& macAddress) {
    auto device = std::make_shared<SynologyDevice>();
    device->name = QStringLiteral("Synology-") + ipAddress.section(QLatin1Char('.'), -1);
    device->ipAddress = ipAddress;
    device->macAddress = macAddress;
    device->url = QStringLiteral("https://") + ipAddress;
    return device;
}

SynologyDiscoveryService& SynologyDiscoveryService::instance() {
    if (!slot()) slot().reset(new SynologyDiscoveryService());
    return *slot();
}

// Destroys the previous service, so a reference from an earlier instance() call must not be used
// afterwards. A scan suspended in it ends through its QPointer check.
void SynologyDiscoveryService::resetForTests() { slot().reset(new SynologyDiscoveryService()); }

void SynologyDiscoveryService::endListeningForTests() {
    if (listenEnd_) listenEnd_->complete(true);
}

// The order of the fields matters: isDiscoveryQuery() compares tags position by position and also
// takes the value of the first field from here.
QByteArray SynologyDiscoveryService::queryDatagram() {
    QByteArray out = header();
    appendField(out, 0xA4, QByteArray::fromHex("00000201"));
    appendField(out, 0xA6, QByteArray::fromHex("78000000"));
    appendField(out, 0x01, QByteArray::fromHex("01000000"));
    appendField(out, 0xB0, QByteArray::fromHex("c001000000000000"));
    appendField(out, 0xB1, QByteArray(8, '\0'));
    appendField(out, 0xB8, QByteArray::fromHex("c001000000000000"));
    appendField(out, 0xB9, QByteArray(8, '\0'));
    appendField(out, 0x7C, QByteArrayLiteral("00:00:00:00:00:00"));
    // A fixed client identifier and session value of this application; devices echo them and read no meaning.
    appendField(out, 0xC4, QByteArrayLiteral("7469646577656c6c2d6e61732d646973636f766572792d717565727900000001"));
    appendField(out, 0xC5, QByteArray::fromHex("01000000"));
    return out;
}

namespace {
// The tagged fields after the header (tag, value), or none when the datagram does not have that form.
std::optional<QList<std::pair<quint8, QByteArray>>> fieldsOf(const QByteArray& datagram) {
    if (!datagram.startsWith(header())) return std::nullopt;
    QList<std::pair<quint8, QByteArray>> fields;
    qsizetype at = header().size();
    while (at < datagram.size()) {
        // Tag and length need two bytes; a single byte left over makes the whole datagram invalid.
        if (at + 2 > datagram.size()) return std::nullopt;
        // Without the cast to quint8, a length byte of 0x80 or more could become negative where
        // char is signed. In the query, the first field starts at 8 with length 4, so the next one
        // starts at 8 + 2 + 4 = 14.
        const qsizetype length = quint8(datagram[at + 1]);
        if (at + 2 + length > datagram.size()) return std::nullopt;
        fields.append({quint8(datagram[at]), datagram.mid(at + 2, length)});
        at += 2 + length;
    }
    if (fields.isEmpty()) return std::nullopt;
    return fields;
}
}  // namespace

bool SynologyDiscoveryService::isDiscoveryQuery(const QByteArray& datagram) {
    static const QList<std::pair<quint8, QByteArray>> query = *fieldsOf(queryDatagram());
    const auto fields = fieldsOf(datagram);
    // The first field must match in tag and value, the others in tag alone, so a query whose other
    // values differ is still recognised.
    if (!fields || fields->size() != query.size() || fields->first() != query.first()) return false;
    for (qsizetype i = 0; i < query.size(); ++i)
        if ((*fields)[i].first != query[i].first) return false;
    return true;
}

bool SynologyDiscoveryService::isDeviceReply(const QByteArray& datagram) {
    return fieldsOf(datagram).has_value() && !isDiscoveryQuery(datagram);
}

std::optional<QString> SynologyDiscoveryService::senderIPv4(const QHostAddress& sender) {
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    if (!ok) return std::nullopt;
    // Returning the canonical dotted text lets addresses be compared as strings and serve as keys
    // in pending_.
    return QHostAddress(v4).toString();
}

bool SynologyDiscoveryService::isOwnAddress(const QString& ipv4) const {
    // The loopback rule is skipped once tests have set their own list; otherwise a scan over
    // loopback would drop every reply.
    if (!ownAddresses_ && QHostAddress(ipv4).isLoopback()) return true;
    const QList<QHostAddress> own = ownAddresses_ ? *ownAddresses_ : QNetworkInterface::allAddresses();
    for (const QHostAddress& address : own)
        if (senderIPv4(address) == ipv4) return true;
    return false;
}

void SynologyDiscoveryService::clearDiscoveredDevices() {
    // A lookup still running sees the changed number and drops its result, while the emptied
    // pending_ lets the next scan look up the same address again.
    ++generation_;
    pending_.clear();
    if (devices_.isEmpty()) return;
    devices_.clear();
    emit devicesChanged();
}

QCoro::Task<void> SynologyDiscoveryService::startDiscovery() {
    if (scanning_) co_return;
    QPointer<SynologyDiscoveryService> self(this);
    scanning_ = true;
    emit scanningChanged(true);
    clearDiscoveredDevices();
    // A copy, so that options changed during the wait do not affect this scan.
    const Options options = options_;

    // The listening socket is open before the query leaves, so that no quick answer is missed.
    auto listener = std::make_unique<QUdpSocket>();
    const bool listening = listener->bind(QHostAddress(QHostAddress::AnyIPv4), options.listenPort);
    if (!listening) dprint::appLogError(QStringLiteral("Error receiving Synology discovery data: ") + listener->errorString());

    {
        QUdpSocket sender;
        if (!sender.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            dprint::appLogError(QStringLiteral("Error in Synology discovery broadcast: ") + sender.errorString());
        } else {
            const QByteArray query = queryDatagram();
            if (sender.writeDatagram(query, options.queryAddress, options.queryPort) != query.size())
                dprint::appLogError(QStringLiteral("Error in Synology discovery broadcast: ") + sender.errorString());
        }
    }

    if (listening) {
        QUdpSocket* socket = listener.get();
        QObject::connect(socket, &QUdpSocket::readyRead, this, [this, socket] {
            // Reads until nothing is left, because readyRead is not emitted again while a datagram
            // is still waiting unread.
            while (socket->hasPendingDatagrams()) {
                const QNetworkDatagram datagram = socket->receiveDatagram(64 * 1024);
                if (datagram.isNull()) break;
                task::startDetached(handleDatagram(datagram.data(), datagram.senderAddress()), "NAS reply");
            }
        });
        auto end = std::make_shared<Completion<bool>>();
        listenEnd_ = end;
        // The timer hangs on the application, not on this service, so the completion still fires
        // after the service is destroyed and the coroutine can wake up and free its socket.
        QTimer::singleShot(options.listenTime, QCoreApplication::instance(), [end] { end->complete(true); });
        co_await end->wait();
        if (!self) co_return;
        listenEnd_.reset();
    }
    if (!self) co_return;
    // The port is released and the flag cleared before the signal, so a slot that starts the next
    // scan at once can bind the port and is not turned away.
    listener.reset();
    scanning_ = false;
    emit scanningChanged(false);
}

QCoro::Task<void> SynologyDiscoveryService::handleDatagram(QByteArray datagram, QHostAddress sender) {
    if (!isDeviceReply(datagram)) co_return;
    const std::optional<QString> address = senderIPv4(sender);
    if (!address || isOwnAddress(*address)) co_return;
    if (pending_.contains(*address)) co_return;
    for (const SynologyDeviceRef& d : devices_)
        if (d->ipAddress == *address) co_return;
    QPointer<SynologyDiscoveryService> self(this);
    const quint64 generation = generation_;
    pending_.insert(*address);
    const std::optional<QString> mac = co_await NetworkUtils::getMacFromArp(*address);
    // After a change of generation pending_ must stay untouched: the same address in it may now
    // belong to a lookup of the newer scan.
    if (!self || generation != generation_) co_return;
    pending_.remove(*address);
    devices_.append(SynologyDevice::forAddress(*address, mac.value_or(QStringLiteral("Unknown"))));
    emit devicesChanged();
}
