/*
 * Turns saved mounts into requests to the engine and compares them with the mounts the engine
 * reports. The request builders read nullable database fields and put a fallback in place of a
 * null or unreadable value. The mount and unmount coroutines log an exception as a failure, return
 * a plain bool and then schedule one shared rebuild callback, whatever the outcome.
 * configuredMounts goes the other way: it fetches the engine's list, pairs it with the saved rows
 * through matches and corrects their statuses. The only state here is the callback and its delay.
 */
#include "view/mount_and_sync/mount_util.h"

#include <QDialog>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "util/dprint.h"
#include "util/ui/dlg_util.h"

namespace mount_util {
namespace {
// Returns a reference to one function-local slot, so the setter and the timer share the same
// callback, and it is constructed on first use.
std::function<void()>& afterChange() {
    static std::function<void()> f;
    return f;
}
int& rebuildDelay() {
    static int ms = 1000;
    return ms;
}

// The rebuild after the next frame, then the delay.
void scheduleRebuild() {
    // The outer timer waits for the next pass of the event loop and the inner one then reads the
    // delay. The callback is looked up only when it fires, so an unset one is skipped. Two changes
    // in a row give two rebuilds.
    QTimer::singleShot(0, [] {
        QTimer::singleShot(rebuildDelay(), [] {
            if (afterChange()) afterChange()();
        });
    });
}

// The whole trimmed text must be a decimal number: " 60 " gives 60, while "1h" or an empty text
// gives the fallback. Negative numbers pass.
qint64 integerOr(const std::optional<QString>& text, qint64 fallback) {
    if (!text) return fallback;
    bool ok = false;
    const qint64 v = text->trimmed().toLongLong(&ok);
    return ok ? v : fallback;
}

// A permission text such as "777" is octal; none when it is not.
std::optional<qint64> permissionsOf(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    bool ok = false;
    // Base 8 turns "777" into 511, while "888" fails to parse. The upper bound 07777 leaves room
    // for the three special bits above the nine permission bits.
    const qint64 v = text->trimmed().toLongLong(&ok, 8);
    if (!ok || v < 0 || v > 07777) return std::nullopt;
    return v;
}

bool flag(const DbField<bool>& f) { return f.value().value_or(false); }
}  // namespace

void setAfterMountChange(std::function<void()> rebuild) { afterChange() = std::move(rebuild); }
void setRebuildDelayForTests(int ms) { rebuildDelay() = ms; }

QString fsOf(const Mount& mount) {
    return mount.remoteName.value().value_or(QString()) + QLatin1Char(':') + mount.remotePath.value().value_or(QString());
}

Json mountOptOf(const Mount& mount) {
    Json o = Json::object();
    o["VolumeName"] = mount.volumeName.value().value_or(QString()).toStdString();
    o["NetworkMode"] = flag(mount.networkMode);
    o["AllowOther"] = flag(mount.allowOther);
    o["AllowNonEmpty"] = flag(mount.allowNonEmpty);
    return o;
}

Json vfsOptOf(const Mount& mount) {
    Json o = Json::object();
    o["CacheMode"] = mount.vfsCacheMode.value().value_or(QStringLiteral("off")).toStdString();
    o["CacheMaxSize"] = integerOr(mount.vfsCacheMaxSize.value(), kDefaultCacheMaxSize);
    o["CacheMaxAge"] = integerOr(mount.vfsCacheMaxAge.value(), kDefaultCacheMaxAgeNs);
    o["DirCacheTime"] = integerOr(mount.vfsDirCacheTime.value(), kDefaultDirCacheTimeNs);
    o["ReadOnly"] = flag(mount.readOnly);
    // An absent or invalid permission leaves its key out of the request, unlike the numbers above,
    // which are sent with a fallback.
    if (const auto dirs = permissionsOf(mount.vfsDirPerms.value())) o["DirPerms"] = *dirs;
    if (const auto files = permissionsOf(mount.vfsFilePerms.value())) o["FilePerms"] = *files;
    return o;
}

bool matches(const Mount& saved, const MountPoint& engine) {
    static const QRegularExpression braces(QStringLiteral("\\{[^}]*\\}"));
    if (engine.mountPoint != saved.mountPoint.value().value_or(QString())) return false;
    QString fs = engine.fs;
    fs.remove(braces);
    const QString name = saved.remoteName.value().value_or(QString());
    // Null and empty both mean the root. The leading slash is then cut, so a root mount of "nas"
    // matches "nas:" and "nas:/", and "/docs" matches "nas:docs" and "nas:/docs".
    QString path = saved.remotePath.value().value_or(QStringLiteral("/"));
    if (path.isEmpty()) path = QStringLiteral("/");
    const QString withoutSlash = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    return fs == name + QLatin1Char(':') + withoutSlash || fs == name + QStringLiteral(":/") + withoutSlash;
}

// The mount and options are taken by value because the coroutine still needs them after it
// suspends.
QCoro::Task<bool> mountRemote(Mount mount, QWidget* context, StateScope* scope, MountOptionsArg options) {
    const QString name = mount.remoteName.value().value_or(QString());
    const QString point = mount.mountPoint.value().value_or(QString());
    const QString type = mount.mountCmdType.value().value_or(QString());
    if (name.isEmpty() || point.isEmpty() || type.isEmpty()) co_return false;
    LoadingDialogHandle loading;
    if (options.showLoading) loading = dlg_util::showLoadingDialog();
    Q_UNUSED(context);
    bool ok = false;
    try {
        ok = co_await API::mount(fsOf(mount), point, type, mountOptOf(mount), vfsOptOf(mount), scope);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("mount/mount failed: ") + QString::fromUtf8(e.what()));
    }
    if (loading) dlg_util::hideLoadingDialog(loading);
    scheduleRebuild();
    co_return ok;
}

QCoro::Task<bool> unmountRemote(std::optional<QString> mountPoint, StateScope* scope) {
    if (!mountPoint || mountPoint->isEmpty()) co_return false;
    bool ok = false;
    try {
        ok = co_await API::unmount(*mountPoint, scope);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("mount/unmount failed: ") + QString::fromUtf8(e.what()));
    }
    scheduleRebuild();
    co_return ok;
}

QCoro::Task<bool> unmountAllRemotes(StateScope* scope) {
    bool ok = false;
    try {
        ok = co_await API::unmountAllActiveMounts(scope);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("mount/unmountall failed: ") + QString::fromUtf8(e.what()));
    }
    scheduleRebuild();
    co_return ok;
}

QCoro::Task<QList<Mount>> configuredMounts() {
    // An unset list means the engine gave no answer; an empty one means nothing is mounted, and
    // turns each "mounted" row into "unmounted".
    std::optional<QList<MountPoint>> engineMounts;
    if (ConnectionController::instance().selected()) {
        try {
            engineMounts = co_await API::fetchMountListIfAnswered();
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("mount/listmounts failed: ") + QString::fromUtf8(e.what()));
        }
    }
    const QString selected = ConnectionController::instance().selectedConnectionInfo();
    QList<Mount> mine;
    for (Mount& m : co_await Mount::getAll())
        if (m.rcloneInfo.value().value_or(QString()) == selected) mine << m;
    // Without the engine's list nothing is known about what is mounted: the statuses stay.
    if (!engineMounts) co_return mine;
    for (Mount& m : mine) {
        const QString before = m.status.value().value_or(QString());
        bool mounted = false;
        for (const MountPoint& e : *engineMounts)
            if (matches(m, e)) {
                mounted = true;
                break;
            }
        QString now = before;
        // Only "mounted" can fall back to "unmounted". A row in "error" that the engine does not
        // list keeps its error.
        if (mounted) now = QStringLiteral("mounted");
        else if (before == QLatin1String("mounted")) now = QStringLiteral("unmounted");
        if (now == before) continue;
        m.status.set(now);
        if (now != QLatin1String("error")) m.lastError.setNull();
        // The database write runs detached, so the returned list already carries the new status
        // while the table may still lag. A row without an id changes in memory only.
        if (const auto id = m.id.value()) task::startDetached(Mount::updateStatus(*id, now), "mount status");
    }
    co_return mine;
}
}  // namespace mount_util
