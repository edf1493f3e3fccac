#pragma once
// The folder comparison dialog: two folders of any remotes side by side, one row per entry pair with a mark
// that tells whether it exists on one side only, is equal or differs. It shows a comparison run
// (`CompareRun`) and its actions (`CompareActions`): the top bar with the run's progress, the path bar, the
// display toggles, selection, navigation and find-folder tools, the copy and delete buttons with their
// confirmations, the transfer panel and the completion message.

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "controller/provider/transfer_items_provider.h"
#include "view/compare/compact_fileitem.h"
#include "view/compare/compare_actions.h"
#include "view/compare/compare_run.h"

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

    CompareRun& run() { return *run_; }
    const CompareRun& run() const { return *run_; }
    CompareActions& actions() { return *actions_; }
    const CompareActions& actions() const { return *actions_; }

    QCoro::Task<void> startComparison();
    void stopComparison();

    // ---- the rows ---------------------------------------------------------------------------------------
    const CompareItem& shownRow(int shownIndex) const { return run_->shownRow(shownIndex); }
    int shownCount() const { return int(run_->shownItems.size()); }
    void setDisplayFlag(int flag, bool on);  // 0 right, 1 left, 2 equal, 3 not equal, 4 error
    // Selection by position among the shown rows, with the keys held.
    void handleItemTap(int shownIndex, bool shift, bool ctrl);
    void selectItemsInDragBox(int top, int bottom);
    void selectedOneItem(int shownIndex);
    void scrollToIndex(int shownIndex);
    QList<int> selectedShownIndices() const;
    // The selected rows' identities in the order they are shown.
    QList<quint64> selectedRows() const;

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

    // ---- the state of the window --------------------------------------------------------------------------
    QString findMode = QStringLiteral("Count");
    double sliderValue = 0;
    QSet<quint64> selectedUids;
    std::optional<quint64> lastSelectedUid;
    FileOperationType selectedOperation = FileOperationType::none;
    bool isDeleteLoadingShown = false;
    QString statusText;  // the status line's middle text

    bool copyRunActive() const { return actions_->copyRunActive(); }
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
    // Asks, then deletes the selected rows' entries on one side.
    QCoro::Task<void> deleteSide(bool left);
    void queueCopies(bool toRight);
    void buildUi();
    void wireRun();
    void refresh();  // the controls' texts and states from the state
    // The next refresh sets every icon and style sheet again (the theme changed).
    void forgetShownLooks();
    void showComparisonCompletedMessage();
    void buildStatusInfo();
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
    void selectAndScrollToUid(quint64 uid);
    const QList<std::pair<quint64, qint64>>& modeList() const;
    // Ends everything that could reach the window after it has gone: the run, timers, child dialogs.
    void shutDown();

    QString leftRemoteName_, leftPath_, rightRemoteName_, rightPath_;
    StateScope* scope_;
    CompareRun* run_ = nullptr;
    CompareActions* actions_ = nullptr;
    bool forceClose_ = false;
    bool shutDown_ = false;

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
    // What the reload button, the remote icons and the filter button show now (see refresh).
    QString shownReloadLook_, shownLeftIcon_, shownRightIcon_;
    std::optional<bool> shownFilterIconActive_;
};
