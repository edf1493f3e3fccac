#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace private_files {
namespace {
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
}  // namespace

bool makeFolder(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir()) return true;
    // From the deepest folder that exists down to `folder`.
    QStringList missing;
    QString at = absolute;
    while (!QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at) break;
        at = parent;
    }
    for (const QString& dir : missing) {
#ifdef Q_OS_WIN
        if (!QDir().mkdir(dir) && !QFileInfo(dir).isDir()) return false;
#else
        if (!QDir().mkdir(dir, kFolderMode) && !QFileInfo(dir).isDir()) return false;
#endif
    }
    return QFileInfo(absolute).isDir();
}

bool restrict(const QString& path) {
#ifdef Q_OS_WIN
    (void)path;
    return true;
#else
    const QFileInfo info(path);
    if (!info.exists()) return true;
    const QFile::Permissions wanted = info.isDir() ? kFolderMode : kFileMode;
    // Only the owner's bits (Qt's "user" bits follow the owner here); group and others get nothing.
    const QFile::Permissions current =
        info.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    if (current == wanted) return true;
    return QFile::setPermissions(path, wanted);
#endif
}

bool createEmpty(const QString& path) {
    if (QFileInfo::exists(path)) return QFileInfo(path).isFile();
    QFile file(path);
#ifdef Q_OS_WIN
    const bool made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
#else
    const bool made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFileMode);
#endif
    return made || QFileInfo(path).isFile();
}

}  // namespace private_files
