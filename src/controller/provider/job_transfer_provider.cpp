/*
 * Turns the job groups into the flat list of rows that a transfer list can show, and gives each
 * row the methods that format it as text. A visible group becomes a parent row, followed by one
 * child row per file while the group is expanded. The list is built anew from the groups at
 * construction and again whenever the groups' provider reports a change, so nothing is kept in the
 * rows between builds. A build also writes to the shared groups: it drops entries from their
 * `transferring` lists.
 */
#include "controller/provider/job_transfer_provider.h"

#include <QRegularExpression>
#include <QStringList>

#include "controller/provider/core_transferred_provider.h"
#include "model/job_group_type.h"
#include "util/file_size_formatter.h"
#include "util/rclone_path.h"

namespace {
QString twoDigits(qint64 v) {
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

// Takes off one character only: "//a/b" becomes "/a/b" and ":a/b" becomes "a/b", while "/a/b"
// stays as it is.
QString dropLeadingMark(const QString& text) {
    return text.startsWith(QLatin1String("//")) || text.startsWith(QLatin1Char(':')) ? text.mid(1) : text;
}

// The last component of a name split at "/" and "\", trailing separators ignored.
QString lastComponent(const QString& name) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// "job/12" and "12" both give 12; text that is not a number gives 0, so groups with such ids share
// the job number 0.
qint64 jobNumberOf(const QString& groupText) {
    QString t = groupText;
    if (t.startsWith(QLatin1String("job/"))) t = t.mid(4);
    return t.toLongLong();
}

// A file is done only when the engine reported it finished without an error and with all its bytes; one
// still in flight is being copied while its job runs, done when the job ended well, and otherwise ended with
// the job's failure.
TransferFileState fileStateOf(const TransferredItem& item, bool inFlight, const JobGroupInfo& group) {
    if (inFlight) {
        if (!group.finished) return TransferFileState::copying;
        // Asked before `failure`, so a job whose outcome was lost shows its open files as unknown
        // even if a failure text is set.
        if (group.outcomeLost) return TransferFileState::unknown;
        if (!group.failure) return TransferFileState::done;
        return JobGroupInfo::isCancelText(*group.failure) ? TransferFileState::cancelled : TransferFileState::failed;
    }
    const QString error = item.error.value_or(QString());
    if (!error.isEmpty()) return JobGroupInfo::isCancelText(error) ? TransferFileState::cancelled : TransferFileState::failed;
    // Missing bytes count as 0, so a size of 10 without bytes is a failure. A missing or negative
    // size gives nothing to compare with, and the file then counts as done.
    if (item.size && *item.size >= 0 && item.bytes.value_or(0) < *item.size) return TransferFileState::failed;
    return TransferFileState::done;
}

// The paths are the parent's, unchanged; the path getters work out the file's own text from `name`
// and `isChild`.
TransferJob childRow(const TransferJob& parent, const TransferredItem& item, bool inFlight, const JobGroupInfo& group) {
    TransferJob row;
    row.jobId = parent.jobId;
    row.jobType = parent.jobType;
    row.srcRemotePath = parent.srcRemotePath;
    row.dstRemotePath = parent.dstRemotePath;
    row.bytes = item.bytes.value_or(0);
    row.totalBytes = item.size.value_or(0);
    row.speed = item.getSpeed();
    row.name = item.name.value_or(QString());
    row.isChild = true;
    row.isExpanded = false;
    row.startTime = parent.startTime;
    row.error = item.error.value_or(QString());
    row.fileState = fileStateOf(item, inFlight, group);
    // An open file of a job that did not end well has no final record of its own, so it takes the
    // job's reason. This must come before the counts below, which look at `row.error`.
    if (inFlight && row.fileState != TransferFileState::done && row.fileState != TransferFileState::copying)
        row.error = group.failure.value_or(QString());
    const bool checked = item.checked.value_or(false);
    row.totalTransfers = checked ? 1 : 0;
    row.transfers = checked && row.error.isEmpty() ? 1 : 0;
    row.isFinish = false;
    return row;
}
}  // namespace

// 7,500,000 bytes left at 2,000 bytes per second are 3,750 seconds, shown as "01:02:30". Without a
// speed, or with more bytes than the total, it is "00:00:00". Hours above 99 are written in full.
QString TransferJob::getRemainingTime() const {
    const qint64 left = totalBytes - bytes;
    const qint64 seconds = left >= 0 && speed > 0 ? qint64(double(left) / speed) : 0;
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

// Negative values are raised to 0, but nothing caps the upper end: 3 of 2 bytes reads "150.0%".
QString TransferJob::displayPercentage() const {
    if (totalBytes == 0) return QStringLiteral("0%");
    const double p = std::max(0.0, double(bytes) / double(totalBytes) * 100.0);
    return QString::number(p, 'f', 1) + QLatin1Char('%');
}

// A fraction, not a percentage, and not clamped at either end; a total of 0 gives 0 instead of a
// division by zero.
double TransferJob::getProgress() const {
    return totalBytes == 0 ? 0.0 : double(bytes) / double(totalBytes);
}

// The steps are 1024-based: 1536 gives "1.50 kB/s" and 1048576 gives "1.00 MB/s". MB/s is the
// largest unit, so faster speeds just get longer numbers.
QString TransferJob::displaySpeed() const {
    double v = std::max(0.0, speed);
    QString unit = QStringLiteral("B/s");
    if (v >= 1048576) {
        v /= 1048576;
        unit = QStringLiteral("MB/s");
    } else if (v >= 1024) {
        v /= 1024;
        unit = QStringLiteral("kB/s");
    }
    return QString::number(v, 'f', 2) + QLatin1Char(' ') + unit;
}

QString TransferJob::displaySize() const { return FileSizeFormatter::readableFileSize(totalBytes); }
QString TransferJob::receivedSize() const { return FileSizeFormatter::readableFileSize(bytes); }

QString TransferJob::getFiles() const {
    if (transfers == 0 && totalTransfers == 0) return QStringLiteral("-");
    // A deletion shows only the number done, without a total.
    if (jobType == QLatin1String("Delete")) return QString::number(transfers);
    return QStringLiteral("%1/%2").arg(transfers).arg(totalTransfers);
}

QString TransferJob::getFormattedStartTime() const {
    return startTime.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString TransferJob::getSrcRemotePath() const {
    const QString src = dropLeadingMark(srcRemotePath);
    if (!isChild) return src;
    if (jobType == QLatin1String("Upload")) return lastComponent(name);
    return rclone_path::removePrefix(src, name);
}

// The order of the tests matters: a download is settled first for both kinds of row, and its child
// shows the end of the job's destination, not the file's own name. The fixed texts below are
// reached by child rows only.
QString TransferJob::getDstRemotePath() const {
    const QString dst = dropLeadingMark(dstRemotePath);
    if (jobType == QLatin1String("Download")) return isChild ? lastComponent(dst) : rclone_path::getParentPath(dst);
    if (!isChild) return dst;
    if (jobType == QLatin1String("Delete")) return QStringLiteral("(Delete)");
    if (jobType == QLatin1String("Copy") || jobType == QLatin1String("Move") || jobType == QLatin1String("Upload"))
        return QStringLiteral("(New)");
    return rclone_path::removePrefix(dst, name);
}

QString TransferJob::toString() const {
    const QList<std::pair<QString, QString>> entries{
        {QStringLiteral("jobId"), QString::number(jobId)},
        {QStringLiteral("jobType"), jobType},
        {QStringLiteral("srcRemotePath"), srcRemotePath},
        {QStringLiteral("dstRemotePath"), dstRemotePath},
        {QStringLiteral("name"), name},
        {QStringLiteral("isChild"), isChild ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("bytes"), receivedSize()},
        {QStringLiteral("totalBytes"), displaySize()},
        {QStringLiteral("speed"), displaySpeed()},
        {QStringLiteral("progress"), displayPercentage()},
        {QStringLiteral("files"), getFiles()},
        {QStringLiteral("remainingTime"), getRemainingTime()},
        {QStringLiteral("startTime"), getFormattedStartTime()},
        {QStringLiteral("error"), error.isEmpty() ? QStringLiteral("-") : error},
        {QStringLiteral("isFinish"), isFinish ? QStringLiteral("true") : QStringLiteral("false")},
    };
    QString out = QStringLiteral("TransferJob {");
    // 13 is the length of the longest labels, such as "srcRemotePath"; a longer one would push its
    // colon out of line.
    for (const auto& [label, value] : entries) out += QStringLiteral("\n  ") + label.leftJustified(13) + QStringLiteral(" : ") + value;
    return out + QStringLiteral("\n}\n");
}

JobTransferNotifier::JobTransferNotifier(const QList<JobGroupInfoRef>& groups, QObject* parent)
    : Notifier<QList<TransferJob>>({}, parent) {
    state_ = _buildCombinedList(groups);
}

void JobTransferNotifier::rebuild(const QList<JobGroupInfoRef>& groups) {
    setState(_buildCombinedList(groups));
}

QList<TransferJob> JobTransferNotifier::_buildCombinedList(const QList<JobGroupInfoRef>& groups) {
    QList<TransferJob> rows;
    for (const JobGroupInfoRef& g : groups) {
        if (!g || !g->visible) continue;
        // The finished records, then the files still in flight in front of them (oldest first); a file whose
        // finished record has arrived no longer counts as in flight.
        QList<TransferredItem> combined = g->transferred.items();
        // A copy, because the loop below removes entries from the group's own list while it walks
        // through this one.
        const QList<TransferredItem> inFlight = g->transferring;
        qsizetype inFlightCount = 0;  // the first items of `combined`
        for (const TransferredItem& item : inFlight) {
            const auto same = std::find_if(combined.cbegin(), combined.cend(),
                                           [&](const TransferredItem& c) { return c.name == item.name; });
            if (same == combined.cend()) {
                // Putting open files in front keeps them at the indexes below `inFlightCount`,
                // which is how the row loop tells them apart. With `transferring` [a, b] and a
                // finished x, the result is [b, a, x] and the count is 2.
                combined.prepend(item);
                ++inFlightCount;
            } else if (const qsizetype at = g->transferring.indexOf(item); at >= 0) {
                g->transferring.removeAt(at);
            }
        }

        TransferJob parent;
        parent.jobId = jobNumberOf(g->jobGroupIdString);
        // The path getters and getFiles() compare this display name with fixed texts such as
        // "Delete" and "Upload", so a changed display name would switch off those cases.
        parent.jobType = job_group_type::displayName(g->jobGroupType);
        parent.srcRemotePath = g->srcRemote;
        parent.dstRemotePath = g->dstRemote;
        parent.bytes = g->bytes;
        parent.totalBytes = g->totalBytes;
        parent.speed = g->speed;
        parent.isChild = false;
        parent.isExpanded = g->isExpanded;
        parent.startTime = g->startTime;
        // Only a marker that errors were counted; the reason itself travels in `failure`.
        parent.error = g->errors > 0 ? QStringLiteral("Error") : QString();
        parent.totalTransfers = g->totalTransfers;
        parent.transfers = g->transfers;
        parent.isFinish = g->finished;
        parent.failure = g->failure;
        parent.notRecorded = g->recordPending;
        parent.outcomeUnknown = g->outcomeUnknown();
        // Kept as an index because appending child rows may move the list's storage, and the
        // parent's speed is corrected after that.
        const qsizetype parentAt = rows.size();
        rows.append(parent);

        double sum = 0;
        if (g->isExpanded) {
            for (qsizetype i = 0; i < combined.size(); ++i) {
                const TransferredItem& item = combined[i];
                const QString name = item.name.value_or(QString());
                // The first item with a name wins, so an open file hides later records of the same
                // name. The search covers the rows of earlier groups too, hence the comparison of
                // job numbers.
                const bool present = std::any_of(rows.cbegin(), rows.cend(), [&](const TransferJob& r) {
                    return r.isChild && r.jobId == parent.jobId && r.name == name;
                });
                if (!present) rows.append(childRow(parent, item, i < inFlightCount, *g));
                // Added for skipped duplicates as well. A collapsed group never gets here, so its
                // sum stays 0 and its reported speed is kept.
                sum += item.getSpeed();
            }
        }
        // A group without a speed of its own gets the average over all its items: 300 and 100 give
        // 200. If it has one and exactly one file is left in `transferring` after the pruning
        // above, the sum replaces it.
        if (g->speed == 0 && sum > 0 && !combined.isEmpty()) rows[parentAt].speed = sum / double(combined.size());
        else if (g->speed != 0 && g->transferring.size() == 1 && sum > 0) rows[parentAt].speed = sum;
    }
    return rows;
}

const Provider<JobTransferNotifier> jobTransferProvider{"jobTransferProvider", [](StateScope& scope) {
    CoreTransferredNotifier* groups = scope.read(coreTransferredProvider);
    auto holder = std::make_unique<JobTransferNotifier>(groups->state());
    JobTransferNotifier* raw = holder.get();
    // With `raw` as the context object, Qt ends the connection when the holder is destroyed, so
    // the lambda cannot run on a dead pointer.
    QObject::connect(groups, &CoreTransferredNotifier::stateChanged, raw, [raw, groups] { raw->rebuild(groups->state()); });
    return holder;
}};
