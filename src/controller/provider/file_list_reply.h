#pragma once
// Reading an "operations/list" reply into the explorer's entries, away from the event loop. The rules are those
// of FileItem::fromJson: "IsDir", "MimeType", "ModTime", "Name", "Path" and "Size" (a strict integer) are
// required ("MimeType" only when the listing asked for it), "ID", "Hashes", "Remote", "Dirty" and "DisplayName" optional; every other key, and every key
// outside the entries, is skipped. A reply nested deeper than kMaxJsonDepth is refused.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "model/file_item.h"

namespace file_list_reply {

// The entries of a reply, or the reason there are none.
struct Decoded {
    QList<FileItemRef> items;
    QString error;  // empty when decoding succeeded
};

// What every entry of the listed folder is linked to: the folder itself (its parent), the folder's remote name
// (it replaces the entry's own) and its root remote; an entry without id takes its path as id.
struct Links {
    FileItemRef folder;
    std::optional<QString> remote;
    std::shared_ptr<RemoteItem> root;
};

// What the listing asked the engine for. Asked without media types, the engine leaves "MimeType" out of its
// entries, and it is not required then.
struct Asked {
    bool mimeType = true;
};

// Reads `body` with a fast parser; a reply that it does not take as a plain, well-formed listing is read again
// by the complete reader (decodeComplete), whose verdict and message then hold.
Decoded decode(const QByteArray& body, const Links& links, Asked asked = {});
// The complete reader alone, one event at a time, without building the JSON tree.
Decoded decodeComplete(const QByteArray& body, const Links& links, Asked asked = {});

}  // namespace file_list_reply
