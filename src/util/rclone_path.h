#pragma once
// The texts by which the engine addresses a place: an fs (a remote name and ":", or a local root such as "/"
// or "C:/") and a path within it, separately or combined ("gdrive:Photos/2024", "C:/:Users/me"). The form of
// local roots follows the operating system of the engine (its os text, "windows", "linux", ...), which the
// caller passes. None of these functions throws.

#include <QString>
#include <optional>
#include <utility>

namespace rclone_path {

// "/" or a drive root of three characters (any character, ":", "/").
bool isLocalFs(const std::optional<QString>& fs);
// The fs and path as the engine's separate arguments: a remote gets its ":", the path loses one leading "/";
// on a Windows engine a drive in the path wins over a local fs.
std::pair<QString, QString> getFsPath(QString fs, QString path, const QString& engineOs);
// One combined text for the engine, and whether it is local.
std::pair<QString, bool> makeFsString(const QString& fs, const QString& path, const QString& engineOs);
// Takes a combined text apart (the job status holder's folders to refresh are written this way).
std::pair<QString, QString> getFsAndPath(const QString& text);
// The parent in the POSIX manner; "" where that would be "/" or ".".
QString getParentPath(const QString& path);
// `path` relative to `base` (whose part up to its first ":" is dropped); unchanged when it does not start so.
QString removePrefix(QString base, const QString& path);
QString deleteColonInString(const QString& text);
QString addLeadingSlash(const QString& text);
QString removeTrailingSlash(const QString& text);
// The path of a place as the screens show it: below the root "/" of a POSIX disk the machine's own path,
// with its leading "/" ("/" for the root itself); on any other fs the path unchanged.
QString shownPath(const std::optional<QString>& fs, const QString& path);
// A place (fs and path) as every screen names it: a local folder by its path on its disk ("/tmp/x/src",
// "C:/Users/me"), a folder of a remote as the remote's name, ":" and the path ("gdrive:Photos").
QString shownLocation(const QString& fs, const QString& path);
// The default folder of the engine's log file.
QString getDefaultLogFolderPath();

}  // namespace rclone_path
