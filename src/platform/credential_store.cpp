/*
 * Reads and removes single entries of a credential store through coroutines, either in the
 * operating system's store or in a hash held in memory. instance() hands out the store a test has
 * installed, or else the system's. A keychain operation runs as one job that lives in the
 * coroutine's frame, and once its finished signal has come, the job's error code is turned into a
 * status or a bool.
 */
#include "platform/credential_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("tidewell");

CredentialStore*& installedStore() {
    static CredentialStore* store = nullptr;
    return store;
}
}  // namespace

CredentialStore& CredentialStore::instance() {
    static KeychainCredentialStore system;
    return installedStore() ? *installedStore() : system;
}

void CredentialStore::setInstanceForTests(CredentialStore* store) { installedStore() = store; }

QCoro::Task<CredentialRead> KeychainCredentialStore::read(QString key) {
    QKeychain::ReadPasswordJob job(kService);
    // The job is a local of this coroutine; if it also deleted itself after finishing, it would be
    // destroyed twice.
    job.setAutoDelete(false);
    job.setKey(key);
    // Listen before starting: a store that is not there can finish at once.
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
    CredentialRead result;
    if (job.error() == QKeychain::NoError) {
        result.status = CredentialRead::Status::found;
        result.value = job.textData();
    } else if (job.error() == QKeychain::EntryNotFound) {
        result.status = CredentialRead::Status::notFound;
    } else {
        result.status = CredentialRead::Status::failed;
        result.error = job.errorString();
    }
    co_return result;
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString key) {
    QKeychain::DeletePasswordJob job(kService);
    job.setAutoDelete(false);
    job.setKey(key);
    // Listen before starting: a store that is not there can finish at once.
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
    // A missing entry counts as removed, so a removal can be repeated.
    co_return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}

QCoro::Task<CredentialRead> MemoryCredentialStore::read(QString key) {
    CredentialRead result;
    // A set flag wins over an entry that is present. For an absent key the status keeps its
    // default, notFound.
    if (failReads) {
        result.status = CredentialRead::Status::failed;
        result.error = QStringLiteral("The credential store is locked");
    } else if (auto it = entries.constFind(key); it != entries.constEnd()) {
        result.status = CredentialRead::Status::found;
        result.value = *it;
    }
    co_return result;
}

QCoro::Task<bool> MemoryCredentialStore::remove(QString key) {
    if (failRemoves) co_return false;
    entries.remove(key);
    co_return true;
}
