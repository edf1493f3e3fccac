#pragma once
// The folder-tree picker: a small modal dialog in which the user chooses a folder on one remote (or local
// root) from a lazily loaded folder tree. It opens the tree along an initial path and selects the folder that
// path names; OK answers the chosen folder's path (the empty text for a remote's root; on the POSIX disk "/"
// the folder's own path from "/"), Cancel and the close icon answer nothing.

#include <QCoroTask>
#include <optional>

#include "model/file_item.h"
#include "view/components/custom_dialog.h"

class CustomFilledButton;
class FolderTreeModel;
class FolderTreeView;

class BrowseFolderSelectDialog : public CustomDialog {
    Q_OBJECT
public:
    // `initialPath`: "/"-separated, relative to the remote's root; a leading "/" is allowed.
    BrowseFolderSelectDialog(QString remoteName, QString initialPath, QWidget* parent = nullptr);

    // Opens the picker on `context`'s window (a click beside it does not close it) and waits for the answer.
    static QCoro::Task<std::optional<QString>> pick(QWidget* context, QString remoteName, QString initialPath);

    const QString& remoteName() const { return remoteName_; }
    FileItemRef selectedFolder() const { return selectedFolder_; }
    // The answer once closed: the chosen folder's path after OK (from "/" on the POSIX disk), none otherwise.
    const std::optional<QString>& result() const { return result_; }
    FolderTreeModel* treeModel() const { return model_; }
    FolderTreeView* treeView() const { return tree_; }

    // Opens the tree along `path` and selects the folder it names (the root for the empty text); a part that
    // names no folder stops the walk and leaves the selection as it was.
    QCoro::Task<void> loadPath(QString path);
    void onFolderSelected(FileItemRef folder);

signals:
    // The walk along the initial path has ended.
    void initialPathLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Parts;
    BrowseFolderSelectDialog(Parts parts, QString remoteName, QString initialPath, QWidget* parent);
    static Parts makeParts(BrowseFolderSelectDialog* self);
    void onExpandButton(const QModelIndex& index);

    QString remoteName_;
    QString initialPath_;
    FolderTreeModel* model_;
    FolderTreeView* tree_;
    FileItemRef selectedFolder_;
    std::optional<QString> result_;
    bool opened_ = false;
};
