#pragma once
// The folder comparison dialog: two folders of any remotes side by side, one row per entry pair with a mark
// that tells whether it exists on one side only, is equal or differs; the run with its counters, per-folder
// figures and completion message; the display toggles, selection, navigation and find-folder tools; and the
// copying and deleting of differences through engine jobs.
//
// Rows have a stable identity (`CompareItem::uid`): the selection, the copy orders and the pending deletions
// name rows by it, so showing or hiding rows never makes an action act on another row.

#include <QCoroTask>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controller/provider/transfer_items_provider.h"
#include "view/compare/compact_fileitem.h"

class FolderComparator;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVariantAnimation;
class CompareListView;
class CompareRowsModel;
class StateScope;

class SyncFolderCompareDlg : public QDialog {
    Q_OBJECT
public:
    // Opens the comparison modally on `context`'s window (a click outside does not close it) and returns it;
    // it is deleted once closed. An empty right remote name compares the left remote with itself.
    static SyncFolderCompareDlg* show(QWidget* context, QString leftPath, QString leftRemoteName, QString rightPath,
                                      QString rightRemoteName);

    // What the folder buttons of the path bar open: a remote folder picker given the context, the side's remote
    // and path, answering the chosen remote and path (none when cancelled). Unset: the buttons are hidden.
    using FolderPicker = std::function<QCoro::Task<std::optional<std::pair<QString, QString>>>(QWidget*, QString,
                                                                                             QString)>;
    static FolderPicker& folderPicker();

    SyncFolderCompareDlg(QWidget* parent, QString leftPath, QString leftRemoteName, QString rightPath,
                         QString rightRemoteName, StateScope* scope = nullptr);
    ~SyncFolderCompareDlg() override;

    // ---- the run ----------------------------------------------------------------------------------------
    QCoro::Task<void> startComparison();
    void stopComparison();
    // The hash to compare with for two remotes (by name), or none; see the table in the source.
    static std::optional<QString> chooseHashType(bool leftLocal, const QStringList& leftHashes, bool rightLocal,
                                                 const QStringList& rightHashes);
    // The rule texts and the size limit (bytes, 0: none) that the stored filter settings give.
    struct RunFilter {
        QStringList rules;
        qint64 sizeLimit = 0;
    };
    static RunFilter filterFromSettings(const QList<struct ExcludeRule>& rules);

    // ---- the rows ---------------------------------------------------------------------------------------
    std::vector<CompareItem> allItems;
    QList<int> shownItems;  // positions in allItems of the visible rows
    const CompareItem* rowByUid(quint64 uid) const;
    const CompareItem& shownRow(int shownIndex) const { return allItems[std::size_t(shownItems[shownIndex])]; }
    // Re-evaluates every row's visibility after a toggle (folders stay only where a visible file lies
    // directly in them) and stores the display flags.
    void toggleDisplay();
    void setDisplayFlag(int flag, bool on);  // 0 right, 1 left, 2 equal, 3 not equal, 4 error
    // Selection by position among the shown rows, with the keys held.
    void handleItemTap(int shownIndex, bool shift, bool ctrl);
    void selectItemsInDragBox(int top, int bottom);
    void selectedOneItem(int shownIndex);
    void scrollToIndex(int shownIndex);
    QList<int> selectedShownIndices() const;

    // ---- navigation and find-folder tools -----------------------------------------------------------------
    void navigateLowerFolder();
    void navigateUpperFolder();
    void findSmallest();
    void findLargest();
    void findSmaller();
    void findLarger();
    void navigateFolderBySlider(double value);

    // ---- copies and deletions -----------------------------------------------------------------------------
    void copyToRight();
    void copyToLeft();
    QCoro::Task<void> deleteLeftSide();
    QCoro::Task<void> deleteRightSide();
    // Where a copy of `entry` (listed on the source side below `sourceRoot`) goes on the other side below
    // `targetRoot`: the destination folder path, without a leading "/" and never with "//".
    static QString destinationFolder(const CompactFileItem& entry, const QString& sourceRoot,
                                     const QString& targetRoot);
    static FileItemRef makeFileItemFromCompactItem(const CompactFileItem& entry, const QString& remote);
    static QString displaySpeed(double bytesPerSecond);
    static QString getRemainingTime(qint64 total, qint64 received, double speed);

    // ---- the state ----------------------------------------------------------------------------------------
    QString findMode = QStringLiteral("Count");
    std::optional<QString> leftRemote, rightRemote;
    QString leftPathText, rightPathText;
    bool isComparing = false;
    bool isChanged = false;
    qint64 leftFolderCount = 0, leftFileCount = 0, leftTotalSize = 0;
    qint64 rightFolderCount = 0, rightFileCount = 0, rightTotalSize = 0;
    QHash<quint64, qint64> folderDiffSize, folderDiffCount;  // by the folder row's identity
    QList<std::pair<quint64, qint64>> foldersBySize, foldersByCount;
    double sliderValue = 0;
    std::optional<quint64> lastFolderUid;
    qint64 leftDiffSize = 0, leftDiffCount = 0, rightDiffSize = 0, rightDiffCount = 0;
    bool isShowCopyToRight = false, isShowDelete = false, isShowCopyToLeft = false, isShowEqual = false,
         isShowNotEqual = false, isShowError = false;
    bool isStopRequested = false;
    QSet<quint64> selectedUids;
    std::optional<quint64> lastSelectedUid;
    FileOperationType selectedOperation = FileOperationType::none;
    bool isCancelled = false;
    TransferState transferState = TransferState::none;
    QString statusText, progressText;
    double progress = 0, speed = 0;
    qint64 totalSize = 0, receivedSize = 0;
    qint64 excludedCount = 0;
    int preparingDots = 0;
    bool isDeleteLoadingShown = false;
    QMap<QString, int> leftExtensionStats, rightExtensionStats;
    bool useHashes = false;
    std::optional<QString> runError;  // why the last run could not start

    bool copyRunActive() const {
        return transferState == TransferState::start || transferState == TransferState::transferring;
    }
    // The texts of the top bar and the status line as shown.
    QString progressLabelText() const;
    QString leftSummaryText() const;
    QString rightSummaryText() const;
    CompareListView* listView() const { return list_; }
    // The widgets, for tests and screenshots.
    QWidget* findChildByName(const QString& name) const;

signals:
    void comparisonFinished();
    void rowsChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Queues copies of the selected rows' files from one side to the other.
    void queueCopies(bool toRight);
    // Asks, then deletes the selected rows' entries on one side.
    QCoro::Task<void> deleteSide(bool left);
    void buildUi();
    void refresh();  // the controls' texts and states from the state
    void resetRows();
    void appendRows(QList<CompareItem> rows, const class RcloneFilter* filter, qint64 sizeLimit);
    void countRow(const CompareItem& row);
    void attribute(qint64 size);
    bool visibleByType(const CompareItem& row) const;
    void rebuildShown();
    void sortFolderList();
    void collectExtensionStats();
    QCoro::Task<void> collectExtensionStatsTask();
    quint64 holderOf(const CompareItem& row);
    void showComparisonCompletedMessage();
    void buildStatusInfo();
    void checkTransfer();
    void leaveFinishedRun();
    void applyFinishedDeletions();
    void checkAndShowDeleteLoadingDialog();
    void showCancellationDialog();
    void showCloseDialog();
    void openFilterSettings();
    void pickFolder(bool left);
    QCoro::Task<void> pickFolderTask(bool left);
    QCoro::Task<void> askToStop(bool thenClose);
    QCoro::Task<bool> showDeleteWarningDialog(QString title, QString message);
    int shownIndexOfUid(quint64 uid) const;
    void selectAndScrollToUid(quint64 uid);
    const QList<std::pair<quint64, qint64>>& modeList() const;
    bool uidVisible(quint64 uid) const;
    void reindex();
    void loadDisplayPreferences();
    void saveDisplayPreferences();

    QString leftRemoteName_, leftPath_, rightRemoteName_, rightPath_;
    StateScope* scope_;
    std::unique_ptr<FolderComparator> comparator_;
    QHash<quint64, int> uidIndex_;  // row identity -> position in allItems
    QList<quint64> openFolders_;    // the folder rows on the way down to the latest row
    quint64 nextUid_ = 1;
    quint64 runGeneration_ = 0;
    bool closing_ = false;
    bool forceClose_ = false;

    CompareRowsModel* model_ = nullptr;
    CompareListView* list_ = nullptr;
    QCheckBox* useHashesBox_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    // One half of the path bar: the remote's icon, the compared folder and its picker button.
    struct PathSide {
        QLabel* remoteIcon = nullptr;
        QLabel* path = nullptr;
        QToolButton* pick = nullptr;
    };
    PathSide leftSide_, rightSide_;
    QList<QToolButton*> displayButtons_;
    QToolButton* lowerButton_ = nullptr;
    QToolButton* upperButton_ = nullptr;
    QPushButton* deleteLeftButton_ = nullptr;
    QPushButton* copyRightButton_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    QPushButton* copyLeftButton_ = nullptr;
    QPushButton* deleteRightButton_ = nullptr;
    QToolButton* countButton_ = nullptr;
    QToolButton* sizeButton_ = nullptr;
    QList<QToolButton*> findButtons_;
    QSlider* slider_ = nullptr;
    QLabel* sliderLeftLabel_ = nullptr;
    QLabel* sliderRightLabel_ = nullptr;
    QStackedWidget* statusStack_ = nullptr;
    QLabel* leftSummary_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* rightSummary_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    QLabel* transferStatusLabel_ = nullptr;
    QLabel* transferProgressLabel_ = nullptr;
    QProgressBar* transferBar_ = nullptr;
    QPushButton* cancelTransferButton_ = nullptr;
    QTimer* preparingCopyTimer_ = nullptr;
    QPointer<QDialog> deleteLoadingDialog_;
    QVariantAnimation* scrollAnimation_ = nullptr;
    bool syncingSlider_ = false;
};
