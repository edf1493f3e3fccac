#pragma once
// Reading engine replies into records, and the shared pieces of the records' value behaviour.
//
// Reading rules: a missing key and a null value are alike (absent). An *integer* takes any JSON number and
// cuts a fraction toward zero; a *strict integer* takes only a number written without decimal point or
// exponent. A value of another JSON type, or a missing required key, throws Json::type_error.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "base/json.h"

namespace record_json {

[[noreturn]] void typeError(const char* key, const char* expected, const Json* value = nullptr);

// Throws unless `j` is a JSON object; `what` names the record in the message.
const Json& requireObject(const Json& j, const char* what);

// The value under `key`, or nullptr when missing or null.
const Json* find(const Json& object, const char* key);

qint64 toInteger(const Json& value, const char* key);        // any number, fraction cut
qint64 toStrictInteger(const Json& value, const char* key);  // integer literal only
double toReal(const Json& value, const char* key);
QString toText(const Json& value, const char* key);
bool toFlag(const Json& value, const char* key);

std::optional<qint64> optInteger(const Json& o, const char* key);
std::optional<qint64> optStrictInteger(const Json& o, const char* key);
std::optional<double> optReal(const Json& o, const char* key);
std::optional<QString> optText(const Json& o, const char* key);
std::optional<bool> optFlag(const Json& o, const char* key);
// A JSON object kept as decoded.
std::optional<Json> optObject(const Json& o, const char* key);

qint64 reqInteger(const Json& o, const char* key);
qint64 reqStrictInteger(const Json& o, const char* key);
QString reqText(const Json& o, const char* key);
bool reqFlag(const Json& o, const char* key);

// ---- writing back -------------------------------------------------------------------------------------------
Json toJsonValue(const QString& v);
inline Json toJsonValue(qint64 v) { return v; }
inline Json toJsonValue(double v) { return v; }
inline Json toJsonValue(bool v) { return v; }
inline Json toJsonValue(const Json& v) { return v; }
template <class T>
Json toJsonValue(const std::optional<T>& v) {
    return v ? toJsonValue(*v) : Json(nullptr);
}

// ---- text form: Name(field: value, field: value) -------------------------------------------------------------
QString textOf(const QString& v);
QString textOf(qint64 v);
QString textOf(double v);  // shortest form that reads back; a whole number keeps ".0"
QString textOf(bool v);
QString textOf(const Json& v);
template <class T>
QString textOf(const QList<T>& list) {
    QStringList parts;
    for (const auto& e : list) parts << e.toString();
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
template <class V>
QString textOf(const QMap<QString, V>& map) {
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) parts << it.key() + QStringLiteral(": ") + textOf(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

template <class T>
QString textOf(const std::optional<T>& v) {
    return v ? textOf(*v) : QStringLiteral("null");
}

class TextForm {
public:
    explicit TextForm(const char* record) : text_(QString::fromLatin1(record) + QLatin1Char('(')) {}
    template <class T>
    TextForm& add(const char* field, const T& value) {
        if (!first_) text_ += QStringLiteral(", ");
        first_ = false;
        text_ += QString::fromLatin1(field) + QStringLiteral(": ") + textOf(value);
        return *this;
    }
    QString done() const { return text_ + QLatin1Char(')'); }

private:
    QString text_;
    bool first_ = true;
};

// ---- hashing ------------------------------------------------------------------------------------------------
class Hasher {
public:
    explicit Hasher(const char* record);
    Hasher& add(const QString& v);
    Hasher& add(qint64 v);
    Hasher& add(double v);
    Hasher& add(bool v);
    Hasher& add(const Json& v);
    template <class T>
    Hasher& add(const std::optional<T>& v) {
        mix(v ? 1u : 0u);
        if (v) add(*v);
        return *this;
    }
    template <class T>
    Hasher& add(const QList<T>& list) {
        mix(std::size_t(list.size()));
        for (const auto& e : list) mix(e.hash());
        return *this;
    }
    template <class V>
    Hasher& add(const QMap<QString, V>& map) {
        mix(std::size_t(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) add(it.key()).add(it.value());
        return *this;
    }
    std::size_t value() const { return seed_; }

private:
    void mix(std::size_t h);
    std::size_t seed_;
};

}  // namespace record_json
