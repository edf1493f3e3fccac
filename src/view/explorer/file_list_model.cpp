/*
 * Turns a folder listing into table rows and serves them to the views. The preparing functions use
 * only their arguments and local values, and their result holds the special row, the ordered
 * entries, the counts and the duplicate names. The model then takes a row list as a whole in a
 * reset, which also empties the selection. The selection is kept as raw pointers to entries, so it
 * has meaning only for the rows now held.
 */
#include "view/explorer/file_list_model.h"

#include <QHash>
#include <QThreadPool>
#include <QtConcurrentRun>
#include <utility>
#include <algorithm>

#include "base/freed_memory.h"
#include "util/rclone_path.h"
#include "util/visible_name.h"

namespace file_list_rules {

// Works in two passes, because a name's first entry can't be known as a duplicate until the whole
// listing is counted. For the names a, b, a, a the counts are 3 and 1, and only the first a is
// returned.
QList<FileItemRef> findDuplicateNames(const QList<FileItemRef>& listing) {
    QHash<QString, int> counts;
    counts.reserve(listing.size());
    for (const FileItemRef& e : listing) ++counts[e->Name];
    QList<FileItemRef> out;
    QSet<QString> taken;
    for (const FileItemRef& e : listing) {
        if (counts.value(e->Name) > 1 && !taken.contains(e->Name)) {
            taken.insert(e->Name);
            out.append(e);
        }
    }
    return out;
}

// Builds a new entry on each call, so its address never matches one from the listing. A current
// path of "docs" gives the name "..", an empty path gives ".".
FileItemRef makeSpecialRow(const FileItem& currentFolder, const RemoteItemRef& currentRemote) {
    auto row = std::make_shared<FileItem>();
    row->ID = QString();
    row->IsDir = true;
    row->Size = -1;
    row->Remote = currentFolder.Remote;
    row->remoteItem = currentFolder.remoteItem;
    // A folder that has a parent goes up from its first row, also the folder a tab starts in (the home folder
    // of the local disk): only the top of the remote or disk reads ".".
    Q_UNUSED(currentRemote);
    row->Name = currentFolder.Path.isEmpty() ? QStringLiteral(".") : QStringLiteral("..");
    row->Path = rclone_path::getParentPath(currentFolder.Path);
    return row;
}

PreparedListing prepare(QList<FileItemRef> listing, std::optional<ListSort> sort, const FileItem& currentFolder,
                        const RemoteItemRef& currentRemote) {
    // The task gets its own copy of the list, so removing and sorting entries below doesn't
    // disturb it. It also sees the "." and ".." entries that a sort leaves out.
    PreparedListing out;
    // The duplicate names are found on another thread while this one counts and orders.
    QFuture<QList<FileItemRef>> duplicates = QtConcurrent::run(findDuplicateNames, listing);
    if (sort) {
        listing.removeIf([](const FileItemRef& e) {
            return e->Name == QLatin1String("..") || e->Name == QLatin1String(".");
        });
    }
    // Counted before the special row is added, so that row never shows up in the folder count.
    for (const FileItemRef& e : listing) {
        if (e->IsDir) {
            ++out.numFolders;
        } else {
            ++out.numFiles;
            out.totalSize += e->Size;
        }
    }
    file_item_order::sort(listing, sort ? QList<SortedColumn>{*sort} : QList<SortedColumn>{});
    out.rows.reserve(listing.size() + 1);
    out.rows.append(makeSpecialRow(currentFolder, currentRemote));
    out.rows.append(listing);
    // Waits here until the other thread is done.
    out.duplicateNames = duplicates.result();
    return out;
}

}  // namespace file_list_rules

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {
    headers_ = {QStringLiteral("Name"), QStringLiteral("Date Modified"), QStringLiteral("Type"), QStringLiteral("Size")};
}

ColumnId FileListModel::columnAt(int column) {
    switch (column) {
        case 0: return ColumnId::name;
        case 1: return ColumnId::dateModified;
        case 2: return ColumnId::type;
        default: return ColumnId::size;
    }
}

// Gives -1 for the icon, which has no column of its own in this table.
int FileListModel::indexOf(ColumnId column) {
    switch (column) {
        case ColumnId::name: return 0;
        case ColumnId::dateModified: return 1;
        case ColumnId::type: return 2;
        case ColumnId::size: return 3;
        case ColumnId::icon: return -1;
    }
    return -1;
}

void FileListModel::setRows(QList<FileItemRef> rows) {
    beginResetModel();
    // The old rows stay alive in this local until the reset has ended. The selection has to be
    // emptied with them, since its pointers don't keep entries alive.
    QList<FileItemRef> old = std::exchange(rows_, std::move(rows));
    selected_.clear();
    endResetModel();
    // The entries of a big folder are freed away from the window's thread, and their pages go back to the
    // system before the next listing comes.
    if (old.size() > 1000) {
        // Moving the list into the task leaves its last release to the pool thread. Entries that
        // are still referenced elsewhere survive the clearing. A list of exactly 1000 rows is
        // still released here, on return.
        auto release = [old = std::move(old)]() mutable {
            old.clear();
            freed_memory::giveBack();
        };
        QThreadPool::globalInstance()->start(std::move(release));
    }
}

void FileListModel::clear() { setRows({}); }

void FileListModel::setSelected(const QList<FileItemRef>& selection) {
    selected_.clear();
    for (const FileItemRef& e : selection) selected_.insert(e.get());
    // With no rows the last index would be row -1, so nothing is signalled.
    if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0), {SelectedRole});
}

bool FileListModel::isConsistent() const {
    QSet<const FileItem*> inRows;
    // Starts at 1 to leave out the special row, so a selection that contains it counts as
    // inconsistent.
    for (qsizetype i = 1; i < rows_.size(); ++i) inRows.insert(rows_[i].get());
    for (const FileItem* s : selected_)
        if (!inRows.contains(s)) return false;
    return true;
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const FileItem& item = *rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            switch (columnAt(index.column())) {
                case ColumnId::name: return visible_name::of(item.Name);
                case ColumnId::dateModified: return file_item_order::dateModifiedText(item);
                case ColumnId::type: return file_item_order::typeText(item, folderText_);
                case ColumnId::size: return file_item_order::sizeText(item);
                case ColumnId::icon: return {};
            }
            return {};
        case Qt::TextAlignmentRole:
            if (columnAt(index.column()) == ColumnId::type) return int(Qt::AlignCenter);
            if (columnAt(index.column()) == ColumnId::size) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        // Compares addresses, so two entries with the same name are selected independently.
        case SelectedRole: return selected_.contains(&item);
        case Qt::ToolTipRole:
            if (columnAt(index.column()) == ColumnId::name) return visible_name::of(item.Name);
            return {};
        default: return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // A section outside the list yields an empty text, so a shorter list of header texts does no
    // harm.
    if (role == Qt::DisplayRole) return headers_.value(section);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

void FileListModel::setHeaderTexts(QStringList texts) {
    headers_ = std::move(texts);
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}
