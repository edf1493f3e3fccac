/*
 * Runs one of the two side-by-side explorer panels: a hand-drawn tab bar above a stack of folder
 * views, or a start page when no tab is open. The tab list and the selected index are the state
 * behind everything; methods change them first and then call rebuild(), which makes the headers
 * anew, shows the right page and emits tabsChanged. Panels find each other through a process-wide
 * registry, which is how a tab dragged from one reaches the other. At start the local-disk tab
 * comes first, then the stored remote tabs, and changes are written back to the preferences per
 * panel.
 */
#include "view/explorer/explorer_panel_view.h"

#include <QApplication>
#include <QDrag>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/provider/job_status_provider.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "platform/preference_store.h"
#include "util/dprint.h"
#include "util/local_cloud_folders.h"
#include "util/rclone_path.h"
#include "util/ui/remote_icon.h"
#include "util/windows_drive.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_tab_item.h"
#include "view/components/l10n_text.h"
#include "view/explorer/explorer_icons.h"
#include "view/explorer/explorer_view.h"
#include "view/components/usage_event.h"

namespace {
// Marks a drag as a tab of this program. The data behind it is only the index as text; a drop
// reads the real payload from currentTabDrag().
const char* const kTabMime = "application/x-tidewell-explorer-tab";

// One slot per panel index, null until a panel with that index is constructed. The weak pointers
// never own a panel, so callers must check for null.
QList<QPointer<ExplorerPanelView>>& registry() {
    static QList<QPointer<ExplorerPanelView>> panels{nullptr, nullptr};
    return panels;
}

// The payload of the tab header being dragged in this process.
std::optional<TabDragData>& currentTabDrag() {
    // Set just before the drag starts and reset when it ends, so an empty value also means that no
    // tab of this process is being dragged.
    static std::optional<TabDragData> drag;
    return drag;
}

// Falls back to the horizontal layout when there is no scope or when reading the settings throws a
// std::exception, so a tab can be built without working settings.
ExplorerViewLayout layoutSetting(StateScope* scope) {
    try {
        if (scope) return scope->read(settingsControllerProvider)->controller->state().explorerViewLayout;
    } catch (const std::exception&) {
    }
    return ExplorerViewLayout::horizontal;
}

// False when no connection is selected. The local-disk methods use this to decide whether
// environment variables of this machine, such as the home folder, may be applied to the engine's
// file system.
bool engineIsInternal() {
    const ConnectionRef selected = ConnectionController::instance().selected();
    return selected && selected->isInternal;
}
}  // namespace

// ---- the tab bar

class TabBarRow : public QWidget {
public:
    explicit TabBarRow(ExplorerPanelView* panel) : QWidget(panel), panel_(panel) {
        setObjectName(QStringLiteral("tabBar"));
        setFixedHeight(CustomTabItem::kHeight);
        setAcceptDrops(true);
        plus_ = new QToolButton(this);
        plus_->setObjectName(QStringLiteral("addTabButton"));
        plus_->setAutoRaise(true);
        paintPlus();
        connect(app_theme::notifier(), &AppThemeNotifier::changed, plus_, [this] { paintPlus(); });
        plus_->setFixedSize(ExplorerPanelView::kPlusWidth, CustomTabItem::kHeight);
        l10n_text::setToolTip(plus_, &AppLocalizations::newRemote);
        // The filter catches the mouse entering the button, which reloads the remote list before a
        // click opens the menu.
        plus_->installEventFilter(this);
        connect(plus_, &QToolButton::clicked, panel_, [this] { panel_->openPlusMenu(); });
    }

    QList<CustomTabItem*> headers;
    QToolButton* plus_;
    // The "+" in the icon colour of the theme in effect.
    void paintPlus() { plus_->setIcon(explorer_icons::icon(explorer_icons::Glyph::add, app_theme::current().colors.icon)); }
    int markerAt = -1;    // the target position under a hovering header drag
    int draggingAt = -1;  // the header being dragged

    // Throws away the header widgets and makes new ones from the panel's tab list, so each
    // callback, width and selected mark belongs to the current positions. It must run after each
    // change to the list, the selection, the panel width or the language.
    void rebuild() {
        // The headers are deleted at once, not later. Code running inside a header's own callback
        // must therefore not get here directly, which is why onTap and onClose go through a timer.
        qDeleteAll(headers);
        headers.clear();
        const auto& tabs = panel_->tabViewContents_;
        const int n = int(tabs.size());
        const int w = ExplorerPanelView::headerWidth(n, panel_->width());
        const AppLocalizations& l = AppLocalizations::of(this);
        for (int i = 0; i < n; ++i) {
            const ExplorerTabRef& tab = tabs[i];
            // The local tab's label is rewritten here in the current language, so a language
            // change needs no other step for the header text.
            if (tab->isLocal()) tab->tabLabel = l.localDisk();
            CustomTabItem::Fields f;
            f.label = tab->tabLabel;
            f.index = i;
            f.selectedIndex = panel_->selectedTabIndex_;
            f.isSelected = i == panel_->selectedTabIndex_;
            f.showCloseButton = !panel_->isFixedLocalTab(i);
            QPointer<ExplorerPanelView> panel(panel_);
            f.onTap = [panel, i] {
                // Selecting a tab rebuilds the bar and deletes the header that is making this
                // call. The zero timer lets the header return first, and the second check covers a
                // panel destroyed before the timer fires.
                if (panel) QTimer::singleShot(0, panel, [panel, i] { if (panel) panel->selectTab(i); });
            };
            f.onClose = [panel, i] {
                if (panel) QTimer::singleShot(0, panel, [panel, i] { if (panel) panel->removeTabByIndex(i); });
            };
            f.width = w;
            // The icon comes from the first root only, also for a local tab with several drives.
            if (!tab->rootItems.isEmpty()) f.icon = QIcon(remote_icon::getIconImage(*tab->rootItems.first(), 40));
            auto* header = new CustomTabItem(f, this);
            header->setObjectName(QStringLiteral("tabHeader%1").arg(i));
            header->setToolTip(tab->tabLabel);
            header->installEventFilter(this);
            header->setGeometry(i * w, 0, w, CustomTabItem::kHeight);
            header->show();
            headers.append(header);
        }
        plus_->move(n * w, 0);
        plus_->raise();
        update();
    }

    // The position a drop at `x` aims at: the header under it, or the "+" button (the number of tabs).
    int positionAt(int x) const {
        // Compares with the right edges only. With headers 100 wide, x = 150 is not below 100 but
        // is below 200, so the answer is 1. The header hidden during a drag keeps its geometry and
        // still counts.
        for (int i = 0; i < headers.size(); ++i)
            if (x < headers[i]->geometry().right() + 1) return i;
        return int(headers.size());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == plus_ && event->type() == QEvent::Enter) {
            // The lambda captures nothing on purpose: the closure is gone as soon as this
            // statement ends, while the coroutine it started may still be waiting.
            task::startDetached([]() -> QCoro::Task<void> { co_await FetchRemoteList::instance().fetchAllRemoteDetails(); }(),
                                "remote list reload");
        }
        // One filter serves the button and the headers; whatever is not a header is passed on
        // untouched.
        auto* header = qobject_cast<CustomTabItem*>(watched);
        if (!header) return false;
        if (event->type() == QEvent::MouseButtonPress) {
            pressPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Remembers which header was pressed, so a move counts as a drag only if it began on
            // the same header. The press itself is not swallowed, and a plain click still reaches
            // the header.
            pressed_ = header;
        } else if (event->type() == QEvent::MouseMove && pressed_ == header &&
                   (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Shorter moves stay part of a click. The distance is the sum of the horizontal and
            // vertical parts: 6 right and 5 down count as 11.
            if ((pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                // Cleared before the drag, because exec() handles events until the drop and
                // another move must not start a second drag.
                pressed_ = nullptr;
                startDrag(header);
                return true;
            }
        }
        return false;
    }

    // Runs the whole drag and returns only when it has ended. The tab list is not touched here;
    // dropEvent() of the receiving bar arranges that.
    void startDrag(CustomTabItem* header) {
        const int index = int(headers.indexOf(header));
        if (index < 0) return;
        // Must be filled before exec(), since dragEnterEvent() and dragMoveEvent() refuse a drag
        // without it.
        currentTabDrag() = TabDragData{panel_->tabViewContents_.value(index), panel_->panelIndex_, index};
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(QLatin1String(kTabMime), QByteArray::number(index));
        drag->setMimeData(mime);
        drag->setPixmap(header->grab());
        // The press position was taken in the header's own coordinates, which are also those of
        // the grabbed picture, so the picture stays under the pointer where it was gripped.
        drag->setHotSpot(pressPos_);
        draggingAt = index;
        header->hide();
        update();
        // exec() runs an event loop in which the bar may be destroyed, or the header replaced by
        // rebuild(). After it, neither may be used without a check.
        QPointer<TabBarRow> self(this);
        QPointer<CustomTabItem> h(header);
        drag->exec(Qt::MoveAction);
        currentTabDrag().reset();
        if (!self) return;
        draggingAt = -1;
        markerAt = -1;
        if (h) h->show();
        update();
    }

    void dragEnterEvent(QDragEnterEvent* e) override {
        // Both conditions are needed: the format alone could come from a second running instance,
        // whose tab does not exist in this process.
        if (e->mimeData()->hasFormat(QLatin1String(kTabMime)) && currentTabDrag()) e->acceptProposedAction();
        else e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        const auto& drag = currentTabDrag();
        if (!drag) {
            e->ignore();
            return;
        }
        const int target = positionAt(e->position().toPoint().x());
        // A tab over its own position has nowhere to go, so no marker is set and the move is
        // refused. The panel index is compared too, since index 2 in the other panel is a
        // different tab.
        const bool self = drag->panelIndex == panel_->panelIndex_ && drag->tabIndex == target;
        markerAt = self ? -1 : target;
        update();
        if (self) e->ignore();
        else e->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        markerAt = -1;
        update();
    }
    void dropEvent(QDropEvent* e) override {
        markerAt = -1;
        update();
        // A copy, because startDrag() resets the shared value once the drag has ended, and that
        // can be before the timer below fires.
        const auto drag = currentTabDrag();
        if (!drag) return;
        const int target = positionAt(e->position().toPoint().x());
        e->acceptProposedAction();
        QPointer<ExplorerPanelView> panel(panel_);
        // The panel is changed after the drag has ended.
        QTimer::singleShot(0, panel_, [panel, data = *drag, target] {
            if (!panel) return;
            if (data.panelIndex == panel->panelIndex_) {
                if (data.tabIndex != target) panel->reorderTab(data.tabIndex, target);
            } else {
                panel->onTabDroppedFromOtherPanel(data, target);
            }
        });
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor primary = app_theme::current().colors.primary;
        // The dragged header is hidden, which leaves its place in the bar free for this tint.
        if (draggingAt >= 0 && draggingAt < headers.size())
            p.fillRect(headers[draggingAt]->geometry(), app_theme::withAlpha(primary, 40));
        if (markerAt >= 0) {
            // A marker equal to the number of headers stands for the end of the list and is drawn
            // at the "+" button.
            const int x = markerAt < headers.size() ? headers[markerAt]->x() : plus_->x();
            p.fillRect(QRect(x, 4, 2, height() - 8), primary);
        }
    }

private:
    ExplorerPanelView* panel_;
    QPoint pressPos_;
    QPointer<CustomTabItem> pressed_;
};

// ---- the panel

ExplorerPanelView::Hooks& ExplorerPanelView::hooks() {
    static Hooks h;
    return h;
}

// Gives null for an index outside the registry as well as for a panel that is not there.
ExplorerPanelView* ExplorerPanelView::panelAt(int index) {
    return index >= 0 && index < registry().size() ? registry()[index].data() : nullptr;
}

ExplorerPanelView::ExplorerPanelView(StateScope* scope, int panelIndex, QWidget* parent)
    : QWidget(parent), scope_(scope), panelIndex_(panelIndex) {
    setObjectName(QStringLiteral("explorerPanelView%1").arg(panelIndex));
    // Registers the panel before anything else is built. A later panel with the same index takes
    // over the slot, and the destructor allows for that.
    if (panelIndex >= 0 && panelIndex < registry().size()) registry()[panelIndex] = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabBar_ = new TabBarRow(this);
    layout->addWidget(tabBar_);
    // Two levels of stacks: pages_ switches between tabs and the empty page, while stack_ holds
    // one view per open tab.
    pages_ = new QStackedWidget;
    stack_ = new QStackedWidget;
    stack_->setObjectName(QStringLiteral("tabStack"));
    emptyPage_ = new QWidget;
    emptyPage_->setObjectName(QStringLiteral("emptyPanel"));
    new QVBoxLayout(emptyPage_);
    pages_->addWidget(stack_);
    pages_->addWidget(emptyPage_);
    layout->addWidget(pages_, 1);
    // The remote list matters here only while the empty page is showing, as that page draws the
    // loading state, the error or the cards.
    connect(&FetchRemoteList::instance(), &FetchRemoteList::stateChanged, this, [this] {
        if (tabViewContents_.isEmpty()) rebuildEmptyPage();
    });
    connect(&LocalizationScope::instance(), &LocalizationScope::languageChanged, this, [this] {
        // The roots get their new names first, then the headers are made again with the new label.
        relabelLocalDisk();
        tabBar_->rebuild();
        if (tabViewContents_.isEmpty()) rebuildEmptyPage();
    });
    rebuild();
    // A QCoro task runs at once up to its first suspension, so part of start() executes inside
    // this constructor. The tab bar and both stacks must exist by then.
    task::startDetached(start(), "explorer panel: start");
}

ExplorerPanelView::~ExplorerPanelView() {
    // Clears the slot only if it still holds this panel, so a successor with the same index stays
    // registered. Doing it here also keeps panelAt() from handing out an object that is already
    // being torn down.
    if (panelIndex_ >= 0 && panelIndex_ < registry().size() && registry()[panelIndex_] == this)
        registry()[panelIndex_] = nullptr;
}

// Fills a new panel. The order matters for the first panel: the local-disk tab has to be in the
// list before the stored tabs are appended, or it would not sit at position 0.
QCoro::Task<void> ExplorerPanelView::start() {
    QPointer<ExplorerPanelView> self(this);
    if (isFirstPanel()) {
        co_await addLocalDiskTab();
        // The panel may be closed during each wait, so members are used again only after this
        // check.
        if (!self) co_return;
        co_await loadTabs();
        if (!self) co_return;
        // Each tab added takes the selection, so after loading the last one would be showing. The
        // first panel goes back to position 0.
        selectTab(0);
    } else {
        co_await loadTabs();
        if (!self) co_return;
    }
    starting_ = false;
    emit started();
}

// Headers keep their full width while they and the "+" button fit, and otherwise share the room
// evenly. If the header width were 160 and the button 40, five tabs in 640 pixels would need 840,
// so each gets (640 - 40) / 5 = 120.
int ExplorerPanelView::headerWidth(int tabCount, int panelWidth) {
    if (tabCount <= 0) return kHeaderWidth;
    if (kHeaderWidth * tabCount + kPlusWidth > panelWidth) return (panelWidth - kPlusWidth) / tabCount;
    return kHeaderWidth;
}

// Builds "label/type/provider" for the preferences. A tab "work" of type "drive" without a
// provider gives "work/drive/null"; the word "null" stands for an absent or empty provider.
QString ExplorerPanelView::storedText(const ExplorerTabViewContent& tab) {
    const RemoteItemRef root = tab.rootItems.value(0);
    return tab.tabLabel + QLatin1Char('/') + (root ? root->remoteType : QString()) + QLatin1Char('/') +
           (root && root->provider && !root->provider->isEmpty() ? *root->provider : QStringLiteral("null"));
}

// The inverse of storedText(). Parts that are not there come back as empty strings: "work/drive"
// gives "work", "drive" and "".
std::tuple<QString, QString, QString> ExplorerPanelView::parseStoredText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('/'));
    return {parts.value(0), parts.value(1), parts.value(2)};
}

// This tab can be neither closed nor moved. The rule holds only for a local tab at position 0 of
// the first panel; a local tab anywhere else is an ordinary one.
bool ExplorerPanelView::isFixedLocalTab(int index) const {
    return isFirstPanel() && index == 0 && !tabViewContents_.isEmpty() && tabViewContents_.first()->isLocal();
}

bool ExplorerPanelView::shownTabContains(const QWidget* widget) const {
    ExplorerView* view = shownView();
    return view && widget && (widget == view || view->isAncestorOf(widget));
}

// Null when there is no tab at the selected index or when its view has already been destroyed.
ExplorerView* ExplorerPanelView::shownView() const {
    const ExplorerTabRef tab = tabViewContents_.value(selectedTabIndex_);
    return tab ? tab->view.data() : nullptr;
}

void ExplorerPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Header widths depend on the panel width, so the bar is laid out again. The views resize
    // through the layout.
    tabBar_->rebuild();
}

void ExplorerPanelView::rebuild() {
    tabBar_->rebuild();
    showStack();
    emit tabsChanged();
}

void ExplorerPanelView::showStack() {
    if (tabViewContents_.isEmpty()) {
        rebuildEmptyPage();
        pages_->setCurrentWidget(emptyPage_);
        return;
    }
    pages_->setCurrentWidget(stack_);
    const ExplorerTabRef tab = tabViewContents_.value(selectedTabIndex_);
    // The page is chosen by widget, not by number. Views are appended to stack_ in order of
    // creation, so its order may differ from that of the tabs, and reorderTab() can leave it
    // alone.
    if (tab && tab->view) stack_->setCurrentWidget(tab->view);
}

// ---- adding and closing

void ExplorerPanelView::addTab(const QString& remoteName, AddTabOptions options) {
    dprint::appLogDebug(QStringLiteral("addTab: ") + remoteName);
    // A remote that is in the fetched list is opened with that item. Only an unknown name gets a
    // new item, built from the type and provider in the options.
    RemoteItemRef root = FetchRemoteList::instance().getRemoteItem(remoteName);
    if (!root) {
        RemoteItem::Args args;
        if (!options.provider.isEmpty()) args.provider = options.provider;
        root = std::make_shared<RemoteItem>(remoteName, options.remoteType, args);
    }
    usage_event::log(QStringLiteral("open_remote_add_tab"),
             Json{{"type", toStd(options.remoteType)}, {"provider", toStd(options.provider)}});
    addTabWithRootItems({root});
    // loadTabs() turns saving off, since saving after each restored tab would overwrite the stored
    // list with a part of it.
    if (options.save) task::startDetached(saveTabs(), "explorer tabs: save");
}

// The one place where tabs are made; adding by name, restoring, dropping and the local disk all
// end here. The new tab becomes the selected one. An empty root list makes no tab, and nothing is
// written to the preferences, which is left to the caller.
void ExplorerPanelView::addTabWithRootItems(QList<RemoteItemRef> rootItems, AddTabWithRootItemsOptions options) {
    if (rootItems.isEmpty()) {
        dprint::appLogDebug(QStringLiteral("addTabWithRootItems: no root, no tab"));
        return;
    }
    const AppLocalizations& l = AppLocalizations::of(this);
    const QString label = options.tabLabel.isEmpty() ? rootItems.first()->name : options.tabLabel;
    for (const RemoteItemRef& root : rootItems) {
        dprint::appLogDebug(QStringLiteral("addTabWithRootItems: ") + label + QStringLiteral(", atIndex: ") +
                            (options.atIndex ? QString::number(*options.atIndex) : QStringLiteral("null")) +
                            QStringLiteral(", remoteItem: ") + root->name);
        // A display name that is already set stays, such as that of a cloud folder found on the
        // disk.
        if (!root->displayName) root->displayName = root->isLocal ? localDiskName(l, *root) : root->name;
    }
    const int count = int(tabViewContents_.size());
    // The position may equal the number of tabs, which appends. With 3 tabs, 0 to 3 are accepted;
    // any other value, or none, also ends up at 3.
    const bool at = options.atIndex && *options.atIndex >= 0 && *options.atIndex <= count;
    const int index = at ? *options.atIndex : count;
    auto tab = std::make_shared<ExplorerTabViewContent>();
    tab->tabLabel = label;
    tab->rootItems = rootItems;
    ExplorerView::Config config;
    config.explorerViewLayout = layoutSetting(scope_);
    config.rootItems = rootItems;
    config.remoteItem = rootItems.first();
    config.panelIndex = panelIndex_;
    config.tabIndex = index;
    QPointer<ExplorerPanelView> self(this);
    // The callback identifies its tab by key because positions shift when tabs are closed or
    // moved. An index kept here could later point to another tab.
    const QUuid key = tab->key;
    config.onSelectedItemChanged = [self, key](FileItemRef folder) {
        if (self) self->handleSelectedItemChanged(key, std::move(folder));
    };
    auto* frame = new ExplorerView(scope_, std::move(config));
    frame->setStyleSheet(QString());
    tab->view = frame;
    stack_->addWidget(frame);
    tabViewContents_.insert(index, tab);
    selectedTabIndex_ = index;
    rebuild();
}

// Remembers the folder open in a tab, for selectTab() and getCurrentRemoteAndPath(). A key that no
// longer belongs to a tab changes nothing.
void ExplorerPanelView::handleSelectedItemChanged(const QUuid& key, FileItemRef folder) {
    for (const ExplorerTabRef& tab : tabViewContents_)
        if (tab->key == key) tab->selectedFolder = folder;
}

namespace {
// Whether the tab shows the folder of a refresh entry ("name:path"): a tab of that remote, or a local tab for
// a local folder.
bool tabShowsFolder(const ExplorerTabViewContent& tab, const QString& folder) {
    // The colon is part of each comparison, so a tab of "work" matches "work:docs" but not
    // "work2:docs". A local tab also matches any folder on a local file system, whichever root it
    // lies under.
    if (tab.rootItems.isEmpty()) return false;
    if (tab.isLocal()) {
        for (const RemoteItemRef& root : tab.rootItems)
            if (folder.startsWith(root->name + QLatin1Char(':'))) return true;
        if (rclone_path::isLocalFs(rclone_path::getFsAndPath(folder).first)) return true;
    }
    return folder.startsWith(tab.rootItems.first()->name + QLatin1Char(':'));
}
}  // namespace

// Asks both panels, because a folder closed in one may still be open in the other.
bool ExplorerPanelView::anyTabShowsFolder(const QString& folder) {
    for (int i = 0; i < 2; ++i) {
        ExplorerPanelView* panel = panelAt(i);
        if (!panel) continue;
        for (const ExplorerTabRef& tab : panel->tabs())
            if (tabShowsFolder(*tab, folder)) return true;
    }
    return false;
}

void ExplorerPanelView::dropRefreshesNoTabShows(StateScope* scope) {
    if (!scope) return;
    scope->read(jobStatusProvider)->removePathsNotShown(&ExplorerPanelView::anyTabShowsFolder);
}

// Closes a tab unless the index is out of range or belongs to the fixed local tab. With save set,
// the list is stored even when nothing was closed.
void ExplorerPanelView::removeTabByIndex(int index, bool save) {
    if (!isFixedLocalTab(index) && index >= 0 && index < tabViewContents_.size()) {
        const ExplorerTabRef tab = tabViewContents_.takeAt(index);
        // The view is released later, as the request to close may come from an event it is still
        // handling.
        if (tab->view) tab->view->deleteLater();
        // Keeps the same tab selected when one before it goes: closing 1 while 3 is selected gives
        // 2, the same tab. Closing the selected tab picks its left neighbour, or the new first tab
        // when it was at 0.
        if (selectedTabIndex_ >= index) selectedTabIndex_ = qMax(0, selectedTabIndex_ - 1);
        rebuild();
        // The folders waiting for a reload that no open tab shows any more would stay for ever; a tab moved
        // to the other panel is open there again by the next turn of the event loop.
        QPointer<StateScope> scope(scope_);
        QTimer::singleShot(0, scope_, [scope] { dropRefreshesNoTabShows(scope); });
    }
    if (save) task::startDetached(saveTabs(), "explorer tabs: save");
}

void ExplorerPanelView::removeTab(const ExplorerTabRef& tab) {
    const int index = int(tabViewContents_.indexOf(tab));
    if (index < 0 || isFixedLocalTab(index)) return;
    removeTabByIndex(index);
}

void ExplorerPanelView::removeTabByRemoteName(const QString& remoteName) {
    for (int i = 0; i < tabViewContents_.size(); ++i) {
        const ExplorerTabRef& tab = tabViewContents_[i];
        // Closes only the first tab whose first root has this name. The loop must end there, since
        // the list it walks has just changed.
        if (!tab->rootItems.isEmpty() && tab->rootItems.first()->name == remoteName) {
            removeTabByIndex(i);
            return;
        }
    }
}

// Shows the tab and reports the remote and path now in view. The path is the folder last opened in
// that tab, or the root's own path if none was. An index out of range changes nothing and returns
// an empty map.
QMap<QString, QString> ExplorerPanelView::selectTab(int index) {
    if (index < 0 || index >= tabViewContents_.size()) return {};
    selectedTabIndex_ = index;
    rebuild();
    const ExplorerTabRef& tab = tabViewContents_[index];
    const RemoteItemRef root = tab->rootItems.value(0);
    return {{QStringLiteral("currentRemoteName"), root ? root->name : QString()},
            {QStringLiteral("path"), tab->selectedFolder ? tab->selectedFolder->Path : (root ? root->path : QString())}};
}

// Brings a path into view by its remote: an open tab is reused, otherwise one is made. Only the
// tab is chosen here; the folder part of the path is not opened.
void ExplorerPanelView::selectOrAddTabUsingRemoteName(const QString& enginePath) {
    const QString fs = rclone_path::getFsAndPath(enginePath).first;
    // A local folder as the screens name it ("/tmp/x") is one of the local disk's.
    if (rclone_path::isLocalFs(fs) || enginePath.startsWith(QLatin1Char('/'))) {
        for (int i = 0; i < tabViewContents_.size(); ++i)
            if (tabViewContents_[i]->isLocal()) {
                selectTab(i);
                return;
            }
        // No local tab in this panel: one is made from the local roots that the first panel knows.
        ExplorerPanelView* first = panelAt(0);
        // The new tab shares its root items with the first panel. Nothing is saved in this branch,
        // as saveTabs() leaves out local tabs anyway.
        if (first && !first->localRootItems_.isEmpty())
            addTabWithRootItems(first->localRootItems_, {.tabLabel = AppLocalizations::of(this).localDisk()});
        return;
    }
    for (int i = 0; i < tabViewContents_.size(); ++i) {
        const ExplorerTabRef& tab = tabViewContents_[i];
        if (!tab->isLocal() && !tab->rootItems.isEmpty() && tab->rootItems.first()->name == fs) {
            selectTab(i);
            return;
        }
    }
    // The tab is made from the name alone, without looking it up in the remote list, so the type
    // is just the text "remote".
    addTabWithRootItems({std::make_shared<RemoteItem>(fs, QStringLiteral("remote"))});
    task::startDetached(saveTabs(), "explorer tabs: save");
}

bool ExplorerPanelView::isRemoteTabOpen(const QString& remoteName) const {
    for (const ExplorerTabRef& tab : tabViewContents_)
        if (!tab->isLocal() && !tab->rootItems.isEmpty() && tab->rootItems.first()->name == remoteName) return true;
    return false;
}

std::pair<QString, QString> ExplorerPanelView::getCurrentRemoteAndPath(int tabIndex) const {
    if (tabViewContents_.isEmpty()) return {};
    // An index out of range means the selected tab.
    const int index = tabIndex >= 0 && tabIndex < tabViewContents_.size() ? tabIndex : selectedTabIndex_;
    const ExplorerTabRef tab = tabViewContents_.value(index);
    if (!tab || tab->rootItems.isEmpty()) return {};
    const RemoteItemRef root = tab->rootItems.first();
    // In the local-disk tab the folder may lie under another root (another drive): that root is named.
    QString name = root->name;
    if (tab->selectedFolder && tab->selectedFolder->remoteItem) name = tab->selectedFolder->remoteItem->name;
    return {name, tab->selectedFolder ? tab->selectedFolder->Path : root->path};
}

void ExplorerPanelView::resetTabs() {
    // Takes the tabs out directly, because removeTabByIndex() would refuse the fixed local tab and
    // this loop would never end.
    while (!tabViewContents_.isEmpty()) {
        const ExplorerTabRef tab = tabViewContents_.takeLast();
        if (tab->view) tab->view->deleteLater();
    }
    selectedTabIndex_ = 0;
    if (isFirstPanel()) task::startDetached(addLocalDiskTab(), "explorer: local disk tab");
    selectTab(0);
    // With no tab in the list yet, selectTab(0) returns without drawing, and this call is what
    // shows the empty page. On Windows the local tab arrives only after the drives have been read.
    rebuild();
    task::startDetached(saveTabs(), "explorer tabs: save");
}

// Writes the remote tabs of this panel in their current order. Local tabs are left out, since
// start() makes the local-disk tab afresh. There is no suspension inside, so the panel cannot
// vanish midway.
QCoro::Task<void> ExplorerPanelView::saveTabs() {
    PreferenceStore* prefs = sharedPreferencesOf(scope_);
    if (!prefs) co_return;
    QStringList texts;
    for (const ExplorerTabRef& tab : tabViewContents_)
        if (!tab->isLocal()) texts << storedText(*tab);
    prefs->setStringList(QStringLiteral("tabs_%1").arg(panelIndex_), texts);
    co_return;
}

QCoro::Task<void> ExplorerPanelView::loadTabs() {
    QPointer<ExplorerPanelView> self(this);
    PreferenceStore* prefs = sharedPreferencesOf(scope_);
    const QStringList stored =
        prefs ? prefs->getStringList(QStringLiteral("tabs_%1").arg(panelIndex_)).value_or(QStringList()) : QStringList();
    QStringList names;
    try {
        names = co_await API::fetchRemoteItems();
    } catch (const std::exception& e) {
        dprint::appLogWarning(QStringLiteral("loadTabs: the remote names cannot be read: ") + QString::fromUtf8(e.what()));
        // Without the names no entry can be checked, so nothing is opened. The stored list is left
        // as it is and not overwritten with an empty one.
        co_return;
    }
    if (!self || stored.isEmpty()) co_return;
    for (const QString& text : stored) {
        const auto [name, type, provider] = parseStoredText(text);
        // The local disk is never restored from the preferences; addLocalDiskTab() provides it.
        if (name == AppLocalizations::of(this).localDisk()) continue;
        if (names.contains(name)) {
            addTab(name, {.remoteType = type, .provider = provider, .save = false});
        } else {
            dprint::appLogWarning(QStringLiteral("loadTabs: remote '") + name + QStringLiteral("' not found, skipping."));
        }
    }
}

// Moves a tab to a drop position. The new index is counted before the tab is taken out and may
// equal the number of tabs, meaning the end.
void ExplorerPanelView::reorderTab(int oldIndex, int newIndex) {
    if (oldIndex == newIndex) return;
    const int n = int(tabViewContents_.size());
    if (oldIndex < 0 || oldIndex >= n || newIndex < 0 || newIndex > n) return;
    if (isFirstPanel() && n > 0) {
        // In the first panel a local tab at position 0 stays there, and only a local tab may be
        // moved to position 0.
        if (oldIndex == 0 && tabViewContents_[0]->isLocal() && newIndex != 0) return;
        if (newIndex == 0 && !tabViewContents_[oldIndex]->isLocal()) return;
    }
    const ExplorerTabRef tab = tabViewContents_.takeAt(oldIndex);
    // Taking the tab out shifts those behind it by one. Moving 1 to position 3 inserts at 2, just
    // before the tab that was at 3.
    const int target = oldIndex < newIndex ? newIndex - 1 : newIndex;
    tabViewContents_.insert(target, tab);
    // The selection follows its tab. After moving 1 to target 2, a selected 2 becomes 1; after
    // moving 3 to target 1, a selected 2 becomes 3. Tabs outside the moved range keep their index.
    int s = selectedTabIndex_;
    if (s == oldIndex) s = target;
    else if (oldIndex < s && s <= target) s -= 1;
    else if (target <= s && s < oldIndex) s += 1;
    selectedTabIndex_ = s;
    rebuild();
    task::startDetached(saveTabs(), "explorer tabs: save");
}

// Opens the dropped tab here with a new view on the same roots, so it starts at its root and not
// at the folder that was open. The view in the source panel is discarded.
void ExplorerPanelView::onTabDroppedFromOtherPanel(const TabDragData& data, int position) {
    ExplorerPanelView* source = panelAt(data.panelIndex);
    if (!data.content) return;
    const QList<RemoteItemRef> roots = data.content->rootItems;
    const QString label = data.content->tabLabel;
    // The fixed local tab is not removed by this call, so dragging it over opens a second local
    // tab and leaves the first in place. Saving waits until both panels have changed.
    if (source) source->removeTabByIndex(data.tabIndex, false);
    addTabWithRootItems(roots, {.atIndex = position, .tabLabel = label});
    if (source) task::startDetached(source->saveTabs(), "explorer tabs: save");
    task::startDetached(saveTabs(), "explorer tabs: save");
}

// ---- the "+" menu

void ExplorerPanelView::openPlusMenu() {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("addTabMenu"));
    // popup() returns at once and the menu outlives this method, so it frees itself when closed.
    // For the same reason the actions capture the name by value and check the panel.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<RemoteItemRef> remotes = FetchRemoteList::instance().remoteItemList();
    QPointer<ExplorerPanelView> self(this);
    if (remotes.isEmpty()) {
        QAction* none = menu->addAction(l.newRemote());
        none->setEnabled(false);
    } else {
        const bool anyAlias = std::any_of(remotes.begin(), remotes.end(),
                                          [](const RemoteItemRef& r) { return r->remoteType == QLatin1String("alias"); });
        bool divided = false;
        for (int i = 0; i < remotes.size(); ++i) {
            const RemoteItemRef& r = remotes[i];
            // Puts one separator between aliases and the rest, relying on the aliases coming
            // first: for alias, alias, drive it goes before the third entry. The test on i
            // prevents a line at the very top.
            if (anyAlias && !divided && i > 0 && r->remoteType != QLatin1String("alias")) {
                menu->addSeparator();
                divided = true;
            }
            QAction* a = menu->addAction(QIcon(remote_icon::getIconImage(*r, 40)), r->name);
            const QString name = r->name;
            connect(a, &QAction::triggered, this, [self, name] {
                if (self) self->addTab(name);
            });
        }
        menu->addSeparator();
        // The entry for a new remote carries no remote name, so a remote called "New Remote" opens its tab.
        QAction* add = menu->addAction(l.newRemote());
        add->setObjectName(QStringLiteral("newRemoteEntry"));
        connect(add, &QAction::triggered, this, [self] {
            if (self && hooks().openNewRemoteDialog) hooks().openNewRemoteDialog(self);
        });
    }
    menu->popup(tabBar_->plus_->mapToGlobal(QPoint(0, tabBar_->plus_->height())));
}

// ---- a panel without tabs

void ExplorerPanelView::rebuildEmptyPage() {
    QLayout* layout = emptyPage_->layout();
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations& l = AppLocalizations::of(this);
    const RemoteListState state = FetchRemoteList::instance().state();
    if (state == RemoteListState::initial || state == RemoteListState::loading) {
        auto* progress = new QProgressBar;
        // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(160, 6);
        layout->addWidget(progress);
        layout->setAlignment(progress, Qt::AlignCenter);
        return;
    }
    if (state == RemoteListState::error) {
        auto* label = new QLabel(l.failedToLoadRemoteList());
        label->setObjectName(QStringLiteral("remoteListError"));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::current().colors.error.name()));
        layout->addWidget(label);
        layout->setAlignment(label, Qt::AlignCenter);
        return;
    }
    const QList<RemoteItemRef> remotes = FetchRemoteList::instance().remoteItemList();
    QPointer<ExplorerPanelView> self(this);
    if (remotes.isEmpty()) {
        auto* box = new QToolButton;
        box->setObjectName(QStringLiteral("addYourStorage"));
        box->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        box->setIcon(QIcon(remote_icon::assetImage(QStringLiteral("assets/images/add_your_storage.png"), 96)));
        box->setIconSize(QSize(96, 96));
        box->setText(l.addYourStorage());
        box->setAutoRaise(true);
        box->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; padding: 16px; }"
                                          "QToolButton:hover { background: %2; }")
                               .arg(app_theme::current().colors.divider.name(),
                                    app_theme::withAlpha(app_theme::current().colors.primary, 30).name(QColor::HexArgb)));
        connect(box, &QToolButton::clicked, this, [self] {
            if (self && hooks().openNewRemoteDialog) hooks().openNewRemoteDialog(self);
        });
        layout->addWidget(box);
        layout->setAlignment(box, Qt::AlignCenter);
        return;
    }
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("remoteCards"));
    grid->setMaximumSize(800, 800);
    auto* g = new QGridLayout(grid);
    // A width of 650 gives 3 columns, and the card with i = 4 then goes to row 1, column 1.
    const int columns = width() < 500 ? 2 : width() < 700 ? 3 : 4;
    for (int i = 0; i < remotes.size(); ++i) {
        const RemoteItemRef& r = remotes[i];
        const QString name = r->name;
        auto open = [self, name] {
            if (self) self->addTab(name);
        };
        auto redraw = [self] {
            if (self) self->rebuildEmptyPage();
        };
        // The card comes from a hook if one is set. Without a hook, or when it returns null, a
        // plain button that opens the tab takes its place.
        QWidget* card = hooks().makeRemoteCard ? hooks().makeRemoteCard(r, panelIndex_, redraw, open) : nullptr;
        if (!card) {
            auto* button = new QToolButton;
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIcon(QIcon(remote_icon::getIconImage(*r, 60)));
            button->setIconSize(QSize(40, 40));
            button->setText(name);
            button->setFixedSize(150, 100);
            connect(button, &QToolButton::clicked, this, open);
            card = button;
        }
        card->setObjectName(QStringLiteral("remoteCard_") + name);
        g->addWidget(card, i / columns, i % columns);
    }
    layout->addWidget(grid);
    layout->setAlignment(grid, Qt::AlignCenter);
}

// ---- the local-disk tab

QString ExplorerPanelView::localDiskName(const AppLocalizations& l, const RemoteItem& root) {
    // The folder the root lists: the drive's root, or the home folder where the tab starts there.
    return l.localDisk() + QStringLiteral(" (") + rclone_path::shownLocation(root.name, root.path) + QLatin1Char(')');
}

// Renames the local roots in the current language. The names are held twice, in the root items and
// in the folder items of the view, and both have to change.
void ExplorerPanelView::relabelLocalDisk() {
    const AppLocalizations& l = AppLocalizations::of(this);
    for (const ExplorerTabRef& tab : tabViewContents_) {
        if (!tab->isLocal()) continue;
        for (const RemoteItemRef& root : tab->rootItems) {
            // the cloud-sync folders keep the names they were found with
            const bool cloudFolder = root->getOption(QStringLiteral("_isLocalCloudFolder")).value_or(Json(false)) == Json(true);
            if (root->isLocal && !cloudFolder) root->displayName = localDiskName(l, *root);
        }
        if (!tab->view) continue;
        const QList<FileItemRef>& folders = tab->view->rootFolders();
        // Folders and roots are matched by position. The loop stops at the shorter list, as the
        // view may hold fewer folders than the tab has roots.
        for (qsizetype i = 0; i < folders.size() && i < tab->rootItems.size(); ++i)
            folders[i]->DisplayName = tab->rootItems[i]->displayName;
        tab->view->update();
    }
}

QCoro::Task<void> ExplorerPanelView::addLocalDiskTab() {
    const QString label = AppLocalizations::of(this).localDisk();
    const ConnectionRef selected = ConnectionController::instance().selected();
    // The system is that of the selected connection, which need not be the machine this program
    // runs on. With no connection selected, Windows is assumed.
    const QString os = selected ? selected->os() : QStringLiteral("windows");
    if (os == QLatin1String("windows")) {
        co_await addLocalTabWindows(label);
    } else if (os == QLatin1String("macos")) {
        addLocalTabMacOS(label);
    } else if (os == QLatin1String("linux")) {
        addLocalTabLinux(label);
    } else if (os == QLatin1String("android") || os == QLatin1String("ios")) {
        dprint::appLogDebug(QStringLiteral("No local disk tab for Android or iOS."));
    } else {
#ifdef Q_OS_WIN
        const QString here = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
        const QString here = QStringLiteral("macos");
#else
        const QString here = QStringLiteral("linux");
#endif
        dprint::appLogError(QStringLiteral("Unsupported OS for local disk tab: ") + here);
    }
}

// The label is taken by value because this coroutine suspends while the drives are read, and a
// reference could outlive its string. The macOS and Linux versions do not suspend and take a
// reference.
QCoro::Task<void> ExplorerPanelView::addLocalTabWindows(QString label) {
    QPointer<ExplorerPanelView> self(this);
    const bool internal = engineIsInternal();
    QString homeDrive = QStringLiteral("C:/");
    QString homePath;
    const QString profile = qEnvironmentVariable("UserProfile");
    // The profile folder describes this machine, so it is used only with the internal engine.
    // Otherwise homePath stays empty and each drive opens at its root, whichever drive matches.
    if (internal && !profile.isEmpty()) {
        homeDrive = profile.left(1) + QLatin1Char(':');
        // For "C:\Users\ann" the drive is "C:" and the path "Users/ann": the first three
        // characters are dropped and the separators turned.
        homePath = profile.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
        dprint::appLogDebug(QStringLiteral("userHomeDrive: ") + homeDrive);
        dprint::appLogDebug(QStringLiteral("userHomePath: ") + homePath);
    }
    localRootItems_.clear();
    dprint::appLogDebug(QStringLiteral("Getting local drives for Windows: embeddedRclone = ") +
                        (internal ? QStringLiteral("true") : QStringLiteral("false")));
    const QList<WindowsDrive> drives = co_await WindowsDrive::getDrives(internal);
    if (!self) co_return;
    dprint::appLogDebug(QStringLiteral("Found %1 local drives.").arg(drives.size()));
    for (const WindowsDrive& drive : drives) {
        const QString name = drive.driveLetter + QLatin1Char('/');
        dprint::appLogDebug(QStringLiteral("Adding local disk: ") + name);
        const bool home = drive.driveLetter.compare(homeDrive, Qt::CaseInsensitive) == 0;
        // With that profile, drive "C:" becomes the root "C:/" with path "Users/ann", and "D:"
        // becomes "D:/" with an empty path.
        localRootItems_.append(std::make_shared<RemoteItem>(
            name, QStringLiteral("local"), RemoteItem::Args{.isLocal = true, .path = home ? homePath : QString()}));
    }
    addLocalCloudRootItems();
    // The list stays in localRootItems_ after this, where the other panel finds it when it needs a
    // local tab of its own.
    addTabWithRootItems(localRootItems_, {.tabLabel = label});
}

void ExplorerPanelView::addLocalTabMacOS(const QString& label) {
    // Written without a leading "/", as the root's name already is "/". For a user "ann" the path
    // is "Users/ann".
    const QString path = engineIsInternal() ? QStringLiteral("Users/") + qEnvironmentVariable("USER") : QString();
    dprint::appLogDebug(QStringLiteral("Adding local disk for macOS: /, path: ") + path);
    localRootItems_.clear();
    localRootItems_.append(std::make_shared<RemoteItem>(QStringLiteral("/"), QStringLiteral("local"),
                                                        RemoteItem::Args{.isLocal = true, .path = path}));
    addLocalCloudRootItems();
    addTabWithRootItems(localRootItems_, {.tabLabel = label});
}

void ExplorerPanelView::addLocalTabLinux(const QString& label) {
    QString path = engineIsInternal() ? qEnvironmentVariable("HOME") : QString();
    dprint::appLogDebug(QStringLiteral("Adding local disk for Linux: /, path: ") + path);
    // The path of a root is written without its leading "/".
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    localRootItems_.clear();
    localRootItems_.append(std::make_shared<RemoteItem>(QStringLiteral("/"), QStringLiteral("local"),
                                                        RemoteItem::Args{.isLocal = true, .path = path}));
    addTabWithRootItems(localRootItems_, {.tabLabel = label});
}

// Appends the cloud-sync folders found on this machine to the local roots. It has to run after the
// drives are in the list, because it may replace one of them.
void ExplorerPanelView::addLocalCloudRootItems() {
    if (!engineIsInternal()) {
        dprint::appLogDebug(QStringLiteral("Skipping local cloud folders for non-embedded rclone."));
        return;
    }
    dprint::appLogDebug(QStringLiteral("Adding local cloud folders..."));
    for (const CloudFolder& folder : local_cloud_folders::getLocalCloudFolders()) {
        const QString label = cloudFolderTypeLabel(folder.type);
        dprint::appLogDebug(QStringLiteral("Found local cloud folder: ") + label + QStringLiteral(", paths: ") +
                            folder.path.join(QStringLiteral(", ")) + QStringLiteral(", displayNames: ") +
                            folder.displayName.join(QStringLiteral(", ")));
        if (folder.path.isEmpty()) {
            dprint::appLogDebug(QStringLiteral("No valid paths found for ") + label + QStringLiteral(". Skipping."));
            continue;
        }
        for (int i = 0; i < folder.path.size(); ++i) {
            if (folder.path[i].isEmpty()) continue;
            // There may be fewer names than paths; a path without a name gets the label of its
            // service.
            const QString display = folder.displayName.value(i, label);
            dprint::appLogDebug(QStringLiteral("Adding local cloud folder: ") + display + QStringLiteral(", path: ") +
                                folder.path[i]);
            const QString full = QString(folder.path[i]).replace(QLatin1Char('\\'), QLatin1Char('/'));
            // Splits a drive path after its root: "C:\Users\ann\Box" becomes the name "C:/" and
            // the path "Users/ann/Box", the same form the drives have.
            const QString name = full.left(3);
            const QString rest = full.mid(3);
            // A root already listed with the same name and path is replaced, so the folder appears
            // once and under its cloud name.
            localRootItems_.removeIf([&](const RemoteItemRef& r) { return r->isLocal && r->name == name && r->path == rest; });
            Json options = Json::object();
            // relabelLocalDisk() looks for this mark and leaves the display name of such a root
            // alone.
            options["_isLocalCloudFolder"] = true;
            options["_localCloudRemoteType"] = toStd(cloudFolderTypeRemoteType(folder.type));
            localRootItems_.append(std::make_shared<RemoteItem>(
                name, QStringLiteral("local"),
                RemoteItem::Args{.displayName = display, .isLocal = true, .options = options, .path = rest}));
        }
    }
}
