#pragma once
// The capabilities of a remote ("operations/fsinfo"): its features and the hashes it supports.

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "base/json.h"

struct MetadataItem {
    std::optional<QString> type;

    // Reads "Help", "Type" and "Example" (each text or null); throws Json::type_error.
    static MetadataItem fromJson(const Json& json);
};

struct MetadataInfo {
    std::optional<QMap<QString, MetadataItem>> system;
    std::optional<QString> help;

    // Throws Json::type_error.
    static MetadataInfo fromJson(const Json& json);
};

struct RemoteFsInfo {
    std::optional<QMap<QString, bool>> features;
    std::optional<QStringList> hashes;

    // Checks "Name", "Precision", "Root", "String" and "MetadataInfo" too, keeping nothing of them; throws
    // Json::type_error.
    static RemoteFsInfo fromJson(const Json& json);
};
