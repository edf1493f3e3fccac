/*
 * Decides what the explorer does with dragged entries and how it labels and draws them. The drop
 * check strips trailing slashes and then compares paths by whole parts, while a separate rule
 * picks move or copy from the remotes and the Ctrl key. Icons and type texts share one table of
 * known extensions, with the MIME type as fallback for the text and a generic icon otherwise.
 */
#include "util/explorer_common.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

#include "util/rclone_path.h"
#include "util/visible_name.h"

namespace explorer_common {
namespace {

bool isDotEntry(const FileItem& item) {
    return item.Name == QLatin1String(".") || item.Name == QLatin1String("..");
}

// `path` without trailing "/".
QString trimmed(QString path) {
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// Is `path` strictly below `folder` ("" is the root, above everything)?
bool isBelow(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return !path.isEmpty();
    // The character after the prefix must be a slash: "docsarchive/a" starts with "docs" but has
    // "a" at index 4, so it is not below it. The size test runs first and keeps that index in
    // range.
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path[folder.size()] == QLatin1Char('/');
}

struct Kind {
    QString icon;
    QString type;
};

// The known extensions: their icon and type text.
const QHash<QString, Kind>& knownExtensions() {
    // Filled once, on first use, and only read afterwards. Keys are lower-case and looked up
    // exactly as written here.
    static const QHash<QString, Kind> table = [] {
        QHash<QString, Kind> t;
        const auto add = [&t](const QStringList& exts, const char* icon, const char* type) {
            for (const QString& e : exts) t.insert(e, Kind{QString::fromLatin1(icon), QString::fromLatin1(type)});
        };
        add({"zip", "rar", "7z", "dmg"}, "archive_outlined", "Archive");
        add({"exe"}, "file_present_outlined", "Application");
        add({"txt"}, "article", "Text Document");
        add({"doc", "docx"}, "article", "Word Document");
        add({"xls", "xlsx"}, "article", "Excel Document");
        add({"ppt"}, "article", "PowerPoint Document");
        add({"pdf"}, "picture_as_pdf", "PDF Document");
        add({"jpg", "jpeg", "png", "gif"}, "image", "Image");
        add({"mp3", "wav", "flac"}, "audiotrack", "Audio");
        add({"mp4", "avi", "mkv"}, "video_file", "Video");
        add({"msi", "pkg"}, "app_registration", "Installer");
        return t;
    }();
    return table;
}

}  // namespace

bool checkDropAcceptance(const QList<FileItemRef>& dragged, const FileItemRef& folder) {
    if (!folder || !folder->IsDir || isDotEntry(*folder) || dragged.isEmpty() || !dragged.first()) return false;
    // Equal paths on different remotes are different places, so the path checks below apply only
    // within one remote. The first entry's remote stands for the whole selection.
    if (dragged.first()->Remote != folder->Remote) return true;
    const QString target = trimmed(folder->Path);
    for (const FileItemRef& entry : dragged) {
        if (!entry) return false;
        const QString path = trimmed(entry->Path);
        if (path == target) return false;                                 // the entry itself
        if (rclone_path::getParentPath(path) == target) return false;     // it already lies there
        // Dragging folder "a" onto "a/b" is refused, because the target would have to move into
        // its own subtree.
        if (entry->IsDir && isBelow(target, path)) return false;          // into itself
    }
    return true;
}

bool dropMoves(const FileItem& item, const FileItem& folder, bool ctrlHeld) {
    const bool sameRemote = item.Remote == folder.Remote;
    // Ctrl inverts the default. On the same remote without it, true != false gives a move; with
    // it, true != true gives a copy.
    return sameRemote != ctrlHeld;
}

QString dropFolderLabel(const FileItem& folder) {
    const QString name = folder.DisplayName.value_or(folder.Name);
    if (!name.isEmpty()) return name;
    return folder.Remote.value_or(folder.Name);
}

QString namedItemsText(const QStringList& names, int shown) {
    QStringList lines;
    for (const QString& name : names.mid(0, shown)) lines << visible_name::of(name);
    return lines.join(QLatin1Char('\n')) + (names.size() > shown ? QStringLiteral("\n…") : QString());
}

// Without a dot lastIndexOf gives -1, so the text starts at 0 and a file named just "zip" counts
// as an archive.
QString fileExtension(const QString& name) { return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1); }

QString getDisplayFileType(const QString& extension, const QString& mimeType) {
    if (const auto it = knownExtensions().constFind(extension); it != knownExtensions().constEnd())
        return it->type;
    const QString mime = mimeType.toLower();
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mime);
    // A MIME type known to Qt's database yields its first listed suffix; for others the
    // lower-cased MIME text itself is shown.
    if (type.isValid() && !type.suffixes().isEmpty()) return type.suffixes().first();
    return mime;
}

bool isAcceptableItemName(const QString& name, bool windowsEngine) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || (windowsEngine && c == QLatin1Char('\\'))) return false;
        if (c.category() == QChar::Other_Control) return false;
    }
    return true;
}

QString getDisplayIconData(const FileItem& item) {
    // The dot entries are tested before IsDir, which would otherwise give them the plain folder
    // icon.
    if (item.Name == QLatin1String("..")) return QStringLiteral("arrow_upward");
    if (item.Name == QLatin1String(".")) return QStringLiteral("arrow_downward");
    if (item.IsDir) return QStringLiteral("folder");
    if (const auto it = knownExtensions().constFind(fileExtension(item.Name)); it != knownExtensions().constEnd())
        return it->icon;
    return QStringLiteral("file_present");
}

DisplayIcon getDisplayIcon(const FileItem& item) {
    const bool folder = item.IsDir && !isDotEntry(item);
    return DisplayIcon{getDisplayIconData(item), folder ? kFolderIconColor : kOtherIconColor};
}

}  // namespace explorer_common
