/*
 * Looks for existing cloud-sync folders and returns one CloudFolder per type, with empty lists for
 * a type that has none. getLocalCloudFolders first settles the profile folder, then gathers
 * candidate paths type by type, keeps those that are directories, sorts them and names them.
 * _findPrefixedDirs supplies the candidates for clients whose folder name can carry a suffix.
 */
#include "util/local_cloud_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <algorithm>

QString cloudFolderTypeLabel(CloudFolderType type) {
    switch (type) {
        case CloudFolderType::googleDrive: return QStringLiteral("Google Drive");
        case CloudFolderType::dropbox: return QStringLiteral("Dropbox");
        case CloudFolderType::oneDrive: return QStringLiteral("OneDrive");
        case CloudFolderType::iCloud: return QStringLiteral("iCloud Drive");
    }
    return {};
}

QString cloudFolderTypeRemoteType(CloudFolderType type) {
    switch (type) {
        case CloudFolderType::googleDrive: return QStringLiteral("drive");
        case CloudFolderType::dropbox: return QStringLiteral("dropbox");
        case CloudFolderType::oneDrive: return QStringLiteral("onedrive");
        case CloudFolderType::iCloud: return QStringLiteral("iclouddrive");
    }
    return {};
}

QString CloudFolder::toString() const {
    // Indexed by the enumerator's number, so the entries must stay in the order of
    // CloudFolderType, and a new type needs an entry here or the lookup reads past the array.
    static const char* names[] = {"googleDrive", "dropbox", "oneDrive", "iCloud"};
    return QStringLiteral("CloudFolder(type: ") + QLatin1String(names[int(type)]) + QStringLiteral(", displayName: [") +
           displayName.join(QStringLiteral(", ")) + QStringLiteral("], path: [") + path.join(QStringLiteral(", ")) +
           QStringLiteral("])");
}

namespace local_cloud_folders {

QStringList _findPrefixedDirs(const QString& folder, const QString& prefix) {
    // An unset profile arrives here as an empty text and simply gives no matches.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
    QStringList out;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted))
        if (info.fileName().startsWith(prefix)) out << info.absoluteFilePath();
    return out;
}

QList<CloudFolder> getLocalCloudFolders(const std::function<QString(const QString&)>& environment) {
    QString profile;
    if (environment) {
        profile = environment(QStringLiteral("USERPROFILE"));
    } else {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Names are compared one by one to ignore case; if several differ only in case, the last
        // one listed wins.
        for (const QString& key : env.keys())
            if (key.compare(QLatin1String("USERPROFILE"), Qt::CaseInsensitive) == 0) profile = env.value(key);
    }
    QList<CloudFolder> out;
    for (CloudFolderType type : {CloudFolderType::googleDrive, CloudFolderType::dropbox, CloudFolderType::oneDrive,
                                 CloudFolderType::iCloud}) {
        QStringList candidates;
        switch (type) {
            // A fixed drive, independent of the profile; the directory check below drops it when
            // it is absent.
            case CloudFolderType::googleDrive: candidates << QStringLiteral("G:\\"); break;
            case CloudFolderType::dropbox: candidates = _findPrefixedDirs(profile, QStringLiteral("Dropbox")); break;
            case CloudFolderType::oneDrive: candidates = _findPrefixedDirs(profile, QStringLiteral("OneDrive")); break;
            case CloudFolderType::iCloud:
                // With an empty profile this would become a relative path, looked up in the
                // working folder.
                if (!profile.isEmpty()) candidates << QDir(profile).filePath(QStringLiteral("iCloudDrive"));
                break;
        }
        QStringList kept;
        for (const QString& c : candidates)
            if (!c.isEmpty() && QFileInfo(c).isDir()) kept << c;
        // All matches share one parent, so the shorter path is the shorter name: "OneDrive" comes
        // before "OneDrive - Work". Equal lengths keep their listing order.
        std::stable_sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
        CloudFolder folder{type, {}, kept};
        // A single folder gets the general label, so a lone "OneDrive - Work" is shown as
        // "OneDrive"; several are told apart by their own folder names.
        if (kept.size() == 1) {
            folder.displayName << cloudFolderTypeLabel(type);
        } else {
            for (const QString& k : kept)
                folder.displayName << (type == CloudFolderType::iCloud ? QStringLiteral("iCloud Drive") : QFileInfo(k).fileName());
        }
        out << folder;
    }
    return out;
}

}  // namespace local_cloud_folders
