#pragma once
// The file list's rows: the ordering rules, the counts and duplicate names of a listing, the special first
// row, and the table model over the rows (one row per entry, no widget per row). Preparing a listing (counts,
// duplicates, order) is plain work on values that may run away from the window's thread.

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <optional>

#include "model/file_item.h"
#include "model/remote_item.h"

// The explorer's table columns.
enum class ColumnId { icon, name, dateModified, type, size };

struct ListSort {
    ColumnId column = ColumnId::name;
    bool ascending = true;
};

// A listing made ready for the table.
struct PreparedListing {
    QList<FileItemRef> rows;  // the special row first, then the entries in order
    QList<FileItemRef> duplicateNames;
    int numFiles = 0;
    int numFolders = 0;
    qint64 totalSize = 0;
};

namespace file_list_rules {
// The first entry of every name that occurs more than once (exact text), in listing order.
QList<FileItemRef> findDuplicateNames(const QList<FileItemRef>& listing);
// <0, 0 or >0 as `a` comes before, with or after `b` under the sort (text by code units, case-sensitive).
int compare(const FileItem& a, const FileItem& b, const ListSort& sort);
// Folders first, each group by name ascending.
bool defaultLess(const FileItem& a, const FileItem& b);
// Sorts in place: by `sort` when given, else the default order. Stable.
void order(QList<FileItemRef>& entries, const std::optional<ListSort>& sort);
// The first row: ".." with the parent path below the tab's top path, else "." (see the list view).
FileItemRef makeSpecialRow(const FileItem& currentFolder, const RemoteItemRef& currentRemote);
// Duplicates, counts and order of `listing`, with the special row put first. With a sort, entries named "."
// or ".." are left out.
PreparedListing prepare(QList<FileItemRef> listing, std::optional<ListSort> sort, const FileItem& currentFolder,
                        const RemoteItemRef& currentRemote);
// The engine's modification time in local time as "MM/dd/yyyy HH:mm"; empty when it has none or cannot be read.
QString formatModTime(const QString& engineTime);
}  // namespace file_list_rules

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;  // name, date modified, type, size
    enum Role { EntryRole = Qt::UserRole + 1, SelectedRole };

    explicit FileListModel(QObject* parent = nullptr);

    // The column at a model column index, and back.
    static ColumnId columnAt(int column);
    static int indexOf(ColumnId column);

    void setRows(QList<FileItemRef> rows);
    void clear();
    const QList<FileItemRef>& rows() const { return rows_; }
    FileItemRef entry(int row) const { return rows_.value(row); }
    // Which entries are shown as selected (by identity); the views repaint after a change.
    void setSelected(const QList<FileItemRef>& selection);
    bool isSelected(const FileItem* item) const { return selected_.contains(item); }
    // The rows and the selection agree with each other (every selected entry is a row but the first).
    bool isConsistent() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The texts of the cells (the name cell shows the name).
    static QString dateText(const FileItem& item);
    static QString typeText(const FileItem& item, const QString& folderText);
    static QString sizeText(const FileItem& item);

    void setHeaderTexts(QStringList texts);
    void setFolderText(QString text) { folderText_ = std::move(text); }

private:
    QList<FileItemRef> rows_;
    QSet<const FileItem*> selected_;
    QStringList headers_;
    QString folderText_ = QStringLiteral("Folder");
};
