#pragma once
// The remote folder picker: a modal dialog in which the user chooses a remote (an engine remote or a local
// root) and a folder on it, or in file mode a file of such a folder. Three areas side by side: the remotes,
// a lazily loaded tree of the chosen remote's folders and, in file mode once the user has tapped a folder, a
// sortable table of that folder's files. It lists through the engine and changes nothing.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "model/file_item.h"
#include "model/remote_item.h"
#include "util/file_item_order.h"
#include "view/components/custom_dialog.h"

class CustomFilledButton;
class FolderTreeModel;
class FolderTreeView;
class PickerFileTableModel;
class QLabel;
class QListView;
class QStackedWidget;
class QTableView;
class RemoteListModel;

// What the opening screen asks for.
struct BrowseRemoteFolderArgs {
    QString remoteName;                     // the remote to open; empty: none yet
    std::optional<QString> initialPath{};   // the folder to open and select; none: nothing selected at first
    std::optional<QString> title{};         // none: "Select Remote & Folder"
    std::optional<bool> selectFile{};       // file mode: the answer is a file of the chosen folder
    std::optional<QString> fileExtension{}; // in file mode only files with this ending (any letter case)
};

class BrowseRemoteFolderDialog : public CustomDialog {
    Q_OBJECT
public:
    using Args = BrowseRemoteFolderArgs;

    explicit BrowseRemoteFolderDialog(Args args, QWidget* parent = nullptr);
    ~BrowseRemoteFolderDialog() override;

    // Opens the picker on `context`'s window (a click beside it does not close it) and waits for the chosen
    // folder or file; nullptr after Cancel, the close icon, or OK in file mode without a chosen file.
    static QCoro::Task<FileItemRef> pick(QWidget* context, Args args);

    // The local roots offered before the engine's remotes: those of the first explorer panel's local-disk tab.
    // Start-up sets it; unset or empty: only the engine's remotes.
    static std::function<QList<RemoteItemRef>()>& localRootsSource();

    bool fileMode() const { return args_.selectFile.value_or(false); }
    const QList<RemoteItemRef>& remoteItems() const { return remoteItems_; }
    const QString& currentRemoteName() const { return currentRemoteName_; }
    FileItemRef selectedFolder() const { return selectedFolder_; }
    FileItemRef selectedFile() const { return selectedFile_; }
    bool userPicked() const { return userPicked_; }
    bool fileTableLoading() const { return fileTableLoading_; }
    const QList<FileItemRef>& fileList() const { return fileList_; }
    const QList<SortedColumn>& sortedColumns() const { return sortedColumns_; }
    FileItemRef result() const { return result_; }
    FolderTreeModel* treeModel() const { return treeModel_; }
    FolderTreeView* treeView() const { return tree_; }
    QListView* remoteListView() const { return remoteList_; }
    QTableView* fileTableView() const { return fileTable_; }

    // Opens the tree along `path` and selects the folder it names (the root for the empty text or "/"; a path
    // written from "/" is read from the root); a part that names no folder stops the walk with nothing
    // selected; none opens the root and selects nothing.
    QCoro::Task<void> loadPath(std::optional<QString> path);
    void onFolderSelected(FileItemRef folder, bool userSelected = false);
    // Lists the folder's files into the table, or with sorted columns re-orders the rows shown.
    QCoro::Task<void> loadListChildren(FileItemRef folder, QList<SortedColumn> sortedColumns = {});
    void chooseRemote(int row);
    void chooseFile(int row);
    // A click on a column header: ascending, then descending, then unsorted.
    void onHeaderClicked(int column);
    void scrollToSelectedFolder();
    // The number of tree rows above `target` below the expanded `node` (0 for none, the root, or a node that
    // is collapsed or not listed); ancestors are found by whole path parts.
    int calculateOffsetForExpandedNodes(const FileItemRef& node, const FileItemRef& target) const;

signals:
    // The opening steps (remote list scroll, initial path, tree scroll) have ended.
    void opened();
    // The file table has been filled (or emptied after a failure).
    void fileTableLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Parts;
    BrowseRemoteFolderDialog(Parts parts, Args args, QWidget* parent);
    static Parts makeParts(BrowseRemoteFolderDialog* self, const Args& args);
    QCoro::Task<void> openSteps();
    void onExpandButton(const QModelIndex& index);
    void refresh();

    Args args_;
    QList<RemoteItemRef> remoteItems_;
    QString currentRemoteName_;
    FileItemRef selectedFolder_;
    FileItemRef selectedFile_;
    bool userPicked_ = false;
    bool fileTableLoading_ = false;
    QString listedFolderPath_;
    QList<FileItemRef> fileList_;
    QList<SortedColumn> sortedColumns_;
    FileItemRef result_;
    int listRequest_ = 0;
    bool opened_ = false;

    QListView* remoteList_;
    RemoteListModel* remoteModel_;
    QStackedWidget* folderArea_;
    FolderTreeView* tree_;
    FolderTreeModel* treeModel_;
    QWidget* fileColumn_;
    QStackedWidget* fileArea_;
    QTableView* fileTable_;
    PickerFileTableModel* fileModel_;
    CustomFilledButton* okButton_;
};
