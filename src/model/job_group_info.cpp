/*
 * Keeps the running figures of one job group and its files, both under way and finished.
 * updateStats takes a statistics reading, refreshes the figures and passes the files in transfer
 * to addTransferredItem, which merges them by name. Once finished and failure are set, updateStats
 * holds the totals at their peaks, and endFilesInFlight records the files still under way as
 * failed and corrects the counts. outcomeUnknown and transferTimeDisplay only read this state.
 */
#include "model/job_group_info.h"

#include <algorithm>

#include "model/global.h"

namespace {
QString nowText() { return QDateTime::currentDateTime().toString(Qt::ISODateWithMs); }
}  // namespace

JobGroupInfo::JobGroupInfo(QString srcRemote_, QString srcPath_, QString dstRemote_, QString dstPath_,
                           QString jobGroupIdString_, JobGroupType jobGroupType_, QDateTime startTime_, bool visible_,
                           Initial initial)
    : jobGroupIdString(std::move(jobGroupIdString_)),
      srcRemote(std::move(srcRemote_)),
      srcPath(std::move(srcPath_)),
      dstRemote(std::move(dstRemote_)),
      dstPath(std::move(dstPath_)),
      jobGroupType(jobGroupType_),
      startTime(std::move(startTime_)),
      visible(visible_),
      totalBytes(initial.totalBytes),
      totalTransfers(jobGroupType_ == JobGroupType::copy ? 1 : 0),
      transferTime(initial.transferTime),
      errors(initial.errors),
      sessionId(Global::sessionId()) {}

void JobGroupInfo::updateStats(const StatsItem& s) {
    // Bytes and speed fall to 0 when the reading lacks them, while the totals and errors below
    // keep their last values.
    bytes = s.bytes.value_or(0);
    speed = s.speed.value_or(0.0);
    if (s.totalBytes) totalBytes = *s.totalBytes;
    if (s.errors) errors = *s.errors;
    if (s.totalTransfers) totalTransfers = *s.totalTransfers;

    // The total must be at least 1, so a reading of 0 of 0 bytes does not count as complete.
    const bool complete = s.bytes && s.totalBytes && *s.totalBytes >= 1 && *s.bytes == *s.totalBytes;
    if (s.transferTime && *s.transferTime > 0) {
        transferTime = *s.transferTime;
    } else if (complete) {
        const QDateTime now = QDateTime::currentDateTime();
        // Without a positive time from the engine, the clock since the start is taken once: 2500
        // ms gives 2.5. A time already known stays.
        if (!(transferTime > 0) && now > startTime) transferTime = double(startTime.msecsTo(now)) / 1000.0;
    } else if (s.elapsedTime) {
        transferTime = *s.elapsedTime;
    }

    if (s.transferring() && !s.transferring()->isEmpty()) {
        for (const TransferringItem& t : *s.transferring()) {
            TransferredItem item;
            item.error = QString();
            item.name = t.name;
            item.size = t.size;
            item.bytes = t.bytes;
            item.group = t.group;
            item.checked = false;
            // Both stamps start as now; for a name already listed, addTransferredItem puts the
            // first start back.
            item.started_at = nowText();
            item.completed_at = item.started_at;
            addTransferredItem(std::move(item));
        }
    }

    if (jobGroupType == JobGroupType::delete_) {
        // For a deletion these two fields hold the counts of deletes and deleted folders, so
        // totalBytes is no byte figure here and replaces the value set above.
        transfers = s.deletes.value_or(0);
        totalBytes = s.deletedDirs.value_or(0);
    } else {
        transfers = s.transfers.value_or(0);
        // Once a job is stopped the engine's totals shrink to what was done: a job that ended without
        // success keeps the largest totals it had, so that it shows how far it got.
        peakTotalBytes_ = std::max(peakTotalBytes_, totalBytes);
        peakTotalTransfers_ = std::max(peakTotalTransfers_, totalTransfers);
        // The peaks already include this reading: after a peak of 500 bytes, a late total of 120
        // shows as 500.
        if (finished && failure) {
            totalBytes = peakTotalBytes_;
            totalTransfers = peakTotalTransfers_;
        }
    }
}

void JobGroupInfo::addTransferredItem(TransferredItem item) {
    // A file that already has a result must not return as under way when a late reading still
    // lists it, and an entry without a name could not be matched.
    if (!item.name || item.name->isEmpty() || transferred.contains(*item.name)) return;
    for (TransferredItem& existing : transferring) {
        if (existing.name == item.name) {
            // The first start has to be saved before the move overwrites the entry, which keeps
            // its place in the list.
            item.started_at = existing.started_at;
            item.completed_at = nowText();
            existing = std::move(item);
            return;
        }
    }
    transferring.prepend(std::move(item));
}

// A counted error or a file with an error text already proves failure, so the outcome is unknown
// only when neither exists.
bool JobGroupInfo::outcomeUnknown() const {
    if (!finished || !outcomeLost || errors > 0) return false;
    return std::none_of(transferred.cbegin(), transferred.cend(),
                        [](const TransferredItem& t) { return t.error && !t.error->isEmpty(); });
}

void JobGroupInfo::endFilesInFlight(bool engineGone) {
    if (!finished || !failure || outcomeLost) return;
    // An empty error text counts as no error in the recount below and in outcomeUnknown, so an
    // empty failure is replaced.
    const QString reason = failure->isEmpty() ? QStringLiteral("Error") : *failure;
    const QString now = nowText();
    for (const TransferredItem& t : transferring) {
        if (!t.name || t.name->isEmpty() || transferred.contains(*t.name)) continue;
        TransferredItem ended = t;
        ended.error = reason;
        ended.checked = false;
        ended.completed_at = now;
        transferred.insert(*t.name, std::move(ended));
    }
    // In a deletion, transfers holds the number of deletes, which the recount of files would
    // distort.
    if (jobGroupType == JobGroupType::delete_) return;
    // Checked files count neither as done nor as failed. With 5 copied, 2 checked and 1 failed,
    // done is 5 and failed is 1; a reported transfers of 6 stays 6, or becomes 5 when engineGone
    // is set.
    qint64 done = 0, failed = 0;
    for (const TransferredItem& t : transferred) {
        if (t.error && !t.error->isEmpty()) ++failed;
        else if (!t.checked.value_or(false)) ++done;
    }
    // Statistics read after the last list of finished files may count a file that the list never gave.
    transfers = engineGone ? done : std::max(transfers, done);
    errors = std::max(errors, failed);
}

QString JobGroupInfo::transferTimeDisplay() const {
    // The negated comparison also catches a value that is not a number.
    if (!(transferTime > 0)) return QStringLiteral("00:00:00");
    // Fractions are cut off, so 3725.9 gives "01:02:05". Hours do not wrap at a day; 100 hours
    // take three digits.
    const qint64 total = static_cast<qint64>(transferTime);
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(total / 3600) + QLatin1Char(':') + two(total / 60 % 60) + QLatin1Char(':') + two(total % 60);
}
