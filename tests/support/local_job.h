#pragma once
// A saved job between two folders of the engine's machine, as the job wizard stores one.

#include <QString>

#include "base/json.h"
#include "db/job.h"

namespace test_support {

inline Job localJob(const QString& title, qint64 type, const QString& src, const QString& dst, const Json& doc) {
    Job job;
    job.title.set(title);
    job.type.set(type);
    job.srcRemote.set(QStringLiteral("/"));
    job.srcPath.set(src);
    job.dstRemote.set(QStringLiteral("/"));
    job.dstPath.set(dst);
    job.configJson.set(dumpJson(doc));
    job.isChildJob.set(QStringLiteral("false"));
    return job;
}

}  // namespace test_support
