#pragma once
// The columns of the explorer's file tables and how their rows are ordered and written: one set of rules for
// the file list and the remote folder picker.

#include <QList>
#include <QString>

#include "model/file_item.h"

enum class ColumnId { icon, name, dateModified, type, size };

// A column the table is sorted by, with its direction.
struct SortedColumn {
    ColumnId column = ColumnId::name;
    bool ascending = true;
    bool operator==(const SortedColumn&) const = default;
};

namespace file_item_order {
// How `a` compares with `b` by `column` (negative, 0, positive): name and modification time as text (code
// units, case-sensitive), type with folders first in both directions and then the MIME type as text, size as
// a number; the direction turns all but the folders-first rule. Any other column answers 0.
int compare(const FileItem& a, const FileItem& b, ColumnId column, bool ascending);
// Orders by the first sorted column (stable); without one, folders first and then by name.
void sort(QList<FileItemRef>& items, const QList<SortedColumn>& sortedColumns);

// The modification time in local time as "MM/dd/yyyy HH:mm"; empty when the entry has none or it does not
// read as a time.
QString dateModifiedText(const FileItem& item);
// The type cell: empty for "..", `folderText` for any other folder, else the display type of the name's
// extension and the MIME type.
QString typeText(const FileItem& item, const QString& folderText);
// The size cell: empty for a folder or a negative size, else the readable size.
QString sizeText(const FileItem& item);
}  // namespace file_item_order
