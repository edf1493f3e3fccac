#pragma once
// Reading an "operations/list" reply into the explorer's entries, away from the event loop. The rules are those
// of FileItem::fromJson: "IsDir", "MimeType", "ModTime", "Name", "Path" and "Size" (a strict integer) are
// required ("MimeType" only when the listing asked for it), "ID", "Hashes", "Remote", "Dirty" and "DisplayName" optional; every other key, and every key
// outside the entries, is skipped. A reply nested deeper than kMaxJsonDepth is refused.

#include <QByteArray>
#include <QFuture>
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

// Replies up to this length are read whole by the fast parser (whose thread keeps its buffers for the next
// one); longer ones as they arrive, by a StreamReader.
inline constexpr qsizetype kWholeReplyBytes = qsizetype(32) << 20;

// Reads `body` with a fast parser; a reply that it does not take as a plain, well-formed listing is read again
// by the complete reader (decodeComplete), whose verdict and message then hold.
Decoded decode(const QByteArray& body, const Links& links, Asked asked = {});
// The complete reader alone, one event at a time, without building the JSON tree.
Decoded decodeComplete(const QByteArray& body, const Links& links, Asked asked = {});

// The complete reader over a reply that is still arriving, on a thread of `pool`: each slice is let go once it
// has been read, so that a big reply is never held whole. Its verdict and messages are decodeComplete's. Fed
// and finished from one thread; a reader dropped or abandoned before its end stops reading (its result is
// then an error).
class StreamReader {
public:
    StreamReader(Links links, Asked asked, class QThreadPool* pool);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // The next slice of the body; the first one starts the reading.
    void feed(QByteArray slice);
    // Whether the reader has read what it was given, but for a few megabytes.
    bool hasRoom() const;
    // The body is complete: the entries, once read.
    QFuture<Decoded> finish();
    void abandon();

    static constexpr qsizetype kRoomBytes = qsizetype(8) << 20;

    struct State;

private:
    void start();
    std::shared_ptr<State> state_;
    Links links_;
    Asked asked_;
    class QThreadPool* pool_;
    QFuture<Decoded> result_;
    bool started_ = false;
};

}  // namespace file_list_reply
