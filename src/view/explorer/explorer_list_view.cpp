/*
 * Shows the children of one folder as a table with check boxes, rectangle selection, a context
 * menu and drag and drop. FileTable translates mouse and drag events into calls on
 * ExplorerListView, which holds the folder, the selection, the sort and the visible page. Opening,
 * sorting and reloading all run through loadListChildren(), which lists the folder, prepares the
 * rows on a worker thread and fills the model; a generation counter discards loads that a newer
 * one has overtaken. Changes to selectedItems_ must be followed by selectionUpdated(), which
 * brings the model and the view up to date. Work on the files goes to FileOperation, the clipboard
 * or the callbacks in in_.actions.
 */
#include "view/explorer/explorer_list_view.h"

#include <QApplication>
#include <QCoroFuture>
#include <QEvent>
#include <QFrame>
#include <QTimer>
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
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrentRun>
#include <algorithm>
#include <array>
#include <utility>

#include "base/task.h"
#include "controller/connection_controller.h"
#include "controller/api.h"
#include "controller/file_operation.h"
#include "controller/job_runner.h"
#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/drag_target_provider.h"
#include "controller/provider/file_item_provider.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "util/cut_copy_paste.h"
#include "util/dprint.h"
#include "util/common.h"
#include "util/explorer_common.h"
#include "util/rclone_path.h"
#include "util/file_size_formatter.h"
#include "util/ui/dlg_util.h"
#include "util/visible_name.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/snack_bar.h"
#include "view/explorer/drag_feedback.h"
#include "view/explorer/drag_selection_painter.h"
#include "view/explorer/explorer_icons.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/file_list_columns.h"

namespace {
constexpr int kRowIconSize = 20;
// A right press opens the menu of the empty area after this delay, unless a release on a row stops
// the timer first.
constexpr int kRightClickMenuDelayMs = 400;
constexpr int kNameGap = 10;

// The special rows stand for folders rather than children, so range, rectangle and select-all
// selection leave them out.
bool isDot(const FileItem& item) { return item.Name == QLatin1String(".") || item.Name == QLatin1String(".."); }

// The name cell: check box, icon, a gap and the name on the selection tint.
class NameDelegate : public QStyledItemDelegate {
public:
    NameDelegate(ExplorerListView* list) : QStyledItemDelegate(list), list_(list) {}

    // A square of 16 pixels, centred in height: in a cell 40 pixels high it starts 12 below the
    // top. Painting and both hit tests in FileTable use this one function, which keeps the visible
    // box and the clickable box together.
    static QRect checkBoxRect(const QRect& cell) {
        return QRect(cell.left() + 4, cell.top() + (cell.height() - 16) / 2, 16, 16);
    }

    // Paints the whole cell without the base class and reads the entry straight from the model.
    // The offsets used here are repeated in nameRight(), so both must change together.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const FileItemRef item = list_->model()->entry(index.row());
        if (!item) return;
        const QRect cell = option.rect;
        const AppTheme& theme = app_theme::current();
        QStyleOptionButton box;
        box.rect = checkBoxRect(cell);
        box.state = QStyle::State_Enabled;
        // The box of the first row stands for the whole list and has three states; the other boxes
        // show the state of their own entry.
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
        const QRect iconRect(cell.left() + FileTable::kCheckBoxWidth + 4, cell.top() + (cell.height() - kRowIconSize) / 2,
                             kRowIconSize, kRowIconSize);
        // A pixmap of 40 pixels is drawn into a rectangle of 20, which keeps the icon sharp on
        // scaled displays.
        p->drawPixmap(iconRect, explorer_icons::pixmap(explorer_icons::glyphForIconName(icon.name), kRowIconSize * 2,
                                                       QColor::fromRgba(icon.argb)));
        const int textLeft = iconRect.right() + 1 + kNameGap;
        const QFontMetrics fm(option.font);
        // The name is shortened to the room left in the cell. The lower bound of 0 matters when
        // the user has made the column narrower than the check box and icon.
        const QString text = fm.elidedText(item->Name, Qt::ElideRight, qMax(0, cell.right() - textLeft - 4));
        const QRect textRect(textLeft, cell.top(), fm.horizontalAdvance(text) + 8, cell.height());
        if (index.row() > 0 && list_->model()->isSelected(item.get()))
            p->fillRect(textRect.adjusted(0, 4, 0, -4), app_theme::withAlpha(theme.colors.primary, 100));
        p->setPen(theme.colors.onSurface);
        p->drawText(textRect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    // Where the name text of a row ends (a press on it drags the entry).
    static int nameRight(const QRect& cell, const QFont& font, const QString& name) {
        // Adds up the same parts as paint(): check box, 4 pixels, icon, gap, text and 8 pixels of
        // padding. It measures the full name, so for a name that paint() shortens the result can
        // lie beyond the cell.
        return cell.left() + FileTable::kCheckBoxWidth + 4 + kRowIconSize + kNameGap +
               QFontMetrics(font).horizontalAdvance(name) + 8;
    }

private:
    ExplorerListView* list_;
};

// The press that may become a rectangle or an entry drag.
struct PressState {
    // In viewport coordinates, like the positions that indexAt() and the box selection take.
    QPoint pos;
    // Stays -1 for a press below the last row, which mouseReleaseEvent() then does not treat as a
    // tap.
    int row = -1;
    bool onName = false;
    // Set once the pointer has passed the drag distance; from then on the release is no tap, even
    // if the pointer comes back.
    bool moved = false;
    bool handled = false;  // a check box took it
};
// Holds the current left press of each table, from the press until the release or the start of an
// entry drag. The table's address serves only as a key.
QHash<const FileTable*, PressState>& presses() {
    static QHash<const FileTable*, PressState> map;
    return map;
}
}  // namespace

// ---- the table

FileTable::FileTable(ExplorerListView* list) : QTableView(list), list_(list) {
    setObjectName(QStringLiteral("fileTable"));
    // Qt's own selection is switched off because the list keeps the selected entries itself; with
    // both active, two different selections could show.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // onTablePress() and moveBoxSelection() add the scroll bar's value to a y position. That works
    // only while the bar counts pixels; when scrolling by item it would count rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A click gives the table the keyboard focus (out of the path field, for instance).
    setFocusPolicy(Qt::ClickFocus);
    verticalHeader()->hide();
    // Rows must keep one height, since the selection code finds a row by dividing by kRowHeight.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(kRowHeight);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    viewport()->setCursor(Qt::PointingHandCursor);
    // Columns wider than the view: the thumb of the sideways scroll bar stays, so that the user sees that
    // there is more to the right (the theme shows thumbs only while a view scrolls).
    horizontalScrollBar()->setProperty("alwaysShown", true);
}

// Only a check box acts at once. Any other left press is recorded, and the move or release that
// follows decides whether it was a tap, a rectangle or an entry drag. The base class is not
// called, so its own press handling stays out of the way.
void FileTable::mousePressEvent(QMouseEvent* event) {
    // The shared key state and the event's own modifiers are joined, so Ctrl counts when either of
    // them reports it.
    const bool ctrl = isCtrlPressed || (event->modifiers() & Qt::ControlModifier);
    if (event->button() == Qt::RightButton) {
        list_->onRightPress(event->globalPosition().toPoint());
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
        // The clickable area is larger than the drawn box: 4 pixels more at each side and 8 above
        // and below turn 16 x 16 into 24 x 32. mouseDoubleClickEvent() has to use the same
        // margins.
        if (NameDelegate::checkBoxRect(cell).adjusted(-4, -8, 4, 8).contains(press.pos)) {
            press.handled = true;
            if (index.row() == 0) list_->onSelectAllClicked();
            else list_->toggleRowCheckBox(index.row());
        } else if (index.row() > 0) {
            const FileItemRef item = list_->model()->entry(index.row());
            // Only a press on the name can start an entry drag; one to the right of it, or in
            // another column, starts a rectangle. The special first row never gets here.
            press.onName = item && press.pos.x() < NameDelegate::nameRight(cell, font(), item->Name);
        }
    }
    // Replaces a record left by an earlier press whose release did not arrive.
    presses().insert(this, press);
}

// The first move beyond the drag distance settles what the press becomes; later moves only stretch
// the rectangle.
void FileTable::mouseMoveEvent(QMouseEvent* event) {
    auto it = presses().find(this);
    if (it == presses().end() || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint pos = event->position().toPoint();
    // The distance is the sum of both axes. With a drag distance of 10, a move by (6, 3) is still
    // a click and one by (6, 4) starts the drag.
    if (!it->moved && (pos - it->pos).manhattanLength() < QApplication::startDragDistance()) return;
    if (it->handled) return;
    if (!it->moved) {
        it->moved = true;
        if (it->onName) {
            const int row = it->row;
            // The record goes before the callback runs: the iterator is not needed any more, and a
            // release that arrives after the drag finds no press and cannot count as a tap.
            presses().erase(it);
            if (list_->onStartEntryDrag) list_->onStartEntryDrag(list_, row);
            return;
        }
        // The rectangle starts where the button went down, not where the drag distance was passed.
        list_->beginBoxSelection(it->pos);
    }
    list_->moveBoxSelection(pos);
}

void FileTable::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(event->position().toPoint());
        // Over empty space the timer started by the press keeps running and opens the menu of the
        // empty area.
        if (at.isValid()) list_->onRightReleaseOnRow(at.row(), event->globalPosition().toPoint());
        return;
    }
    const auto it = presses().find(this);
    if (it == presses().end()) return;
    // Copied first, because erase() invalidates the iterator.
    const PressState press = *it;
    presses().erase(it);
    if (list_->isBoxSelecting()) {
        list_->endBoxSelection();
        return;
    }
    // A tap needs a press and a release on the same row with no drag between them and no check box
    // involved. This test follows the rectangle's, whose press is marked as moved as well.
    if (press.handled || press.moved || press.row < 0) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() != press.row) return;
    const bool ctrl = isCtrlPressed || (event->modifiers() & Qt::ControlModifier);
    const bool shift = isShiftPressed || (event->modifiers() & Qt::ShiftModifier);
    list_->onDataRowSingleTap(press.row, ctrl, shift);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(). No press is
// recorded for it, so the second release makes no further tap.
void FileTable::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        // Two quick clicks on a check box must not open the folder or download the file.
        if (index.column() == 0 && NameDelegate::checkBoxRect(visualRect(index)).adjusted(-4, -8, 4, 8).contains(
                                       event->position().toPoint()))
            return;
        list_->onDataRowDoubleTap(index.row());
    }
}

void FileTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    list_->layoutColumns();
}

void FileTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (list_->isBoxSelecting() && list_->dragStart() && list_->dragEnd()) {
        // A scroll area draws its content on the viewport, not on the widget itself. Painting
        // after the base class puts the rectangle on top of the rows.
        QPainter p(viewport());
        DragSelectionPainter(*list_->dragStart(), *list_->dragEnd()).paint(p);
    }
}

// Accepting the enter event is what makes Qt send the move events. Whether the place under the
// pointer takes the drop is decided there, row by row.
void FileTable::dragEnterEvent(QDragEnterEvent* event) {
    if (list_->dragEntered(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void FileTable::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (DragFeedback* label = DragFeedback::current()) label->takeControlKey(event->modifiers() & Qt::ControlModifier);
    // A row of -1 stands for the space below the last row, where only the current folder can be
    // the target.
    if (list_->dragMovedOver(event->mimeData(), index.isValid() ? index.row() : -1)) event->acceptProposedAction();
    else event->ignore();
}

void FileTable::dragLeaveEvent(QDragLeaveEvent* event) {
    list_->dragLeft();
    QTableView::dragLeaveEvent(event);
}

void FileTable::dropEvent(QDropEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Copy or move follows the keyboard as the drop event found it, the state the drag label showed.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (list_->handleDrop(event->mimeData(), index.isValid() ? index.row() : -1, ctrl)) event->acceptProposedAction();
    else event->ignore();
}

// ---- dragging entries

namespace {
// The entries of the last drag that this process started, with the token that its data carries: a drop of
// that drag takes these very entries; a drop whose data comes from another process takes the entries written
// in the data.
struct LastDrag {
    QList<FileItemRef> entries;
    QString token;
};
LastDrag& lastDrag() {
    static LastDrag drag;
    return drag;
}

// The process id tells apart windows of different processes, the counter the drags within one
// process: process 4321 gives "4321:1", then "4321:2".
QString newDragToken() {
    static quint64 counter = 0;
    return QString::number(QCoreApplication::applicationPid()) + QLatin1Char(':') + QString::number(++counter);
}

// An entry without a remote is written with an empty one, and the ID is left out; entryFromJson()
// sets it from the path again.
Json entryJson(const FileItem& e) {
    return Json{{"Remote", e.Remote.value_or(QString()).toStdString()},
                {"Path", e.Path.toStdString()},
                {"Name", e.Name.toStdString()},
                {"IsDir", e.IsDir},
                {"Size", e.Size},
                {"ModTime", e.ModTime.toStdString()},
                {"MimeType", e.MimeType.toStdString()}};
}

// Reads with tolerance, as the data may come from another process: a missing field or one of the
// wrong type becomes empty, false or -1. The result is null only when the value is no object or
// names neither a path nor a remote.
FileItemRef entryFromJson(const Json& j) {
    if (!j.is_object()) return nullptr;
    const auto text = [&j](const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    auto e = std::make_shared<FileItem>();
    e->Remote = text("Remote");
    e->Path = text("Path");
    e->Name = text("Name");
    e->ModTime = text("ModTime");
    e->MimeType = text("MimeType");
    e->ID = e->Path;
    const auto dir = j.find("IsDir");
    e->IsDir = dir != j.end() && dir->is_boolean() && dir->get<bool>();
    const auto size = j.find("Size");
    e->Size = size != j.end() && size->is_number_integer() ? size->get<qint64>() : -1;
    // Falls back to the last part of the path: "docs/a.txt" gives "a.txt".
    if (e->Name.isEmpty()) e->Name = e->Path.section(QLatin1Char('/'), -1);
    // An empty path with a remote is valid and means the root of that remote. Remote always holds
    // a value here, since text() returned a string for it, so it can be dereferenced.
    if (e->Path.isEmpty() && e->Remote->isEmpty()) return nullptr;
    return e;
}
}  // namespace

const char* const ExplorerListView::kEntriesMime = "application/x-tidewell-explorer-entries";

// Keeps the entries in lastDrag() and writes them into the data as well, so that entriesOf() can
// use either. Each call replaces the remembered drag, which leaves only the newest data with a
// matching token. The entries must not be null, and the returned object belongs to the caller.
QMimeData* ExplorerListView::makeEntriesMimeData(const QList<FileItemRef>& entries) {
    LastDrag& last = lastDrag();
    last.entries = entries;
    last.token = newDragToken();
    Json list = Json::array();
    for (const FileItemRef& e : entries) list.push_back(entryJson(*e));
    const Json payload{{"origin", last.token.toStdString()},
                       {"connection", ConnectionController::instance().selectedConnectionInfo().toStdString()},
                       {"entries", list}};
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kEntriesMime), QByteArray::fromStdString(payload.dump()));
    return mime;
}

// Data that cannot be read, or that names no connection, does not count as foreign; entriesOf()
// judges it further.
bool ExplorerListView::isFromAnotherConnection(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(QLatin1String(kEntriesMime))) return false;
    // With exceptions switched off, broken text gives a discarded value instead of throwing, and
    // the is_object() test below catches it.
    const Json payload = Json::parse(mime->data(QLatin1String(kEntriesMime)).toStdString(), nullptr, false);
    if (!payload.is_object()) return false;
    const auto connection = payload.find("connection");
    return connection != payload.end() && connection->is_string() &&
           QString::fromStdString(connection->get<std::string>()) != ConnectionController::instance().selectedConnectionInfo();
}

void ExplorerListView::showForeignDropRefused(QWidget* context) {
    snack_bar::show(context, AppLocalizations::of(context).dropFromAnotherConnection(), 5000,
                    app_theme::current().colors.error);
}

// Returns the very objects of the drag when the token matches, so they are still the same pointers
// that the lists hold. Otherwise it builds new entries from the data. An empty list means that
// there is nothing to drop.
QList<FileItemRef> ExplorerListView::entriesOf(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(QLatin1String(kEntriesMime))) return {};
    if (isFromAnotherConnection(mime)) return {};
    const Json payload = Json::parse(mime->data(QLatin1String(kEntriesMime)).toStdString(), nullptr, false);
    if (!payload.is_object()) return {};
    const auto origin = payload.find("origin");
    // Until the first drag of this process the remembered token is empty; without the isEmpty()
    // test, data with an empty origin would match it and yield no entries.
    if (origin != payload.end() && origin->is_string() && !lastDrag().token.isEmpty() &&
        QString::fromStdString(origin->get<std::string>()) == lastDrag().token)
        return lastDrag().entries;
    QList<FileItemRef> entries;
    const auto list = payload.find("entries");
    if (list == payload.end() || !list->is_array()) return {};
    for (const Json& j : *list) {
        FileItemRef e = entryFromJson(j);
        // One unreadable entry refuses the whole drop, so a part of the dragged files is never
        // handled alone.
        if (!e) return {};
        entries << e;
    }
    return entries;
}

// Finds the folder that would take the drop, or null when it is refused. dragMovedOver() and
// handleDrop() both ask here, so the frame shown during the drag and the drop itself follow the
// same rule.
FileItemRef ExplorerListView::dropFolderFor(const QMimeData* mime, int row) const {
    if (!mime || !currentFolder_) return nullptr;
    if (mime->hasFormat(QLatin1String(kEntriesMime))) {
        const QList<FileItemRef> dragged = entriesOf(mime);
        if (dragged.isEmpty()) return nullptr;
        // The row's folder is asked first; a file row, the special row or a folder that refuses leaves the
        // drop to the table area, the current folder.
        const FileItemRef entry = row > 0 ? model_->entry(row) : nullptr;
        if (entry && entry->IsDir && explorer_common::checkDropAcceptance(dragged, entry)) return entry;
        return explorer_common::checkDropAcceptance(dragged, currentFolder_) ? currentFolder_ : nullptr;
    }
    // Files from the desktop go into the current folder, whatever row is under the pointer.
    if (mime->hasUrls() && isTabSelected()) {
        // One local file is enough to accept. With a web link and a local file together the drop
        // is taken, and handleDrop() passes on only the file.
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) return currentFolder_;
    }
    return nullptr;
}

// Dragged entries get no frame yet, because their target depends on the row, which arrives with
// the first move. Local files go to the current folder whatever the row is, so their frame can
// show at once.
bool ExplorerListView::dragEntered(const QMimeData* mime) {
    if (!mime) return false;
    const bool entries = mime->hasFormat(QLatin1String(kEntriesMime));
    if (!entries && !(mime->hasUrls() && isTabSelected())) return false;
    if (!entries) setDragState(true, dropFolderFor(mime, -1) != nullptr);
    return true;
}

bool ExplorerListView::dragMovedOver(const QMimeData* mime, int row) {
    const FileItemRef folder = dropFolderFor(mime, row);
    setDragState(true, folder != nullptr);
    // the drag label names the folder that would take the drop
    if (scope_ && mime && mime->hasFormat(QLatin1String(kEntriesMime))) scope_->read(dragTargetProvider)->set(folder);
    return folder != nullptr;
}

// Takes back both traces of the drag: the frame of this list and the target folder that the drag
// label names.
void ExplorerListView::dragLeft() {
    setDragState(false, false);
    if (scope_) scope_->read(dragTargetProvider)->set(nullptr);
}

void ExplorerListView::setDragState(bool over, bool accepted) {
    isDragOver_ = over;
    isDropAccepted_ = accepted;
    updateFrame();
}

bool ExplorerListView::handleDrop(const QMimeData* mime, int row, bool ctrl) {
    // Asked before anything else: dropFolderFor() would also refuse such data, but without telling
    // the user why.
    if (isFromAnotherConnection(mime)) {
        setDragState(false, false);
        showForeignDropRefused(this);
        return false;
    }
    const FileItemRef folder = dropFolderFor(mime, row);
    // A drop is not followed by a leave event, so the frame has to be reset here. This happens
    // before the test for a folder, so that a refused drop clears it too.
    setDragState(false, false);
    // A folder also proves that mime is not null, because dropFolderFor() returns null without it;
    // the code below relies on that.
    if (!folder) return false;
    if (mime->hasFormat(QLatin1String(kEntriesMime))) {
        const QList<FileItemRef> items = entriesOf(mime);
        if (in_.actions.onDrop) in_.actions.onDrop(items, folder, ctrl, {});
        return true;
    }
    QStringList paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (in_.actions.onDropLocalFiles) in_.actions.onDropLocalFiles(paths, folder);
    return true;
}

// A running drag goes before a waiting copy. While a copy waits for its paste, only the list under
// the pointer shows the green frame.
QString ExplorerListView::frameState() const {
    if (isDragOver_) return isDropAccepted_ ? QStringLiteral("accept") : QStringLiteral("refuse");
    const bool waiting = scope_ && scope_->read(copyCutPasteStateProvider)->state().isCopyWaiting;
    return waiting && isMouseInside_ ? QStringLiteral("accept") : QStringLiteral("none");
}

void ExplorerListView::updateFrame() {
    const QString state = frameState();
    const QColor color = state == QLatin1String("accept")   ? QColor(0x43, 0xA0, 0x47)
                         : state == QLatin1String("refuse") ? app_theme::current().colors.error
                                                            : QColor(Qt::transparent);
    // The alpha has to be written out: without it, transparent would become #000000 and draw a
    // black border.
    const QString sheet = QStringLiteral("#fileListFrame { border: 2px solid %1; }").arg(color.name(QColor::HexArgb));
    // Runs on every drag move, and setting a style sheet restyles the widgets below the frame, so
    // an unchanged sheet is skipped.
    if (frame_->styleSheet() != sheet) frame_->setStyleSheet(sheet);
}

// ---- the list

ExplorerListView::ExplorerListView(StateScope* scope, Inputs inputs, QWidget* parent)
    : QWidget(parent), scope_(scope), in_(std::move(inputs)) {
    setObjectName(QStringLiteral("explorerListView"));
    currentRemoteItem_ = in_.remoteItem;
    currentFolder_ = in_.selectedFolder;

    model_ = new FileListModel(this);
    // refreshPage() picks the pages by index, so they must be added in this order: progress,
    // message, table.
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    auto* progressPage = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressPage);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("listProgress"));
    // An empty range turns the bar into a busy indicator, as the length of a listing is not known
    // beforehand.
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
    noFiles_->setWordWrap(true);  // an engine's reason for a failed listing is often longer than a panel is wide
    // Needed for the window colour that buildColumns() puts into the label's palette to show.
    noFiles_->setAutoFillBackground(true);
    // On this page the table is hidden, so the label has to report right clicks in its place.
    noFiles_->installEventFilter(this);
    pages_->addWidget(noFiles_);
    rightClickTimer_ = new QTimer(this);
    rightClickTimer_->setSingleShot(true);
    rightClickTimer_->setInterval(kRightClickMenuDelayMs);
    // Row -1 asks for the menu of the empty area, at the position kept from the press.
    connect(rightClickTimer_, &QTimer::timeout, this, [this] { openContextMenu(-1, rightPressPos_); });

    auto* content = new QFrame;
    content->setObjectName(QStringLiteral("fileListFrame"));
    frame_ = content;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(2, 2, 2, 2);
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
    // In a narrow panel the line breaks in two rather than losing its end.
    summary_->setWordWrap(true);
    summaryLayout->addWidget(summary_, 1);
    // The list is read at the time of the click, so the dialog shows the duplicates of the latest
    // listing.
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
    // A border the user drags: the new width is kept when the button is let go (below).
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // layoutColumns() resizes sections too and triggers the same signal. The flag keeps those
        // widths from being stored as the user's choice.
        if (!layingOutColumns_ && column >= 0 && column < FileListColumns::kColumns) draggedWidths_[column] = width;
    });
    header->viewport()->installEventFilter(this);
    table_->viewport()->installEventFilter(this);
    if (scope_)
        connect(scope_->read(fileListColumnsProvider), &FileListColumns::widthsChanged, this, [this](int panel) {
            // The widths belong to a panel, so a change in another panel does not concern this
            // list.
            if (panel == in_.panelIndex) layoutColumns();
        });
    // The texts follow the chosen language; the widths the user gave the columns stay.
    LocalizationScope::follow(this, [this](const AppLocalizations& l) {
        model_->setHeaderTexts({l.name(), l.dateModified(), l.type(), l.size()});
        model_->setFolderText(l.folder());
        table_->viewport()->update();
        duplicatesButton_->setText(l.duplicateNamesFound());
        refreshPage();  // the summary and the empty page's text
        layoutColumns();
    });
    buildColumns();
    refreshPage();
    table_->setAcceptDrops(true);
    table_->viewport()->setAcceptDrops(true);
    table_->setDragDropMode(QAbstractItemView::DragDrop);
    onStartEntryDrag = [](ExplorerListView* list, int row) {
        // The model may have changed since the press, so the row can be gone.
        const FileItemRef e = list->model()->entry(row);
        if (!e) return;
        // The selection goes when there is one, whether or not it holds the dragged row; else the row alone.
        const QList<FileItemRef> dragged = list->selectedItems().isEmpty() ? QList<FileItemRef>{e} : list->selectedItems();
        auto* drag = new QDrag(list);
        drag->setMimeData(makeEntriesMimeData(dragged));
        const bool ctrl = (list->scope() && list->scope()->read(ctrlKeyDownProvider)->state()) ||
                          (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
        DragFeedback::runDrag(drag, list->scope(), e, list->currentFolder(), ctrl);
    };
    if (scope_)
        connect(scope_->read(copyCutPasteStateProvider), &NotifierBase::stateChanged, this, [this] {
            // Both depend on the copy state: the frame shows a waiting copy, and a key press
            // reported by the state is taken if the pointer is over this list.
            updateFrame();
            takeClipboardKeys();
        });
    updateFrame();
    // This has to come last: a QCoro task runs at once up to its first suspension, and
    // loadListChildren() uses the model, the pages and the labels before that point.
    task::startDetached(loadListChildren(), "file list: listing");
}

void ExplorerListView::enterEvent(QEnterEvent* event) {
    isMouseInside_ = true;
    updateFrame();
    // A key press that no pane took yet is taken by the first list the pointer enters.
    takeClipboardKeys();
    QWidget::enterEvent(event);
}

void ExplorerListView::leaveEvent(QEvent* event) {
    isMouseInside_ = false;
    updateFrame();
    QWidget::leaveEvent(event);
}

// Watches three widgets that are not subclassed for it: the table's viewport for its width, the
// header for the end of a column drag and the empty page for right clicks. table_ is tested first,
// because the label's filter is installed before the table exists.
bool ExplorerListView::eventFilter(QObject* watched, QEvent* event) {
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) layoutColumns();
    if (table_ && watched == table_->horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // After the header has taken the release: the widths the user dragged hold for the panel's lists.
        QMetaObject::invokeMethod(this, &ExplorerListView::keepDraggedWidths, Qt::QueuedConnection);
    }
    if (watched == noFiles_ && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            onRightPress(press->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Keeps the position because the menu opens later, and starts the delay afresh if it was already
// running.
void ExplorerListView::onRightPress(QPoint globalPos) {
    rightPressPos_ = globalPos;
    rightClickTimer_->start();
}

void ExplorerListView::onRightReleaseOnRow(int row, QPoint globalPos) {
    // Stopped for any row, the special one included; otherwise a second menu, that of the empty
    // area, would open after the row's.
    rightClickTimer_->stop();
    // The special first row has no menu.
    if (row > 0 && model_->entry(row)) openContextMenu(row, globalPos);
}

// Runs on each change of the copy state and when the pointer enters. The list under the pointer
// acts on the key press and resets it, so that no other list acts on it again.
void ExplorerListView::takeClipboardKeys() {
    if (!scope_) return;
    CopyCutPasteStateNotifier* keys = scope_->read(copyCutPasteStateProvider);
    // A copy, so the calls to resetState() below do not change what is being tested.
    const CopyCutPasteState state = keys->state();
    if (!(state.isCopyPressed || state.isCutPressed || state.isPastePressed)) return;
    // underMouse() also covers a pointer that was already over the list without an enter event.
    if (!(isMouseInside_ || underMouse()) || !isVisible()) return;
    if (state.isCopyPressed || state.isCutPressed) {
        // Nothing selected: the clipboard stays as it was and the key press is used up.
        if (selectedItems_.isEmpty()) {
            keys->resetState();
            return;
        }
        if (state.isCutPressed) cutSelectedItems();
        else copySelectedItems();
        keys->resetState();
        // Comes after the reset: the key press is used up, and from now on the lists show that a
        // copy waits for its paste.
        keys->setCopyWaiting();
    } else {
        pasteItems();
        keys->resetState();
    }
}

// Differs from cutting only by the flag given to setItems(). Called with nothing selected, both
// would leave the clipboard empty; takeClipboardKeys() returns before that can happen.
void ExplorerListView::copySelectedItems() {
    CutCopyPaste::clearItems();
    if (!selectedItems_.isEmpty()) CutCopyPaste::setItems(selectedItems_, false);
}

void ExplorerListView::cutSelectedItems() {
    CutCopyPaste::clearItems();
    if (!selectedItems_.isEmpty()) CutCopyPaste::setItems(selectedItems_, true);
}

void ExplorerListView::pasteItems() {
    if (!CutCopyPaste::hasItems() || !currentFolder_) return;
    // value(0) gives null for an empty selection, so the target becomes the current folder. With
    // entries selected only the first one counts: a folder there takes the paste, a file there
    // does not.
    const FileItemRef first = selectedItems_.value(0);
    const FileItemRef target = first && first->IsDir ? first : currentFolder_;
    // A paste where a drop would be refused leaves the clipboard as it is.
    if (!explorer_common::checkDropAcceptance(CutCopyPaste::items(), target)) return;
    // The same way as a drop, with its confirmation; the clipboard's mode decides between copy and move.
    if (in_.actions.onDrop)
        in_.actions.onDrop(CutCopyPaste::items(), target, isCtrlPressed, {.isKeyPaste = true, .isCut = CutCopyPaste::isCut});
    // Emptied after the entries have been handed over, for a copy as well as a cut, so one key
    // copy serves one key paste.
    CutCopyPaste::clearItems();
}

// The actions work on copies of the selection, the folder and the callbacks made here, so a
// selection that changes while the menu is open does not alter what they do. Those that need the
// list itself hold a QPointer and test it first.
QMenu* ExplorerListView::openContextMenu(int row, QPoint globalPos) {
    const AppLocalizations& l = AppLocalizations::of(this);
    // E: the row's entry (none on the empty area); S: the selection, which a right click leaves as it is.
    const FileItemRef entry = row > 0 ? model_->entry(row) : nullptr;
    const QList<FileItemRef> selection = selectedItems_;
    // The selection goes before the clicked row. With A and B selected, a right click on C offers
    // download, cut, copy and delete for A and B, while rename and the public link concern C.
    const QList<FileItemRef> items = !selection.isEmpty() ? selection : entry ? QList<FileItemRef>{entry} : QList<FileItemRef>{};
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("fileListMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ExplorerListView> self(this);
    const ExplorerActions actions = in_.actions;
    const FileItemRef folder = currentFolder_;
    const QColor iconColor = app_theme::current().colors.icon;
    const auto add = [&](const QString& text, explorer_icons::Glyph glyph, const char* name, std::function<void()> run) {
        QAction* a = menu->addAction(explorer_icons::icon(glyph, iconColor), text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [run] { run(); });
    };
    using explorer_icons::Glyph;
    const int n = int(selection.size());
    const bool counted = n > 1;
    // A local folder needs no transfer to this computer, so upload and download are left out;
    // opening in the file manager is offered only there.
    const bool local = folder && rclone_path::isLocalFs(folder->Remote);
    const bool hasItems = !items.isEmpty();
    if (hasItems && !local)
        add(l.download(), Glyph::download, "download", [self, items] {
            if (self) FileOperation::downloadFilesLocalRclone(self->scope_, items);
        });
    if (!local)
        add(l.upload(), Glyph::upload, "upload", [self, folder] {
            if (self) task::startDetached(FileOperation::uploadFilesLocalRclone(self->scope_, folder), "upload");
        });
    if (hasItems) {
        add(counted ? l.cutMultipleItems(QString::number(n)) : l.cut(), Glyph::cut, "cut", [items] {
            CutCopyPaste::clearItems();
            CutCopyPaste::setItems(items, true);
        });
        add(counted ? l.copyMultipleItems(QString::number(n)) : l.copy(), Glyph::copy, "copy", [items] {
            CutCopyPaste::clearItems();
            CutCopyPaste::setItems(items, false);
        });
    }
    if (CutCopyPaste::hasItems()) {
        // A clicked folder takes the paste; on a file or the empty area it goes to the current
        // folder.
        const FileItemRef target = entry && entry->IsDir ? entry : folder;
        add(l.pasteMultipleItems(QString::number(CutCopyPaste::items().size())), Glyph::paste, "paste", [self, actions, target] {
            CutCopyPaste::toStringItems();
            if (actions.onPaste) actions.onPaste(target);
            // The callback may have led to the end of this list, hence the test before the
            // selection is cleared.
            if (self) self->setSelectedItems({});
        });
    }
    if (hasItems)
        add(counted ? l.deleteMultipleItems(QString::number(n)) : l.delete_(), Glyph::trash, "delete", [actions, items] {
            if (actions.onDelete) actions.onDelete(items);
        });
    // Only one entry can be renamed: the clicked one, or on the empty area the selection if it
    // holds exactly one.
    const FileItemRef renamed = entry ? entry : n == 1 ? selection.first() : nullptr;
    if (renamed)
        add(l.rename(), Glyph::edit, "rename", [actions, renamed] {
            if (actions.onRename) actions.onRename(renamed);
        });
    add(l.newFolder(), Glyph::newFolder, "newFolder", [actions, folder] {
        if (actions.onCreateDirectory) actions.onCreateDirectory(folder);
    });
    if (entry && local)
        add(l.openInFileManager(), Glyph::openInNew, "openInExplorer",
            [entry] { common::openInFileManager(entry->Remote.value_or(QString()), entry->Path); });
    add(l.reload(), Glyph::reload, "reload", [actions, folder] {
        if (actions.onReload) actions.onReload(folder);
    });
    // The first root item decides for the whole list. A feature that is not known yet counts as
    // absent, so the entry is left out.
    const RemoteItemRef first = in_.rootItems.value(0);
    if (first && first->getFeature().value_or(false))
        add(l.getPublicLink(), Glyph::link, "publicLink", [actions, entry] {
            // On the empty area there is no entry to link to.
            if (entry && actions.onGetPublicLink) actions.onGetPublicLink(entry);
        });
    // popup() does not wait for a choice. The menu outlives this call and deletes itself when it
    // closes, so the returned pointer is good only until then.
    menu->popup(globalPos);
    return menu;
}

ExplorerListView::~ExplorerListView() = default;

// Runs again on a palette change, because the label's background is a copy of the theme colour and
// would otherwise keep the old one.
void ExplorerListView::buildColumns() {
    auto* header = table_->horizontalHeader();
    header->setMinimumSectionSize(kMinColumnWidth);
    layoutColumns();
    const AppTheme& theme = app_theme::current();
    QPalette pal = noFiles_->palette();
    pal.setColor(QPalette::Window, theme.colors.surfaceContainer);
    noFiles_->setPalette(pal);
}

// Takes the largest of the common minimum, the header's own need and, for date and size, a sample
// text with padding. If the sample date measures 110 pixels, the date column needs at least 120.
int ExplorerListView::leastColumnWidth(int column) const {
    auto* header = table_->horizontalHeader();
    const QFontMetrics cells(table_->font());
    const int padding = 10;
    int least = qMax(kMinColumnWidth, header->sectionSizeHint(column));
    // A date and a size always show whole; a long type text is shortened.
    if (column == 1) least = qMax(least, cells.horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + padding);
    if (column == 3) least = qMax(least, cells.horizontalAdvance(QStringLiteral("999.9 MB")) + padding);
    return least;
}

// Without a scope there is no shared store, and the list keeps the widths for itself.
FileListColumns::Widths ExplorerListView::userColumnWidths() const {
    return scope_ ? scope_->read(fileListColumnsProvider)->widths(in_.panelIndex) : ownWidths_;
}

void ExplorerListView::keepDraggedWidths() {
    // Takes the widths and empties the member in one step, so the next release of the button
    // starts with no column marked.
    const FileListColumns::Widths dragged = std::exchange(draggedWidths_, {});
    // A release without a moved border, such as a click that sorts, changes nothing.
    if (std::none_of(dragged.begin(), dragged.end(), [](const std::optional<int>& w) { return w.has_value(); })) return;
    if (scope_) {
        scope_->read(fileListColumnsProvider)->setWidths(in_.panelIndex, dragged);  // lays out every list of the panel
        return;
    }
    for (int c = 0; c < FileListColumns::kColumns; ++c)
        if (dragged[c]) ownWidths_[c] = dragged[c];
    layoutColumns();
}

void ExplorerListView::layoutColumns() {
    // Name and Date Modified have their own widths, Type and Size share what the view has left (each at least
    // what its texts need); a width the user gave a column replaces its own. When the columns are wider than
    // the view, the table scrolls sideways.
    auto* header = table_->horizontalHeader();
    // The header may not have its sections yet; resizing needs all of them.
    if (header->count() < FileListColumns::kColumns) return;
    // Marks the resizes below as the layout's own and restores the previous value on leaving, also
    // when a call is nested.
    const QScopedValueRollback<bool> layingOut(layingOutColumns_, true);
    const FileListColumns::Widths set = userColumnWidths();
    std::array<int, FileListColumns::kColumns> widths{};
    QList<int> growing;
    int fixed = 0;
    for (int c = 0; c < FileListColumns::kColumns; ++c) {
        // A width the user chose is held only to the common minimum, so it may be smaller than the
        // texts need.
        if (set[c]) widths[c] = qMax(kMinColumnWidth, *set[c]);
        else if (c == 0) widths[c] = qMax(kNameWidth, leastColumnWidth(c));
        else if (c == 1) widths[c] = qMax(kDateModifiedWidth, leastColumnWidth(c));
        else {
            growing.append(c);
            continue;
        }
        fixed += widths[c];
    }
    // Becomes negative when the fixed columns are already wider than the view; the growing columns
    // then fall back to their least width.
    const int left = table_->viewport()->width() - fixed;
    for (int i = 0; i < growing.size(); ++i) {
        const int c = growing[i];
        // The last growing column also takes the remainder, so no pixel stays unused: 301 pixels
        // for two columns give 150 and 151. If the user has set one of them, the other gets the
        // whole rest.
        const int share = left / int(growing.size()) + (i == growing.size() - 1 ? left % int(growing.size()) : 0);
        widths[c] = qMax(leastColumnWidth(c), share);
    }
    // If the new widths change the viewport's size, its resize event calls this method again.
    // Widths that already fit are skipped, so that repeat has nothing to do.
    for (int c = 0; c < FileListColumns::kColumns; ++c)
        if (header->sectionSize(c) != widths[c]) header->resizeSection(c, widths[c]);
}

void ExplorerListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) buildColumns();
    QWidget::changeEvent(event);
}

// Loading goes before failure and failure before an empty result. Since loading wins, an old error
// does not show while a new attempt runs.
void ExplorerListView::refreshPage() {
    if (isLoading_) pages_->setCurrentIndex(0);
    else if (loadFailed_ || model_->rowCount() == 0) pages_->setCurrentIndex(1);
    else pages_->setCurrentIndex(2);
    const AppLocalizations& l = AppLocalizations::of(this);
    noFiles_->setText(loadFailed_ && !isLoading_ ? l.failedToLoadData(loadError_) : l.noFilesFound());
    summary_->setText(summaryText());
    duplicatesButton_->setVisible(!duplicateNames_.isEmpty());
}

QString ExplorerListView::summaryText() const {
    const AppLocalizations& l = AppLocalizations::of(this);
    return l.nFiles(numFiles_) + QStringLiteral(", ") + l.nFolders(numFolders_) + QStringLiteral(", ") +
           l.totalFileSize() + QStringLiteral(": ") + FileSizeFormatter::readableFileSize(totalSize_);
}

// Each call starts a new load and makes the running ones obsolete. The old rows go at once and the
// progress page shows. After every suspension the list may be gone or a newer load may have begun,
// so both are tested before a member is touched.
QCoro::Task<void> ExplorerListView::loadListChildren(std::optional<ListSort> sort) {
    // The number of this load. If the user opens folder A as load 1 and then B as load 2, the
    // answer for A finds generation_ at 2 and is dropped, even when it arrives last.
    const quint64 generation = ++generation_;
    sort_ = sort;
    isLoading_ = true;
    model_->clear();
    refreshPage();
    QPointer<ExplorerListView> self(this);
    // The members can point to another folder by the time the listing returns, so the load works
    // with the pair it started with.
    const FileItemRef folder = currentFolder_;
    const RemoteItemRef remote = currentRemoteItem_;
    QString error;
    loadFailed_ = false;
    try {
        file_item_provider::Listing listed = co_await file_item_provider::listChildFileItems(folder, false, {});
        // self comes first in the test: generation_ must not be read once the list is destroyed.
        if (!self || generation != generation_) co_return;
        // A listing reported as failed shows its reason on the message page, whereas an exception
        // ends in the catch below and shows as a snack bar.
        loadFailed_ = listed.failed;
        loadError_ = listed.error.value_or(QString());
        QList<FileItemRef> listing = std::move(listed.items);
        // The worker gets a copy by value, because the window's thread can change the shared
        // folder object meanwhile; opening "..", for example, rewrites the name of an entry.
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
        // Sorting keeps the selection, so its marks have to be set on the rows just handed over.
        model_->setSelected(selectedItems_);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Tested again because an exception skips the tests above; without it, the error of an
    // overtaken load would end the progress display of the newer one.
    if (!self || generation != generation_) co_return;
    isLoading_ = false;
    refreshPage();
    if (!error.isEmpty())
        snack_bar::show(this, AppLocalizations::of(this).failedToLoadData(error), 5000, app_theme::current().colors.error);
    // Sent after a failure too, but not for a load that has been overtaken.
    emit loadingCompleted();
}

// Clears the selection before loading, unlike a sort, and keeps the current sort.
void ExplorerListView::reloadRequired(const QString& path) {
    // The current folder is the explorer view's folder object, shared with the tree and the path bar: a
    // reload of another folder must not rewrite it, and the list keeps what it shows.
    if (currentFolder_ && currentFolder_->Path != path) return;
    selectedItems_ = {};
    selectionUpdated();
    task::startDetached(loadListChildren(sort_), "file list: reload");
}

// Only switches to the progress page. The flag is cleared at the end of loadListChildren(), so a
// load has to follow.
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
    // Clicking a folder already sets currentFolder_ to it. When the same folder then arrives here,
    // a comparison with currentFolder_ would find no change and skip the load; in_.selectedFolder
    // still holds the previous folder, so the change is seen.
    const FileItemRef oldFolder = std::exchange(in_.selectedFolder, folder);
    currentRemoteItem_ = std::move(remote);
    const bool sameRemote = currentRemoteItem_ && oldRemote && *currentRemoteItem_ == *oldRemote;
    // The same folder handed over again keeps the rows, the selection and currentFolder_. If a
    // remote or folder is missing on either side, it counts as a change and the list loads.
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

// The single way for a changed selection to reach the outside. The whole viewport is repainted,
// since the box in the first row depends on all entries and not just on the one that changed.
void ExplorerListView::selectionUpdated() {
    model_->setSelected(selectedItems_);
    table_->viewport()->update();
    emit selectionChanged();
}

// A plain click selects the entry alone, or clears the selection if it was the only one selected.
// Ctrl adds or removes it, and Shift selects the range from the anchor. Ctrl is tested first and
// therefore wins when both are held.
void ExplorerListView::onDataRowSingleTap(int row, bool ctrl, bool shift) {
    const FileItemRef item = model_->entry(row);
    if (!item) return;
    if (item->IsDir && item->Name == QLatin1String("..")) {
        // The entry itself becomes the current folder, so it needs its real name instead of "..":
        // the path "a/b" gives "b".
        item->Name = item->Path.section(QLatin1Char('/'), -1);
        currentFolder_ = item;
        if (in_.onFolderSelected) in_.onFolderSelected(item);
        return;
    }
    if (item->Name == QLatin1String(".")) return;
    if (ctrl) {
        // removeOne() returns false when the entry was not selected, and only then is it added.
        if (!selectedItems_.removeOne(item)) selectedItems_.append(item);
    } else if (shift) {
        // Without an earlier plain click there is no start for a range, and the selection stays as
        // it is.
        if (!anchorIndex_) return;
        const int last = int(model_->rows().size()) - 1;
        // The anchor can date from a longer listing. An anchor of 9 in a list whose last row is 4
        // becomes 4.
        const int a = qBound(0, *anchorIndex_, last);
        QList<FileItemRef> range;
        // Works in both directions: anchor 5 and a click on row 2 select rows 2 to 5.
        for (int i = qMin(a, row); i <= qMax(a, row); ++i) {
            const FileItemRef e = model_->entry(i);
            if (e && !isDot(*e) && !range.contains(e)) range.append(e);
        }
        selectedItems_ = range;
    } else if (selectedItems_.size() == 1 && selectedItems_.first() == item) {
        selectedItems_ = {};
    } else {
        selectedItems_ = {item};
        // Only a plain click moves the anchor, so several Shift clicks in a row all measure from
        // the same row.
        anchorIndex_ = row;
    }
    selectionUpdated();
}

// Opens a folder in the same way as a single tap on "..", including the name that replaces the
// dots, and downloads a file.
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

// Adds or removes one entry whatever keys are held, and leaves the anchor of the Shift range where
// it is.
void ExplorerListView::toggleRowCheckBox(int row) {
    const FileItemRef item = model_->entry(row);
    if (!item || row == 0) return;
    if (!selectedItems_.removeOne(item)) selectedItems_.append(item);
    selectionUpdated();
}

ExplorerListView::SelectAllMark ExplorerListView::selectAllMark() const {
    const qsizetype rows = model_->rows().size();
    if (selectedItems_.isEmpty()) return SelectAllMark::empty;
    // The first row cannot be selected, so a list of 6 rows is complete with 5 entries; with 4 the
    // mark is partial. Only the numbers are compared, not the entries.
    if (rows > 1 && selectedItems_.size() == rows - 1) return SelectAllMark::ticked;
    return SelectAllMark::partial;
}

void ExplorerListView::onSelectAllClicked() {
    const SelectAllMark mark = selectAllMark();
    // Only an empty mark selects everything. A partial one clears first, so going from some
    // entries to all of them takes two clicks.
    if (mark == SelectAllMark::empty) {
        QList<FileItemRef> all;
        for (const FileItemRef& e : model_->rows())
            if (!isDot(*e)) all.append(e);
        selectedItems_ = all;
    } else {
        selectedItems_ = {};
    }
    // Worked out again from the new selection, for the log line only; null there stands for a
    // partial mark.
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
    // The scrolled distance turns the position in the view into one in the whole list. If rows
    // were 40 pixels high, a press at y = 60 with an offset of 100 would give 160 / 40 = 4; in a
    // list of 4 rows that is past the end, and the selection is cleared.
    const int position = (viewportPos.y() + offset) / FileTable::kRowHeight;
    if (position >= model_->rowCount() && !selectedItems_.isEmpty()) {
        selectedItems_ = {};
        selectionUpdated();
    }
}

// A rectangle replaces the earlier selection instead of adding to it.
void ExplorerListView::beginBoxSelection(QPoint start) {
    isBoxSelecting_ = true;
    dragStart_ = dragEnd_ = start;
    selectedItems_ = {};
    selectionUpdated();
}

// Builds the selection anew on every move, so entries the rectangle no longer touches drop out
// when it shrinks.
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
    // The pointer can leave the view during a drag. A rectangle that lies entirely beside the
    // table selects nothing.
    if (right > 0 && left < tableWidth) {
        // Row i spans [i*h - offset, (i+1)*h - offset); it is inside when the spans overlap strictly.
        const int rows = model_->rowCount();
        // Skips the rows above the rectangle. With rows of 40 pixels, an offset of 100 and top =
        // 30, the first row is floor(130 / 40) = 3, which spans y = 20 to 60. A rectangle pulled
        // above the first row is held at 0.
        int first = qMax(0, int(std::floor((top + offset) / h)));
        for (int i = first; i < rows; ++i) {
            const qreal rowTop = qreal(i) * h - offset;
            // Rows lie in order from top to bottom, so none after this one can touch the
            // rectangle.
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
    // The two corners keep their last values; paintEvent() goes by this flag, and the repaint
    // below removes the rectangle. The selection stays.
    isBoxSelecting_ = false;
    table_->viewport()->update();
}

// ---- sorting

void ExplorerListView::onHeaderClicked(int section) {
    const ColumnId column = FileListModel::columnAt(section);
    // Clicks on one column go from ascending to descending to no sort. The third click leaves next
    // empty, which also hides the indicator; another column starts at ascending again.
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
    for (const FileItemRef& e : duplicates) lines << visible_name::of(e->Name);
    names->setPlainText(lines.join(QLatin1Char('\n')));
    names->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid grey; border-radius: 4px; }"));
    layout->addWidget(names, 1);
    layout->addSpacing(10);
    auto* ask = new QLabel(l.duplicateNamesAskToRename());
    ask->setWordWrap(true);
    layout->addWidget(ask);
    QPointer<ExplorerListView> self(this);
    // The buttons are made before the dialog they close, so they share a holder that is filled
    // once the dialog exists. The QPointer inside turns null when the dialog is destroyed.
    auto dialogRef = std::make_shared<QPointer<QDialog>>();
    auto* cancel = new CustomFilledButton(l.cancel(), [dialogRef] {
        if (*dialogRef) (*dialogRef)->reject();
    });
    auto* rename = new CustomFilledButton(l.rename(), [dialogRef, self] {
        if (*dialogRef) (*dialogRef)->accept();
        // The list can be closed while the dialog is open, hence the test before the renaming
        // starts.
        if (self) task::startDetached(self->renameDuplicates(), "file list: rename duplicates");
    });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    rename->setObjectName(QStringLiteral("renameButton"));
    QDialog* dialog = new CustomDialog(title, content, {cancel, rename});
    *dialogRef = dialog;
    dialog->setObjectName(QStringLiteral("duplicateNamesDialog"));
    // The dialog and the context are parameters, not captures: a coroutine copies its parameters
    // into its own frame, while captures would end with the lambda object when this method
    // returns.
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> { co_await dlg_util::present(d, ctx, false); };
    task::startDetached(run(dialog, this), "duplicate names dialog");
}

QCoro::Task<void> ExplorerListView::renameDuplicates() {
    QPointer<ExplorerListView> self(this);
    // Taken before the first suspension, as the user can move to another folder while the command
    // runs.
    const QString path = currentFolder_ ? currentFolder_->Path : QString();
    // Joins remote and path in rclone's form: the remote "drive" and the path "docs/a" give
    // "drive:docs/a".
    const QString fs = (currentFolder_ ? currentFolder_->Remote.value_or(QString()) : QString()) + QLatin1Char(':') + path;
    // The command runs rclone again, which knows the engine's remotes only from its configuration file.
    const QString configPath = co_await job_run::commandConfigPath();
    co_await API::dedupeWithCoreCommand(fs, configPath);
    if (!self) co_return;
    snack_bar::show(this, AppLocalizations::of(this).renameDuplicatesExecuted(), 4000, QColor(0xFF, 0x98, 0x00));
    // Reloads only if the list still shows the folder that was cleaned up; any other folder is not
    // affected by the command.
    if (self->currentFolder_ && self->currentFolder_->Path == path) co_await self->loadListChildren(self->sort_);
}
