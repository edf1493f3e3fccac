/*
 * Orders the rows of a file table and writes their date, type and size cells. Sorting either
 * follows the first sorted column through compare or falls back to folders first, then names. Both
 * ways share a stable sort that leaves an already ordered list untouched.
 */
#include "util/file_item_order.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

#include "util/explorer_common.h"
#include "util/file_size_formatter.h"

namespace file_item_order {
namespace {
int textOrder(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    // Reduces the result to -1, 0 or 1, since QString::compare promises only a sign; turned can
    // then negate it without overflow.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
int turned(int order, bool ascending) { return ascending ? order : -order; }
}  // namespace

int compare(const FileItem& a, const FileItem& b, ColumnId column, bool ascending) {
    switch (column) {
        case ColumnId::name: return turned(textOrder(a.Name, b.Name), ascending);
        case ColumnId::dateModified: return turned(textOrder(a.ModTime, b.ModTime), ascending);
        case ColumnId::type:
            if (a.IsDir != b.IsDir) return a.IsDir ? -1 : 1;
            return turned(textOrder(a.MimeType, b.MimeType), ascending);
        // Compares instead of subtracting, as a difference of large sizes might not fit in an int.
        case ColumnId::size: return turned(a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0), ascending);
        case ColumnId::icon: break;
    }
    return 0;
}

namespace {
// A stable sort that first looks whether the entries are in order already: the engine lists most folders by
// name, and a check is one comparison per entry.
template <typename Less>
void stableSort(QList<FileItemRef>& items, Less less) {
    // Equal neighbours count as sorted, so returning here leaves the same order that the stable
    // sort would produce.
    if (std::is_sorted(items.cbegin(), items.cend(), less)) return;
    std::stable_sort(items.begin(), items.end(), less);
}
}  // namespace

void sort(QList<FileItemRef>& items, const QList<SortedColumn>& sortedColumns) {
    if (!sortedColumns.isEmpty()) {
        const SortedColumn first = sortedColumns.first();
        // Both comparators dereference their entries, so the list must not contain null
        // references. Sorted columns after the first have no effect.
        stableSort(items, [first](const FileItemRef& a, const FileItemRef& b) {
            return compare(*a, *b, first.column, first.ascending) < 0;
        });
        return;
    }
    stableSort(items, [](const FileItemRef& a, const FileItemRef& b) {
        if (a->IsDir != b->IsDir) return a->IsDir;
        return textOrder(a->Name, b->Name) < 0;
    });
}

QString dateModifiedText(const FileItem& item) {
    if (item.ModTime.isEmpty()) return QString();
    // The engine writes up to nine fraction digits; the reader takes at most three.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString text = item.ModTime;
    // Cuts the surplus digits without rounding: ".123456789Z" becomes ".123Z". A fraction of three
    // digits or fewer does not match and stays as it is.
    text.replace(fraction, QStringLiteral("\\1"));
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) return QString();
    return time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

QString typeText(const FileItem& item, const QString& folderText) {
    if (item.Name == QLatin1String("..")) return QString();
    if (item.IsDir) return folderText;
    return explorer_common::getDisplayFileType(explorer_common::fileExtension(item.Name), item.MimeType);
}

QString sizeText(const FileItem& item) {
    if (item.IsDir || item.Size < 0) return QString();
    return FileSizeFormatter::readableFileSize(item.Size);
}
}  // namespace file_item_order
