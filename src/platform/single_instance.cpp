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

bool SingleInstance::tryAcquire() {
    if (lock_ && lock_->isLocked()) return true;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    lock_ = std::make_unique<QLockFile>(path_);
    lock_->setStaleLockTime(0);  // only the owner's death makes a lock stale
    return lock_->tryLock(0);
}
