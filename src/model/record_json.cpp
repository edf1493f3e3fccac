/*
 * Gives the record classes one set of rules for reading JSON, printing values and hashing them.
 * The readers come in layers: a lookup finds the member, a converter checks its type, and the
 * optional and required forms differ only in what they do when nothing is found. Failures all go
 * through one function that throws. The text and hash helpers take values one at a time, so a
 * record decides which fields take part and in what order.
 */
#include "model/record_json.h"

#include <QHash>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace record_json {

// Does not return, so callers can use the value right after their check. The actual type is named
// only when a value is given: a string under "id" reads "id" must be a number, not string.
void typeError(const char* key, const char* expected, const Json* value) {
    std::string msg = std::string("\"") + key + "\" must be " + expected;
    if (value) msg += std::string(", not ") + value->type_name();
    throw Json::type_error::create(302, msg, value);
}

const Json& requireObject(const Json& j, const char* what) {
    if (!j.is_object()) typeError(what, "a JSON object", &j);
    return j;
}

// A null member counts as absent. The pointer leads into the given object, so it must not be used
// after that object is changed or destroyed.
const Json* find(const Json& object, const char* key) {
    if (!object.is_object()) typeError(key, "read from a JSON object", &object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

qint64 toInteger(const Json& value, const char* key) {
    // Whole numbers skip the route through double, which could not hold every 64-bit integer
    // exactly.
    if (value.is_number_integer() || value.is_number_unsigned()) return toStrictInteger(value, key);
    if (!value.is_number_float()) typeError(key, "a number", &value);
    // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. The range is checked before the cast
    // because converting a double that does not fit is undefined behavior.
    const double d = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        typeError(key, "a number within 64 bits", &value);
    return static_cast<qint64>(d);
}

qint64 toStrictInteger(const Json& value, const char* key) {
    // Tested first, because the library also reports unsigned numbers as integers and a value such
    // as 2^63 would not fit the signed result.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) typeError(key, "an integer within 64 bits", &value);
        return qint64(u);
    }
    if (!value.is_number_integer()) typeError(key, "an integer", &value);
    return value.get<std::int64_t>();
}

// Integers are accepted as well; above 2^53 they may be rounded.
double toReal(const Json& value, const char* key) {
    if (!value.is_number()) typeError(key, "a number", &value);
    return value.get<double>();
}

QString toText(const Json& value, const char* key) {
    if (!value.is_string()) typeError(key, "a string", &value);
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Numbers are not taken as flags: 0 and 1 throw.
bool toFlag(const Json& value, const char* key) {
    if (!value.is_boolean()) typeError(key, "a boolean", &value);
    return value.get<bool>();
}

// None means absent or null; a value of the wrong type still throws, here and in the other
// optional readers.
std::optional<qint64> optInteger(const Json& o, const char* key) {
    const Json* v = find(o, key);
    return v ? std::optional(toInteger(*v, key)) : std::nullopt;
}
std::optional<qint64> optStrictInteger(const Json& o, const char* key) {
    const Json* v = find(o, key);
    return v ? std::optional(toStrictInteger(*v, key)) : std::nullopt;
}
std::optional<double> optReal(const Json& o, const char* key) {
    const Json* v = find(o, key);
    return v ? std::optional(toReal(*v, key)) : std::nullopt;
}
std::optional<QString> optText(const Json& o, const char* key) {
    const Json* v = find(o, key);
    return v ? std::optional(toText(*v, key)) : std::nullopt;
}
std::optional<bool> optFlag(const Json& o, const char* key) {
    const Json* v = find(o, key);
    return v ? std::optional(toFlag(*v, key)) : std::nullopt;
}
std::optional<Json> optObject(const Json& o, const char* key) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    if (!v->is_object()) typeError(key, "a JSON object", v);
    // Returns a copy, so the result does not depend on the source object staying alive.
    return *v;
}

namespace {
// Null is refused just like a missing member. The reference points into the given object.
const Json& required(const Json& o, const char* key) {
    const Json* v = find(o, key);
    if (!v) typeError(key, "present");
    return *v;
}
}  // namespace

qint64 reqInteger(const Json& o, const char* key) { return toInteger(required(o, key), key); }
qint64 reqStrictInteger(const Json& o, const char* key) { return toStrictInteger(required(o, key), key); }
QString reqText(const Json& o, const char* key) { return toText(required(o, key), key); }
bool reqFlag(const Json& o, const char* key) { return toFlag(required(o, key), key); }

Json toJsonValue(const QString& v) { return v.toStdString(); }

QString textOf(const QString& v) { return v; }
QString textOf(qint64 v) { return QString::number(v); }
// Prints the shortest digits that read back as the same number, whatever the locale. A whole
// number gets ".0" so that it still looks like a real: 3 becomes "3.0", while 1e+30 stays as it
// is.
QString textOf(double v) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // The shortest form of a double needs far fewer than 64 characters, so the conversion result
    // is not checked.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, end - buf);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) s += QStringLiteral(".0");
    return s;
}
QString textOf(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString textOf(const Json& v) { return dumpJson(v); }

// Starting from the record's name makes records of different types with equal fields hash
// differently as a rule.
Hasher::Hasher(const char* record) : seed_(qHash(QByteArrayView(record))) {}
// The running seed is shifted into each step, so the order of the fields affects the result.
// Unsigned overflow simply wraps.
void Hasher::mix(std::size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }
Hasher& Hasher::add(const QString& v) { mix(qHash(v)); return *this; }
Hasher& Hasher::add(qint64 v) { mix(qHash(v)); return *this; }
Hasher& Hasher::add(double v) { mix(qHash(v)); return *this; }
Hasher& Hasher::add(bool v) { mix(v ? 0x51u : 0x15u); return *this; }
Hasher& Hasher::add(const Json& v) { mix(std::hash<Json>{}(v)); return *this; }

}  // namespace record_json
