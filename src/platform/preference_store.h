#pragma once
// The typed key-value preference store: one JSON object of key to value (bool, integer, double, text or list
// of texts). Reads of a missing key or of a value of another type give nothing. Every write is saved at once.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "base/json.h"

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Each setter answers whether the value was saved.
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);

    bool contains(const QString& key) const;
    bool remove(const QString& key);
    bool clear();
    // Removes every key but `keep` in one write, so that no reader sees the store without them.
    bool clearExcept(const QStringList& keep);
    QStringList keys() const;

    // Told of the first write of the process that could not be saved (the file, and why); later failures are
    // only logged. Start-up installs one that tells the user.
    using WriteFailureHandler = std::function<void(const QString& path, const QString& error)>;
    static void setWriteFailureHandler(WriteFailureHandler handler);

protected:
    static void reportWriteFailure(const QString& path, const QString& error);
    // Saves the whole object; answers whether it reached its storage.
    virtual bool persist(const Json& all) = 0;
    bool set(const QString& key, Json value);

    Json values_ = Json::object();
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
// as it was and answers false.
class JsonFilePreferenceStore : public PreferenceStore {
public:
    // "preferences.json" in the application's configuration folder.
    static QString defaultPath();

    // Opens the file; a missing file is an empty store. A file that cannot be read as a JSON object is moved
    // aside (its name with ".corrupt-" and a time stamp) so that nothing is lost, logged, and the store starts
    // empty.
    static std::unique_ptr<JsonFilePreferenceStore> open(const QString& path = defaultPath());

    QString path() const { return path_; }

protected:
    bool persist(const Json& all) override;

private:
    explicit JsonFilePreferenceStore(QString path) : path_(std::move(path)) {}
    QString path_;
};
