#pragma once
// A mount record as the mount dialog saves one, for the tests that store mounts.

#include <QString>
#include <optional>

#include "db/mount.h"

namespace test_support {

// A "mount" of `remote`:`path` at `point` for the connection `info` (its key), in `status`.
inline Mount savedMount(const QString& info, const QString& remote, std::optional<QString> path, const QString& point,
                        const QString& status = QStringLiteral("configured")) {
    Mount m;
    m.rcloneInfo.set(info);
    m.remoteName.set(remote);
    m.remotePath.set(std::move(path));
    m.mountPoint.set(point);
    m.mountCmdType.set(QStringLiteral("mount"));
    m.status.set(status);
    return m;
}

}  // namespace test_support
