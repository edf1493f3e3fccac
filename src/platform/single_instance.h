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
    enum class Result {
        acquired,       // this process holds the lock: no other main instance runs
        heldByAnother,  // another main instance runs
        failed,         // the lock file cannot be made (read-only or full folder): nothing is known
    };
    Result acquire();
    // True when this process now holds the lock.
    bool tryAcquire() { return acquire() == Result::acquired; }
    // Why the last acquire failed.
    const QString& errorString() const { return error_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
};
