/*
 * Shows the engine's jobs and the log of API calls as two tabs, with a tab row and a clear button
 * above them. Provider state flows one way: a provider's stateChanged signal leads a tab to
 * refreshTransfer or refreshLog, which reads the whole list again and hands it to the table model
 * as a reset. Clicks go back to the providers, the API or the database. The transfer model keeps
 * two numberings, the jobs and files in rows_ and the table rows in view_, where a failed job
 * takes an extra row for its reason, so a table row must be mapped through view_ first. The spans
 * and heights of those extra rows are laid out by the tab after the model has its new rows.
 */
#include "view/jobs/jobs_area.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/run_failure.h"
#include "controller/usage_data_collector.h"
#include "db/db_job_group_info.h"
#include "l10n/app_localizations.h"
#include "model/job_group_manager.h"
#include "model/job_group_type.h"
#include "util/ui/dlg_util.h"
#include "util/visible_name.h"
#include "view/components/app_theme.h"
#include "view/components/column_fit.h"
#include "view/components/custom_tab_item.h"
#include "view/components/job_type_text.h"
#include "view/components/l10n_text.h"
#include "l10n/localization_scope.h"

namespace {
// Starting widths in pixels, indexed by the model's column number. makeTable reads columnCount_
// entries, so a column added to the enum needs its width at the same position here, or the read
// runs past the end. They add up to 1575.
constexpr int kTransferWidths[] = {50, 110, 190, 190, 100, 165, 90, 140, 90, 130, 100, 80, 70, 70};
// One width for each of the log model's five columns. The tab stretches the last section, so its
// 300 is just a starting value.
constexpr int kLogWidths[] = {220, 100, 120, 350, 300};

QIcon standard(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

// The match is exact and case sensitive. A type without a line of its own, such as "Copy", gets
// the plain file icon.
QIcon jobTypeIcon(const QString& type) {
    if (type == QLatin1String("Delete")) return standard(QStyle::SP_TrashIcon);
    if (type == QLatin1String("Download")) return standard(QStyle::SP_ArrowDown);
    if (type == QLatin1String("Upload")) return standard(QStyle::SP_ArrowUp);
    if (type == QLatin1String("Sync")) return standard(QStyle::SP_BrowserReload);
    if (type == QLatin1String("Move")) return standard(QStyle::SP_ArrowForward);
    if (type == QLatin1String("Rename")) return standard(QStyle::SP_FileDialogDetailedView);
    return standard(QStyle::SP_FileIcon);
}

// The progress column: a bar of the row's share done on a track.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class paints first, so that the row's background lies under the bar. The model
    // gives no share for a job type without progress, and the cell then stays empty.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant share = index.data(JobTransferModel::ProgressRole);
        if (!share.isValid()) return;
        // Takes 8 pixels off each side and leaves a band about 6 pixels high in the middle: in a
        // row of 28, 14 - 3 = 11 pixels go at the top and 11 at the bottom. The corner radius of 3
        // then makes the ends round.
        const QRect track = option.rect.adjusted(8, option.rect.height() / 2 - 3, -8, -(option.rect.height() / 2 - 3));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(app_theme::withAlpha(app_theme::current().colors.divider, 255));
        painter->drawRoundedRect(track, 3, 3);
        QRect done = track;
        // The clamp keeps the bar inside its track if the share is below 0 or above 1. In a column
        // 130 wide the track is 114, so a share of 0.5 fills 57 pixels.
        done.setWidth(int(track.width() * std::clamp(share.toDouble(), 0.0, 1.0)));
        painter->setBrush(app_theme::current().colors.primary);
        painter->drawRoundedRect(done, 3, 3);
        painter->restore();
    }
};

// The reason row's text, wrapped within the part of the row that the table shows.
class ReasonDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A reason cell spans the columns from the job column on and can reach far beyond the window,
    // so its right edge is cut to 8 pixels inside the viewport. layOutReasonRows measures with
    // this same rectangle; if painting and measuring used different widths, the row height would
    // not fit the wrapped text.
    static QRect textRect(const QRect& cell, const QWidget* view) {
        QRect r = cell.adjusted(8, 2, -8, -2);
        if (const auto* table = qobject_cast<const QAbstractItemView*>(view))
            r.setRight(std::min(r.right(), table->viewport()->width() - 8));
        return r;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!index.data(JobTransferModel::ReasonRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The style draws the item with its text removed, which keeps the row's own background.
        // The text follows separately because the table has word wrap off and would cut it to one
        // line.
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
        painter->save();
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(textRect(option.rect, option.widget), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

// The log table's order: by the time column on request, else the log's own (newest first).
class TimeSortProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Column -1 is Qt's way of asking for the source model's order. A request for another column
    // returns without sorting, so a click on such a header leaves the rows as they stand.
    void sort(int column, Qt::SortOrder order) override {
        if (column == 0 || column == -1) QSortFilterProxyModel::sort(column, order);
    }
};

// `widths` must hold at least `count` entries. The table belongs to `parent`; the model is not
// taken over, and its owner has to keep it alive.
QTableView* makeTable(QWidget* parent, QAbstractItemModel* model, const int* widths, int count) {
    auto* table = new QTableView(parent);
    // The model comes before the widths: the header has no sections to resize until it knows the
    // model's columns.
    table->setModel(model);
    table->setObjectName(QStringLiteral("jobsTable"));
    table->setAlternatingRowColors(true);
    // Without selection the cells still report clicks, which is what the transfer tab works with.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The columns are wider than a 1024 pixel window: the sideways thumb stays, so that the columns at the
    // right (the delete and cancel buttons) are seen to be there.
    table->horizontalScrollBar()->setProperty("alwaysShown", true);
    table->verticalHeader()->hide();
    // The 28 pixels are also the least height that layOutReasonRows gives a reason row; change
    // both together.
    table->verticalHeader()->setDefaultSectionSize(28);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    for (int c = 0; c < count; ++c) table->setColumnWidth(c, widths[c]);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    table->setFrameShape(QFrame::NoFrame);
    return table;
}
}  // namespace

// ---- transfer rows ----------------------------------------------------------------------------------------

JobTransferModel::JobTransferModel(QObject* context, std::function<int(qint64)> errorsOfJob,
                                   std::function<QString(const TransferJob&)> reasonOf, QObject* parent)
    : QAbstractTableModel(parent), context_(context), errorsOfJob_(std::move(errorsOfJob)), reasonOf_(std::move(reasonOf)) {}

// Rebuilds the mapping from table rows to jobs. For a failed job A with one file, followed by a
// running job B, rows_ is A, file, B and view_ becomes A, A's reason, file, B, that is rows 0, 0,
// 1, 2. The reason text is fetched here and stored, so a new language reaches it through another
// setRows, not through a repaint.
void JobTransferModel::setRows(QList<TransferJob> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    view_.clear();
    for (int i = 0; i < rows_.size(); ++i) {
        view_.append(ViewRow{i, false, {}});
        const TransferJob& r = rows_[i];
        // Child rows, running jobs and a model built without a reason function get no reason row.
        if (r.isChild || !r.isFinish || !reasonOf_) continue;
        const QString reason = reasonOf_(r);
        if (!reason.isEmpty()) view_.append(ViewRow{i, true, reason});
    }
    endResetModel();
}

// Gives null for a row out of range and for a reason row, so callers must test the result. The
// pointer leads into rows_ and ends with the next setRows; copy the row before doing something
// that may refresh the list.
const TransferJob* JobTransferModel::rowAt(int row) const {
    if (row < 0 || row >= view_.size() || view_[row].reason) return nullptr;
    return &rows_[view_[row].row];
}

// Checks the order that the rest of the model relies on and stops at the first break of it.
bool JobTransferModel::isConsistent() const {
    // A reason row comes right after its own finished parent row.
    for (qsizetype i = 0; i < view_.size(); ++i) {
        if (!view_[i].reason) continue;
        if (i == 0 || view_[i - 1].reason || view_[i - 1].row != view_[i].row || rows_[view_[i].row].isChild) return false;
    }
    // Every child row follows its parent row or a sibling of the same job.
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].isChild) continue;
        // Row 0 may not be a child, and a child must share the job id of the row before it, so a
        // run of children leads back to its parent. Ids 7 (parent), 7, 7 pass; 7 (parent) followed
        // by a child of 8 fails.
        if (i == 0 || rows_[i - 1].jobId != rows_[i].jobId) return false;
    }
    return true;
}

// Counts view_, not rows_, so the reason rows are included. A valid parent gives 0 because Qt
// expects a flat table to have no rows below a cell.
int JobTransferModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(view_.size()); }
int JobTransferModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant JobTransferModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const AppLocalizations& l = AppLocalizations::of(context_);
    switch (section) {
        case job: return l.job();
        case source: return l.source();
        case destination: return l.destination();
        case status: return l.status();
        case startedAt: return l.startedAt();
        case files: return l.files();
        case received: return l.receivedSize();
        case speed: return l.speed();
        case progress: return l.progress();
        case percentage: return l.percentage();
        case timeLeft: return l.timeLeft();
        case jobId: return l.jobId();
        // The expand and action columns end here: they have no header text.
        default: return QString();
    }
}

namespace {
// What a parent row's job came to: still running, ended well, stopped by a stop request, failed, or ended in a
// way that is not known (which is no failure: a file of it that failed makes it one).
enum class Outcome { running, done, cancelled, failed, unknown };

// The order of the tests decides. A stop request wins over counted errors, so a cancelled job with
// failed files reads as cancelled. An unknown end wins over a failure text but not over counted
// errors: with errors it is failed, without them it stays unknown.
Outcome outcomeOf(const TransferJob& r, bool countedErrors) {
    if (!r.isFinish) return Outcome::running;
    if (r.failure && JobGroupInfo::isCancelText(*r.failure)) return Outcome::cancelled;
    if (r.outcomeUnknown && !countedErrors) return Outcome::unknown;
    if (countedErrors || r.failure) return Outcome::failed;
    return Outcome::done;
}

// The destination cell: a child row of a copy, move or upload reads as new there, one of a delete as deleted.
QString destinationText(const TransferJob& r, const AppLocalizations& l) {
    if (r.isChild && r.jobType == QLatin1String("Delete")) return l.transferDeletedItem();
    if (r.isChild && (r.jobType == QLatin1String("Copy") || r.jobType == QLatin1String("Move") ||
                      r.jobType == QLatin1String("Upload")))
        return l.transferNewItem();
    // Parent rows show the path, and so do the files of other types, such as those of a Sync.
    return r.getDstRemotePath();
}

// The switch has no default, so a compiler can warn when a state is added without a text. The
// empty return after it covers a value outside the enum.
QString fileStateText(TransferFileState state, const AppLocalizations& l) {
    switch (state) {
        case TransferFileState::copying: return l.fileCopying();
        case TransferFileState::done: return l.success();
        case TransferFileState::cancelled: return l.jobStatusCancelled();
        case TransferFileState::failed: return l.error();
        case TransferFileState::unknown: return l.outcomeUnknown();
    }
    return {};
}

// Why a child row's file was not copied in full, as the user reads it: the engine's text (a stop read as
// such) and how much of the file was copied. Empty for a file being copied or done.
QString fileReason(const TransferJob& r, const AppLocalizations& l) {
    // The result has up to two lines. A file that stopped at 3 of 10 MB with an engine text gives
    // that text and the incomplete line; one with all its bytes gives the engine text alone. With
    // neither, the result is empty and the tooltip falls back to the state's name.
    if (r.fileState == TransferFileState::copying || r.fileState == TransferFileState::done) return {};
    QStringList lines;
    if (!r.error.isEmpty()) lines << (JobGroupInfo::isCancelText(r.error) ? l.jobCancelledReason() : r.error);
    if (r.bytes < r.totalBytes) lines << l.fileIncomplete(r.receivedSize(), r.displaySize());
    return lines.join(QLatin1Char('\n'));
}
}  // namespace

// Maps the table row through view_, answers a reason row at once, then works out the job's outcome
// before it looks at the role, so that text, colour, tooltip and progress agree. It runs for each
// cell and role the view asks for, so what it calls has to stay cheap.
QVariant JobTransferModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= view_.size()) return {};
    const ViewRow& v = view_[index.row()];
    if (v.reason) {
        // Answered for each column, before the column test, so a caller can ask about the row
        // through whichever index it has.
        if (role == ReasonRole) return true;
        // The span of a reason row starts at the job column, so its text and colour are given
        // there and the other cells stay empty.
        if (index.column() != job) return {};
        switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole: return v.text;
            case Qt::ForegroundRole: return app_theme::current().colors.error;
            case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
            default: return {};
        }
    }
    const TransferJob& r = rows_[v.row];
    const bool progressType = job_group_type::showProgress(r.jobType);
    const AppLocalizations& l = AppLocalizations::of(context_);
    // Error counts belong to the whole job, so a child row does not ask for them. The function may
    // be empty, which counts as no errors.
    const bool countedErrors = !r.isChild && errorsOfJob_ && errorsOfJob_(r.jobId) != 0;
    // A child row gets `done` as a mere filler, since its real state is in fileState. A test of
    // `outcome` that must not hold for files therefore needs its own isChild check, as
    // completeWithoutBytes has.
    const Outcome outcome = r.isChild ? Outcome::done : outcomeOf(r, countedErrors);
    // A job that ended well with nothing to copy is complete, not at 0 %.
    const bool completeWithoutBytes = !r.isChild && outcome == Outcome::done && r.totalBytes == 0;
    // Speed and time left describe work under way: a job that ended and a file no longer being copied show no
    // time left, and no speed unless they ended well (their average; a file copied too fast to measure has none).
    const bool underWay = r.isChild ? r.fileState == TransferFileState::copying : outcome == Outcome::running;
    // For a file, a speed of 0 means that none was measured, so a dash is shown. A finished job
    // needs no such test and shows its speed as it is.
    const bool endedWell = r.isChild ? r.fileState == TransferFileState::done && r.speed > 0 : outcome == Outcome::done;
    const bool showsSpeed = progressType && (underWay || endedWell);
    const int c = index.column();
    if (role == Qt::DisplayRole) {
        switch (c) {
            case expand: return r.isChild ? QString() : (r.isExpanded ? QStringLiteral("⊖") : QStringLiteral("⊕"));
            case job: return r.isChild ? QString() : job_type_text::of(r.jobType, l);
            case source: return visible_name::of(r.getSrcRemotePath());
            case destination: return visible_name::of(destinationText(r, l));
            case status:
                if (r.isChild) return fileStateText(r.fileState, l);
                switch (outcome) {
                    case Outcome::running: return l.running();
                    case Outcome::cancelled: return l.jobStatusCancelled();
                    case Outcome::failed: return l.error();
                    case Outcome::unknown:
                        return r.notRecorded ? l.outcomeUnknown() + QStringLiteral(" (") + l.notRecordedYet() + QLatin1Char(')')
                                             : l.outcomeUnknown();
                    case Outcome::done:
                        // A success is told with its record, or as not recorded yet.
                        return r.notRecorded ? l.success() + QStringLiteral(" (") + l.notRecordedYet() + QLatin1Char(')')
                                             : l.success();
                }
                return {};
            case startedAt: return r.isChild ? QString() : r.getFormattedStartTime();
            case files: return r.getFiles();
            case received: return progressType ? r.receivedSize() + QStringLiteral(" / ") + r.displaySize() : QStringLiteral("-");
            case speed: return showsSpeed ? r.displaySpeed() : QStringLiteral("-");
            case percentage:
                // A job type without progress shows a dash for size, speed, percentage and time
                // left.
                if (!progressType) return QStringLiteral("-");
                return completeWithoutBytes ? QStringLiteral("100.0%") : r.displayPercentage();
            case timeLeft: return progressType && underWay ? r.getRemainingTime() : QStringLiteral("-");
            // A run that never reached the engine has no engine job number.
            case jobId: return r.isChild || r.jobId < 0 ? QString() : QString::number(r.jobId);
            default: return {};
        }
    }
    // The action cell has an icon and no text. The same isFinish test picks the icon, the tooltip
    // and what onTransferCellPressed does on a click; they must change together, or the trash icon
    // would lead to the cancel question.
    if (role == Qt::DecorationRole) {
        if (r.isChild) return {};
        if (c == job) return jobTypeIcon(r.jobType);
        if (c == action) return standard(r.isFinish ? QStyle::SP_TrashIcon : QStyle::SP_DialogCancelButton);
        return {};
    }
    if (role == Qt::ToolTipRole) {
        if (c == status) {
            // The reason of a stop or a failure, where the engine gave one, in full.
            if (r.isChild) {
                const QString reason = fileReason(r, l);
                // The inner call asks for the display text, which does not come back to the
                // tooltip branch, so the recursion ends after one step.
                return reason.isEmpty() ? data(index, Qt::DisplayRole) : reason;
            }
            // A stop is told in the user's language instead of the engine's own text.
            if (outcome == Outcome::cancelled) return l.jobCancelledReason();
            // A job can count as failed through its files' errors alone and then has no failure
            // text. The checks before the dereference send that case on to the status text.
            if ((outcome == Outcome::failed || outcome == Outcome::unknown) && r.failure && !r.failure->isEmpty())
                return *r.failure;
            return data(index, Qt::DisplayRole);
        }
        if (c == action && !r.isChild) return r.isFinish ? l.delete_() : l.cancel();
        // Long paths are cut with an ellipsis in the cell, so the tooltip carries the whole text.
        if (c == source || c == destination) return data(index, Qt::DisplayRole);
        return {};
    }
    if (role == Qt::ForegroundRole && c == status) {
        // `outcome` covers the parent rows and fileState the children. A cancelled row keeps the
        // default colour, as it is no error.
        if (outcome == Outcome::failed || (r.isChild && r.fileState == TransferFileState::failed))
            return app_theme::current().colors.error;
        if (outcome == Outcome::unknown || (r.isChild && r.fileState == TransferFileState::unknown))
            return app_theme::current().unknownOutcomeText;
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        switch (c) {
            case job: case source: case destination: return int(Qt::AlignLeft | Qt::AlignVCenter);
            case files: case received: case speed: return int(Qt::AlignRight | Qt::AlignVCenter);
            default: return int(Qt::AlignCenter);
        }
    }
    // The progress column has no display text; its cell is drawn by ProgressDelegate from this
    // number. An invalid result tells the delegate to draw no bar.
    if (role == ProgressRole && c == progress && progressType) return completeWithoutBytes ? 1.0 : r.getProgress();
    return {};
}

// ---- log rows ---------------------------------------------------------------------------------------------

JobStateLogModel::JobStateLogModel(QObject* context, QObject* parent) : QAbstractTableModel(parent), context_(context) {}

void JobStateLogModel::setRows(QList<APICallLog> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// The fields are padded and run from year to milliseconds, so comparing the texts orders the
// times: "09:59:59.999" comes before "10:00:00.000". The time column sorts by this text, so a
// format such as day first would break its order.
QString JobStateLogModel::formatTime(const QDateTime& time) {
    // QDateTime keeps milliseconds only: the microseconds are always 0 here.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

int JobStateLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
// The 5 must match kLogWidths and the count that the log tab passes to makeTable.
int JobStateLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant JobStateLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const AppLocalizations& l = AppLocalizations::of(context_);
    switch (section) {
        case 0: return l.time();
        case 1: return l.eventType();
        case 2: return l.jobType();
        case 3: return l.message();
        default: return l.details();
    }
}

QVariant JobStateLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const APICallLog& e = rows_[index.row()];
    const AppLocalizations& l = AppLocalizations::of(context_);
    // The tooltip repeats the cell, since a long message is cut there.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case 0: return formatTime(e.time);
            case 1: return e.level;
            case 2: return e.operation;
            case 3:
                switch (e.status) {
                    case OperationStatus::success:
                        // A call with status `success` is told apart by its meaning: one that was
                        // merely accepted and one that ended with errors get texts of their own,
                        // and `done` breaks out to the plain success text below.
                        switch (e.meaning) {
                            case APICallLog::Meaning::accepted: return l.operationAccepted(e.operation);
                            case APICallLog::Meaning::doneWithErrors: return l.operationCommandFailed(e.operation);
                            case APICallLog::Meaning::done: break;
                        }
                        return l.operationSuccess(e.operation);
                    case OperationStatus::failed: return l.operationFail(e.operation);
                    case OperationStatus::exception: return l.operationError(e.operation);
                }
                return {};
            // The entry's raw message stands under the details header, while the message column
            // holds the sentence built above.
            default: return e.message;
        }
    }
    if (role == Qt::TextAlignmentRole && (index.column() == 1 || index.column() == 2)) return int(Qt::AlignCenter);
    if (role == Qt::ForegroundRole && index.column() == 1 && e.level == QLatin1String("ERROR")) return app_theme::current().colors.error;
    return {};
}

// ---- one tab ----------------------------------------------------------------------------------------------

JobsTabView::JobsTabView(StateScope* scope, int index, OpenSourceAndDestination onOpen, QWidget* parent)
    : QWidget(parent), scope_(scope), index_(index), onOpen_(std::move(onOpen)) {
    // Index 0 builds the transfer table and another index the log table. The two share the stack
    // and the empty label but not the model, which is why resizeEvent tests transferModel_ first.
    setObjectName(index == 0 ? QStringLiteral("transferTab") : QStringLiteral("logTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("jobsTabFrame"));
    // The name selector limits the border to this frame; a plain border rule would also reach the
    // widgets inside it.
    stack_->setStyleSheet(QStringLiteral("#jobsTabFrame { border: 1px solid %1; }").arg(app_theme::current().colors.divider.name(QColor::HexArgb)));
    layout->addWidget(stack_);
    empty_ = new QLabel(stack_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setObjectName(QStringLiteral("emptyText"));
    stack_->addWidget(empty_);
    pending_.setSingleShot(true);

    if (index == 0) {
        // The lambda below keeps this as a plain pointer, so the notifier has to outlive the
        // model.
        CoreTransferredNotifier* groups = scope_->read(coreTransferredProvider);
        // Why a job failed, in the words of the language in effect when the row is built. A job whose end is not
        // known did not fail: its row says so itself, not in the colour of a failure.
        const auto reasonOf = [this](const TransferJob& r) -> QString {
            const JobGroupInfoRef g = jobGroupManager().getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(r.jobId));
            // An empty text means no reason row. That holds for a group no longer known, one not
            // finished, one stopped on quit and one whose end is unknown.
            if (!g || !g->finished || g->stoppedOnQuit || g->outcomeUnknown()) return {};
            return run_failure::explainGroup(*g, AppLocalizations::of(this));
        };
        transferModel_ = new JobTransferModel(this, [groups](qint64 id) { return groups->countErrorsForJob(id); },
                                              reasonOf, this);
        table_ = makeTable(stack_, transferModel_, kTransferWidths, JobTransferModel::columnCount_);
        table_->setItemDelegateForColumn(JobTransferModel::progress, new ProgressDelegate(table_));
        // Reason rows span from this column, so the delegate is needed here alone; it passes
        // ordinary rows on to the standard painting.
        table_->setItemDelegateForColumn(JobTransferModel::job, new ReasonDelegate(table_));
        connect(table_, &QTableView::clicked, this, &JobsTabView::onTransferCellPressed);
        connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
            const TransferJob* r = i.isValid() ? transferModel_->rowAt(i.row()) : nullptr;
            if (r) onJobRowDoubleTap(r->isChild, r->jobId);
        });
        stack_->addWidget(table_);
        // The timer ends in the same method as the signals, so a delayed refresh reads the state
        // of that later moment and not an old copy.
        connect(&pending_, &QTimer::timeout, this, &JobsTabView::refreshTransfer);
        connect(scope_->read(jobTransferProvider), &NotifierBase::stateChanged, this, &JobsTabView::refreshTransfer);
        connect(scope_->read(jobStatusProvider), &NotifierBase::stateChanged, this, &JobsTabView::refreshTransfer);
        // The signals tell of later changes only; this call shows what the provider holds already.
        refreshTransfer();
    } else {
        logModel_ = new JobStateLogModel(this, this);
        // The time column sorts (its text sorts as the times do); the others keep the log's order.
        auto* sorted = new TimeSortProxy(this);
        sorted->setSourceModel(logModel_);
        table_ = makeTable(stack_, sorted, kLogWidths, 5);
        table_->horizontalHeader()->setStretchLastSection(true);
        table_->horizontalHeader()->setSortIndicatorShown(false);
        // Must stand before setSortingEnabled, which sorts at once by the header's current column.
        // With -1 the table opens in the log's own order.
        table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        table_->setSortingEnabled(true);
        // A click on another header moves the indicator there although TimeSortProxy does not sort
        // by it, so the arrow is hidden unless the time column has it.
        connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder) {
            table_->horizontalHeader()->setSortIndicatorShown(column == 0);
        });
        stack_->addWidget(table_);
        connect(scope_->read(apiCallLogProvider), &NotifierBase::stateChanged, this, &JobsTabView::refreshLog);
        refreshLog();
    }
    // The headers fit their texts in every language; after a switch the rows read their texts anew.
    const QList<int> widths = index == 0 ? QList<int>(std::begin(kTransferWidths), std::end(kTransferWidths))
                                         : QList<int>(std::begin(kLogWidths), std::end(kLogWidths));
    l10n_text::fitHeader(table_->horizontalHeader(), widths);
    // and the columns share the view's width (sideways scrolling only where the header texts need more)
    column_fit::keepInView(table_, widths);
    // Cell texts are built when they are read, so dataChanged over the whole table is enough for
    // them. The stored reason texts and the empty label are not, hence the refresh after it. The
    // row test avoids an index with row -1 on an empty model.
    connect(&LocalizationScope::instance(), &LocalizationScope::languageChanged, this, [this] {
        QAbstractItemModel* model = table_->model();
        if (model->rowCount() > 0)
            emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1));
        if (index_ == 0) refreshTransfer();
        else refreshLog();
    });
}

// Limits how often the table is rebuilt while jobs report progress, yet shows an emptied list
// without delay.
void JobsTabView::refreshTransfer() {
    const QList<TransferJob>& rows = scope_->read(jobTransferProvider)->state();
    const AppLocalizations& l = AppLocalizations::of(this);
    if (rows.isEmpty()) {
        pending_.stop();
        // Forgetting the last refresh lets the first row after an empty list appear at once
        // instead of waiting for the interval.
        lastTransferRefresh_.reset();
        transferModel_->setRows({});
        empty_->setText(l.noJobs());
        stack_->setCurrentWidget(empty_);
        return;
    }
    // now_ can replace the system clock; when it is empty, the current time is used.
    const QDateTime now = now_ ? now_() : QDateTime::currentDateTime();
    // If kRefreshMs were 1000, a change 300 ms after the last refresh would start the timer with
    // 700 ms, and another at 600 ms would find it active and add nothing. Both show at 1000 ms.
    if (lastTransferRefresh_ && lastTransferRefresh_->msecsTo(now) < kRefreshMs) {
        // Too soon: the rows of this moment come with a refresh at the end of the interval, so the last
        // change is always shown.
        if (!pending_.isActive()) pending_.start(int(kRefreshMs - lastTransferRefresh_->msecsTo(now)));
        return;
    }
    // This refresh shows the newest state, so one still waiting would be redundant.
    pending_.stop();
    lastTransferRefresh_ = now;
    transferModel_->setRows(rows);
    // Has to follow setRows, as spans and heights go by the model's new row numbers.
    layOutReasonRows();
    stack_->setCurrentWidget(table_);
}

void JobsTabView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The reason rows wrap within the width shown.
    if (transferModel_) layOutReasonRows();
}

// Also runs on a resize, when the rows are the same but the text wraps at another width. Old spans
// go first, because a row that held a reason may now hold a job.
void JobsTabView::layOutReasonRows() {
    table_->clearSpans();
    const int from = JobTransferModel::job;
    const int span = JobTransferModel::columnCount_ - from;
    // The width of the spanned cell is the sum of its columns: 1575 - 50 = 1525 with the starting
    // widths.
    int width = 0;
    for (int c = from; c < JobTransferModel::columnCount_; ++c) width += table_->columnWidth(c);
    for (int row = 0; row < transferModel_->rowCount(); ++row) {
        if (!transferModel_->isReasonRow(row)) continue;
        table_->setSpan(row, from, 1, span);
        const QString text = transferModel_->index(row, from).data().toString();
        // A stand-alone rectangle used for its width. With the cell at x = 50, 1525 wide, and a
        // viewport of 1000, textRect runs from 58 to 992, so the text wraps at 935 pixels.
        const QRect cell(table_->columnViewportPosition(from), 0, width, 28);
        // The floor of 200 keeps a narrow or not yet laid out view from wrapping the text into a
        // very tall row, and the height of 10000 leaves the text room to grow.
        const QRect wrapped = table_->fontMetrics().boundingRect(
            QRect(0, 0, std::max(ReasonDelegate::textRect(cell, table_).width(), 200), 10000), Qt::TextWordWrap, text);
        // One line keeps the usual 28. Text 48 pixels high gives 48 + 8 = 56.
        table_->setRowHeight(row, std::max(28, wrapped.height() + 8));
    }
}

// Unlike the transfer tab, this one rebuilds on each change of the log, without an interval.
void JobsTabView::refreshLog() {
    const QList<APICallLog>& logs = scope_->read(apiCallLogProvider)->state();
    if (logs.isEmpty()) {
        empty_->setText(AppLocalizations::of(this).noLogs());
        stack_->setCurrentWidget(empty_);
        logModel_->setRows({});
        return;
    }
    logModel_->setRows(logs);
    stack_->setCurrentWidget(table_);
}

void JobsTabView::onTransferCellPressed(const QModelIndex& index) {
    const TransferJob* row = index.isValid() ? transferModel_->rowAt(index.row()) : nullptr;
    // A click on a reason row ends here too, because rowAt gives null for it.
    if (!row) return;
    // A copy, since the calls below can change provider state, which may refresh the model and
    // free the row behind the pointer.
    const TransferJob r = *row;
    if (r.isChild) return;
    if (index.column() == JobTransferModel::expand) {
        // Both notifiers hold the expanded state of a job and are switched together; switching one
        // alone would leave them at odds.
        scope_->read(coreStatsProvider)->toggleExpand(r.jobId);
        scope_->read(coreTransferredProvider)->toggleExpand(r.jobId);
    } else if (index.column() == JobTransferModel::action) {
        if (r.isFinish) {
            // A slot cannot wait for a coroutine, so the removal runs detached under a label.
            task::startDetached(scope_->read(coreTransferredProvider)->removeTransferredItem(r.jobId), "removing a finished job group");
        } else if (r.jobId != 0) {
            // Reached for a running job whose number is not 0; the job is stopped only after the
            // user agrees.
            showTransferCancellationDialog(r.jobId);
        }
    }
}

// The buttons close the dialog with false or true, and that value is what showChoiceDialog gives
// back to the waiting coroutine.
void JobsTabView::showTransferCancellationDialog(qint64 jobId) {
    const AppLocalizations& l = AppLocalizations::of(this);
    QList<ButtonAction> actions{ButtonAction{l.cancel(), [] { dlg_util::popDialog(false); }},
                                ButtonAction{l.proceed(), [] { dlg_util::popDialog(true); }}};
    // The coroutine goes on after this method has returned and the lambda object is gone. It
    // therefore captures nothing and takes its data as parameters by value, which live in the
    // coroutine's own frame; a capture would dangle after the first wait.
    auto ask = [](QString title, QString message, QList<ButtonAction> buttons, qint64 id) -> QCoro::Task<void> {
        const bool proceed = co_await dlg_util::showChoiceDialog(title, message, buttons);
        if (proceed) task::startDetached(API::cancelJob(id), "stopping an engine job");
    };
    task::startDetached(ask(l.warning(), l.cancellingJobMsg(), actions, jobId), "the cancel question");
}

void JobsTabView::onJobRowDoubleTap(bool isChild, qint64 jobId) {
    if (isChild || !onOpen_) return;
    const JobGroupInfoRef g = jobGroupManager().getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(jobId));
    // Both sides are needed to open the pair, so a job with no destination, or one whose group is
    // no longer known, does nothing.
    if (!g || g->srcRemote.isEmpty() || g->dstRemote.isEmpty()) return;
    onOpen_(g->srcRemote, g->dstRemote);
}

// ---- the area ---------------------------------------------------------------------------------------------

JobsTabBarView::JobsTabBarView(StateScope* scope, JobsTabView::OpenSourceAndDestination onOpen, QWidget* parent)
    : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("jobsTabBarView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(32);
    tabRow_ = new QHBoxLayout(header);
    tabRow_->setContentsMargins(0, 0, 0, 0);
    tabRow_->setSpacing(0);
    layout->addWidget(header);
    clear_ = new QToolButton(header);
    clear_->setObjectName(QStringLiteral("clearButton"));
    clear_->setIcon(standard(QStyle::SP_TrashIcon));
    clear_->setIconSize(QSize(20, 20));
    clear_->setFixedSize(30, 30);
    clear_->setAutoRaise(true);
    // The selected tab is read at the time of the click, so one button serves both tabs.
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (selectedIndex_ == 0) clearCompleted();
        else clearJobStateLogs();
    });
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    // The order matters: the position in contents_ is the tab index that rebuild looks up. The log
    // tab is built even when the setting hides it, so it can be shown later without being created.
    contents_ << new JobsTabView(scope, 0, onOpen, stack_) << new JobsTabView(scope, 1, onOpen, stack_);
    for (JobsTabView* c : contents_) stack_->addWidget(c);
    nothing_ = new QWidget(stack_);
    stack_->addWidget(nothing_);
    try {
        SettingsController* settings = scope_->read(settingsControllerProvider)->controller;
        // Runs on a change of any setting, not just the log's, so rebuild must give the same
        // result when nothing it reads has changed.
        connect(settings, &SettingsController::stateChanged, this, [this] { rebuild(); });
    } catch (const std::exception&) {
        // Without a settings controller the log tab stays shown.
    }
    connect(&LocalizationScope::instance(), &LocalizationScope::languageChanged, this, [this] { rebuild(); });
    rebuild();
}

// The setting is read anew at each call. If the controller cannot be read, the log counts as
// shown.
bool JobsTabBarView::logShown() const {
    try {
        return scope_->read(settingsControllerProvider)->controller->state().showJobStateLog;
    } catch (const std::exception&) {
        return true;
    }
}

void JobsTabBarView::selectTab(int index) {
    task::startDetached(UsageDataCollector::instance().logEvent(
                            QStringLiteral("click_jobs_tab"), Json{{"tab", index != 0 ? "Log" : "Transfer"}}),
                        "click_jobs_tab");
    // Must be set before rebuild, which takes the marked tab, the tooltip and the page from it.
    selectedIndex_ = index;
    rebuild();
}

void JobsTabBarView::clearCompleted() {
    // The stored groups are deleted in the background while the list in memory is emptied at once,
    // so the screen does not wait for the database.
    task::startDetached(DbJobGroupInfo::deleteAll(), "clearing the stored job groups");
    scope_->read(coreTransferredProvider)->setState({});
}

void JobsTabBarView::clearJobStateLogs() {
    scope_->read(apiCallLogProvider)->clear();
}

void JobsTabBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The tab widths depend on the bar's width, so they are worked out again here.
    rebuild();
}

// Brings the tab row, tooltip and page in line with the selected index, the setting, the language
// and the width. It can be called repeatedly: it updates the tabs it has and creates or deletes
// just the difference.
void JobsTabBarView::rebuild() {
    const bool withLog = logShown();
    // Turning the log off while it is shown goes back to the tab that stays.
    if (!withLog && selectedIndex_ != 0) selectedIndex_ = 0;
    const int n = withLog ? 2 : 1;
    int width = 150;
    // Keeps 32 pixels for the clear button. Two tabs need 150 * 2 + 32 = 332: at a width of 400
    // they stay at 150, at 300 each gets (300 - 32) / 2 = 134. The test against 32 keeps the
    // result above a negative width.
    if (150 * n + 32 > this->width() && this->width() > 32) width = (this->width() - 32) / n;
    const AppLocalizations& l = AppLocalizations::of(this);
    while (tabs_.size() > n) delete tabs_.takeLast();
    for (int i = 0; i < n; ++i) {
        CustomTabItem::Fields f;
        f.label = i == 0 ? l.transfer() : l.log();
        f.index = i;
        f.selectedIndex = selectedIndex_;
        f.isSelected = i == selectedIndex_;
        f.width = width;
        f.onTap = [this, i] { selectTab(i); };
        if (i < tabs_.size()) {
            // Tabs are updated in place because this can run from a tab's own tap, and creating
            // them anew would delete the one being clicked.
            tabs_[i]->setFields(f);
        } else {
            auto* tab = new CustomTabItem(f, tabRow_->parentWidget());
            tabs_ << tab;
        }
    }
    // The row: the tabs, the clear button, then the rest of the width.
    while (tabRow_->count() > 0) delete tabRow_->takeAt(0);
    // The loop above deleted the layout's items, not the widgets they held, so the tabs and the
    // clear button still exist and are put back in order.
    for (CustomTabItem* t : tabs_) tabRow_->addWidget(t);
    tabRow_->addWidget(clear_);
    tabRow_->addStretch(1);
    clear_->setToolTip(selectedIndex_ == 0 ? l.clearCompletedJobs() : l.clearAllLogs());
    // The blank page is the fallback for an index without a tab.
    stack_->setCurrentWidget(selectedIndex_ < n ? static_cast<QWidget*>(contents_[selectedIndex_]) : nothing_);
}
