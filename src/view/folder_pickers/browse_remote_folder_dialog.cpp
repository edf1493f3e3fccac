/*
 * Offers a picker with a list of remotes, a lazily loaded folder tree and, in file mode, a table
 * of files. The dialog's fields hold the state: current remote, selected folder and file, sort
 * order and loading flag. Handlers change those fields and call refresh, which pushes them into
 * the models, the stacked pages and the OK button. Listings are coroutines that outlast the tap
 * that started them, so after a wait they check that the dialog still exists and that a newer
 * choice has not overtaken them. localRootsSource must be set before construction for local roots
 * to be listed.
 */
#include "view/folder_pickers/browse_remote_folder_dialog.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "base/task.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/file_item_provider.h"
#include "l10n/app_localizations.h"
#include "util/explorer_common.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "util/user_notice.h"
#include "util/visible_name.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/font_util.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/folder_pickers/folder_tree.h"
#include "view/folder_pickers/picker_parts.h"

namespace {
// Used both for the delegate's row size and for the scroll distance in openSteps, so the two stay
// in step.
constexpr int kRemoteRowHeight = 48;
constexpr int kTreeRowHeight = 24;
constexpr int kFileRowHeight = 32;
constexpr int kRemoteIconSize = 30;
constexpr int kFailureMessageMs = 5000;

// The order fixes the column numbers: 0 name, 1 date, 2 type, 3 size. The name delegate, the
// column widths and the resize modes set in the dialog's constructor rely on it.
const QList<ColumnId>& tableColumns() {
    static const QList<ColumnId> columns{ColumnId::name, ColumnId::dateModified, ColumnId::type, ColumnId::size};
    return columns;
}

// The circle is drawn 2 units inside the box so that its 2-wide pen is not cut off. The mark
// scales with the box: at a height of 30 the font is int(16.5), 16 pixels. The painter's state is
// saved and restored for the caller's sake.
void paintQuestionMark(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(2, 2, -2, -2));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(box.height() * 0.55));
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
    p.restore();
}
}  // namespace

// The remotes offered, one 48-pixel row each.
class RemoteListModel : public QAbstractListModel {
public:
    enum Role { CurrentRole = Qt::UserRole + 1 };
    RemoteListModel(QList<RemoteItemRef> items, QObject* parent) : QAbstractListModel(parent), items_(std::move(items)) {}

    // The list is flat, so a valid parent has no rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= items_.size()) return {};
        const RemoteItemRef& item = items_[index.row()];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole: return visible_name::of(shownName(*item));
            case CurrentRole: return item->name == current_;
            case Qt::DecorationRole: {
                // An empty value makes the delegate paint a question mark in place of the icon.
                if (item->icon.isEmpty()) return {};
                return remote_icon::getIconImage(*item, kRemoteIconSize);
            }
            default: return {};
        }
    }
    // Both the row that was current and the new one change their look, so the whole range is
    // announced. The test matters because an empty list has no valid index to announce.
    void setCurrent(const QString& name) {
        current_ = name;
        if (!items_.isEmpty()) emit dataChanged(index(0), index(int(items_.size()) - 1));
    }

private:
    // A local root by the name the explorer's local-disk tab gives it, a remote by its name.
    static QString shownName(const RemoteItem& item) {
        if (!item.isLocal) return item.name;
        return item.displayName.value_or(ExplorerPanelView::localDiskName(AppLocalizations::of(nullptr), item));
    }
    QList<RemoteItemRef> items_;
    QString current_;
};

namespace {
// Draws the complete row itself without calling the base class. The highlight follows the model's
// CurrentRole, not the view's selection, which is switched off.
class RemoteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {160, kRemoteRowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ColorRoles& c = app_theme::current().colors;
        const QRect r = option.rect;
        const bool current = index.data(RemoteListModel::CurrentRole).toBool();
        p->save();
        if (current) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(c.secondary);
            p->drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 6, 6);
        }
        // QRect::center rounds down, which the added 1 makes up for. In a 48-pixel row that starts
        // at 0 the centre is 23, so the icon runs from 9 to 39 with 9 pixels free above and below.
        const QRectF icon(r.left() + 10, r.center().y() - kRemoteIconSize / 2.0 + 1, kRemoteIconSize, kRemoteIconSize);
        const QVariant image = index.data(Qt::DecorationRole);
        if (image.canConvert<QPixmap>() && !image.value<QPixmap>().isNull())
            p->drawPixmap(icon.toRect(), image.value<QPixmap>());
        else
            paintQuestionMark(*p, icon, current ? c.onSecondary : c.onSurface);
        p->setPen(current ? c.onSecondary : c.onSurface);
        // With a row starting at 0 the icon ends at 40 and the text begins at 50. Six pixels stay
        // free on the right, and a name that does not fit ends in an ellipsis.
        const int textLeft = int(icon.right()) + 10;
        const QRect text(textLeft, r.top(), r.right() - textLeft - 6, r.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        p->restore();
    }
};
}  // namespace

// The file table: four columns over the rows the dialog hands it; it never sorts by itself.
class PickerFileTableModel : public QAbstractTableModel {
public:
    enum Role { SelectedRole = Qt::UserRole + 1, ItemRole };
    explicit PickerFileTableModel(QObject* parent) : QAbstractTableModel(parent) {}

    // The reset makes the view forget its old indexes. selectedPath_ is kept, so a file still
    // chosen is highlighted again once its row returns, for example after sorting.
    void setRows(QList<FileItemRef> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Only column 0 is announced, because only the name cell shows the selection.
    void setSelectedPath(std::optional<QString> path) {
        selectedPath_ = std::move(path);
        if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0));
    }
    // Changes just the arrow in the header; the rows are put in order by the dialog before they
    // reach setRows.
    void setSort(std::optional<SortedColumn> sort) {
        sort_ = sort;
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    // A row out of range gives a null item, which callers have to test for.
    FileItemRef itemAt(int row) const { return row >= 0 && row < rows_.size() ? rows_[row] : FileItemRef{}; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(tableColumns().size()); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= tableColumns().size()) return {};
        const AppLocalizations& l = AppLocalizations::of(nullptr);
        const ColumnId column = tableColumns()[section];
        if (role == Qt::DisplayRole) {
            QString text;
            switch (column) {
                case ColumnId::name: text = l.name(); break;
                case ColumnId::dateModified: text = l.dateModified(); break;
                case ColumnId::type: text = l.type(); break;
                case ColumnId::size: text = l.size(); break;
                case ColumnId::icon: break;
            }
            // The arrow is part of the header text, so a change of sort order has to be announced
            // as a header change for it to appear.
            if (sort_ && sort_->column == column) text += sort_->ascending ? QStringLiteral("  ▲") : QStringLiteral("  ▼");
            return text;
        }
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows_.size()) return {};
        const FileItem& item = *rows_[index.row()];
        const ColumnId column = tableColumns()[index.column()];
        switch (role) {
            case Qt::DisplayRole:
                switch (column) {
                    case ColumnId::name: return visible_name::of(item.Name);
                    case ColumnId::dateModified: return file_item_order::dateModifiedText(item);
                    case ColumnId::type:
                        return file_item_order::typeText(item, AppLocalizations::of(nullptr).folder());
                    case ColumnId::size: return file_item_order::sizeText(item);
                    case ColumnId::icon: return {};
                }
                return {};
            case Qt::ToolTipRole: return column == ColumnId::name ? QVariant(item.Name) : QVariant();
            case Qt::TextAlignmentRole:
                if (column == ColumnId::type) return int(Qt::AlignCenter);
                if (column == ColumnId::size) return int(Qt::AlignRight | Qt::AlignVCenter);
                return int(Qt::AlignLeft | Qt::AlignVCenter);
            // Compared by path and not by object, so the match survives a new listing that brings
            // new items for the same files.
            case SelectedRole: return column == ColumnId::name && selectedPath_ && *selectedPath_ == item.Path;
            default: return {};
        }
    }

private:
    // Row numbers in the table are positions in this list, and chooseFile turns a click into a
    // file through them.
    QList<FileItemRef> rows_;
    std::optional<QString> selectedPath_;
    std::optional<SortedColumn> sort_;
};

namespace {
class FileNameDelegate : public QStyledItemDelegate {
public:
    // The model is only borrowed: the dialog is its parent, while the table is the delegate's
    // parent.
    FileNameDelegate(PickerFileTableModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ColorRoles& c = app_theme::current().colors;
        const FileItemRef item = model_->itemAt(index.row());
        if (!item) return;
        const QRect r = option.rect;
        const bool selected = index.data(PickerFileTableModel::SelectedRole).toBool();
        const explorer_common::DisplayIcon icon = explorer_common::getDisplayIcon(*item);
        const QRectF iconBox(r.left() + 8, r.center().y() - 9, 18, 18);
        const int textLeft = int(iconBox.right()) + 10;
        // Clamped because a narrow column could leave less than nothing. In a cell 60 pixels wide
        // starting at 0, the icon ends at 26, the text begins at 36 and 59 - 36 - 6 leaves 17
        // pixels.
        const int available = std::max(0, r.right() - textLeft - 6);
        const QString shown = option.fontMetrics.elidedText(item->Name, Qt::ElideRight, available);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (item->IsDir)
            folder_tree::paintFolderIcon(*p, iconBox, QColor::fromRgba(icon.argb));
        else
            folder_tree::paintFileIcon(*p, iconBox, QColor::fromRgba(icon.argb));
        // The highlight hugs the shown, possibly shortened, name with 4 pixels on each side and
        // does not fill the cell. It is painted before the text so that the text lies on top.
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(c.secondary);
            p->drawRoundedRect(QRectF(textLeft - 4, r.top() + 4, option.fontMetrics.horizontalAdvance(shown) + 8,
                                      r.height() - 8), 4, 4);
        }
        p->setPen(selected ? c.onSecondary : c.onSurface);
        p->drawText(QRect(textLeft, r.top(), available, r.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        p->restore();
    }

private:
    PickerFileTableModel* model_;
};

QLabel* centredText(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
}  // namespace

// Title, body and actions go to the base class; the other pointers fill the dialog's own members.
// They point into the widget trees built by makeParts and own nothing.
struct BrowseRemoteFolderDialog::Parts {
    QWidget* title = nullptr;
    QWidget* body = nullptr;
    QList<QWidget*> actions;
    QListView* remoteList = nullptr;
    QStackedWidget* folderArea = nullptr;
    FolderTreeView* tree = nullptr;
    QWidget* fileColumn = nullptr;
    QStackedWidget* fileArea = nullptr;
    QTableView* fileTable = nullptr;
    CustomFilledButton* ok = nullptr;
};

// Runs before the base class and the members are constructed, so `self` may only be captured. What
// the layout needs at once is taken from `args`.
BrowseRemoteFolderDialog::Parts BrowseRemoteFolderDialog::makeParts(BrowseRemoteFolderDialog* self, const Args& args) {
    // Built before the dialog exists: the callbacks reach it once it does.
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    Parts parts;
    parts.title = picker_parts::titleRow(args.title.value_or(l.selectRemoteAndFolder()), [self] { self->reject(); });

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    parts.remoteList = new QListView;
    parts.remoteList->setObjectName(QStringLiteral("remoteList"));
    parts.remoteList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view measure one row for all, which holds because the delegate gives each row the
    // same size.
    parts.remoteList->setUniformItemSizes(true);
    parts.remoteList->setFrameShape(QFrame::NoFrame);
    // Qt's own selection is off because the highlight comes from the model; clicks still arrive
    // through the clicked signal.
    parts.remoteList->setSelectionMode(QAbstractItemView::NoSelection);
    parts.remoteList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    parts.remoteList->viewport()->setCursor(Qt::PointingHandCursor);
    auto* remoteColumn = picker_parts::labelledFrame(l.remote(), parts.remoteList);
    remoteColumn->setFixedWidth(230);
    row->addWidget(remoteColumn);

    parts.tree = new FolderTreeView(kTreeRowHeight);
    parts.tree->setObjectName(QStringLiteral("folderTree"));
    parts.folderArea = new QStackedWidget;
    auto* noRemote = centredText(l.pleaseSelectARemote());
    noRemote->setObjectName(QStringLiteral("pleaseSelectARemote"));
    // The order of the pages matters: refresh shows page 0, the prompt, while no remote is chosen
    // and page 1, the tree, otherwise.
    parts.folderArea->addWidget(noRemote);
    parts.folderArea->addWidget(parts.tree);
    auto* folderColumn = picker_parts::labelledFrame(l.folder(), parts.folderArea);
    folderColumn->setFixedWidth(300);
    row->addWidget(folderColumn);

    parts.fileTable = new QTableView;
    parts.fileTable->setObjectName(QStringLiteral("fileTable"));
    parts.fileTable->setSelectionMode(QAbstractItemView::NoSelection);
    parts.fileTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    parts.fileTable->setShowGrid(false);
    parts.fileTable->setWordWrap(false);
    parts.fileTable->setFrameShape(QFrame::NoFrame);
    parts.fileTable->verticalHeader()->hide();
    parts.fileTable->verticalHeader()->setDefaultSectionSize(kFileRowHeight);
    parts.fileTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    parts.fileTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    parts.fileTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    parts.fileTable->horizontalHeader()->setFixedHeight(kFileRowHeight);
    parts.fileTable->horizontalHeader()->setSectionsClickable(true);
    parts.fileTable->viewport()->setCursor(Qt::PointingHandCursor);
    parts.fileArea = new QStackedWidget;
    auto* spinnerBox = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new PickerSpinner(40), 0, Qt::AlignCenter);
    spinnerBox->setObjectName(QStringLiteral("fileTableLoading"));
    // Here too refresh relies on the order: page 0 is the table, page 1 the spinner.
    parts.fileArea->addWidget(parts.fileTable);
    parts.fileArea->addWidget(spinnerBox);
    parts.fileColumn = picker_parts::labelledFrame(l.file(), parts.fileArea);
    parts.fileColumn->setObjectName(QStringLiteral("fileColumn"));
    parts.fileColumn->setMinimumWidth(640);
    row->addWidget(parts.fileColumn, 1);
    body->setMinimumHeight(440);
    parts.body = body;

    auto* cancel = new CustomFilledButton(l.cancel(), [self] { self->reject(); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // The mode decides which of the two selections becomes the answer. It is stored before
    // accept(), so it is there when the waiting caller resumes.
    parts.ok = new CustomFilledButton(l.ok(), [self] {
        if (self->fileMode())
            self->result_ = self->selectedFile_;
        else
            self->result_ = self->selectedFolder_;
        self->accept();
    });
    parts.ok->setObjectName(QStringLiteral("okButton"));
    parts.actions = {cancel, parts.ok};
    return parts;
}

// `args` is copied here, not moved. Function arguments are evaluated in no fixed order, so a move
// could empty it before makeParts has read the title.
BrowseRemoteFolderDialog::BrowseRemoteFolderDialog(Args args, QWidget* parent)
    : BrowseRemoteFolderDialog(makeParts(this, args), args, parent) {}

BrowseRemoteFolderDialog::BrowseRemoteFolderDialog(Parts parts, Args args, QWidget* parent)
    : CustomDialog(parts.title, parts.body, parts.actions, std::nullopt, parent),
      args_(std::move(args)),
      remoteList_(parts.remoteList),
      folderArea_(parts.folderArea),
      tree_(parts.tree),
      fileColumn_(parts.fileColumn),
      fileArea_(parts.fileArea),
      fileTable_(parts.fileTable),
      okButton_(parts.ok) {
    setObjectName(QStringLiteral("browseRemoteFolderDialog"));
    setModal(true);
    // Local roots come first, then the remotes. The model gets this same list, and chooseRemote
    // uses the clicked row as an index into it, so the two must not drift apart.
    if (const auto& source = localRootsSource()) remoteItems_ = source();
    remoteItems_ += FetchRemoteList::instance().remoteItemList();
    currentRemoteName_ = args_.remoteName;

    remoteModel_ = new RemoteListModel(remoteItems_, this);
    remoteModel_->setCurrent(currentRemoteName_);
    remoteList_->setModel(remoteModel_);
    remoteList_->setItemDelegate(new RemoteRowDelegate(remoteList_));
    connect(remoteList_, &QListView::clicked, this, [this](const QModelIndex& index) { chooseRemote(index.row()); });

    // The tree model is created even when no remote is named; the prompt page hides the tree until
    // one is chosen.
    treeModel_ = new FolderTreeModel(folder_tree::rootFolder(currentRemoteName_), this);
    tree_->setModel(treeModel_);
    connect(tree_, &FolderTreeView::folderTapped, this,
            [this](const QModelIndex& index) { onFolderSelected(treeModel_->itemAt(index), true); });
    connect(tree_, &FolderTreeView::expandButtonTapped, this, &BrowseRemoteFolderDialog::onExpandButton);

    fileModel_ = new PickerFileTableModel(this);
    fileTable_->setModel(fileModel_);
    fileTable_->setItemDelegateForColumn(0, new FileNameDelegate(fileModel_, fileTable_));
    QHeaderView* header = fileTable_->horizontalHeader();
    // The user can drag the name and date columns; type and size share whatever width is left.
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    header->setMinimumSectionSize(60);
    fileTable_->setColumnWidth(0, 450);
    fileTable_->setColumnWidth(1, 150);
    connect(header, &QHeaderView::sectionClicked, this, &BrowseRemoteFolderDialog::onHeaderClicked);
    connect(fileTable_, &QTableView::clicked, this, [this](const QModelIndex& index) { chooseFile(index.row()); });
    // Brings all widgets in line with the starting state before the dialog is first shown.
    refresh();
}

BrowseRemoteFolderDialog::~BrowseRemoteFolderDialog() = default;

// Returned by reference so that it can be assigned. While it is empty, the dialog lists only the
// remotes.
std::function<QList<RemoteItemRef>()>& BrowseRemoteFolderDialog::localRootsSource() {
    static std::function<QList<RemoteItemRef>()> source;
    return source;
}

void BrowseRemoteFolderDialog::showEvent(QShowEvent* event) {
    CustomDialog::showEvent(event);
    // A later show event must not run the opening steps again, since they would replace the user's
    // selection with the initial path.
    if (opened_) return;
    opened_ = true;
    // Deferred until the show event has been handled. With `this` as context the call is dropped
    // if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { task::startDetached(openSteps(), "remote folder picker opening"); });
}

QCoro::Task<void> BrowseRemoteFolderDialog::openSteps() {
    QPointer<BrowseRemoteFolderDialog> self(this);
    for (qsizetype i = 0; i < remoteItems_.size(); ++i) {
        if (remoteItems_[i]->name != currentRemoteName_) continue;
        // Brings the current remote to the sixth place from the top. For row 8 that is (8 - 5) *
        // 48 = 144 pixels; rows 0 to 5 need no scrolling.
        if (i > 5) remoteList_->verticalScrollBar()->setValue(int(i - 5) * kRemoteRowHeight);
        break;
    }
    co_await loadPath(args_.initialPath);
    if (!self) co_return;
    scrollToSelectedFolder();
    // Sent also when the initial path was not found, so it marks the end of the opening and not a
    // successful walk.
    emit opened();
}

// Without a value the root is listed but nothing is selected; the empty text selects the root;
// "/home/me" becomes "home/me" and is followed in two steps. A part that names no folder ends the
// walk and leaves the selection unchanged.
QCoro::Task<void> BrowseRemoteFolderDialog::loadPath(std::optional<QString> path) {
    QPointer<BrowseRemoteFolderDialog> self(this);
    FolderTreeModel* model = treeModel_;
    // Remembered so that the walk can tell after each wait whether the user has switched to
    // another remote. Without that test it could select a folder of the remote left behind.
    const QString remote = currentRemoteName_;
    // A path written from the root, as the job editor writes local folders ("/home/me"), is read without that
    // "/"; "/" alone names the root.
    const QString relative = path && path->startsWith(QLatin1Char('/')) ? path->mid(1) : path.value_or(QString());
    const QStringList parts = relative.isEmpty() ? QStringList() : relative.split(QLatin1Char('/'));
    FileItemRef current = model->root();
    // Done outside the loop so that the root is listed even when there are no parts to follow.
    co_await model->loadChildren(current);
    if (!self || self->currentRemoteName_ != remote) co_return;
    for (const QString& part : parts) {
        co_await model->loadChildren(current);
        if (!self || self->currentRemoteName_ != remote) co_return;
        const FileItemRef next = model->childNamed(current->Path, part);
        if (!next) co_return;
        current = next;
    }
    if (!path) co_return;
    // Passed as not chosen by the user, so opening along the initial path neither lists files nor
    // shows the file column.
    onFolderSelected(current, false);
    // The folder named is opened too, so its sub-folders show under it.
    co_await model->loadChildren(current);
}

void BrowseRemoteFolderDialog::onFolderSelected(FileItemRef folder, bool userSelected) {
    if (!folder) return;
    // In file mode a tap also fills the file table. This has to start before `folder` is moved
    // into the field below, or the listing would receive a null folder.
    if (userSelected && fileMode()) task::startDetached(loadListChildren(folder), "picker file table");
    userPicked_ = userSelected;
    selectedFolder_ = std::move(folder);
    refresh();
}

// Serves two purposes. With an empty `sorted` it fetches the folder's files; otherwise it sorts
// the rows already on show and fetches only if there are none. The result reaches the table only
// if no newer run has started meanwhile.
QCoro::Task<void> BrowseRemoteFolderDialog::loadListChildren(FileItemRef folder, QList<SortedColumn> sorted) {
    if (!folder) co_return;
    QPointer<BrowseRemoteFolderDialog> self(this);
    // Each run takes its own number and only the latest may write its result. If folder A gets 1
    // and folder B gets 2, A's late reply finds 2 in the field and is dropped, so B's files stay
    // on show.
    const int request = ++listRequest_;
    const bool resort = !sorted.isEmpty();
    // A listing of another folder: a file chosen in the folder shown before is no longer on show.
    if (!resort && folder->Path != listedFolderPath_) selectedFile_.reset();
    fileTableLoading_ = true;
    // Copied for the re-sort. fileList_ itself stays untouched until the new rows are complete,
    // although the table is emptied at once.
    const QList<FileItemRef> shown = fileList_;
    fileModel_->setRows({});
    refresh();
    try {
        QList<FileItemRef> rows;
        // This branch has no wait in it, so a re-sort of shown rows runs to its end in one go and
        // cannot be overtaken.
        if (resort && !shown.isEmpty()) {
            rows = shown;
        } else {
            rows = co_await file_item_provider::fetchChildFileItems(folder, false, {.filesOnly = true});
            if (!self || self->listRequest_ != request) co_return;
        }
        if (resort)
            rows.removeIf([](const FileItemRef& i) { return i->Name == QLatin1String(".") || i->Name == QLatin1String(".."); });
        // The ending is compared without regard to case: ".txt" keeps "NOTES.TXT" and drops
        // "notes.md". Folders are not filtered.
        if (fileMode() && args_.fileExtension) {
            const QString ending = args_.fileExtension->toLower();
            rows.removeIf([&ending](const FileItemRef& i) { return !i->IsDir && !i->Name.toLower().endsWith(ending); });
        }
        file_item_order::sort(rows, sorted);
        fileList_ = rows;
        listedFolderPath_ = folder->Path;
    } catch (const std::exception& e) {
        if (!self) co_return;
        // After the message the code goes on to the lines below, so the loading flag is cleared
        // and the spinner does not stay up.
        dlg_util::showTransientMessage(
            this, AppLocalizations::of(this).failedToLoadData(QString::fromUtf8(e.what())), kFailureMessageMs);
    }
    // Needed again here because the error path reaches this point without having compared the
    // request number.
    if (!self || self->listRequest_ != request) co_return;
    fileTableLoading_ = false;
    fileModel_->setRows(fileList_);
    refresh();
    emit fileTableLoaded();
}

// Everything chosen on the former remote is dropped, even when the same remote is tapped again.
void BrowseRemoteFolderDialog::chooseRemote(int row) {
    if (row < 0 || row >= remoteItems_.size()) return;
    // Has to change before loadPath starts, which takes its remote from this field. The change
    // also stops a walk still running for the former remote.
    currentRemoteName_ = remoteItems_[row]->name;
    treeModel_->resetRoot(folder_tree::rootFolder(currentRemoteName_));
    selectedFolder_.reset();
    // A listing still under way finds its number outdated and returns before it clears the loading
    // flag, which is why the flag is cleared here as well.
    if (fileMode()) {
        // A file of the remote left behind must not be the answer: the choice and its table go with it.
        ++listRequest_;
        selectedFile_.reset();
        fileList_.clear();
        listedFolderPath_.clear();
        fileTableLoading_ = false;
        userPicked_ = false;
        fileModel_->setRows({});
    }
    refresh();
    // The new remote's root is listed and opened; nothing on it is selected until the user taps.
    task::startDetached(loadPath(std::nullopt), "picker remote");
}

// Changes only the selected file. The selected folder stays, and the highlight follows through
// refresh.
void BrowseRemoteFolderDialog::chooseFile(int row) {
    const FileItemRef item = fileModel_->itemAt(row);
    if (!item) return;
    selectedFile_ = item;
    refresh();
}

// Clicks on one header go round in three steps: ascending, descending, unsorted. Another column
// starts at ascending again. In the third step the list is empty, so loadListChildren fetches the
// folder anew instead of sorting the shown rows.
void BrowseRemoteFolderDialog::onHeaderClicked(int column) {
    if (fileTableLoading_ || column < 0 || column >= tableColumns().size()) return;
    const ColumnId id = tableColumns()[column];
    if (sortedColumns_.isEmpty() || sortedColumns_.first().column != id)
        sortedColumns_ = {SortedColumn{id, true}};
    else if (sortedColumns_.first().ascending)
        sortedColumns_ = {SortedColumn{id, false}};
    else
        sortedColumns_.clear();
    // The arrow is set before the rows are reordered, so the header shows the new order while the
    // table is being filled.
    fileModel_->setSort(sortedColumns_.isEmpty() ? std::nullopt : std::optional<SortedColumn>(sortedColumns_.first()));
    task::startDetached(loadListChildren(selectedFolder_, sortedColumns_), "picker sort");
}

// The cache tells three cases apart: not listed yet starts a listing, listed with sub-folders
// opens or closes the row, and listed as empty does nothing.
void BrowseRemoteFolderDialog::onExpandButton(const QModelIndex& index) {
    const FileItemRef folder = treeModel_->itemAt(index);
    if (!folder) return;
    const std::optional<QList<FileItemRef>> children = treeModel_->cachedChildren(folder->Path);
    if (!children)
        task::startDetached(treeModel_->loadChildren(folder), "picker listing");
    else if (!children->isEmpty())
        tree_->setExpanded(index, !tree_->isExpanded(index));
}

// Counts the rows from `node` down to `target`, which is the target's row number when the node is
// row 0. Take a root with an open folder A, holding A1 and A2, followed by B: B is 1 + 3 = 4, and
// A2 is 1 for the root plus 2 inside A, 3. The result is 0 when the target is the root or null, or
// when the node is closed or not listed.
int BrowseRemoteFolderDialog::calculateOffsetForExpandedNodes(const FileItemRef& node, const FileItemRef& target) const {
    if (!node || !target || target->Path.isEmpty() || target->Path == QLatin1String("/")) return 0;
    const QModelIndex at = treeModel_->indexOfPath(node->Path);
    if (!at.isValid() || !tree_->isExpanded(at)) return 0;
    const std::optional<QList<FileItemRef>> children = treeModel_->cachedChildren(node->Path);
    if (!children) return 0;
    // The rows a folder takes on screen: its own and, while it is open, those of its sub-folders.
    std::function<int(const FileItemRef&)> visibleRows = [&](const FileItemRef& folder) {
        int rows = 1;
        const QModelIndex index = treeModel_->indexOfPath(folder->Path);
        if (!index.isValid() || !tree_->isExpanded(index)) return rows;
        if (const auto inner = treeModel_->cachedChildren(folder->Path))
            for (const FileItemRef& child : *inner) rows += visibleRows(child);
        return rows;
    };
    int count = 1;  // the node's own row
    for (const FileItemRef& child : *children) {
        if (child->Path == target->Path) return count;
        // The target lies deeper, so the count goes on inside this child and its later siblings no
        // longer matter. A zero from the inner call, as for a closed child, is counted as one row.
        if (folder_tree::isBelow(target->Path, child->Path)) {
            const int inner = calculateOffsetForExpandedNodes(child, target);
            return count + (inner > 0 ? inner : 1);
        }
        count += visibleRows(child);
    }
    return count;
}

void BrowseRemoteFolderDialog::scrollToSelectedFolder() {
    const int rows = calculateOffsetForExpandedNodes(treeModel_->root(), selectedFolder_);
    // A folder among the first rows is left where it is. Further down its row is brought to the
    // top: 12 rows of 24 pixels give 288, and the scroll bar limits the value to its own range
    // near the end.
    if (rows < 10) return;
    tree_->verticalScrollBar()->setValue(rows * tree_->rowHeight());
}

// Reads only the dialog's fields, so it can be called at any time and as often as needed. A
// handler that changes the state has to call it afterwards, or the widgets go on showing the old
// state.
void BrowseRemoteFolderDialog::refresh() {
    remoteModel_->setCurrent(currentRemoteName_);
    folderArea_->setCurrentIndex(currentRemoteName_.isEmpty() ? 0 : 1);
    treeModel_->setSelectedPath(selectedFolder_ ? std::optional<QString>(selectedFolder_->Path) : std::nullopt);
    const bool showFiles = fileMode() && userPicked_;
    // isVisibleTo also answers before the dialog is on screen, when isVisible would be false
    // throughout. The dialog is resized only when the column appears or disappears, so other
    // refreshes keep a size the user has set.
    if (fileColumn_->isVisibleTo(this) != showFiles) {
        fileColumn_->setVisible(showFiles);
        adjustSize();
    }
    fileArea_->setCurrentIndex(fileTableLoading_ ? 1 : 0);
    // Matches the test in onHeaderClicked: no sorting while a listing is running.
    fileTable_->horizontalHeader()->setSectionsClickable(!fileTableLoading_);
    fileModel_->setSelectedPath(selectedFile_ ? std::optional<QString>(selectedFile_->Path) : std::nullopt);
    okButton_->setEnabled(selectedFolder_ || (fileMode() && selectedFile_));
}

QCoro::Task<FileItemRef> BrowseRemoteFolderDialog::pick(QWidget* context, Args args) {
    auto* dialog = new BrowseRemoteFolderDialog(std::move(args));
    QPointer<BrowseRemoteFolderDialog> guard(dialog);
    co_await dlg_util::present(dialog, context, false);
    // A null item means no choice: the dialog was cancelled, or it was destroyed during the wait.
    co_return guard ? guard->result() : FileItemRef{};
}
