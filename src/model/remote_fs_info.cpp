/*
 * Turns a capability reply into a RemoteFsInfo that keeps just the feature flags and the hash
 * names. The remaining fields, the nested metadata included, are decoded for their type check and
 * then dropped, so one wrong value there makes the whole read throw. Each function fills a local
 * record and returns it at the end, so a throw leaves the caller no half-filled record.
 */
#include "model/remote_fs_info.h"

#include "model/record_json.h"

using namespace record_json;

MetadataItem MetadataItem::fromJson(const Json& json) {
    requireObject(json, "MetadataItem");
    MetadataItem r;
    (void)optText(json, "Help");
    r.type = optText(json, "Type");
    (void)optText(json, "Example");
    return r;
}

MetadataInfo MetadataInfo::fromJson(const Json& json) {
    requireObject(json, "MetadataInfo");
    MetadataInfo r;
    if (const Json* system = find(json, "System")) {
        if (!system->is_object()) typeError("System", "a JSON object", system);
        QMap<QString, MetadataItem> items;
        for (const auto& [name, value] : system->items())
            items.insert(QString::fromStdString(name), MetadataItem::fromJson(value));
        r.system = std::move(items);
    }
    r.help = optText(json, "Help");
    return r;
}

RemoteFsInfo RemoteFsInfo::fromJson(const Json& json) {
    requireObject(json, "RemoteFsInfo");
    RemoteFsInfo r;
    // An empty object gives a present but empty map, which a caller can tell from a missing or
    // null key, where features stays none.
    if (const Json* features = find(json, "Features")) {
        if (!features->is_object()) typeError("Features", "a JSON object", features);
        QMap<QString, bool> map;
        for (const auto& [name, value] : features->items()) map.insert(QString::fromStdString(name), toFlag(value, "Features"));
        r.features = std::move(map);
    }
    if (const Json* hashes = find(json, "Hashes")) {
        if (!hashes->is_array()) typeError("Hashes", "a JSON array", hashes);
        QStringList list;
        for (const Json& h : *hashes) list << toText(h, "Hashes");
        r.hashes = std::move(list);
    }
    (void)optText(json, "Name");
    (void)optStrictInteger(json, "Precision");
    (void)optText(json, "Root");
    (void)optText(json, "String");
    if (const Json* meta = find(json, "MetadataInfo")) (void)MetadataInfo::fromJson(*meta);
    return r;
}
