#pragma once
// The content of one explorer tab: the path row (the remote's name, the editable path with its folder
// suggestions, the tab's buttons) above the folder tree and the file list, with a splitter between them. The
// view owns the tab's current folder, reports each change of it to its tab, offers the file actions to the
// tree and the list, and reloads what it shows when an engine job that touched it has ended.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "controller/provider/settings_state.h"
#include "model/file_item.h"
#include "model/remote_item.h"
#include "view/explorer/explorer_actions.h"

class ExplorerListView;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class StateScope;

class ExplorerView : public QWidget {
    Q_OBJECT
public:
    struct Config {
        ExplorerViewLayout explorerViewLayout = ExplorerViewLayout::horizontal;
        QList<RemoteItemRef> rootItems;
        RemoteItemRef remoteItem;  // the root the view starts at
        int panelIndex = 0;
        int tabIndex = 0;
        std::function<void(FileItemRef)> onSelectedItemChanged;
    };
    static constexpr int kPathRowHeight = 40;
    static constexpr int kSplitterWidth = 10;

    // Pieces that other parts of the explorer add to every view: the folder tree, the file actions and the
    // path row's buttons. Start-up sets them (app_views); each may be empty.
    struct Hooks {
        // Makes the folder tree of `view` (nullptr: an empty place).
        std::function<QWidget*(ExplorerView* view)> makeTree;
        // Adds the alias button (after the path field) and the buttons at the end of the path row.
        std::function<void(ExplorerView* view, QWidget* aliasPlace, QWidget* buttonsPlace)> addPathRowButtons;
        // Called after the view's list has been made (the file list menu and dragging hook in here).
        std::function<void(ExplorerView* view, ExplorerListView* list)> listMade;
    };
    static Hooks& hooks();

    ExplorerView(StateScope* scope, Config config, QWidget* parent = nullptr);
    ~ExplorerView() override;

    const Config& config() const { return config_; }
    StateScope* scope() const { return scope_; }
    FileItemRef selectedFolder() const { return selectedFolder_; }
    const QList<FileItemRef>& rootFolders() const { return rootFolders_; }
    ExplorerListView* listView() const { return list_; }
    QWidget* treeView() const { return tree_; }
    QLineEdit* pathField() const { return pathEdit_; }
    ExplorerViewLayout layoutInUse() const { return layout_; }
    double treeFraction() const { return treeFraction_; }
    double listFraction() const { return listFraction_; }
    const ExplorerActions& actions() const { return actions_; }

    // The list opened `folder`; the tree is told to expand down to it.
    void onFolderSelectedByListView(FileItemRef folder);
    // The user selected the tree node of `folder`.
    void onFolderSelectedByTreeView(FileItemRef folder);
    // Goes to the folder whose path is typed; a missing one shows "Folder not found".
    QCoro::Task<void> _handlePathChange(QString text);
    // Moves the splitter by `delta` pixels along the layout's direction.
    void dragSplitter(double delta);
    // Takes another layout (the settings changed).
    void setExplorerLayout(ExplorerViewLayout layout);
    // Lists the current folder again (the reload button).
    void reloadCurrentFolder();
    // The path field's text for `folder`: its path, with a leading "/" below the root "/" of a POSIX disk.
    static QString shownPath(const FileItem& folder);

    // The suggestion popup.
    bool isPopupVisible() const { return popup_ != nullptr; }
    QList<FileItemRef> popupFolders() const { return popupFolders_; }
    int popupSelectedIndex() const { return popupSelectedIndex_; }
    QListWidget* popupList() const;
    void _selectFolderFromPopup(FileItemRef folder);
    void _removeOverlay();

    // Hooks the tree reports through: expand down to a folder, mark the node of a path for reloading.
    std::function<void(FileItemRef)> treeFolderSelected;
    std::function<void(const QString& path)> treeReloadRequired;

signals:
    void selectedFolderChanged(FileItemRef folder);
    void popupShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPathRow();
    void layoutArea();
    void setCurrentFolder(FileItemRef folder, bool tellTree, std::optional<QString> pathText = std::nullopt);
    void setPathText(const QString& text);
    void _onPathTextChanged();
    void _onPathFocusChange(bool byUser);
    // Closes the popup, stops a pending one and drops the answer of a listing under way.
    void closePopup();
    // Keeps the popup 40 pixels below the path field's top-left corner.
    void placePopup();
    QCoro::Task<void> _showFolderPopup();
    void _createPopupOverlay();
    void _handleArrowUp();
    void _handleArrowDown();
    void highlightPopupEntry();
    void onJobFoldersChanged();
    void refreshRemoteLabel();

    StateScope* scope_;
    Config config_;
    ExplorerActions actions_;
    QList<FileItemRef> rootFolders_;
    FileItemRef selectedFolder_;
    double treeFraction_ = 0.3;
    double listFraction_ = 0.7;
    ExplorerViewLayout layout_;

    QWidget* pathRow_ = nullptr;
    QLabel* remoteLabel_ = nullptr;
    QLineEdit* pathEdit_ = nullptr;
    bool suppressTextChange_ = false;
    QWidget* area_ = nullptr;
    QWidget* tree_ = nullptr;
    QWidget* splitter_ = nullptr;
    ExplorerListView* list_ = nullptr;

    QPointer<QFrame> popup_;
    QList<FileItemRef> popupFolders_;
    int popupSelectedIndex_ = -1;
    QTimer* popupTimer_ = nullptr;
    bool isLoadingPopup_ = false;
    quint64 popupGeneration_ = 0;
    // Refresh entries handled and waiting for their removal, so that a rebuild in the meantime does not
    // reload twice.
    QSet<QString> handledRefreshes_;
};
