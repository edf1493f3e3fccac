/*
 * Converts job statistics and their running transfers between JSON and records, and gives both
 * records a text form and a hash. StatsItem hands each element of "transferring" to
 * TransferringItem, in both directions, so a single element that does not decode makes the whole
 * read throw. Absent values are written as null, which the reader again takes as absent, so a
 * record survives being written and read back. Equality is defaulted over the members, so a new
 * field takes part in it at once but must be added by hand to the reading, writing, text and hash
 * functions.
 */
#include "model/stats_item.h"

#include "model/record_json.h"

using namespace record_json;

TransferringItem TransferringItem::fromJson(const Json& json) {
    requireObject(json, "TransferringItem");
    TransferringItem r;
    // Integers here accept any JSON number and lose the fraction: an eta of 12.7 is stored as 12,
    // and -0.5 as 0.
    r.bytes = optInteger(json, "bytes");
    r.eta = optInteger(json, "eta");
    r.group = optText(json, "group");
    r.name = reqText(json, "name");
    r.percentage = optInteger(json, "percentage");
    r.size = reqInteger(json, "size");
    r.speed = optReal(json, "speed");
    r.speedAvg = optReal(json, "speedAvg");
    // Absence is not kept for this flag: a missing or null value becomes false, and toJson() then
    // writes false rather than null.
    r.isWaiting = optFlag(json, "isWaiting").value_or(false);
    return r;
}

Json TransferringItem::toJson() const {
    Json j = Json::object();
    j["bytes"] = toJsonValue(bytes);
    j["eta"] = toJsonValue(eta);
    j["group"] = toJsonValue(group);
    j["name"] = toJsonValue(name);
    j["percentage"] = toJsonValue(percentage);
    j["size"] = toJsonValue(size);
    j["speed"] = toJsonValue(speed);
    j["speedAvg"] = toJsonValue(speedAvg);
    j["isWaiting"] = toJsonValue(isWaiting);
    return j;
}

QString TransferringItem::toString() const {
    return TextForm("TransferringItem")
        .add("bytes", bytes)
        .add("eta", eta)
        .add("group", group)
        .add("name", name)
        .add("percentage", percentage)
        .add("size", size)
        .add("speed", speed)
        .add("speedAvg", speedAvg)
        .add("isWaiting", isWaiting)
        .done();
}

std::size_t TransferringItem::hash() const {
    // Optional fields mix in a presence mark before their value, so absent bytes and bytes of 0
    // feed the hash differently even though neither moves data.
    return Hasher("TransferringItem")
        .add(bytes).add(eta).add(group).add(name).add(percentage).add(size).add(speed).add(speedAvg).add(isWaiting)
        .value();
}

StatsItem StatsItem::fromJson(const Json& json) {
    requireObject(json, "StatsItem");
    StatsItem r;
    r.bytes = optInteger(json, "bytes");
    r.checks = optInteger(json, "checks");
    r.deletedDirs = optInteger(json, "deletedDirs");
    r.deletes = optInteger(json, "deletes");
    r.elapsedTime = optReal(json, "elapsedTime");
    r.errors = optInteger(json, "errors");
    r.eta = optInteger(json, "eta");
    r.fatalError = optFlag(json, "fatalError");
    r.renames = optInteger(json, "renames");
    r.retryError = optFlag(json, "retryError");
    r.serverSideCopies = optInteger(json, "serverSideCopies");
    r.serverSideCopyBytes = optInteger(json, "serverSideCopyBytes");
    r.serverSideMoveBytes = optInteger(json, "serverSideMoveBytes");
    r.serverSideMoves = optInteger(json, "serverSideMoves");
    r.speed = optReal(json, "speed");
    r.totalBytes = optInteger(json, "totalBytes");
    r.totalChecks = optInteger(json, "totalChecks");
    r.totalTransfers = optInteger(json, "totalTransfers");
    r.transferTime = optReal(json, "transferTime");
    // A missing or null list leaves transferring_ absent, while [] gives a present, empty list.
    // The two compare unequal and are written back differently, as null and [].
    if (const Json* list = find(json, "transferring")) {
        if (!list->is_array()) typeError("transferring", "a JSON array", list);
        QList<TransferringItem> items;
        items.reserve(qsizetype(list->size()));
        // Elements are required to be objects, so a null inside the list throws, unlike a null
        // under a key. Order is kept and matters to equality. The list is moved into the record
        // after the last element has decoded.
        for (const Json& e : *list) items << TransferringItem::fromJson(e);
        r.transferring_ = std::move(items);
    }
    r.transfers = optInteger(json, "transfers");
    return r;
}

Json StatsItem::toJson() const {
    Json j = Json::object();
    j["bytes"] = toJsonValue(bytes);
    j["checks"] = toJsonValue(checks);
    j["deletedDirs"] = toJsonValue(deletedDirs);
    j["deletes"] = toJsonValue(deletes);
    j["elapsedTime"] = toJsonValue(elapsedTime);
    j["errors"] = toJsonValue(errors);
    j["eta"] = toJsonValue(eta);
    j["fatalError"] = toJsonValue(fatalError);
    j["renames"] = toJsonValue(renames);
    j["retryError"] = toJsonValue(retryError);
    j["serverSideCopies"] = toJsonValue(serverSideCopies);
    j["serverSideCopyBytes"] = toJsonValue(serverSideCopyBytes);
    j["serverSideMoveBytes"] = toJsonValue(serverSideMoveBytes);
    j["serverSideMoves"] = toJsonValue(serverSideMoves);
    j["speed"] = toJsonValue(speed);
    j["totalBytes"] = toJsonValue(totalBytes);
    j["totalChecks"] = toJsonValue(totalChecks);
    j["totalTransfers"] = toJsonValue(totalTransfers);
    j["transferTime"] = toJsonValue(transferTime);
    if (transferring_) {
        // Starting from an explicit array makes a present but empty list come out as [] and not as
        // null.
        Json list = Json::array();
        for (const auto& t : *transferring_) list.push_back(t.toJson());
        j["transferring"] = std::move(list);
    } else {
        j["transferring"] = nullptr;
    }
    j["transfers"] = toJsonValue(transfers);
    return j;
}

QString StatsItem::toString() const {
    // Absent fields are printed too, so StatsItem{} begins "StatsItem(bytes: null, checks: null".
    // The transfers appear in square brackets, each in its own toString() form.
    return TextForm("StatsItem")
        .add("bytes", bytes)
        .add("checks", checks)
        .add("deletedDirs", deletedDirs)
        .add("deletes", deletes)
        .add("elapsedTime", elapsedTime)
        .add("errors", errors)
        .add("eta", eta)
        .add("fatalError", fatalError)
        .add("renames", renames)
        .add("retryError", retryError)
        .add("serverSideCopies", serverSideCopies)
        .add("serverSideCopyBytes", serverSideCopyBytes)
        .add("serverSideMoveBytes", serverSideMoveBytes)
        .add("serverSideMoves", serverSideMoves)
        .add("speed", speed)
        .add("totalBytes", totalBytes)
        .add("totalChecks", totalChecks)
        .add("totalTransfers", totalTransfers)
        .add("transferTime", transferTime)
        .add("transferring", transferring_)
        .add("transfers", transfers)
        .done();
}

std::size_t StatsItem::hash() const {
    // The transfers add a presence mark, their count and then each element's hash, so the cost
    // grows with the length of the list.
    return Hasher("StatsItem")
        .add(bytes).add(checks).add(deletedDirs).add(deletes).add(elapsedTime).add(errors).add(eta).add(fatalError)
        .add(renames).add(retryError).add(serverSideCopies).add(serverSideCopyBytes).add(serverSideMoveBytes)
        .add(serverSideMoves).add(speed).add(totalBytes).add(totalChecks).add(totalTransfers).add(transferTime)
        .add(transferring_).add(transfers)
        .value();
}
