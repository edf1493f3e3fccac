#pragma once
// The statistics of one engine job group ("core/stats") and the transfers in flight in it.

#include <QList>
#include <QString>
#include <optional>

#include "base/json.h"

// One transfer in flight, an element of "transferring".
struct TransferringItem {
    std::optional<qint64> bytes;
    std::optional<qint64> eta;
    std::optional<QString> group;  // "job/12"
    QString name;
    std::optional<qint64> percentage;
    qint64 size = 0;
    std::optional<double> speed;
    std::optional<double> speedAvg;
    bool isWaiting = false;

    // Throws Json::type_error; "name" and "size" are required.
    static TransferringItem fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const TransferringItem&) const = default;
};

// Every field is optional: the record with every field absent (StatsItem{}) stands for "no statistics".
class StatsItem {
public:
    std::optional<qint64> bytes;
    std::optional<qint64> checks;
    std::optional<qint64> deletedDirs;
    std::optional<qint64> deletes;
    std::optional<double> elapsedTime;
    std::optional<qint64> errors;
    std::optional<qint64> eta;
    std::optional<bool> fatalError;
    std::optional<qint64> renames;
    std::optional<bool> retryError;
    std::optional<qint64> serverSideCopies;
    std::optional<qint64> serverSideCopyBytes;
    std::optional<qint64> serverSideMoveBytes;
    std::optional<qint64> serverSideMoves;
    std::optional<double> speed;
    std::optional<qint64> totalBytes;
    std::optional<qint64> totalChecks;
    std::optional<qint64> totalTransfers;
    std::optional<double> transferTime;

    // The transfers in flight, read-only; absent when the reply had none.
    const std::optional<QList<TransferringItem>>& transferring() const { return transferring_; }
    StatsItem& setTransferring(std::optional<QList<TransferringItem>> list) {
        transferring_ = std::move(list);
        return *this;
    }

    std::optional<qint64> transfers;

    // Throws Json::type_error (also for a "transferring" element that does not decode).
    static StatsItem fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const StatsItem&) const = default;

private:
    std::optional<QList<TransferringItem>> transferring_;
};

inline std::size_t qHash(const TransferringItem& r, std::size_t seed = 0) { return r.hash() ^ seed; }
inline std::size_t qHash(const StatsItem& r, std::size_t seed = 0) { return r.hash() ^ seed; }
