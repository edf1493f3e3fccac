#pragma once
// The job-group information dialog: a read-only summary of a stored job group of this run and the table of
// its transferred files, opened from a finished sync's notification.

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class DbJobGroupInfo;
class DbTransferredItem;

// What the dialog shows of a stored job group (one row of the table JobGroupInfo).
struct JobGroupDetails {
    std::optional<QString> jobGroupIdString, srcRemote, srcPath, dstRemote, dstPath;
    std::optional<QString> jobGroupType;  // display text of the group's type; nothing when it has none
    std::optional<QString> startTime;     // ISO-8601
    std::optional<qint64> totalBytes, transfers, totalTransfers, errors;
    std::optional<double> transferTime;  // seconds
    // How the group ended as stored ("success", "error", "cancelled", "stopped", "unknown"); nothing for a group
    // stored before outcomes were kept.
    std::optional<QString> outcome;
    // Why the group's job ended without success (the engine's words or ours); none after a success.
    std::optional<QString> failure;
    bool stopped = false;  // stopped by the user or by the quit of the application: no failure to explain

    // The stored row; a type text that names no kind reads as the kind "None".
    static JobGroupDetails fromStored(const DbJobGroupInfo& group);
};

// One stored transferred file (one row of the table TransferredItem).
struct TransferredFileDetails {
    std::optional<QString> name, error, startedAt, completedAt;
    std::optional<qint64> size;
    std::optional<qint64> bytes;  // what was written of it; a failed file may have less than its size

    static TransferredFileDetails fromStored(const DbTransferredItem& item);
};

class JobGroupInfoDialog : public QDialog {
    Q_OBJECT
public:
    // Nothing as the group: the "not found" form.
    JobGroupInfoDialog(QWidget* context, std::optional<JobGroupDetails> group,
                       std::optional<QList<TransferredFileDetails>> items);

    // "0 B", "1.50 KB", ... up to "TB"; a count beyond the units stays in TB, a negative one reads "0 B".
    static QString formatBytes(qint64 bytes);
    // An ISO-8601 text as the locale's numeric date, with the year in four digits, and a 24-hour time;
    // "N/A" when absent or unparsable.
    static QString formatDateTime(const std::optional<QString>& iso, const QLocale& locale);

    // Opens the dialog on `context`'s window and returns at once; a click outside closes it, and it is
    // deleted once closed.
    static JobGroupInfoDialog* show(QWidget* context, std::optional<JobGroupDetails> group,
                                    std::optional<QList<TransferredFileDetails>> items);
};
