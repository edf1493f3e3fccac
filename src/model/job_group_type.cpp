/*
 * Lists the job kinds and turns each into its display text. The progress check works on that text
 * and not on the enum value, so the two functions have to keep the same spelling.
 */
#include "model/job_group_type.h"

namespace job_group_type {
const QList<JobGroupType>& values() {
    // Written out by hand, so a kind added to the enum has to be added here too.
    static const QList<JobGroupType> all{JobGroupType::none,    JobGroupType::copy,      JobGroupType::move,
                                         JobGroupType::download, JobGroupType::delete_,  JobGroupType::sync,
                                         JobGroupType::newFolder, JobGroupType::rename, JobGroupType::upload};
    return all;
}

QString displayName(JobGroupType type) {
    switch (type) {
        case JobGroupType::none: return QStringLiteral("None");
        case JobGroupType::copy: return QStringLiteral("Copy");
        case JobGroupType::move: return QStringLiteral("Move");
        case JobGroupType::download: return QStringLiteral("Download");
        case JobGroupType::delete_: return QStringLiteral("Delete");
        case JobGroupType::sync: return QStringLiteral("Sync");
        case JobGroupType::newFolder: return QStringLiteral("New Folder");
        case JobGroupType::rename: return QStringLiteral("Rename");
        case JobGroupType::upload: return QStringLiteral("Upload");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

// The comparison is exact and case-sensitive: "Copy" gives true, "copy" and "New Folder" give
// false.
bool showProgress(const QString& name) {
    return name == QLatin1String("Copy") || name == QLatin1String("Move") || name == QLatin1String("Download") ||
           name == QLatin1String("Upload") || name == QLatin1String("Sync");
}
}  // namespace job_group_type
