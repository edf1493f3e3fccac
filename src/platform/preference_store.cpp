/*
 * Holds preferences as one JSON object in memory and keeps it in step with a JSON file that
 * several processes may write. Reads go through refresh(), which reloads the file when it seems
 * changed and lays this process's unsaved changes over it. A write changes the view in memory and
 * is recorded; commit() then merges the records with the file's current content under a lock file,
 * and persist() saves the result. If the lock is taken, the records stay until a timer, a later
 * write or the destructor saves them.
 */
#include "platform/preference_store.h"
#include "platform/preference_lock_turns.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "base/app_logger.h"
#include "platform/private_files.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
// Returns a pointer into `values`, or nullptr for a missing key; a reload or change of the object
// can leave it dangling.
const Json* find(const Json& values, const QString& key) {
    auto it = values.find(key.toStdString());
    return it == values.end() ? nullptr : &*it;
}
// Hands the change the present value, or nullptr when there is none; an empty answer removes the
// key. The same change runs on the view in memory and again when it is merged with the storage, so
// it has to derive its answer from the value handed in.
void applyUpdate(Json& values, const std::string& key, const PreferenceStore::Change& change) {
    auto it = values.find(key);
    std::optional<Json> next = change(it == values.end() ? nullptr : &*it);
    if (next) values[key] = std::move(*next);
    else values.erase(key);
}
// Drops the pending updates of `key`: a set or removal made after them replaces what they made.
void dropUpdatesOf(std::vector<std::pair<std::string, PreferenceStore::Change>>& updates, const std::string& key) {
    std::erase_if(updates, [&key](const auto& u) { return u.first == key; });
}
}  // namespace

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    refresh();
    const Json* v = find(values_, key);
    // A value of another type is answered like a missing one, without conversion.
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
    refresh();
    const Json* v = find(values_, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
    refresh();
    const Json* v = find(values_, key);
    // Whole numbers are accepted too, so a stored 3 is read as 3.0; getInt() does not take a
    // stored 3.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    refresh();
    const Json* v = find(values_, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    refresh();
    const Json* v = find(values_, key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& item : *v) {
        // One item that is not a string makes the whole list count as missing, so a caller does
        // not get a shortened list.
        if (!item.is_string()) return std::nullopt;
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

void PreferenceStore::refresh() const {
    if (!changedSinceRead()) return;
    // When the storage cannot be read, the view stays as it is. Otherwise the unsaved changes go
    // on top again, so the caller still sees its own writes.
    if (std::optional<Json> current = readCurrent()) values_ = withChanges(std::move(*current));
}

// The order matters: first a pending clearing, then sets and removals, then updates. Updates come
// last because set() and remove() drop the earlier updates of their key, so those still listed
// were made afterwards. With n = 5 in `base` and a pending update that adds 1, the result is 6,
// even if this process had last seen 4.
Json PreferenceStore::withChanges(Json base) const {
    if (!base.is_object()) base = Json::object();
    if (clearedKeeping_) {
        Json kept = Json::object();
        for (const QString& key : *clearedKeeping_) {
            auto it = base.find(key.toStdString());
            if (it != base.end()) kept[it.key()] = *it;
        }
        base = std::move(kept);
    }
    for (const auto& [key, value] : changes_) {
        // An empty optional records a removal, which must also reach a key that another process
        // has saved meanwhile.
        if (value) base[key] = *value;
        else base.erase(key);
    }
    for (const auto& [key, change] : updates_) applyUpdate(base, key, change);
    return base;
}

bool PreferenceStore::commit(int waitMs) {
    const Turn turn = exclusively([this] {
        // The storage as it is now, under the lock: what other processes saved stays, this process's
        // changes go on top. When it cannot be read, this process's view is the best there is.
        Json merged = withChanges(readCurrent().value_or(values_));
        const bool saved = persist(merged);
        // The view takes the merged values even when saving failed, but the records are dropped
        // only after a save, so a later commit() can try again.
        values_ = std::move(merged);
        if (saved) {
            clearedKeeping_.reset();
            changes_.clear();
            updates_.clear();
        }
        return saved;
    }, waitMs);
    if (turn == Turn::busy) {
        // Kept in `changes_` (and read back from `values_`): the next turn saves it.
        retryLater();
        return true;
    }
    return turn == Turn::written;
}

bool PreferenceStore::flush(int waitMs) {
    if (!hasUnsavedChanges()) return true;
    commit(waitMs);
    // commit() also answers true when the lock was busy, so the records themselves tell whether
    // the save took place.
    return !hasUnsavedChanges();
}

bool PreferenceStore::set(const QString& key, Json value) {
    dropUpdatesOf(updates_, key.toStdString());
    // The value goes into the records for the merge and into the view, so it reads back at once
    // even if saving has to wait. The old value plays no part, so no refresh() is needed first.
    changes_[key.toStdString()] = value;
    values_[key.toStdString()] = std::move(value);
    return commit();
}

bool PreferenceStore::setBool(const QString& key, bool value) { return set(key, value); }
bool PreferenceStore::setInt(const QString& key, qint64 value) { return set(key, value); }
bool PreferenceStore::setDouble(const QString& key, double value) { return set(key, value); }
bool PreferenceStore::setString(const QString& key, const QString& value) { return set(key, value.toStdString()); }
bool PreferenceStore::setStringList(const QString& key, const QStringList& value) {
    Json list = Json::array();
    for (const QString& s : value) list.push_back(s.toStdString());
    return set(key, std::move(list));
}

bool PreferenceStore::update(const QString& key, Change change) {
    refresh();
    const std::string name = key.toStdString();
    applyUpdate(values_, name, change);
    // The function is recorded and not its result, so the merge computes anew from what the file
    // holds by then. If two processes both see 4 and add 1, the second to get the lock finds 5 and
    // saves 6.
    updates_.emplace_back(name, std::move(change));
    return commit();
}

bool PreferenceStore::contains(const QString& key) const {
    refresh();
    return find(values_, key) != nullptr;
}

bool PreferenceStore::remove(const QString& key) {
    refresh();
    const std::string name = key.toStdString();
    // A waiting update rules out this shortcut, because one that made no value in the view may
    // still make one from the storage's content.
    if (!values_.contains(name) && !changes_.contains(name) && updates_.empty()) return true;
    dropUpdatesOf(updates_, name);
    changes_[name] = std::nullopt;
    values_.erase(name);
    return commit();
}

// An empty list is still a pending clearing; only an unset `clearedKeeping_` means that there is
// none.
bool PreferenceStore::clear() { return clearExcept({}); }

bool PreferenceStore::clearExcept(const QStringList& keep) {
    // Only the keys kept as they are in the storage when the clearing is saved, and none of the changes before.
    clearedKeeping_ = keep;
    changes_.clear();
    updates_.clear();
    // Only the clearing is left to apply here: with `keep` holding a, the view {a: 1, b: 2}
    // becomes {a: 1}.
    values_ = withChanges(std::move(values_));
    return commit();
}

QStringList PreferenceStore::keys() const {
    refresh();
    QStringList out;
    for (auto it = values_.begin(); it != values_.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

namespace {
PreferenceStore::WriteFailureHandler& writeFailureHandler() {
    static PreferenceStore::WriteFailureHandler handler;
    return handler;
}
// One flag for the whole process: after the first report, later failures do not reach the handler,
// even for another file, until setWriteFailureHandler() is called again.
bool& writeFailureReported() {
    static bool reported = false;
    return reported;
}
}  // namespace

void PreferenceStore::setWriteFailureHandler(WriteFailureHandler handler) {
    writeFailureHandler() = std::move(handler);
    writeFailureReported() = false;
}

void PreferenceStore::reportWriteFailure(const QString& path, const QString& error) {
    if (writeFailureReported() || !writeFailureHandler()) return;
    // Set before the call, so a failed save inside the handler does not call it again.
    writeFailureReported() = true;
    writeFailureHandler()(path, error);
}

MemoryPreferenceStore::MemoryPreferenceStore(Json initial) {
    // Anything but an object is ignored, as the lookups by key need one.
    if (initial.is_object()) values_ = std::move(initial);
}

QString JsonFilePreferenceStore::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.json"));
}

std::unique_ptr<JsonFilePreferenceStore> JsonFilePreferenceStore::open(const QString& path) {
    std::unique_ptr<JsonFilePreferenceStore> store(new JsonFilePreferenceStore(path));
    // The file holds the encrypted store's salt: for this user's eyes only, also when an older release made
    // it readable to others.
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir() && !private_files::restrict(folder))
        AppLogger::instance().error(QStringLiteral("Cannot make the folder %1 private to this user").arg(folder));
    if (!private_files::restrict(path))
        AppLogger::instance().error(QStringLiteral("Cannot make the preference file %1 private to this user").arg(path));
    // Taken after the permissions are set, since that can change the file's times, and before the
    // read, so that a write in between shows up as a change later.
    store->noteSeen(store->identityNow());
    QFile file(path);
    if (!file.exists()) return store;
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::instance().error(QStringLiteral("Cannot read the preference file %1: %2").arg(path, file.errorString()));
        return store;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    try {
        Json parsed = parseJson(bytes);
        // Thrown so that valid JSON of another kind, such as a list, is handled like text that
        // does not parse.
        if (!parsed.is_object()) throw std::runtime_error("not a JSON object");
        store->values_ = std::move(parsed);
    } catch (const std::exception& e) {
        const QString aside =
            path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile::rename(path, aside);
        // The rename changes what is at the path, so its new state is noted and does not look like
        // another process's change.
        store->noteSeen(store->identityNow());
        AppLogger::instance().error(QStringLiteral("The preference file %1 could not be read (%2); it was moved to %3 and "
                                           "the preferences start empty")
                                .arg(path, QString::fromUtf8(e.what()), aside));
    }
    return store;
}

bool JsonFilePreferenceStore::persist(const Json& all) {
    const QByteArray bytes = QByteArray::fromStdString(all.dump(2));
    // What is read back must be what the store holds, or the good file stays.
    const auto readsBack = [&all](const QByteArray& back) {
        try {
            return parseJson(back) == all;
        } catch (const std::exception&) {
            return false;
        }
    };
    QString error;
    const QString folder = QFileInfo(path_).absolutePath();
    if (!private_files::makeFolder(folder)) error = QStringLiteral("cannot make the folder ") + folder;
    else if (private_files::writeDurably(path_, bytes, readsBack, &error)) {
        // Later reads compare the file with the version just written, not with the one read before
        // it.
        noteSeen(identityNow());
        return true;
    }
    AppLogger::instance().error(QStringLiteral("Cannot save the preference file %1: %2").arg(path_, error));
    reportWriteFailure(path_, error);
    return false;
}

// A missing file counts as an empty object, so values vanish from the view when the file is
// deleted. A file that cannot be opened or parsed gives nothing and is not noted as seen, so a
// change already noticed is not forgotten.
std::optional<Json> JsonFilePreferenceStore::readCurrent() const {
    const FileIdentity identity = identityNow();
    if (!identity.exists) {
        noteSeen(identity);
        return Json::object();
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.close();
    try {
        Json parsed = parseJson(bytes);
        if (!parsed.is_object()) return std::nullopt;
        noteSeen(identity);
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {
qint64 nowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}
// Writes this close to the moment the file was last read may share its times with the version read.
constexpr qint64 kTimeGranularityNs = 100'000'000;
// The first retry of changes that wait for the lock, and the longest pause between retries.
constexpr int kFirstRetryMs = 50;
constexpr int kLongestRetryMs = 1000;
// How long the end of a process waits for the lock to save what still waits.
constexpr int kExitLockWaitMs = 3000;

// Guards `g_turnWaits`, which collects the waits of all file stores in this process;
// turnWaitsAsked() copies the list while holding it.
QMutex g_turnsMutex;
QList<int> g_turnWaits;
void noteTurnAsked(int waitMs) {
    const QMutexLocker locker(&g_turnsMutex);
    g_turnWaits << waitMs;
}
}  // namespace

QList<int> preference_lock::turnWaitsAsked() {
    const QMutexLocker locker(&g_turnsMutex);
    return g_turnWaits;
}

JsonFilePreferenceStore::FileIdentity JsonFilePreferenceStore::identityNow() const {
    FileIdentity identity;
#ifdef Q_OS_WIN
    const QFileInfo info(path_);
    if (!info.exists()) return identity;
    identity.exists = true;
    identity.size = info.size();
    // Milliseconds are scaled to nanoseconds, 5 becoming 5'000'000, so that they compare with
    // nowNs().
    identity.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    identity.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1'000'000;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0) return identity;
    identity.exists = true;
    identity.device = qint64(st.st_dev);
    // A file put in place by a rename usually has another inode, which tells it apart even when
    // size and times agree.
    identity.inode = qint64(st.st_ino);
    identity.size = qint64(st.st_size);
    identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    identity.changedNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
#endif
    return identity;
}

void JsonFilePreferenceStore::noteSeen(const FileIdentity& identity) const {
    seen_ = identity;
    // changedSinceRead() needs this moment to judge how fresh the file was when it was looked at.
    seenAtNs_ = nowNs();
}

bool JsonFilePreferenceStore::changedSinceRead() const {
    const FileIdentity now = identityNow();
    if (!(now == seen_)) return true;
    if (!now.exists) return false;
    // Equal identities are not trusted for a file written less than 100 ms before it was noted, as
    // a second write could leave the same size and times. Written at 1000 ms and noted at 1050 ms,
    // the gap is 50 and the file is read again; noted anew at 1200 ms, the gap of 200 ends the
    // rereading.
    return seenAtNs_ - std::max(now.modifiedNs, now.changedNs) < kTimeGranularityNs;
}

JsonFilePreferenceStore::~JsonFilePreferenceStore() {
    retry_.reset();
    // Done here because a base class destructor could no longer reach this class's persist() and
    // exclusively().
    if (hasUnsavedChanges() && !flush(kExitLockWaitMs))
        AppLogger::instance().error(
            QStringLiteral("The last preference changes of this process could not be saved to %1").arg(path_));
}

// Runs `write` only while the lock is held; the lock is released when `lock` goes out of scope.
// Busy means that another holder has it and a retry makes sense, failed that the lock file could
// not be made or the write did not succeed.
PreferenceStore::Turn JsonFilePreferenceStore::exclusively(const std::function<bool()>& write, int waitMs) {
    const QString folder = QFileInfo(path_).absolutePath();
    // The lock file lies beside the preference file, so the folder must exist before the lock is
    // tried.
    private_files::makeFolder(folder);
    QLockFile lock(path_ + QStringLiteral(".lock"));
    // A lock left by a process that has ended is taken over at once; a live writer holds it for one write.
    // Without the lock nothing is written: another process's write could be lost.
    noteTurnAsked(waitMs);
    if (!lock.tryLock(waitMs)) {
        if (lock.error() == QLockFile::LockFailedError) {
            if (!waitLogged_) {
                waitLogged_ = true;
                AppLogger::instance().warning(QStringLiteral("The preference file %1 is being written by another "
                                                             "process; this process's changes are saved after it")
                                                  .arg(path_));
            }
            return Turn::busy;
        }
        const QString error = QStringLiteral("cannot make the lock file ") + lock.fileName();
        AppLogger::instance().error(QStringLiteral("Cannot save the preference file %1: %2").arg(path_, error));
        reportWriteFailure(path_, error);
        return Turn::failed;
    }
    // Getting the lock ends a stretch of busy turns: the next one is logged again and starts with
    // the shortest pause.
    waitLogged_ = false;
    retryDelayMs_ = 0;
    return write() ? Turn::written : Turn::failed;
}

void JsonFilePreferenceStore::retryLater() {
    if (!QCoreApplication::instance()) return;  // no event loop: the next write or the end saves it
    if (!retry_) {
        retry_ = std::make_unique<QTimer>();
        retry_->setSingleShot(true);
        // A wait of 0 keeps the event loop from blocking; if the lock is still taken, commit()
        // comes back here and starts the timer again.
        QObject::connect(retry_.get(), &QTimer::timeout, [this] { flush(0); });
    }
    // The retry already set will save all records together, so further writes neither postpone it
    // nor lengthen the pause.
    if (retry_->isActive()) return;
    // The pauses run 50, 100, 200, 400, 800 and then 1000 ms, as 1600 is cut to the limit.
    retryDelayMs_ = retryDelayMs_ == 0 ? kFirstRetryMs : std::min(retryDelayMs_ * 2, kLongestRetryMs);
    retry_->start(retryDelayMs_);
}
