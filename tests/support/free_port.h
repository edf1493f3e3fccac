#pragma once
// Loopback ports for tests that must not take the product's defaults (5582 for the engine, 13542 for the
// instance socket), so that they pass beside a running Tidewell or engine.

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <algorithm>
#include <memory>
#include <vector>

namespace test_support {

// The lowest port the system gives out to the local end of a connection (Linux's default when unreadable).
inline int firstConnectionPort() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    bool ok = false;
    const int low = range.open(QIODevice::ReadOnly) ? QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt(&ok) : 0;
    return ok && low > 2048 ? low : 32768;
}

// The first of `count` consecutive loopback ports that are free now. They lie below the ports the system
// gives to the local ends of connections: a connection of any process on the machine, however short, can
// take such a port at the moment an engine tries to listen on it.
inline int freePorts(int count = 1) {
    const int high = firstConnectionPort() - count;
    const int low = std::min(10000, high - 1000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int first = int(QRandomGenerator::global()->bounded(low, high));
        std::vector<std::unique_ptr<QTcpServer>> held;
        bool allFree = true;
        for (int i = 0; i < count && allFree; ++i) {
            held.push_back(std::make_unique<QTcpServer>());
            allFree = held.back()->listen(QHostAddress::LocalHost, quint16(first + i));
        }
        if (allFree) return first;
    }
    return 0;
}

}  // namespace test_support
