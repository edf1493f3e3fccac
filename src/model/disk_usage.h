#pragma once
// The free space of one local directory ("core/du").

#include <QMap>
#include <QString>

#include "base/json.h"

class DiskUsage {
public:
    DiskUsage() = default;
    DiskUsage(QString dir, QMap<QString, qint64> info) : dir(std::move(dir)), info_(std::move(info)) {}

    QString dir;
    // The engine's space counters in bytes by name ("Free", "Total", ...), read-only.
    const QMap<QString, qint64>& info() const { return info_; }

    // Throws Json::type_error; "dir" and "info" are required, every counter a strict integer.
    static DiskUsage fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const DiskUsage&) const = default;

private:
    QMap<QString, qint64> info_;
};

inline std::size_t qHash(const DiskUsage& r, std::size_t seed = 0) { return r.hash() ^ seed; }
