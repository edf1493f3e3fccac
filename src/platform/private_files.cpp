/*
 * Makes folders and files that belong to the user alone and replaces a file's content so that a
 * reader finds either the old bytes or the new ones. The first three functions work on paths and
 * modes and ask the file system again after a failed creation, so something made meanwhile by
 * another process counts as success. The durable write runs in a fixed order: temporary file,
 * flush, sync, read back, rename, folder sync. Nothing here keeps state between calls.
 */
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace private_files {
namespace {
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Goes through the same name encoding as QFile, so the rename acts on the very file Qt opened,
// also when its name holds non-ASCII letters.
std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}
}  // namespace

bool makeFolder(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir()) return true;
    // From the deepest folder that exists down to `folder`.
    QStringList missing;
    QString at = absolute;
    // Prepending puts the topmost folder first: with only /a there, /a/b/c gives /a/b, then
    // /a/b/c, the order in which mkdir can succeed.
    while (!QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        // A root is its own parent; without this stop a root that does not exist would keep the
        // loop running for ever.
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
    // A file at 0644 differs from the wanted 0600 and is changed; one that already matches is not
    // touched.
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
    // NewOnly makes the open fail when a file has appeared since the check above, so its content
    // is never truncated.
    const bool made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFileMode);
#endif
    return made || QFileInfo(path).isFile();
}

bool writeDurably(const QString& path, const QByteArray& bytes,
                  const std::function<bool(const QByteArray&)>& check, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // QTemporaryFile makes the file for this user only and removes it again unless it takes the old one's
    // place.
    QTemporaryFile next(folder + QLatin1Char('/') + target.fileName() + QStringLiteral(".new-XXXXXX"));
    if (!next.open())
        return fail(QStringLiteral("cannot make a file in %1: %2").arg(folder, next.errorString()));
    // The flush hands Qt's own buffer to the system; fsync below can only sync what has got that
    // far.
    if (next.write(bytes) != bytes.size() || !next.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(next.fileName(), next.errorString()));
#ifndef Q_OS_WIN
    if (::fsync(next.handle()) != 0)
        return fail(QStringLiteral("cannot write %1 to the disk: %2")
                        .arg(next.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
#endif
    {
        QFile written(next.fileName());
        if (!written.open(QIODevice::ReadOnly))
            return fail(
                QStringLiteral("cannot read %1 back: %2").arg(written.fileName(), written.errorString()));
        const QByteArray back = written.readAll();
        // An empty `check` is skipped, and the comparison of the bytes then decides alone.
        if (back != bytes || (check && !check(back)))
            return fail(QStringLiteral("%1 does not read back as written").arg(written.fileName()));
    }
    next.close();
    std::error_code renamed;
    // This rename replaces an existing target, which QFile::rename refuses to do. Both names lie
    // in one folder, so no copy between file systems is needed.
    std::filesystem::rename(fsPath(next.fileName()), fsPath(path), renamed);
    if (renamed)
        return fail(QStringLiteral("cannot put %1 in the place of %2: %3")
                        .arg(next.fileName(), path, QString::fromStdString(renamed.message())));
    // Until here each early return lets the destructor delete the new file; from now on it is the
    // real one.
    next.setAutoRemove(false);
#ifndef Q_OS_WIN
    // The new name itself reaches the disk with the folder.
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#endif
    return true;
}

}  // namespace private_files
