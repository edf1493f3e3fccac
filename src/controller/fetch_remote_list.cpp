/*
 * Loads the remotes of the selected engine into one process-wide list and answers lookups on it,
 * following an alias one step to its target. A reload enters through fetchAllRemoteDetails, which
 * lets one load run at a time and repeats loadOnce while the selection changes under it. loadOnce
 * gathers names and configurations, replaces the list, and starts the capability fetches without
 * waiting for them. Lookups read what the last successful load left, so they find nothing before
 * the first. The object may go away during a wait, so the loading coroutines test a QPointer
 * before they touch members again.
 */
#include "controller/fetch_remote_list.h"

#include <QCoroSignal>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "base/task.h"
#include "controller/api.h"
#include "controller/selection_guard.h"
#include "util/rclone_path.h"
#include "util/dprint.h"

namespace {
std::unique_ptr<FetchRemoteList>& remoteListSlot() {
    static std::unique_ptr<FetchRemoteList> instance;
    return instance;
}

// True for a path that starts with "/" and for a bare drive root of exactly three characters, such
// as "C:/". "C:\" counts only with `backslashToo`; "C:" alone never does, since it has two
// characters.
bool isLocalTarget(const QString& remotePart, bool backslashToo) {
    if (remotePart.startsWith(QLatin1Char('/'))) return true;
    return remotePart.size() == 3 && remotePart.at(1) == QLatin1Char(':') &&
           (remotePart.at(2) == QLatin1Char('/') || (backslashToo && remotePart.at(2) == QLatin1Char('\\')));
}

// A missing key and a value that is not a string both give nullopt, so the conversion below meets
// nothing but strings.
std::optional<QString> textOf(const Json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || !it->is_string()) return std::nullopt;
    return fromStd(it->get<std::string>());
}
}  // namespace

QString remoteListStateText(RemoteListState state) {
    switch (state) {
        case RemoteListState::initial: return QStringLiteral("RemoteListState.initial");
        case RemoteListState::loading: return QStringLiteral("RemoteListState.loading");
        case RemoteListState::success: return QStringLiteral("RemoteListState.success");
        case RemoteListState::error: return QStringLiteral("RemoteListState.error");
    }
    return {};
}

FetchRemoteList& FetchRemoteList::instance() {
    if (!remoteListSlot()) remoteListSlot().reset(new FetchRemoteList());
    return *remoteListSlot();
}

// Destroys the previous object; a load suspended in it then finds its QPointer null and ends with
// false.
void FetchRemoteList::resetForTests() { remoteListSlot().reset(new FetchRemoteList()); }

FetchRemoteList::FetchRemoteList() = default;

void FetchRemoteList::_setState(RemoteListState state) {
    // Loading is announced even when it is already the state; any other repeated state is silent.
    if (state == state_ && state != RemoteListState::loading) return;
    state_ = state;
    emit stateChanged();
}

QCoro::Task<bool> FetchRemoteList::fetchAllRemoteDetails() {
    QPointer<FetchRemoteList> self(this);
    const SelectionGuard guard;
    while (loading_) {
        co_await qCoro(this, &FetchRemoteList::loadEnded);
        if (!self) co_return false;
        if (loading_) continue;  // another waiter has started the next load
        // The finished load answers this caller only when it was made for the engine the caller
        // asked about. Otherwise the caller gives up if that engine is no longer selected, or
        // leaves the loop and starts a load of its own.
        if (hasLastLoad_ && SelectionGuard::sameEngine(lastLoadEngine_, guard.asked())) co_return lastResult_;
        if (!guard.stillSelected()) co_return false;
    }

    // Nothing is awaited between the loop's last test of loading_ and this line, so two waiters
    // woken by the same signal cannot both start a load.
    loading_ = true;
    _setState(RemoteListState::loading);
    bool result = false;
    bool dropped = true;
    ConnectionRef engine;
    // A load whose engine was replaced meanwhile is thrown away and made again for the engine selected now.
    while (dropped && self) {
        // Read again on each pass. loadOnce makes its guard before its first wait and a QCoro task
        // starts at once, so both stand for the same selection.
        engine = ConnectionController::instance().selected();
        result = co_await loadOnce(&dropped);
    }
    if (!self) co_return false;
    // These fields are set before loadEnded, because the waiters it wakes read them. After the
    // signal this coroutine uses locals only.
    lastLoadEngine_ = engine;
    lastResult_ = result;
    hasLastLoad_ = true;
    loading_ = false;
    emit loadEnded();
    co_return result && SelectionGuard::sameEngine(engine, guard.asked());
}

// Has three outcomes: true for a new list, false for a failure that set the error state, and false
// with `*dropped` set when the caller must load again. `dropped` points into the caller's frame,
// which lives on because the caller awaits this task.
QCoro::Task<bool> FetchRemoteList::loadOnce(bool* dropped) {
    QPointer<FetchRemoteList> self(this);
    const SelectionGuard guard;
    *dropped = false;
    QStringList names;
    try {
        names = co_await API::fetchRemoteItems();
    } catch (const std::exception& e) {
        if (!self) co_return false;
        if (!guard.stillSelected()) {
            *dropped = true;
            co_return false;
        }
        // remoteItems_ is not touched, so the list of the last successful load stays readable in
        // the error state.
        _setState(RemoteListState::error);
        co_return false;
    }
    if (!self) co_return false;
    QList<RemoteItemRef> items;
    if (!names.isEmpty() && guard.stillSelected()) {
        // The first loop starts the requests and the second awaits them in the order of the names,
        // so they overlap while each reply stays matched to its name.
        std::vector<QCoro::Task<Json>> requests;
        requests.reserve(std::size_t(names.size()));
        for (const QString& name : names) {
            try {
                requests.push_back(API::fetchRemoteDetails(name));
            } catch (const std::exception&) {
                // Fills the slot so that requests[i] still belongs to names[i]; an empty object
                // has no "remoteName", so no item comes of it.
                requests.push_back([]() -> QCoro::Task<Json> { co_return Json::object(); }());
            }
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            try {
                const Json config = co_await std::move(requests[std::size_t(i)]);
                if (RemoteItemRef item = _createRemoteItem(names.at(i), config)) items << item;
            } catch (const std::exception&) {
                // this remote is left out
            }
        }
        if (!self) co_return false;
    }
    if (!guard.stillSelected()) {
        dprint::appLogDebug(QStringLiteral("fetchAllRemoteDetails - dropped the remotes of an engine no longer selected"));
        *dropped = true;
        co_return false;
    }
    _sortRemoteItems(items);
    // Replaced before the state changes, so a listener of stateChanged already reads the new list.
    remoteItems_ = items;
    _setState(RemoteListState::success);
    // The task shares the items by pointer with remoteItems_, so capabilities appear in the list
    // as they arrive, after success has been reported.
    task::startDetached(_fetchAllRemoteFeatures(items), "fetchAllRemoteFeatures");
    co_return true;
}

QCoro::Task<void> FetchRemoteList::fetchFsInfo(RemoteItemRef item) {
    if (!item || item->fsInfo) co_return;
    const SelectionGuard guard;
    std::optional<RemoteFsInfo> info = co_await API::getFsInfo(item->name);
    // Without a reply fsInfo stays unset, and a later call asks again.
    if (info && guard.stillSelected()) item->fsInfo = std::move(info);
}

QCoro::Task<void> FetchRemoteList::_fetchAllRemoteFeatures(QList<RemoteItemRef> items) {
    std::vector<QCoro::Task<void>> fetches;
    fetches.reserve(std::size_t(items.size()));
    for (const RemoteItemRef& item : items) fetches.push_back(fetchFsInfo(item));
    for (auto& fetch : fetches) {
        try {
            co_await std::move(fetch);
        } catch (const std::exception&) {
            // the remote keeps no capabilities
        }
    }
}

RemoteItemRef FetchRemoteList::_createRemoteItem(const QString&, const Json& config) {
    if (!config.is_object()) return nullptr;
    const std::optional<QString> remoteName = textOf(config, "remoteName");
    if (!remoteName || remoteName->isEmpty()) return nullptr;
    RemoteItem::Args args;
    args.provider = textOf(config, "provider").value_or(QString());
    args.options = config;
    return std::make_shared<RemoteItem>(*remoteName, textOf(config, "type").value_or(QStringLiteral("unknown")),
                                        std::move(args));
}

void FetchRemoteList::_sortRemoteItems(QList<RemoteItemRef>& items) {
    // For example, the alias "zeta", a drive "beta" and an s3 remote "Alpha" come out as zeta,
    // Alpha, beta.
    std::stable_sort(items.begin(), items.end(), [](const RemoteItemRef& a, const RemoteItemRef& b) {
        const bool aliasA = a->remoteType.toLower() == QLatin1String("alias");
        const bool aliasB = b->remoteType.toLower() == QLatin1String("alias");
        if (aliasA != aliasB) return aliasA;
        return a->name < b->name;  // QString compares UTF-16 code units
    });
}

RemoteItemRef FetchRemoteList::getRemoteItem(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    const QString bare = name.endsWith(QLatin1Char(':')) ? name.chopped(1) : name;
    for (const RemoteItemRef& item : remoteItems_)
        if (item->name == bare) return item;
    return nullptr;
}

std::optional<QString> FetchRemoteList::getRemoteType(const QString& name) const {
    const RemoteItemRef item = getRemoteItem(name);
    if (!item) return std::nullopt;
    if (item->remoteType != QLatin1String("alias")) return item->remoteType;
    const std::optional<QString> target = item->getTextOption(QStringLiteral("remote"));
    if (!target) return std::nullopt;
    const QString remotePart = rclone_path::getFsAndPath(*target).first;
    if (isLocalTarget(remotePart, false)) return QStringLiteral("local");
    const RemoteItemRef targetItem = getRemoteItem(remotePart);
    if (!targetItem) return std::nullopt;
    // One step only: an alias that points to another alias answers "alias".
    return targetItem->remoteType;
}

RemoteItemRef FetchRemoteList::resolveRemoteItem(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    const RemoteItemRef item = getRemoteItem(name);
    if (!item || item->remoteType != QLatin1String("alias")) return item;
    const std::optional<QString> target = item->getTextOption(QStringLiteral("remote"));
    if (!target || target->isEmpty()) return nullptr;
    const auto [remotePart, path] = rclone_path::getFsAndPath(*target);
    if (isLocalTarget(remotePart, true)) {
        RemoteItem::Args args;
        args.isLocal = true;
        args.options = Json{{"path", toStd(path)}};
        // This item is made anew on each call and is not in remoteItems_, so getRemoteItem does
        // not find it.
        return std::make_shared<RemoteItem>(remotePart, QStringLiteral("local"), std::move(args));
    }
    return getRemoteItem(remotePart);
}

bool FetchRemoteList::isDropboxBusiness(const QString& name) const {
    const RemoteItemRef item = getRemoteItem(name);
    return item && item->remoteType.toLower() == QLatin1String("dropbox") &&
           item->getTextOption(QStringLiteral("dropbox_business")) == QStringLiteral("true");
}
