#pragma once
// Rules that the explorer's views share: whether a folder accepts dragged entries, whether a drop moves or
// copies, and the type text and icon of an entry.

#include <QList>
#include <QString>
#include <QStringList>

#include "model/file_item.h"

namespace explorer_common {

// Whether `folder` accepts the dragged entries (at least one). Any folder of another remote accepts; on the
// entries' own remote every folder accepts but the folder an entry lies in, the entry itself and, for a
// dragged folder, the folders below it. Paths are compared by whole "/"-separated parts, so "docsarchive"
// is not below "docs". A file, "." and ".." never accept.
bool checkDropAcceptance(const QList<FileItemRef>& dragged, const FileItemRef& folder);

// Whether dropping `item` onto `folder` moves it (same remote, Ctrl not held; or another remote with Ctrl
// held) rather than copies it.
bool dropMoves(const FileItem& item, const FileItem& folder, bool ctrlHeld);

// Whether a typed new-folder or new name may be sent: not empty after trimming, not "." or "..", without "/"
// (nor "\\" on a Windows engine) and without control characters. A name that fails would make nested
// folders or move the item out of its folder.
bool isAcceptableItemName(const QString& trimmedName, bool windowsEngine);

// The name of a drop folder as the drag label shows it: its display name or name, else its remote's name.
QString dropFolderLabel(const FileItem& folder);

// The names a deletion question lists: the first `shown` of them, one a line, and "…" when there are more.
QString namedItemsText(const QStringList& names, int shown = 10);

// The text after the name's last "." (the whole name when it has none).
QString fileExtension(const QString& name);

// The type text of a file from its extension (compared exactly) and MIME type.
QString getDisplayFileType(const QString& extension, const QString& mimeType);

// The name of the entry's icon in the Material Design icon set.
QString getDisplayIconData(const FileItem& item);

struct DisplayIcon {
    QString name;  // as getDisplayIconData gives it
    quint32 argb;  // yellow 700 for folders, grey 500 for everything else
    bool operator==(const DisplayIcon&) const = default;
};
inline constexpr quint32 kFolderIconColor = 0xFFFBC02D;  // Material yellow 700
inline constexpr quint32 kOtherIconColor = 0xFF9E9E9E;   // Material grey 500
DisplayIcon getDisplayIcon(const FileItem& item);

}  // namespace explorer_common
