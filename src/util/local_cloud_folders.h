#pragma once
// The folders that cloud-sync clients (Google Drive, Dropbox, OneDrive, iCloud Drive) keep on this machine,
// found from the user's profile folder. They become further roots of the local-disk tab.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

enum class CloudFolderType { googleDrive, dropbox, oneDrive, iCloud };

// "Google Drive", "Dropbox", "OneDrive", "iCloud Drive".
QString cloudFolderTypeLabel(CloudFolderType type);
// The engine's remote type of the cloud: "drive", "dropbox", "onedrive", "iclouddrive".
QString cloudFolderTypeRemoteType(CloudFolderType type);

struct CloudFolder {
    CloudFolderType type;
    QStringList displayName;  // one per path when there are paths
    QStringList path;         // existing folders only, shortest first
    QString toString() const;
};

namespace local_cloud_folders {
// One entry per type, in type order. The profile folder is the environment variable "USERPROFILE" (matched
// without regard to case); `environment` replaces the process environment (tests).
QList<CloudFolder> getLocalCloudFolders(const std::function<QString(const QString&)>& environment = {});
// The full paths of the direct subfolders of `folder` whose base name begins with `prefix` (case-sensitive),
// in listing order; none when the folder is not given or does not exist.
QStringList _findPrefixedDirs(const QString& folder, const QString& prefix);
}  // namespace local_cloud_folders
