#pragma once
// The folder comparison's records: the slim copy of one listed entry, one comparison row and the row's kind.

#include <QString>
#include <QtGlobal>
#include <optional>

struct FileItem;

// The kind of a comparison row, in this order.
enum class FileComparisonType { copyToRight, none, copyToLeft, equal, notEqual };
// "FileComparisonType.<name>".
QString toString(FileComparisonType type);

struct CompactFileItem {
    QString id;    // the engine's id of the entry, or its path
    QString name;  // a folder row's entries hold the folder's path relative to the compared folder
    bool isDir = false;
    qint64 size = 0;
    QString modTime;  // ISO-8601 as the engine reports it, or ""
    QString path;     // within the remote, without a leading "/"
    QString listedFolder;
    std::optional<QString> hash;

    qint64 Size() const { return size; }
    // The slim copy of a listing entry; `hash` is the first value of its hash map, when it has one.
    static CompactFileItem fromFileItem(const FileItem& item, const QString& listedFolder);
};

struct CompareItem {
    std::optional<CompactFileItem> left;
    std::optional<CompactFileItem> right;
    FileComparisonType type = FileComparisonType::none;
    bool isDir = false;
    bool visible = true;
    bool error = false;  // a copy of this row failed
    // A folder row whose folder could not be listed: the reason on each side that failed. Nothing below such
    // a row was compared, and no copy or delete acts on it.
    std::optional<QString> leftListError, rightListError;
    bool hasListError() const { return leftListError || rightListError; }
    // The row's identity within one comparison run: selections, copy orders and deletions name rows by it.
    quint64 uid = 0;
    // The folder row that directly holds this row's entries (0: the compared folders themselves).
    quint64 folderUid = 0;

    struct Options {
        bool isDir = false;
    };
    CompareItem() = default;
    CompareItem(std::optional<CompactFileItem> left, std::optional<CompactFileItem> right, Options options);
    CompareItem(std::optional<CompactFileItem> left, std::optional<CompactFileItem> right)
        : CompareItem(std::move(left), std::move(right), Options{}) {}

    // The type rules: one-sided files copy towards the missing side, a pair of files is equal when names,
    // sizes and hashes (two missing ones are equal) are; a folder row has the type none.
    static FileComparisonType typeOf(const std::optional<CompactFileItem>& left,
                                     const std::optional<CompactFileItem>& right, bool isDir);
    // The entry that stands for the row: the left one, or the right one when there is no left one.
    const CompactFileItem* primary() const { return left ? &*left : (right ? &*right : nullptr); }
};
