/*
 * Converts the disk space reply for one directory between JSON and a record, and derives the
 * record's text and hash from the same two values, the directory and its counters.
 */
#include "model/disk_usage.h"

#include "model/record_json.h"

using namespace record_json;

DiskUsage DiskUsage::fromJson(const Json& json) {
    requireObject(json, "DiskUsage");
    DiskUsage r;
    r.dir = reqText(json, "dir");
    const Json* info = find(json, "info");
    if (!info) typeError("info", "present");
    if (!info->is_object()) typeError("info", "a JSON object", info);
    // A value that is not a strict integer throws and drops the whole record, so no caller gets a
    // partial set of counters.
    for (const auto& [name, value] : info->items())
        r.info_.insert(QString::fromStdString(name), toStrictInteger(value, "info"));
    return r;
}

Json DiskUsage::toJson() const {
    Json info = Json::object();
    for (auto it = info_.cbegin(); it != info_.cend(); ++it) info[it.key().toStdString()] = it.value();
    Json j = Json::object();
    j["dir"] = toJsonValue(dir);
    j["info"] = std::move(info);
    return j;
}

QString DiskUsage::toString() const { return TextForm("DiskUsage").add("dir", dir).add("info", info_).done(); }

std::size_t DiskUsage::hash() const { return Hasher("DiskUsage").add(dir).add(info_).value(); }
