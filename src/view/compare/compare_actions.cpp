/*
 * Runs the copies and deletions that a user orders on the rows of a comparison and writes their
 * results back into those rows. Copies go through the shared transfer queue: queueCopies fills it,
 * checkTransfer reads its progress and marks rows, and leaveFinishedRun resets the run. Deletions
 * go from rowsToDelete to deleteRows, and applyFinishedDeletions takes the finished ones over.
 * Rows are named by uid and looked up again at each step, because a row can vanish between the
 * order and its result.
 */
#include "view/compare/compare_actions.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/task.h"
#include "controller/provider/compare_delete_item_provider.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "util/file_size_formatter.h"
#include "view/compare/compare_run.h"
#include "view/compare/folder_comparator.h"
#include "view/components/usage_event.h"

namespace {
// Gives each CompareActions its own number, starting at 1. The deletion provider is shared, and
// this number tells one comparison's results from another's, where row uids could coincide.
std::atomic<quint64> nextOwner{1};

QString parentPathOf(const QString& path) {
    // "a/b/c.txt" gives "a/b", and "c.txt" gives an empty text, which stands for the root. A
    // parent of "/" or "." is also turned into the empty text, so that the root has one spelling.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString parent = slash < 0 ? QString() : path.left(slash);
    if (parent == QLatin1String("/") || parent == QLatin1String(".")) parent.clear();
    return parent;
}

QString joinEnginePath(const QString& a, const QString& b) {
    // An empty part adds no slash. Slashes at the ends and doubled ones are then removed: "docs/"
    // and "/a" first give "docs///a" and end as "docs/a".
    QString out = a.isEmpty() ? b : (b.isEmpty() ? a : a + QLatin1Char('/') + b);
    while (out.startsWith(QLatin1Char('/'))) out.remove(0, 1);
    while (out.contains(QStringLiteral("//"))) out.replace(QStringLiteral("//"), QStringLiteral("/"));
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

// Whether `row` is a folder that only one side holds: the left one when `left`, else the right one.
bool isOneSidedFolder(const CompareItem& row, bool left) {
    return row.isDir && (left ? row.left && !row.right : row.right && !row.left);
}
}  // namespace

CompareActions::CompareActions(CompareRun* run, StateScope* scope, QObject* parent)
    : QObject(parent), run_(run), scope_(scope), owner_(nextOwner++) {}

CompareActions::~CompareActions() {
    // Deletions still running belong to a comparison that is gone: they change no other window's rows.
    if (scope_) scope_->read(compareDeleteItemProvider)->forgetOwner(owner_);
}

bool CompareActions::takesPart(FileOperationType op, FileComparisonType t) {
    using T = FileComparisonType;
    // Rows of type none, which include the folder rows, match no operation here; rowsToDelete
    // decides about folders by its own rule. Equal files are never copied but can be deleted on
    // either side.
    switch (op) {
        case FileOperationType::copyToRight: return t == T::copyToRight || t == T::notEqual;
        case FileOperationType::copyToLeft: return t == T::copyToLeft || t == T::notEqual;
        case FileOperationType::deleteLeftSide: return t == T::copyToRight || t == T::notEqual || t == T::equal;
        case FileOperationType::deleteRightSide: return t == T::copyToLeft || t == T::notEqual || t == T::equal;
        case FileOperationType::none: return false;
    }
    return false;
}

bool CompareActions::onLeftEntries(FileOperationType op) {
    return op == FileOperationType::copyToRight || op == FileOperationType::deleteLeftSide;
}

// ---- copies ---------------------------------------------------------------------------------------------------

FileItemRef CompareActions::makeFileItemFromCompactItem(const CompactFileItem& entry, const QString& remote) {
    auto parent = std::make_shared<FileItem>();
    parent->ID = QString();
    parent->IsDir = true;
    parent->Path = entry.listedFolder;
    parent->Size = -1;
    parent->Remote = remote;
    auto item = std::make_shared<FileItem>();
    item->ID = entry.id;
    item->IsDir = entry.isDir;
    item->ModTime = entry.modTime;
    item->Name = entry.name;
    item->Path = entry.path;
    item->Size = entry.size;
    item->Remote = remote;
    item->parent = parent;
    return item;
}

QString CompareActions::destinationFolder(const CompactFileItem& entry, const QString& sourceRoot,
                                          const QString& targetRoot) {
    // The folder that holds the entry, relative to the compared folder by whole segments, below the other root.
    const QString holder = parentPathOf(entry.path);
    // With the roots "src" and "dst", the entry "src/a/b.txt" has the holder "src/a", which is "a"
    // below its root, and so goes to the folder "dst/a".
    return joinEnginePath(targetRoot, FolderComparator::relativePath(holder, sourceRoot));
}

int CompareActions::queueCopies(bool toRight, const QList<quint64>& rows) {
    // Refused during a comparison or a running copy, since the steps below clear the shared queue
    // and reset the run's state.
    if (run_->isComparing || copyRunActive() || rows.isEmpty() || !scope_) return 0;
    usage_event::log(toRight ? "click_copy_to_right" : "click_copy_to_left");
    const FileOperationType operation = toRight ? FileOperationType::copyToRight : FileOperationType::copyToLeft;
    // The rows belong to the folders they were listed from, whatever the path bar shows now.
    const CompareSides& listed = run_->listedSides();
    const std::optional<QString>& fromRemote = toRight ? listed.leftRemote : listed.rightRemote;
    const std::optional<QString>& toRemote = toRight ? listed.rightRemote : listed.leftRemote;
    const QString& fromRoot = toRight ? listed.leftPath : listed.rightPath;
    const QString& toRoot = toRight ? listed.rightPath : listed.leftPath;
    TransferItemsNotifier* queue = scope_->read(transferItemsProvider);
    queue->clearTransferItems();
    transferState = TransferState::none;
    isCancelled = false;
    int made = 0;
    for (quint64 uid : rows) {
        // Rows that are gone, were not listed, lack a source file or are of the wrong type are
        // passed over, so the returned count can be lower than the number of rows given.
        const CompareItem* row = run_->rowByUid(uid);
        if (!row) continue;
        const std::optional<CompactFileItem>& from = toRight ? row->left : row->right;
        if (row->hasListError() || !from || from->isDir) continue;
        if (!takesPart(operation, row->type)) continue;
        const FileItemRef source = makeFileItemFromCompactItem(*from, fromRemote.value_or(QString()));
        auto target = std::make_shared<FileItem>(*source);
        target->ID = QString();
        target->parent.reset();
        // The target starts as a copy of the source and keeps its name, but its path is the folder
        // to copy into, not the path of the new file. checkTransfer joins the two again.
        target->Path = destinationFolder(*from, fromRoot, toRoot);
        target->Remote = toRemote;
        // The queue's item names its sides as the window shows them: left first.
        CompareTransferItem sides = toRight ? CompareTransferItem{source, target, operation}
                                            : CompareTransferItem{target, source, operation};
        TransferItem order;
        order.item = std::make_shared<CompareTransferItem>(std::move(sides));
        // The row's uid travels as the order's index; checkTransfer finds the row by it when the
        // order has ended.
        order.index = row->uid;
        order.size = from->size;
        order.operationType = operation;
        order.hashType = run_->runHashType;
        task::startDetached(queue->addTransferItem(scope_, order), "a comparison copy");
        made += 1;
    }
    // With no order in the queue the state stays none, so a call whose rows were all passed over
    // does not begin a run.
    if (!queue->state().items.isEmpty()) transferState = TransferState::start;
    preparingDots = 0;
    return made;
}

std::optional<QString> CompareActions::copyFailure(quint64 uid) const {
    const auto it = copyFailures_.constFind(uid);
    if (it == copyFailures_.constEnd()) return std::nullopt;
    return *it;
}

QString CompareActions::displaySpeed(double s) {
    // The steps are powers of 1024: 1536 gives "1.50 kB/s". The absolute value is compared, so a
    // negative speed gets the same unit as a positive one.
    if (std::fabs(s) >= 1048576) return QString::number(s / 1048576, 'f', 2) + QStringLiteral(" MB/s");
    if (std::fabs(s) >= 1024) return QString::number(s / 1024, 'f', 2) + QStringLiteral(" kB/s");
    return QString::number(s, 'f', 2) + QStringLiteral(" B/s");
}

QString CompareActions::getRemainingTime(qint64 total, qint64 received, double speed) {
    const qint64 left = total - received;
    // With 10,000,000 bytes left at 2,000 a second this is 5,000 seconds, shown as "01:23:20". A
    // speed of zero, or more received than the total, gives "00:00:00" and avoids a division by
    // zero.
    const qint64 s = (left >= 0 && speed > 0) ? qint64(std::floor(double(left) / speed)) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool CompareActions::checkTransfer() {
    if (!scope_ || !copyRunActive()) return false;
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    const TransferItemsInfo& q = scope_->read(transferItemsProvider)->state();
    speed = q.totalSpeed;
    totalSize = q.totalSize;
    receivedSize = q.totalReceivedSize;
    // The total is 0 when nothing is queued or the queued files are all empty; the guard avoids
    // dividing by it.
    progress = totalSize == 0 ? 0 : double(receivedSize) / double(totalSize);
    const QString percent =
        QStringLiteral("%1%").arg(totalSize == 0 ? 0 : qint64(std::lround(double(receivedSize) / double(totalSize) * 100)));
    // Failed orders count as complete too, so a run with errors also ends: of 10 orders with 3
    // failed, the text starts with "7/10, 3". An empty queue does not count as ended.
    const bool allEnded = q.totalCount > 0 && q.totalCompleteCount == q.totalCount;
    if (allEnded) {
        emit copiesEnded();
        const qint64 total = q.totalCount, errors = q.totalErrorCount;
        if (errors == 0)
            statusText = QStringLiteral("%1/%2 ").arg(q.totalCompleteCount).arg(total) + l.copied() + QLatin1Char('.');
        else
            statusText = QStringLiteral("%1/%2, %3 ").arg(total - errors).arg(total).arg(errors) +
                         (isCancelled ? l.cancel() : l.errors()) + QLatin1Char('.');
    } else {
        // Names the order now in work, one past the completed ones. The minimum keeps an empty
        // queue at 0 of 0.
        statusText = l.copyingItems(std::min(q.totalCompleteCount + 1, q.totalCount), q.totalCount);
    }
    bool rowsChanged = false;
    // Each call goes over the completed orders again, including those handled before. The
    // comparisons with the row's present state keep such a repeat from reporting a change.
    for (const TransferItem& order : q.items) {
        if (!order.isCompleted) continue;
        CompareItem* row = run_->rowByUid(order.index);
        if (!row) continue;
        if (!order.isSuccess) {
            // After a cancel, an order without success was probably just cut off, so its row gets
            // neither an error mark nor a failure text.
            if (!isCancelled && !row->error) {
                row->error = true;
                rowsChanged = true;
            }
            if (!isCancelled && order.failure) copyFailures_.insert(row->uid, *order.failure);
            isChanged = true;
            continue;
        }
        if (row->error) {
            row->error = false;
            rowsChanged = true;
        }
        copyFailures_.remove(row->uid);
        const bool toRight = order.operationType == FileOperationType::copyToRight;
        const FileItemRef source = toRight ? order.item->leftItem : order.item->rightItem;
        const FileItemRef target = toRight ? order.item->rightItem : order.item->leftItem;
        CompactFileItem copied;
        copied.name = source->Name;
        copied.isDir = source->IsDir;
        copied.size = source->Size;
        copied.modTime = source->ModTime;
        // The new side is made from the order without listing the folder again: the target folder
        // "dst/a" and the name "b.txt" give "dst/a/b.txt".
        copied.path = joinEnginePath(target->Path, source->Name);
        std::optional<CompactFileItem>& side = toRight ? row->right : row->left;
        if (!side || side->path != copied.path || side->size != copied.size || row->type != FileComparisonType::equal) {
            side = copied;
            if (!row->isDir) row->type = FileComparisonType::equal;
            rowsChanged = true;
        }
        isChanged = true;
    }
    if (rowsChanged) run_->recountSides();
    // Before the first byte arrives the text says that the copy is being prepared. A run of empty
    // files never receives a byte, so the end of all orders has to count here as well.
    if (receivedSize > 0 || allEnded) {
        transferState = TransferState::transferring;
        progressText = percent + QStringLiteral("(%1/%2) ").arg(FileSizeFormatter::readableFileSize(receivedSize),
                                                                FileSizeFormatter::readableFileSize(totalSize)) +
                       l.completed() + QLatin1Char('.');
        if (allEnded) {
            QPointer<CompareActions> self(this);
            // The finish waits for the next turn of the event loop, so the caller first sees the
            // final numbers while the state is still transferring. If two such timers are waiting,
            // the second finds the state changed and does not emit finished again.
            QTimer::singleShot(0, this, [self] {
                if (!self || self->transferState != TransferState::transferring) return;
                self->transferState = TransferState::finish;
                emit self->finished();
            });
        }
    } else {
        progressText = l.preparingCopy() + QString(preparingDots, QLatin1Char('.'));
    }
    return rowsChanged;
}

void CompareActions::cancelCopies() {
    // Set before the queue is told, so that a checkTransfer running in between already reads the
    // orders without success as cancelled.
    isCancelled = true;
    if (scope_) task::startDetached(scope_->read(transferItemsProvider)->cancelTransferring(), "cancelling copies");
}

void CompareActions::leaveFinishedRun() {
    TransferItemsNotifier* queue = scope_ ? scope_->read(transferItemsProvider) : nullptr;
    if (transferState == TransferState::finish) {
        transferState = TransferState::none;
        isCancelled = false;
        statusText.clear();
        progressText.clear();
        progress = speed = 0;
        totalSize = receivedSize = 0;
    }
    // The queue is emptied whatever the state is, while the figures above are reset only after a
    // finished run.
    if (queue && !queue->state().items.isEmpty()) queue->clearTransferItems();
}

// ---- deletions ------------------------------------------------------------------------------------------------

QList<quint64> CompareActions::rowsToDelete(bool left, const QList<quint64>& rows) const {
    const FileOperationType operation = left ? FileOperationType::deleteLeftSide : FileOperationType::deleteRightSide;
    // A chosen folder that only this side holds goes with everything below it: the rows below it are not
    // deleted on their own. A folder that both sides hold never goes as a whole, whatever is chosen: only its
    // chosen entries do, as a sync from the other side would leave what the two sides share.
    QSet<quint64> folders;
    // The chosen folders are gathered in a pass of their own, because a row may stand before its
    // folder in the given list.
    for (quint64 uid : rows) {
        const CompareItem* row = run_->rowByUid(uid);
        if (row && row->isDir && !row->hasListError() && isOneSidedFolder(*row, left)) folders.insert(uid);
    }
    const auto belowChosenFolder = [&](const CompareItem& row) {
        // Climbs from holder to holder up to the compared folders, whose uid is 0. If file 7 lies
        // in folder 6 and that in the chosen folder 5, the climb goes 6, then 5, and the file is
        // left out. A holder that no longer exists ends the climb.
        for (quint64 holder = row.folderUid; holder != 0;) {
            if (folders.contains(holder)) return true;
            const CompareItem* up = run_->rowByUid(holder);
            holder = up ? up->folderUid : 0;
        }
        return false;
    };
    QList<quint64> out;
    for (quint64 uid : rows) {
        const CompareItem* row = run_->rowByUid(uid);
        if (!row || row->hasListError()) continue;
        if (!(left ? row->left.has_value() : row->right.has_value())) continue;
        if (row->isDir ? !folders.contains(uid) : !takesPart(operation, row->type)) continue;
        if (belowChosenFolder(*row)) continue;
        out.append(uid);
    }
    return out;
}

QCoro::Task<void> CompareActions::deleteRows(bool left, QList<quint64> rows) {
    if (!scope_) co_return;
    // The object may be destroyed while a deletion is awaited. The pointer is checked after each
    // wait, before a member is touched again, and the rows are taken by value so that the list
    // outlives the caller.
    QPointer<CompareActions> self(this);
    CompareDeleteItemNotifier* deleter = scope_->read(compareDeleteItemProvider);
    for (quint64 uid : rows) {
        // Looked up anew in each round, since the rows may have changed during the wait before.
        const CompareItem* row = run_->rowByUid(uid);
        const std::optional<CompactFileItem>* entry = row ? (left ? &row->left : &row->right) : nullptr;
        if (!entry || !*entry) continue;
        // The entry is deleted where it was listed, whatever the path bar shows now.
        const CompareSides& listed = run_->listedSides();
        const QString remote = (left ? listed.leftRemote : listed.rightRemote).value_or(QString());
        const QList<FileItemRef> files{makeFileItemFromCompactItem(**entry, remote)};
        co_await deleter->addTransferItem(scope_, files, uid, left, owner_);
        if (!self) co_return;
    }
}

bool CompareActions::applyFinishedDeletions() {
    if (!scope_) return false;
    CompareDeleteItemNotifier* deleter = scope_->read(compareDeleteItemProvider);
    // Copied out of the provider's list, because clearIndex changes that list further down while
    // these entries are still being read.
    QList<CompletedDeletion> done;
    for (const CompletedDeletion& d : deleter->state().completedIndices)
        if (d.owner == owner_) done.append(d);
    if (done.isEmpty()) return false;
    // Rows left without a side are only noted here and removed at the end; removing them at once
    // would disturb the walk over allItems and the row pointers in use.
    QSet<quint64> emptied;
    deleteError.reset();
    // Takes the entry of one side out of a row that lost it.
    const auto takeSide = [&emptied](CompareItem& row, bool onLeft) {
        // A pair whose left file was deleted becomes copyToLeft, as only the right one remains. A
        // one-sided file that loses its entry keeps its type, since the row itself is about to go.
        switch (row.type) {
            case FileComparisonType::copyToRight:
                if (onLeft) row.left.reset();
                break;
            case FileComparisonType::copyToLeft:
                if (!onLeft) row.right.reset();
                break;
            case FileComparisonType::equal:
            case FileComparisonType::notEqual:
                if (onLeft) {
                    row.left.reset();
                    row.type = FileComparisonType::copyToLeft;
                } else {
                    row.right.reset();
                    row.type = FileComparisonType::copyToRight;
                }
                break;
            case FileComparisonType::none:
                // A folder row.
                (onLeft ? row.left : row.right).reset();
                break;
        }
        if (!row.left && !row.right) emptied.insert(row.uid);
    };
    for (const CompletedDeletion& d : done) {
        CompareItem* row = run_->rowByUid(d.index);
        if (!row) continue;
        if (d.error) {
            // The row stays as it was and says why.
            row->error = true;
            // One text is kept for the whole batch: with several failures the last one stays.
            deleteError = *d.error;
            continue;
        }
        const bool onLeft = d.isLeftSide;
        if (row->isDir) {
            // Everything below the folder went with it. The rows come folder first, each folder's rows after it.
            QSet<quint64> holders{row->uid};
            bool after = false;
            for (CompareItem& below : run_->allItems) {
                if (!after) {
                    after = below.uid == row->uid;
                    continue;
                }
                if (!holders.contains(below.folderUid)) continue;
                if (below.isDir) holders.insert(below.uid);
                if (onLeft ? below.left.has_value() : below.right.has_value()) takeSide(below, onLeft);
            }
        }
        takeSide(*row, onLeft);
    }
    // Results whose row is gone are cleared as well; left in the list, they would be picked up
    // again by the next call.
    for (const CompletedDeletion& d : done) deleter->clearIndex(d.index, owner_);
    if (!emptied.isEmpty()) {
        run_->removeRows(emptied);
        run_->rebuildShown();
    }
    run_->recountSides();
    return true;
}
