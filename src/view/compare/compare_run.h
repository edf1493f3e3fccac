#pragma once
// One folder comparison without its window: the two sides, the run (listing through the comparator, the filter
// rules, the choice of hash, the counters and the per-folder figures), the rows with their visibility under the
// display flags, and the extension statistics. The comparison dialog shows it; tests drive it on their own.
//
// Rows have a stable identity (`CompareItem::uid`), unique in the process: the selection, the copy orders and
// the pending deletions name rows by it, so showing or hiding rows, or a row of another window, never makes an
// action act on another row. Identities grow in the order rows arrive, so the rows, kept in that order, are
// found by their identity with a binary search.

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>

#include "view/compare/compact_fileitem.h"

class FolderComparator;
class RcloneFilter;
class StateScope;
struct ExcludeRule;

// The two compared folders: each side's remote (without a trailing ":"; "/" or a drive root such as "C:/" for
// the local disk; none when not chosen) and its path within the remote.
struct CompareSides {
    std::optional<QString> leftRemote, rightRemote;
    QString leftPath, rightPath;

    bool operator==(const CompareSides&) const = default;
    // The engine's text of one side as one fs: "remote:path", or the local path itself ("/tmp/a", "C:/a").
    static QString fsText(const QString& remote, const QString& path);
    // What the path bar shows for one side: "remote:path", or the local path as a path.
    static QString displayText(const std::optional<QString>& remote, const QString& path);
    // A side's path in the one form the comparison keeps, as the explorer writes it: from the top of its
    // remote or disk, without a leading "/" ("/tmp/a" and "tmp/a" name one folder, "tmp/a").
    static QString keptPath(const QString& path);
};

class CompareRun : public QObject {
    Q_OBJECT
public:
    CompareRun(CompareSides sides, StateScope* scope, QObject* parent = nullptr);
    ~CompareRun() override;

    // The sides as chosen now (the path bar's folder pickers change them; the next run takes them) and the sides
    // the rows were listed from (copies and deletions act there).
    CompareSides sides;
    const CompareSides& listedSides() const { return listed_; }

    // ---- the run ----------------------------------------------------------------------------------------
    QCoro::Task<void> startComparison();
    void stopComparison();
    // Ends every run of this comparison for good: the window is gone; nothing more is emitted.
    void close();
    bool isClosed() const { return closed_; }
    // The hash to compare with for two sides, or none (then sizes alone decide).
    static std::optional<QString> chooseHashType(bool leftLocal, const QStringList& leftHashes, bool rightLocal,
                                                 const QStringList& rightHashes);
    // The rule texts and the size limit (bytes, 0: none) that the stored filter settings give.
    struct RunFilter {
        QStringList rules;
        qint64 sizeLimit = 0;
    };
    static RunFilter filterFromSettings(const QList<ExcludeRule>& rules);

    // ---- the rows ---------------------------------------------------------------------------------------
    // In the order they arrived (and so of their identities); a deque, so that a growing run never moves the
    // rows it holds.
    std::deque<CompareItem> allItems;
    QList<int> shownItems;  // positions in allItems of the visible rows
    const CompareItem* rowByUid(quint64 uid) const;
    CompareItem* rowByUid(quint64 uid);
    const CompareItem& shownRow(int shownIndex) const { return allItems[std::size_t(shownItems[shownIndex])]; }
    int shownIndexOfUid(quint64 uid) const;
    bool uidVisible(quint64 uid) const;
    // Removes rows that have neither entry any more (then `rebuildShown`).
    void removeRows(const QSet<quint64>& uids);
    // Counts the folders, files and bytes of each side (the summaries under the rows) again from the rows, after
    // copies and deletions changed them.
    void recountSides();
    // Makes `shownItems` again from the rows' visibility and says so (`rowsReset`).
    void rebuildShown();
    // Re-evaluates every row's visibility after a toggle (folders stay only where a visible file lies
    // directly in them) and stores the display flags.
    void toggleDisplay();
    void setDisplayFlag(int flag, bool on);  // 0 right, 1 left, 2 equal, 3 not equal, 4 error
    void loadDisplayPreferences();
    void saveDisplayPreferences();

    // ---- the state ----------------------------------------------------------------------------------------
    bool isComparing = false;
    bool isStopRequested = false;
    bool useHashes = false;
    // The hash the rows of the last run were judged by (none: sizes alone).
    std::optional<QString> runHashType;
    qint64 leftFolderCount = 0, leftFileCount = 0, leftTotalSize = 0;
    qint64 rightFolderCount = 0, rightFileCount = 0, rightTotalSize = 0;
    QHash<quint64, qint64> folderDiffSize, folderDiffCount;  // by the folder row's identity
    QList<std::pair<quint64, qint64>> foldersBySize, foldersByCount;
    std::optional<quint64> lastFolderUid;
    qint64 leftDiffSize = 0, leftDiffCount = 0, rightDiffSize = 0, rightDiffCount = 0;
    bool isShowCopyToRight = false, isShowDelete = false, isShowCopyToLeft = false, isShowEqual = false,
         isShowNotEqual = false, isShowError = false;
    qint64 excludedCount = 0;
    QMap<QString, int> leftExtensionStats, rightExtensionStats;
    std::optional<QString> runError;  // why the last run could not start
    // How many files the engine says the two sides hold, never below what was received.
    qint64 expectedFileCount() const;
    qint64 retrievedFileCount() const { return leftFileCount + rightFileCount + excludedCount; }
    // A run was started since the window opened.
    bool hasStarted() const { return runGeneration_ > 0; }
    // The last run ended at the user's Stop, not at its end.
    bool wasStopped() const { return isStopRequested && !isComparing; }

signals:
    // The run began: every row and counter was reset.
    void started();
    // Rows were appended at the end of the shown rows (positions in `shownItems`, both included).
    void rowsAppended(int firstShown, int lastShown);
    // `shownItems` was made again.
    void rowsReset();
    // Counters, flags or texts changed.
    void changed();
    // The run could not start: what to tell the user.
    void cannotStart(QString title, QString message);
    // The run reached its end step (also after Stop), with the rows received so far.
    void comparisonFinished();

private:
    void resetRows();
    // Empties allItems; what becomes of the freed pages: kept for the next run's rows, or given back.
    enum class ReleasedPages { keep, giveBack };
    void releaseRows(ReleasedPages pages);
    void appendRows(QList<CompareItem> rows, const RcloneFilter* filter, qint64 sizeLimit);
    void countRow(const CompareItem& row);
    void countSides(const CompareItem& row);
    void attribute(qint64 size);
    bool visibleByType(const CompareItem& row) const;
    void sortFolderList();
    QCoro::Task<void> collectExtensionStats();
    quint64 holderOf(const CompareItem& row);
    qsizetype positionOfUid(quint64 uid) const;  // -1: no such row
    void fail(const QString& title, const QString& message);

    StateScope* scope_;
    CompareSides listed_;
    std::unique_ptr<FolderComparator> comparator_;
    // The folder rows on the way down to the latest row, with the paths of their entries.
    struct OpenFolder {
        quint64 uid = 0;
        QString path, otherPath;
    };
    QList<OpenFolder> openFolders_;
    QStringList leftNames_, rightNames_;  // the file names of this run's rows, for the extension figures
    quint64 runGeneration_ = 0;
    bool closed_ = false;
    // The engine's file counts of the current run: destroying it ends them.
    std::unique_ptr<QObject> sizeWalks_;
};
