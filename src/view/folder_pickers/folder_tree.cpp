/*
 * Shows a folder hierarchy whose levels are fetched only when asked for, together with the path
 * helpers and icon painters it uses. A press in the view is only turned into a signal. When
 * loadChildren is then run, the model marks the folder as loading, awaits the listing, inserts the
 * rows and emits loaded, which makes the view expand that row. The model finds nodes through a map
 * from path to node, and rows read their loading, expandable and selected state from it through
 * data roles. Replacing the root raises a generation number, by which listings still under way
 * notice that their tree is gone.
 */
#include "view/folder_pickers/folder_tree.h"

#include <QCoroTimer>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "controller/provider/file_item_provider.h"
#include "util/explorer_common.h"
#include "util/visible_name.h"
#include "view/components/app_theme.h"

namespace folder_tree {

FileItemRef rootFolder(const QString& remoteName) {
    auto root = std::make_shared<FileItem>();
    root->ID = QString();
    root->IsDir = true;
    root->Name = QStringLiteral("/");
    root->Size = -1;
    root->Remote = remoteName;
    return root;
}

// Compares by whole path parts: "docs/a" is below "docs" because the character at position 4 is a
// slash, while "docs2" is not. A path is not below itself, and an empty ancestor stands for the
// root, which has every non-empty path below it.
bool isBelow(const QString& path, const QString& ancestor) {
    if (ancestor.isEmpty()) return !path.isEmpty();
    return path.size() > ancestor.size() && path.startsWith(ancestor) && path.at(ancestor.size()) == QLatin1Char('/');
}

void paintFolderIcon(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const qreal w = box.width(), h = box.height();
    // The tab ends at 0.40 of the height and the body starts at 0.28, so the two shapes overlap
    // and leave no gap at any size.
    const QRectF body(box.left() + w * 0.06, box.top() + h * 0.28, w * 0.88, h * 0.6);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(box.left() + w * 0.06, box.top() + h * 0.16, w * 0.4, h * 0.24), w * 0.06, w * 0.06);
    p.drawPath(tab);
    p.drawRoundedRect(body, w * 0.08, w * 0.08);
    p.restore();
}

void paintFileIcon(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = box.width(), h = box.height();
    const QRectF page(box.left() + w * 0.2, box.top() + h * 0.08, w * 0.6, h * 0.84);
    // The page outline cuts off its top right corner by this much, and the lighter triangle drawn
    // last fills the inner half of the cut as the folded edge.
    const qreal fold = w * 0.2;
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.setBrush(color.lighter(150));
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    p.drawPath(corner);
    p.restore();
}
}  // namespace folder_tree

// ---- FolderTreeModel

FolderTreeModel::FolderTreeModel(FileItemRef root, QObject* parent) : FileNodeModel(parent) {
    Node* node = appendNode(nullptr, std::move(root));
    // Path lookups go through this map alone, so every node added to the tree must be entered here
    // as well.
    byPath_.insert(node->item->Path, node);
}

FolderTreeModel::~FolderTreeModel() = default;

FileItemRef FolderTreeModel::root() const { return roots_.front()->item; }

// The map holds plain node pointers, so it is emptied together with the nodes. Raising the
// generation makes each suspended loadChildren return when it resumes, instead of adding old rows
// to the new tree. The closing loadingChanged lets the view stop its spinner.
void FolderTreeModel::resetRoot(FileItemRef root) {
    beginResetModel();
    ++generation_;
    byPath_.clear();
    loading_.clear();
    roots_.clear();
    Node* node = appendNode(nullptr, std::move(root));
    byPath_.insert(node->item->Path, node);
    endResetModel();
    emit loadingChanged();
}

// The folder is taken by value so that the coroutine keeps it alive while suspended. A folder that
// is already listed, or is not in the tree, ends the call without a signal. A failed listing
// leaves the node unlisted, so a later call tries again.
QCoro::Task<void> FolderTreeModel::loadChildren(FileItemRef folder) {
    if (!folder) co_return;
    const QString path = folder->Path;
    QPointer<FolderTreeModel> self(this);
    const int generation = generation_;
    // A load of this folder under way: its result is this one's.
    while (loading_.contains(path)) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(25));
        // The pointer is tested first because reading the generation of a destroyed model would be
        // invalid. Once the wait is over, a successful load is found by the cache check below;
        // after a failed one this call goes on and lists the folder itself.
        if (!self || self->generation_ != generation) co_return;
    }
    if (cachedChildren(path)) co_return;
    if (!folder->Remote || (folder->Remote->isEmpty() && path.isEmpty())) co_return;
    if (!byPath_.contains(path)) co_return;

    // Entered before the await, so that a second call for the same path waits above rather than
    // inserting the same rows twice.
    loading_.insert(path);
    const QModelIndex before = indexOfPath(path);
    emit dataChanged(before, before);
    emit loadingChanged();
    const file_item_provider::Listing listing = co_await file_item_provider::listChildFileItems(folder, true);
    if (!self || self->generation_ != generation) co_return;  // the dialog closed or shows another remote
    loading_.remove(path);
    // Node and index are looked up anew, since the tree may have changed during the await.
    Node* node = byPath_.value(path);
    if (!node) {
        emit loadingChanged();
        co_return;
    }
    const QModelIndex at = indexOf(node);
    if (!listing.failed) {
        const int count = int(listing.items.size());
        // An empty listing must skip the insert calls, as its last row would be -1. The node still
        // counts as listed, which removes its expand button. Rows start at 0 because only an
        // unlisted, hence childless, node gets this far.
        if (count > 0) beginInsertRows(at, 0, count - 1);
        for (const FileItemRef& item : listing.items) byPath_.insert(item->Path, appendNode(node, item));
        node->listed = true;
        if (count > 0) endInsertRows();
    }
    emit dataChanged(at, at);
    emit loadingChanged();
    if (!listing.failed) emit loaded(at);
}

// No value means the folder has not been listed yet; an empty list means it was listed and has no
// subfolders.
std::optional<QList<FileItemRef>> FolderTreeModel::cachedChildren(const QString& path) const {
    const Node* node = byPath_.value(path);
    if (!node || !node->listed) return std::nullopt;
    QList<FileItemRef> out;
    out.reserve(qsizetype(node->children.size()));
    for (const auto& child : node->children) out << child->item;
    return out;
}

// The match is exact, including letter case. A null result covers both an unlisted folder and a
// missing name.
FileItemRef FolderTreeModel::childNamed(const QString& path, const QString& name) const {
    const Node* node = byPath_.value(path);
    if (!node || !node->listed) return {};
    for (const auto& child : node->children)
        if (child->item->Name == name) return child->item;
    return {};
}

QModelIndex FolderTreeModel::indexOfPath(const QString& path) const { return indexOf(byPath_.value(path)); }

// The path need not be in the tree yet: rows compare themselves with it when painted, so a folder
// listed later appears selected at once. No value clears the selection, whereas an empty path is a
// value of its own. Both the old and the new row are repainted.
void FolderTreeModel::setSelectedPath(std::optional<QString> path) {
    if (path == selectedPath_) return;
    const std::optional<QString> old = selectedPath_;
    selectedPath_ = std::move(path);
    for (const std::optional<QString>& p : {old, selectedPath_}) {
        if (!p) continue;
        const QModelIndex i = indexOfPath(*p);
        if (i.isValid()) emit dataChanged(i, i);
    }
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return true;
    const Node* node = nodeAt(parent);
    // An unlisted folder claims to have children, since only a listing can show otherwise; without
    // this it could not be opened.
    return node && (!node->listed || !node->children.empty());
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeAt(index);
    if (!node) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return visible_name::of(node->item->Name);
        case PathRole: return node->item->Path;
        case LoadingRole: return loading_.contains(node->item->Path);
        case SelectedRole: return selectedPath_ && *selectedPath_ == node->item->Path;
        case ExpandableRole: return !node->listed || !node->children.empty();
        default: return {};
    }
}

// ---- FolderTreeView

namespace {
constexpr int kTreeIconSize = 16;
constexpr int kIconGap = 6;

class FolderRowDelegate : public QStyledItemDelegate {
public:
    FolderRowDelegate(int rowHeight, QObject* parent) : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString name = index.data(Qt::DisplayRole).toString();
        return {kTreeIconSize + kIconGap + option.fontMetrics.horizontalAdvance(name) + 12, rowHeight_};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ColorRoles& c = app_theme::current().colors;
        const QRect r = option.rect;
        const QString name = index.data(Qt::DisplayRole).toString();
        const bool selected = index.data(FolderTreeModel::SelectedRole).toBool();
        const int textLeft = r.left() + 4 + kTreeIconSize + kIconGap;
        // Deep indentation in a narrow view can leave no room for text, so the width is kept from
        // going negative.
        const int available = std::max(0, r.right() - textLeft - 6);
        const QString shown = option.fontMetrics.elidedText(name, Qt::ElideRight, available);
        p->save();
        if (selected) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(c.secondary);
            // The highlight covers the icon and the shown text, not the whole row. For a 50 pixel
            // name it is 82 wide, while the text starts at 26 and ends at 76, leaving 6 pixels on
            // the right.
            const int width = kTreeIconSize + kIconGap + option.fontMetrics.horizontalAdvance(shown) + 10;
            p->drawRoundedRect(QRectF(r.left(), r.top() + 1, width, r.height() - 2), 4, 4);
        }
        folder_tree::paintFolderIcon(*p, QRectF(r.left() + 4, r.center().y() - kTreeIconSize / 2.0, kTreeIconSize, kTreeIconSize),
                                     QColor::fromRgba(explorer_common::kFolderIconColor));
        p->setPen(selected ? c.onSecondary : c.onSurface);
        p->setFont(option.font);
        p->drawText(QRect(textLeft, r.top(), available, r.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        p->restore();
    }

private:
    int rowHeight_;
};
}  // namespace

FolderTreeView::FolderTreeView(int rowHeight, QWidget* parent) : QTreeView(parent), rowHeight_(rowHeight) {
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setItemsExpandable(false);  // the expand buttons are ours
    setExpandsOnDoubleClick(false);
    setRootIsDecorated(true);
    setIndentation(20);
    // The highlight comes from the model's SelectedRole, so Qt's own selection stays off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and the hover tooltip
    // would not start.
    setMouseTracking(true);
    setItemDelegate(new FolderRowDelegate(rowHeight, this));
    header()->setStretchLastSection(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    spin_.setInterval(60);
    connect(&spin_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 60 ms each make one turn in 720 ms.
        spinAngle_ = (spinAngle_ + 30) % 360;
        viewport()->update();
    });
    tooltip_.setSingleShot(true);
    tooltip_.setInterval(1000);
    connect(&tooltip_, &QTimer::timeout, this, &FolderTreeView::showPendingTooltip);
}

void FolderTreeView::setModel(QAbstractItemModel* model) {
    // Cuts the old model off first, so that it can no longer expand rows or drive the spinner
    // here.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    QTreeView::setModel(model);
    model_ = qobject_cast<FolderTreeModel*>(model);
    if (!model_) return;
    connect(model_, &FolderTreeModel::loaded, this, [this](const QModelIndex& index) { expand(index); });
    connect(model_, &FolderTreeModel::loadingChanged, this, [this] {
        // The timer runs only while some folder is loading, so an idle tree causes no repaints.
        if (model_ && model_->anyLoading()) {
            if (!spin_.isActive()) spin_.start();
        } else {
            spin_.stop();
        }
        viewport()->update();
    });
}

// The button is the strip one indentation wide just left of the row's content: content starting at
// 40 gives a button from 20 to 39. A row that is not visible gives an empty rectangle.
QRect FolderTreeView::expandButtonRect(const QModelIndex& index) const {
    const QRect item = visualRect(index);
    if (!item.isValid()) return {};
    return {item.left() - indentation(), item.top(), indentation(), item.height()};
}

void FolderTreeView::drawBranches(QPainter* p, const QRect& rect, const QModelIndex& index) const {
    const ColorRoles& c = app_theme::current().colors;
    // Takes the last indentation step of the branch area, the same strip that expandButtonRect
    // reports, so the drawing and the clickable area must change together.
    const QRect box(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height());
    const QPointF m = QRectF(box).center();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (index.data(FolderTreeModel::LoadingRole).toBool()) {
        p->setPen(QPen(c.primary, 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF arc(m.x() - 6, m.y() - 6, 12, 12);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // turns the three-quarter arc clockwise.
        p->drawArc(arc, -spinAngle_ * 16, 270 * 16);
    } else if (index.data(FolderTreeModel::ExpandableRole).toBool()) {
        p->setPen(QPen(c.icon.isValid() ? c.icon : c.onSurface, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF chevron;
        if (isExpanded(index))
            chevron << QPointF(m.x() - 4, m.y() - 2) << QPointF(m.x(), m.y() + 2) << QPointF(m.x() + 4, m.y() - 2);
        else
            chevron << QPointF(m.x() - 2, m.y() - 4) << QPointF(m.x() + 2, m.y()) << QPointF(m.x() - 2, m.y() + 4);
        p->drawPolyline(chevron);
    }
    p->restore();
}

// The base class is not called, so a press changes neither the current row nor the expansion; it
// only emits a signal. A press left of the button, in the indentation of the ancestors, emits
// nothing.
void FolderTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    const QRect button = expandButtonRect(index);
    if (button.contains(pos)) {
        emit expandButtonTapped(index);
    } else if (pos.x() >= button.right()) {
        emit folderTapped(index);
    }
    setFocus(Qt::MouseFocusReason);
}

void FolderTreeView::mouseReleaseEvent(QMouseEvent*) {}
// Qt sends the second press of a fast pair as a double click, so it is handled as a press and
// quick taps on an expand button all count.
void FolderTreeView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void FolderTreeView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only a change of row restarts the delay; moving within a row leaves the timer or the shown
    // tooltip alone. The persistent index follows its row when a load inserts others.
    if (QPersistentModelIndex(index) != hovered_) {
        hovered_ = index;
        QToolTip::hideText();
        if (index.isValid())
            tooltip_.start();
        else
            tooltip_.stop();
    }
}

void FolderTreeView::leaveEvent(QEvent* event) {
    hovered_ = QPersistentModelIndex();
    tooltip_.stop();
    QTreeView::leaveEvent(event);
}

bool FolderTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) return true;  // shown by our own timer, after 1 s
    return QTreeView::viewportEvent(event);
}

void FolderTreeView::showPendingTooltip() {
    // The row may have been removed while the timer ran, which makes the persistent index invalid.
    if (!hovered_.isValid()) return;
    const QString name = hovered_.data(Qt::ToolTipRole).toString();
    QToolTip::showText(QCursor::pos(), name, viewport(), visualRect(hovered_));
}
