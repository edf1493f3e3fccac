/*
 * Writes byte counts with a binary unit, each step being 1024. Integers are rounded in exact
 * integer arithmetic; doubles with a whole value take the same path, and only fractional or very
 * large ones use floating point. Both paths pass tenths to one writer, which drops a zero decimal.
 */
#include "util/file_size_formatter.h"

#include <QLocale>
#include <array>
#include <cmath>

namespace {
constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
constexpr int kLastUnit = int(kUnits.size()) - 1;

// Writes `tenths` (the number times ten, already rounded) with at most one decimal.
QString withTenths(long long tenths, int unit) {
    QString number = QString::number(tenths / 10);
    if (tenths % 10 != 0) number += QLatin1Char('.') + QString::number(tenths % 10);
    return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}
}  // namespace

namespace FileSizeFormatter {

QString readableFileSize(qint64 bytes) {
    if (bytes < 0) return QString::number(bytes);
    if (bytes == 0) return QStringLiteral("0 B");
    int unit = 0;
    while (unit < kLastUnit && (bytes >> (10 * (unit + 1))) > 0) ++unit;
    // Exact integer arithmetic: bytes / 1024^unit, rounded half up at the last written digit.
    const qint64 divisor = qint64(1) << (10 * unit);
    const qint64 whole = bytes / divisor;
    const qint64 rest = bytes % divisor;
    qint64 q;
    if (unit >= 2) {
        // 1572864 bytes in MB leave whole 1 and rest 524288; 5242880 / 1048576 adds 5 tenths, so q
        // is 15 and the text "1.5 MB".
        q = whole * 10 + (rest * 10) / divisor;
        if (((rest * 10) % divisor) * 2 >= divisor) ++q;
    } else {
        // For 1536 bytes the rest 512 is half the divisor and rounds up to "2 KB". The unit is
        // already fixed, so 1048575 bytes read "1024 KB".
        q = (whole + (rest * 2 >= divisor ? 1 : 0)) * 10;
    }
    return withTenths(static_cast<long long>(q), unit);
}

QString readableFileSize(int bytes) { return readableFileSize(qint64(bytes)); }

QString readableFileSize(double bytes) {
    if (std::isnan(bytes)) return QStringLiteral("NaN");
    if (bytes < 0) return QString::number(bytes, 'f', QLocale::FloatingPointShortest);
    if (bytes == 0) return QStringLiteral("0 B");
    // The bound keeps the cast within qint64, whose maximum is about 9.22e18.
    if (bytes == std::floor(bytes) && bytes < 9.2e18) return readableFileSize(static_cast<qint64>(bytes));
    int unit = 0;
    while (unit < kLastUnit && bytes >= std::ldexp(1.0, 10 * (unit + 1))) ++unit;
    const long double value = static_cast<long double>(bytes) / std::ldexp(1.0L, 10 * unit);
    const long double scale = unit >= 2 ? 10.0L : 1.0L;
    long double q = std::floor(value * scale + 0.5L);
    if (scale == 1.0L) q *= 10.0L;
    // Values too large for the cast to long long, infinity included, are written directly without
    // decimals.
    if (q > 9.2e18L) return QString::number(double(value), 'f', 0) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
    return withTenths(static_cast<long long>(q), unit);
}

}  // namespace FileSizeFormatter
