#include "view/explorer/explorer_list_view.h"

#include <QApplication>
#include <QCoroFuture>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QDrag>
#include <QDragEnterEvent>
#include <QUrl>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrentRun>

#include "base/task.h"
#include "controller/api.h"
#include "controller/file_operation.h"
#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/drag_target_provider.h"
#include "controller/provider/file_item_provider.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "util/cut_copy_paste.h"
#include "util/dprint.h"
#include "util/explorer_common.h"
#include "util/file_size_formatter.h"
#include "util/ui/dlg_util.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/snack_bar.h"
#include "view/explorer/drag_feedback.h"
#include "view/explorer/drag_selection_painter.h"
#include "view/explorer/explorer_icons.h"
#include "view/explorer/explorer_panel_view.h"

namespace {
constexpr int kIconSize = 20;
constexpr int kNameGap = 10;

bool isDot(const FileItem& item) { return item.Name == QLatin1String(".") || item.Name == QLatin1String(".."); }

// The name cell: check box, icon, a gap and the name on the selection tint.
class NameDelegate : public QStyledItemDelegate {
public:
    NameDelegate(ExplorerListView* list) : QStyledItemDelegate(list), list_(list) {}

    static QRect checkBoxRect(const QRect& cell) {
        return QRect(cell.left() + 4, cell.top() + (cell.height() - 16) / 2, 16, 16);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const FileItemRef item = list_->model()->entry(index.row());
        if (!item) return;
        const QRect cell = option.rect;
        const AppTheme& theme = app_theme::current();
        QStyleOptionButton box;
        box.rect = checkBoxRect(cell);
        box.state = QStyle::State_Enabled;
        if (index.row() == 0) {
            switch (list_->selectAllMark()) {
                case ExplorerListView::SelectAllMark::ticked: box.state |= QStyle::State_On; break;
                case ExplorerListView::SelectAllMark::partial: box.state |= QStyle::State_NoChange; break;
                case ExplorerListView::SelectAllMark::empty: box.state |= QStyle::State_Off; break;
            }
        } else {
            box.state |= list_->model()->isSelected(item.get()) ? QStyle::State_On : QStyle::State_Off;
        }
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, list_);

        const explorer_common::DisplayIcon icon = explorer_common::getDisplayIcon(*item);
        const QRect iconRect(cell.left() + FileTable::kCheckBoxWidth + 4, cell.top() + (cell.height() - kIconSize) / 2,
                             kIconSize, kIconSize);
        p->drawPixmap(iconRect, explorer_icons::pixmap(explorer_icons::glyphForIconName(icon.name), kIconSize * 2,
                                                       QColor::fromRgba(icon.argb)));
        const int textLeft = iconRect.right() + 1 + kNameGap;
        const QFontMetrics fm(option.font);
        const QString text = fm.elidedText(item->Name, Qt::ElideRight, qMax(0, cell.right() - textLeft - 4));
        const QRect textRect(textLeft, cell.top(), fm.horizontalAdvance(text) + 8, cell.height());
        if (index.row() > 0 && list_->model()->isSelected(item.get()))
            p->fillRect(textRect.adjusted(0, 4, 0, -4), app_theme::withAlpha(theme.colors.primary, 100));
        p->setPen(theme.colors.onSurface);
        p->drawText(textRect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    // Where the name text of a row ends (a press on it drags the entry).
    static int nameRight(const QRect& cell, const QFont& font, const QString& name) {
        return cell.left() + FileTable::kCheckBoxWidth + 4 + kIconSize + kNameGap +
               QFontMetrics(font).horizontalAdvance(name) + 8;
    }

private:
    ExplorerListView* list_;
};

// The press that may become a rectangle or an entry drag.
struct PressState {
    QPoint pos;
    int row = -1;
    bool onName = false;
    bool moved = false;
    bool handled = false;  // a check box took it
};
QHash<const FileTable*, PressState>& presses() {
    static QHash<const FileTable*, PressState> map;
    return map;
}
}  // namespace

// ---- the table

FileTable::FileTable(ExplorerListView* list) : QTableView(list), list_(list) {
    setObjectName(QStringLiteral("fileTable"));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::NoFocus);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(kRowHeight);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    viewport()->setCursor(Qt::PointingHandCursor);
}

void FileTable::mousePressEvent(QMouseEvent* event) {
    const bool ctrl = isCtrlPressed || (event->modifiers() & Qt::ControlModifier);
    if (event->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(event->position().toPoint());
        list_->openContextMenu(at.isValid() ? at.row() : -1, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    PressState press;
    press.pos = event->position().toPoint();
    const QModelIndex index = indexAt(press.pos);
    press.row = index.isValid() ? index.row() : -1;
    list_->onTablePress(press.pos, ctrl);
    if (index.isValid() && index.column() == 0) {
        const QRect cell = visualRect(index);
        if (NameDelegate::checkBoxRect(cell).adjusted(-4, -8, 4, 8).contains(press.pos)) {
            press.handled = true;
            if (index.row() == 0) list_->onSelectAllClicked();
            else list_->toggleRowCheckBox(index.row());
        } else if (index.row() > 0) {
            const FileItemRef item = list_->model()->entry(index.row());
            press.onName = item && press.pos.x() < NameDelegate::nameRight(cell, font(), item->Name);
        }
    }
    presses().insert(this, press);
}

void FileTable::mouseMoveEvent(QMouseEvent* event) {
    auto it = presses().find(this);
    if (it == presses().end() || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint pos = event->position().toPoint();
    if (!it->moved && (pos - it->pos).manhattanLength() < QApplication::startDragDistance()) return;
    if (it->handled) return;
    if (!it->moved) {
        it->moved = true;
        if (it->onName) {
            const int row = it->row;
            presses().erase(it);
            if (list_->onStartEntryDrag) list_->onStartEntryDrag(list_, row);
            return;
        }
        list_->beginBoxSelection(it->pos);
    }
    list_->moveBoxSelection(pos);
}

void FileTable::mouseReleaseEvent(QMouseEvent* event) {
    const auto it = presses().find(this);
    if (it == presses().end()) return;
    const PressState press = *it;
    presses().erase(it);
    if (list_->isBoxSelecting()) {
        list_->endBoxSelection();
        return;
    }
    if (press.handled || press.moved || press.row < 0) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() != press.row) return;
    const bool ctrl = isCtrlPressed || (event->modifiers() & Qt::ControlModifier);
    const bool shift = isShiftPressed || (event->modifiers() & Qt::ShiftModifier);
    list_->onDataRowSingleTap(press.row, ctrl, shift);
}

void FileTable::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        if (index.column() == 0 && NameDelegate::checkBoxRect(visualRect(index)).adjusted(-4, -8, 4, 8).contains(
                                       event->position().toPoint()))
            return;
        list_->onDataRowDoubleTap(index.row());
    }
}

void FileTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (list_->isBoxSelecting() && list_->dragStart() && list_->dragEnd()) {
        QPainter p(viewport());
        DragSelectionPainter(*list_->dragStart(), *list_->dragEnd()).paint(p);
    }
}

void FileTable::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QLatin1String(ExplorerListView::kEntriesMime)) || event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileTable::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const FileItemRef folder = list_->dropFolderFor(event->mimeData(), index.isValid() ? index.row() : -1);
    // the drag label names the folder that would take the drop
    if (list_->scope() && event->mimeData()->hasFormat(QLatin1String(ExplorerListView::kEntriesMime)))
        list_->scope()->read(dragTargetProvider)->set(folder);
    if (folder) event->acceptProposedAction();
    else event->ignore();
}

void FileTable::dragLeaveEvent(QDragLeaveEvent* event) {
    if (list_->scope()) list_->scope()->read(dragTargetProvider)->set(nullptr);
    QTableView::dragLeaveEvent(event);
}

void FileTable::dropEvent(QDropEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (list_->handleDrop(event->mimeData(), index.isValid() ? index.row() : -1)) event->acceptProposedAction();
    else event->ignore();
}

// ---- dragging entries

namespace {
QList<FileItemRef>& draggedEntries() {
    static QList<FileItemRef> entries;
    return entries;
}
}  // namespace

const char* const ExplorerListView::kEntriesMime = "application/x-tidewell-explorer-entries";

QList<FileItemRef> ExplorerListView::entriesOf(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(QLatin1String(kEntriesMime))) return {};
    return draggedEntries();
}

QMimeData* ExplorerListView::makeEntriesMimeData(const QList<FileItemRef>& entries) {
    draggedEntries() = entries;
    auto* mime = new QMimeData;
    QStringList paths;
    for (const FileItemRef& e : entries) paths << e->Remote.value_or(QString()) + QLatin1Char(':') + e->Path;
    mime->setData(QLatin1String(kEntriesMime), paths.join(QLatin1Char('\n')).toUtf8());
    return mime;
}

FileItemRef ExplorerListView::dropFolderFor(const QMimeData* mime, int row) const {
    FileItemRef target = row > 0 ? model_->entry(row) : currentFolder_;
    if (target && !target->IsDir) target = currentFolder_;
    if (!mime || !target) return nullptr;
    if (mime->hasFormat(QLatin1String(kEntriesMime)))
        return explorer_common::checkDropAcceptance(draggedEntries(), target) ? target : nullptr;
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) return target;
    }
    return nullptr;
}

bool ExplorerListView::handleDrop(const QMimeData* mime, int row) {
    const FileItemRef folder = dropFolderFor(mime, row);
    if (!folder) return false;
    if (mime->hasFormat(QLatin1String(kEntriesMime))) {
        const QList<FileItemRef> items = draggedEntries();
        if (in_.actions.onDrop) in_.actions.onDrop(items, folder);
        return true;
    }
    QStringList paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (in_.actions.onDropLocalFiles) in_.actions.onDropLocalFiles(paths, folder);
    return true;
}

// ---- the list

ExplorerListView::ExplorerListView(StateScope* scope, Inputs inputs, QWidget* parent)
    : QWidget(parent), scope_(scope), in_(std::move(inputs)) {
    setObjectName(QStringLiteral("explorerListView"));
    currentRemoteItem_ = in_.remoteItem;
    currentFolder_ = in_.selectedFolder;

    model_ = new FileListModel(this);
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    auto* progressPage = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressPage);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("listProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(160, 6);
    progressLayout->addStretch();
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    progressLayout->addStretch();
    pages_->addWidget(progressPage);

    noFiles_ = new QLabel;
    noFiles_->setObjectName(QStringLiteral("noFilesFound"));
    noFiles_->setAlignment(Qt::AlignCenter);
    noFiles_->setAutoFillBackground(true);
    pages_->addWidget(noFiles_);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    table_ = new FileTable(this);
    table_->setModel(model_);
    table_->setItemDelegateForColumn(0, new NameDelegate(this));
    contentLayout->addWidget(table_, 1);
    auto* summaryRow = new QWidget;
    summaryRow->setObjectName(QStringLiteral("summaryRow"));
    summaryRow->setFixedHeight(40);
    auto* summaryLayout = new QHBoxLayout(summaryRow);
    summaryLayout->setContentsMargins(10, 0, 10, 0);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("summaryText"));
    summaryLayout->addWidget(summary_, 1);
    duplicatesButton_ = makeTextButton(QString(), [this] { showDuplicateNameDialog(duplicateNames_); });
    duplicatesButton_->setObjectName(QStringLiteral("duplicateNamesButton"));
    duplicatesButton_->hide();
    summaryLayout->addWidget(duplicatesButton_);
    summaryRow->setStyleSheet(QStringLiteral("#summaryRow { border-top: 1px solid %1; }").arg(QColor(Qt::lightGray).name()));
    contentLayout->addWidget(summaryRow);
    pages_->addWidget(content);

    auto* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionClicked, this, &ExplorerListView::onHeaderClicked);
    // The texts follow the chosen language; the widths the user gave the columns stay.
    LocalizationScope::follow(this, [this](const AppLocalizations& l) {
        model_->setHeaderTexts({l.name(), l.dateModified(), l.type(), l.size()});
        model_->setFolderText(l.folder());
        table_->viewport()->update();
        noFiles_->setText(l.noFilesFound());
        duplicatesButton_->setText(l.duplicateNamesFound());
        summary_->setText(summaryText());
        fitColumnsToHeaderTexts();
    });
    buildColumns();
    refreshPage();
    table_->setAcceptDrops(true);
    table_->viewport()->setAcceptDrops(true);
    table_->setDragDropMode(QAbstractItemView::DragDrop);
    onStartEntryDrag = [](ExplorerListView* list, int row) {
        const FileItemRef e = list->model()->entry(row);
        if (!e) return;
        if (!list->selectedItems().contains(e)) list->setSelectedItems({e});
        auto* drag = new QDrag(list);
        drag->setMimeData(makeEntriesMimeData(list->selectedItems()));
        const bool ctrl = (list->scope() && list->scope()->read(ctrlKeyDownProvider)->state()) ||
                          (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
        DragFeedback::runDrag(drag, list->scope(), e, list->currentFolder(), ctrl);
    };
    if (scope_)
        connect(scope_->read(copyCutPasteStateProvider), &NotifierBase::stateChanged, this,
                &ExplorerListView::takeClipboardKeys);
    task::startDetached(loadListChildren(), "file list: listing");
}

void ExplorerListView::takeClipboardKeys() {
    CopyCutPasteStateNotifier* keys = scope_->read(copyCutPasteStateProvider);
    const CopyCutPasteState state = keys->state();
    if (!(state.isCopyPressed || state.isCutPressed || state.isPastePressed) || !underMouse() || !isVisible()) return;
    if (state.isCopyPressed || state.isCutPressed) {
        if (selectedItems_.isEmpty()) return;
        CutCopyPaste::setItems(selectedItems_, state.isCutPressed);
        keys->resetState();
        keys->setCopyWaiting();
    } else {
        keys->resetState();
        if (in_.actions.onPaste && currentFolder_) in_.actions.onPaste(currentFolder_);
    }
}

QMenu* ExplorerListView::openContextMenu(int row, QPoint globalPos) {
    const AppLocalizations& l = AppLocalizations::of(this);
    const FileItemRef entry = row > 0 ? model_->entry(row) : nullptr;
    // A right press on an entry outside the selection selects it alone.
    if (entry && !selectedItems_.contains(entry)) setSelectedItems({entry});
    const QList<FileItemRef> items = entry ? selectedItems_ : QList<FileItemRef>{};
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("fileListMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ExplorerListView> self(this);
    const ExplorerActions actions = in_.actions;
    const FileItemRef folder = currentFolder_;
    const auto add = [&](const QString& text, const char* name, std::function<void()> run) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [run] { run(); });
    };
    const int n = int(items.size());
    if (!items.isEmpty()) {
        add(l.download(), "download", [self, items] {
            if (self) FileOperation::downloadFilesLocalRclone(self->scope_, items);
        });
        menu->addSeparator();
        add(n > 1 ? l.cutMultipleItems(QString::number(n)) : l.cut(), "cut", [items] { CutCopyPaste::setItems(items, true); });
        add(n > 1 ? l.copyMultipleItems(QString::number(n)) : l.copy(), "copy", [items] { CutCopyPaste::setItems(items, false); });
    }
    if (CutCopyPaste::hasItems()) {
        const FileItemRef target = entry && entry->IsDir && n == 1 ? entry : folder;
        add(l.pasteMultipleItems(QString::number(CutCopyPaste::items().size())), "paste", [actions, target] {
            if (actions.onPaste) actions.onPaste(target);
        });
    }
    if (!items.isEmpty()) {
        menu->addSeparator();
        add(n > 1 ? l.deleteMultipleItems(QString::number(n)) : l.delete_(), "delete", [actions, items] {
            if (actions.onDelete) actions.onDelete(items);
        });
        if (n == 1) {
            add(l.rename(), "rename", [actions, entry] {
                if (actions.onRename) actions.onRename(entry);
            });
            const RemoteItemRef first = in_.rootItems.value(0);
            if (first && !first->isLocal && first->getFeature().value_or(false))
                add(l.getPublicLink(), "publicLink", [actions, entry] {
                    if (actions.onGetPublicLink) actions.onGetPublicLink(entry);
                });
        }
    } else {
        add(l.newFolder(), "newFolder", [actions, folder] {
            if (actions.onCreateDirectory) actions.onCreateDirectory(folder);
        });
        add(l.upload(), "upload", [self, folder] {
            if (self) task::startDetached(FileOperation::uploadFilesLocalRclone(self->scope_, folder), "upload");
        });
        add(l.reload(), "reload", [actions, folder] {
            if (actions.onReload) actions.onReload(folder);
        });
    }
    menu->popup(globalPos);
    return menu;
}

ExplorerListView::~ExplorerListView() = default;

void ExplorerListView::buildColumns() {
    auto* header = table_->horizontalHeader();
    header->resizeSection(0, 450);
    header->resizeSection(1, 150);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    header->setMinimumSectionSize(80);
    fitColumnsToHeaderTexts();
    const AppTheme& theme = app_theme::current();
    QPalette pal = noFiles_->palette();
    pal.setColor(QPalette::Window, theme.colors.surfaceContainer);
    noFiles_->setPalette(pal);
}

void ExplorerListView::fitColumnsToHeaderTexts() {
    auto* header = table_->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        if (header->sectionResizeMode(c) != QHeaderView::Stretch && header->sectionSize(c) < header->sectionSizeHint(c))
            header->resizeSection(c, header->sectionSizeHint(c));
}

void ExplorerListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) buildColumns();
    QWidget::changeEvent(event);
}

void ExplorerListView::refreshPage() {
    if (isLoading_) pages_->setCurrentIndex(0);
    else if (model_->rowCount() == 0) pages_->setCurrentIndex(1);
    else pages_->setCurrentIndex(2);
    summary_->setText(summaryText());
    duplicatesButton_->setVisible(!duplicateNames_.isEmpty());
}

QString ExplorerListView::summaryText() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    return l.nFiles(numFiles_) + QStringLiteral(", ") + l.nFolders(numFolders_) + QStringLiteral(", ") +
           l.totalFileSize() + QStringLiteral(": ") + FileSizeFormatter::readableFileSize(totalSize_);
}

QCoro::Task<void> ExplorerListView::loadListChildren(std::optional<ListSort> sort) {
    const quint64 generation = ++generation_;
    sort_ = sort;
    isLoading_ = true;
    model_->clear();
    refreshPage();
    QPointer<ExplorerListView> self(this);
    const FileItemRef folder = currentFolder_;
    const RemoteItemRef remote = currentRemoteItem_;
    QString error;
    try {
        QList<FileItemRef> listing = co_await file_item_provider::fetchChildFileItems(folder, false, {});
        if (!self || generation != generation_) co_return;
        const FileItem folderValue = folder ? *folder : FileItem{};
        // Counting, finding duplicates and ordering a big folder run away from the window's thread.
        auto prepare = [listing = std::move(listing), sort, folderValue, remote]() mutable {
            return file_list_rules::prepare(std::move(listing), sort, folderValue, remote);
        };
        QFuture<PreparedListing> preparing = QtConcurrent::run(std::move(prepare));
        PreparedListing prepared = co_await preparing;
        if (!self || generation != generation_) co_return;
        duplicateNames_ = std::move(prepared.duplicateNames);
        numFiles_ = prepared.numFiles;
        numFolders_ = prepared.numFolders;
        totalSize_ = prepared.totalSize;
        model_->setRows(std::move(prepared.rows));
        model_->setSelected(selectedItems_);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self || generation != generation_) co_return;
    isLoading_ = false;
    refreshPage();
    if (!error.isEmpty())
        snack_bar::show(this, AppLocalizations::of(this).failedToLoadData(error), 5000, app_theme::current().colors.error);
    emit loadingCompleted();
}

void ExplorerListView::reloadRequired(const QString& path) {
    if (currentFolder_) currentFolder_->Path = path;
    selectedItems_ = {};
    selectionUpdated();
    task::startDetached(loadListChildren(sort_), "file list: reload");
}

void ExplorerListView::setLoading() {
    isLoading_ = true;
    refreshPage();
}

bool ExplorerListView::isTabSelected() const {
    ExplorerPanelView* panel = ExplorerPanelView::panelAt(in_.panelIndex);
    return panel && panel->shownTabContains(this);
}

void ExplorerListView::setFolder(RemoteItemRef remote, FileItemRef folder) {
    // Compared with the folder handed last (the list may have taken the folder as its own already).
    const RemoteItemRef oldRemote = std::exchange(in_.remoteItem, remote);
    const FileItemRef oldFolder = std::exchange(in_.selectedFolder, folder);
    currentRemoteItem_ = std::move(remote);
    const bool sameRemote = currentRemoteItem_ && oldRemote && *currentRemoteItem_ == *oldRemote;
    if (sameRemote && folder && oldFolder && folder->Path == oldFolder->Path) return;
    currentFolder_ = std::move(folder);
    selectedItems_ = {};
    selectionUpdated();
    task::startDetached(loadListChildren(sort_), "file list: listing");
}

// ---- selection

void ExplorerListView::setSelectedItems(QList<FileItemRef> items) {
    selectedItems_ = std::move(items);
    selectionUpdated();
}

void ExplorerListView::selectionUpdated() {
    model_->setSelected(selectedItems_);
    table_->viewport()->update();
    emit selectionChanged();
}

void ExplorerListView::onDataRowSingleTap(int row, bool ctrl, bool shift) {
    const FileItemRef item = model_->entry(row);
    if (!item) return;
    if (item->IsDir && item->Name == QLatin1String("..")) {
        item->Name = item->Path.section(QLatin1Char('/'), -1);
        currentFolder_ = item;
        if (in_.onFolderSelected) in_.onFolderSelected(item);
        return;
    }
    if (item->Name == QLatin1String(".")) return;
    if (ctrl) {
        if (!selectedItems_.removeOne(item)) selectedItems_.append(item);
    } else if (shift) {
        if (!anchorIndex_) return;
        const int last = int(model_->rows().size()) - 1;
        const int a = qBound(0, *anchorIndex_, last);
        QList<FileItemRef> range;
        for (int i = qMin(a, row); i <= qMax(a, row); ++i) {
            const FileItemRef e = model_->entry(i);
            if (e && !isDot(*e) && !range.contains(e)) range.append(e);
        }
        selectedItems_ = range;
    } else if (selectedItems_.size() == 1 && selectedItems_.first() == item) {
        selectedItems_ = {};
    } else {
        selectedItems_ = {item};
        anchorIndex_ = row;
    }
    selectionUpdated();
}

void ExplorerListView::onDataRowDoubleTap(int row) {
    const FileItemRef item = model_->entry(row);
    if (!item || item->Name == QLatin1String(".")) return;
    if (item->IsDir) {
        if (item->Name == QLatin1String("..")) item->Name = item->Path.section(QLatin1Char('/'), -1);
        currentFolder_ = item;
        if (in_.onFolderSelected) in_.onFolderSelected(item);
        return;
    }
    FileOperation::downloadFilesLocalRclone(scope_, {item});
}

void ExplorerListView::toggleRowCheckBox(int row) {
    const FileItemRef item = model_->entry(row);
    if (!item || row == 0) return;
    if (!selectedItems_.removeOne(item)) selectedItems_.append(item);
    selectionUpdated();
}

ExplorerListView::SelectAllMark ExplorerListView::selectAllMark() const {
    const qsizetype rows = model_->rows().size();
    if (selectedItems_.isEmpty()) return SelectAllMark::empty;
    if (rows > 1 && selectedItems_.size() == rows - 1) return SelectAllMark::ticked;
    return SelectAllMark::partial;
}

void ExplorerListView::onSelectAllClicked() {
    const SelectAllMark mark = selectAllMark();
    if (mark == SelectAllMark::empty) {
        QList<FileItemRef> all;
        for (const FileItemRef& e : model_->rows())
            if (!isDot(*e)) all.append(e);
        selectedItems_ = all;
    } else {
        selectedItems_ = {};
    }
    const SelectAllMark now = selectAllMark();
    dprint::appLogDebug(QStringLiteral("onChanged: ") +
                        (now == SelectAllMark::ticked ? QStringLiteral("true")
                                                      : now == SelectAllMark::empty ? QStringLiteral("false")
                                                                                    : QStringLiteral("null")));
    selectionUpdated();
}

void ExplorerListView::onTablePress(QPoint viewportPos, bool ctrl) {
    if (ctrl) return;
    const int offset = table_->verticalScrollBar()->value();
    const int position = (viewportPos.y() + offset) / FileTable::kRowHeight;
    if (position >= model_->rowCount() && !selectedItems_.isEmpty()) {
        selectedItems_ = {};
        selectionUpdated();
    }
}

void ExplorerListView::beginBoxSelection(QPoint start) {
    isBoxSelecting_ = true;
    dragStart_ = dragEnd_ = start;
    selectedItems_ = {};
    selectionUpdated();
}

void ExplorerListView::moveBoxSelection(QPoint end) {
    if (!isBoxSelecting_ || !dragStart_) return;
    dragEnd_ = end;
    const QRect r = QRect(*dragStart_, *dragEnd_).normalized();
    const int h = FileTable::kRowHeight;
    const int offset = table_->verticalScrollBar()->value();
    const int tableWidth = table_->viewport()->width();
    const qreal left = qMin(dragStart_->x(), dragEnd_->x()), right = qMax(dragStart_->x(), dragEnd_->x());
    const qreal top = qMin(dragStart_->y(), dragEnd_->y()), bottom = qMax(dragStart_->y(), dragEnd_->y());
    QList<FileItemRef> inside;
    if (right > 0 && left < tableWidth) {
        // Row i spans [i*h - offset, (i+1)*h - offset); it is inside when the spans overlap strictly.
        const int rows = model_->rowCount();
        int first = qMax(0, int(std::floor((top + offset) / h)));
        for (int i = first; i < rows; ++i) {
            const qreal rowTop = qreal(i) * h - offset;
            if (rowTop >= bottom) break;
            if (!(bottom > rowTop && top < rowTop + h)) continue;
            const FileItemRef e = model_->entry(i);
            if (e && !isDot(*e)) inside.append(e);
        }
    }
    Q_UNUSED(r);
    selectedItems_ = inside;
    selectionUpdated();
}

void ExplorerListView::endBoxSelection() {
    isBoxSelecting_ = false;
    table_->viewport()->update();
}

// ---- sorting

void ExplorerListView::onHeaderClicked(int section) {
    const ColumnId column = FileListModel::columnAt(section);
    std::optional<ListSort> next;
    if (!sort_ || sort_->column != column) next = ListSort{column, true};
    else if (sort_->ascending) next = ListSort{column, false};
    auto* header = table_->horizontalHeader();
    header->setSortIndicatorShown(next.has_value());
    if (next) header->setSortIndicator(section, next->ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    task::startDetached(loadListChildren(next), "file list: sort");
}

// ---- duplicate names

void ExplorerListView::showDuplicateNameDialog(const QList<FileItemRef>& duplicates) {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* title = new QLabel(in_.selectedFolder ? in_.selectedFolder->Remote.value_or(QString()) + QStringLiteral(": ") +
                                                      l.duplicateNamesFound()
                                                : l.duplicateNamesFound());
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto* content = new QWidget;
    content->setFixedSize(600, 300);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* message = new QLabel(l.duplicateNamesFoundMessage());
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addSpacing(15);
    auto* names = new QPlainTextEdit;
    names->setObjectName(QStringLiteral("duplicateNamesList"));
    names->setReadOnly(true);
    QStringList lines;
    for (const FileItemRef& e : duplicates) lines << e->Name;
    names->setPlainText(lines.join(QLatin1Char('\n')));
    names->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid grey; border-radius: 4px; }"));
    layout->addWidget(names, 1);
    layout->addSpacing(10);
    auto* ask = new QLabel(l.duplicateNamesAskToRename());
    ask->setWordWrap(true);
    layout->addWidget(ask);
    QPointer<ExplorerListView> self(this);
    auto dialogRef = std::make_shared<QPointer<QDialog>>();
    auto* cancel = new CustomFilledButton(l.cancel(), [dialogRef] {
        if (*dialogRef) (*dialogRef)->reject();
    });
    auto* rename = new CustomFilledButton(l.rename(), [dialogRef, self] {
        if (*dialogRef) (*dialogRef)->accept();
        if (self) task::startDetached(self->renameDuplicates(), "file list: rename duplicates");
    });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    rename->setObjectName(QStringLiteral("renameButton"));
    QDialog* dialog = new CustomDialog(title, content, {cancel, rename});
    *dialogRef = dialog;
    dialog->setObjectName(QStringLiteral("duplicateNamesDialog"));
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> { co_await dlg_util::present(d, ctx, false); };
    task::startDetached(run(dialog, this), "duplicate names dialog");
}

QCoro::Task<void> ExplorerListView::renameDuplicates() {
    QPointer<ExplorerListView> self(this);
    const QString path = currentFolder_ ? currentFolder_->Path : QString();
    const QString fs = (currentFolder_ ? currentFolder_->Remote.value_or(QString()) : QString()) + QLatin1Char(':') + path;
    co_await API::dedupeWithCoreCommand(fs);
    if (!self) co_return;
    snack_bar::show(this, AppLocalizations::of(this).renameDuplicatesExecuted(), 4000, QColor(0xFF, 0x98, 0x00));
    if (self->currentFolder_ && self->currentFolder_->Path == path) co_await self->loadListChildren(self->sort_);
}
