/*
 * Holds a finished transfer as the engine reports it and derives its average speed on request. The
 * times stay as text and are parsed in getSpeed() alone, so a malformed time does not fail the
 * read; it yields a speed of 0. Equality and hash compare that text too, so one instant written
 * with two offsets counts as different.
 */
#include "model/transferred_item.h"

#include <QDateTime>
#include <QRegularExpression>

#include "model/record_json.h"

using namespace record_json;

namespace {
// Microseconds since the epoch of an ISO-8601 date-time. The engine writes up to nine fractional digits,
// more than QDateTime reads, so the fraction is taken apart here and kept to microseconds.
std::optional<qint64> parseMicros(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4}-\d\d-\d\d[T ]\d\d:\d\d(?::\d\d)?)(?:[.,](\d+))?(Z|z|[+-]\d\d(?::?\d\d)?)?$)"));
    const auto m = re.match(text->trimmed());
    if (!m.hasMatch()) return std::nullopt;
    QString base = m.captured(1);
    base.replace(QLatin1Char(' '), QLatin1Char('T'));
    QString zone = m.captured(3);
    // Brings the offset to the form Z or +hh:mm: "+02" and "+0200" both become "+02:00". Without
    // an offset the time is read as local time.
    if (zone.isEmpty()) zone.clear();
    else if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) zone = QStringLiteral("Z");
    else if (zone.size() == 3) zone += QStringLiteral(":00");
    else if (zone.size() == 5) zone.insert(3, QLatin1Char(':'));
    // Catches what the pattern lets through, such as month 13.
    const QDateTime dt = QDateTime::fromString(base + zone, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    // Padding before the cut gives the digits their place value: "5" becomes 500000 microseconds,
    // and "123456789" is cut to 123456.
    const QString fraction = (m.captured(2) + QStringLiteral("000000")).left(6);
    return dt.toMSecsSinceEpoch() * 1000 + fraction.toLongLong();
}
}  // namespace

TransferredItem TransferredItem::fromJson(const Json& json) {
    requireObject(json, "TransferredItem");
    TransferredItem r;
    r.error = optText(json, "error");
    r.name = optText(json, "name");
    r.size = optInteger(json, "size");
    r.bytes = optInteger(json, "bytes");
    r.checked = optFlag(json, "checked");
    r.started_at = optText(json, "started_at");
    r.completed_at = optText(json, "completed_at");
    r.group = optText(json, "group");
    return r;
}

Json TransferredItem::toJson() const {
    Json j = Json::object();
    j["error"] = toJsonValue(error);
    j["name"] = toJsonValue(name);
    j["size"] = toJsonValue(size);
    j["bytes"] = toJsonValue(bytes);
    j["checked"] = toJsonValue(checked);
    j["started_at"] = toJsonValue(started_at);
    j["completed_at"] = toJsonValue(completed_at);
    j["group"] = toJsonValue(group);
    return j;
}

QString TransferredItem::toString() const {
    return TextForm("TransferredItem")
        .add("error", error)
        .add("name", name)
        .add("size", size)
        .add("bytes", bytes)
        .add("checked", checked)
        .add("started_at", started_at)
        .add("completed_at", completed_at)
        .add("group", group)
        .done();
}

std::size_t TransferredItem::hash() const {
    return Hasher("TransferredItem")
        .add(error).add(name).add(size).add(bytes).add(checked).add(started_at).add(completed_at).add(group)
        .value();
}

double TransferredItem::getSpeed() const {
    const auto start = parseMicros(started_at);
    const auto end = parseMicros(completed_at);
    if (!start || !end) return 0;
    // The difference is taken in microseconds before the cut, so 0.9 ms to 1.1 ms counts as 0 and
    // not as 1. For 3000 bytes over 1500.7 ms this gives 1500 ms, 1.5 s and 2000 bytes per second.
    const qint64 wholeMs = (*end - *start) / 1000;  // truncated toward zero
    const double seconds = double(wholeMs) / 1000.0;
    if (!(seconds > 0)) return 0;
    if (!bytes || *bytes == 0) return 0;
    return double(*bytes) / seconds;
}
