#pragma once
// The file list of one explorer tab: a sortable table of one folder's entries (a model over the rows, no
// widget per row) with its special first row ("." or ".."), check boxes, selection by click, Ctrl, Shift and a
// rectangle, and under it the summary line with the duplicate-name prompt. It tells its explorer view when the
// user opens another folder.

#include <QCoroTask>
#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <optional>

#include "model/file_item.h"
#include "model/remote_item.h"
#include "view/explorer/explorer_actions.h"
#include "view/explorer/file_list_columns.h"
#include "view/explorer/file_list_model.h"

class QFrame;
class QLabel;
class QTimer;
class QMenu;
class QMimeData;
class QPushButton;
class QStackedLayout;
class StateScope;
class ExplorerListView;

// The table of the list: it turns presses, moves and releases into the list's selection gestures.
class FileTable : public QTableView {
    Q_OBJECT
public:
    explicit FileTable(ExplorerListView* list);
    static constexpr int kRowHeight = 32;
    static constexpr int kCheckBoxWidth = 24;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ExplorerListView* list_;
};

class ExplorerListView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QList<RemoteItemRef> rootItems;
        RemoteItemRef remoteItem;
        FileItemRef selectedFolder;
        int panelIndex = 0;
        int tabIndex = 0;
        std::function<void(FileItemRef)> onFolderSelected;
        ExplorerActions actions;
    };
    enum class SelectAllMark { empty, partial, ticked };
    static constexpr int kMinColumnWidth = 60;  // the least width of every column

    ExplorerListView(StateScope* scope, Inputs inputs, QWidget* parent = nullptr);
    ~ExplorerListView() override;

    // Lists the current folder and rebuilds the rows, ordered by `sort` (the default order without one).
    QCoro::Task<void> loadListChildren(std::optional<ListSort> sort = std::nullopt);
    // Lists the current folder again when its path is `path` (the selection is emptied); another path
    // changes nothing.
    void reloadRequired(const QString& path);
    // Shows the progress indicator until the next listing ends.
    void setLoading();
    // Whether the panel at panelIndex shows this list's tab.
    bool isTabSelected() const;
    // The explorer view hands another folder (or remote).
    void setFolder(RemoteItemRef remote, FileItemRef folder);

    // Selection gestures, as the table reports them (row indices of the rows).
    void onDataRowSingleTap(int row, bool ctrl, bool shift);
    void onDataRowDoubleTap(int row);
    void toggleRowCheckBox(int row);
    void onSelectAllClicked();
    SelectAllMark selectAllMark() const;
    // A left press at `viewportPos` (Ctrl held or not); below the last row it empties the selection.
    void onTablePress(QPoint viewportPos, bool ctrl);
    // The selection rectangle, in the table's viewport coordinates.
    void beginBoxSelection(QPoint start);
    void moveBoxSelection(QPoint end);
    void endBoxSelection();
    bool isBoxSelecting() const { return isBoxSelecting_; }
    std::optional<QPoint> dragStart() const { return dragStart_; }
    std::optional<QPoint> dragEnd() const { return dragEnd_; }
    // An entry's name was dragged (the file list menu's dragging hooks in here).
    std::function<void(ExplorerListView*, int row)> onStartEntryDrag;

    // The context menu of the row at `row` (-1: the empty area), opened at `globalPos`.
    QMenu* openContextMenu(int row, QPoint globalPos);
    // A right press (on the table or the "No files found" area) opens the empty-area menu 400 ms later; a
    // right release on a row first cancels that and opens the row's menu (none on the special row).
    void onRightPress(QPoint globalPos);
    void onRightReleaseOnRow(int row, QPoint globalPos);
    // Name 450 and Date Modified 150 pixels wide, Type and Size sharing the rest of the view; a width the user
    // dragged holds for every list of the panel (and after a restart). Wider than the view, the table scrolls
    // sideways.
    void layoutColumns();
    static constexpr int kNameWidth = 450;
    static constexpr int kDateModifiedWidth = 150;

    // The MIME type of dragged explorer entries. The data names every entry (remote, path, kind, size, time),
    // so that another Tidewell process can take the drop; a drop in this process takes the dragged entries.
    static const char* const kEntriesMime;
    static QMimeData* makeEntriesMimeData(const QList<FileItemRef>& entries);
    // The entries a drag of explorer entries carries; empty for other data.
    static QList<FileItemRef> entriesOf(const QMimeData* mime);
    // The drag data names entries of another connection than this window's: their names mean other items
    // on this window's engine, so such a drop is refused (and entriesOf gives none).
    static bool isFromAnotherConnection(const QMimeData* mime);
    // Says why a drop from another connection was refused, on `context`.
    static void showForeignDropRefused(QWidget* context);
    // The folder a drop on `row` goes to: the row's folder when it accepts, else the current folder when it
    // accepts (desktop files always go to the current folder); none when both refuse.
    FileItemRef dropFolderFor(const QMimeData* mime, int row) const;
    // The drop places: a drag entering, moving over `row`, leaving; true when the drag is taken.
    bool dragEntered(const QMimeData* mime);
    bool dragMovedOver(const QMimeData* mime, int row);
    void dragLeft();
    // Handles a drop of explorer entries or desktop files on `row`, with Ctrl held or not at the drop; true
    // when it was taken.
    bool handleDrop(const QMimeData* mime, int row, bool ctrl);
    // "none", "accept" (green) or "refuse" (red): the frame around the table and the summary line.
    QString frameState() const;

    // The clipboard keys recorded by the window's key handler, taken while the pointer is over the list.
    void takeClipboardKeys();
    // The clipboard keys' work: the selection onto the clipboard; the clipboard into the first selected
    // folder (else the current folder) through the drop, after which the clipboard is empty.
    void copySelectedItems();
    void cutSelectedItems();
    void pasteItems();

    // Opens the duplicate-name dialog; renaming runs the engine's dedupe and lists the folder again.
    void showDuplicateNameDialog(const QList<FileItemRef>& duplicates);

    const QList<FileItemRef>& selectedItems() const { return selectedItems_; }
    void setSelectedItems(QList<FileItemRef> items);
    std::optional<int> anchorIndex() const { return anchorIndex_; }
    const QList<FileItemRef>& children() const { return model_->rows(); }
    const QList<FileItemRef>& duplicateNames() const { return duplicateNames_; }
    FileItemRef currentFolder() const { return currentFolder_; }
    RemoteItemRef currentRemoteItem() const { return currentRemoteItem_; }
    const Inputs& inputs() const { return in_; }
    bool isLoading() const { return isLoading_; }
    std::optional<ListSort> currentSort() const { return sort_; }
    QString summaryText() const;
    FileTable* table() const { return table_; }
    FileListModel* model() const { return model_; }
    StateScope* scope() const { return scope_; }

signals:
    // A listing has ended (rows replaced, or kept after an error).
    void loadingCompleted();
    void selectionChanged();

protected:
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildColumns();
    // The width a column needs for its header and its usual texts.
    int leastColumnWidth(int column) const;
    FileListColumns::Widths userColumnWidths() const;
    // The user let go of a header border: the widths dragged are kept for the panel's lists.
    void keepDraggedWidths();
    bool layingOutColumns_ = false;
    FileListColumns::Widths draggedWidths_;  // changed by the user since the last release on the header
    FileListColumns::Widths ownWidths_;      // kept here when the list has no state scope
    void setDragState(bool over, bool accepted);
    void updateFrame();
    void refreshPage();
    void selectionUpdated();
    void onHeaderClicked(int section);
    QCoro::Task<void> renameDuplicates();

    StateScope* scope_;
    Inputs in_;
    RemoteItemRef currentRemoteItem_;
    FileItemRef currentFolder_;
    QList<FileItemRef> duplicateNames_;
    int numFiles_ = 0;
    int numFolders_ = 0;
    qint64 totalSize_ = 0;
    bool isLoading_ = true;
    bool loadFailed_ = false;  // the engine could not list the folder: the empty page says why
    QString loadError_;
    QList<FileItemRef> selectedItems_;
    std::optional<int> anchorIndex_;
    std::optional<QPoint> dragStart_, dragEnd_;
    bool isBoxSelecting_ = false;
    std::optional<ListSort> sort_;
    quint64 generation_ = 0;

    bool isDragOver_ = false;
    bool isDropAccepted_ = false;
    bool isMouseInside_ = false;
    QTimer* rightClickTimer_ = nullptr;
    QPoint rightPressPos_;

    FileListModel* model_;
    QFrame* frame_ = nullptr;
    FileTable* table_ = nullptr;
    QStackedLayout* pages_;
    QLabel* summary_;
    QPushButton* duplicatesButton_;
    QLabel* noFiles_;
};
