/*
 * Shows the comparison's rows as a list with a left half, a mark and a right half. The rows stay
 * in the dialog: CompareRowsModel only tells the view how many of them it may show and gathers new
 * arrivals into batches with a timer. CompareRowDelegate reads the row from the dialog and uses
 * the same geometry for painting and for tooltips, so the two agree. CompareListView turns mouse
 * events into taps or a drag box and leaves the selection to the dialog. The dialog's list can be
 * shorter than the count last announced, which is why row numbers are checked against shownCount()
 * before a row is read.
 */
#include "view/compare/compare_result_view.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "util/file_size_formatter.h"
#include "util/visible_name.h"
#include "view/compare/compare_actions.h"
#include "view/compare/compare_marks.h"
#include "view/compare/sync_folder_compare_dlg.h"
#include "view/components/app_theme.h"

CompareRowsModel::CompareRowsModel(SyncFolderCompareDlg* dialog)
    : QAbstractListModel(dialog), dialog_(dialog), flushTimer_(new QTimer(this)) {
    // Single shot, because each timeout decides whether another one is needed; an idle list has no
    // timer running.
    flushTimer_->setSingleShot(true);
    connect(flushTimer_, &QTimer::timeout, this, [this] {
        // Everything that arrived is already announced, so the timer is left stopped and the next
        // appended() shows its rows at once.
        if (pendingLast_ < count_) return;
        flush();
        startFlushTimer();
    });
}

// count_ is the number of the next row to announce. While belowView says that this row lies out of
// sight, a batch every 500 ms will do; otherwise, or with no belowView set, new rows follow after
// 100 ms.
void CompareRowsModel::startFlushTimer() {
    flushTimer_->start(belowView && belowView(count_) ? 500 : 100);
}

// Answers the announced count rather than the dialog's, since Qt requires the row count to change
// only between the begin and end calls. A valid parent has no children in a flat list.
int CompareRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

QVariant CompareRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_ || index.row() >= dialog_->shownCount()) return {};
    if (role == Qt::DisplayRole) {
        const CompareItem& row = dialog_->shownRow(index.row());
        const CompactFileItem* entry = row.primary();
        return entry ? visible_name::of(entry->name) : QString();
    }
    if (role == Qt::SizeHintRole) return QSize(100, kRowHeight);
    return {};
}

// Takes the dialog's present list as a whole. The timer is stopped because nothing is pending
// afterwards: pendingLast_ becomes the last announced row, or -1 for an empty list.
void CompareRowsModel::reset() {
    flushTimer_->stop();
    beginResetModel();
    count_ = int(dialog_->shownCount());
    pendingLast_ = count_ - 1;
    endResetModel();
}

// The first row number is not needed, as insertion continues at count_. Example: with 10 rows
// announced and no timer running, a new row 10 is inserted at once and the timer starts; rows 11
// to 40 arriving meanwhile only raise pendingLast_ to 40, and the timeout inserts them in one
// step.
void CompareRowsModel::appended(int, int last) {
    pendingLast_ = std::max(pendingLast_, last);
    if (flushTimer_->isActive()) return;
    flush();
    startFlushTimer();
}

void CompareRowsModel::flush() {
    // Limited to the rows the dialog really has. If nothing new remains, the function must return,
    // because beginInsertRows() needs a last row that is not before the first.
    const int last = std::min(pendingLast_, int(dialog_->shownCount()) - 1);
    if (last < count_) return;
    beginInsertRows({}, count_, last);
    count_ = last + 1;
    endInsertRows();
}

void CompareRowsModel::changedAll() {
    // The guard keeps an empty list from asking for the invalid index -1.
    if (count_ > 0) emit dataChanged(index(0), index(count_ - 1));
}

namespace {
// Width of the middle column; the 20 pixel marks are painted 2 pixels in from its corner.
constexpr int kMark = 25;

struct Halves {
    QRect left, mark, right;
};
// Divides a row with 5 pixels of space on both sides of the mark. A row from x = 0 with width 435
// gives the left half 0 to 199, the mark 205 to 229 and the right half 235 to 434; an odd pixel
// goes to the right half. The halves are one pixel lower than the row, which leaves room for the
// dividing line.
Halves halves(const QRect& r) {
    const int half = (r.width() - kMark - 10) / 2;
    Halves h;
    h.left = QRect(r.left(), r.top(), half, r.height() - 1);
    h.mark = QRect(r.left() + half + 5, r.top(), kMark, kMark);
    h.right = QRect(h.mark.right() + 6, r.top(), r.right() - h.mark.right() - 5, r.height() - 1);
    return h;
}
// Name, size and time columns of one half.
struct Columns {
    QRect name, size, time;
};
// The time column takes what the percentages and their rounding leave over. A half 200 wide gives
// the name 104 pixels after an indent of 6, the size 34 and the time 52.
Columns columns(const QRect& half) {
    const int nameW = half.width() * 55 / 100, sizeW = half.width() * 17 / 100;
    Columns c;
    c.name = QRect(half.left() + 6, half.top(), nameW - 6, half.height());
    c.size = QRect(half.left() + nameW, half.top(), sizeW, half.height());
    c.time = QRect(half.left() + nameW + sizeW, half.top(), half.width() - nameW - sizeW - 4, half.height());
    return c;
}
QString timeText(const QString& iso) {
    if (iso.isEmpty()) return {};
    // The list paints its visible rows ten times a second while rows arrive, and the local time of a stamp
    // asks the system's time zone each time: the texts of the stamps seen last are kept.
    static QHash<QString, QString> shown;
    if (const auto it = shown.constFind(iso); it != shown.constEnd()) return *it;
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // A stamp that cannot be parsed yields an empty text, which is stored as well, so it is not
    // parsed again on each repaint.
    const QString text = t.isValid() ? t.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm")) : QString();
    if (shown.size() >= 2048) shown.clear();
    shown.insert(iso, text);
    return text;
}
// Blends c over an opaque base and rounds to the nearest value: red 33 with alpha 51 over 255
// gives (33 * 51 + 255 * 204 + 127) / 255 = 211. An opaque c needs no mixing, and over a
// translucent base the result could not be opaque, so c is returned unchanged in both cases.
QColor overBase(const QColor& c, const QColor& base) {
    if (c.alpha() == 255 || base.alpha() != 255) return c;
    const int a = c.alpha();
    auto mix = [a](int top, int under) { return (top * a + under * (255 - a) + 127) / 255; };
    return QColor(mix(c.red(), base.red()), mix(c.green(), base.green()), mix(c.blue(), base.blue()));
}
// A listing error outranks the comparison type. A row error replaces the arrows and the not-equal
// mark but not the equal mark. The type none gives a null pixmap, which paint() skips.
QPixmap markFor(const CompareItem& row) {
    using compare_marks::Mark;
    if (row.hasListError()) return compare_marks::pixmap(Mark::anyError, 20);
    switch (row.type) {
        case FileComparisonType::copyToRight:
            return compare_marks::pixmap(row.error ? Mark::anyError : Mark::arrowRightCopy, 20);
        case FileComparisonType::copyToLeft:
            return compare_marks::pixmap(row.error ? Mark::anyError : Mark::arrowLeftCopy, 20);
        case FileComparisonType::equal: return compare_marks::pixmap(Mark::equal, 20);
        case FileComparisonType::notEqual: return compare_marks::pixmap(row.error ? Mark::anyError : Mark::equalNot, 20);
        case FileComparisonType::none: return {};
    }
    return {};
}
}  // namespace

CompareRowDelegate::CompareRowDelegate(SyncFolderCompareDlg* dialog, QObject* parent)
    : QStyledItemDelegate(parent), dialog_(dialog) {}

// Uses the same constant as the model's size hint and the scroll bar's single step, so one step
// moves the list by one row.
QSize CompareRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), CompareRowsModel::kRowHeight);
}

// Paints the whole row itself without the base class, so the view's own selection and hover looks
// do not appear; the highlight comes from the dialog's selectedUids.
void CompareRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.row() >= dialog_->shownCount()) return;
    const CompareItem& row = dialog_->shownRow(index.row());
    const ColorRoles& colors = app_theme::current().colors;
    const QRect r = option.rect;
    const bool selected = dialog_->selectedUids.contains(row.uid);
    const bool folderRow = (row.left && row.left->isDir) || (row.right && row.right->isDir);
    QColor bg = selected ? QColor(33, 150, 243, 51)
                         : (folderRow ? colors.surface : app_theme::withAlpha(colors.surfaceBright, 200));
    // The row lies on the list's base colour: the translucent colour is mixed with it here, so that the row is
    // filled with an opaque colour (a plain fill rather than a blend of every pixel of every row).
    bg = overBase(bg, option.palette.color(QPalette::Base));
    p->save();
    p->fillRect(QRect(r.left(), r.top(), r.width(), r.height() - 1), bg);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colors.divider);
    const Halves h = halves(r);
    const QPixmap mark = markFor(row);
    if (!mark.isNull()) p->drawPixmap(h.mark.adjusted(2, 2, -3, -3).topLeft(), mark);
    // Paints one half: nothing without an entry, an icon and name for a folder, and three columns
    // for a file. It sets font and pen for itself, so the two calls do not depend on each other.
    auto side = [&](const std::optional<CompactFileItem>& entry, const std::optional<QString>& listError,
                    const QRect& half) {
        if (!entry) return;
        const Columns c = columns(half);
        QFont f = option.font;
        p->setFont(f);
        const QFontMetrics fm(f);
        if (entry->isDir) {
            p->drawPixmap(QPoint(c.name.left(), c.name.top() + 3), compare_marks::pixmap(compare_marks::Mark::folder, 18));
            QRect nameRect = c.name.adjusted(22, 0, 0, 0);
            if (listError) {
                // A folder has no size or time to show, so the error text may run to the end of
                // the half. An entry with an empty name is shown as "/".
                nameRect = QRect(nameRect.left(), nameRect.top(), half.right() - nameRect.left(), nameRect.height());
                p->setPen(app_theme::current().failureText);
                const QString text = (entry->name.isEmpty() ? QStringLiteral("/") : visible_name::of(entry->name)) +
                                     QStringLiteral(" — ") + *listError;
                p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text, Qt::ElideRight, nameRect.width()));
                return;
            }
            p->setPen(app_theme::withAlpha(colors.onSurface, 200));
            p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                        fm.elidedText(visible_name::of(entry->name), Qt::ElideMiddle, nameRect.width()));
            return;
        }
        p->setPen(colors.onSurface);
        // Eliding in the middle keeps the beginning of the name and its extension readable.
        p->drawText(c.name, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(visible_name::of(entry->name), Qt::ElideMiddle, c.name.width()));
        p->drawText(c.size, Qt::AlignVCenter | Qt::AlignLeft,
                    fm.elidedText(FileSizeFormatter::readableFileSize(entry->size), Qt::ElideRight, c.size.width()));
        p->drawText(c.time, Qt::AlignVCenter | Qt::AlignLeft,
                    fm.elidedText(timeText(entry->modTime), Qt::ElideRight, c.time.width()));
    };
    side(row.left, row.leftListError, h.left);
    side(row.right, row.rightListError, h.right);
    p->restore();
}

// Finds the text under pos, which must be in the same coordinates as rect. A listing error comes
// before a copy failure, and both come before the column texts; the mark, the gaps and a half
// without an entry give an empty text.
QString CompareRowDelegate::textAt(const CompareItem& row, const QRect& rect, const QPoint& pos) const {
    const Halves h = halves(rect);
    const bool onLeft = h.left.contains(pos);
    if (!onLeft && !h.right.contains(pos)) return {};
    const std::optional<CompactFileItem>& entry = onLeft ? row.left : row.right;
    const std::optional<QString>& listError = onLeft ? row.leftListError : row.rightListError;
    if (!entry) return {};
    if (listError) return *listError;
    // A row whose copy failed says why wherever the pointer rests on it.
    if (row.error)
        if (const std::optional<QString> failure = dialog_->actions().copyFailure(row.uid)) return *failure;
    const Columns c = columns(onLeft ? h.left : h.right);
    // A folder's name answers for its whole half, since its size and time columns are not painted.
    if (entry->isDir || c.name.contains(pos)) return visible_name::of(entry->name);
    if (c.size.contains(pos)) return FileSizeFormatter::readableFileSize(entry->size);
    if (c.time.contains(pos)) return timeText(entry->modTime);
    return {};
}

bool CompareRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= dialog_->shownCount())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = textAt(dialog_->shownRow(index.row()), option.rect, event->pos());
    // Hides the tip of the place the pointer came from; returning true reports the event as
    // handled, so no other tooltip is looked up.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

CompareListView::CompareListView(SyncFolderCompareDlg* dialog, QWidget* parent) : QListView(parent), dialog_(dialog) {
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that is permanently there keeps the viewport's width constant, so the columns
    // do not shift when the list outgrows the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The view's own selection is off because selected rows are kept by uid in the dialog.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(CompareRowsModel::kRowHeight);
    setFrameShape(QFrame::NoFrame);
}

// Only remembers the position; whether it becomes a tap or a drag is decided by the later move and
// release events. The base class is not called.
void CompareListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressPos_ = event->position().toPoint();
}

// Mouse tracking also delivers moves without a button, so moves are ignored unless a left press
// was recorded and the button is still down.
void CompareListView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPos_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint pos = event->position().toPoint();
    if (!dragging_) {
        // Small movements still count as a tap: with a drag distance of 10, a move of 6 across and
        // 3 down adds up to 9 and starts nothing.
        if ((pos - *pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
        // No box is opened during a copy run. pressPos_ stays set, so the release is still handled
        // as a tap.
        if (dialog_->copyRunActive()) return;
        dragging_ = true;
        dragStart_ = *pressPos_;
        // A drag replaces the former selection, which is cleared once, when the box opens.
        dialog_->selectedUids.clear();
    }
    dragCurrent_ = pos;
    // The drag may go upwards, so the two heights are put in order before they are passed on.
    dialog_->selectItemsInDragBox(std::min(dragStart_->y(), pos.y()), std::max(dragStart_->y(), pos.y()));
    viewport()->update();
}

// Ends a drag without a tap, or passes a tap to the dialog for the row under the release point. A
// release without a recorded press does nothing, and a tap below the last row is dropped because
// its index is invalid.
void CompareListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (dragging_) {
        dragging_ = false;
        dragStart_.reset();
        dragCurrent_.reset();
        viewport()->update();
    } else if (pressPos_) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid())
            dialog_->handleItemTap(index.row(), event->modifiers() & Qt::ShiftModifier,
                                   event->modifiers() & Qt::ControlModifier);
    }
    pressPos_.reset();
}

// Qt sends this event in place of the second press of a double click. Without recording it as a
// press, the second release would find no pressPos_ and its tap would be lost.
void CompareListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Draws the drag box after the rows so that it lies on top of them.
void CompareListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!dragging_ || !dragStart_ || !dragCurrent_) return;
    QPainter p(viewport());
    // Normalized because a drag towards the left or upwards would give a negative width or height.
    const QRect box = QRect(*dragStart_, *dragCurrent_).normalized();
    const QColor primary = app_theme::current().colors.primary;
    p.fillRect(box, app_theme::withAlpha(primary, 50));
    p.setPen(QPen(primary, 1));
    // An outline drawn with a pen of one pixel reaches one pixel past the right and bottom edges,
    // so the rectangle is reduced to stay on the filled area.
    p.drawRect(box.adjusted(0, 0, -1, -1));
}
