#pragma once
// One finished transfer, an entry of "core/transferred".

#include <QHash>
#include <QList>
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

// A job group's finished transfers by file name, in the order in which the engine first reported each name.
// A later report of a name replaces the earlier one in its place. Iteration goes over the items.
class TransferredMap {
public:
    using const_iterator = QList<TransferredItem>::const_iterator;

    void insert(const QString& name, TransferredItem item) {
        if (const auto it = index_.constFind(name); it != index_.cend()) {
            items_[*it] = std::move(item);
            return;
        }
        index_.insert(name, items_.size());
        items_.append(std::move(item));
    }
    bool contains(const QString& name) const { return index_.contains(name); }
    // The item of `name`; a new empty one at the end when the name is not there yet.
    TransferredItem& operator[](const QString& name) {
        if (!index_.contains(name)) insert(name, TransferredItem{});
        return items_[index_.value(name)];
    }
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    void clear() {
        items_.clear();
        index_.clear();
    }
    const QList<TransferredItem>& items() const { return items_; }

    const_iterator begin() const { return items_.cbegin(); }
    const_iterator end() const { return items_.cend(); }
    const_iterator cbegin() const { return items_.cbegin(); }
    const_iterator cend() const { return items_.cend(); }

private:
    QList<TransferredItem> items_;
    QHash<QString, qsizetype> index_;
};
