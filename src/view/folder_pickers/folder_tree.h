#pragma once
// The lazily loaded folder tree of the two folder pickers: a model over one root folder of one remote whose
// sub-folder listings are fetched from the engine when asked for and kept for the model's life, and the view
// that draws it (expand button with a progress indicator while a folder loads, folder icon, name cut with an
// ellipsis, the selected folder's name on the theme's secondary colour, the full name as a tooltip after 1 s).
// A listing that failed is not kept, so asking for the folder again lists it again.

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <memory>
#include <optional>
#include <vector>

#include "model/file_item.h"
#include "view/components/file_node_model.h"

class QPainter;

namespace folder_tree {
// The root folder of a remote (or local root) as the pickers show it: id and path empty, named "/", size -1.
FileItemRef rootFolder(const QString& remoteName);
// Whether `path` lies below `ancestor`, compared by whole "/"-separated parts ("docsarchive" is not below
// "docs"); every non-empty path lies below the root (the empty path).
bool isBelow(const QString& path, const QString& ancestor);
// The folder and file icons of the pickers, drawn into `box`.
void paintFolderIcon(QPainter& p, const QRectF& box, const QColor& color);
void paintFileIcon(QPainter& p, const QRectF& box, const QColor& color);
}  // namespace folder_tree

class FolderTreeModel : public FileNodeModel {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1, LoadingRole, SelectedRole, ExpandableRole };

    explicit FolderTreeModel(FileItemRef root, QObject* parent = nullptr);
    ~FolderTreeModel() override;

    FileItemRef root() const;
    // A new root (another remote): every kept listing is dropped; loads of the old root end unseen.
    void resetRoot(FileItemRef root);

    // Lists the sub-folders of `folder` unless they are kept already; a load of the same folder under way is
    // waited for instead of started again. A folder without remote name, or with both remote name and path
    // empty, is not listed. Afterwards the listing is kept unless it failed, and loaded() tells the view.
    QCoro::Task<void> loadChildren(FileItemRef folder);
    // The kept sub-folders of the folder at `path`; none while not loaded (or after a failed listing).
    std::optional<QList<FileItemRef>> cachedChildren(const QString& path) const;
    // The kept sub-folder named `name` of the folder at `path`; null when it is not loaded or has none of that name.
    FileItemRef childNamed(const QString& path, const QString& name) const;
    bool isLoading(const QString& path) const { return loading_.contains(path); }
    bool anyLoading() const { return !loading_.isEmpty(); }

    // The row of the folder at `path`; invalid when it is not in the tree.
    QModelIndex indexOfPath(const QString& path) const;
    // The folder whose name shows on the secondary colour (none: no row).
    void setSelectedPath(std::optional<QString> path);

    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // The folder at `index` was listed (with or without sub-folders); the view expands it.
    void loaded(const QModelIndex& index);
    // A listing started or ended.
    void loadingChanged();

private:
    void forget(Node* node);

    QHash<QString, Node*> byPath_;
    QSet<QString> loading_;
    std::optional<QString> selectedPath_;
    int generation_ = 0;
};

class FolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTreeView(int rowHeight, QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    FolderTreeModel* folderModel() const { return model_; }
    int rowHeight() const { return rowHeight_; }
    // The square of the expand button of the row at `index`, in viewport coordinates.
    QRect expandButtonRect(const QModelIndex& index) const;

signals:
    // A tap on a row's icon or name.
    void folderTapped(const QModelIndex& index);
    // A tap on a row's expand button.
    void expandButtonTapped(const QModelIndex& index);

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void showPendingTooltip();
    QPointer<FolderTreeModel> model_;
    int rowHeight_;
    QTimer spin_;
    int spinAngle_ = 0;
    QTimer tooltip_;
    QPersistentModelIndex hovered_;
};
