#pragma once
// Table records: one DbField per column, in column order. A field carries its column name, a value (which
// may be NULL) and whether it has been set. A record is written as its set fields only (a field set to null
// is written as NULL, a field never set is left out: an insert gives that column its default, an update
// leaves it alone). A row is read field by field: a column present in the row sets its field, the value
// converted to the field's type; a value that cannot be converted leaves the field unset.
//
// A record type lists its fields with `template <class Self> static auto fields(Self& r)` returning
// std::tie(r.a, r.b, ...); the helpers below work on any such record.

#include <QString>
#include <QVariant>
#include <optional>
#include <tuple>

#include "base/json.h"
#include "db/database.h"

namespace db_record {
// The conversions of the reading rule; nullopt when the value cannot be converted. `value` is not null.
std::optional<qint64> toInteger(const QVariant& value);
std::optional<double> toReal(const QVariant& value);
std::optional<bool> toFlag(const QVariant& value);
std::optional<QString> toText(const QVariant& value);
// The text form of a real: the shortest digits that read back the same, with ".0" when it is whole.
QString realText(double value);
}  // namespace db_record

template <class T>
class DbField {
public:
    explicit DbField(const char* column) : column_(column) {}

    QString column() const { return QString::fromLatin1(column_); }
    bool isSet() const { return set_; }
    // Unset or set to NULL.
    bool isNull() const { return !value_.has_value(); }
    // The value; none when the field is NULL or unset.
    const std::optional<T>& value() const { return value_; }
    T valueOr(const T& fallback) const { return value_.value_or(fallback); }

    // Sets the field (nullopt: NULL) and marks it set.
    void set(std::optional<T> value) {
        value_ = std::move(value);
        set_ = true;
    }
    void setNull() { set(std::nullopt); }
    void unset() {
        value_.reset();
        set_ = false;
    }

    // The value as written to SQLite: NULL, the text, the number, a flag as 1 or 0.
    QVariant toVariant() const {
        if (!value_) return QVariant();
        if constexpr (std::is_same_v<T, bool>) return QVariant(qint64(*value_ ? 1 : 0));
        else return QVariant::fromValue(*value_);
    }

    // Reads a row's value by the conversion rule.
    void readVariant(const QVariant& v) {
        if (v.isNull()) {
            value_.reset();
            set_ = true;
            return;
        }
        std::optional<T> converted;
        if constexpr (std::is_same_v<T, qint64>) converted = db_record::toInteger(v);
        else if constexpr (std::is_same_v<T, double>) converted = db_record::toReal(v);
        else if constexpr (std::is_same_v<T, bool>) converted = db_record::toFlag(v);
        else converted = db_record::toText(v);
        if (converted) {
            value_.emplace(std::move(*converted));
            set_ = true;
        } else {
            unset();
        }
    }

    // The value as JSON (null when NULL or unset).
    Json toJson() const {
        if (!value_) return nullptr;
        if constexpr (std::is_same_v<T, QString>) return toStd(*value_);
        else return *value_;
    }

    // "column: value", with "null" for NULL and "<unset>" for a field never set.
    QString text() const {
        QString v;
        if (!set_) v = QStringLiteral("<unset>");
        else if (!value_) v = QStringLiteral("null");
        else if constexpr (std::is_same_v<T, QString>) v = *value_;
        else if constexpr (std::is_same_v<T, bool>) v = *value_ ? QStringLiteral("true") : QStringLiteral("false");
        else if constexpr (std::is_same_v<T, double>) v = db_record::realText(*value_);
        else v = QString::number(*value_);
        return column() + QStringLiteral(": ") + v;
    }

private:
    const char* column_;
    std::optional<T> value_;
    bool set_ = false;
};

namespace db_record {

// The set fields as column values, in column order.
template <class R>
DbValues setValues(const R& record) {
    DbValues out;
    std::apply([&out](const auto&... f) { ((f.isSet() ? out.append({f.column(), f.toVariant()}) : void()), ...); },
               R::fields(record));
    return out;
}

// A new record from a row.
template <class R>
R fromRow(const DbRow& row) {
    R record;
    std::apply(
        [&row](auto&... f) {
            ((row.contains(f.column()) ? f.readVariant(row.value(f.column())) : void()), ...);
        },
        R::fields(record));
    return record;
}

template <class R>
QList<R> fromRows(const QList<DbRow>& rows) {
    QList<R> out;
    out.reserve(rows.size());
    for (const DbRow& row : rows) out.append(fromRow<R>(row));
    return out;
}

// Every column to its value (null where unset), in column order.
template <class R>
Json toJson(const R& record) {
    Json out = Json::object();
    std::apply([&out](const auto&... f) { ((out[toStd(f.column())] = f.toJson()), ...); }, R::fields(record));
    return out;
}

// The column names in order.
template <class R>
QStringList columns() {
    R record;
    QStringList out;
    std::apply([&out](const auto&... f) { ((out << f.column()), ...); }, R::fields(record));
    return out;
}

}  // namespace db_record
