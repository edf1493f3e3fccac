#pragma once
// One explorer panel of the main page: a row of tab headers with its "+" button above the content of the
// shown tab. A tab browses one remote, or (the local-disk tab, fixed at the start of the first panel) the
// disks of the selected engine, through its own explorer view, which stays alive while other tabs are shown.
// The remote tabs of each panel are stored under "tabs_<index>" and reopened at start; a panel without tabs
// shows the remotes as cards. Code outside the panel reaches it through panelAt().

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "model/file_item.h"
#include "model/remote_item.h"

class AppLocalizations;
class ExplorerView;
class QStackedWidget;
class StateScope;
class TabBarRow;

// One tab: its roots, label and current folder, and the view that shows it.
struct ExplorerTabViewContent {
    QString tabLabel;
    QList<RemoteItemRef> rootItems;
    FileItemRef selectedFolder;
    QUuid key = QUuid::createUuid();
    QPointer<ExplorerView> view;
    bool isLocal() const { return !rootItems.isEmpty() && rootItems.first()->isLocal; }
};
using ExplorerTabRef = std::shared_ptr<ExplorerTabViewContent>;

// The payload of a dragged tab header.
struct TabDragData {
    ExplorerTabRef content;
    int panelIndex = 0;
    int tabIndex = 0;
};

struct AddTabOptions {
    QString remoteType{};
    QString provider{};
    bool save = true;
};
struct AddTabWithRootItemsOptions {
    std::optional<int> atIndex{};
    QString tabLabel{};
};

class ExplorerPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPlusWidth = 32;
    static constexpr int kHeaderWidth = 150;

    // What the panel needs of other screens; start-up sets them (app_views), each may be empty.
    struct Hooks {
        // The remote wizard for a new remote, opened on `context`.
        std::function<void(QWidget* context)> openNewRemoteDialog;
        // A card of a remote in a panel without tabs; `rebuild` redraws the panel, `open` opens the remote's
        // tab. nullptr (or no hook): the panel's own plain card.
        std::function<QWidget*(const RemoteItemRef& remote, int panelIndex, std::function<void()> rebuild,
                               std::function<void()> open)>
            makeRemoteCard;
    };
    static Hooks& hooks();

    ExplorerPanelView(StateScope* scope, int panelIndex, QWidget* parent = nullptr);
    ~ExplorerPanelView() override;

    // The panel the main page shows at `index`, nullptr when it shows none there.
    static ExplorerPanelView* panelAt(int index);

    bool isFirstPanel() const { return panelIndex_ == 0; }
    int panelIndex() const { return panelIndex_; }
    int selectedTabIndex() const { return selectedTabIndex_; }
    const QList<ExplorerTabRef>& tabs() const { return tabViewContents_; }
    const QList<RemoteItemRef>& localRootItems() const { return localRootItems_; }
    // Whether `widget` lies in the view of the shown tab.
    bool shownTabContains(const QWidget* widget) const;
    ExplorerView* shownView() const;

    // The operations of a panel.
    void addTab(const QString& remoteName, AddTabOptions options = {});
    void addTabWithRootItems(QList<RemoteItemRef> rootItems, AddTabWithRootItemsOptions options = {});
    // Drops the folders waiting for a reload that no tab of either panel shows (a closed tab's).
    static void dropRefreshesNoTabShows(StateScope* scope);
    // Whether a tab of either panel shows the folder of a refresh entry (name ":" path).
    static bool anyTabShowsFolder(const QString& folder);
    void removeTabByIndex(int index, bool save = true);
    void removeTab(const ExplorerTabRef& tab);
    void removeTabByRemoteName(const QString& remoteName);
    // The shown tab's remote and path ("currentRemoteName", "path"); empty when out of range.
    QMap<QString, QString> selectTab(int index);
    void selectOrAddTabUsingRemoteName(const QString& enginePath);
    bool isRemoteTabOpen(const QString& remoteName) const;
    std::pair<QString, QString> getCurrentRemoteAndPath(int tabIndex = -1) const;
    void resetTabs();
    QCoro::Task<void> saveTabs();
    QCoro::Task<void> loadTabs();
    void reorderTab(int oldIndex, int newIndex);
    // A tab header of another panel was dropped at `position` of this panel's tab bar.
    void onTabDroppedFromOtherPanel(const TabDragData& data, int position);

    // The local-disk tab in the form of the selected engine's operating system.
    QCoro::Task<void> addLocalDiskTab();
    QCoro::Task<void> addLocalTabWindows(QString label);
    void addLocalTabMacOS(const QString& label);
    void addLocalTabLinux(const QString& label);
    void addLocalCloudRootItems();
    // The name of a local root of the local-disk tab: "Local Disk (/)" in the chosen language.
    static QString localDiskName(const AppLocalizations& l, const RemoteItem& root);

    // The width of each tab header with `tabCount` tabs in a panel `panelWidth` wide.
    static int headerWidth(int tabCount, int panelWidth);
    // The stored text of a tab and the fields read back from one (name, type, provider).
    static QString storedText(const ExplorerTabViewContent& tab);
    static std::tuple<QString, QString, QString> parseStoredText(const QString& text);

    // The task that fills the panel at its start (tests wait for it).
    bool isStarting() const { return starting_; }

signals:
    void tabsChanged();
    void started();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TabBarRow;
    QCoro::Task<void> start();
    bool isFixedLocalTab(int index) const;
    void rebuild();
    void rebuildEmptyPage();
    // The local-disk tab's roots take the name of the chosen language.
    void relabelLocalDisk();
    void showStack();
    void handleSelectedItemChanged(const QUuid& key, FileItemRef folder);
    void openPlusMenu();
    StateScope* scope_;
    int panelIndex_;
    QList<ExplorerTabRef> tabViewContents_;
    QList<RemoteItemRef> localRootItems_;
    int selectedTabIndex_ = 0;
    bool starting_ = true;

    TabBarRow* tabBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QStackedWidget* pages_ = nullptr;
};
