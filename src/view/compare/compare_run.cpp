/*
 * Runs one comparison of two folders and holds its results: the rows, their totals, the figures
 * per folder and which rows show. startComparison readies the filter and the hash type, then the
 * comparator hands batches to a sink that passes them to appendRows, which filters, numbers,
 * counts and stores them. Rows are named by uid and found by binary search, so allItems must stay
 * in ascending uid order, and shownItems, which holds positions in allItems, must be rebuilt when
 * rows are removed or change visibility. A run resumed after a wait checks closed_ and
 * runGeneration_ before it goes on.
 */
#include "view/compare/compare_run.h"

#include <QCoroFuture>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "base/freed_memory.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/compare_retrieving_provider.h"
#include "controller/provider/filter_settings_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "model/remote_item.h"
#include "platform/preference_store.h"
#include "util/rclone_filter.h"
#include "util/rclone_path.h"
#include "view/compare/folder_comparator.h"
#include "view/components/usage_event.h"

namespace {
// loadDisplayPreferences and saveDisplayPreferences pair these keys with their flags by position,
// so the three lists must keep the same order.
const char* const kDisplayKeys[6] = {"isShowCopyToRight", "isShowDelete",   "isShowCopyToLeft",
                                     "isShowEqual",       "isShowNotEqual", "isShowError"};

// Row identities are unique in the process, so that nothing left over from another window names a row here.
std::atomic<quint64> nextUid{1};

// The result is a view into `path` and must not outlive it. "a/b/c" gives "a/b"; "c", "/c" and
// "./c" all give an empty parent, so that entries at the top compare alike however their path is
// written.
QStringView runParentPathOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView parent = slash < 0 ? QStringView() : QStringView(path).left(slash);
    if (parent == QLatin1String("/") || parent == QLatin1String(".")) return {};
    return parent;
}

// The part after the last dot counts, in lower case: "a.tar.GZ" is "gz" and ".profile" is
// "profile". A name without a dot, or ending in one, falls under "(no ext)".
QMap<QString, int> extensionStats(const QStringList& names) {
    QMap<QString, int> stats;
    for (const QString& name : names) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = (dot < 0 || dot == name.size() - 1) ? QStringLiteral("(no ext)") : name.mid(dot + 1).toLower();
        stats[ext] += 1;
    }
    return stats;
}
}  // namespace

QString CompareSides::fsText(const QString& remote, const QString& path) { return API::prepareFs(remote) + path; }

// One leading slash is dropped, not a run of them: "/a" becomes "a", "//a" becomes "/a".
QString CompareSides::keptPath(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

// A local root is itself the start of a path, so the path follows it directly; another remote gets
// a colon between. An unset remote leaves ":" and the path.
QString CompareSides::displayText(const std::optional<QString>& remote, const QString& path) {
    if (remote && rclone_path::isLocalFs(*remote)) return *remote + path;
    return remote.value_or(QString()) + QLatin1Char(':') + path;
}

// `s` has been moved from by the time listed_ is set, so listed_ copies `sides`. Members are
// initialised in the order of their declaration: `sides` has to be declared before listed_.
CompareRun::CompareRun(CompareSides s, StateScope* scope, QObject* parent)
    : QObject(parent), sides(std::move(s)), scope_(scope), listed_(sides) {
    comparator_ = std::make_unique<FolderComparator>(sides.leftRemote.value_or(QString()), sides.leftPath,
                                                     sides.rightRemote.value_or(QString()), sides.rightPath);
    loadDisplayPreferences();
}

// Closing comes first, so that the comparator is told to stop before the rows are handed away.
CompareRun::~CompareRun() {
    close();
    releaseRows(ReleasedPages::giveBack);
}

// This is final: closed_ is not cleared again, and startComparison then returns at once. Raising
// the generation also ends a run that is waiting at a co_await, as its own number no longer
// matches when it resumes.
void CompareRun::close() {
    closed_ = true;
    runGeneration_ += 1;
    if (comparator_) comparator_->stop();
    sizeWalks_.reset();
}

// ---- the run ----------------------------------------------------------------------------------------------

std::optional<QString> CompareRun::chooseHashType(bool leftLocal, const QStringList& leftHashes, bool rightLocal,
                                                  const QStringList& rightHashes) {
    const QString crc = QStringLiteral("crc32");
    // The list is the remote side's; the local side is taken to follow its choice. Without crc32
    // the first entry wins: {"md5", "sha1"} gives md5, and an empty list gives no hash type.
    auto preferCrc = [&](const QStringList& hashes) -> std::optional<QString> {
        if (hashes.contains(crc)) return crc;
        if (!hashes.isEmpty()) return hashes.first();
        return std::nullopt;
    };
    if (leftLocal && rightLocal) return crc;
    if (leftLocal) return preferCrc(rightHashes);
    if (rightLocal) return preferCrc(leftHashes);
    if (leftHashes.isEmpty() || rightHashes.isEmpty()) return std::nullopt;
    if (leftHashes.contains(crc) && rightHashes.contains(crc)) return crc;
    const QString md5 = QStringLiteral("md5");
    if (leftHashes.contains(md5) && rightHashes.contains(md5)) return md5;
    // With neither crc32 nor md5 in common, the left side's order decides among the shared types.
    for (const QString& h : leftHashes)
        if (rightHashes.contains(h)) return h;
    return std::nullopt;
}

CompareRun::RunFilter CompareRun::filterFromSettings(const QList<ExcludeRule>& rules) {
    RunFilter out;
    for (const ExcludeRule& rule : rules) {
        // Rules of the existRule type apply whether checked or not, custom ones when checked. The
        // leading "-" makes each an exclusion, so "*.tmp" becomes "-*.tmp".
        if (rule.type == ExcludeRuleType::existRule || (rule.type == ExcludeRuleType::customRule && rule.isChecked)) {
            const QString text = QStringLiteral("-") + rule.rule;
            if (!out.rules.contains(text)) out.rules.append(text);
        }
    }
    for (const ExcludeRule& rule : rules)
        if (rule.type == ExcludeRuleType::maxSize && rule.isChecked) {
            // The stored size is in units of 1048576 bytes: 5 gives 5242880. A size whose product
            // would overflow becomes the largest qint64, and zero or less gives 0, which means no
            // limit. The first checked maxSize rule decides.
            out.sizeLimit = rule.size > 0 && rule.size <= std::numeric_limits<qint64>::max() / 1048576
                                ? rule.size * 1048576
                                : (rule.size > 0 ? std::numeric_limits<qint64>::max() : 0);
            break;
        }
    return out;
}

// The counts arrive from separate walks and may lag behind the comparison, so the expected number
// is kept from falling below what has been retrieved already.
qint64 CompareRun::expectedFileCount() const {
    const qint64 expected = scope_ ? scope_->read(compareRetrievingProvider)->state() : 0;
    return std::max(expected, retrievedFileCount());
}

void CompareRun::resetRows() {
    leftFolderCount = leftFileCount = leftTotalSize = 0;
    rightFolderCount = rightFileCount = rightTotalSize = 0;
    leftDiffSize = leftDiffCount = rightDiffSize = rightDiffCount = 0;
    folderDiffSize.clear();
    folderDiffCount.clear();
    foldersBySize.clear();
    foldersByCount.clear();
    lastFolderUid.reset();
    // Folders left open here would be taken as holders of the next run's rows where the paths
    // agree.
    openFolders_.clear();
    leftNames_.clear();
    rightNames_.clear();
    excludedCount = 0;
    shownItems.clear();
    releaseRows(ReleasedPages::keep);
}

// The worker owns the old rows through the shared pointer and captures nothing of this object, so
// it may finish after the object is gone. With no rows nothing is started, and no pages are given
// back either.
void CompareRun::releaseRows(ReleasedPages pages) {
    if (allItems.empty()) return;
    // A run can hold 100 000 rows and more: they are freed away from the window's thread.
    auto old = std::make_shared<std::deque<CompareItem>>(std::move(allItems));
    // A moved-from deque is valid but its content is unspecified; the assignment makes sure that
    // it is empty.
    allItems = {};
    QThreadPool::globalInstance()->start([old, pages] {
        old->clear();
        // Handing the pages back walks the allocator's free lists while it holds the lock that the window's
        // thread allocates under, for half a second after a big run: not while the next run fills the same
        // memory again, only once the rows are gone for good.
        if (pages == ReleasedPages::giveBack) freed_memory::giveBack();
    });
}

// The state is settled and `changed` emitted before cannotStart, so whoever shows the message
// finds the run already ended. The caller must still return by itself.
void CompareRun::fail(const QString& title, const QString& message) {
    isComparing = false;
    runError = message;
    emit changed();
    emit cannotStart(title, message);
}

// Each call takes a new generation number, which makes an earlier run that is still waiting give
// up when it resumes. The old results are dropped and announced before the sides are checked, so a
// start that fails also leaves an empty list.
QCoro::Task<void> CompareRun::startComparison() {
    if (closed_) co_return;
    QPointer<CompareRun> self(this);
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    const quint64 generation = ++runGeneration_;
    const std::optional<QString> leftType =
        sides.leftRemote ? FetchRemoteList::instance().getRemoteType(*sides.leftRemote) : std::nullopt;
    const std::optional<QString> rightType =
        sides.rightRemote ? FetchRemoteList::instance().getRemoteType(*sides.rightRemote) : std::nullopt;
    Json params = Json::object();
    params["src"] = toStd(leftType.value_or(QString()));
    params["dst"] = toStd(rightType.value_or(QString()));
    usage_event::log("on_start_comparison", params);
    isComparing = true;
    isStopRequested = false;
    runError.reset();
    resetRows();
    // The rows of this run belong to the sides as they are now.
    listed_ = sides;
    // One comparator serves successive runs, so it gets the present sides and a reset before it is
    // used again.
    comparator_->setRemote(sides.leftRemote.value_or(QString()), sides.rightRemote.value_or(QString()));
    comparator_->setFolderPath(sides.leftPath, sides.rightPath);
    comparator_->reset();
    sizeWalks_.reset();  // an earlier run's counts
    if (scope_) scope_->read(compareRetrievingProvider)->clearValue();
    emit started();
    emit rowsReset();
    emit changed();

    // Both remotes must be chosen, and they may be the same remote as long as the paths differ.
    if (!sides.leftRemote || !sides.rightRemote ||
        (sides.leftRemote == sides.rightRemote && sides.leftPath == sides.rightPath)) {
        fail(l.compareSelectRemote(), l.compareSelectRemoteAndPath());
        co_return;
    }
    const QString leftRemote = *sides.leftRemote, rightRemote = *sides.rightRemote;
    const QString leftRoot = sides.leftPath, rightRoot = sides.rightPath;
    // The counts belong to this run: a late answer after the next run began adds nothing.
    const std::optional<quint64> countRun =
        scope_ ? std::optional<quint64>(scope_->read(compareRetrievingProvider)->run()) : std::nullopt;
    // They stop with the run (Stop, the next run, the window closing).
    sizeWalks_ = std::make_unique<QObject>();
    // Detached, so the counting goes on beside the comparison instead of delaying it.
    task::startDetached(API::getTotalSize(CompareSides::fsText(leftRemote, leftRoot), scope_, countRun, sizeWalks_.get()),
                        "a file count");
    task::startDetached(API::getTotalSize(CompareSides::fsText(rightRemote, rightRoot), scope_, countRun, sizeWalks_.get()),
                        "a file count");

    // The filter rules.
    QList<ExcludeRule> stored;
    if (scope_) stored = co_await scope_->read(filterSettingsProvider)->loadFilters();
    // `self` is tested first, because the object may have been destroyed during the wait and its
    // members could not be read then. The generation test catches a newer run on the same object.
    if (!self || self->closed_ || generation != self->runGeneration_) co_return;
    const RunFilter runFilter = filterFromSettings(stored);
    // Shared, because the sink captures it and needs it for as long as batches may arrive.
    auto filter = std::make_shared<RcloneFilter>();
    try {
        if (!runFilter.rules.isEmpty()) {
            filter->clearRules();
            filter->addRules(runFilter.rules);
        }
    } catch (const FilterFormatError& e) {
        // A rule that cannot be parsed ends the run, rather than letting it go on with entries the
        // user meant to leave out.
        fail(l.filter(), l.compareFilterInvalid(e.text()));
        co_return;
    }

    // The hash type. A local disk root is not in the remote list; it is a local side.
    std::optional<QString> hashType;
    if (useHashes) {
        struct Side {
            bool found = false, local = false;
            QStringList hashes;
        };
        // `found` tells an unknown remote, which ends the run, from a known one that offers no
        // hashes, which does not.
        auto sideOf = [](const QString& remote) {
            Side side;
            if (rclone_path::isLocalFs(remote)) {
                side.found = side.local = true;
                return side;
            }
            if (const RemoteItemRef item = FetchRemoteList::instance().resolveRemoteItem(remote)) {
                side.found = true;
                side.local = item->isLocal;
                side.hashes = item->getHashes();
            }
            return side;
        };
        const Side left = sideOf(leftRemote), right = sideOf(rightRemote);
        if (!left.found || !right.found) {
            // If both sides are unknown, the left one is named.
            fail(l.compareSelectRemote(), l.compareRemoteNotFound(left.found ? rightRemote : leftRemote));
            co_return;
        }
        // No hash in common: the sizes decide, as without hashes.
        hashType = chooseHashType(left.local, left.hashes, right.local, right.hashes);
    }
    runHashType = hashType;

    // A size limit alone counts as filtering too: appendRows then gets a filter without rules,
    // since a null filter would make it skip the size test as well.
    const bool filtering = !runFilter.rules.isEmpty() || runFilter.sizeLimit > 0;
    const qint64 sizeLimit = runFilter.sizeLimit;
    // A false result refuses the batch: the object is gone or closed, a newer run has begun, or a
    // stop was requested. The raw filter pointer handed on is valid for the call, because this
    // lambda shares ownership of the filter.
    FolderComparator::BatchSink sink = [self, generation, filter, filtering, sizeLimit](QList<CompareItem> batch) {
        if (!self || self->closed_ || generation != self->runGeneration_ || self->isStopRequested) return false;
        self->appendRows(std::move(batch), filtering ? filter.get() : nullptr, sizeLimit);
        return true;
    };
    const std::optional<QString> leftStart = leftRoot;
    const std::optional<QString> rightStart = rightRoot;
    co_await comparator_->compareFolders(leftStart, rightStart, hashType, sink);
    // A stopped run passes this test, as stopComparison leaves the generation alone. The rows
    // found up to then are still sorted, and comparisonFinished is emitted for it too.
    if (!self || self->closed_ || generation != self->runGeneration_) co_return;

    sortFolderList();
    isComparing = false;
    emit changed();
    emit comparisonFinished();
    // A slot connected to these signals may have closed or deleted the object.
    if (!self || self->closed_) co_return;
    co_await collectExtensionStats();
}

// The rows gathered so far stay. isStopRequested makes the sink refuse batches that still arrive,
// until the next start clears it.
void CompareRun::stopComparison() {
    usage_event::log("on_stop_comparison");
    comparator_->stop();
    sizeWalks_.reset();  // the file counts end with the run: nothing more is asked, the engine's walks stop
    isStopRequested = true;
    isComparing = false;
    emit changed();
}

void CompareRun::appendRows(QList<CompareItem> rows, const RcloneFilter* filter, qint64 sizeLimit) {
    const int firstShown = int(shownItems.size());
    for (CompareItem& row : rows) {
        // A row for a folder that could not be listed is kept whatever the rules say, so that its
        // error is not filtered away.
        if (filter && !row.hasListError()) {
            const CompactFileItem* entry = row.primary();
            const QString path = entry ? entry->path : QString();
            const qint64 size = entry ? entry->size : 0;
            const bool isDir = entry && entry->isDir;
            // Each side's entries are matched relative to that side's own compared folder.
            const QString& base = row.left ? listed_.leftPath : listed_.rightPath;
            // A file of exactly the limit stays: with 5242880, a size of 5242881 is the first to
            // go.
            if (filter->shouldExclude(path, base, isDir) || (sizeLimit > 0 && size > sizeLimit)) {
                // This counts entries, not rows: a pair of the same name adds 2, a one-sided row
                // adds 1.
                excludedCount += (row.left && row.right && row.left->name == row.right->name) ? 2 : 1;
                continue;
            }
        }
        // Numbers go up in the order of storing, which gives allItems the ascending order that
        // positionOfUid searches by. They start at 1, which leaves 0 free to mean "no holder". The
        // uid must be set before holderOf, which records it for folder rows.
        row.uid = nextUid++;
        // The comparator sends a folder's own files right after its folder row, and a folder row after the
        // rows of the folder that holds it: the holder is the latest folder row whose path is the parent.
        row.folderUid = holderOf(row);
        countRow(row);
        row.visible = visibleByType(row);
        // The names for the extension figures at the end of the run, taken while the rows are at hand.
        if (row.left && !row.left->isDir) leftNames_.append(row.left->name);
        if (row.right && !row.right->isDir) rightNames_.append(row.right->name);
        allItems.push_back(std::move(row));
        // `row` has been moved from, so the stored copy is read. What goes into shownItems is its
        // position in allItems.
        if (allItems.back().visible) shownItems.append(int(allItems.size()) - 1);
    }
    // One signal for the batch, with both ends included: 10 rows shown before and 3 new visible
    // ones give 10 and 12. A batch without visible rows sends none.
    if (shownItems.size() > firstShown) emit rowsAppended(firstShown, int(shownItems.size()) - 1);
    emit changed();
}

// Must be called once per kept row, in order, since it changes openFolders_. With "a" and "a/b"
// open, the row "a/c.txt" has the parent "a": "a/b" is dropped and "a" is the holder. If no open
// folder matches, the list runs empty and the holder is 0.
quint64 CompareRun::holderOf(const CompareItem& row) {
    const CompactFileItem* entry = row.primary();
    const QStringView parent = entry ? runParentPathOf(entry->path) : QStringView();
    // Folder rows on the way down, newest last; the holder is the nearest one whose path is the parent.
    while (!openFolders_.isEmpty()) {
        const OpenFolder& folder = openFolders_.last();
        if (folder.path == parent || folder.otherPath == parent) break;
        openFolders_.removeLast();
    }
    const quint64 holder = openFolders_.isEmpty() ? 0 : openFolders_.last().uid;
    if (row.isDir) {
        const QString path = entry ? entry->path : QString();
        // The two sides may name the same folder by different paths, and a row found on one side
        // carries that side's path. Both are kept so that either kind finds its holder.
        openFolders_.append({row.uid, path, row.left && row.right ? row.right->path : path});
    }
    return holder;
}

// The difference goes to the latest folder row, so this relies on a folder's files arriving after
// its row and before the next folder's. Files that come before any folder row are left out of the
// figures per folder.
void CompareRun::attribute(qint64 size) {
    if (folderDiffCount.isEmpty() || !lastFolderUid) return;
    folderDiffCount[*lastFolderUid] += 1;
    folderDiffSize[*lastFolderUid] += size;
}

// Changes the side totals and nothing else, so that recountSides can run it again over stored
// rows.
void CompareRun::countSides(const CompareItem& row) {
    const bool leftDir = row.left && row.left->isDir;
    const bool rightDir = row.right && row.right->isDir;
    if (row.isDir || leftDir || rightDir) {
        if (row.left) leftFolderCount += 1;
        if (row.right) rightFolderCount += 1;
        return;
    }
    if (row.left) {
        leftFileCount += 1;
        leftTotalSize += row.left->size;
    }
    if (row.right) {
        rightFileCount += 1;
        rightTotalSize += row.right->size;
    }
    // Unequal files count on both sides, each with its own size: 100 bytes left and 40 right add
    // 100 to leftDiffSize and 40 to rightDiffSize. A file on one side counts there alone.
    if (row.left && (!row.right || row.type == FileComparisonType::notEqual)) {
        leftDiffCount += 1;
        leftDiffSize += row.left->size;
    }
    if (row.right && (!row.left || row.type == FileComparisonType::notEqual)) {
        rightDiffCount += 1;
        rightDiffSize += row.right->size;
    }
}

void CompareRun::countRow(const CompareItem& row) {
    countSides(row);
    const bool leftDir = row.left && row.left->isDir;
    const bool rightDir = row.right && row.right->isDir;
    if (row.isDir || leftDir || rightDir) {
        // The zero entry makes the folder known before its files are attributed; sortFolderList
        // later drops those still at zero.
        folderDiffCount.insert(row.uid, 0);
        folderDiffSize.insert(row.uid, 0);
        lastFolderUid = row.uid;
        return;
    }
    // A pair that differs is one difference for its folder, with the left size: 100 bytes left and
    // 40 right add 1 and 100.
    if (row.left && !row.right) attribute(row.left->size);
    else if (row.right && !row.left) attribute(row.right->size);
    else if (row.left && row.right && row.type == FileComparisonType::notEqual) attribute(row.left->size);
}

// Works out the side totals anew from the rows now in allItems. The figures per folder and
// excludedCount are not touched.
void CompareRun::recountSides() {
    leftFolderCount = leftFileCount = leftTotalSize = 0;
    rightFolderCount = rightFileCount = rightTotalSize = 0;
    leftDiffSize = leftDiffCount = rightDiffSize = rightDiffCount = 0;
    for (const CompareItem& row : allItems) countSides(row);
}

bool CompareRun::visibleByType(const CompareItem& row) const {
    // No flag set means no restriction, not an empty list. isShowDelete has no part in this.
    if (!isShowCopyToRight && !isShowCopyToLeft && !isShowEqual && !isShowNotEqual && !isShowError) return true;
    switch (row.type) {
        case FileComparisonType::copyToRight: return isShowCopyToRight;
        case FileComparisonType::copyToLeft: return isShowCopyToLeft;
        case FileComparisonType::equal: return isShowEqual;
        case FileComparisonType::notEqual: return isShowNotEqual;
        // A row without a type is shown under any choice of flags, unless it carries an error;
        // then isShowError decides.
        case FileComparisonType::none: return (row.error || row.hasListError()) ? isShowError : true;
    }
    return true;
}

// Folders without differences are dropped and the rest go from smallest to largest. A QHash has no
// fixed order, so ties are settled by uid: {7: 3, 4: 3, 9: 1, 2: 0} gives 9, 4, 7.
void CompareRun::sortFolderList() {
    auto sorted = [](const QHash<quint64, qint64>& figures) {
        QList<std::pair<quint64, qint64>> out;
        for (auto it = figures.cbegin(); it != figures.cend(); ++it)
            if (it.value() > 0) out.append({it.key(), it.value()});
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        return out;
    };
    foldersByCount = sorted(folderDiffCount);
    foldersBySize = sorted(folderDiffSize);
}

QCoro::Task<void> CompareRun::collectExtensionStats() {
    QPointer<CompareRun> self(this);
    // Counted, and the names let go, away from the window's thread: a run can hold many files.
    auto count = [leftNames = std::exchange(leftNames_, {}), rightNames = std::exchange(rightNames_, {})]() mutable {
        auto stats = std::make_pair(extensionStats(leftNames), extensionStats(rightNames));
        leftNames.clear();
        rightNames.clear();
        return stats;
    };
    QFuture<std::pair<QMap<QString, int>, QMap<QString, int>>> counting = QtConcurrent::run(std::move(count));
    const auto stats = co_await counting;
    if (!self || self->closed_) co_return;
    // The members are set before the next waits. After those, just the local `stats` is read, so
    // the object may go away meanwhile without a further check.
    leftExtensionStats = stats.first;
    rightExtensionStats = stats.second;
    co_await UsageDataCollector::instance().logFileExtensionStats(QStringLiteral("compare_left_ext_stat"), stats.first);
    co_await UsageDataCollector::instance().logFileExtensionStats(QStringLiteral("compare_right_ext_stat"), stats.second);
}

// ---- rows and visibility ------------------------------------------------------------------------------------

qsizetype CompareRun::positionOfUid(quint64 uid) const {
    const auto it = std::lower_bound(allItems.cbegin(), allItems.cend(), uid,
                                     [](const CompareItem& row, quint64 id) { return row.uid < id; });
    return it != allItems.cend() && it->uid == uid ? qsizetype(it - allItems.cbegin()) : -1;
}

// The pointer outlives appended rows, since a deque does not move its elements when it grows at
// the end. It must not be kept across removeRows or resetRows.
const CompareItem* CompareRun::rowByUid(quint64 uid) const {
    const qsizetype at = positionOfUid(uid);
    return at < 0 ? nullptr : &allItems[std::size_t(at)];
}

CompareItem* CompareRun::rowByUid(quint64 uid) {
    const qsizetype at = positionOfUid(uid);
    return at < 0 ? nullptr : &allItems[std::size_t(at)];
}

// The remaining rows keep their order but change position, so shownItems is out of date until
// rebuildShown is called, and the side totals until recountSides is.
void CompareRun::removeRows(const QSet<quint64>& uids) {
    if (uids.isEmpty()) return;
    allItems.erase(std::remove_if(allItems.begin(), allItems.end(),
                                  [&uids](const CompareItem& row) { return uids.contains(row.uid); }),
                   allItems.end());
}

void CompareRun::rebuildShown() {
    shownItems.clear();
    for (std::size_t i = 0; i < allItems.size(); ++i)
        if (allItems[i].visible) shownItems.append(int(i));
    emit rowsReset();
}

// Two binary searches: uid to position in allItems, then that position in shownItems, which
// ascends too. With shownItems {0, 2, 5}, the row at position 2 gives 1. The last comparison also
// covers a row marked visible that shownItems does not list yet.
int CompareRun::shownIndexOfUid(quint64 uid) const {
    const qsizetype at = positionOfUid(uid);
    if (at < 0 || !allItems[std::size_t(at)].visible) return -1;
    const auto pos = std::lower_bound(shownItems.cbegin(), shownItems.cend(), int(at));
    return pos != shownItems.cend() && *pos == at ? int(pos - shownItems.cbegin()) : -1;
}

bool CompareRun::uidVisible(quint64 uid) const {
    const CompareItem* row = rowByUid(uid);
    return row && row->visible;
}

// `flag` must be 0 to 4 and counts through the list below, which has no isShowDelete: 1 is
// isShowCopyToLeft here, while kDisplayKeys has isShowDelete there.
void CompareRun::setDisplayFlag(int flag, bool on) {
    bool* flags[5] = {&isShowCopyToRight, &isShowCopyToLeft, &isShowEqual, &isShowNotEqual, &isShowError};
    *flags[flag] = on;
    toggleDisplay();
}

// Files are settled in the first pass and folders in the second, because a folder's visibility
// follows from its files.
void CompareRun::toggleDisplay() {
    const bool none = !isShowCopyToRight && !isShowCopyToLeft && !isShowEqual && !isShowNotEqual && !isShowError;
    // A folder row stays visible only when a visible file lies directly in it.
    QSet<quint64> holders;
    std::optional<quint64> lastHolder;  // a folder's files lie together: most rows name the holder just named
    for (CompareItem& row : allItems) {
        if (row.isDir) continue;
        row.visible = visibleByType(row);
        // An unset lastHolder differs from any uid, so the first visible file is recorded even if
        // its holder is 0. That 0 does no harm in the set, as no row has it as its uid.
        if (row.visible && row.folderUid != lastHolder) {
            holders.insert(row.folderUid);
            lastHolder = row.folderUid;
        }
    }
    for (CompareItem& row : allItems) {
        if (!row.isDir) continue;
        if (row.hasListError()) {
            // A folder that could not be compared holds nothing visible; it shows with the error rows.
            row.visible = none || isShowError;
            continue;
        }
        // Only direct files count, even with no flag set: if "a" holds just "a/b" and that holds a
        // visible file, "a/b" shows and "a" does not.
        row.visible = holders.contains(row.uid);
    }
    saveDisplayPreferences();
    rebuildShown();
    emit changed();
}

// Without a store, or for a key not stored yet, the flag is false; with all of them false,
// visibleByType shows every row.
void CompareRun::loadDisplayPreferences() {
    PreferenceStore* store = scope_ ? scope_->read(sharedPreferencesProvider) : nullptr;
    bool* flags[6] = {&isShowCopyToRight, &isShowDelete, &isShowCopyToLeft, &isShowEqual, &isShowNotEqual, &isShowError};
    for (int i = 0; i < 6; ++i)
        *flags[i] = store ? store->getBool(QString::fromLatin1(kDisplayKeys[i])).value_or(false) : false;
    emit changed();
}

void CompareRun::saveDisplayPreferences() {
    PreferenceStore* store = scope_ ? scope_->read(sharedPreferencesProvider) : nullptr;
    if (!store) return;
    const bool flags[6] = {isShowCopyToRight, isShowDelete, isShowCopyToLeft, isShowEqual, isShowNotEqual, isShowError};
    // Each write goes to the preference file at once: only the flags that differ from the stored ones.
    for (int i = 0; i < 6; ++i) {
        const QString key = QString::fromLatin1(kDisplayKeys[i]);
        // getBool gives an optional, and an unset one differs from false as well, so the first
        // save writes all the keys that are missing.
        if (store->getBool(key) != flags[i]) store->setBool(key, flags[i]);
    }
}
