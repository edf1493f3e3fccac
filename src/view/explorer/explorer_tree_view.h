#pragma once
// The folder tree of an explorer tab, beside or above its file list: the tab's root folders, whose sub-folders
// are listed from the engine (folders only) when first needed and kept, keyed by remote and path, until a
// node is listed again (a tap, or a reload after a job changed the folder). It marks the folder the view
// shows and expands down to it, has its own menu, takes the clipboard keys while the pointer is over it,
// accepts dragged entries on its folders and lets its folders be dragged. All file work goes to the explorer
// view's actions.

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

#include "model/file_item.h"
#include "model/remote_item.h"
#include "view/components/file_node_model.h"
#include "view/explorer/explorer_actions.h"

class ExplorerView;
class FolderTreeView;
class QMenu;
class StateScope;

// The nodes of the tree: the root folders and, below each listed node, the folders of its kept listing.
class ExplorerTreeModel : public FileNodeModel {
    Q_OBJECT
public:
    explicit ExplorerTreeModel(QList<FileItemRef> rootFolders, QObject* parent = nullptr);
    ~ExplorerTreeModel() override;

    // The key of a node's listing: its remote name followed directly by its path.
    static QString keyOf(const FileItem& node);
    // The kept listing of `node`; none while it was never listed.
    std::optional<QList<FileItemRef>> childrenProvider(const FileItem& node) const;
    bool isCached(const QString& key) const { return cache_.contains(key); }
    QList<QString> cachedKeys() const { return cache_.keys(); }
    bool isLoading(const QString& path) const { return loadingPaths_.contains(path); }
    bool anyLoading() const { return !loadingPaths_.isEmpty(); }

    // Lists the sub-folders of `node` (unless kept already and not forced) and keeps them; a failure shows
    // "Failed to load data" on `context`. With `expand`, asks the view to expand the node afterwards.
    QCoro::Task<void> loadTreeChildren(FileItemRef node, QWidget* context, bool expand = true, bool force = false,
                                       bool updateState = true);
    // Marks the first listed node (level by level from the roots) whose path is `path` for reloading; it is
    // listed again when it is next shown. Its index, invalid when there is none.
    QModelIndex markDirty(const QString& path);
    bool isDirty(const QModelIndex& index) const;
    void clearDirty(const QModelIndex& index);

    QModelIndex indexOfKey(const QString& key) const;
    // The folder shown by the explorer view (remote and path), drawn on the secondary colour.
    void setSelectedFolder(const FileItemRef& folder);

    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void expandRequested(const QModelIndex& index);
    // A folder began or ended being listed.
    void loadingChanged();

private:
    // Gives `node` the children of its kept listing (and their kept listings below them).
    void fillChildren(Node* node);
    void forget(Node* node);
    void changed(const QString& key);

    QHash<QString, QList<FileItemRef>> cache_;
    QHash<QString, Node*> byKey_;
    QSet<QString> loadingPaths_;
    std::optional<QString> selectedKey_;
};

class ExplorerTreeView : public QFrame {
    Q_OBJECT
public:
    struct Inputs {
        QList<RemoteItemRef> rootItems;
        QList<FileItemRef> rootFolders;
        FileItemRef selectedFolder;
        int panelIndex = 0;
        std::function<void(FileItemRef)> onFolderSelected;
        ExplorerActions actions;
    };
    ExplorerTreeView(StateScope* scope, Inputs inputs, QWidget* parent = nullptr);
    ~ExplorerTreeView() override;

    // Makes the tree of an explorer view and ties it to the view (start-up installs it as the view's hook).
    static QWidget* makeFor(ExplorerView* view);

    // The view shows another folder: the tree marks it and expands down to it.
    void folderSelected(FileItemRef folder);
    // A job changed the folder at `path`: its node is listed again when shown.
    void reloadRequired(const QString& path);
    // Expands down to `folder` (listing what is needed) and scrolls its row into view.
    QCoro::Task<void> expandToFolder(FileItemRef folder);

    // The node's row was tapped: listed again, and the view goes to it.
    void tapNode(const QModelIndex& index);
    // The node's expand button was pressed.
    void tapExpandButton(const QModelIndex& index);
    // The menu of the node at `index`, at `globalPos`.
    QMenu* openContextMenu(const QModelIndex& index, QPoint globalPos);
    // The folder a drag of explorer entries over `index` would go to; none when it refuses.
    FileItemRef dropFolderFor(const QMimeData* mime, const QModelIndex& index) const;
    // A drop on the node at `index`, with Ctrl held or not at the drop; true when it was taken.
    bool handleDrop(const QMimeData* mime, const QModelIndex& index, bool ctrl);
    void dragLeft();
    // The clipboard keys recorded by the window's key handler, taken while the pointer is over the tree.
    void takeClipboardKeys();
    // The key paste: the clipboard into the shown folder through the drop, after which the clipboard is empty.
    void pasteItems();

    ExplorerTreeModel* model() const { return model_; }
    FolderTreeView* treeView() const { return tree_; }
    FileItemRef selectedFolder() const { return in_.selectedFolder; }
    const Inputs& inputs() const { return in_; }
    bool isLocal() const;
    // "none", "accept" or "refuse": the frame's colour state.
    QString frameState() const;
    // Runs the forced reload of the shown nodes that were marked.
    void reloadShownDirtyNodes();
    // Makes the rows wide enough for the shown folder's (or the just `expanded` node's) indentation and name,
    // and, asked to, scrolls the tree sideways so that the shown folder's name reads.
    void fitToShownFolder(bool scrollToIt, const QModelIndex& expanded = {});

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateFrame();
    bool isShown(const QModelIndex& index) const;
    // The width a row at `index` (or its subfolders, `levelsBelow` 1) needs: its indentation and its name.
    int rowsWidthFor(const QModelIndex& index, int levelsBelow) const;
    // The room for a row's icon and name: what the name needs, at most about 14 characters.
    int nameRoomFor(const QModelIndex& index) const;

    StateScope* scope_;
    Inputs in_;
    ExplorerTreeModel* model_;
    FolderTreeView* tree_;
    bool isDragOver_ = false;
    bool canAcceptDrop_ = false;
    bool isMouseInside_ = false;
    // Counts the walks to a shown folder: only the newest one glides, so that two in a row never glide twice.
    quint64 walks_ = 0;
};
