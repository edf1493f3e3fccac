#pragma once
// One saved mount: a row of the table "mounts". Every operation catches its errors and returns a neutral
// value (an empty list, none, -1 or nothing).

#include <QCoroTask>
#include <QList>
#include <optional>

#include "db/db_record.h"

class Mount {
public:
    static inline const QString kTable = QStringLiteral("mounts");

    Mount() { status.set(QStringLiteral("configured")); }

    DbField<qint64> id{"id"};
    DbField<QString> rcloneInfo{"rcloneInfo"};  // the owning connection's key
    DbField<QString> remoteName{"remoteName"};
    DbField<QString> remotePath{"remotePath"};
    DbField<QString> mountPoint{"mountPoint"};
    DbField<QString> mountCmdType{"mountCmdType"};
    DbField<QString> volumeName{"volumeName"};
    DbField<bool> networkMode{"networkMode"};
    DbField<bool> allowOther{"allowOther"};
    DbField<bool> allowNonEmpty{"allowNonEmpty"};
    DbField<QString> vfsCacheMode{"vfsCacheMode"};
    DbField<QString> vfsCacheMaxSize{"vfsCacheMaxSize"};
    DbField<QString> vfsCacheMaxAge{"vfsCacheMaxAge"};
    DbField<QString> vfsDirCacheTime{"vfsDirCacheTime"};
    DbField<bool> readOnly{"readOnly"};
    DbField<QString> vfsFilePerms{"vfsFilePerms"};
    DbField<QString> vfsDirPerms{"vfsDirPerms"};
    DbField<QString> status{"status"};  // "configured", "mounted", "unmounted" or "error"
    DbField<QString> lastError{"lastError"};
    DbField<bool> autoMount{"autoMount"};

    template <class Self>
    static auto fields(Self& r) {
        return std::tie(r.id, r.rcloneInfo, r.remoteName, r.remotePath, r.mountPoint, r.mountCmdType, r.volumeName,
                        r.networkMode, r.allowOther, r.allowNonEmpty, r.vfsCacheMode, r.vfsCacheMaxSize,
                        r.vfsCacheMaxAge, r.vfsDirCacheTime, r.readOnly, r.vfsFilePerms, r.vfsDirPerms, r.status,
                        r.lastError, r.autoMount);
    }
    QString toString() const;

    static QCoro::Task<QList<Mount>> getAll();
    static QCoro::Task<std::optional<Mount>> getMount(qint64 id);
    // Stores "configured" as the status when it is null; the row id, -1 on failure.
    static QCoro::Task<qint64> insert(Mount mount);
    // Whether a row was changed or removed (false on a database error or when no row has the id).
    static QCoro::Task<bool> update(Mount mount);
    static QCoro::Task<bool> delete_(qint64 id);
    static QCoro::Task<std::optional<Mount>> findByMountConfig(QString rcloneInfo, QString remoteName,
                                                               QString remotePath, QString mountPoint);
    // Sets the status; lastError becomes errorDetails when given, NULL for a status other than "error", and
    // is kept for "error" without details.
    static QCoro::Task<void> updateStatus(qint64 id, QString status, std::optional<QString> errorDetails = std::nullopt);
};
