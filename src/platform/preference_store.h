#pragma once
// The typed key-value preference store: one JSON object of key to value (bool, integer, double, text or list
// of texts). Reads of a missing key or of a value of another type give nothing. Every write is saved at once.
//
// Several processes (the main instance and its further windows) share one store. A write takes the store as
// it is kept now, puts in the keys this process changed (set, removed or cleared) and saves the result while
// no other process writes, so that no process overwrites another's keys; reads see what the others saved.
// A write never waits for another process: while one holds the store, the change is kept (and read back by
// this process) and saved with the next write that gets its turn, or by a retry a moment later.

#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>



#include "base/json.h"

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Each setter answers whether the value was saved or waits for another process's write to end; false
    // when the storage refused it (the change is then tried again with the next write).
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);

    // Changes one value from what the storage holds at the moment of the write (under its lock), not from what
    // this process read before: `change` is given the value kept now (nullptr: none) and answers the new one
    // (nothing: remove the key). It may run more than once, each time on the value then kept, so it must
    // depend on nothing but its argument and what it captured. Answers as a setter does.
    using Change = std::function<std::optional<Json>(const Json* current)>;
    bool update(const QString& key, Change change);

    bool contains(const QString& key) const;
    bool remove(const QString& key);
    bool clear();
    // Removes every key but `keep` in one write, so that no reader sees the store without them.
    bool clearExcept(const QStringList& keep);
    QStringList keys() const;

    // Whether changes of this process wait to be saved.
    bool hasUnsavedChanges() const { return clearedKeeping_.has_value() || !changes_.empty() || !updates_.empty(); }
    // Saves the waiting changes, waiting up to `waitMs` for another process's write to end (for the end of
    // a process, where no window waits); answers whether nothing waits afterwards.
    bool flush(int waitMs);

    // Told of the first write of the process that could not be saved (the file, and why); later failures are
    // only logged. Start-up installs one that tells the user.
    using WriteFailureHandler = std::function<void(const QString& path, const QString& error)>;
    static void setWriteFailureHandler(WriteFailureHandler handler);

protected:
    static void reportWriteFailure(const QString& path, const QString& error);
    // Saves the whole object; answers whether it reached its storage.
    virtual bool persist(const Json& all) = 0;
    // The whole object as its storage holds it now, which another process may have written since; nothing
    // when it cannot be read (this process's own view is then written over it). A store that no other process
    // shares gives nothing.
    virtual std::optional<Json> readCurrent() const { return std::nullopt; }
    // Whether the storage may hold another process's writes that this process has not read yet.
    virtual bool changedSinceRead() const { return false; }
    // How a turn at the storage went.
    enum class Turn { written, failed, busy };
    // Runs `write` while no other process writes to the storage, waiting up to `waitMs` for its turn:
    // `written` or `failed` after `write` (what it answered), `busy` when another process kept the storage
    // all that time and `write` did not run.
    virtual Turn exclusively(const std::function<bool()>& write, int waitMs) {
        (void)waitMs;
        return write() ? Turn::written : Turn::failed;
    }
    // Asks for `flush(0)` a moment later, from the event loop; a store that is never busy needs none.
    virtual void retryLater() {}

    // What this process reads: the storage as last read or written, with the changes not saved yet.
    mutable Json values_ = Json::object();

private:
    bool set(const QString& key, Json value);
    // Reads the storage again when another process may have written it.
    void refresh() const;
    // `base` with this process's unsaved changes put in.
    Json withChanges(Json base) const;
    // Merges the unsaved changes into the storage as it is now and saves the result; when another process
    // holds the storage, keeps them for a retry and answers true.
    bool commit(int waitMs = 0);

    // The changes of this process that are not saved yet, in the order made: a clearing (the keys it kept)
    // first, then key to new value, or nothing for a removal.
    std::optional<QStringList> clearedKeeping_;
    std::map<std::string, std::optional<Json>> changes_;
    // Changes made from the value kept at the moment of the write, applied after `changes_` in the order
    // made; a later set or removal of the key drops them.
    std::vector<std::pair<std::string, Change>> updates_;
};

// Kept in memory only: for tests, and whenever no file can be used.
class MemoryPreferenceStore : public PreferenceStore {
public:
    MemoryPreferenceStore() = default;
    explicit MemoryPreferenceStore(Json initial);
    // Makes later writes fail, as a full disk would.
    void setFailWrites(bool fail) { failWrites_ = fail; }

protected:
    bool persist(const Json&) override { return !failWrites_; }

private:
    bool failWrites_ = false;
};

// A JSON file for this user only. A write goes to a new file beside it, is read back and checked, and only
// then takes the old file's place: a write that fails (a full disk, a read-only folder) leaves the good file
// as it was and answers false. Writers of several processes take turns through a lock file beside it (its
// name and ".lock"); a read finds another process's write by the file's identity (inode, size, times).
class JsonFilePreferenceStore : public PreferenceStore {
public:
    // "preferences.json" in the application's configuration folder.
    static QString defaultPath();

    // Opens the file; a missing file is an empty store. A file that cannot be read as a JSON object is moved
    // aside (its name with ".corrupt-" and a time stamp) so that nothing is lost, logged, and the store starts
    // empty.
    static std::unique_ptr<JsonFilePreferenceStore> open(const QString& path = defaultPath());
    // Saves what still waits for the lock, waiting a little for it: the process ends.
    ~JsonFilePreferenceStore() override;

    QString path() const { return path_; }

protected:
    bool persist(const Json& all) override;
    std::optional<Json> readCurrent() const override;
    bool changedSinceRead() const override;
    Turn exclusively(const std::function<bool()>& write, int waitMs) override;
    void retryLater() override;

private:
    explicit JsonFilePreferenceStore(QString path) : path_(std::move(path)) {}
    // What tells one version of the file from another.
    struct FileIdentity {
        bool exists = false;
        qint64 device = 0, inode = 0, size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    FileIdentity identityNow() const;
    // Records the file as this process has now read or written it.
    void noteSeen(const FileIdentity& identity) const;

    QString path_;
    mutable FileIdentity seen_;
    // When `seen_` was taken: a write of another process within the file times' granularity of it would
    // leave the times as they were, so until some time has passed the file is read again.
    mutable qint64 seenAtNs_ = 0;
    // Told once per spell of waiting, so that a holder that never lets go fills no log.
    bool waitLogged_ = false;
    // The retry of changes that wait for the lock (made on first need; the store stays free of QObject).
    std::unique_ptr<QTimer> retry_;
    int retryDelayMs_ = 0;
};
