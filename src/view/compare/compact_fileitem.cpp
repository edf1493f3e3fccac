/*
 * Builds the comparison's slim entries from listing items and decides the kind of a row from its
 * two sides. CompareItem's constructor calls typeOf once; code that changes a side afterwards has
 * to set the type itself.
 */
#include "view/compare/compact_fileitem.h"

#include "model/file_item.h"

QString toString(FileComparisonType type) {
    switch (type) {
        case FileComparisonType::copyToRight: return QStringLiteral("FileComparisonType.copyToRight");
        case FileComparisonType::none: return QStringLiteral("FileComparisonType.none");
        case FileComparisonType::copyToLeft: return QStringLiteral("FileComparisonType.copyToLeft");
        case FileComparisonType::equal: return QStringLiteral("FileComparisonType.equal");
        case FileComparisonType::notEqual: return QStringLiteral("FileComparisonType.notEqual");
    }
    // Reached only by a value outside the enumeration; a switch without default lets the compiler
    // point out a new kind that is not handled.
    return {};
}

CompactFileItem CompactFileItem::fromFileItem(const FileItem& item, const QString& listedFolder) {
    CompactFileItem out;
    out.id = item.ID.value_or(item.Path);
    out.name = item.Name;
    out.isDir = item.IsDir;
    out.size = item.Size;
    out.modTime = item.ModTime;
    out.path = item.Path;
    out.listedFolder = listedFolder;
    if (item.Hashes && !item.Hashes->isEmpty()) out.hash = item.Hashes->first();
    return out;
}

FileComparisonType CompareItem::typeOf(const std::optional<CompactFileItem>& left,
                                       const std::optional<CompactFileItem>& right, bool isDir) {
    if (isDir) return FileComparisonType::none;
    if (left && !right && !left->isDir) return FileComparisonType::copyToRight;
    if (!left && right && !right->isDir) return FileComparisonType::copyToLeft;
    if (left && right && !left->isDir && !right->isDir) {
        // The modification time plays no part. A hash on one side only makes the pair notEqual
        // even at the same name and size; with none on either side, name and size decide.
        if (left->name == right->name && left->size == right->size && left->hash == right->hash)
            return FileComparisonType::equal;
        return FileComparisonType::notEqual;
    }
    return FileComparisonType::none;
}

CompareItem::CompareItem(std::optional<CompactFileItem> l, std::optional<CompactFileItem> r, Options options)
    : left(std::move(l)), right(std::move(r)), isDir(options.isDir) {
    // The parameters l and r have been moved from by now, so the type is worked out from the
    // members.
    type = typeOf(left, right, isDir);
}
