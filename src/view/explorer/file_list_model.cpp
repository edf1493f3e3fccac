#include "view/explorer/file_list_model.h"

#include <QDateTime>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrentRun>
#include <utility>
#include <algorithm>

#include "util/explorer_common.h"
#include "util/file_size_formatter.h"
#include "util/rclone_path.h"

namespace file_list_rules {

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

namespace {
template <typename T>
int cmp(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}
int cmpText(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive); }
}  // namespace

int compare(const FileItem& a, const FileItem& b, const ListSort& sort) {
    const int dir = sort.ascending ? 1 : -1;
    switch (sort.column) {
        case ColumnId::name: return dir * cmpText(a.Name, b.Name);
        case ColumnId::dateModified: return dir * cmpText(a.ModTime, b.ModTime);
        case ColumnId::type:
            if (a.IsDir != b.IsDir) return a.IsDir ? -1 : 1;  // folders first in both directions
            return dir * cmpText(a.MimeType, b.MimeType);
        case ColumnId::size: return dir * cmp(a.Size, b.Size);
        case ColumnId::icon: return 0;
    }
    return 0;
}

bool defaultLess(const FileItem& a, const FileItem& b) {
    if (a.IsDir != b.IsDir) return a.IsDir;
    return cmpText(a.Name, b.Name) < 0;
}

void order(QList<FileItemRef>& entries, const std::optional<ListSort>& sort) {
    if (sort) {
        const ListSort s = *sort;
        std::stable_sort(entries.begin(), entries.end(),
                         [&s](const FileItemRef& a, const FileItemRef& b) { return compare(*a, *b, s) < 0; });
    } else {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const FileItemRef& a, const FileItemRef& b) { return defaultLess(*a, *b); });
    }
}

FileItemRef makeSpecialRow(const FileItem& currentFolder, const RemoteItemRef& currentRemote) {
    auto row = std::make_shared<FileItem>();
    row->ID = QString();
    row->IsDir = true;
    row->Size = -1;
    row->Remote = currentFolder.Remote;
    row->remoteItem = currentFolder.remoteItem;
    const QString topPath = currentRemote ? currentRemote->path : QString();
    const bool belowTop = !currentFolder.Path.isEmpty() && currentFolder.Path.size() > topPath.size();
    row->Name = belowTop ? QStringLiteral("..") : QStringLiteral(".");
    row->Path = rclone_path::getParentPath(currentFolder.Path);
    return row;
}

PreparedListing prepare(QList<FileItemRef> listing, std::optional<ListSort> sort, const FileItem& currentFolder,
                        const RemoteItemRef& currentRemote) {
    PreparedListing out;
    // The duplicate names are found on another thread while this one counts and orders.
    QFuture<QList<FileItemRef>> duplicates = QtConcurrent::run(findDuplicateNames, listing);
    if (sort) {
        listing.removeIf([](const FileItemRef& e) {
            return e->Name == QLatin1String("..") || e->Name == QLatin1String(".");
        });
    }
    for (const FileItemRef& e : listing) {
        if (e->IsDir) {
            ++out.numFolders;
        } else {
            ++out.numFiles;
            out.totalSize += e->Size;
        }
    }
    order(listing, sort);
    out.rows.reserve(listing.size() + 1);
    out.rows.append(makeSpecialRow(currentFolder, currentRemote));
    out.rows.append(listing);
    out.duplicateNames = duplicates.result();
    return out;
}

QString formatModTime(const QString& engineTime) {
    if (engineTime.isEmpty()) return {};
    QString text = engineTime;
    // The engine writes up to nine fraction digits; the date parser reads up to three.
    const int dot = text.indexOf(QLatin1Char('.'), 19);
    if (dot == 19) {
        int end = dot + 1;
        while (end < text.size() && text[end].isDigit()) ++end;
        text = text.left(qMin(end, dot + 4)) + text.mid(end);
    }
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return {};
    return t.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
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
    QList<FileItemRef> old = std::exchange(rows_, std::move(rows));
    selected_.clear();
    endResetModel();
    // The entries of a big folder are freed away from the window's thread.
    if (old.size() > 1000) {
        auto release = [old = std::move(old)]() mutable { old.clear(); };
        QThreadPool::globalInstance()->start(std::move(release));
    }
}

void FileListModel::clear() { setRows({}); }

void FileListModel::setSelected(const QList<FileItemRef>& selection) {
    selected_.clear();
    for (const FileItemRef& e : selection) selected_.insert(e.get());
    if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0), {SelectedRole});
}

bool FileListModel::isConsistent() const {
    QSet<const FileItem*> inRows;
    for (qsizetype i = 1; i < rows_.size(); ++i) inRows.insert(rows_[i].get());
    for (const FileItem* s : selected_)
        if (!inRows.contains(s)) return false;
    return true;
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QString FileListModel::dateText(const FileItem& item) { return file_list_rules::formatModTime(item.ModTime); }

QString FileListModel::typeText(const FileItem& item, const QString& folderText) {
    if (item.Name == QLatin1String("..") && item.IsDir) return {};
    if (item.IsDir) return folderText;
    return explorer_common::getDisplayFileType(explorer_common::fileExtension(item.Name), item.MimeType);
}

QString FileListModel::sizeText(const FileItem& item) {
    if (item.IsDir || item.Size < 0) return {};
    return FileSizeFormatter::readableFileSize(item.Size);
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const FileItem& item = *rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            switch (columnAt(index.column())) {
                case ColumnId::name: return item.Name;
                case ColumnId::dateModified: return dateText(item);
                case ColumnId::type: return typeText(item, folderText_);
                case ColumnId::size: return sizeText(item);
                case ColumnId::icon: return {};
            }
            return {};
        case Qt::TextAlignmentRole:
            if (columnAt(index.column()) == ColumnId::type) return int(Qt::AlignCenter);
            if (columnAt(index.column()) == ColumnId::size) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case SelectedRole: return selected_.contains(&item);
        case Qt::ToolTipRole:
            if (columnAt(index.column()) == ColumnId::name) return item.Name;
            return {};
        default: return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return headers_.value(section);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

void FileListModel::setHeaderTexts(QStringList texts) {
    headers_ = std::move(texts);
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}
