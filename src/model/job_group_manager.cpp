/*
 * Keeps one hash of shared job group references. The coroutine methods wait for the lock and hold
 * its guard until they return, so they run one after another, while the lookup without waiting
 * reads the hash directly. A lookup hands out the stored reference itself, so removing an entry
 * drops only the manager's hold on the group.
 */
#include "model/job_group_manager.h"

JobGroupManager& jobGroupManager() {
    static JobGroupManager instance;
    return instance;
}

QCoro::Task<JobGroupInfoRef> JobGroupManager::getJobGroupInfo(QString jobGroupIdString) {
    AsyncLock::Guard guard = co_await _lock.lock();
    JobGroupInfoRef group = _jobGroups.value(jobGroupIdString);
    co_return group;
}

JobGroupInfoRef JobGroupManager::getJobGroupInfoNoWait(const QString& jobGroupIdString) const {
    return _jobGroups.value(jobGroupIdString);
}

QCoro::Task<void> JobGroupManager::addJobGroupInfo(JobGroupInfoRef group) {
    AsyncLock::Guard guard = co_await _lock.lock();
    // The key is read from the group, so a null reference has to be left out.
    if (group) _jobGroups.insert(group->jobGroupIdString, group);
}

// The arguments are taken by value because the coroutine can be suspended at the lock after the
// caller's own variables are gone.
QCoro::Task<void> JobGroupManager::addOrUpdateJobGroupInfo(QString dstRemote, bool visible, QString jobGroupIdString,
                                                           JobGroupType jobGroupType, QString srcRemote,
                                                           QDateTime startTime) {
    AsyncLock::Guard guard = co_await _lock.lock();
    auto group = std::make_shared<JobGroupInfo>(srcRemote, QString(), dstRemote, QString(), jobGroupIdString,
                                                jobGroupType, startTime, visible);
    _jobGroups.insert(jobGroupIdString, std::move(group));
}

QCoro::Task<void> JobGroupManager::removeJobGroupInfo(QString jobGroupIdString) {
    AsyncLock::Guard guard = co_await _lock.lock();
    _jobGroups.remove(jobGroupIdString);
}

QCoro::Task<void> JobGroupManager::removeAllJobGroupInfos() {
    AsyncLock::Guard guard = co_await _lock.lock();
    _jobGroups.clear();
}
