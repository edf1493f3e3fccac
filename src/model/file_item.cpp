/*
 * Builds listing entries from the engine's JSON and holds the one shared entry that stands for an
 * error.
 */
#include "model/file_item.h"

#include "model/record_json.h"

using namespace record_json;

FileItemRef FileItem::fromJson(const Json& json) {
    requireObject(json, "FileItem");
    auto item = std::make_shared<FileItem>();
    item->ID = optText(json, "ID");
    item->IsDir = reqFlag(json, "IsDir");
    item->MimeType = reqText(json, "MimeType");
    item->ModTime = reqText(json, "ModTime");
    item->Name = reqText(json, "Name");
    item->Path = reqText(json, "Path");
    item->Size = reqStrictInteger(json, "Size");
    // Without the key, Hashes stays without a value, while an empty object gives an empty map, so
    // the two can be told apart.
    if (const Json* hashes = find(json, "Hashes")) {
        if (!hashes->is_object()) typeError("Hashes", "a JSON object", hashes);
        QMap<QString, QString> map;
        for (const auto& [name, value] : hashes->items()) map.insert(QString::fromStdString(name), toText(value, "Hashes"));
        item->Hashes = std::move(map);
    }
    item->Remote = optText(json, "Remote");
    item->Dirty = optFlag(json, "Dirty").value_or(false);
    item->DisplayName = optText(json, "DisplayName");
    return item;
}

const FileItemRef& kErrorFileItem() {
    // Made on the first call and kept for the whole run, so its address stays the same. A change
    // to its fields would show to every holder.
    static const FileItemRef item = [] {
        auto e = std::make_shared<FileItem>();
        e->IsDir = false;
        e->Name = QStringLiteral("Error");
        e->Size = -1;
        return e;
    }();
    return item;
}
