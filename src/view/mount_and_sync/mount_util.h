#pragma once
// The mount service: turns saved mounts into the engine's mount requests and keeps their statuses in step
// with what the selected engine has mounted. It keeps no state; the engine holds the truth.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "base/json.h"
#include "db/mount.h"
#include "model/mount_options.h"

class QWidget;
class StateScope;

namespace mount_util {
// The fallbacks of the cache numbers, in the engine's units (nanoseconds, bytes).
inline constexpr qint64 kDefaultCacheMaxAgeNs = 3600000000000;  // one hour
inline constexpr qint64 kDefaultDirCacheTimeNs = 60000000000;   // one minute
inline constexpr qint64 kDefaultCacheMaxSize = -1;              // no limit

struct MountOptionsArg {
    bool showLoading = false;  // a progress dialog while the engine works
};

// What runs after every mount, unmount and unmount-all: the tray rebuild (start-up sets it).
void setAfterMountChange(std::function<void()> rebuild);
// How long after a change the rebuild runs (1 s; tests shorten it).
void setRebuildDelayForTests(int ms);

// The "fs" text of a saved mount: remote name, ":" and the remote path as saved.
QString fsOf(const Mount& mount);
// The "mountOpt" and "vfsOpt" objects of a saved mount.
Json mountOptOf(const Mount& mount);
Json vfsOptOf(const Mount& mount);
// Whether the engine's mount `engine` is the saved mount (the engine's fs with every "{...}" removed).
bool matches(const Mount& saved, const MountPoint& engine);

// True when the engine mounted it. A mount without remote name, mount point or mount type is not sent.
QCoro::Task<bool> mountRemote(Mount mount, QWidget* context, StateScope* scope, MountOptionsArg options = {});
// True when the engine unmounted it; an empty mount point sends nothing.
QCoro::Task<bool> unmountRemote(std::optional<QString> mountPoint, StateScope* scope);
QCoro::Task<bool> unmountAllRemotes(StateScope* scope);
// The saved mounts of the selected connection, in table order, with their statuses brought up to date from
// the engine's list of mounts. When that list cannot be had, the statuses stay as they are.
QCoro::Task<QList<Mount>> configuredMounts();
}  // namespace mount_util
