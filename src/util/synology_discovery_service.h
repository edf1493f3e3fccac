#pragma once
// Finds Synology network-storage devices (NAS) on the local network. One scan sends the query datagram to the
// broadcast address on UDP port 9999 and, for 10 s, takes every datagram that arrives on that port in the
// devices' reply form as a device: the sender's IPv4 address, once per address, never an address of this
// machine nor a loopback address, and never the query of another machine running the same scan. The devices
// are found, not verified: any host on the network can answer in that form.
//
// The addresses, ports and listening time are parameters, so that tests scan loopback only.

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "base/completion.h"

// One device found by a scan. Shared: the network-storage dialog's port field changes the record that the
// service's list holds, so a changed port stays until the next scan replaces the record.
struct SynologyDevice {
    static constexpr int kDefaultPort = 5001;

    QString name;        // "Synology-" and the last part of the address
    QString ipAddress;   // dotted IPv4
    QString macAddress;  // from the neighbour table, or "Unknown"
    int port = kDefaultPort;
    QString url;  // "https://" and the address

    static std::shared_ptr<SynologyDevice> forAddress(const QString& ipAddress, const QString& macAddress);
};
using SynologyDeviceRef = std::shared_ptr<SynologyDevice>;

struct SynologyDiscoveryOptions {
    QHostAddress queryAddress = QHostAddress(QHostAddress::Broadcast);
    quint16 queryPort = 9999;
    quint16 listenPort = 9999;
    std::chrono::milliseconds listenTime = std::chrono::seconds(10);
};

class SynologyDiscoveryService : public QObject {
    Q_OBJECT
public:
    using Options = SynologyDiscoveryOptions;

    static SynologyDiscoveryService& instance();
    static void resetForTests();

    // Where scans send and listen; the defaults above unless a test changed them.
    const Options& options() const { return options_; }
    void setOptionsForTests(Options options) { options_ = std::move(options); }
    // The addresses that count as this machine's (a datagram from one is dropped); by default every address
    // of this machine's interfaces and every loopback address (127.0.0.0/8, ::1).
    void setOwnAddressesForTests(std::optional<QList<QHostAddress>> addresses) { ownAddresses_ = std::move(addresses); }
    // Ends the listening of the scan that runs now at once, as though its time were up (tests).
    void endListeningForTests();

    bool isScanning() const { return scanning_; }
    // One scan; ends when the listening time is over. Returns at once while a scan runs.
    QCoro::Task<void> startDiscovery();
    // A copy of the list, in the order found (the records themselves are shared).
    QList<SynologyDeviceRef> discoveredDevices() const { return devices_; }
    void clearDiscoveredDevices();

    // The 157 bytes of the query.
    static QByteArray queryDatagram();
    // Whether a datagram has the devices' reply form: the 8-byte header of the query ("\x12\x34\x56\x78SYNO")
    // followed by at least one tagged field, the fields (tag, length, value) filling the datagram exactly.
    // A query is not a reply.
    static bool isDeviceReply(const QByteArray& datagram);
    // Whether a datagram is a discovery query (another machine scanning): the query's fields, tag by tag, with
    // the query's packet type.
    static bool isDiscoveryQuery(const QByteArray& datagram);
    // The sender as a dotted IPv4 address (an IPv4-mapped IPv6 address is taken as its IPv4 form); none for
    // another kind of address.
    static std::optional<QString> senderIPv4(const QHostAddress& sender);

signals:
    void devicesChanged();
    void scanningChanged(bool scanning);

private:
    SynologyDiscoveryService() = default;
    bool isOwnAddress(const QString& ipv4) const;
    QCoro::Task<void> handleDatagram(QByteArray datagram, QHostAddress sender);

    Options options_;
    std::optional<QList<QHostAddress>> ownAddresses_;
    QList<SynologyDeviceRef> devices_;
    // Addresses whose lookup runs, so that two datagrams of one address never yield two entries.
    QSet<QString> pending_;
    bool scanning_ = false;
    // Completed when the running scan's listening time is up.
    std::shared_ptr<Completion<bool>> listenEnd_;
    quint64 generation_ = 0;  // a cleared list drops the lookups of the scan before
};
