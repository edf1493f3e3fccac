#pragma once
// Loopback ports for tests that must not take the product's defaults (5582 for the engine, 13542 for the
// instance socket), so that they pass beside a running Tidewell or engine.

#include <QHostAddress>
#include <QTcpServer>
#include <memory>
#include <vector>

namespace test_support {

// The first of `count` consecutive loopback ports that are free now (the first one chosen by the system).
inline int freePorts(int count = 1) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) continue;
        const int first = probe.serverPort();
        probe.close();
        if (first + count > 65535) continue;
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
