#pragma once
// The kind of an engine job group, with the text that the transfer list shows and the database stores.

#include <QList>
#include <QString>

// In this order; `delete_` is the delete kind ("delete" is taken by the language).
enum class JobGroupType { none, copy, move, download, delete_, sync, newFolder, rename, upload };

namespace job_group_type {
// Every kind, in declared order.
const QList<JobGroupType>& values();
// "None", "Copy", "Move", "Download", "Delete", "Sync", "New Folder", "Rename", "Upload".
QString displayName(JobGroupType type);
// True for "Copy", "Move", "Download", "Upload" and "Sync": the kinds that show progress.
bool showProgress(const QString& displayName);
}  // namespace job_group_type
