#pragma once
// The hardware (MAC) address of a host on the local network, from the system's neighbour table.

#include <QCoroTask>
#include <QString>
#include <optional>

namespace NetworkUtils {
// The MAC address that the neighbour table holds for `ipAddress`, as printed there. Nothing when the text is
// not a dotted IPv4 address, when the table has no complete entry for it or cannot be read. On Linux the
// table is read from its file (/proc/net/arp); on Windows "arp -a <address>" is run with the checked address
// as one argument.
QCoro::Task<std::optional<QString>> getMacFromArp(QString ipAddress);
// The first MAC-shaped text ("aa:bb:cc:dd:ee:ff" or with "-") of an "arp" output.
std::optional<QString> findMac(const QString& arpOutput);
// The MAC address of `ipAddress` in the text of a Linux neighbour table (the format of /proc/net/arp); an
// incomplete entry (all zeros) gives nothing.
std::optional<QString> macFromNeighbourTable(const QString& table, const QString& ipAddress);
// Whether `text` is an IPv4 address in dotted form (four numbers 0 to 255).
bool isDottedIPv4(const QString& text);
// The file read as the neighbour table; tests point it at a file of their own (empty: the system's).
void setNeighbourTableForTests(const QString& path);
}  // namespace NetworkUtils
