#include "platform/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

QString SingleInstance::defaultLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QStringLiteral("/tidewell.lock");
}

SingleInstance::SingleInstance(QString lockPath) : path_(std::move(lockPath)) {}
SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::acquire() {
    if (lock_ && lock_->isLocked()) return Result::acquired;
    error_.clear();
    QDir().mkpath(QFileInfo(path_).absolutePath());
    lock_ = std::make_unique<QLockFile>(path_);
    lock_->setStaleLockTime(0);  // only the owner's death makes a lock stale
    if (lock_->tryLock(0)) return Result::acquired;
    switch (lock_->error()) {
    case QLockFile::LockFailedError: {
        // A lock that names no process (empty, cut short or unreadable) names no instance of ours: it is
        // stale. One that names a process is taken over by QLockFile once that process has ended.
        qint64 pid = 0;
        QString host, app;
        if (lock_->getLockInfo(&pid, &host, &app) && pid > 0) return Result::heldByAnother;
        if (lock_->removeStaleLockFile() && lock_->tryLock(0)) return Result::acquired;
        if (lock_->error() == QLockFile::LockFailedError && lock_->getLockInfo(&pid, &host, &app) && pid > 0)
            return Result::heldByAnother;  // another start took it in the meantime
        error_ = QStringLiteral("the lock file names no running instance and cannot be replaced");
        return Result::failed;
    }
    case QLockFile::PermissionError:
        error_ = QStringLiteral("the folder does not allow it");
        return Result::failed;
    default:
        error_ = QStringLiteral("the file could not be written (is the folder full?)");
        return Result::failed;
    }
}
