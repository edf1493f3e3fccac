#pragma once
// The MAC address of a host on the local network, from the system's ARP table.

#include <QCoroTask>
#include <QString>
#include <optional>

namespace NetworkUtils {
// Runs "arp -a <address>"; the first MAC-shaped text of its output, as printed.
QCoro::Task<std::optional<QString>> getMacFromArp(QString ipAddress);
// The first MAC-shaped text ("aa:bb:cc:dd:ee:ff" or with "-") of an "arp" output.
std::optional<QString> findMac(const QString& arpOutput);
}  // namespace NetworkUtils
