#include "view/compare/folder_comparator.h"

#include <QCoroFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrentRun>
#include <vector>

#include "base/async_lock.h"
#include "controller/provider/file_item_provider.h"
#include "model/file_item.h"
#include "util/dprint.h"

// The flags of one run: a stop of the comparator, or the listener's cancel. A reset starts new flags, so a
// run stopped before it cannot go on after the reset.
struct RunFlags {
    bool stopped = false;
    bool cancelled = false;
    bool ended() const { return stopped || cancelled; }
};

struct FolderComparator::Shared {
    Shared() : gate(kListingsInFlight) {}
    AsyncGate gate;
    std::shared_ptr<RunFlags> flags = std::make_shared<RunFlags>();
};

namespace {
// How many subfolders of one level are listed ahead of the walk.
constexpr qsizetype kListingsAhead = 48;

struct Walk {
    QString srcRemote, dstRemote, srcRoot, dstRoot;
    std::optional<QString> hashType;
    std::shared_ptr<FolderComparator::Shared> shared;  // keeps the gate alive while listings wait on it
    std::shared_ptr<RunFlags> flags;
    FolderComparator::BatchSink sink;

    // Hands a batch to the listener; false once the stream is over.
    bool emitBatch(QList<CompareItem> batch) {
        if (flags->ended()) return false;
        if (!sink(std::move(batch))) flags->cancelled = true;
        return !flags->ended();
    }
};
using WalkRef = std::shared_ptr<Walk>;

// One side of a level as the engine listed it; nothing for a side that has no such folder.
struct SideListing {
    QString path;
    file_item_provider::Listing listing;
};

// A level compared: its file rows in order and its subfolders, or why a side could not be listed.
struct Level : FolderComparator::PairedLevel {
    std::optional<QString> leftPath, rightPath;
    std::optional<QString> leftError, rightError;
    bool failed() const { return leftError || rightError; }
};

FileItemRef folderItem(const QString& remote, const QString& path) {
    FileItemRef folder = std::make_shared<FileItem>();
    folder->IsDir = true;
    folder->ID = QString();
    folder->Path = path;
    folder->Size = -1;
    folder->Remote = remote;
    return folder;
}

std::optional<QString> errorOf(const file_item_provider::Listing& listing) {
    if (!listing.failed) return std::nullopt;
    return listing.error.value_or(QStringLiteral("the folder could not be listed"));
}

QList<CompactFileItem> compactItems(const QList<FileItemRef>& items, const QString& listedFolder) {
    QList<CompactFileItem> out;
    out.reserve(items.size());
    for (const FileItemRef& item : items) out.append(CompactFileItem::fromFileItem(*item, listedFolder));
    return out;
}

QCoro::Task<FolderListing> listFolder(QString remote, QString path, std::optional<QString> hashType) {
    file_item_provider::FetchOptions options;
    options.hashType = hashType;
    options.mimeTypes = false;  // a comparison row keeps no media type
    file_item_provider::Listing listing =
        co_await file_item_provider::listChildFileItems(folderItem(remote, path), false, options);
    FolderListing out;
    out.error = errorOf(listing);
    out.items = compactItems(listing.items, path);
    co_return out;
}

// One side of a level, once a listing slot is free.
QCoro::Task<SideListing> listSide(WalkRef walk, QString remote, std::optional<QString> path) {
    if (!path) co_return SideListing{};
    auto slot = std::make_shared<AsyncGate::Slot>(co_await walk->shared->gate.acquire());
    if (walk->flags->ended()) co_return SideListing{};
    file_item_provider::FetchOptions options;
    options.hashType = walk->hashType;
    options.mimeTypes = false;
    // The place is the engine's: it goes to the next listing once the reply is in, while this one is decoded.
    options.replied = [slot] { slot->release(); };
    SideListing out;
    out.path = *path;
    out.listing = co_await file_item_provider::listChildFileItems(folderItem(remote, *path), false, options);
    co_return out;
}

// True when every id is greater than the one before it: then no two entries share an id.
bool idsAscending(const QList<CompactFileItem>& items) {
    for (qsizetype i = 1; i < items.size(); ++i)
        if (!(items[i - 1].id < items[i].id)) return false;
    return true;
}

// The entries keyed by id in listing order; a later entry with the same id takes the earlier one's place.
QList<CompactFileItem> byId(QList<CompactFileItem> items) {
    if (idsAscending(items)) return items;
    QList<CompactFileItem> out;
    QHash<QString, qsizetype> at;
    out.reserve(items.size());
    for (const CompactFileItem& item : items) {
        const auto it = at.constFind(item.id);
        if (it != at.constEnd()) {
            out[*it] = item;
        } else {
            at.insert(item.id, out.size());
            out.append(item);
        }
    }
    return out;
}

// Pairs the entries of a level's two sides by name.
void compareLevel(Level& level, const SideListing& leftSide, const SideListing& rightSide) {
    static_cast<FolderComparator::PairedLevel&>(level) =
        FolderComparator::pairLevel(compactItems(leftSide.listing.items, leftSide.path),
                                    compactItems(rightSide.listing.items, rightSide.path));
}

// Both sides of a level, listed side by side and then compared away from the event loop, so that the levels
// ahead of the walk are compared while it hands out the rows of earlier ones.
QCoro::Task<Level> listLevel(WalkRef walk, std::optional<QString> leftPath, std::optional<QString> rightPath) {
    QCoro::Task<SideListing> leftTask = listSide(walk, walk->srcRemote, leftPath);
    QCoro::Task<SideListing> rightTask = listSide(walk, walk->dstRemote, rightPath);
    SideListing left = co_await std::move(leftTask);
    SideListing right = co_await std::move(rightTask);
    Level level;
    level.leftPath = leftPath;
    level.rightPath = rightPath;
    level.leftError = errorOf(left.listing);
    level.rightError = errorOf(right.listing);
    if (level.failed() || walk->flags->ended()) co_return level;
    if (left.listing.items.isEmpty() && right.listing.items.isEmpty()) co_return level;
    // The listings go with the work, so that their entries are also freed away from the event loop.
    auto compared = std::make_shared<Level>(std::move(level));
    auto compare = [compared, left = std::move(left), right = std::move(right)] { compareLevel(*compared, left, right); };
    QFuture<void> comparing = QtConcurrent::run(std::move(compare));
    co_await comparing;
    co_return std::move(*compared);
}

QString childPath(const QString& current, const QString& name) {
    return current.isEmpty() ? name : current + QLatin1Char('/') + name;
}

QCoro::Task<void> walkLevel(WalkRef walk, Level level) {
    if (!level.files.isEmpty() && !walk->emitBatch(std::move(level.files))) co_return;
    if (walk->flags->ended()) co_return;

    // The subfolders' listings start ahead of the walk, a window of them at a time, and are taken in order.
    const QStringList& folderNames = level.folderNames;
    std::vector<std::optional<QCoro::Task<Level>>> ahead(std::size_t(folderNames.size()));
    qsizetype started = 0;
    auto startUpTo = [&](qsizetype end) {
        for (; started < std::min(end, folderNames.size()); ++started) {
            const QString& name = folderNames[started];
            std::optional<QString> leftSub, rightSub;
            if (level.leftFolders.contains(name)) leftSub = childPath(*level.leftPath, name);
            if (level.rightFolders.contains(name)) rightSub = childPath(*level.rightPath, name);
            ahead[std::size_t(started)].emplace(listLevel(walk, leftSub, rightSub));
        }
    };
    for (qsizetype i = 0; i < folderNames.size(); ++i) {
        startUpTo(i + kListingsAhead);
        Level sub = co_await std::move(*ahead[std::size_t(i)]);
        if (walk->flags->ended()) co_return;
        const QString& name = folderNames[i];
        std::optional<CompactFileItem> left, right;
        if (auto it = level.leftFolders.constFind(name); it != level.leftFolders.constEnd()) {
            left = *it;
            left->name = FolderComparator::relativePath(left->path, walk->srcRoot);
        }
        if (auto it = level.rightFolders.constFind(name); it != level.rightFolders.constEnd()) {
            right = *it;
            right->name = FolderComparator::relativePath(right->path, walk->dstRoot);
        }
        CompareItem row(left, right, CompareItem::Options{.isDir = true});
        row.leftListError = sub.leftError;
        row.rightListError = sub.rightError;
        const bool failed = sub.failed();
        QList<CompareItem> folderBatch{row};
        if (!walk->emitBatch(std::move(folderBatch))) co_return;
        if (failed) continue;
        co_await walkLevel(walk, std::move(sub));
        if (walk->flags->ended()) co_return;
    }
}

// The row that stands for a compared folder itself when it cannot be listed.
CompactFileItem rootEntry(const QString& path) {
    CompactFileItem root;
    root.id = path;
    root.name = path;
    root.isDir = true;
    root.size = -1;
    root.path = path;
    root.listedFolder = path;
    return root;
}
}  // namespace

FolderComparator::FolderComparator(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath)
    : srcRemote_(std::move(srcRemote)),
      dstRemote_(std::move(dstRemote)),
      srcPath_(std::move(srcPath)),
      dstPath_(std::move(dstPath)),
      shared_(std::make_shared<Shared>()) {}

void FolderComparator::setRemote(QString left, QString right) {
    srcRemote_ = std::move(left);
    dstRemote_ = std::move(right);
}

void FolderComparator::setFolderPath(QString left, QString right) {
    srcPath_ = std::move(left);
    dstPath_ = std::move(right);
}

void FolderComparator::reset() { shared_->flags = std::make_shared<RunFlags>(); }
void FolderComparator::stop() { shared_->flags->stopped = true; }
bool FolderComparator::isStopped() const { return shared_->flags->stopped; }

QString FolderComparator::relativePath(const QString& path, const QString& root) {
    if (root.isEmpty()) return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (path == root) return QString();
    if (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/')) return path.mid(root.size() + 1);
    return path;
}

FolderComparator::PairedLevel FolderComparator::pairLevel(QList<CompactFileItem> left, QList<CompactFileItem> right) {
    const QList<CompactFileItem> lefts = byId(std::move(left));
    const QList<CompactFileItem> rights = byId(std::move(right));
    PairedLevel level;

    // Files of the other side by name, in listing order.
    QHash<QString, QList<qsizetype>> rightFilesByName;
    QSet<QString> leftFileNames;
    for (qsizetype i = 0; i < rights.size(); ++i)
        if (!rights[i].isDir) rightFilesByName[rights[i].name].append(i);
    for (const CompactFileItem& l : lefts)
        if (!l.isDir) leftFileNames.insert(l.name);

    QList<CompareItem>& batch = level.files;
    for (const CompactFileItem& l : lefts) {
        if (l.isDir) {
            if (!level.leftFolders.contains(l.name)) level.folderNames.append(l.name);
            level.leftFolders.insert(l.name, l);
            continue;
        }
        const auto match = rightFilesByName.constFind(l.name);
        if (match == rightFilesByName.constEnd()) {
            batch.append(CompareItem(l, std::nullopt));
            continue;
        }
        const CompactFileItem* differing = nullptr;
        const CompactFileItem* sameSize = nullptr;
        for (qsizetype index : *match) {
            const CompactFileItem& r = rights[index];
            if (!differing && r.size != l.size) differing = &r;
            if (!sameSize && r.size == l.size) sameSize = &r;
        }
        if (differing) batch.append(CompareItem(l, *differing));
        if (sameSize) batch.append(CompareItem(l, *sameSize));
    }
    for (const CompactFileItem& r : rights) {
        if (r.isDir) {
            if (!level.leftFolders.contains(r.name) && !level.rightFolders.contains(r.name))
                level.folderNames.append(r.name);
            level.rightFolders.insert(r.name, r);
        } else if (!leftFileNames.contains(r.name)) {
            batch.append(CompareItem(std::nullopt, r));
        }
    }
    return level;
}

QCoro::Task<FolderListing> FolderComparator::fetchFileList(QString remote, QString path,
                                                           std::optional<QString> hashType) {
    if (isStopped()) co_return FolderListing{};
    co_return co_await listFolder(std::move(remote), std::move(path), std::move(hashType));
}

QCoro::Task<void> FolderComparator::compareFolders(std::optional<QString> leftPath, std::optional<QString> rightPath,
                                                   std::optional<QString> hashType, BatchSink sink) {
    auto walk = std::make_shared<Walk>();
    walk->srcRemote = srcRemote_;
    walk->dstRemote = dstRemote_;
    walk->srcRoot = leftPath.value_or(srcPath_);
    walk->dstRoot = rightPath.value_or(dstPath_);
    walk->hashType = std::move(hashType);
    walk->shared = shared_;
    walk->flags = shared_->flags;
    walk->sink = std::move(sink);
    if (walk->flags->ended()) co_return;
    try {
        Level root = co_await listLevel(walk, leftPath, rightPath);
        if (walk->flags->ended()) co_return;
        if (root.failed()) {
            std::optional<CompactFileItem> left, right;
            if (leftPath) left = rootEntry(*leftPath);
            if (rightPath) right = rootEntry(*rightPath);
            CompareItem row(left, right, CompareItem::Options{.isDir = true});
            row.leftListError = root.leftError;
            row.rightListError = root.rightError;
            QList<CompareItem> batch{row};
            walk->emitBatch(std::move(batch));
            co_return;
        }
        co_await walkLevel(walk, std::move(root));
    } catch (const std::exception& e) {
        dprint::appLog(QStringLiteral("error"), QStringLiteral("compareFolders - ") + QString::fromUtf8(e.what()));
    }
}
