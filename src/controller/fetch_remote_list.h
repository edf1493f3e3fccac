#pragma once
// The remotes of the selected engine, one cached list for the whole process, with a load state that screens
// watch. A reload lists the names, asks for every remote's configuration at once, sorts the list (aliases
// first), and then fetches each remote's capabilities in the background.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "base/json.h"
#include "base/state_scope.h"
#include "model/connection_info.h"
#include "model/remote_item.h"

enum class RemoteListState { initial, loading, success, error };
// "RemoteListState." and the value's name.
QString remoteListStateText(RemoteListState state);

class FetchRemoteList : public QObject {
    Q_OBJECT
public:
    static FetchRemoteList& instance();
    static void resetForTests();

    RemoteListState state() const { return state_; }
    // A copy of the list.
    QList<RemoteItemRef> remoteItemList() const { return remoteItems_; }

    // Reloads the list from the selected engine; true when the state is `success` afterwards. Asked for while
    // a reload of the same engine runs, it waits for that one and reports its result. A reload whose engine
    // was replaced by another selection meanwhile is dropped (the list is loaded again from the engine
    // selected now) and reports false.
    QCoro::Task<bool> fetchAllRemoteDetails();

    // By name, with or without one trailing ":".
    RemoteItemRef getRemoteItem(const QString& name) const;
    // The remote's type; an alias answers its target's type ("local" for a local path).
    std::optional<QString> getRemoteType(const QString& name) const;
    // The remote itself, or for an alias the remote (or a local root item) that it points to.
    RemoteItemRef resolveRemoteItem(const QString& name) const;
    bool isDropboxBusiness(const QString& name) const;
    // Fetches the item's file-system information once; a reply for an engine no longer selected is dropped.
    static QCoro::Task<void> fetchFsInfo(RemoteItemRef item);

    // An item of a remote's configuration; none without a non-empty "remoteName".
    static RemoteItemRef _createRemoteItem(const QString& name, const Json& config);
    // Aliases first, then by name (character codes, so upper case comes before lower case).
    static void _sortRemoteItems(QList<RemoteItemRef>& items);

signals:
    void stateChanged();
    void loadEnded();

private:
    FetchRemoteList();
    void _setState(RemoteListState state);
    // One load from the engine selected now; false when it was dropped because the selection changed.
    QCoro::Task<bool> loadOnce(bool* dropped);
    // Fetches the file-system information (features, hashes) of every item, all at once.
    QCoro::Task<void> _fetchAllRemoteFeatures(QList<RemoteItemRef> items);

    QList<RemoteItemRef> remoteItems_;
    RemoteListState state_ = RemoteListState::initial;
    bool loading_ = false;
    // The engine and result of the last load that ran to its end.
    ConnectionRef lastLoadEngine_;
    bool lastResult_ = false;
    bool hasLastLoad_ = false;
};

inline const Provider<FetchRemoteList> fetchRemoteListProvider{
    .name = "fetchRemoteListProvider", .create = nullptr, .shared = [] { return &FetchRemoteList::instance(); }};
