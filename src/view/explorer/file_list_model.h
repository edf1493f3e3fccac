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
#include "util/file_item_order.h"

using ListSort = SortedColumn;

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
// The first row: ".." with the parent path below the tab's top path, else "." (see the list view).
FileItemRef makeSpecialRow(const FileItem& currentFolder, const RemoteItemRef& currentRemote);
// Duplicates, counts and order of `listing`, with the special row put first. With a sort, entries named "."
// or ".." are left out.
PreparedListing prepare(QList<FileItemRef> listing, std::optional<ListSort> sort, const FileItem& currentFolder,
                        const RemoteItemRef& currentRemote);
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

    void setHeaderTexts(QStringList texts);
    void setFolderText(QString text) { folderText_ = std::move(text); }

private:
    QList<FileItemRef> rows_;
    QSet<const FileItem*> selected_;
    QStringList headers_;
    QString folderText_ = QStringLiteral("Folder");
};
