#pragma once
// The comparison's result list: a model over the dialog's shown rows (no widget per row), the painter of a
// row (left entry, mark, right entry) and the list that turns clicks and drags into the dialog's selection.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class SyncFolderCompareDlg;
struct CompareItem;

class CompareRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26;  // 25 pixels and a 1-pixel divider
    explicit CompareRowsModel(SyncFolderCompareDlg* dialog);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void reset();
    // Rows appended to the shown rows: the views hear of the first ones at once and of later ones at most ten
    // times a second (each insertion lays out the whole list again and repaints every visible row), twice a
    // second while the rows they would hear of lie below what the list shows, and of all of them at a flush.
    void appended(int first, int last);
    void flush();
    void changedAll();
    // Whether a row at this position would lie below the visible part of the list (unset: never).
    std::function<bool(int row)> belowView;

private:
    void startFlushTimer();
    SyncFolderCompareDlg* dialog_;
    int count_ = 0;  // the rows the views know of
    int pendingLast_ = -1;
    class QTimer* flushTimer_ = nullptr;
};

class CompareRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CompareRowDelegate(SyncFolderCompareDlg* dialog, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The text under `pos` of the row in `rect` (for its tooltip), empty where there is none.
    QString textAt(const CompareItem& row, const QRect& rect, const QPoint& pos) const;

private:
    SyncFolderCompareDlg* dialog_;
};

class CompareListView : public QListView {
    Q_OBJECT
public:
    explicit CompareListView(SyncFolderCompareDlg* dialog, QWidget* parent = nullptr);
    bool isDragging() const { return dragging_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SyncFolderCompareDlg* dialog_;
    std::optional<QPoint> pressPos_, dragStart_, dragCurrent_;
    bool dragging_ = false;
};
