/*
 * Finds the MAC address that belongs to an IPv4 address. getMacFromArp checks the address, then
 * gets the system's table either from the "arp" command or from a file, depending on the platform.
 * The text parsing sits in separate functions that need no system access. Failures are printed to
 * stdout and end as an empty result.
 */
#include "util/network_utils.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <cstdio>

#include "platform/local_machine.h"

namespace NetworkUtils {
namespace {
QString& neighbourTablePath() {
    static QString path;
    return path;
}
}  // namespace

void setNeighbourTableForTests(const QString& path) { neighbourTablePath() = path; }

bool isDottedIPv4(const QString& text) {
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch()) return false;
    for (int i = 1; i <= 4; ++i)
        if (match.captured(i).toInt() > 255) return false;
    return true;
}

std::optional<QString> findMac(const QString& arpOutput) {
    static const QRegularExpression pattern(QStringLiteral("([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})"));
    const QRegularExpressionMatch match = pattern.match(arpOutput);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(0);
}

std::optional<QString> macFromNeighbourTable(const QString& table, const QString& ipAddress) {
    // "IP address  HW type  Flags  HW address  Mask  Device", one entry a line after the heading.
    const QStringList lines = table.split(QLatin1Char('\n'));
    // Starts at 1 to pass over the heading line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified() turns the padding between columns into single spaces, so the HW address is
        // column 3; a trailing empty line has too few columns and is skipped.
        const QStringList columns = lines[i].simplified().split(QLatin1Char(' '));
        if (columns.size() < 4 || columns[0] != ipAddress) continue;
        const std::optional<QString> mac = findMac(columns[3]);
        if (!mac || *mac == QLatin1String("00:00:00:00:00:00")) return std::nullopt;
        return mac;
    }
    return std::nullopt;
}

// The address is taken by value because a coroutine can outlive the caller's text while it is
// suspended.
QCoro::Task<std::optional<QString>> getMacFromArp(QString ipAddress) {
    // Must come first: on Windows the text becomes a command argument.
    if (!isDottedIPv4(ipAddress)) co_return std::nullopt;
#ifdef Q_OS_WIN
    CommandResult result;
    try {
        const QStringList arguments{QStringLiteral("-a"), ipAddress};
        result = co_await LocalMachine::instance().run(QStringLiteral("arp"), arguments);
    } catch (const std::exception& e) {
        std::fputs(qPrintable(QStringLiteral("Error running ARP command: %1\n").arg(QString::fromUtf8(e.what()))), stdout);
        co_return std::nullopt;
    }
    if (result.exitCode != 0) co_return std::nullopt;
    co_return findMac(result.standardOutput);
#else
    // A path set through setNeighbourTableForTests takes precedence over the system's table.
    const QString path = neighbourTablePath().isEmpty() ? QStringLiteral("/proc/net/arp") : neighbourTablePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fputs(qPrintable(QStringLiteral("Error reading the neighbour table: %1\n").arg(file.errorString())), stdout);
        co_return std::nullopt;
    }
    // The table is a small kernel file; reading it does not wait on anything.
    co_return macFromNeighbourTable(QString::fromLatin1(file.read(1 << 20)), ipAddress);
#endif
}

}  // namespace NetworkUtils
