#include "platform/preference_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "base/app_logger.h"
#include "platform/private_files.h"

namespace {
const Json* find(const Json& values, const QString& key) {
    auto it = values.find(key.toStdString());
    return it == values.end() ? nullptr : &*it;
}
}  // namespace

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    const Json* v = find(values_, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
    const Json* v = find(values_, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
    const Json* v = find(values_, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    const Json* v = find(values_, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    const Json* v = find(values_, key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& item : *v) {
        if (!item.is_string()) return std::nullopt;
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

bool PreferenceStore::set(const QString& key, Json value) {
    values_[key.toStdString()] = std::move(value);
    return persist(values_);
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

bool PreferenceStore::contains(const QString& key) const { return find(values_, key) != nullptr; }

bool PreferenceStore::remove(const QString& key) {
    if (values_.erase(key.toStdString()) == 0) return true;
    return persist(values_);
}

bool PreferenceStore::clear() {
    values_ = Json::object();
    return persist(values_);
}

bool PreferenceStore::clearExcept(const QStringList& keep) {
    Json kept = Json::object();
    for (const QString& key : keep) {
        auto it = values_.find(key.toStdString());
        if (it != values_.end()) kept[it.key()] = *it;
    }
    values_ = std::move(kept);
    return persist(values_);
}

QStringList PreferenceStore::keys() const {
    QStringList out;
    for (auto it = values_.begin(); it != values_.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

namespace {
PreferenceStore::WriteFailureHandler& writeFailureHandler() {
    static PreferenceStore::WriteFailureHandler handler;
    return handler;
}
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
    writeFailureReported() = true;
    writeFailureHandler()(path, error);
}

MemoryPreferenceStore::MemoryPreferenceStore(Json initial) {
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
        if (!parsed.is_object()) throw std::runtime_error("not a JSON object");
        store->values_ = std::move(parsed);
    } catch (const std::exception& e) {
        const QString aside =
            path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile::rename(path, aside);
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
    else if (private_files::writeDurably(path_, bytes, readsBack, &error)) return true;
    AppLogger::instance().error(QStringLiteral("Cannot save the preference file %1: %2").arg(path_, error));
    reportWriteFailure(path_, error);
    return false;
}
