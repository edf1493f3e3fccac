/*
 * Shows the folders of a remote or of the local disks as a tree whose levels are listed when they
 * are first needed. The model keeps each finished listing in a cache keyed by remote and path and
 * builds its rows from that cache, while the widget decides when to list, expand, scroll and
 * reload. Taps, menu entries, drops and clipboard keys end in callbacks of the explorer view, and
 * the view reports its folder changes and reloads back through the hooks that makeFor() sets.
 * Listings are coroutines, so rows can be replaced during a wait and have to be looked up again by
 * key afterwards. Folders marked as outdated wait for their reload until their row can be reached
 * through expanded parents.
 */
#include "view/explorer/explorer_tree_view.h"

#include <QAction>
#include <QApplication>
#include <QCoroTimer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/file_operation.h"
#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/drag_target_provider.h"
#include "controller/provider/file_item_provider.h"
#include "l10n/app_localizations.h"
#include "util/common.h"
#include "util/cut_copy_paste.h"
#include "util/explorer_common.h"
#include "util/rclone_path.h"
#include "util/visible_name.h"
#include "view/components/app_theme.h"
#include "view/components/snack_bar.h"
#include "view/explorer/drag_feedback.h"
#include "view/explorer/explorer_icons.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_view.h"
#include "view/folder_pickers/folder_tree.h"
#include "view/jobs/sync_job_dlg/sync_job_dlg.h"
#include "view/mount_and_sync/mount_dlg.h"

namespace {
constexpr int kRowHeight = 30;
// The wait lets the rows settle after the last expansion before expandToFolder() measures
// positions for its scroll.
constexpr int kScrollDelayMs = 500;
// Room kept for the shown folder's icon and name (about 14 characters) right of its indentation.
constexpr int kNameRoom = 150;
constexpr int kScrollDurationMs = 500;
const QColor kAcceptColor(0x43, 0xA0, 0x47);
}  // namespace

// ---- the model

ExplorerTreeModel::ExplorerTreeModel(QList<FileItemRef> rootFolders, QObject* parent) : FileNodeModel(parent) {
    // Roots enter without a listing, so the cache is still empty here and each root counts as
    // expandable until it has been listed.
    for (FileItemRef& f : rootFolders) {
        Node* node = appendNode(nullptr, std::move(f));
        byKey_.insert(keyOf(*node->item), node);
    }
}

ExplorerTreeModel::~ExplorerTreeModel() = default;

// The path alone is not enough: two roots can both hold a folder "docs", and the remote in front
// keeps their rows and listings apart. A root with an empty path has just its remote as key.
QString ExplorerTreeModel::keyOf(const FileItem& node) { return node.Remote.value_or(QString()) + node.Path; }

// Callers depend on the two kinds of "no children": nullopt means the folder has not been listed
// yet, an empty list means it was listed and has no subfolders.
std::optional<QList<FileItemRef>> ExplorerTreeModel::childrenProvider(const FileItem& node) const {
    const auto it = cache_.constFind(keyOf(node));
    if (it == cache_.constEnd()) return std::nullopt;
    return it.value();
}

// A key without a row is ignored, which lets callers report folders whose parents have not been
// listed yet.
void ExplorerTreeModel::changed(const QString& key) {
    const QModelIndex i = indexOfKey(key);
    if (i.isValid()) emit dataChanged(i, i);
}

// Lists one folder and replaces its rows. The node is taken by value, so the coroutine keeps it
// alive while its row may vanish. `expand` asks the view to open the row afterwards, `force` lists
// again despite a cached listing, and `updateState` shows the folder as loading meanwhile.
QCoro::Task<void> ExplorerTreeModel::loadTreeChildren(FileItemRef node, QWidget* context, bool expand, bool force,
                                                      bool updateState) {
    if (!node) co_return;
    const QString key = keyOf(*node);
    // A cached folder ends here, before expandRequested is emitted; a caller that wants it open in
    // this case has to expand it itself, as expandToFolder() does.
    if (!force && cache_.contains(key)) co_return;
    // Model and context widget can both be destroyed during the wait below, so they are held
    // weakly and tested afterwards.
    QPointer<ExplorerTreeModel> self(this);
    QPointer<QWidget> ctx(context);
    if (updateState) {
        loadingPaths_.insert(node->Path);
        changed(key);
        emit loadingChanged();
    }
    const file_item_provider::Listing listing = co_await file_item_provider::listChildFileItems(node, true);
    if (!self) co_return;
    // After a failure the old listing and its rows stay as they were; the message needs a context
    // widget that still exists.
    if (listing.failed) {
        if (ctx)
            snack_bar::show(ctx, AppLocalizations::of(ctx).failedToLoadData(listing.error.value_or(QString())), 5000,
                            app_theme::current().colors.error);
    } else {
        // The old listing is compared with the new one before it is overwritten. Folders that are
        // still there keep their own cached listings, from which fillChildren() restores the
        // levels below them without listing again.
        const auto old = cache_.constFind(key);
        if (old != cache_.constEnd()) {
            QSet<QString> kept;
            for (const FileItemRef& c : listing.items) kept.insert(c->Path);
            for (const FileItemRef& c : old.value()) {
                if (kept.contains(c->Path)) continue;
                // The vanished folder's listing and every listing below it.
                const QString gone = keyOf(*c);
                // The slash keeps siblings with the same beginning: when "r:a/b" vanishes,
                // "r:a/b/x" goes with it but "r:a/bc" stays.
                const QString below = gone + QLatin1Char('/');
                // keys() returns a separate list, so removing entries does not disturb this loop.
                for (const QString& k : cache_.keys())
                    if (k == gone || k.startsWith(below)) cache_.remove(k);
            }
        }
        // The cache has to be updated before the rows, because fillChildren() reads the new
        // children from it.
        cache_.insert(key, listing.items);
        // The row is looked up after the wait, since a reload of a parent may have removed or
        // rebuilt it. Without a row the listing still stays in the cache.
        if (Node* n = byKey_.value(key)) {
            const QModelIndex at = indexOf(n);
            // beginRemoveRows() needs a real range: three children give rows 0 to 2, while none
            // would give 0 to -1.
            if (!n->children.empty()) {
                beginRemoveRows(at, 0, int(n->children.size()) - 1);
                // byKey_ holds plain pointers, so the whole subtree has to leave it before clear()
                // destroys the nodes.
                for (auto& c : n->children) forget(c.get());
                n->children.clear();
                endRemoveRows();
            }
            fillChildren(n);
            // The folder's own row is redrawn too, because a new listing can change whether it has
            // an expand button.
            emit dataChanged(at, at);
            if (expand) emit expandRequested(at);
        }
    }
    // remove() tells whether the path was marked as loading, so a quiet reload that set no mark
    // normally emits nothing here.
    if (loadingPaths_.remove(node->Path)) emit loadingChanged();
    changed(key);
}

// Builds the rows below a node from the cache and goes down as far as listings are cached. It
// expects the node to have no child rows, so loadTreeChildren() removes the old ones first.
void ExplorerTreeModel::fillChildren(Node* node) {
    const auto it = cache_.constFind(keyOf(*node->item));
    // An empty listing has to stop here as well, since beginInsertRows() would otherwise get the
    // range 0 to -1.
    if (it == cache_.constEnd() || it.value().isEmpty()) return;
    const QList<FileItemRef> items = it.value();
    beginInsertRows(indexOf(node), 0, int(items.size()) - 1);
    for (const FileItemRef& item : items) byKey_.insert(keyOf(*item), appendNode(node, item));
    endInsertRows();
    // The recursion starts after endInsertRows(), so each level announces its rows in a begin/end
    // pair of its own and under a parent the view already knows.
    for (auto& child : node->children) fillChildren(child.get());
}

// Takes a subtree out of byKey_ before its nodes are destroyed. An entry is removed only when it
// points to this very node, so a different node registered under the same key stays reachable.
void ExplorerTreeModel::forget(Node* node) {
    for (auto& c : node->children) forget(c.get());
    const QString key = keyOf(*node->item);
    if (byKey_.value(key) == node) byKey_.remove(key);
}

// Searches level by level from the roots, stops at the first listed folder with this path and
// marks it. The mark alone loads nothing; reloadShownDirtyNodes() acts on it.
QModelIndex ExplorerTreeModel::markDirty(const QString& path) {
    std::vector<Node*> level;
    for (auto& r : roots_) level.push_back(r.get());
    while (!level.empty()) {
        std::vector<Node*> next;
        for (Node* n : level) {
            // A folder without a cached listing has nothing outdated and no rows below it, so it
            // is neither marked nor searched further.
            if (!cache_.contains(keyOf(*n->item))) continue;
            if (n->item->Path == path) {
                n->dirty = true;
                return indexOf(n);
            }
            for (auto& c : n->children) next.push_back(c.get());
        }
        level = std::move(next);
    }
    // An invalid index tells that no listed folder has this path.
    return {};
}

bool ExplorerTreeModel::isDirty(const QModelIndex& index) const {
    const Node* n = nodeAt(index);
    return n && n->dirty;
}

void ExplorerTreeModel::clearDirty(const QModelIndex& index) {
    if (Node* n = nodeAt(index)) n->dirty = false;
}

QModelIndex ExplorerTreeModel::indexOfKey(const QString& key) const { return indexOf(byKey_.value(key)); }

// Compares keys rather than objects, so a new item object for the same folder causes no redraw. A
// folder without a row can be selected too: data() compares keys again once its row appears.
void ExplorerTreeModel::setSelectedFolder(const FileItemRef& folder) {
    const std::optional<QString> next = folder ? std::optional<QString>(keyOf(*folder)) : std::nullopt;
    if (next == selectedKey_) return;
    const std::optional<QString> old = selectedKey_;
    // The new key is stored before the signals, because a view reading the old row in response
    // must already find it unselected.
    selectedKey_ = next;
    if (old) changed(*old);
    if (next) changed(*next);
}

// A folder that was never listed counts as having children, so that the user gets an expand button
// to list it with. Once a listing turns out empty, the button goes away.
bool ExplorerTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !roots_.empty();
    const Node* n = nodeAt(parent);
    if (!n) return false;
    const auto it = cache_.constFind(keyOf(*n->item));
    return it == cache_.constEnd() || !it.value().isEmpty();
}

// Answers with the roles of FolderTreeModel, so that the rows of the folder pickers can draw this
// model too. The name falls back to the plain Name when the item has no DisplayName.
QVariant ExplorerTreeModel::data(const QModelIndex& index, int role) const {
    const Node* n = nodeAt(index);
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return visible_name::of(n->item->DisplayName.value_or(n->item->Name));
        case FolderTreeModel::PathRole: return n->item->Path;
        case FolderTreeModel::LoadingRole: return loadingPaths_.contains(n->item->Path);
        case FolderTreeModel::SelectedRole: return selectedKey_ && *selectedKey_ == keyOf(*n->item);
        case FolderTreeModel::ExpandableRole: return hasChildren(index);
        default: return {};
    }
}

// ---- the tree widget

namespace {
// The drawn tree: the pickers' folder rows, with a menu, dragging of folders and drop places on them.
class TreeRows : public FolderTreeView {
public:
    TreeRows(ExplorerTreeView* owner, StateScope* scope) : FolderTreeView(kRowHeight, owner), owner_(owner), scope_(scope) {
        setObjectName(QStringLiteral("explorerTreeRows"));
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
    }

protected:
    bool viewportEvent(QEvent* event) override {
        // The fit changes the column width and the scroll bar, so it is queued to run after the
        // tree has finished its own handling of the resize.
        if (event->type() == QEvent::Resize) QMetaObject::invokeMethod(owner_, [o = QPointer<ExplorerTreeView>(owner_)] {
                if (o) o->fitToShownFolder(true);
            }, Qt::QueuedConnection);
        return FolderTreeView::viewportEvent(event);
    }
    // A press on a row's name starts nothing: released without a drag it is a tap (the view goes to the
    // folder), moved far enough it drags the folder. The expand button acts on the press.
    void mousePressEvent(QMouseEvent* event) override {
        pressPos_.reset();
        if (event->button() == Qt::LeftButton) {
            const QPoint pos = event->position().toPoint();
            const QModelIndex i = indexAt(pos);
            // Presses on the expand button or in the indentation left of it go to the base class;
            // from the button's right edge on, the press is kept as a possible tap or drag.
            if (i.isValid() && pos.x() >= expandButtonRect(i).right()) {
                pressPos_.emplace(pos.x(), pos.y());
                setFocus(Qt::MouseFocusReason);
                return;
            }
        }
        FolderTreeView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QModelIndex under = indexAt(event->position().toPoint());
        // The comparison limits the repaint to moves that reach another row.
        if (QPersistentModelIndex(under) != hovered_) {
            hovered_ = under;
            viewport()->update();
        }
        // The distance is the sum of both directions: with a start distance of 10, a move of 6 to
        // the right and 4 down begins the drag.
        if (pressPos_ && (event->buttons() & Qt::LeftButton) &&
            (event->position().toPoint() - *pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            // The dragged folder is the one under the press; the pointer may already be over a
            // neighbouring row.
            const FileItemRef node = owner_->model()->itemAt(indexAt(*pressPos_));
            // Clearing the press before the drag keeps the release that ends it from counting as a
            // tap.
            pressPos_.reset();
            if (!node) return;
            auto* drag = new QDrag(this);
            drag->setMimeData(ExplorerListView::makeEntriesMimeData({node}));
            // Ctrl counts when either the application's own key state or this mouse event reports
            // it.
            const bool ctrl = (scope_ && scope_->read(ctrlKeyDownProvider)->state()) ||
                              (event->modifiers() & Qt::ControlModifier);
            DragFeedback::runDrag(drag, scope_, node, node, ctrl);
            return;
        }
        FolderTreeView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The press is taken out whatever follows, so an old position cannot turn a later release
        // into a tap.
        const std::optional<QPoint> press = std::exchange(pressPos_, std::nullopt);
        if (press && event->button() == Qt::LeftButton) {
            const QModelIndex at = indexAt(*press);
            // Press and release must lie on the same row; sliding to another row before the
            // release cancels the tap.
            if (at.isValid() && at == indexAt(event->position().toPoint())) emit folderTapped(at);
            return;
        }
        FolderTreeView::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The second press of a double click is a press like the first.
        mousePressEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovered_ = QPersistentModelIndex();
        viewport()->update();
        FolderTreeView::leaveEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        FolderTreeView::paintEvent(event);
        // The base class has painted the rows by now, so the border lies on top of them.
        if (!hovered_.isValid()) return;
        // The hovered row's name has a thin border in the secondary colour.
        const QRect r = visualRect(hovered_);
        // The hovered row can be hidden without a mouse move, for example when its parent is
        // collapsed; it then has no rectangle.
        if (!r.isValid()) return;
        // The border follows the name but ends with the row: a name 60 pixels wide gives 20 + 8 +
        // 60 + 12 = 100.
        const int width = qMin(r.width(), 20 + 8 + fontMetrics().horizontalAdvance(hovered_.data().toString()) + 12);
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(app_theme::current().colors.secondary, 1));
        p.setBrush(Qt::NoBrush);
        // The half pixels put the one-pixel pen on pixel centres, which keeps the straight edges
        // sharp under antialiasing.
        p.drawRoundedRect(QRectF(r.left() + 0.5, r.top() + 1.5, width - 1, r.height() - 3), 4, 4);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        const QModelIndex i = indexAt(event->pos());
        if (i.isValid()) owner_->openContextMenu(i, event->globalPos());
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // On entering, just the data format is checked; whether a row takes the folders is decided
        // with each move.
        if (event->mimeData()->hasFormat(QLatin1String(ExplorerListView::kEntriesMime))) event->acceptProposedAction();
        else event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (DragFeedback* label = DragFeedback::current()) label->takeControlKey(event->modifiers() & Qt::ControlModifier);
        // dropFolderFor() also updates the frame and the shared drop target, so each move
        // refreshes them as a side effect.
        if (owner_->dropFolderFor(event->mimeData(), indexAt(event->position().toPoint()))) event->acceptProposedAction();
        else event->ignore();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { owner_->dragLeft(); }
    void dropEvent(QDropEvent* event) override {
        // Copy or move follows the keyboard as the drop event found it.
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        if (owner_->handleDrop(event->mimeData(), indexAt(event->position().toPoint()), ctrl)) event->acceptProposedAction();
        else event->ignore();
    }

private:
    ExplorerTreeView* owner_;
    StateScope* scope_;
    // Holds a value from a press on a name until the release or the start of a drag; empty means
    // the base class handles the mouse.
    std::optional<QPoint> pressPos_;
    // Persistent, because rows can be removed by a reload while the mouse rests on them; the index
    // then turns invalid by itself.
    QPersistentModelIndex hovered_;
};
}  // namespace

ExplorerTreeView::ExplorerTreeView(StateScope* scope, Inputs inputs, QWidget* parent)
    : QFrame(parent), scope_(scope), in_(std::move(inputs)) {
    // The style sheet of updateFrame() selects by this name, which keeps the border off the child
    // widgets.
    setObjectName(QStringLiteral("explorerTreeView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    model_ = new ExplorerTreeModel(in_.rootFolders, this);
    tree_ = new TreeRows(this, scope_);
    tree_->setModel(model_);
    layout->addWidget(tree_);
    model_->setSelectedFolder(in_.selectedFolder);
    // The model does not know its view, so it asks for an expansion by signal once a listing has
    // arrived.
    connect(model_, &ExplorerTreeModel::expandRequested, tree_, [this](const QModelIndex& i) { tree_->expand(i); });
    // An expansion can bring outdated folders into view, which are reloaded now, and it needs room
    // for one more level of indentation.
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        reloadShownDirtyNodes();
        fitToShownFolder(false, index);
    });
    // A deep folder does not push its name out of a narrow tree: the rows are as wide as the shown folder's
    // indentation and name need, and the tree scrolls sideways to the shown folder.
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With stretching on, the header would set the column to the viewport's width and undo the
    // width from fitToShownFolder().
    tree_->header()->setStretchLastSection(false);
    connect(tree_, &FolderTreeView::folderTapped, this, &ExplorerTreeView::tapNode);
    connect(tree_, &FolderTreeView::expandButtonTapped, this, &ExplorerTreeView::tapExpandButton);
    // the spinner of a folder being listed; it runs only while one is, so that an idle tree never wakes
    auto* spin = new QTimer(this);
    spin->setObjectName(QStringLiteral("treeSpinTimer"));
    spin->setInterval(120);
    connect(spin, &QTimer::timeout, tree_->viewport(), qOverload<>(&QWidget::update));
    connect(model_, &ExplorerTreeModel::loadingChanged, spin, [this, spin] {
        // loadingChanged also comes when a second folder starts loading; starting a running timer
        // again would restart its interval and delay the next frame.
        if (model_->anyLoading()) {
            if (!spin->isActive()) spin->start();
        } else {
            spin->stop();
        }
    });
    if (scope_)
        connect(scope_->read(copyCutPasteStateProvider), &NotifierBase::stateChanged, this,
                &ExplorerTreeView::takeClipboardKeys);
    updateFrame();
    QPointer<ExplorerTreeView> self(this);
    // Runs from the event loop, after the constructor has returned. The selected folder is read at
    // that moment, so a change made in between is respected.
    QTimer::singleShot(0, this, [self] {
        if (self) task::startDetached(self->expandToFolder(self->in_.selectedFolder), "folder tree: show folder");
    });
}

ExplorerTreeView::~ExplorerTreeView() = default;

// Connects a new tree with its explorer view in both directions. Each side holds the other by
// QPointer, so a late call after either has been destroyed does nothing.
QWidget* ExplorerTreeView::makeFor(ExplorerView* view) {
    Inputs in;
    in.rootItems = view->config().rootItems;
    in.rootFolders = view->rootFolders();
    in.selectedFolder = view->selectedFolder();
    in.panelIndex = view->config().panelIndex;
    QPointer<ExplorerView> v(view);
    in.onFolderSelected = [v](FileItemRef folder) {
        if (v) v->onFolderSelectedByTreeView(std::move(folder));
    };
    in.actions = view->actions();
    auto* tree = new ExplorerTreeView(view->scope(), std::move(in));
    QPointer<ExplorerTreeView> t(tree);
    view->treeFolderSelected = [t](FileItemRef folder) {
        if (t) t->folderSelected(std::move(folder));
    };
    view->treeReloadRequired = [t](const QString& path) {
        if (t) t->reloadRequired(path);
    };
    // This path just moves the highlight and the target for paste and clipboard keys; expanding
    // and scrolling to the folder happens through treeFolderSelected.
    QObject::connect(view, &ExplorerView::selectedFolderChanged, tree, [t](FileItemRef folder) {
        if (!t) return;
        t->in_.selectedFolder = folder;
        t->model_->setSelectedFolder(folder);
    });
    return tree;
}

// The first root decides for the whole tree; a tree without roots counts as remote.
bool ExplorerTreeView::isLocal() const {
    return !in_.rootFolders.isEmpty() && rclone_path::isLocalFs(in_.rootFolders.first()->Remote);
}

// The highlight moves at once, while the walk down to the folder starts from the event loop
// because it may have to list several levels.
void ExplorerTreeView::folderSelected(FileItemRef folder) {
    in_.selectedFolder = folder;
    model_->setSelectedFolder(folder);
    QPointer<ExplorerTreeView> self(this);
    QTimer::singleShot(0, this, [self, folder] {
        if (self) task::startDetached(self->expandToFolder(folder), "folder tree: show folder");
    });
}

// Walks from the matching root towards the folder, listing and expanding one level per turn. For
// "a/b/c" it opens the root, "a" and "a/b" and stops at "a/b/c", which is itself not expanded.
// Afterwards it fits the width and scrolls.
QCoro::Task<void> ExplorerTreeView::expandToFolder(FileItemRef folder) {
    if (!folder || in_.rootFolders.isEmpty()) co_return;
    QPointer<ExplorerTreeView> self(this);
    // Each walk takes a new number; comparing it after the delay leaves the scrolling to the
    // latest walk.
    const quint64 walk = ++walks_;
    // The first root serves when no root has the same remote item as the folder, or when one of
    // them has none.
    FileItemRef root = in_.rootFolders.first();
    for (const FileItemRef& r : in_.rootFolders) {
        if (r->remoteItem && folder->remoteItem && *r->remoteItem == *folder->remoteItem) {
            root = r;
            break;
        }
    }
    FileItemRef node = root;
    QModelIndex at = model_->indexOfKey(ExplorerTreeModel::keyOf(*node));
    while (at.isValid() && node->Path != folder->Path) {
        // Unforced and without a loading mark: levels already cached cost no new listing.
        co_await model_->loadTreeChildren(node, this, true, false, false);
        if (!self) co_return;
        // Another reload may have rebuilt the rows meanwhile: the index from before the wait can point at a row
        // that is gone.
        at = model_->indexOfKey(ExplorerTreeModel::keyOf(*node));
        if (!at.isValid()) co_return;
        // Needed although the load was asked to expand, because a cached level returns without
        // that signal.
        tree_->expand(at);
        const std::optional<QList<FileItemRef>> children = model_->childrenProvider(*node);
        FileItemRef next;
        for (const FileItemRef& c : children.value_or(QList<FileItemRef>{})) {
            // A child is on the way when it is the folder itself or a parent of it.
            if (c->Path == folder->Path || folder_tree::isBelow(folder->Path, c->Path)) {
                next = c;
                break;
            }
        }
        // When a level does not contain the way on, for example because the folder was deleted,
        // the walk ends at the deepest folder it found and scrolls to that one.
        if (!next) break;
        node = next;
        at = model_->indexOfKey(ExplorerTreeModel::keyOf(*node));
    }
    if (!at.isValid()) co_return;
    fitToShownFolder(true);
    // Half a second later the tree glides (500 ms) until the row above the folder is at the top.
    co_await QCoro::sleepFor(std::chrono::milliseconds(kScrollDelayMs));
    if (!self || walk != walks_) co_return;
    // The rows may have been rebuilt during the delay, so the index is looked up once more.
    const QModelIndex shown = model_->indexOfKey(ExplorerTreeModel::keyOf(*node));
    if (!shown.isValid()) co_return;
    const QModelIndex above = tree_->indexAbove(shown);
    QScrollBar* bar = tree_->verticalScrollBar();
    // visualRect() is relative to the viewport, so the current scroll value is added: at 200 with
    // the row 90 below the top the target is 290, and with a maximum of 250 it becomes 250. The
    // first row has none above it and is its own target.
    const int target = qBound(0, bar->value() + tree_->visualRect(above.isValid() ? above : shown).top(), bar->maximum());
    if (target == bar->value()) co_return;
    // No start value is set, so the glide begins wherever the bar stands. The bar is its parent,
    // which ends the animation if the tree is destroyed.
    auto* glide = new QPropertyAnimation(bar, "value", bar);
    glide->setDuration(kScrollDurationMs);
    glide->setEasingCurve(QEasingCurve::InOutCubic);
    glide->setEndValue(target);
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

// The room for a name is capped so that one indentation still fits beside it: a viewport of 120
// with an indentation of 20 allows 100, and a row that needs just 80 gets 80. An invalid index
// stands for a name not known yet and gets the full room.
int ExplorerTreeView::nameRoomFor(const QModelIndex& index) const {
    const int most = qMin(kNameRoom, tree_->viewport()->width() - tree_->indentation());
    return index.isValid() ? qMin(most, tree_->sizeHintForIndex(index).width()) : most;
}

// At depth 3 with an indentation of 20 and a name of 90 the width is 3 * 20 + 90 = 150. With
// `levelsBelow` 1 it is (3 + 1) * 20 plus the full name room, since the subfolders' names differ.
int ExplorerTreeView::rowsWidthFor(const QModelIndex& index, int levelsBelow) const {
    int depth = 0;  // 1 for a root
    for (QModelIndex p = index; p.isValid(); p = p.parent()) ++depth;
    // The indentation down to the row's name (its expand button included), then the name.
    return (depth + levelsBelow) * tree_->indentation() + nameRoomFor(levelsBelow == 0 ? index : QModelIndex());
}

// Sets the column width and, if asked, the sideways scroll position. The column is at least as
// wide as the viewport; `expanded` can widen it but not narrow it.
void ExplorerTreeView::fitToShownFolder(bool scrollToIt, const QModelIndex& expanded) {
    const QModelIndex shown =
        in_.selectedFolder ? model_->indexOfKey(ExplorerTreeModel::keyOf(*in_.selectedFolder)) : QModelIndex();
    const int viewWidth = tree_->viewport()->width();
    int width = qMax(viewWidth, rowsWidthFor(shown, 0));
    // An expanded node keeps the room its subfolders need until the shown folder changes.
    if (expanded.isValid()) width = qMax(width, qMax(tree_->header()->sectionSize(0), rowsWidthFor(expanded, 1)));
    if (tree_->header()->sectionSize(0) != width) tree_->header()->resizeSection(0, width);
    // A row under a collapsed parent has no place on screen, so there is nothing to scroll to.
    if (!scrollToIt || !shown.isValid() || !isShown(shown)) return;
    // When the shown folder's name does not fit beside its indentation, its expand button goes to the left edge.
    QScrollBar* bar = tree_->horizontalScrollBar();
    const int need = rowsWidthFor(shown, 0);
    // With a need of 270, a name of 90 and an indentation of 20 the button begins at 160. The
    // bar's maximum caps this: if the column is 270 in a viewport of 200, the bar stops at 70 and
    // the name ends at the right edge.
    const int buttonLeft = need - nameRoomFor(shown) - tree_->indentation();
    bar->setValue(qBound(0, need > viewWidth ? buttonLeft : 0, bar->maximum()));
}

// Looks at the parents alone; whether the row itself is expanded or scrolled out of the viewport
// does not matter.
bool ExplorerTreeView::isShown(const QModelIndex& index) const {
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        if (!tree_->isExpanded(p)) return false;
    return true;
}

// A folder hidden under a collapsed parent keeps its mark here and is reloaded when an expansion
// brings it into view.
void ExplorerTreeView::reloadRequired(const QString& path) {
    model_->markDirty(path);
    reloadShownDirtyNodes();
}

// Walks from the roots through expanded rows. A collapsed folder whose own row is reachable is
// still checked, but the rows below it are not.
void ExplorerTreeView::reloadShownDirtyNodes() {
    QList<QModelIndex> todo;
    for (int r = 0; r < model_->rowCount(); ++r) todo << model_->index(r, 0);
    QList<FileItemRef> dirty;
    while (!todo.isEmpty()) {
        const QModelIndex i = todo.takeFirst();
        if (model_->isDirty(i)) {
            // Cleared before the load begins, so a change reported during the listing sets a new
            // mark instead of being lost.
            model_->clearDirty(i);
            dirty << model_->itemAt(i);
        }
        if (tree_->isExpanded(i))
            for (int r = 0; r < model_->rowCount(i); ++r) todo << model_->index(r, 0, i);
    }
    for (const FileItemRef& node : dirty)
        task::startDetached(model_->loadTreeChildren(node, this, false, true, false), "folder tree: reload");
}

// A tap lists the folder again even when it is cached, so that the tree follows changes made
// elsewhere, but leaves the row as open or closed as it was.
void ExplorerTreeView::tapNode(const QModelIndex& index) {
    const FileItemRef node = model_->itemAt(index);
    if (!node) return;
    task::startDetached(model_->loadTreeChildren(node, this, false, true, true), "folder tree: list");
    if (in_.onFolderSelected) in_.onFolderSelected(node);
}

void ExplorerTreeView::tapExpandButton(const QModelIndex& index) {
    const FileItemRef node = model_->itemAt(index);
    // While the folder is loading, further presses are ignored, which avoids a second listing of
    // the same folder.
    if (!node || model_->isLoading(node->Path)) return;
    const std::optional<QList<FileItemRef>> children = model_->childrenProvider(*node);
    if (!children) {
        task::startDetached(model_->loadTreeChildren(node, this), "folder tree: expand");
        return;
    }
    // Listed and empty: there is nothing to open.
    if (children->isEmpty()) return;
    tree_->setExpanded(index, !tree_->isExpanded(index));
}

// Builds the menu for one row and returns it while it is open, or nullptr without a row. The menu
// deletes itself on closing, so callers must not keep the pointer beyond that.
QMenu* ExplorerTreeView::openContextMenu(const QModelIndex& index, QPoint globalPos) {
    const FileItemRef node = model_->itemAt(index);
    if (!node) return nullptr;
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderTreeMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ExplorerTreeView> self(this);
    // A copy, so the entries that use it do not have to reach through the tree when they run.
    const ExplorerActions actions = in_.actions;
    using explorer_icons::Glyph;
    static const QHash<QString, Glyph> glyphs{{"sync", Glyph::sync},       {"mount", Glyph::mount},
                                              {"download", Glyph::download}, {"upload", Glyph::upload},
                                              {"cut", Glyph::cut},         {"copy", Glyph::copy},
                                              {"paste", Glyph::paste},     {"delete", Glyph::trash},
                                              {"rename", Glyph::edit},     {"newFolder", Glyph::newFolder},
                                              {"openInExplorer", Glyph::openInNew}, {"reload", Glyph::reload},
                                              {"publicLink", Glyph::link}};
    const QColor iconColor = app_theme::current().colors.icon;
    // `name` picks the icon and is also the action's object name; a name without an entry in the
    // table gets the folder icon.
    const auto add = [&](const QString& text, const char* name, std::function<void()> run) {
        QAction* a = menu->addAction(explorer_icons::icon(glyphs.value(QString::fromLatin1(name), Glyph::folder), iconColor), text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [run] { run(); });
    };
    // value(0) gives a null reference for an empty list, which the conditions below test for.
    const RemoteItemRef first = in_.rootItems.value(0);
    const bool local = isLocal();
    // An empty path is the top of a remote or disk; it can be copied and pasted into, but cut,
    // delete, rename and public link are left out.
    const bool atRoot = node->Path.isEmpty();
    add(l.sync(), "sync", [self] {
        if (self)
            SyncJobDlg::show(self, self->scope_, {.dlgType = SyncJobDlgType::standalone, .panelIndex = self->in_.panelIndex});
    });
    if (!first || first->remoteType != QLatin1String("alias"))
        add(l.mount(), "mount", [self] {
            if (self) MountDialog::show(self, self->in_.panelIndex);
        });
    if (!local) {
        add(l.download(), "download", [self, node] {
            if (self) FileOperation::downloadFilesLocalRclone(self->scope_, {node});
        });
        add(l.upload(), "upload", [self, node] {
            if (self) task::startDetached(FileOperation::uploadFilesLocalRclone(self->scope_, node), "upload");
        });
    }
    menu->addSeparator();
    if (!atRoot) add(l.cut(), "cut", [node] { CutCopyPaste::cutItem(node); });
    add(l.copy(), "copy", [node] { CutCopyPaste::copyItem(node); });
    if (CutCopyPaste::hasItems())
        add(l.pasteMultipleItems(QString::number(CutCopyPaste::items().size())), "paste", [actions, node] {
            if (actions.onPaste) actions.onPaste(node);
        });
    menu->addSeparator();
    if (!atRoot) {
        add(l.delete_(), "delete", [actions, node] {
            if (actions.onDelete) actions.onDelete({node});
        });
        add(l.rename(), "rename", [actions, node] {
            if (actions.onRename) actions.onRename(node);
        });
    }
    add(l.newFolder(), "newFolder", [actions, node] {
        if (actions.onCreateDirectory) actions.onCreateDirectory(node);
    });
    if (local)
        add(l.openInFileManager(), "openInExplorer",
            [node] { common::openInFileManager(node->Remote.value_or(QString()), node->Path); });
    add(l.reload(), "reload", [actions, node] {
        if (actions.onReload) actions.onReload(node);
    });
    // An unknown feature state counts as unsupported, so the entry is left out until the answer is
    // known.
    if (!atRoot && first && first->getFeature().value_or(false))
        add(l.getPublicLink(), "publicLink", [actions, node] {
            if (actions.onGetPublicLink) actions.onGetPublicLink(node);
        });
    // popup() returns at once; the entries run later from the event loop, which is why they
    // capture the node and weak pointers by value.
    menu->popup(globalPos);
    return menu;
}

// Decides whether the dragged items may go into the row's folder and returns that folder or
// nullptr. Although const, it also records the result for the frame and the shared drop target.
FileItemRef ExplorerTreeView::dropFolderFor(const QMimeData* mime, const QModelIndex& index) const {
    auto* self = const_cast<ExplorerTreeView*>(this);
    const FileItemRef node = model_->itemAt(index);
    const QList<FileItemRef> dragged = ExplorerListView::entriesOf(mime);
    const bool accept = node && !dragged.isEmpty() && explorer_common::checkDropAcceptance(dragged, node);
    // Over the empty area below the rows the tree counts as not dragged over, so the frame shows
    // no refusal there.
    self->isDragOver_ = node != nullptr;
    self->canAcceptDrop_ = accept;
    if (scope_) scope_->read(dragTargetProvider)->set(accept ? node : nullptr);
    self->updateFrame();
    return accept ? node : nullptr;
}

bool ExplorerTreeView::handleDrop(const QMimeData* mime, const QModelIndex& index, bool ctrl) {
    // Items from another connection are refused before any target is looked up, with a message
    // instead of the red frame.
    if (ExplorerListView::isFromAnotherConnection(mime)) {
        dragLeft();
        ExplorerListView::showForeignDropRefused(this);
        return false;
    }
    // The target is checked again for the exact place of the drop, rather than relying on the last
    // move.
    const FileItemRef folder = dropFolderFor(mime, index);
    isDragOver_ = canAcceptDrop_ = false;
    updateFrame();
    if (!folder) return false;
    const QList<FileItemRef> items = ExplorerListView::entriesOf(mime);
    if (in_.actions.onDrop) in_.actions.onDrop(items, folder, ctrl, {});
    return true;
}

void ExplorerTreeView::dragLeft() {
    isDragOver_ = canAcceptDrop_ = false;
    if (scope_) scope_->read(dragTargetProvider)->set(nullptr);
    updateFrame();
}

// Runs on each change of the key state and when the mouse enters. The pressed key is consumed with
// resetState(), so that it acts once.
void ExplorerTreeView::takeClipboardKeys() {
    if (!scope_) return;
    CopyCutPasteStateNotifier* keys = scope_->read(copyCutPasteStateProvider);
    // A copy: resetState() below changes the notifier, and the branches must still see the key
    // that was pressed.
    const CopyCutPasteState state = keys->state();
    // Comes before the early returns, because the frame also depends on whether a copy is waiting,
    // without any key being pressed.
    updateFrame();
    if (!(state.isCopyPressed || state.isCutPressed || state.isPastePressed)) return;
    // Other views can listen to the same key state; the one under the mouse takes the key.
    if (!(isMouseInside_ || underMouse()) || !isVisible()) return;
    if (state.isCopyPressed || state.isCutPressed) {
        if (!in_.selectedFolder) return;
        // As in the menu: a remote's top or the local disk's root is copied, never cut.
        if (state.isCutPressed && in_.selectedFolder->Path.isEmpty()) {
            keys->resetState();
            return;
        }
        if (state.isCutPressed) CutCopyPaste::cutItem(in_.selectedFolder);
        else CutCopyPaste::copyItem(in_.selectedFolder);
        keys->resetState();
        keys->setCopyWaiting();
    } else {
        // The reset comes first, so that state changes caused by the paste do not find the key
        // still pressed and paste again.
        keys->resetState();
        pasteItems();
    }
}

void ExplorerTreeView::pasteItems() {
    if (!CutCopyPaste::hasItems() || !in_.selectedFolder) return;
    // A paste where a drop would be refused (into the item itself, below itself, where it already lies)
    // leaves the clipboard as it is.
    if (!explorer_common::checkDropAcceptance(CutCopyPaste::items(), in_.selectedFolder)) return;
    // The same way as a drop, with its confirmation; the clipboard's mode decides between copy and move.
    if (in_.actions.onDrop)
        in_.actions.onDrop(CutCopyPaste::items(), in_.selectedFolder, isCtrlPressed,
                           {.isKeyPaste = true, .isCut = CutCopyPaste::isCut});
    // The clipboard is emptied after a copy as well as after a cut, so one set of items is pasted
    // once.
    CutCopyPaste::clearItems();
}

void ExplorerTreeView::enterEvent(QEnterEvent* event) {
    // Set before updateFrame(), which reads it to show the green frame for a waiting copy.
    isMouseInside_ = true;
    updateFrame();
    takeClipboardKeys();
    QFrame::enterEvent(event);
}

void ExplorerTreeView::leaveEvent(QEvent* event) {
    isMouseInside_ = false;
    updateFrame();
    QFrame::leaveEvent(event);
}

// A running drag takes precedence over a waiting copy. The waiting copy shows as "accept" just
// while the mouse is inside the tree.
QString ExplorerTreeView::frameState() const {
    if (isDragOver_) return canAcceptDrop_ ? QStringLiteral("accept") : QStringLiteral("refuse");
    const bool waiting = scope_ && scope_->read(copyCutPasteStateProvider)->state().isCopyWaiting;
    return waiting && isMouseInside_ ? QStringLiteral("accept") : QStringLiteral("none");
}

void ExplorerTreeView::updateFrame() {
    const QString state = frameState();
    const QColor color = state == QLatin1String("accept")   ? kAcceptColor
                         : state == QLatin1String("refuse") ? app_theme::current().colors.error
                                                            : QColor(Qt::transparent);
    // The alpha has to be part of the colour: transparent gives "#00000000", while the short form
    // "#000000" would draw a black border. The border stays 2 pixels wide in each state, so the
    // rows do not shift when its colour changes.
    const QString sheet = QStringLiteral("#explorerTreeView { border: 2px solid %1; }").arg(color.name(QColor::HexArgb));
    // Setting a style sheet makes Qt restyle the widget and its children, and drag moves call this
    // often, so an unchanged sheet is skipped.
    if (styleSheet() != sheet) setStyleSheet(sheet);
}
