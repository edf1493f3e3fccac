/*
 * Loads, changes and stores the external connections, the internal connection and the selection,
 * and sets off the reloads that follow a selection. init has to run first: it sets the store
 * pointers, and until then reads yield nothing and writes are refused. Adding, editing and
 * removing go through storeConnectionChange, which edits the stored list and then rebuilds the
 * list in memory from it. A change that affects the selection ends in setSelectedConnection, which
 * starts its probe and reloads as detached tasks. The controller can be replaced while a coroutine
 * is suspended, so coroutines hold a QPointer to it and test that before they touch members again.
 */
#include "controller/connection_controller.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <memory>

#include "base/task.h"
#include "controller/api.h"
#include "platform/preference_store.h"
#include "util/dprint.h"
#include "util/secure_shared_preferences.h"

namespace {
// Hands out the slot itself, not the object, so that instance() can fill it on first use and
// resetForTests can put another controller in it.
std::unique_ptr<ConnectionController>& connectionControllerSlot() {
    static std::unique_ptr<ConnectionController> instance;
    return instance;
}

QCoro::Task<void> nothingToDo() { co_return; }
QCoro::Task<bool> nothingToReload() { co_return true; }

QString bracketed(const QStringList& texts) { return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']'); }

QString jsonText(const Json& json) { return QString::fromStdString(json.dump()); }

// The stored list of external connections with one connection changed, by display name: the entry named
// `name` (or, without one, the entry of `put`'s name) becomes `put`, or is removed when there is no `put`; a
// `put` that names no entry is appended. The other entries stay as stored, whoever wrote them.
QString connectionListWith(const std::optional<QString>& stored, const Json& fallback, const QString& name,
                           const std::optional<Json>& put) {
    // The fallback counts when nothing is stored or the stored text does not parse to an array.
    // storeConnectionChange passes this window's list, which after an addition already holds the
    // new entry; the search by name below then replaces that entry instead of appending it a
    // second time.
    Json list = fallback;
    if (stored) {
        try {
            if (Json parsed = parseJson(stored->toUtf8()); parsed.is_array()) list = std::move(parsed);
        } catch (const std::exception&) {
        }
    }
    // Finds the first object with the wanted name, or -1. An object without a displayName counts
    // as having an empty one.
    const auto named = [&list](const QString& wanted) -> qsizetype {
        for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
            if (list[i].is_object() && list[i].value("displayName", std::string()) == wanted.toStdString()) return i;
        return -1;
    };
    // With [A, B] stored, name "A" and a put named "C" give [C, B]. If another window has removed
    // A, the second search looks for an entry named "C" to replace, and only when that fails too
    // is C appended, giving [B, C]. A removal whose name is not found changes nothing.
    qsizetype at = name.isEmpty() ? -1 : named(name);
    if (put && at < 0) at = named(QString::fromStdString(put->value("displayName", std::string())));
    if (!put) {
        if (at >= 0) list.erase(list.begin() + at);
    } else if (at >= 0) {
        list[at] = *put;
    } else {
        list.push_back(*put);
    }
    return jsonText(list);
}
}  // namespace

ConnectionController::ConnectionController() {
    // These hooks are called without a test, and calling an empty std::function throws, so each
    // gets a callable here. isOwnInternalEngine alone stays empty, and its caller checks for that.
    hooks_.fetchAllRemoteDetails = nothingToReload;
    hooks_.rescheduleTasks = nothingToDo;
    hooks_.reloadProviders = nothingToDo;
    hooks_.reloadMountOptions = nothingToDo;
    hooks_.updateJobConnectionName = [](QString, QString) { return nothingToDo(); };
    hooks_.deleteJobsByConnectionName = [](QString) { return nothingToDo(); };
    hooks_.logUsageEvent = [](const QString&, const Json&) {};
}

ConnectionController& ConnectionController::instance() {
    if (!connectionControllerSlot()) connectionControllerSlot().reset(new ConnectionController());
    return *connectionControllerSlot();
}

// The old controller is destroyed here, so references from instance() end with it, and its
// suspended coroutines find their QPointer null when they resume.
void ConnectionController::resetForTests() { connectionControllerSlot().reset(new ConnectionController()); }

QString ConnectionController::loggableJsonText(const Json& connection) {
    // Works on a copy: callers go on to store or decode the object they passed in and need its
    // password there.
    Json shown = connection;
    if (shown.is_object() && shown.contains("password")) shown["password"] = "";
    return jsonText(shown);
}

// Looks in the encrypted store first, so a value there wins over a plain one under the same key.
// Without a store, which is the case before init, the answer is the same as for a missing value.
std::optional<QString> ConnectionController::readStored(const QString& key) {
    if (!secure_) return std::nullopt;
    if (std::optional<QString> text = secure_->readString(key)) return text;
    if (!preferences_ || !preferences_->contains(key)) return std::nullopt;

    // A value of an earlier version: the list of connections was a list of JSON texts.
    QString text;
    // Turns a list of texts into one array text: the two items {"displayName":"A"} and
    // {"displayName":"B"} become [{"displayName":"A"},{"displayName":"B"}]. An item that does not
    // parse throws before anything is written or removed, so the plain value is still there
    // afterwards.
    if (std::optional<QStringList> list = preferences_->getStringList(key)) {
        Json array = Json::array();
        for (const QString& item : *list) array.push_back(parseJson(item.toUtf8()));  // throws on a bad item
        text = jsonText(array);
    } else if (std::optional<QString> plain = preferences_->getString(key)) {
        text = *plain;
    } else {
        return std::nullopt;
    }
    // The plain value goes only once its encrypted copy is saved, so that nothing is lost on a failed write.
    if (secure_->writeString(key, text)) preferences_->remove(key);
    // The text is returned even when the encrypted write failed; the plain value then remains and
    // the move is tried again at the next read.
    return text;
}

bool ConnectionController::writeStored(const QString& key, const QString& text) {
    return secure_ && secure_->writeString(key, text);
}

// The order is the list, the internal connection with its probe, then the selection. The selection
// comes last because its steps clear the connected flags of the entries loaded before it.
QCoro::Task<void> ConnectionController::init() {
    QPointer<ConnectionController> self(this);
    SecureSharedPreferences* secure = co_await SecureSharedPreferences::getInstance();
    if (!self) co_return;
    secure_ = secure;
    preferences_ = secure->preferenceStore();

    if (std::optional<QString> stored = readStored(kConnectionsKey)) {
        const Json array = parseJson(stored->toUtf8());
        if (!array.is_array()) throw Json::type_error::create(302, "the stored connections are not a JSON array", &array);
        QStringList texts;
        // Decoded into a separate list, so that an entry that throws leaves connections_ as it was
        // instead of half filled.
        QList<ConnectionRef> loaded;
        for (const Json& item : array) {
            texts << loggableJsonText(item);
            loaded << ConnectionInfo::fromJson(item);
        }
        dprint::appLogDebug(QStringLiteral("connectionsStrList = ") + bracketed(texts));
        connections_ = loaded;
    }

    if (std::optional<QString> stored = readStored(kInternalConnectionKey)) {
        const Json json = parseJson(stored->toUtf8());
        dprint::appLogDebug(QStringLiteral("internalConnectionStr = ") + loggableJsonText(json));
        ConnectionRef internal = ConnectionInfo::fromJson(json);
        // Held even when the engine turns out not to be ours: updateInternalConnectionInfo needs
        // an internal connection to move to the new port and does nothing without one.
        internalConnection_ = internal;
        if (isOwnInternalEngine(*internal)) {
            co_await API::getVersion(internal);
            if (!self) co_return;
        }
    }

    if (std::optional<QString> stored = readStored(kSelectedConnectionKey)) {
        ConnectionRef selection = ConnectionInfo::fromJson(parseJson(stored->toUtf8()));
        // An external selection is restored as it is, an internal one only for our own engine.
        // When it is skipped and nothing else is selected, _shouldUpdateSelectedConnection answers
        // true, so the next internal connection that is set becomes the selection.
        if (!selection->isInternal || isOwnInternalEngine(*selection)) setSelectedConnection(selection);
    }
}

bool ConnectionController::followStoredInternalConnection() {
    std::optional<QString> stored = readStored(kInternalConnectionKey);
    if (!stored) return false;
    ConnectionRef fresh;
    try {
        fresh = ConnectionInfo::fromJson(parseJson(stored->toUtf8()));
    } catch (const std::exception&) {
        return false;
    }
    // Only the address and the credentials decide whether it is the same engine. A stored port
    // 5601 against a held 5600 is a change; a different display name alone is not.
    const auto sameEngine = [](const ConnectionInfo& a, const ConnectionInfo& b) {
        return a.remoteAddress == b.remoteAddress && a.userName == b.userName && a.password == b.password;
    };
    if (internalConnection_ && sameEngine(*internalConnection_, *fresh)) return false;
    if (!isOwnInternalEngine(*fresh)) return false;
    const bool follow = _shouldUpdateSelectedConnection();
    dprint::appLogInfo(QStringLiteral("The engine was started again at %1: this window takes it").arg(fresh->remoteAddress));
    internalConnection_ = fresh;
    // Selecting leads to stateChanged once the remote list has been reloaded. Without a selection
    // nothing else would tell the screens, so the signal is sent here.
    if (follow) setSelectedConnection(fresh);
    else emit stateChanged();
    return true;
}

bool ConnectionController::isInternalName(const QString& displayName) const {
    // The fixed name is reserved even while no internal connection is loaded.
    if (displayName == ConnectionInfo::kInternalDisplayName) return true;
    return internalConnection_ && internalConnection_->displayName == displayName;
}

bool ConnectionController::isOwnInternalEngine(const ConnectionInfo& internal) const {
    return !hooks_.isOwnInternalEngine || hooks_.isOwnInternalEngine(internal);
}

// Sets selected_ before the tasks start, because probeAndMark compares its connection with it. The
// three tasks do not wait for one another, so the reloads may run before the probe has answered.
void ConnectionController::setSelectedConnection(ConnectionRef connection) {
    selected_ = connection;
    for (const ConnectionRef& entry : connections_)
        if (!connection || !(*entry == *connection)) entry->isConnected = false;
    // Cleared even when the internal connection is the one being selected; the probe sets the flag
    // again on an answer of 200.
    if (internalConnection_) internalConnection_->isConnected = false;
    // Selecting nothing ends here: no event, no reload and no write, so the stored selection is
    // left to the caller.
    if (!connection) return;

    hooks_.logUsageEvent(QStringLiteral("connection_selected"), Json{{"is_internal", connection->isInternal}});
    task::startDetached(probeAndMark(connection), "probe of the selected connection");
    writeStored(kSelectedConnectionKey, jsonText(connection->toJson()));
    task::startDetached(reloadRemoteListThenReschedule(), "reload of the remote list");
    task::startDetached(reloadProvidersThenMountOptions(), "reload of providers and mount options");
}

QCoro::Task<void> ConnectionController::probeAndMark(ConnectionRef connection) {
    QPointer<ConnectionController> self(this);
    const GetVersionResult result = co_await API::getVersion(connection);
    // Another connection may have been selected during the probe. If A is selected and then B
    // before A answers, a late 200 for A no longer marks it as connected.
    if (self && selected_ == connection) connection->isConnected = result.statusCode == 200;
}

QCoro::Task<void> ConnectionController::reloadRemoteListThenReschedule() {
    QPointer<ConnectionController> self(this);
    // The hook is copied into the coroutine frame, because hooks_ may be replaced or destroyed
    // with the controller while the call is suspended. The other awaited hooks are copied for the
    // same reason.
    auto fetch = hooks_.fetchAllRemoteDetails;
    const bool reloaded = co_await fetch();
    // A failed reload leaves the schedule alone and sends no signal.
    if (!self || !reloaded) co_return;
    auto reschedule = hooks_.rescheduleTasks;
    co_await reschedule();
    if (self) emit stateChanged();
}

QCoro::Task<void> ConnectionController::reloadProvidersThenMountOptions() {
    QPointer<ConnectionController> self(this);
    auto providers = hooks_.reloadProviders;
    co_await providers();
    if (!self) co_return;
    auto mountOptions = hooks_.reloadMountOptions;
    co_await mountOptions();
}

QCoro::Task<void> ConnectionController::addConnection(ConnectionRef connection) {
    QPointer<ConnectionController> self(this);
    // Appended before storing, so that the list is complete when it has to serve as the fallback
    // for a missing stored one.
    connections_.append(connection);
    storeConnectionChange(QString(), connection->toJson());
    // Only an addition made while nothing is selected becomes the selection; later ones leave it
    // as it is.
    if (self && !selected_) setSelectedConnection(connection);
    co_return;
}

QCoro::Task<void> ConnectionController::editConnection(ConnectionRef previous, ConnectionRef replacement) {
    QPointer<ConnectionController> self(this);
    const QString previousName = previous->displayName;
    qsizetype index = -1;
    for (qsizetype i = 0; i < connections_.size(); ++i) {
        if (*connections_[i] == *previous) {
            index = i;
            break;
        }
    }
    // A connection that is not in the list is not edited: no job is renamed and nothing is stored.
    if (index < 0) co_return;
    // Kept by reference, since an index found now may point at another entry after the wait below.
    const ConnectionRef entry = connections_[index];
    // An external connection stored under the internal connection's name (an older store) does not own the
    // internal connection's jobs.
    if (!isInternalName(previousName)) {
        auto rename = hooks_.updateJobConnectionName;
        co_await rename(previousName, replacement->displayName);
        if (!self) co_return;
    }
    // The list may have changed while the jobs were renamed: replace the entry where it is now.
    if (const qsizetype at = connections_.indexOf(entry); at >= 0) connections_[at] = replacement;
    // Stored under the previous name, so that a rename from "A" to "B" replaces the stored A
    // instead of adding B beside it.
    storeConnectionChange(previousName, replacement->toJson());
    // Compared by name because the selection can be an object of its own: init decodes it
    // separately from the list. Selecting the replacement probes it and repeats the reloads.
    if (self && selected_ && !selected_->isInternal && selected_->displayName == previousName)
        setSelectedConnection(replacement);
}

// Takes the entry from the list in memory, then deletes its jobs, then removes it from the store.
// Jobs and stored entry go by display name, so they are handled even when no equal entry was found
// in memory.
QCoro::Task<void> ConnectionController::removeConnection(ConnectionRef connection) {
    QPointer<ConnectionController> self(this);
    const QString name = connection->displayName;
    for (qsizetype i = 0; i < connections_.size(); ++i) {
        if (*connections_[i] == *connection) {
            connections_.removeAt(i);
            break;
        }
    }
    if (!isInternalName(name)) {
        auto remove = hooks_.deleteJobsByConnectionName;
        co_await remove(name);
        if (!self) co_return;
    }
    storeConnectionChange(name, std::nullopt);
    if (self && selected_ && !selected_->isInternal && selected_->displayName == name) {
        setSelectedConnection(nullptr);
        // Selecting nothing writes nothing, so the stored selection is removed separately; left
        // there, it would be selected again at the next init.
        if (preferences_) preferences_->remove(SecureSharedPreferences::storageKey(kSelectedConnectionKey));
    }
}

// Writes this window's whole list over the stored one, without merging. For a single change use
// storeConnectionChange, which keeps what other windows have stored.
QCoro::Task<void> ConnectionController::saveConnections() {
    Json array = Json::array();
    QStringList texts;
    for (const ConnectionRef& c : connections_) {
        Json json = c->toJson();
        texts << loggableJsonText(json);
        array.push_back(std::move(json));
    }
    dprint::appLogDebug(QStringLiteral("saveConnections : connectionsStrList = ") + bracketed(texts));
    writeStored(kConnectionsKey, jsonText(array));
    co_return;
}

void ConnectionController::storeConnectionChange(const QString& name, const std::optional<Json>& put) {
    if (!secure_) return;
    Json mine = Json::array();
    // This is the list after the caller's own change in memory; it is used only when there is no
    // usable stored list.
    for (const ConnectionRef& c : connections_) mine.push_back(c->toJson());
    secure_->updateString(kConnectionsKey, [mine, name, put](const std::optional<QString>& stored) {
        return connectionListWith(stored, mine, name, put);
    });
    // The list as stored now, with what other windows added or changed since this one read it.
    std::optional<QString> stored = secure_->readString(kConnectionsKey);
    // If the list cannot be read back, the one in memory stays as the caller left it.
    if (!stored) return;
    Json array;
    try {
        array = parseJson(stored->toUtf8());
    } catch (const std::exception&) {
        return;
    }
    if (!array.is_array()) return;
    QList<ConnectionRef> merged;
    QStringList texts;
    for (const Json& item : array) {
        texts << loggableJsonText(item);
        ConnectionRef read;
        try {
            read = ConnectionInfo::fromJson(item);
        } catch (const std::exception&) {
            // An entry that does not decode is left out of this window's list but stays in the
            // store, because later changes touch only the entry they name.
            continue;
        }
        // An entry this window holds already stays the same object: screens and the selection refer to it.
        const auto same = std::find_if(connections_.begin(), connections_.end(),
                                       [&read](const ConnectionRef& c) { return *c == *read; });
        merged << (same != connections_.end() ? *same : read);
    }
    dprint::appLogDebug(QStringLiteral("saveConnections : connectionsStrList = ") + bracketed(texts));
    connections_ = merged;
}

QCoro::Task<void> ConnectionController::setInternalConnection(ConnectionRef connection) {
    QPointer<ConnectionController> self(this);
    // Stored before it is selected, so that the selection steps already find the new internal
    // connection in place.
    co_await _saveInternalConnection(connection);
    if (self && _shouldUpdateSelectedConnection()) setSelectedConnection(connection);
}

QCoro::Task<void> ConnectionController::_saveInternalConnection(ConnectionRef connection) {
    internalConnection_ = connection;
    writeStored(kInternalConnectionKey, jsonText(connection->toJson()));
    co_return;
}

bool ConnectionController::_shouldUpdateSelectedConnection() const {
    if (!selected_ || selected_->displayName.isEmpty()) return true;
    return selected_->isInternal;
}

QCoro::Task<void> ConnectionController::updateInternalConnectionInfo(int port,
                                                                   std::optional<rc_credentials::Credentials> credentials) {
    if (!internalConnection_) co_return;
    QPointer<ConnectionController> self(this);
    // Changes a copy, because the current object may also be the selection and must keep its old
    // address for the comparison below.
    ConnectionRef moved = ConnectionInfo::copy(*internalConnection_);
    moved->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port);
    moved->remoteAddressController = moved->remoteAddress;
    // A new engine was given a new pair of credentials.
    if (credentials) {
        moved->userName = moved->userNameController = credentials->user;
        moved->password = moved->passwordController = credentials->password;
    }
    // Has to be asked before the save, which replaces internalConnection_ and with it the value to
    // compare with.
    const bool wasSelected = selected_ && *selected_ == *internalConnection_;
    // The answer is not looked at: the new address is stored whether or not the engine replied.
    co_await API::getVersion(moved);
    if (!self) co_return;
    co_await _saveInternalConnection(moved);
    if (self && wasSelected) setSelectedConnection(moved);
}

QString ConnectionController::selectedConnectionInfo() const {
    if (!selected_) return QStringLiteral("N/A");
    return selected_->remoteAddress + QStringLiteral("_(") + selected_->os() + QLatin1Char(')');
}
