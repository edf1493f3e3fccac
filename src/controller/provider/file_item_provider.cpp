#include "controller/provider/file_item_provider.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QHash>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <stdexcept>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/file_list_reply.h"
#include "model/global.h"
#include "util/dprint.h"

namespace file_item_provider {
namespace {

QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

// The process's cache. Entries are held by pointer, so that a removal timer can tell its own entry from a
// later one stored under the same key.
QHash<QString, std::shared_ptr<CacheEntry>>& cache() {
    static QHash<QString, std::shared_ptr<CacheEntry>> map;
    return map;
}

// The cache's clock: the wall clock, or a test's.
std::function<QDateTime()>& cacheClock() {
    static std::function<QDateTime()> clock;
    return clock;
}
QDateTime cacheNow() { return cacheClock() ? cacheClock()() : QDateTime::currentDateTime(); }

// Removes the entry `mine` under `key` once it has expired. A timer that fires before that (a coarse timer
// may fire early) waits for the rest of the entry's life; one whose entry was replaced or cleared does nothing.
void removeWhenExpired(const QString& key, std::weak_ptr<CacheEntry> mine, int afterMs) {
    QTimer::singleShot(afterMs, QCoreApplication::instance(), [key, mine] {
        const std::shared_ptr<CacheEntry> entry = mine.lock();
        const auto it = cache().find(key);
        if (!entry || it == cache().end() || it.value() != entry) return;
        if (entry->isExpired()) {
            cache().erase(it);
            return;
        }
        const qint64 rest = kCacheLifetimeMs + 1 - entry->createdAt.msecsTo(cacheNow());
        removeWhenExpired(key, mine, int(std::clamp<qint64>(rest, 1, kCacheLifetimeMs + 1)));
    });
}

void store(const QString& key, const QList<FileItemRef>& items) {
    auto entry = std::make_shared<CacheEntry>(CacheEntry{items, cacheNow()});
    cache().insert(key, entry);
    removeWhenExpired(key, entry, kCacheLifetimeMs);
}

// Big listings are decoded on one thread of their own. There the reader's buffers and the memory of the
// listing before are still mapped, so a second big folder is read into pages the process already has; fresh
// pages cost more than the decoding itself on machines where a page fault is dear. The many small listings
// of a comparison go to the common pool, side by side.
constexpr qsizetype kBigListingBytes = qsizetype(1) << 20;

QThreadPool* bigListingThread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        qAddPostRoutine([] { bigListingThread()->waitForDone(); });
        return p;
    }();
    return pool;
}

// Big replies are read as they arrive, each on a thread of this pool. A reading thread waits for its reply's
// slices; the pool is never waited for at exit, where a listing may still be waiting for the engine.
QThreadPool* streamedListingThreads() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

qsizetype g_wholeReplyBytes = file_list_reply::kWholeReplyBytes;

// A listing's reply longer than the fast reader takes whole goes to a stream reader as it arrives.
class ListingBodySink : public ApiBodySink {
public:
    ListingBodySink(file_list_reply::Links links, file_list_reply::Asked asked)
        : reader(std::move(links), asked, streamedListingThreads()) {}
    qsizetype fromBytes() const override { return g_wholeReplyBytes; }
    bool hasRoom() const override { return reader.hasRoom(); }
    void take(QByteArray slice) override { reader.feed(std::move(slice)); }
    file_list_reply::StreamReader reader;
};

// Listings go round the API's listing lanes.
int nextListingLane() {
    static int last = 0;
    last = last % API::kListingLanes + 1;
    return last;
}

class AttemptFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's own reason for a refused listing ("error" of its reply), else the status.
QString engineErrorText(const ApiReply& reply) {
    try {
        const Json answer = reply.jsonObject();
        const auto it = answer.find("error");
        if (it != answer.end() && it->is_string() && !it->get<std::string>().empty())
            return QString::fromStdString(it->get<std::string>());
    } catch (const std::exception&) {
    }
    return QStringLiteral("the engine answered %1").arg(reply.statusCode);
}

// Each listing counts its errors in a statistics group of its own: the engine answers a folder that it cannot
// open with an empty list, and only the group's errors tell that apart from an empty folder.
QString nextListingGroup() {
    static quint64 last = 0;
    return QStringLiteral("listing/%1/%2").arg(Global::sessionId()).arg(++last);
}

// Why the engine could not read the folder of an empty listing, none when it could (or cannot tell). The
// group's statistics are dropped afterwards, so that listings leave nothing behind in the engine.
QCoro::Task<std::optional<QString>> listingGroupError(QString group) {
    std::optional<QString> error;
    Json body = Json::object();
    body["group"] = toStd(group);
    try {
        const ApiReply reply = co_await API::send(API::buildRequest(QStringLiteral("core/stats"), body));
        if (reply.ok()) {
            const Json stats = reply.jsonObject();
            const auto errors = stats.find("errors");
            if (errors != stats.end() && errors->is_number() && errors->get<double>() > 0) {
                const auto last = stats.find("lastError");
                error = last != stats.end() && last->is_string() && !last->get<std::string>().empty()
                            ? QString::fromStdString(last->get<std::string>())
                            : QStringLiteral("the engine could not read the folder");
            }
        }
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("listing statistics: ") + QString::fromUtf8(e.what()));
    }
    try {
        auto dropped = API::send(API::buildRequest(QStringLiteral("core/stats-delete"), body));
        Q_UNUSED(dropped);  // runs to its end on its own
    } catch (const std::exception&) {
    }
    co_return error;
}

void recordFailedListing(const FileItem& folder, const QString& message) {
    api_call_log_provider::addAPICallLog(root_state::rootStateRef(), QStringLiteral("ERROR"),
                                         QStringLiteral("File List"), OperationStatus::failed,
                                         message + folder.Remote.value_or(QString()) + QLatin1Char(':') + folder.Path);
}

// The wait before the second attempt; each later wait is twice the one before, at most 5 s.
std::chrono::milliseconds g_firstRetryDelay = kFirstRetryDelay;
// The waits between attempts that the listings of this process have asked for, in order, the latest
// kKeptRetryWaits of them.
constexpr qsizetype kKeptRetryWaits = 100;
QList<qint64>& retryWaits() {
    static QList<qint64> waits;
    return waits;
}
void noteRetryWait(std::chrono::milliseconds wait) {
    QList<qint64>& waits = retryWaits();
    if (waits.size() >= kKeptRetryWaits) waits.removeFirst();
    waits << qint64(wait.count());
}

// The attempt loop of a listing.
QCoro::Task<Listing> _retryRequest(QByteArray body, FileItemRef folder, int maxRetries,
                                             std::optional<QString> key, file_list_reply::Asked asked, QString group,
                                             std::function<void()> replied) {
    // Told at most once; at the latest when the listing ends.
    const auto tell = [&replied] {
        if (replied) std::exchange(replied, nullptr)();
    };
    const auto tellAtEnd = qScopeGuard(tell);
    int failures = 0;
    QString lastError;
    std::chrono::milliseconds delay = g_firstRetryDelay;
    while (failures < maxRetries) {
        QString error;
        try {
            ApiRequest request = API::buildRequest(QStringLiteral("operations/list"), Json::object(),
                                                   API::RequestOptions{.withHeadTimeout = false});
            request.body = body;
            request.clientLane = nextListingLane();
            // The entries are linked to their folder while they are read (the folder is not changed meanwhile).
            const file_list_reply::Links links{folder, folder->Remote, folder->remoteItem};
            auto sink = std::make_shared<ListingBodySink>(links, asked);
            request.bodySink = sink;
            // A reply that fails on the way stops its reader.
            const auto stopReading = qScopeGuard([sink] { sink->reader.abandon(); });
            const ApiReply reply = co_await API::send(std::move(request));
            if (!reply.ok()) {
                dprint::appLogDebug(QStringLiteral("responseString: ") + reply.text());
                lastError = engineErrorText(reply);
                throw AttemptFailed((QStringLiteral("Exception: Failed to load file items: %1, ").arg(reply.statusCode) +
                                     folder->Path)
                                        .toStdString());
            }
            tell();
            const QByteArray replyBody = reply.body;
            // Folders are decoded away from the event loop, big ones as their reply arrives.
            auto decode = [replyBody, links, asked] { return file_list_reply::decode(replyBody, links, asked); };
            QFuture<file_list_reply::Decoded> decoding =
                reply.streamed                         ? sink->reader.finish()
                : replyBody.size() >= kBigListingBytes ? QtConcurrent::run(bigListingThread(), decode)
                                                       : QtConcurrent::run(decode);
            const file_list_reply::Decoded decoded = co_await decoding;
            if (!decoded.error.isEmpty()) throw std::runtime_error(decoded.error.toStdString());
            if (decoded.items.isEmpty()) {
                // An unreadable folder is no passing failure: it is not tried again.
                if (std::optional<QString> unreadable = co_await listingGroupError(group)) {
                    dprint::appLog(QStringLiteral("error"), QStringLiteral("fetchChildFileItems - ") + *unreadable);
                    recordFailedListing(*folder, QStringLiteral("Failed to read the folder: "));
                    Listing failed;
                    failed.failed = true;
                    failed.error = *unreadable;
                    co_return failed;
                }
            }
            if (key) store(*key, decoded.items);
            co_return Listing{decoded.items, false, std::nullopt};
        } catch (const AttemptFailed& e) {
            error = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            lastError = error;
        }
        dprint::appLog(QStringLiteral("error"), QStringLiteral("fetchChildFileItems - An error occurred: ") + error);
        failures += 1;
        if (failures >= maxRetries) {
            recordFailedListing(*folder, QStringLiteral("Failed to fetch file items after %1 attempts: ").arg(maxRetries));
            break;
        }
        noteRetryWait(delay);
        co_await QCoro::sleepFor(delay);
        delay = std::min(delay * 2, std::chrono::milliseconds{5000});
    }
    Listing failed;
    failed.failed = true;
    failed.error = lastError.isEmpty() ? QStringLiteral("the folder could not be listed") : lastError;
    co_return failed;
}

}  // namespace

bool CacheEntry::isExpired() const { return createdAt.msecsTo(cacheNow()) > kCacheLifetimeMs; }

QString cacheKey(const FileItem& folder, bool dirsOnly, bool filesOnly) {
    return folder.Remote.value_or(QString()) + QLatin1Char(':') + folder.Path + QLatin1Char(':') +
           flagText(dirsOnly) + QLatin1Char(':') + flagText(filesOnly);
}

std::optional<CacheEntry> cachedEntry(const QString& key) {
    const auto it = cache().constFind(key);
    if (it == cache().constEnd()) return std::nullopt;
    return *it.value();
}

void clearCacheForTests() { cache().clear(); }
void setWholeReplyBytesForTests(qsizetype bytes) { g_wholeReplyBytes = bytes; }
void setFirstRetryDelayForTests(std::chrono::milliseconds delay) { g_firstRetryDelay = delay; }
void setClockForTests(std::function<QDateTime()> now) { cacheClock() = std::move(now); }
QList<qint64> retryWaitsAsked() { return retryWaits(); }
void clearRetryWaitsForTests() { retryWaits().clear(); }

Json _buildOptions(bool dirsOnly, bool filesOnly, BuildOptions options) {
    Json opt = Json::object();
    opt["showOrigIDs"] = true;
    opt["showHash"] = options.showHash;
    if (dirsOnly) opt["dirsOnly"] = true;
    if (filesOnly) opt["filesOnly"] = true;
    if (options.showHash) opt["hashTypes"] = Json::array({toStd(options.hashType.value_or(QString()))});
    if (options.noMimeType) opt["noMimeType"] = true;
    return opt;
}

QCoro::Task<QList<FileItemRef>> fetchChildFileItems(FileItemRef folder, bool dirsOnly, FetchOptions options) {
    Listing listing = co_await listChildFileItems(std::move(folder), dirsOnly, std::move(options));
    co_return std::move(listing.items);
}

QCoro::Task<Listing> listChildFileItems(FileItemRef folder, bool dirsOnly, FetchOptions options) {
    if (!folder) co_return Listing{};
    std::optional<QString> key;
    // The cache holds complete entries only: a listing without media types neither reads nor fills it.
    if (options.useCache && options.mimeTypes) {
        key = cacheKey(*folder, dirsOnly, options.filesOnly);
        const auto it = cache().constFind(*key);
        if (it != cache().constEnd() && !it.value()->isExpired()) co_return Listing{it.value()->fileItems, false, std::nullopt};
    }
    if (!folder->Remote) co_return Listing{};
    Json body = Json::object();
    body["fs"] = toStd(API::prepareFs(*folder->Remote));
    body["remote"] = toStd(folder->Path);
    body["opt"] = _buildOptions(dirsOnly, options.filesOnly,
                                {.showHash = options.hashType.has_value(),
                                 .hashType = options.hashType,
                                 .noMimeType = !options.mimeTypes});
    const QString group = nextListingGroup();
    body["_group"] = toStd(group);
    co_return co_await _retryRequest(QByteArray::fromStdString(body.dump()), std::move(folder), options.maxRetries,
                                    std::move(key), file_list_reply::Asked{.mimeType = options.mimeTypes}, group,
                                    std::move(options.replied));
}

namespace {
// The engine's "operations/stat" of one entry with the listing options `opt`; none where the engine does not
// answer, answers an error or names no entry.
QCoro::Task<FileItemRef> statEntry(QString remote, QString path, Json opt) {
    try {
        Json body = Json::object();
        body["fs"] = toStd(API::prepareFs(remote));
        body["remote"] = toStd(path);
        body["opt"] = std::move(opt);
        ApiRequest request =
            API::buildRequest(QStringLiteral("operations/stat"), body, API::RequestOptions{.withHeadTimeout = false});
        const ApiReply reply = co_await API::send(std::move(request));
        if (!reply.ok()) co_return FileItemRef{};
        const Json answer = reply.jsonObject();
        const auto item = answer.find("item");
        if (item == answer.end() || !item->is_object()) co_return FileItemRef{};
        FileItemRef entry = FileItem::fromJson(*item);
        entry->Remote = remote;
        co_return entry;
    } catch (const std::exception&) {
    }
    co_return FileItemRef{};
}
}  // namespace

QCoro::Task<FileItemRef> checkFolderExists(QString remote, QString path) {
    FileItemRef entry = co_await statEntry(remote, path, _buildOptions(true, false));
    if (entry && !entry->ID) entry->ID = entry->Path;
    co_return entry;
}

QCoro::Task<FileItemRef> statFile(QString remote, QString path, std::optional<QString> hashType) {
    FileItemRef entry =
        co_await statEntry(remote, path, _buildOptions(false, true, {.showHash = hashType.has_value(), .hashType = hashType}));
    if (entry && entry->IsDir) co_return FileItemRef{};
    co_return entry;
}

}  // namespace file_item_provider
