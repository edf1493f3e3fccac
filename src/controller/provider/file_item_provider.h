#pragma once
// The explorer's two reads of the engine: the entries of one folder ("operations/list") and whether a path
// names a folder ("operations/stat"). Both wait for the engine without a time-out and never fail towards the
// caller. A listing retries failed attempts with a growing wait (1 s, 2 s, 4 s, then 5 s each), records its
// final failure in the engine-call log of the root state ("File List") and then yields an empty list; it can
// keep its result for 3 s in a process-wide cache.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/json.h"
#include "model/file_item.h"

namespace file_item_provider {

struct FetchOptions {
    bool filesOnly = false;               // list files only
    std::optional<QString> hashType{};    // each entry carries the value of this hash
    int maxRetries = 3;                   // the number of attempts
    bool useCache = false;
    bool mimeTypes = true;                // each entry carries its media type ("MimeType"); false: none does
    // Called once an attempt's reply has arrived whole, before it is decoded (and at the end when none came).
    std::function<void()> replied{};
};

// The entries of `folder` (its remote name, or local root, and its path), in the engine's order. Each entry
// is linked to `folder` (its parent) and to the folder's root remote, carries the folder's remote name, and
// takes its path as id when the engine gives none. An empty list for a folder without remote name, or when
// every attempt failed.
QCoro::Task<QList<FileItemRef>> fetchChildFileItems(FileItemRef folder, bool dirsOnly, FetchOptions options = {});

// A listing that also tells an empty folder from one that could not be listed.
struct Listing {
    QList<FileItemRef> items;
    bool failed = false;  // every attempt failed (the items are then empty)
    std::optional<QString> error;  // then why: the engine's reason when it gave one
};
// fetchChildFileItems with the outcome: `failed` is set when every attempt failed; a folder without remote
// name lists nothing and has not failed.
QCoro::Task<Listing> listChildFileItems(FileItemRef folder, bool dirsOnly, FetchOptions options = {});

// The entry of the folder `path` on `remote` (a remote name or local root), with `remote` unchanged as its
// remote name; nullptr when it is not a folder, missing, or the engine cannot tell.
QCoro::Task<FileItemRef> checkFolderExists(QString remote, QString path);

// The entry of the file `path` on `remote` as the engine reads it now, with the value of `hashType` when one is
// named; nullptr when it is missing or the engine cannot tell.
QCoro::Task<FileItemRef> statFile(QString remote, QString path, std::optional<QString> hashType = std::nullopt);

struct BuildOptions {
    bool showHash = false;
    std::optional<QString> hashType{};
    bool noMimeType = false;  // the engine leaves the media types out
};
// The "opt" object of both requests.
Json _buildOptions(bool dirsOnly, bool filesOnly, BuildOptions options = {});

// One cached listing: the entries (shared with the listing that stored them) and when it was stored.
struct CacheEntry {
    QList<FileItemRef> fileItems;
    QDateTime createdAt;
    // More than 3 s old; an entry of exactly 3 s is still fresh.
    bool isExpired() const;
};
inline constexpr int kCacheLifetimeMs = 3000;

// "<remote name>:<path>:<dirsOnly>:<filesOnly>", the flags as "true" or "false".
QString cacheKey(const FileItem& folder, bool dirsOnly, bool filesOnly);
// The cached listing under `key`, none when there is none (expired ones included).
std::optional<CacheEntry> cachedEntry(const QString& key);
void clearCacheForTests();
// Replies longer than this are read as they arrive (default file_list_reply::kWholeReplyBytes).
void setWholeReplyBytesForTests(qsizetype bytes);
// The wait before a listing's second attempt (default kFirstRetryDelay).
inline constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
void setFirstRetryDelayForTests(std::chrono::milliseconds delay);
// The waits between two attempts that the listings of this process have asked for, in milliseconds, in
// order (the latest hundred).
QList<qint64> retryWaitsAsked();
void clearRetryWaitsForTests();
// The clock by which cache entries are stamped and age (none: the wall clock). A removal timer that fires
// while its entry is still fresh by this clock waits again.
void setClockForTests(std::function<QDateTime()> now);

}  // namespace file_item_provider
