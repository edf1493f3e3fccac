#pragma once
// The process-wide job groups by group name ("job/<number>"). Every change and every locked lookup is
// ordered by one first-in first-out asynchronous lock.

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>

#include "base/async_lock.h"
#include "model/job_group_info.h"

class JobGroupManager {
public:
    QCoro::Task<JobGroupInfoRef> getJobGroupInfo(QString jobGroupIdString);
    // The same lookup without the lock, for screens that look up while they build.
    JobGroupInfoRef getJobGroupInfoNoWait(const QString& jobGroupIdString) const;
    // Stores the group under its name, replacing any group of that name.
    QCoro::Task<void> addJobGroupInfo(JobGroupInfoRef group);
    // Stores a new group (paths "", counters zero) under the name, replacing any group of that name.
    QCoro::Task<void> addOrUpdateJobGroupInfo(QString dstRemote, bool visible, QString jobGroupIdString,
                                              JobGroupType jobGroupType, QString srcRemote, QDateTime startTime);
    QCoro::Task<void> removeJobGroupInfo(QString jobGroupIdString);
    QCoro::Task<void> removeAllJobGroupInfos();

private:
    QHash<QString, JobGroupInfoRef> _jobGroups;
    AsyncLock _lock;
};

// The one instance, made on first use.
JobGroupManager& jobGroupManager();
