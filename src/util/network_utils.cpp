#include "util/network_utils.h"

#include <QRegularExpression>
#include <cstdio>

#include "platform/local_machine.h"

namespace NetworkUtils {

std::optional<QString> findMac(const QString& arpOutput) {
    static const QRegularExpression pattern(QStringLiteral("([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})"));
    const QRegularExpressionMatch match = pattern.match(arpOutput);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(0);
}

QCoro::Task<std::optional<QString>> getMacFromArp(QString ipAddress) {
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
}

}  // namespace NetworkUtils
