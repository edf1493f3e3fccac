/*
 * Builds one explorer tab: a path field with folder suggestions above a folder tree and a file
 * list, split by a draggable bar. A folder picked in the tree or the list goes straight to
 * setCurrentFolder; typed text and suggestions pass through _handlePathChange first, which looks
 * the folder up. setCurrentFolder then updates the path row, the owner's callback, the tree and
 * the list from selectedFolder_, the state they share. Suggestions run from a timer through an
 * asynchronous listing to a popup, and a generation counter discards answers that come after the
 * popup was closed. Finished jobs come in through onJobFoldersChanged, which reloads the list and
 * the tree.
 */
#include "view/explorer/explorer_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "l10n/app_localizations.h"
#include "util/dprint.h"
#include "util/rclone_path.h"
#include "view/components/app_theme.h"
#include "view/components/snack_bar.h"
#include "view/explorer/explorer_file_actions.h"
#include "view/explorer/explorer_icons.h"
#include "view/explorer/explorer_list_view.h"

namespace {
constexpr int kPopupWidth = 300;
constexpr int kPopupMaxHeight = 300;
constexpr int kPopupDelayMs = 200;

QString lastSegment(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// Makes a folder item from a name and path alone, without asking the engine: the ID is empty and
// the size is -1. With a null root, Remote holds an empty string, not an absent value.
FileItemRef folderEntry(QString name, QString path, const RemoteItemRef& root) {
    auto f = std::make_shared<FileItem>();
    f->ID = QString();
    f->IsDir = true;
    f->Size = -1;
    f->Name = std::move(name);
    f->Path = std::move(path);
    f->Remote = root ? root->name : QString();
    f->remoteItem = root;
    return f;
}

// The bar between the tree and the list; dragging it moves the share of each.
class SplitterHandle : public QWidget {
public:
    // The view is kept in its own field because the constructor of ExplorerView later reparents
    // the bar to the area widget, so parentWidget() would not lead back to it.
    SplitterHandle(ExplorerView* view, bool horizontal) : QWidget(view), view_(view), horizontal_(horizontal) {
        setObjectName(QStringLiteral("explorerSplitter"));
        setCursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    }
    void setHorizontal(bool horizontal) {
        horizontal_ = horizontal;
        setCursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int s = 16;
        // The glyph is requested at 32 pixels and drawn into a 16 pixel square, which leaves spare
        // detail for high-density screens.
        const QPixmap pm = explorer_icons::pixmap(horizontal_ ? explorer_icons::Glyph::dragHandleHorizontal
                                                              : explorer_icons::Glyph::dragHandleVertical,
                                                  s * 2, app_theme::current().colors.icon);
        p.drawPixmap(QRect((width() - s) / 2, (height() - s) / 2, s, s), pm);
    }
    void mousePressEvent(QMouseEvent* e) override { last_ = e->globalPosition(); }
    // Each move reports only the step since the last event. Global positions are needed because
    // the bar itself moves under the pointer during the drag, which would distort local
    // coordinates.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton)) return;
        const QPointF d = e->globalPosition() - last_;
        last_ = e->globalPosition();
        view_->dragSplitter(horizontal_ ? d.x() : d.y());
    }

private:
    ExplorerView* view_;
    bool horizontal_;
    QPointF last_;
};
}  // namespace

// One set of hooks shared by all views. They have to be filled in before a view is constructed,
// since makeTree, listMade and addPathRowButtons are read only during construction.
ExplorerView::Hooks& ExplorerView::hooks() {
    static Hooks h;
    return h;
}

// The order of the steps matters: selectedFolder_ is chosen first because the path row, the tree
// hook and the list read it, and actions_ is made before the list, which receives a copy in its
// inputs.
ExplorerView::ExplorerView(StateScope* scope, Config config, QWidget* parent)
    : QWidget(parent), scope_(scope), config_(std::move(config)) {
    setObjectName(QStringLiteral("explorerView"));
    layout_ = config_.explorerViewLayout;
    for (const RemoteItemRef& root : config_.rootItems) {
        FileItemRef entry = folderEntry(root->isLocal ? root->name : QStringLiteral("/"), root->path, root);
        // A local root is named by the panel after the folder it lists (the home folder, a drive's root).
        entry->DisplayName = root->displayName;
        if (root->getOption(QStringLiteral("_isLocalCloudFolder")).value_or(Json(false)) == Json(true))
            entry->MimeType = root->getTextOption(QStringLiteral("_localCloudRemoteType")).value_or(QString());
        rootFolders_.append(entry);
        // The first root whose hash equals that of the configured remote becomes the start folder.
        // It is a separate item from the one in rootFolders_, named by the last segment of its
        // path.
        if (config_.remoteItem && root->hash() == config_.remoteItem->hash() && !selectedFolder_)
            selectedFolder_ = folderEntry(lastSegment(root->path), root->path, root);
    }
    // Without a match the first root is shown. With no roots at all selectedFolder_ stays null,
    // which is why other methods test it before use.
    if (!selectedFolder_ && !config_.rootItems.isEmpty()) {
        const RemoteItemRef& root = config_.rootItems.first();
        selectedFolder_ = folderEntry(lastSegment(root->path), root->path, root);
    }
    actions_ = explorer_file_actions::makeActions(this);

    pathRow_ = buildPathRow();
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("explorerArea"));
    tree_ = hooks().makeTree ? hooks().makeTree(this) : nullptr;
    // An empty widget stands in when no hook makes a tree, so layoutArea can use tree_ without a
    // null check.
    if (!tree_) tree_ = new QWidget;
    tree_->setParent(area_);
    splitter_ = new SplitterHandle(this, layout_ == ExplorerViewLayout::horizontal);
    splitter_->setParent(area_);

    ExplorerListView::Inputs in;
    in.rootItems = config_.rootItems;
    in.remoteItem = selectedFolder_ ? selectedFolder_->remoteItem : config_.remoteItem;
    in.selectedFolder = selectedFolder_;
    in.panelIndex = config_.panelIndex;
    in.tabIndex = config_.tabIndex;
    // The callbacks and delayed calls hold a QPointer, which becomes null when the view is
    // destroyed, so a late call does nothing.
    QPointer<ExplorerView> self(this);
    in.onFolderSelected = [self](FileItemRef folder) {
        if (self) self->onFolderSelectedByListView(std::move(folder));
    };
    in.actions = actions_;
    list_ = new ExplorerListView(scope_, std::move(in), area_);
    if (hooks().listMade) hooks().listMade(this, list_);

    popupTimer_ = new QTimer(this);
    popupTimer_->setSingleShot(true);
    popupTimer_->setInterval(kPopupDelayMs);
    // An empty field is given "/" before its suggestions are fetched. setPathText keeps that write
    // from counting as typing, so the timer is not started again by it.
    connect(popupTimer_, &QTimer::timeout, this, [this] {
        if (pathEdit_->text().isEmpty()) {
            setPathText(QStringLiteral("/"));
            task::startDetached(_showFolderPopup(), "path suggestions");
        } else if (pathEdit_->hasFocus()) {
            task::startDetached(_showFolderPopup(), "path suggestions");
        }
    });

    if (scope_) {
        JobStatusNotifier* jobs = scope_->read(jobStatusProvider);
        connect(jobs, &JobStatusNotifier::stateChanged, this, &ExplorerView::onJobFoldersChanged);
        // If reading the settings provider throws, the view keeps the layout from its config and
        // does not follow later changes of the setting.
        try {
            SettingsController* settings = scope_->read(settingsControllerProvider)->controller;
            connect(settings, &NotifierBase::stateChanged, this, [this, settings] {
                setExplorerLayout(settings->state().explorerViewLayout);
            });
        } catch (const std::exception&) {
        }
    }
    // Runs once control is back in the event loop, so the caller can finish setting up the new
    // view before callbacks fire. Only panels other than 0 announce their start folder here; the
    // second call picks up jobs that were already listed.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (self->config_.panelIndex != 0 && self->config_.onSelectedItemChanged)
            self->config_.onSelectedItemChanged(self->selectedFolder_);
        self->onJobFoldersChanged();
    });
}

// The popup is a child of the window, not of this view, so Qt would not delete it along with the
// view.
ExplorerView::~ExplorerView() { _removeOverlay(); }

QWidget* ExplorerView::buildPathRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("pathRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("pathBox"));
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(8, 0, 4, 0);
    boxLayout->setSpacing(4);
    remoteLabel_ = new QLabel;
    remoteLabel_->setObjectName(QStringLiteral("pathRemoteName"));
    QFont bold = remoteLabel_->font();
    bold.setBold(true);
    remoteLabel_->setFont(bold);
    boxLayout->addWidget(remoteLabel_);
    auto* chevron = new QLabel;
    chevron->setPixmap(explorer_icons::pixmap(explorer_icons::Glyph::chevronRight, 16, app_theme::current().colors.icon));
    boxLayout->addWidget(chevron);
    pathEdit_ = new QLineEdit;
    pathEdit_->setObjectName(QStringLiteral("pathField"));
    pathEdit_->setFrame(false);
    // Focus changes and keys of the field are handled in eventFilter, before the line edit sees
    // them.
    pathEdit_->installEventFilter(this);
    boxLayout->addWidget(pathEdit_, 1);
    auto* aliasPlace = new QWidget;
    aliasPlace->setObjectName(QStringLiteral("aliasButtonPlace"));
    auto* aliasLayout = new QHBoxLayout(aliasPlace);
    aliasLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(aliasPlace);
    layout->addWidget(box, 1);
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("pathRowButtons"));
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(2);
    layout->addWidget(buttons);
    // The hook gets two empty places to fill: one inside the bordered box after the field, one to
    // the right of the box.
    if (hooks().addPathRowButtons) hooks().addPathRowButtons(this, aliasPlace, buttons);
    const AppTheme& theme = app_theme::current();
    box->setStyleSheet(QStringLiteral("#pathBox { border: 1px solid %1; border-radius: 4px; }").arg(theme.colors.divider.name()));
    // textChanged also fires for setText, so the flag set by setPathText tells the program's own
    // writes from the user's typing.
    connect(pathEdit_, &QLineEdit::textChanged, this, [this] {
        if (!suppressTextChange_) _onPathTextChanged();
    });
    // Reached only when eventFilter let the key through, that is, when no suggestion was
    // highlighted. An empty field means the root and also gives up the focus.
    connect(pathEdit_, &QLineEdit::returnPressed, this, [this] {
        const QString text = pathEdit_->text();
        if (text.isEmpty()) {
            pathEdit_->clearFocus();
            task::startDetached(_handlePathChange(QStringLiteral("/")), "path bar");
        } else {
            task::startDetached(_handlePathChange(text), "path bar");
        }
    });
    refreshRemoteLabel();
    if (selectedFolder_ && !shownPath(*selectedFolder_).isEmpty()) setPathText(shownPath(*selectedFolder_));
    return row;
}

QString ExplorerView::shownPath(const FileItem& folder) { return rclone_path::shownPath(folder.Remote, folder.Path); }

// The item's name is used only when Remote is absent; an empty Remote gives an empty label.
void ExplorerView::refreshRemoteLabel() {
    if (!remoteLabel_ || !selectedFolder_) return;
    remoteLabel_->setText(selectedFolder_->Remote.value_or(selectedFolder_->Name));
}

// The signal is delivered inside setText, so holding the flag around the call is enough to cover
// it.
void ExplorerView::setPathText(const QString& text) {
    suppressTextChange_ = true;
    pathEdit_->setText(text);
    pathEdit_->setCursorPosition(int(text.size()));
    suppressTextChange_ = false;
}

// ---- layout

void ExplorerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutArea();
    placePopup();
}

// The bar's width is taken off before the shares are applied. With 1001 pixels left and shares of
// 0.3 and 0.7, the tree gets 300 and the list 700, because fractions of a pixel are cut off. When
// the path row and bar alone do not fit, the whole area is hidden.
void ExplorerView::layoutArea() {
    const int W = width(), H = height();
    pathRow_->setGeometry(0, 0, W, kPathRowHeight);
    const bool horizontal = layout_ == ExplorerViewLayout::horizontal;
    const int availH = horizontal ? H - kPathRowHeight : H - kPathRowHeight - kSplitterWidth;
    const int availW = horizontal ? W - kSplitterWidth : W;
    if (availH < 0 || availW < 0) {
        area_->hide();
        return;
    }
    area_->show();
    area_->setGeometry(0, kPathRowHeight, W, H - kPathRowHeight);
    if (horizontal) {
        const int treeW = int(availW * treeFraction_);
        const int listW = int(availW * listFraction_);
        tree_->setGeometry(0, 0, treeW, availH);
        splitter_->setGeometry(treeW, 0, kSplitterWidth, availH);
        list_->setGeometry(treeW + kSplitterWidth, 0, listW, availH);
    } else {
        const int treeH = int(availH * treeFraction_);
        const int listH = int(availH * listFraction_);
        tree_->setGeometry(0, 0, W, treeH);
        splitter_->setGeometry(0, treeH, W, kSplitterWidth);
        list_->setGeometry(0, treeH + kSplitterWidth, W, listH);
    }
    // A pane dragged down to nothing is hidden, and it shows again as soon as its share gives it
    // at least one pixel.
    tree_->setVisible(tree_->width() > 0 && tree_->height() > 0);
    list_->setVisible(list_->width() > 0 && list_->height() > 0);
}

// Turns pixels into shares of the divisible length: with 1000 pixels and shares of 0.3 and 0.7, a
// drag of 50 gives 0.35 and 0.65. Movement past either end is dropped by the bounds, and a length
// of zero or less returns before the division.
void ExplorerView::dragSplitter(double delta) {
    const bool horizontal = layout_ == ExplorerViewLayout::horizontal;
    const double length = horizontal ? width() - kSplitterWidth : height() - kPathRowHeight - kSplitterWidth;
    if (length <= 0) return;
    treeFraction_ = qBound(0.0, treeFraction_ + delta / length, 1.0);
    listFraction_ = qBound(0.0, listFraction_ - delta / length, 1.0);
    layoutArea();
}

// The shares are kept, so a tree that took a third of the width takes a third of the height
// afterwards. The cast relies on the constructor being the place where splitter_ is made, as a
// SplitterHandle.
void ExplorerView::setExplorerLayout(ExplorerViewLayout layout) {
    if (layout == layout_) return;
    layout_ = layout;
    static_cast<SplitterHandle*>(splitter_)->setHorizontal(layout == ExplorerViewLayout::horizontal);
    layoutArea();
}

// ---- the current folder

void ExplorerView::setCurrentFolder(FileItemRef folder, bool tellTree, std::optional<QString> pathText) {
    // Every change of folder ends up here, and `folder` must not be null because it is
    // dereferenced below. Closing the popup first also invalidates a suggestion request still
    // under way, which belongs to the old folder.
    closePopup();
    selectedFolder_ = folder;
    setPathText(pathText.value_or(shownPath(*folder)));
    refreshRemoteLabel();
    if (config_.onSelectedItemChanged) config_.onSelectedItemChanged(folder);
    if (tellTree && treeFolderSelected) treeFolderSelected(folder);
    // A folder that carries no remote item stays on the remote the list already shows.
    list_->setFolder(folder->remoteItem ? folder->remoteItem : list_->currentRemoteItem(), folder);
    emit selectedFolderChanged(folder);
}

void ExplorerView::onFolderSelectedByListView(FileItemRef folder) {
    if (folder) setCurrentFolder(std::move(folder), true);
}

// The tree made this choice itself, so it is not told again.
void ExplorerView::onFolderSelectedByTreeView(FileItemRef folder) {
    if (folder) setCurrentFolder(std::move(folder), false);
}

void ExplorerView::reloadCurrentFolder() {
    closePopup();
    if (selectedFolder_) list_->reloadRequired(selectedFolder_->Path);
}

// Looks the typed folder up and goes there only if it exists. The text is taken by value because
// the coroutine outlives the caller's string. Text that already names the shown folder, in either
// of its spellings, ends the call.
QCoro::Task<void> ExplorerView::_handlePathChange(QString text) {
    closePopup();
    if (text.isEmpty() || !selectedFolder_ || text == selectedFolder_->Path || text == shownPath(*selectedFolder_)) co_return;
    QString path = text;
    // At most one slash is removed at each end: "/docs/a/" becomes "docs/a", and "/" becomes the
    // empty path of the root.
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    QPointer<ExplorerView> self(this);
    // Remote and root are copied before the wait, since selectedFolder_ may be another folder by
    // the time the answer arrives.
    const QString remote = selectedFolder_->Remote.value_or(QString());
    const RemoteItemRef root = selectedFolder_->remoteItem;
    FileItemRef found = co_await file_item_provider::checkFolderExists(remote, path);
    if (!self) co_return;
    if (!found) {
        // Puts the path of the folder still shown back into the field on the next turn of the
        // event loop, when both the view and the folder are checked again.
        QTimer::singleShot(0, this, [self] {
            if (self && self->selectedFolder_) self->setPathText(shownPath(*self->selectedFolder_));
        });
        snack_bar::show(this, AppLocalizations::of(this).folderNotFound(), 2000, app_theme::current().colors.error);
        co_return;
    }
    // The looked-up item is tied to the root it was searched under, so the list and later lookups
    // keep working on the same remote.
    found->remoteItem = root;
    if (found->Name.isEmpty()) found->Name = lastSegment(found->Path);
    // A typed "/" shows the root's own path; any other typed text stays, with the cursor at its end.
    const bool posixRoot = found->Remote && *found->Remote == QLatin1String("/");
    setCurrentFolder(found, true, text == QLatin1String("/") && !posixRoot ? std::nullopt : std::optional<QString>(text));
}

// ---- the suggestion popup

QListWidget* ExplorerView::popupList() const {
    return popup_ ? popup_->findChild<QListWidget*>(QStringLiteral("popupList")) : nullptr;
}

// Suggestions are offered for an empty field or for text with a "/" that differs from the shown
// folder. Starting the running timer again restarts it, so a listing is requested only after a 200
// ms pause in typing.
void ExplorerView::_onPathTextChanged() {
    if (!pathEdit_->hasFocus()) return;
    const QString text = pathEdit_->text();
    if (!text.isEmpty() && (!text.contains(QLatin1Char('/')) ||
                            (selectedFolder_ && (text == selectedFolder_->Path || text == shownPath(*selectedFolder_))))) {
        _removeOverlay();
        return;
    }
    popupTimer_->start();
}

// The focus is checked 200 ms later instead of at once, so a focus that leaves and returns within
// that time does not close the popup. Suggestions for an empty field then wait for popupTimer_ as
// well, about 400 ms in total.
void ExplorerView::_onPathFocusChange(bool byUser) {
    QPointer<ExplorerView> self(this);
    QTimer::singleShot(kPopupDelayMs, this, [self, byUser] {
        if (!self) return;
        if (!self->pathEdit_->hasFocus() && self->popup_) self->closePopup();
        // Only a focus the user gave (a click, the Tab key) opens the suggestions of an empty field; the focus
        // that a new tab hands its first field does not.
        else if (byUser && self->pathEdit_->hasFocus() && !self->popup_ && self->pathEdit_->text().isEmpty())
            self->popupTimer_->start();
    });
}

// Goes further than _removeOverlay: it also stops the pending timer and raises the generation, so
// that a listing already requested can no longer open a popup.
void ExplorerView::closePopup() {
    popupTimer_->stop();
    ++popupGeneration_;
    _removeOverlay();
}

// The popup lives in the window's coordinates, so the field's position is mapped to that parent
// each time.
void ExplorerView::placePopup() {
    if (!popup_ || !popup_->parentWidget()) return;
    if (!isVisible()) {
        closePopup();
        return;
    }
    popup_->move(pathEdit_->mapTo(popup_->parentWidget(), QPoint(0, kPathRowHeight)));
}

// Lists the parent folder of the typed text and shows the entries that match its last part.
// isLoadingPopup_ lets one request run at a time, so it must be cleared on every way out after the
// wait.
QCoro::Task<void> ExplorerView::_showFolderPopup() {
    if (isLoadingPopup_ || !selectedFolder_) co_return;
    isLoadingPopup_ = true;
    _removeOverlay();
    const quint64 generation = popupGeneration_;
    QPointer<ExplorerView> self(this);
    QString text = pathEdit_->text();
    // For "/docs/re" the slash is dropped, the parent becomes "docs" and the filter "re". For "/d"
    // no slash is left, so the parent is the root and the filter is "d".
    if (text.startsWith(QLatin1Char('/'))) text.remove(0, 1);
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString filter = slash >= 0 ? text.mid(slash + 1) : text;
    QString parentPath = slash >= 0 ? text.left(slash) : QString();
    if (parentPath.endsWith(QLatin1Char('/'))) parentPath.chop(1);
    FileItemRef parent = folderEntry(lastSegment(parentPath), parentPath, selectedFolder_->remoteItem);
    // folderEntry filled in the root's name; the shown folder's own Remote replaces it, so the
    // listing asks the same remote.
    parent->Remote = selectedFolder_->Remote;
    QList<FileItemRef> folders;
    try {
        folders = co_await file_item_provider::fetchChildFileItems(parent, true, {.maxRetries = 1, .useCache = true});
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("Path suggestions failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    isLoadingPopup_ = false;
    // Closed meanwhile (Enter, Escape, another folder): the answer comes too late.
    if (folders.isEmpty() || generation != popupGeneration_ || !pathEdit_->hasFocus()) co_return;
    QList<FileItemRef> kept;
    // Matches anywhere in the name and ignores case; an empty filter, as after "docs/", keeps
    // every folder.
    const QString f = filter.toLower();
    for (const FileItemRef& e : folders)
        if (e->Name.toLower().contains(f)) kept.append(e);
    // The rows of the popup are built from this list in the same order, so a row number is also an
    // index into it. An index of -1 means nothing is highlighted.
    popupFolders_ = kept;
    popupSelectedIndex_ = -1;
    _createPopupOverlay();
}

void ExplorerView::_createPopupOverlay() {
    // As a child of the window the popup can reach beyond the view's edges, where a child of the
    // view would be clipped.
    QWidget* host = window();
    auto* frame = new QFrame(host);
    frame->setObjectName(QStringLiteral("pathPopup"));
    const AppTheme& theme = app_theme::current();
    frame->setStyleSheet(QStringLiteral("#pathPopup { background: %1; border-radius: 4px; }").arg(theme.colors.surface.name()));
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    frame->setGraphicsEffect(shadow);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("popupList"));
    list->setFrameShape(QFrame::NoFrame);
    // The list must not take the focus: the arrow keys arrive through the field, and losing the
    // focus would make the field close the popup.
    list->setFocusPolicy(Qt::NoFocus);
    list->setTextElideMode(Qt::ElideRight);
    list->setUniformItemSizes(true);
    const QIcon folderIcon = explorer_icons::icon(explorer_icons::Glyph::folder, QColor::fromRgba(0xFFFBC02D));
    for (const FileItemRef& e : popupFolders_) list->addItem(new QListWidgetItem(folderIcon, e->Name));
    layout->addWidget(list);
    QPointer<ExplorerView> self(this);
    connect(list, &QListWidget::itemClicked, this, [self, list](QListWidgetItem* item) {
        if (!self) return;
        const int row = list->row(item);
        if (row >= 0 && row < self->popupFolders_.size()) self->_selectFolderFromPopup(self->popupFolders_[row]);
    });
    const int rowH = 28;
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSizeHint(QSize(kPopupWidth - 8, rowH));
    // Each row takes 28 pixels and the margins 8: five folders need 148 pixels, while eleven would
    // need 316 and are limited to 300, so the list scrolls.
    const int h = qMin(kPopupMaxHeight, int(popupFolders_.size()) * rowH + 8);
    frame->setFixedSize(kPopupWidth, h);
    frame->move(pathEdit_->mapTo(host, QPoint(0, kPathRowHeight)));
    frame->show();
    frame->raise();
    popup_ = frame;
    // It moves with the field when the window's layout changes.
    host->installEventFilter(this);
    emit popupShown();
}

// Deletion is deferred because this can run inside the list's own itemClicked signal, when a
// suggestion is clicked.
void ExplorerView::_removeOverlay() {
    if (popup_) {
        popup_->hide();
        popup_->deleteLater();
    }
    popup_ = nullptr;
}

void ExplorerView::highlightPopupEntry() {
    QListWidget* list = popupList();
    if (!list) return;
    for (int i = 0; i < list->count(); ++i) {
        QFont font = list->item(i)->font();
        font.setBold(i == popupSelectedIndex_);
        list->item(i)->setFont(font);
        list->item(i)->setBackground(i == popupSelectedIndex_ ? QBrush(QColor(0x21, 0x96, 0xF3, 40)) : QBrush());
    }
    QScrollBar* bar = list->verticalScrollBar();
    // Spreads the entries evenly over the scroll range: with 11 entries and a maximum of 100,
    // index 5 scrolls to 50, the first to 0 and the last to 100. Requiring more than one entry
    // avoids a division by zero.
    if (bar->maximum() > 0 && list->count() > 1 && popupSelectedIndex_ >= 0) {
        auto* anim = new QPropertyAnimation(bar, "value", list);
        anim->setDuration(200);
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        anim->setEndValue(popupSelectedIndex_ * bar->maximum() / (list->count() - 1));
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// The first press highlights entry 0, and the last entry wraps round: with three folders the index
// goes -1, 0, 1, 2, 0.
void ExplorerView::_handleArrowDown() {
    if (popupFolders_.isEmpty()) return;
    popupSelectedIndex_ = popupSelectedIndex_ < 0 ? 0 : (popupSelectedIndex_ + 1) % int(popupFolders_.size());
    highlightPopupEntry();
}

// Does not wrap: going up from entry 0 gives -1, which clears the highlight, and Enter then
// submits the typed text.
void ExplorerView::_handleArrowUp() {
    if (popupSelectedIndex_ < 0) return;
    popupSelectedIndex_ -= 1;
    highlightPopupEntry();
}

// Completes the typed path with the chosen name and goes there. "docs/" plus "reports" gives
// "docs/reports/"; in "docs/re" the unfinished "re" is replaced, with the same result. The
// trailing slash lets the user go on typing a sub-folder.
void ExplorerView::_selectFolderFromPopup(FileItemRef folder) {
    const QString text = pathEdit_->text();
    QString next;
    if (text.endsWith(QLatin1Char('/'))) {
        next = text + folder->Name + QLatin1Char('/');
    } else {
        QString parent = rclone_path::getParentPath(text);
        // Both spellings stand for "no parent". For "/re" with a parent of "/", this gives
        // "reports/" first, and the leading slash is restored below.
        if (parent == QLatin1String(".") || parent == QLatin1String("/")) parent.clear();
        next = parent.isEmpty() ? folder->Name + QLatin1Char('/') : parent + QLatin1Char('/') + folder->Name + QLatin1Char('/');
        // A path written from the root "/" keeps its leading "/".
        if (text.startsWith(QLatin1Char('/')) && !next.startsWith(QLatin1Char('/'))) next.prepend(QLatin1Char('/'));
    }
    setPathText(next);
    task::startDetached(_handlePathChange(next), "path bar: suggestion");
    _removeOverlay();
}

void ExplorerView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placePopup();
}

// Hiding the view does not hide the popup, which belongs to the window, so it is closed here.
void ExplorerView::hideEvent(QHideEvent* event) {
    closePopup();
    QWidget::hideEvent(event);
}

bool ExplorerView::eventFilter(QObject* watched, QEvent* event) {
    // The window's layout may not have reached the field yet, so the popup is moved on the next
    // turn of the event loop. Returning false leaves the event to the window.
    if (popup_ && watched == popup_->parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        QPointer<ExplorerView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->placePopup();
        });
        return false;
    }
    if (watched == pathEdit_) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Click, Tab, Shift+Tab and shortcut count as the user's choice; a focus set by the
            // program has another reason and opens nothing.
            _onPathFocusChange(reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                               reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason);
        }
        if (event->type() == QEvent::FocusOut) _onPathFocusChange(false);
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (popup_) {
                switch (key->key()) {
                    case Qt::Key_Down: _handleArrowDown(); return true;
                    case Qt::Key_Up: _handleArrowUp(); return true;
                    case Qt::Key_Return:
                    case Qt::Key_Enter:
                        // A highlighted suggestion takes the key, so returnPressed is not emitted
                        // and the unfinished text is not submitted as well.
                        if (popupSelectedIndex_ >= 0 && popupSelectedIndex_ < popupFolders_.size()) {
                            _selectFolderFromPopup(popupFolders_[popupSelectedIndex_]);
                            return true;
                        }
                        // The field submits its text; the popup goes either way.
                        closePopup();
                        return false;
                    // With the popup open, Escape removes only the popup; pressed again, it
                    // reaches the branch below, which restores the shown path and leaves the
                    // field.
                    case Qt::Key_Escape: _removeOverlay(); return true;
                    default: return false;
                }
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) closePopup();  // a pending one
            if (key->key() == Qt::Key_Escape) {
                if (selectedFolder_) setPathText(shownPath(*selectedFolder_));
                pathEdit_->clearFocus();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- refresh after engine jobs

void ExplorerView::onJobFoldersChanged() {
    // Handles each job path once for as long as the notifier lists it. handledRefreshes_ remembers
    // those paths between calls, because this runs on every state change and would otherwise
    // reload the same folder repeatedly.
    if (!scope_ || !selectedFolder_) return;
    JobStatusNotifier* jobs = scope_->read(jobStatusProvider);
    QSet<QString> present;
    const bool firstRootLocal = !config_.rootItems.isEmpty() && config_.rootItems.first()->isLocal;
    // The names this view answers for: the shown remote, and in a local tab every drive root it holds.
    QStringList names{selectedFolder_->Remote.value_or(QString())};
    if (firstRootLocal)
        for (const RemoteItemRef& root : config_.rootItems)
            if (!names.contains(root->name)) names << root->name;
    for (const JobStatusItem& item : jobs->state()) {
        present.insert(item.path);
        // Split at the name the view knows, so that a path holding ":" stays whole.
        std::optional<QString> fs, path;
        for (const QString& name : names) {
            // With the name "work", the job path "work:/docs/a" gives the remote "work" and the
            // path "docs/a". Empty names are skipped, since they would match any path that begins
            // with ":".
            if (!name.isEmpty() && item.path.startsWith(name + QLatin1Char(':'))) {
                fs = name;
                path = item.path.mid(name.size() + 1);
                if (path->startsWith(QLatin1Char('/'))) path->remove(0, 1);
                break;
            }
        }
        if (!fs) {
            // Another local drive of a local tab that the tab does not hold as a root.
            const auto [otherFs, otherPath] = rclone_path::getFsAndPath(item.path);
            // Jobs of other remotes are passed over before they are recorded or removed, which
            // leaves them in the notifier for a view that does show that remote.
            if (!(firstRootLocal && rclone_path::isLocalFs(otherFs))) continue;
            fs = otherFs;
            path = otherPath;
        }
        if (handledRefreshes_.contains(item.path)) continue;
        handledRefreshes_.insert(item.path);
        if (*path == selectedFolder_->Path && (*fs == selectedFolder_->Remote.value_or(QString()) || firstRootLocal))
            list_->reloadRequired(*path);
        // The tree is told of every job folder that passed the checks, not just the shown one,
        // since it may hold a node for it elsewhere.
        if (treeReloadRequired) treeReloadRequired(*path);
        jobs->removePathAfterDelay(item.path);
    }
    // Entries that are gone may come again with a later job.
    handledRefreshes_.intersect(present);
}
