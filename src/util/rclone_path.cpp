/*
 * Builds, splits and displays the fs and path texts that address a place for the engine. isLocalFs
 * is the central test: it separates local roots from remotes, and most of the builders branch on
 * it before deciding where a colon or slash belongs. The rest are small text helpers that these
 * functions share, plus the default log folder. They work on text alone and do not check that a
 * place exists.
 */
#include "util/rclone_path.h"

#include <QDir>
#include <QStandardPaths>

namespace rclone_path {

namespace {
bool isWindows(const QString& engineOs) { return engineOs == QLatin1String("windows"); }

bool isDriveRootPrefix(const QString& s) { return s.size() >= 3 && s[1] == QLatin1Char(':') && s[2] == QLatin1Char('/'); }

QString withoutOneLeadingSlash(const QString& s) { return s.startsWith(QLatin1Char('/')) ? s.mid(1) : s; }
}  // namespace

bool isLocalFs(const std::optional<QString>& fs) {
    if (!fs) return false;
    if (*fs == QLatin1String("/")) return true;
    // The exact length matters: "C:/" is a local root, while "C:" and "C:/Users" are not.
    return fs->size() == 3 && isDriveRootPrefix(*fs);
}

std::pair<QString, QString> getFsPath(QString fs, QString path, const QString& engineOs) {
    const bool local = isLocalFs(fs);
    // With the fs "/" and the path "D:/data" a Windows engine gets "D:/" and "data". The flag
    // local stays valid, as the new fs is a local root too, so no colon is added below.
    if (local && isDriveRootPrefix(path) && isWindows(engineOs)) {
        fs = path.left(3);
        path = path.mid(3);
    }
    if (!local && !fs.endsWith(QLatin1Char(':'))) fs += QLatin1Char(':');
    return {fs, withoutOneLeadingSlash(path)};
}

std::pair<QString, bool> makeFsString(const QString& fs, const QString& path, const QString& engineOs) {
    // Here fs is the bare remote name, "gdrive" rather than "gdrive:", because the colon is always
    // added.
    if (!isLocalFs(fs)) return {fs + QLatin1Char(':') + path, false};
    if (isWindows(engineOs)) {
        QString root = fs;
        root.remove(QStringLiteral(":/"));
        return {root + QLatin1Char(':') + path, true};
    }
    // The local root's folders are written from "/": the engine reads a path without it from its own
    // working folder.
    return {fs == QLatin1String("/") ? addLeadingSlash(path) : fs + path, true};
}

std::pair<QString, QString> getFsAndPath(const QString& text) {
    QString fs;
    QString path;
    // A drive root has a colon of its own, so this form is tested before the general one:
    // "C:/:Users/me" splits into "C:/" and "Users/me".
    if (text.contains(QLatin1String(":/:"))) {
        const qsizetype i = text.indexOf(QLatin1Char(':'));
        fs = text.left(i + 2);
        // The last colon separates, and the fs comes back without it: "gdrive:Photos/2024" gives
        // "gdrive" and "Photos/2024".
        path = text.mid(i + 3);
    } else if (const qsizetype last = text.lastIndexOf(QLatin1Char(':')); last >= 0) {
        fs = text.left(last);
        path = text.mid(last + 1);
    } else {
        fs = text;
        path = text;
    }
    return {fs, withoutOneLeadingSlash(path)};
}

// Trailing slashes go first, so "a/b/" and "a/b" both give "a", and "a//b" does too. A single
// name, "/a", "/" and an empty path all give an empty text.
QString getParentPath(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    QString parent;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        parent = QStringLiteral(".");
    } else {
        parent = p.left(slash);
        while (parent.endsWith(QLatin1Char('/'))) parent.chop(1);
        if (parent.isEmpty()) parent = QStringLiteral("/");
    }
    if (parent == QLatin1String("/") || parent == QLatin1String(".")) return QString();
    return parent;
}

QString removePrefix(QString base, const QString& path) {
    // The fs part is dropped first: with the base "gdrive:Photos", "Photos/a.jpg" becomes "a.jpg".
    if (const qsizetype colon = base.indexOf(QLatin1Char(':')); colon >= 0) base = base.mid(colon + 1);
    // A local folder written from "/" holds the names the engine gives below the root "/", without it.
    if (base.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('/'))) base = withoutOneLeadingSlash(base);
    if (!path.startsWith(base)) return path;
    return withoutOneLeadingSlash(path.mid(base.size()));
}

QString deleteColonInString(const QString& text) { return text.endsWith(QLatin1Char(':')) ? text.chopped(1) : text; }

QString addLeadingSlash(const QString& text) {
    return text.startsWith(QLatin1Char('/')) ? text : QLatin1Char('/') + text;
}

QString removeTrailingSlash(const QString& text) { return text.endsWith(QLatin1Char('/')) ? text.chopped(1) : text; }

QString shownPath(const std::optional<QString>& fs, const QString& path) {
    if (fs && *fs == QLatin1String("/")) return addLeadingSlash(path);
    return path;
}

QString shownLocation(const QString& fs, const QString& path) {
    if (fs == QLatin1String("/")) return addLeadingSlash(path);
    // The drive root already ends in "/", so a leading slash in the path is dropped to avoid
    // doubling it.
    if (isLocalFs(fs)) return fs + withoutOneLeadingSlash(path);
    // Taking off a colon first lets "gdrive" and "gdrive:" both show as "gdrive:Photos".
    return deleteColonInString(fs) + QLatin1Char(':') + path;
}

QString getDefaultLogFolderPath() {
#ifdef Q_OS_WIN
    const QString user = qEnvironmentVariable("USERNAME");
    // With USERNAME unset or empty, Windows falls through to the general lookup below.
    if (!user.isEmpty()) return QStringLiteral("C:\\Users\\") + user + QStringLiteral("\\Documents");
#endif
    // The engine that logs is the one this machine runs: its documents folder.
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

}  // namespace rclone_path
