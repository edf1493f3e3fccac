#include "controller/provider/file_item_provider.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QHash>
#include <QTimer>
#include <QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/provider/api_call_log_provider.h"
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

void store(const QString& key, const QList<FileItemRef>& items) {
    auto entry = std::make_shared<CacheEntry>(CacheEntry{items, QDateTime::currentDateTime()});
    cache().insert(key, entry);
    std::weak_ptr<CacheEntry> mine = entry;
    QTimer::singleShot(kCacheLifetimeMs, QCoreApplication::instance(), [key, mine] {
        auto it = cache().find(key);
        if (it != cache().end() && it.value() == mine.lock()) cache().erase(it);
    });
}

// A reply decoded away from the event loop: the entries, or the reason there are none.
struct Decoded {
    QList<FileItemRef> items;
    QString error;  // empty when decoding succeeded
};

// Reads an "operations/list" reply straight into entries, without building the JSON tree first (a folder of
// 100 000 entries is read about twice as fast). The rules are those of FileItem::fromJson: "IsDir", "MimeType",
// "ModTime", "Name", "Path" and "Size" (a strict integer) are required, "ID", "Hashes", "Remote", "Dirty" and
// "DisplayName" optional; every other key, and every key outside the entries, is skipped.
class ListReader : public nlohmann::json_sax<Json> {
public:
    QList<FileItemRef> items;
    bool sawList = false;

    bool null() override { return value(Kind::null); }
    bool boolean(bool v) override {
        flag_ = v;
        return value(Kind::boolean);
    }
    bool number_integer(number_integer_t v) override {
        integer_ = v;
        return value(Kind::integer);
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > number_unsigned_t(std::numeric_limits<qint64>::max())) return value(Kind::other);
        integer_ = qint64(v);
        return value(Kind::integer);
    }
    bool number_float(number_float_t, const string_t&) override { return value(Kind::other); }
    bool string(string_t& v) override {
        text_ = &v;
        return value(Kind::text);
    }
    bool binary(binary_t&) override { return value(Kind::other); }
    bool start_object(std::size_t) override {
        if (depth_ == 2 && inList_) beginItem();
        else if (depth_ == 3 && item_ && key_ == Key::hashes) hashes_.emplace();
        else if (depth_ == 3 && item_ && key_ != Key::none) fail(keyName_, "a JSON object is not allowed");
        else if (depth_ == 4 && hashes_) fail("Hashes", "a hash is not a text");
        ++depth_;
        return checkDepth();
    }
    bool key(string_t& k) override {
        if (depth_ == 1) {
            topKeyIsList_ = k == "list";
        } else if (depth_ == 3 && item_) {
            keyName_ = k;
            key_ = keyOf(k);
        } else if (depth_ == 4 && hashes_) {
            hashName_ = QString::fromStdString(k);
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        if (depth_ == 2 && inList_ && item_) endItem();
        else if (depth_ == 3 && hashes_ && item_) {
            item_->Hashes = std::move(*hashes_);
            hashes_.reset();
            seen_ |= bit(Key::hashes);
        }
        if (depth_ == 0 && !sawList) throw std::runtime_error("the reply has no \"list\" array");
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 1 && topKeyIsList_) {
            inList_ = true;
            sawList = true;
        } else if (depth_ == 0) {
            throw std::runtime_error("the reply is not a JSON object");
        } else if (depth_ == 2 && inList_) {
            throw std::runtime_error("an entry of the list is not a JSON object");
        } else if (depth_ == 3 && item_ && key_ != Key::none) {
            fail(keyName_, "a JSON array is not allowed");
        } else if (depth_ == 4 && hashes_) {
            fail("Hashes", "a hash is not a text");
        }
        ++depth_;
        return checkDepth();
    }
    bool end_array() override {
        --depth_;
        if (depth_ == 1) inList_ = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        throw std::runtime_error(e.what());
    }

private:
    enum class Kind { null, boolean, integer, text, other };
    enum class Key { none, id, isDir, mimeType, modTime, name, path, size, hashes, remote, dirty, displayName };
    static unsigned bit(Key k) { return 1u << unsigned(k); }
    static constexpr unsigned kRequired = (1u << unsigned(Key::isDir)) | (1u << unsigned(Key::mimeType)) |
                                          (1u << unsigned(Key::modTime)) | (1u << unsigned(Key::name)) |
                                          (1u << unsigned(Key::path)) | (1u << unsigned(Key::size));

    static Key keyOf(const std::string& k) {
        if (k == "Name") return Key::name;
        if (k == "Path") return Key::path;
        if (k == "Size") return Key::size;
        if (k == "MimeType") return Key::mimeType;
        if (k == "ModTime") return Key::modTime;
        if (k == "IsDir") return Key::isDir;
        if (k == "ID") return Key::id;
        if (k == "Hashes") return Key::hashes;
        if (k == "Remote") return Key::remote;
        if (k == "Dirty") return Key::dirty;
        if (k == "DisplayName") return Key::displayName;
        return Key::none;
    }
    [[noreturn]] static void fail(const std::string& key, const char* why) {
        throw std::runtime_error("FileItem: \"" + key + "\": " + why);
    }
    bool checkDepth() const {
        if (depth_ > kMaxJsonDepth) throw std::runtime_error("the reply nests too deeply");
        return true;
    }
    void beginItem() {
        item_ = std::make_shared<FileItem>();
        seen_ = 0;
    }
    void endItem() {
        if ((seen_ & kRequired) != kRequired) throw std::runtime_error("FileItem: a required key is missing");
        items.append(std::move(item_));
        item_.reset();
    }
    QString text() const { return QString::fromUtf8(text_->data(), qsizetype(text_->size())); }
    bool value(Kind kind) {
        if (depth_ == 4 && hashes_) {
            if (kind != Kind::text) fail("Hashes", "a hash is not a text");
            hashes_->insert(hashName_, text());
            return true;
        }
        if (depth_ != 3 || !item_) return true;
        FileItem& e = *item_;
        const bool isNull = kind == Kind::null;
        switch (key_) {
            case Key::none: return true;
            case Key::id:
                if (isNull) return true;
                if (kind != Kind::text) fail(keyName_, "not a text");
                e.ID = text();
                break;
            case Key::remote:
                if (isNull) return true;
                if (kind != Kind::text) fail(keyName_, "not a text");
                e.Remote = text();
                break;
            case Key::displayName:
                if (isNull) return true;
                if (kind != Kind::text) fail(keyName_, "not a text");
                e.DisplayName = text();
                break;
            case Key::dirty:
                if (isNull) return true;
                if (kind != Kind::boolean) fail(keyName_, "not a flag");
                e.Dirty = flag_;
                break;
            case Key::hashes:
                if (isNull) return true;
                fail(keyName_, "not a JSON object");
            case Key::isDir:
                if (kind != Kind::boolean) fail(keyName_, "not a flag");
                e.IsDir = flag_;
                break;
            case Key::mimeType:
            case Key::modTime:
            case Key::name:
            case Key::path: {
                if (kind != Kind::text) fail(keyName_, "not a text");
                QString t = text();
                if (key_ == Key::mimeType) e.MimeType = std::move(t);
                else if (key_ == Key::modTime) e.ModTime = std::move(t);
                else if (key_ == Key::name) e.Name = std::move(t);
                else e.Path = std::move(t);
                break;
            }
            case Key::size:
                if (kind != Kind::integer) fail(keyName_, "not a whole number");
                e.Size = integer_;
                break;
        }
        seen_ |= bit(key_);
        return true;
    }

    int depth_ = 0;
    bool topKeyIsList_ = false;
    bool inList_ = false;
    FileItemRef item_;
    unsigned seen_ = 0;
    Key key_ = Key::none;
    std::string keyName_;
    std::optional<QMap<QString, QString>> hashes_;
    QString hashName_;
    bool flag_ = false;
    qint64 integer_ = 0;
    string_t* text_ = nullptr;
};

Decoded decodeList(const QByteArray& body) {
    Decoded out;
    try {
        ListReader reader;
        const bool ok = Json::sax_parse(body.constBegin(), body.constEnd(), &reader);
        if (!ok) throw std::runtime_error("the reply is not JSON");
        if (!reader.sawList) throw std::runtime_error("the reply has no \"list\" array");
        out.items = std::move(reader.items);
    } catch (const std::exception& e) {
        out.items.clear();
        out.error = QString::fromUtf8(e.what());
    }
    return out;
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

// The attempt loop of a listing.
QCoro::Task<Listing> _retryRequest(QByteArray body, FileItemRef folder, int maxRetries,
                                             std::optional<QString> key) {
    int failures = 0;
    QString lastError;
    std::chrono::milliseconds delay{1000};
    while (failures < maxRetries) {
        QString error;
        try {
            ApiRequest request = API::buildRequest(QStringLiteral("operations/list"), Json::object(),
                                                   API::RequestOptions{.withHeadTimeout = false});
            request.body = body;
            const ApiReply reply = co_await API::send(std::move(request));
            if (!reply.ok()) {
                dprint::appLogDebug(QStringLiteral("responseString: ") + reply.text());
                lastError = engineErrorText(reply);
                throw AttemptFailed((QStringLiteral("Exception: Failed to load file items: %1, ").arg(reply.statusCode) +
                                     folder->Path)
                                        .toStdString());
            }
            const QByteArray replyBody = reply.body;
            // Big folders are decoded away from the event loop.
            // The entries are linked to their folder there too (the folder itself is not changed meanwhile).
            const std::optional<QString> remote = folder->Remote;
            const std::shared_ptr<RemoteItem> root = folder->remoteItem;
            auto decode = [replyBody, remote, root, folder] {
                Decoded d = decodeList(replyBody);
                for (const FileItemRef& item : d.items) {
                    if (!item->ID) item->ID = item->Path;
                    item->Remote = remote;
                    item->parent = folder;
                    item->remoteItem = root;
                }
                return d;
            };
            QFuture<Decoded> decoding = QtConcurrent::run(decode);
            const Decoded decoded = co_await decoding;
            if (!decoded.error.isEmpty()) throw std::runtime_error(decoded.error.toStdString());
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
            api_call_log_provider::addAPICallLog(
                root_state::rootStateRef(), QStringLiteral("ERROR"), QStringLiteral("File List"),
                OperationStatus::failed,
                QStringLiteral("Failed to fetch file items after %1 attempts: ").arg(maxRetries) +
                    folder->Remote.value_or(QString()) + QLatin1Char(':') + folder->Path);
            break;
        }
        co_await QCoro::sleepFor(delay);
        delay = std::min(delay * 2, std::chrono::milliseconds{5000});
    }
    Listing failed;
    failed.failed = true;
    failed.error = lastError.isEmpty() ? QStringLiteral("the folder could not be listed") : lastError;
    co_return failed;
}

}  // namespace

bool CacheEntry::isExpired() const { return createdAt.msecsTo(QDateTime::currentDateTime()) > kCacheLifetimeMs; }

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

Json _buildOptions(bool dirsOnly, bool filesOnly, BuildOptions options) {
    Json opt = Json::object();
    opt["showOrigIDs"] = true;
    opt["showHash"] = options.showHash;
    if (dirsOnly) opt["dirsOnly"] = true;
    if (filesOnly) opt["filesOnly"] = true;
    if (options.showHash) opt["hashTypes"] = Json::array({toStd(options.hashType.value_or(QString()))});
    return opt;
}

QCoro::Task<QList<FileItemRef>> fetchChildFileItems(FileItemRef folder, bool dirsOnly, FetchOptions options) {
    Listing listing = co_await listChildFileItems(std::move(folder), dirsOnly, std::move(options));
    co_return std::move(listing.items);
}

QCoro::Task<Listing> listChildFileItems(FileItemRef folder, bool dirsOnly, FetchOptions options) {
    if (!folder) co_return Listing{};
    std::optional<QString> key;
    if (options.useCache) {
        key = cacheKey(*folder, dirsOnly, options.filesOnly);
        const auto it = cache().constFind(*key);
        if (it != cache().constEnd() && !it.value()->isExpired()) co_return Listing{it.value()->fileItems, false, std::nullopt};
    }
    if (!folder->Remote) co_return Listing{};
    Json body = Json::object();
    body["fs"] = toStd(API::prepareFs(*folder->Remote));
    body["remote"] = toStd(folder->Path);
    body["opt"] = _buildOptions(dirsOnly, options.filesOnly,
                                {.showHash = options.hashType.has_value(), .hashType = options.hashType});
    co_return co_await _retryRequest(QByteArray::fromStdString(body.dump()), std::move(folder), options.maxRetries,
                                    std::move(key));
}

QCoro::Task<FileItemRef> checkFolderExists(QString remote, QString path) {
    try {
        Json body = Json::object();
        body["fs"] = toStd(API::prepareFs(remote));
        body["remote"] = toStd(path);
        body["opt"] = _buildOptions(true, false);
        ApiRequest request =
            API::buildRequest(QStringLiteral("operations/stat"), body, API::RequestOptions{.withHeadTimeout = false});
        const ApiReply reply = co_await API::send(std::move(request));
        if (!reply.ok()) co_return FileItemRef{};
        const Json answer = reply.jsonObject();
        const auto item = answer.find("item");
        if (item == answer.end() || !item->is_object()) co_return FileItemRef{};
        FileItemRef entry = FileItem::fromJson(*item);
        if (!entry->ID) entry->ID = entry->Path;
        entry->Remote = remote;
        co_return entry;
    } catch (const std::exception&) {
    }
    co_return FileItemRef{};
}

}  // namespace file_item_provider
