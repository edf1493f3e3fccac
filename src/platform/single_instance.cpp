#include "platform/single_instance.h"

#include <QDir>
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
    case QLockFile::LockFailedError:
        return Result::heldByAnother;
    case QLockFile::PermissionError:
        error_ = QStringLiteral("the folder does not allow it");
        return Result::failed;
    default:
        error_ = QStringLiteral("the file could not be written (is the folder full?)");
        return Result::failed;
    }
}
