#pragma once
// One entry of an engine folder listing: a file or folder on a remote or a local disk, with the links the
// explorer adds (the listed folder and the root remote). Entries have identity: they are shared through
// FileItemRef, compared by address, and changed in place (Dirty, DisplayName, the links).

#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include "base/json.h"

class RemoteItem;  // the remote list's entry

struct FileItem {
    std::optional<QString> ID;
    bool IsDir = false;
    QString MimeType;
    QString ModTime;
    QString Name;
    QString Path;  // from the fs root, without a leading "/"
    qint64 Size = 0;
    std::optional<QMap<QString, QString>> Hashes;
    std::optional<QString> Remote;  // remote name without ":", or the local root
    std::shared_ptr<FileItem> parent;
    bool Dirty = false;
    std::optional<QString> DisplayName;
    std::shared_ptr<RemoteItem> remoteItem;

    // One entry of an "operations/list" reply (or the "item" of "operations/stat"). "IsDir", "MimeType",
    // "ModTime", "Name", "Path" and "Size" (a strict integer) are required; throws Json::type_error.
    // A missing "ID" stays absent; the links stay empty.
    static std::shared_ptr<FileItem> fromJson(const Json& json);
};

using FileItemRef = std::shared_ptr<FileItem>;

// The one shared entry that stands for a missing or unreadable entry; compare against it by address.
const FileItemRef& kErrorFileItem();
