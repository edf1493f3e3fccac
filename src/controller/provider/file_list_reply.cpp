/*
 * Turns the engine's listing reply, a JSON object with a "list" array, into entries linked to
 * their folder. A whole reply goes through decode: a simdjson pass first and, when that declines,
 * a second pass over the same bytes with the nlohmann event reader, whose entries or error text
 * are final. A reply still arriving is fed in slices to a StreamReader, whose job on a pool thread
 * pulls them through a stream buffer into the same event reader. Both sides meet in a State
 * guarded by its mutex. After the slices comes finish, for the result, or abandon, to stop the
 * reading.
 */
#include "controller/provider/file_list_reply.h"

#include <QMap>
#include <QThreadPool>
#include <QtConcurrentRun>
#include <simdjson.h>

#include <condition_variable>
#include <deque>
#include <istream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <streambuf>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"

namespace file_list_reply {
namespace {

// Runs only on an entry that has been read to its end: keys may come in any order, so Path is not
// known earlier. The folder's remote replaces a "Remote" that the reply itself gave, while an "ID"
// from the reply is kept.
void link(FileItem& item, const Links& links) {
    if (!item.ID) item.ID = item.Path;
    item.Remote = links.remote;
    item.parent = links.folder;
    item.remoteItem = links.root;
}

// The complete reader: reads a reply straight into entries, one parser event at a time, and says exactly what
// is wrong with a reply that does not read.
class ListReader : public nlohmann::json_sax<Json> {
public:
    // A listing asked for without media types has no "MimeType" in its entries, so that bit must
    // leave the mask or endItem would refuse them all.
    explicit ListReader(const Asked& asked) : required_(asked.mimeType ? kRequired : kRequired & ~bit(Key::mimeType)) {}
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
        // A number above the qint64 range, such as 9223372036854775808, would turn negative in the
        // cast. As Kind::other it is refused as a Size and ignored under an unknown key.
        if (v > number_unsigned_t(std::numeric_limits<qint64>::max())) return value(Kind::other);
        integer_ = qint64(v);
        return value(Kind::integer);
    }
    bool number_float(number_float_t, const string_t&) override { return value(Kind::other); }
    bool string(string_t& v) override {
        // Points into the parser's own buffer, which is good only during this call; value() copies
        // the text before returning.
        text_ = &v;
        return value(Kind::text);
    }
    bool binary(binary_t&) override { return value(Kind::other); }
    bool start_object(std::size_t) override {
        // depth_ is the number of containers already open. In {"list":[{"Hashes":{"a":"b"}}]} the
        // top object opens at 0, the array at 1, the entry at 2 and its Hashes at 3. Containers
        // under an unknown key pass through, counted but not read.
        if (depth_ == 2 && inList_) beginItem();
        else if (depth_ == 3 && item_ && key_ == Key::hashes) hashes_.emplace();
        else if (depth_ == 3 && item_ && key_ != Key::none) fail(keyName_, "a JSON object is not allowed");
        else if (depth_ == 4 && hashes_) fail("Hashes", "a hash is not a text");
        ++depth_;
        return checkDepth();
    }
    bool key(string_t& k) override {
        // Only the latest top-level key counts: any other key clears the mark, so that an array
        // under it is not taken for the list.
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
        // depth_ is already lowered here, so an entry that opened at 2 closes at 2 and its Hashes
        // at 3. key_ plays no part: the filled hashes_ tells that the closing object is the Hashes
        // one.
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
        // Only the list's own end brings the depth back to 1 while inList_ is set. An array under
        // an unknown key of an entry closes at 3 or deeper and leaves the list open.
        if (depth_ == 1) inList_ = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // Throwing carries the parser's own message to readComplete; returning false would leave
        // only the general text given there.
        throw std::runtime_error(e.what());
    }

private:
    enum class Kind { null, boolean, integer, text, other };
    enum class Key { none, id, isDir, mimeType, modTime, name, path, size, hashes, remote, dirty, displayName };
    // One bit for each key seen in an entry. With isDir at position 2 up to size at 7, the
    // required mask is 4+8+16+32+64+128 = 252, or 244 without mimeType. An entry with an ID and
    // all six has 254, which covers 252; without its Size it has 126 and is refused.
    static constexpr unsigned bit(Key k) { return 1u << unsigned(k); }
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
        // Tested after the depth was raised, so exactly kMaxJsonDepth open containers still pass.
        // Containers under unknown keys count too.
        if (depth_ > kMaxJsonDepth) throw std::runtime_error("the reply nests too deeply");
        return true;
    }
    void beginItem() {
        item_ = std::make_shared<FileItem>();
        seen_ = 0;
    }
    void endItem() {
        // Only presence is tested here; the kind of each value was checked as it arrived. A
        // required key that is null has already failed in value().
        if ((seen_ & required_) != required_) throw std::runtime_error("FileItem: a required key is missing");
        items.append(std::move(item_));
        item_.reset();
    }
    QString text() const { return QString::fromUtf8(text_->data(), qsizetype(text_->size())); }
    // The common way of all plain values: the event method first puts its value in flag_, integer_
    // or text_, then the kind is checked against the current key. A null for an optional key
    // returns early and leaves the field as it was; a repeated key overwrites the earlier value.
    bool value(Kind kind) {
        // Comes before the test for depth 3, which would otherwise skip the hash values. A null
        // hash is refused like a number.
        if (depth_ == 4 && hashes_) {
            if (kind != Kind::text) fail("Hashes", "a hash is not a text");
            hashes_->insert(hashName_, text());
            return true;
        }
        // Passes over what lies outside an entry's own keys: other top-level values, and whatever
        // is nested under an unknown key.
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
                // A proper Hashes object comes in through start_object, so any plain value other
                // than null is an error here.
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

    unsigned required_;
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


// ---- the fast reader

enum class Field { none, id, isDir, mimeType, modTime, name, path, size, hashes, remote, dirty, displayName };
constexpr unsigned bitOf(Field f) { return 1u << unsigned(f); }
// Must ask for the same keys as the event reader's mask. If this one asked for less, an incomplete
// entry would be accepted here and the other reader would not get to refuse it.
constexpr unsigned kRequiredFields = bitOf(Field::isDir) | bitOf(Field::mimeType) | bitOf(Field::modTime) |
                                     bitOf(Field::name) | bitOf(Field::path) | bitOf(Field::size);

Field fieldOf(std::string_view k) {
    if (k == "Name") return Field::name;
    if (k == "Path") return Field::path;
    if (k == "Size") return Field::size;
    if (k == "MimeType") return Field::mimeType;
    if (k == "ModTime") return Field::modTime;
    if (k == "IsDir") return Field::isDir;
    if (k == "ID") return Field::id;
    if (k == "Hashes") return Field::hashes;
    if (k == "Remote") return Field::remote;
    if (k == "Dirty") return Field::dirty;
    if (k == "DisplayName") return Field::displayName;
    return Field::none;
}

QString textOf(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Many entries of a folder share their media type: one text each.
class MimeTypes {
public:
    // For image/png, image/png, text/plain the first call converts and stores the text, the second
    // matches last_ without a lookup, and the third converts anew. The reference is to lastText_,
    // which the next call may overwrite, so the caller copies it at once; copies of a QString
    // share their characters.
    const QString& of(std::string_view s) {
        if (s == last_) return lastText_;
        auto it = texts_.find(std::string(s));
        if (it == texts_.end()) it = texts_.emplace(std::string(s), textOf(s)).first;
        // The view is of the map's own key, not of the argument. Keys of an unordered_map stay in
        // place when it grows, so the view remains good.
        last_ = it->first;
        lastText_ = it->second;
        return lastText_;
    }

private:
    std::unordered_map<std::string, QString> texts_;
    std::string_view last_;
    QString lastText_;
};

// One element of the list; false when it breaks a rule (the complete reader then says which).
bool readEntry(simdjson::dom::object object, FileItem& e, MimeTypes& mimeTypes, unsigned required) {
    using Type = simdjson::dom::element_type;
    unsigned seen = 0;
    for (const simdjson::dom::key_value_pair field : object) {
        const Field f = fieldOf(field.key);
        if (f == Field::none) continue;
        const simdjson::dom::element v = field.value;
        // The type is tested before each value_unsafe below, since that call does not check for an
        // error itself.
        const Type type = v.type();
        const bool isNull = type == Type::NULL_VALUE;
        switch (f) {
            case Field::none: continue;
            case Field::id:
            case Field::remote:
            case Field::displayName:
                // This continue goes on to the next key of the entry, so a null optional key
                // leaves both the field and its seen bit alone.
                if (isNull) continue;
                if (type != Type::STRING) return false;
                (f == Field::id ? e.ID : f == Field::remote ? e.Remote : e.DisplayName) = textOf(v.get_string().value_unsafe());
                break;
            case Field::dirty:
                if (isNull) continue;
                if (type != Type::BOOL) return false;
                e.Dirty = v.get_bool().value_unsafe();
                break;
            case Field::hashes: {
                if (isNull) continue;
                if (type != Type::OBJECT) return false;
                QMap<QString, QString> hashes;
                const simdjson::dom::object values = v.get_object().value_unsafe();
                for (const simdjson::dom::key_value_pair h : values) {
                    if (h.value.type() != Type::STRING) return false;
                    hashes.insert(textOf(h.key), textOf(h.value.get_string().value_unsafe()));
                }
                e.Hashes = std::move(hashes);
                break;
            }
            case Field::isDir:
                if (type != Type::BOOL) return false;
                e.IsDir = v.get_bool().value_unsafe();
                break;
            case Field::mimeType:
                if (type != Type::STRING) return false;
                e.MimeType = mimeTypes.of(v.get_string().value_unsafe());
                break;
            case Field::modTime:
            case Field::name:
            case Field::path:
                if (type != Type::STRING) return false;
                (f == Field::modTime ? e.ModTime : f == Field::name ? e.Name : e.Path) = textOf(v.get_string().value_unsafe());
                break;
            case Field::size:
                // simdjson gives INT64 to whole numbers that fit and UINT64 only to larger ones,
                // so this refuses the same sizes as the event reader. A size written as 12.0 is a
                // double and is refused too.
                if (type != Type::INT64) return false;
                e.Size = v.get_int64().value_unsafe();
                break;
        }
        seen |= bitOf(f);
    }
    return (seen & required) == required;
}

// The entries of a plain, well-formed listing; none for anything else (bad JSON, too deep, a second "list", an
// element that breaks a rule, ...).
std::optional<QList<FileItemRef>> decodeFast(const QByteArray& body, const Links& links, const Asked& asked) {
    // Each thread keeps its reader for the next reply, up to a reply of kWholeReplyBytes; a bigger one gets a
    // reader of its own that goes with it.
    static thread_local simdjson::dom::parser kept;
    simdjson::dom::parser once;
    simdjson::dom::parser& parser = body.size() <= kWholeReplyBytes ? kept : once;
    // Allocating here, before the parse, is what sets the depth limit. A kept parser that is
    // already large enough is used again as it is.
    if (parser.capacity() < size_t(body.size()) &&
        parser.allocate(size_t(body.size()), size_t(kMaxJsonDepth)) != simdjson::SUCCESS)
        return std::nullopt;
    // The parser reads a little past the end: a body with room to spare is read where it is.
    simdjson::padded_string copy;
    // The document and all views taken from it lie in the parser's memory and last until its next
    // parse, so every text that is kept must be copied into a QString before this function
    // returns.
    simdjson::dom::element document;
    if (body.capacity() - body.size() >= qsizetype(simdjson::SIMDJSON_PADDING)) {
        if (parser.parse(body.constData(), size_t(body.size()), false).get(document) != simdjson::SUCCESS)
            return std::nullopt;
    } else {
        copy = simdjson::padded_string(body.constData(), size_t(body.size()));
        if (parser.parse(copy).get(document) != simdjson::SUCCESS) return std::nullopt;
    }
    simdjson::dom::object top;
    if (document.get_object().get(top) != simdjson::SUCCESS) return std::nullopt;
    std::optional<simdjson::dom::array> list;
    // Goes through all keys instead of looking one up, so that a second "list" is noticed. The
    // event reader then takes that reply and appends the entries of both arrays.
    for (const simdjson::dom::key_value_pair field : top) {
        if (field.key != "list") continue;
        if (list) return std::nullopt;
        simdjson::dom::array a;
        if (field.value.get_array().get(a) != simdjson::SUCCESS) return std::nullopt;
        list = a;
    }
    if (!list) return std::nullopt;
    QList<FileItemRef> items;
    // The count is only a hint for the reservation; append still grows the list if there are more.
    items.reserve(qsizetype(list->size()));
    MimeTypes mimeTypes;
    const unsigned required = asked.mimeType ? kRequiredFields : kRequiredFields & ~bitOf(Field::mimeType);
    for (const simdjson::dom::element element : *list) {
        simdjson::dom::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
        auto item = std::make_shared<FileItem>();
        // One refused entry gives up the whole pass, and the entries read so far are dropped with
        // it. The event reader starts again from the first byte to find the reason.
        if (!readEntry(object, *item, mimeTypes, required)) return std::nullopt;
        link(*item, links);
        items.append(std::move(item));
    }
    return items;
}

}  // namespace

namespace {
// The complete reader over `parse`, which runs the event parser with the reader it is given.
template <class Parse>
Decoded readComplete(Parse parse, const Links& links, const Asked& asked) {
    // No std::exception from the reading leaves this function, so it can run as a pool job. The
    // outcome is all or nothing: entries read before an error go away with the reader.
    Decoded out;
    try {
        ListReader reader(asked);
        const bool ok = parse(reader);
        if (!ok) throw std::runtime_error("the reply is not JSON");
        // Needed besides the check in end_object: a reply that is a bare value, such as 12, opens
        // no object and so gets this far without an error.
        if (!reader.sawList) throw std::runtime_error("the reply has no \"list\" array");
        out.items = std::move(reader.items);
    } catch (const std::exception& e) {
        out.items.clear();
        out.error = QString::fromUtf8(e.what());
    }
    for (const FileItemRef& item : out.items) link(*item, links);
    return out;
}
}  // namespace

Decoded decodeComplete(const QByteArray& body, const Links& links, Asked asked) {
    return readComplete([&body](ListReader& reader) { return Json::sax_parse(body.constBegin(), body.constEnd(), &reader); },
                        links, asked);
}

// ---- the reader of a reply that is still arriving

struct StreamReader::State {
    // Guards all members below. The State is held by shared pointer on both sides, so that a
    // reading job can outlive its StreamReader.
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<QByteArray> slices;
    // Leaves out the slice being parsed. After slices of 100 and 50 bytes this is 150; once the
    // reader takes the first it is 50, though those 100 bytes are still in memory.
    qsizetype waiting = 0;  // bytes in `slices`
    bool ended = false;
    bool abandoned = false;
};

namespace {
// The slices of a body as one stream of characters: the reading thread waits here for the next slice.
class SliceStreamBuf : public std::streambuf {
public:
    explicit SliceStreamBuf(std::shared_ptr<StreamReader::State> state) : state_(std::move(state)) {}

protected:
    int_type underflow() override {
        current_ = QByteArray();  // the slice read last is let go
        std::unique_lock lock(state_->mutex);
        // The condition is tested under the lock, so a slice or an end that came before the wait
        // is not missed.
        state_->arrived.wait(lock, [this] { return !state_->slices.empty() || state_->ended || state_->abandoned; });
        // Abandoning ends the text at once, but a normal end shows only when the queue is empty,
        // so slices fed before finish are still read.
        if (state_->abandoned || state_->slices.empty()) return traits_type::eof();
        current_ = std::move(state_->slices.front());
        state_->slices.pop_front();
        state_->waiting -= current_.size();
        lock.unlock();
        char* begin = current_.data();
        // The stream reads straight from current_, which therefore has to stay untouched until the
        // next underflow. The lock is not needed for it, as the slice has left the queue.
        setg(begin, begin, begin + current_.size());
        // An empty slice has no character to return, so the next one is fetched. to_int_type keeps
        // a byte of 0xFF, returned as 255, apart from the end mark.
        return current_.isEmpty() ? underflow() : traits_type::to_int_type(*begin);
    }

private:
    std::shared_ptr<StreamReader::State> state_;
    QByteArray current_;
};
}  // namespace

StreamReader::StreamReader(Links links, Asked asked, QThreadPool* pool)
    : state_(std::make_shared<State>()), links_(std::move(links)), asked_(asked), pool_(pool) {}

// Does not wait for the job: a reading that was not finished is told to stop, a finished one runs
// to its end on its own copies.
StreamReader::~StreamReader() { abandon(); }

void StreamReader::start() {
    started_ = true;
    // Captures copies and not this, because the StreamReader may be gone while the job still runs.
    auto read = [state = state_, links = links_, asked = asked_] {
        SliceStreamBuf buffer(state);
        std::istream in(&buffer);
        return readComplete([&in](ListReader& reader) { return Json::sax_parse(in, &reader); }, links, asked);
    };
    result_ = QtConcurrent::run(pool_, std::move(read));
}

void StreamReader::feed(QByteArray slice) {
    // started_ is read and set outside the lock, so feed and finish must not run at the same time.
    // The job starts with the first slice; while it waits for a free pool thread, the slices
    // collect in the queue.
    if (!started_) start();
    const std::lock_guard lock(state_->mutex);
    state_->waiting += slice.size();
    state_->slices.push_back(std::move(slice));
    state_->arrived.notify_one();
}

bool StreamReader::hasRoom() const {
    const std::lock_guard lock(state_->mutex);
    // Advice to the sender, not a limit that feed enforces: one byte below kRoomBytes still gives
    // true, and the next slice is taken whatever its size.
    return state_->waiting < kRoomBytes;
}

QFuture<Decoded> StreamReader::finish() {
    // Without any slice the job starts here, finds the end at once and yields an error, so the
    // caller gets a future that completes in either case.
    if (!started_) start();
    const std::lock_guard lock(state_->mutex);
    state_->ended = true;
    state_->arrived.notify_one();
    return result_;
}

void StreamReader::abandon() {
    const std::lock_guard lock(state_->mutex);
    // After finish this does nothing, so a caller may call abandon on every way out without
    // spoiling a result that is still being read.
    if (state_->ended) return;
    state_->abandoned = true;
    // Lets go of the unread slices at once; the one being parsed stays until the reader asks for
    // more and then meets the end.
    state_->slices.clear();
    state_->waiting = 0;
    state_->arrived.notify_one();
}

Decoded decode(const QByteArray& body, const Links& links, Asked asked) {
    // An empty result counts as success here: only a missing optional leads to the second pass, so
    // an empty folder is not read twice.
    if (std::optional<QList<FileItemRef>> items = decodeFast(body, links, asked))
        return Decoded{std::move(*items), QString()};
    return decodeComplete(body, links, asked);
}

}  // namespace file_list_reply
