#pragma once
// One finished transfer, an entry of "core/transferred".

#include <QString>
#include <optional>

#include "base/json.h"

struct TransferredItem {
    std::optional<QString> error;
    std::optional<QString> name;
    std::optional<qint64> size;
    std::optional<qint64> bytes;
    std::optional<bool> checked;
    std::optional<QString> started_at;    // ISO-8601 with offset
    std::optional<QString> completed_at;  // ISO-8601 with offset
    std::optional<QString> group;

    // Throws Json::type_error.
    static TransferredItem fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const TransferredItem&) const = default;

    // Average speed in bytes per second over started_at..completed_at (whole milliseconds). 0 when no bytes
    // moved, when the span is not positive, or when a time is missing or does not parse.
    double getSpeed() const;
};

inline std::size_t qHash(const TransferredItem& r, std::size_t seed = 0) { return r.hash() ^ seed; }
