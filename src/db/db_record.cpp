/*
 * Turns a column value, as a query returned it, into the integer, real, flag or text that a
 * DbField holds. Each conversion branches on the variant's type, and blobs take the same path as
 * text. A value that fits no branch or does not parse gives nullopt, on which DbField::readVariant
 * leaves the field unset.
 */
#include "db/db_record.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace db_record {
namespace {
bool isWholeNumberType(const QVariant& v) {
    switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort: return true;
        default: return false;
    }
}
bool isRealType(const QVariant& v) {
    return v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float;
}
bool isBoolType(const QVariant& v) { return v.metaType().id() == QMetaType::Bool; }
// Texts and blobs are read as text (a blob as UTF-8).
std::optional<QString> textOf(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QString) return v.toString();
    if (v.metaType().id() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    return std::nullopt;
}
// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and the infinities give
// nullopt.
std::optional<qint64> roundReal(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    const double r = std::round(d);
    // The bounds are -2^63, which fits qint64, and 2^63, which is one too many, hence the >=.
    // Casting a double outside this range would be undefined behaviour.
    if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) return std::nullopt;
    return static_cast<qint64>(r);
}
}  // namespace

QString realText(double value) {
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // A whole value keeps the look of a real: 3 gives "3.0". A form with an exponent, such as
    // "1e+30", needs no suffix.
    if (std::isfinite(value) && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) s += QStringLiteral(".0");
    return s;
}

std::optional<qint64> toInteger(const QVariant& v) {
    if (isWholeNumberType(v)) return v.toLongLong();
    if (isRealType(v)) return roundReal(v.toDouble());
    if (isBoolType(v)) return v.toBool() ? 1 : 0;
    if (auto text = textOf(v)) {
        const QString t = text->trimmed();
        bool ok = false;
        // Tried before the real parse because a double holds whole numbers exactly only up to
        // 2^53. "2.6" fails here, then parses as a real and gives 3.
        const qint64 n = t.toLongLong(&ok);
        if (ok) return n;
        const double d = t.toDouble(&ok);
        if (ok) return roundReal(d);
    }
    return std::nullopt;
}

std::optional<double> toReal(const QVariant& v) {
    if (isWholeNumberType(v) || isRealType(v)) return v.toDouble();
    if (isBoolType(v)) return v.toBool() ? 1.0 : 0.0;
    if (auto text = textOf(v)) {
        bool ok = false;
        const double d = text->trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

std::optional<bool> toFlag(const QVariant& v) {
    if (isBoolType(v)) return v.toBool();
    if (isWholeNumberType(v)) return v.toLongLong() != 0;
    if (isRealType(v)) return v.toDouble() != 0.0;
    if (auto text = textOf(v)) {
        const QString t = text->trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        bool ok = false;
        // Numeric text counts as a flag too: "0.0" is false, "2" is true, while "yes" gives
        // nullopt.
        const double d = t.toDouble(&ok);
        if (ok) return d != 0.0;
    }
    return std::nullopt;
}

std::optional<QString> toText(const QVariant& v) {
    if (auto text = textOf(v)) return text;
    if (isWholeNumberType(v)) return QString::number(v.toLongLong());
    if (isRealType(v)) return realText(v.toDouble());
    if (isBoolType(v)) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

}  // namespace db_record
