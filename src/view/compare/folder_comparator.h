#pragma once
// The folder comparison's walker: lists two folder trees level by level through the explorer's listing routine,
// pairs the entries of a level by name and hands out the comparison rows in batches, depth-first and pre-order
// (a level's file rows, then for each subfolder its folder row followed by everything below it). Several
// folders are listed at once, ahead of the walk, while the rows still come in that order. Files are judged by
// size and, with a hash type, one hash; a folder that cannot be listed becomes a folder row that carries the
// reason, and nothing below it is compared.

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "view/compare/compact_fileitem.h"

// One folder's entries, or why it could not be listed.
struct FolderListing {
    QList<CompactFileItem> items;
    std::optional<QString> error;
};

class FolderComparator {
public:
    // How many folder listings may be in flight at once.
    static constexpr int kListingsInFlight = 24;

    FolderComparator(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath);

    void setRemote(QString left, QString right);
    void setFolderPath(QString left, QString right);
    // Clears the stop flag.
    void reset();
    // A running comparison ends at its next check: before a level and after each listing.
    void stop();
    bool isStopped() const;

    const QString& srcRemote() const { return srcRemote_; }
    const QString& dstRemote() const { return dstRemote_; }
    const QString& srcPath() const { return srcPath_; }
    const QString& dstPath() const { return dstPath_; }

    // Receives each batch in order; returning false cancels the rest of the stream.
    using BatchSink = std::function<bool(QList<CompareItem>)>;
    // Compares the two folders (paths within the two remotes; none: that side has no such folder) and feeds
    // every batch to `sink`; completes when the stream has ended. Never throws.
    QCoro::Task<void> compareFolders(std::optional<QString> leftPath, std::optional<QString> rightPath,
                                     std::optional<QString> hashType, BatchSink sink);
    // The entries of one folder, asking for the value of `hashType` when given; after three failed attempts
    // the reason.
    QCoro::Task<FolderListing> fetchFileList(QString remote, QString path, std::optional<QString> hashType);

    // `path` relative to `root` by whole segments: "" for the root itself; a path not below it stays whole.
    static QString relativePath(const QString& path, const QString& root);

    // One level's two listings paired by name: the file rows (the left files in order, then the files only on
    // the right) and the subfolders (the left ones in order, then those only on the right). Entries that share
    // an id count once, the later one in the earlier one's place.
    struct PairedLevel {
        QList<CompareItem> files;
        QStringList folderNames;
        QHash<QString, CompactFileItem> leftFolders, rightFolders;
    };
    static PairedLevel pairLevel(QList<CompactFileItem> left, QList<CompactFileItem> right);

    struct Shared;  // what the listings ahead of the walk share with it

private:
    QString srcRemote_, dstRemote_, srcPath_, dstPath_;
    std::shared_ptr<Shared> shared_;
};
