#pragma once
// The operating system's credential store (QtKeychain: the Secret Service on Linux, the Credential Manager
// on Windows), read only to move values that older versions kept there. Tests install MemoryCredentialStore.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

struct CredentialRead {
    enum class Status { found, notFound, failed };
    Status status = Status::notFound;
    QString value;  // when found
    QString error;  // when failed
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<CredentialRead> read(QString key) = 0;
    // Answers whether the entry is gone (also when there was none).
    virtual QCoro::Task<bool> remove(QString key) = 0;

    // The process-wide store: the system's unless a test installed another.
    static CredentialStore& instance();
    // Installs `store` (not owned) until called again with nullptr.
    static void setInstanceForTests(CredentialStore* store);
};

// The system's store under the service name "tidewell".
class KeychainCredentialStore : public CredentialStore {
public:
    QCoro::Task<CredentialRead> read(QString key) override;
    QCoro::Task<bool> remove(QString key) override;
};

// A store in memory; it can be told to fail like a store that is locked or missing.
class MemoryCredentialStore : public CredentialStore {
public:
    QHash<QString, QString> entries;
    bool failReads = false;
    bool failRemoves = false;

    QCoro::Task<CredentialRead> read(QString key) override;
    QCoro::Task<bool> remove(QString key) override;
};
