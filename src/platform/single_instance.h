#pragma once
// Single-instance detection: a lock file in the user's runtime folder, held for the life of the main
// instance. A lock left by a process that has ended is taken over.

#include <QString>
#include <memory>

class QLockFile;

class SingleInstance {
public:
    // The lock file ("tidewell.lock" in the runtime folder, else in the temporary folder).
    static QString defaultLockPath();
    explicit SingleInstance(QString lockPath = defaultLockPath());
    ~SingleInstance();
    // True when this process now holds the lock, i.e. no other main instance runs.
    bool tryAcquire();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};
