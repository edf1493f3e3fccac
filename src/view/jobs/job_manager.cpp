/*
 * Shows the stored jobs of the current connection in a table and lets the user add, edit,
 * duplicate, delete, run, export and import them. JobManager holds the state (the jobs as last
 * read, the selected id, the expanded ids), and updateView rebuilds the visible rows, the model
 * and the buttons from it, so a change of state is followed by that call. Work on the database,
 * the engine or a dialog runs in coroutines that check after waiting whether the window still
 * exists. Windows such as the job wizard or the schedule view are reached through the shared
 * hooks, and an unset hook is skipped.
 */
#include "view/jobs/job_manager.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "base/json.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/file_operation.h"
#include "controller/job_runner.h"
#include "controller/job_util.h"
#include "controller/provider/core_transferred_provider.h"
#include "controller/provider/job_stats_by_job_id_provider.h"
#include "controller/usage_data_collector.h"
#include "db/history.h"
#include "l10n/app_localizations.h"
#include "model/global.h"
#include "model/job_group_manager.h"
#include "util/dprint.h"
#include "util/rclone_path.h"
#include "util/schedule_util.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "util/ui/url_launcher.h"
#include "view/components/app_theme.h"
#include "view/components/column_fit.h"
#include "view/components/custom_dialog.h"
#include "view/components/preferred_size_box.h"
#include "view/components/l10n_text.h"
#include "view/jobs/job_history_dlg.h"
#include "view/components/usage_event.h"

namespace {
// The widths are indexed by the model's column number up to columnCount_, so a new column needs an
// entry here at the same position. They add up to 1120 pixels, just under the 1140 that the window
// prefers.
constexpr int kWidths[] = {40, 230, 180, 150, 150, 150, 150, 70};
constexpr const char* kResyncHelpUrl = "https://rclone.org/bisync/#resync";

QIcon styleIcon(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

// The flag is stored as text; null or anything other than "true" means a main job.
bool isChild(const Job& job) {
    return job.isChildJob.value() == std::optional<QString>(QStringLiteral("true"));
}

// Reads the ids of the child jobs from a JSON array whose entries may be numbers or texts: [12,
// "13"] gives 12 and 13, in that order. Empty or malformed text is taken as having no children, so
// a damaged entry cannot keep the table from being drawn.
QList<qint64> childIds(const Job& job) {
    QList<qint64> ids;
    const QString text = job.anotherAddTargetList.valueOr(QString());
    if (text.isEmpty()) return ids;
    try {
        const Json list = parseJson(text);
        if (!list.is_array()) return ids;
        for (const Json& id : list) {
            if (id.is_number_integer()) ids << id.get<qint64>();
            else if (id.is_string()) ids << fromStd(id.get<std::string>()).toLongLong();
        }
    } catch (const std::exception&) {
    }
    return ids;
}

// The result is an object in every case: a null, unreadable or differently shaped configuration
// gives an empty one, so callers can look up keys without a check.
Json documentOf(const Job& job) {
    try {
        const Json doc = parseJson(job.configJson.valueOr(QString()));
        if (doc.is_object()) return doc;
    } catch (const std::exception&) {
    }
    return Json::object();
}

// A missing key and a JSON null both give an empty text. A text comes back without quotes and any
// other value in its JSON form, so the number 5 and the text "5" read the same.
QString field(const Json& doc, const char* key) {
    if (!doc.contains(key) || doc.at(key).is_null()) return QString();
    const Json& v = doc.at(key);
    return v.is_string() ? fromStd(v.get<std::string>()) : fromStd(v.dump());
}

// Only a JSON true counts; a missing key or the text "true" leaves the job unscheduled.
bool scheduled(const Json& doc) {
    return doc.contains("enableScheduling") && doc.at("enableScheduling").is_boolean() && doc.at("enableScheduling").get<bool>();
}

// Without a remote there is no location to show, so the path alone is not shown either. A null
// path is treated as an empty one.
QString remotePath(const std::optional<QString>& remote, const std::optional<QString>& path) {
    if (!remote || remote->isEmpty()) return QString();
    return rclone_path::shownLocation(*remote, path.value_or(QString()));
}

// Cuts the last three characters, so a time ending in "10:20:30" ends in "10:20". It relies on
// times stored with seconds at the end, the form that duplicateSelected writes.
QString withoutSeconds(const std::optional<QString>& time) {
    if (!time || time->isEmpty()) return QString();
    return time->left(time->size() - 3);
}

// Moves the dialog while the pointer drags its title row (the row's buttons keep their own presses).
class TitleDrag : public QObject {
public:
    // The filter is a child of the title row it watches and goes with it, so whoever creates it
    // need not keep or delete it.
    TitleDrag(QWidget* handle, QWidget* dialog) : QObject(handle), dialog_(dialog) { handle->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                // Other buttons are passed on, and so is a press that comes when the dialog no
                // longer exists.
                if (e->button() != Qt::LeftButton || !dialog_) return false;
                // The distance from the dialog's corner to the pointer is kept for the whole drag.
                // With the pointer at (500, 300) and the dialog at (400, 250) it is (100, 50), so
                // moving the pointer to (520, 310) puts the dialog at (420, 260), without a jump
                // at the start.
                grab_ = e->globalPosition().toPoint() - dialog_->pos();
                dragging_ = true;
                return true;
            }
            case QEvent::MouseMove:
                if (dragging_ && dialog_) {
                    dialog_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - grab_);
                    return true;
                }
                return false;
            case QEvent::MouseButtonRelease:
                // The drag ends here, but the release is still passed on to the title row.
                dragging_ = false;
                return false;
            default: return false;
        }
    }

private:
    QPointer<QWidget> dialog_;
    QPoint grab_;
    bool dragging_ = false;
};

// Returns no value when the dialog is closed without an answer and the text otherwise, which may
// be empty; the caller treats both as giving up.
QCoro::Task<std::optional<QString>> askFileNameInDialog(QWidget* context) {
    const AppLocalizations& l = AppLocalizations::of(context);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(new QLabel(l.fileName()));
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("exportFileName"));
    edit->setPlaceholderText(l.exportFileNameHint());
    layout->addWidget(edit);
    auto* cancel = new QPushButton(l.cancel());
    auto* ok = new QPushButton(l.ok());
    auto* dialog = new CustomDialog(new QLabel(l.exportFileName()), content, {cancel, ok});
    // The answer lives in shared state that the button handlers and this coroutine both hold, so
    // it can be read after the dialog has closed without touching the dialog or its field.
    auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, edit, result] {
        *result = edit->text().trimmed();
        dialog->accept();
    });
    // Enter keeps the text exactly as typed.
    QObject::connect(edit, &QLineEdit::returnPressed, dialog, [dialog, edit, result] {
        *result = edit->text();
        dialog->accept();
    });
    edit->setFocus();
    co_await dlg_util::present(dialog, context, false);
    co_return *result;
}
}  // namespace

// ---- rows -------------------------------------------------------------------------------------------------

JobListModel::JobListModel(QObject* context, QObject* parent) : QAbstractTableModel(parent), context_(context) {}

// The four values are replaced within one reset, so the view never sees rows together with a
// selection or expansion that belongs to an older list. The full list is kept beside the visible
// rows because the name cell needs child jobs that are collapsed.
void JobListModel::setRows(QList<Job> rows, QList<Job> all, qint64 selectedId, QList<qint64> expanded) {
    beginResetModel();
    rows_ = std::move(rows);
    all_ = std::move(all);
    selectedId_ = selectedId;
    expanded_ = std::move(expanded);
    endResetModel();
}

// Only the last-execution column draws on the newest runs, so only its cells are announced as
// changed. With no rows the last row would be -1, hence the test.
void JobListModel::setLatestRuns(QHash<qint64, History> latest) {
    latest_ = std::move(latest);
    if (!rows_.isEmpty()) emit dataChanged(index(0, lastExecution), index(int(rows_.size()) - 1, lastExecution));
}

// Tells two cases apart: a job without a schedule is named as such, while a schedule that has no
// next run or cannot be read leaves the cell empty.
QString JobListModel::upcomingText(const QObject* context, const Job& job) {
    const Json doc = documentOf(job);
    if (!scheduled(doc)) return AppLocalizations::of(context).unscheduled();
    try {
        const QList<QDateTime> next = schedule_util::getNextRunTimes(field(doc, "minutes"), field(doc, "hours"),
                                                                     field(doc, "daysOfWeek"), field(doc, "daysOfMonth"),
                                                                     field(doc, "months"), 1, {.limit = 1, .now = std::nullopt});
        // The exception is caught here because the text is asked for while the table is drawn; one
        // bad schedule costs its own cell and nothing more.
        return next.isEmpty() ? QString() : next.first().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    } catch (const std::exception&) {
        return QString();
    }
}

// The rows are flat for the view: child jobs are ordinary rows below their main job, not children
// of an index.
int JobListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int JobListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

// The alignment must match the one that data gives the cells. Both compare against created, so
// columns placed after it in the enum are centred too.
QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole)
        return section == expand || section >= created ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const AppLocalizations& l = AppLocalizations::of(context_);
    switch (section) {
        case name: return l.jobName();
        case source: return l.source();
        case destination: return l.destination();
        case upcoming: return l.upcomingSchedule();
        case lastExecution: return l.lastExecution();
        case created: return l.createdAt();
        case history: return l.history();
        default: return QString();
    }
}

// A failed newest run is handled first and overrides the usual last-execution text. Roles it does
// not answer there, such as the alignment or the selection background, go on to the general part
// below.
QVariant JobListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Job& job = rows_[index.row()];
    const bool child = isChild(job);
    const int c = index.column();
    // A job whose newest run failed, or did not start, says so under its last execution, with the reason.
    const History latest = latest_.value(job.id.valueOr(-1));
    // A job without an entry gets a default History whose status is null, so it does not count as
    // failed.
    const bool lastFailed = latest.status.value() == std::optional<QString>(QStringLiteral("error"));
    if (c == lastExecution && lastFailed) {
        const AppLocalizations& l = AppLocalizations::of(context_);
        const QString reason = latest.failureDetails.valueOr(QString());
        if (role == Qt::DisplayRole) {
            const QString when = withoutSeconds(job.lastExecution.value());
            // The cell shows the time, then a second line with the word for error and the first
            // line of the reason. Without a time the second line stands alone, and without a
            // reason the colon is left out.
            return (when.isEmpty() ? QString() : when + QLatin1Char('\n')) + l.error() +
                   (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason.section(QLatin1Char('\n'), 0, 0));
        }
        // The cell has room for the first line of the reason only, so the tooltip gives all of it.
        if (role == Qt::ToolTipRole) return reason.isEmpty() ? l.error() : reason;
        if (role == Qt::ForegroundRole) return app_theme::current().colors.error;
    }
    // Display and tooltip share the texts of the name and the two locations, which may be cut off
    // in their cells. The time columns and the arrow give their text for display only.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (c) {
            case name: return child ? QString() : job.title.valueOr(QString());
            case expand:
                // The arrow depends on the stored list of child ids, so a job with one destination
                // shows none.
                if (child || childIds(job).isEmpty() || role != Qt::DisplayRole) return QString();
                return expanded_.contains(job.id.valueOr(-1)) ? QStringLiteral("▾") : QStringLiteral("▸");
            case source: return child ? QString() : remotePath(job.srcRemote.value(), job.srcPath.value());
            case destination: return remotePath(job.dstRemote.value(), job.dstPath.value());
            case upcoming: return role == Qt::DisplayRole && !child ? upcomingText(context_, job) : QVariant();
            case lastExecution: return role == Qt::DisplayRole ? withoutSeconds(job.lastExecution.value()) : QVariant();
            case created: return role == Qt::DisplayRole ? withoutSeconds(job.created.value()) : QVariant();
            default: return {};
        }
    }
    // These roles exist for the name cell's delegate. A child row answers none of them, and the
    // delegate recognises such a row by the invalid value.
    if (c == name && !child) {
        if (role == ScheduledRole) return scheduled(documentOf(job));
        if (role == BidirectionalRole) return job.type.valueOr(Job::kTypeSync) == Job::kTypeBisync;
        if (role == RemotesRole) {
            // The order matters to the delegate, which draws the arrow after the first entry: the
            // source, the main destination, then those of the children. The children are looked up
            // in the full list, because collapsed ones are not among the rows.
            QStringList remotes{job.srcRemote.valueOr(QString()), job.dstRemote.valueOr(QString())};
            for (qint64 id : childIds(job))
                for (const Job& j : all_)
                    if (j.id.value() == std::optional<qint64>(id)) remotes << j.dstRemote.valueOr(QString());
            return remotes;
        }
    }
    if (role == Qt::DecorationRole) {
        if (c == history) return styleIcon(QStyle::SP_FileDialogContentsView);
        return {};
    }
    // A job without an id is compared as -2, since -1 stands for no selection and would otherwise
    // mark that job as selected.
    if (role == Qt::BackgroundRole && !child && job.id.valueOr(-2) == selectedId_)
        return app_theme::withAlpha(app_theme::current().colors.primary, 60);
    // The underline marks a cell that opens the schedule view when clicked.
    if (role == Qt::FontRole && c == upcoming && !child && scheduled(documentOf(job))) {
        QFont f;
        f.setUnderline(true);
        return f;
    }
    if (role == Qt::TextAlignmentRole)
        return c == expand || c >= created ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// Used for painting the icon and for testing clicks on it, so both stay in the same place. For a
// cell that starts at x 100 with its centre at y 35, the icon covers 24 x 24 pixels from (104,
// 23).
QRect JobListModel::repeatIconRect(const QRect& cell) {
    return QRect(cell.left() + 4, cell.center().y() - 12, 24, 24);
}

namespace {
// The name cell: the repeat icon of a scheduled job, then the title above the row of remote icons (the
// source's, the direction's arrow, the destination's and each further destination's).
class NameCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // The text is removed before the style draws the cell, so the style paints just the
        // background and the title is not drawn twice.
        base.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
        const QString title = index.data(Qt::DisplayRole).toString();
        // A main job answers the scheduled role even when it has no title, so just the rows of
        // child jobs end here, with an empty name cell.
        if (title.isEmpty() && !index.data(JobListModel::ScheduledRole).isValid()) return;
        QRect r = option.rect.adjusted(4, 6, -4, -6);
        // Saved so that the pen set below does not carry over to the cells painted next with the
        // same painter.
        painter->save();
        if (index.data(JobListModel::ScheduledRole).toBool()) {
            styleIcon(QStyle::SP_BrowserReload).paint(painter, JobListModel::repeatIconRect(option.rect));
            // The title and the remote icons begin to the right of the repeat icon; without a
            // schedule they use that space as well.
            r.setLeft(JobListModel::repeatIconRect(option.rect).right() + 6);
        }
        // The upper half of the cell holds the title and the lower half the icons.
        const QRect titleRect(r.left(), r.top(), r.width(), r.height() / 2);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, option.fontMetrics.elidedText(title, Qt::ElideRight, r.width()));
        const QStringList remotes = index.data(JobListModel::RemotesRole).toStringList();
        const bool both = index.data(JobListModel::BidirectionalRole).toBool();
        const int size = 22;
        int x = r.left();
        // Centres the icons in the lower half. With an inner height of 58 each half is 29, so the
        // 22 pixel icons start 29 + 3 pixels below the inner top.
        const int y = r.top() + r.height() / 2 + (r.height() / 2 - size) / 2;
        // The row ends at the first icon that would pass the right edge, so a job with many
        // destinations shows as many as fit.
        for (int i = 0; i < remotes.size() && x + size <= r.right(); ++i) {
            // A remote that is not in the fetched list, or has no picture, gets the local icon.
            // The list is asked on each paint, so the right icon appears at the next repaint once
            // the remote is known.
            const RemoteItemRef item = FetchRemoteList::instance().getRemoteItem(remotes[i]);
            QPixmap icon = item ? remote_icon::getIconImage(*item, size) : QPixmap();
            if (icon.isNull()) icon = remote_icon::getLocalIconImage(size);
            painter->drawPixmap(x, y, icon);
            x += size + 4;
            // The arrow takes a slot of its own, with the same 26 pixel step as an icon: the
            // source is at 0, the arrow at 26 and the destinations at 52, 78 and so on.
            if (i == 0) {
                // The direction between the source and the destinations.
                const QRect arrow(x, y, size, size);
                painter->drawText(arrow, Qt::AlignCenter, both ? QStringLiteral("⇄") : QStringLiteral("→"));
                x += size + 4;
            }
        }
        painter->restore();
    }
};
}  // namespace

// ---- the manager ------------------------------------------------------------------------------------------

JobManager::Hooks& JobManager::hooks() {
    // One set of hooks serves all managers of the process. It is returned by reference, so that
    // whoever provides the other windows can fill it in.
    static Hooks h;
    return h;
}

// Builds the title row with the menu and the close button, puts the manager below it and presents
// the dialog detached. The caller gets the manager inside the dialog while it is open; its first
// read may still be under way.
JobManager* JobManager::show(QWidget* context, StateScope* scope, std::optional<qint64> jobId) {
    usage_event::log("open_job_manager");
    const AppLocalizations& l = AppLocalizations::of(context);
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(l.jobs()));
    row->addStretch(1);
    auto* manager = new JobManager(scope, jobId);
    auto* settings = new QToolButton;
    settings->setObjectName(QStringLiteral("jobManagerSettings"));
    settings->setIcon(styleIcon(QStyle::SP_FileDialogListView));
    settings->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(settings);
    // The menu's handlers hold a guarded pointer and do nothing once the manager is gone.
    QPointer<JobManager> self(manager);
    menu->addAction(styleIcon(QStyle::SP_ArrowUp), l.export_(), manager, [self] {
        usage_event::log("click_export_jobs");
        if (self) task::startDetached(self->exportData(), "exporting jobs");
    })->setObjectName(QStringLiteral("exportJobs"));
    menu->addAction(styleIcon(QStyle::SP_ArrowDown), l.import(), manager, [self] {
        usage_event::log("click_import_jobs");
        if (self) task::startDetached(self->importData(), "importing jobs");
    })->setObjectName(QStringLiteral("importJobs"));
    settings->setMenu(menu);
    row->addWidget(settings);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("closeJobManager"));
    close->setIcon(styleIcon(QStyle::SP_TitleBarCloseButton));
    row->addWidget(close);
    // The button list is empty because the close button sits in the title row and the actions are
    // part of the manager.
    auto* dialog = new CustomDialog(title, manager, {});
    dialog->setObjectName(QStringLiteral("jobManagerDialog"));
    title->setObjectName(QStringLiteral("jobManagerTitle"));
    title->setCursor(Qt::OpenHandCursor);
    new TitleDrag(title, dialog);
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    dialog->resize(dialog->sizeHint());
    task::startDetached(dlg_util::present(dialog, context, true), "the job manager");
    return manager;
}

// The connection is read once, here, and both the filter in updateView and the jobs made by
// duplicating use that value for as long as the window lives.
JobManager::JobManager(StateScope* scope, std::optional<qint64> jobId, QWidget* parent)
    : QWidget(parent), scope_(scope), currentConnection_(ConnectionController::instance().selected()) {
    setObjectName(QStringLiteral("jobManager"));
    // The id is just remembered; it takes effect once the jobs are read, since selectedJob looks
    // it up in that list.
    if (jobId) selectedJobId_ = *jobId;
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* layout = new QVBoxLayout(this);
    stack_ = new QStackedWidget;
    // 1140 x 400, less on a smaller screen (the table scrolls sideways).
    layout->addWidget(new PreferredSizeBox(stack_, QSize(1140, 400), QSize(480, 240), this));
    auto* loading = new QProgressBar(stack_);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    loading->setRange(0, 0);
    loading->setMaximumWidth(200);
    auto* loadingPage = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(loading, 0, Qt::AlignCenter);
    // The loading page must be added first and the table second: updateView switches between them
    // by the numbers 0 and 1.
    stack_->addWidget(loadingPage);
    model_ = new JobListModel(this, this);
    table_ = new QTableView(stack_);
    table_->setObjectName(QStringLiteral("jobTable"));
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(70);
    // The view's own selection is switched off. The chosen row is coloured by the model from the
    // selected id, so it stays marked when a model reset would clear a view's selection.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setCursor(Qt::PointingHandCursor);
    table_->setWordWrap(true);
    for (int c = 0; c < JobListModel::columnCount_; ++c) table_->setColumnWidth(c, kWidths[c]);
    // The table is given as the parent because setting a delegate does not hand over its
    // ownership.
    table_->setItemDelegateForColumn(JobListModel::name, new NameCellDelegate(table_));
    // Mouse presses reach the table's viewport, not the table, so the filter has to sit there. It
    // notes the position that the click handler needs.
    table_->viewport()->installEventFilter(this);
    l10n_text::fitHeader(table_->horizontalHeader());
    column_fit::keepInView(table_, QList<int>(std::begin(kWidths), std::end(kWidths)));
    stack_->addWidget(table_);
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() >= visibleJobs_.size()) return;
        // A copy is taken because the handlers below end in updateView, which replaces
        // visibleJobs_.
        const Job job = visibleJobs_[index.row()];
        switch (index.column()) {
            case JobListModel::expand: toggleExpand(job.id.valueOr(-1)); return;
            case JobListModel::history: openHistory(index.row()); return;
            case JobListModel::upcoming:
                openScheduleView(job);
                handleRowTap(index.row());
                return;
            // The icon is tested before the row is selected: selecting resets the model, after
            // which this index no longer describes a cell.
            case JobListModel::name:
                // The repeat icon of a scheduled job opens its schedule view.
                if (JobListModel::repeatIconRect(table_->visualRect(index)).contains(lastPress_)) openScheduleView(job);
                handleRowTap(index.row());
                return;
            default: handleRowTap(index.row());
        }
    });

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    // The buttons are collected in the order they are added. The add button must stay first, since
    // updateView recolours the others from index 1 on according to the selection.
    auto add = [&](const QString& label, const char* objectName, std::function<void()> onPressed) {
        auto* b = new QPushButton(label, this);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setFlat(true);
        connect(b, &QPushButton::clicked, this, std::move(onPressed));
        buttons->addWidget(b);
        actions_ << b;
        return b;
    };
    add(l.addJob(), "addJob", [this] {
        usage_event::log("click_add_job");
        // The wizard reports back at a later time, when this window may be closed, so its callback
        // goes through a guarded pointer.
        if (hooks().openJobWizard) hooks().openJobWizard(this, std::nullopt, [self = QPointer<JobManager>(this)] {
            if (self) self->refreshJobs();
        });
    });
    add(l.editJob(), "editJob", [this] {
        usage_event::log("click_edit_job");
        // Without a selected job the press is logged but nothing opens.
        if (const std::optional<Job> job = selectedJob(); job && hooks().openJobWizard)
            hooks().openJobWizard(this, job, [self = QPointer<JobManager>(this)] {
                if (self) self->refreshJobs();
            });
    });
    add(l.duplicate(), "duplicateJob", [this] {
        if (!selectedJob()) return;
        usage_event::log("click_duplicate_job");
        task::startDetached(duplicateSelected(), "duplicating a job");
    });
    add(l.delete_(), "deleteJob", [this] {
        if (!selectedJob()) return;
        usage_event::log("click_delete_job");
        deleteSelected();
    });
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedSize(1, 20);
    buttons->addWidget(divider);
    add(l.dryRun(), "dryRunJob", [this] {
        usage_event::log("click_dry_run_job");
        const std::optional<Job> job = selectedJob();
        if (!job || !hooks().openDryRun) return;
        auto open = [](QPointer<JobManager> self, Job job) -> QCoro::Task<void> {
            // The children are read from the database for the press, not taken from the list in
            // memory. The wait that this brings is why both the window and the hook are tested
            // again afterwards.
            const QList<Job> children = co_await Job::getChildJobs(job);
            if (self && hooks().openDryRun) hooks().openDryRun(self, job, children);
        };
        task::startDetached(open(this, *job), "opening the dry run");
    });
    run_ = add(l.run(), "runJob", [this] {
        usage_event::log("click_run_job");
        task::startDetached(handleRun(), "running a job");
    });

    // A followed job that starts or ends changes the Run button.
    connect(scope_->read(coreStatsProvider), &NotifierBase::stateChanged, this, &JobManager::updateView);
    // A run that ended stamps its job: the new last-execution time shows without a click, whether the stamp
    // is written before the run's transfers are published or after.
    const auto reread = [this] {
        auto read = [](QPointer<JobManager> self) -> QCoro::Task<void> {
            const QList<Job> all = co_await Job::getAll();
            // While a full read is under way this one gives up, as that read brings the newer list
            // anyway.
            if (!self || self->isLoading_) co_return;
            // The old last-execution times are kept by job id for the comparison. A different
            // number of jobs or one changed time counts as a change; a job that was not there
            // before compares as having no time.
            QHash<qint64, std::optional<QString>> before;
            for (const Job& j : self->allJobs_) before.insert(j.id.valueOr(-1), j.lastExecution.value());
            bool changed = all.size() != self->allJobs_.size();
            for (const Job& j : all) changed = changed || before.value(j.id.valueOr(-1)) != j.lastExecution.value();
            // The new list is stored even when nothing seems changed, since other fields may
            // differ. The table is rebuilt only on a change, so that most engine updates do not
            // reset it under the user's pointer.
            self->allJobs_ = all;
            if (changed) self->updateView();
            if (changed) co_await self->readLatestRuns(all);
        };
        task::startDetached(read(this), "rereading the jobs");
    };
    connect(scope_->read(coreTransferredProvider), &NotifierBase::stateChanged, this, reread);
    connect(&job_run::endsRecorded(), &NotifierBase::stateChanged, this, reread);
    // The read runs on its own, and the call after it sets the page and the buttons without
    // waiting for the jobs.
    task::startDetached(readJobs(), "reading the jobs");
    updateView();
}

bool JobManager::eventFilter(QObject* watched, QEvent* event) {
    // The event is only looked at and then passed on, so the table still turns the press into a
    // click. The position is in viewport coordinates, the same as those of the cell rectangles it
    // is compared with.
    if (table_ && watched == table_->viewport() && event->type() == QEvent::MouseButtonPress)
        lastPress_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    return QWidget::eventFilter(watched, event);
}

// Does nothing for a child job, a job whose schedule is off or has all five fields empty, or when
// no schedule window is provided. Otherwise it works out the next three run times and opens the
// window with them.
void JobManager::openScheduleView(const Job& job) {
    const Json doc = documentOf(job);
    const bool all5Empty = field(doc, "minutes").isEmpty() && field(doc, "hours").isEmpty() &&
                           field(doc, "daysOfWeek").isEmpty() && field(doc, "daysOfMonth").isEmpty() &&
                           field(doc, "months").isEmpty();
    if (isChild(job) || !scheduled(doc) || all5Empty || !hooks().openScheduleView) return;
    try {
        const QList<QDateTime> times = schedule_util::getNextRunTimes(field(doc, "minutes"), field(doc, "hours"),
                                                                      field(doc, "daysOfWeek"), field(doc, "daysOfMonth"),
                                                                      field(doc, "months"), 3);
        // The view opens on the month chosen last in any schedule view of this manager.
        QPointer<JobManager> self(this);
        // The callback stores the view and the day the user chose last, so that the next schedule
        // window of this manager opens there.
        hooks().openScheduleView(this, job, times, scheduleView_, [self](int index, QDate day) {
            if (self) self->scheduleView_ = {index, day};
        });
    } catch (const std::exception& e) {
        // A schedule that cannot be read is logged and opens nothing; the click still selects the
        // row, because the exception ends here.
        dprint::appLogWarning(QStringLiteral("The schedule cannot be read: ") + QString::fromUtf8(e.what()));
    }
}

void JobManager::refreshJobs() {
    // Set before the view is updated, so that the loading page shows and the rereads after a run
    // hold back until this read is done.
    isLoading_ = true;
    updateView();
    task::startDetached(readJobs(), "reading the jobs");
}

// The table is shown as soon as the jobs are there, and the newest runs follow, as they take one
// query per job. The jobsRead signal comes last, when both are in place.
QCoro::Task<void> JobManager::readJobs() {
    QPointer<JobManager> self(this);
    const QList<Job> all = co_await Job::getAll();
    if (!self) co_return;
    allJobs_ = all;
    isLoading_ = false;
    updateView();
    co_await readLatestRuns(all);
    if (!self) co_return;
    emit jobsRead();
}

// The list is taken by value, so it stays intact while the coroutine waits, even if the manager
// gets a new one. The loop touches no member, so testing the pointer once at the end is enough.
QCoro::Task<void> JobManager::readLatestRuns(QList<Job> jobs) {
    QPointer<JobManager> self(this);
    QHash<qint64, History> latest;
    try {
        for (const Job& job : jobs) {
            const qint64 id = job.id.valueOr(-1);
            if (id < 0) continue;
            const History h = co_await History::getLatestHistoryOfJob(id);
            // A job that never ran is left out, and the model then finds no newest run for it.
            if (h.id.value()) latest.insert(id, h);
        }
    } catch (const std::exception& e) {
        // After an error the runs read so far are still handed on, and the remaining jobs show
        // their plain last-execution time.
        dprint::appLogWarning(QStringLiteral("The jobs' newest runs cannot be read: ") + QString::fromUtf8(e.what()));
    }
    if (self) model_->setLatestRuns(std::move(latest));
}

// The id is looked up in the last list read, not in the visible rows. It may name a job that is
// gone or not read yet, so callers have to handle the empty result even after a row was clicked.
std::optional<Job> JobManager::selectedJob() const {
    if (selectedJobId_ < 0) return std::nullopt;
    for (const Job& j : allJobs_)
        if (j.id.value() == std::optional<qint64>(selectedJobId_)) return j;
    return std::nullopt;
}

// The children come in the order of the stored id list. An id without a stored job is passed over.
QList<Job> JobManager::childrenOf(const Job& job) const {
    QList<Job> out;
    for (qint64 id : childIds(job))
        for (const Job& j : allJobs_)
            if (j.id.value() == std::optional<qint64>(id)) out << j;
    return out;
}

// Derives everything that is shown from the members: rows, selection, page and buttons. It may be
// called at any time and as often as needed, since it keeps no state of its own between calls.
void JobManager::updateView() {
    const std::optional<QString> connection =
        currentConnection_ ? std::optional<QString>(currentConnection_->displayName) : std::nullopt;
    QList<Job> rows;
    for (const Job& job : allJobs_) {
        // Child jobs are skipped here and added right after their main job when that one is
        // expanded. With no connection chosen, the jobs stored without a connection name are
        // shown.
        if (isChild(job) || job.connectionName.value() != connection) continue;
        rows << job;
        if (expandedJobIds_.contains(job.id.valueOr(-1))) rows << childrenOf(job);
    }
    // The manager and the model get the same list, so that a row number from a click names the
    // same job in both.
    visibleJobs_ = rows;
    model_->setRows(rows, allJobs_, selectedJobId_, expandedJobIds_);
    stack_->setCurrentIndex(isLoading_ ? 0 : 1);
    const bool any = selectedJob().has_value();
    const AppLocalizations& l = AppLocalizations::of(this);
    run_->setText(isRunning() ? l.running() : l.run());
    const QColor grey = app_theme::withAlpha(app_theme::current().colors.onSurface, 110);
    // Only the colour shows that a job is needed; the buttons remain enabled, which is why their
    // handlers test the selection themselves.
    for (int i = 1; i < actions_.size(); ++i) {
        QPalette p = actions_[i]->palette();
        p.setColor(QPalette::ButtonText, any ? app_theme::current().colors.primary : grey);
        actions_[i]->setPalette(p);
    }
}

// Asks two sources. The followed engine jobs cover what the engine works on now, and the run place
// also covers a run that is still in its checks or belongs to another window.
bool JobManager::isRunning() const {
    if (!runningEngineJobIds().isEmpty()) return true;
    const std::optional<Job> job = selectedJob();
    if (!job) return false;
    QList<Job> family{*job};
    family << childrenOf(*job);
    return std::any_of(family.cbegin(), family.cend(),
                       [](const Job& j) { return job_run::runPlace(j.id.valueOr(-1)) != job_run::RunPlace::none; });
}

// Finds the engine's own job numbers for the selected job and its children. With job 5 and child
// 8, a followed engine job 31 is looked up as group "job/31"; if that group names job 8, then 31
// is in the result. A followed job whose group is not known is left out.
QList<qint64> JobManager::runningEngineJobIds() const {
    QList<qint64> running;
    const std::optional<Job> job = selectedJob();
    if (!job) return running;
    QList<qint64> family{job->id.valueOr(-1)};
    for (const Job& c : childrenOf(*job)) family << c.id.valueOr(-1);
    for (const JobStatsItemJobId& followed : scope_->read(coreStatsProvider)->state()) {
        const JobGroupInfoRef g = jobGroupManager().getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(followed.jobId));
        if (g && g->jobId && family.contains(*g->jobId) && !running.contains(followed.jobId)) running << followed.jobId;
    }
    return running;
}

// A tap on a child row leaves the selection as it was, because the actions work on a main job
// together with its children.
void JobManager::handleRowTap(int row) {
    if (row < 0 || row >= visibleJobs_.size() || isChild(visibleJobs_[row])) return;
    selectedJobId_ = visibleJobs_[row].id.valueOr(-1);
    updateView();
}

void JobManager::toggleExpand(qint64 jobId) {
    if (expandedJobIds_.contains(jobId)) expandedJobIds_.removeAll(jobId);
    else expandedJobIds_ << jobId;
    updateView();
}

// A bracketed number at the end is raised, so "Docs (3)" gives "Docs (4)". A title without one
// gets " (1)", and if "Docs (1)" is taken the count goes on to "Docs (2)".
QString JobManager::duplicateTitle(const QString& title, const QStringList& titles) {
    static const QRegularExpression numbered(QStringLiteral("\\((\\d+)\\)$"));
    const QRegularExpressionMatch m = numbered.match(title);
    int n = 1;
    QString candidate;
    if (m.hasMatch()) {
        n = m.captured(1).toInt();
        candidate = title.left(m.capturedStart()) + QStringLiteral("(%1)").arg(n + 1);
    } else {
        candidate = title + QStringLiteral(" (1)");
    }
    while (titles.contains(candidate)) candidate = title + QStringLiteral(" (%1)").arg(++n);
    return candidate;
}

// Called after jobs were added or removed, so that the scheduler can take up the new set; without
// the hook nothing happens.
void JobManager::rescheduleJobs() {
    if (hooks().rescheduleJobs) hooks().rescheduleJobs();
}

// Stores the copies in an order set by the links between them: the children first, as the main
// job's list needs their new ids, then the main job, then the main job's id in each child.
QCoro::Task<void> JobManager::duplicateSelected() {
    const std::optional<Job> job = selectedJob();
    if (!job) co_return;
    QPointer<JobManager> self(this);
    // Unique over every stored job of every connection, as read now.
    QStringList titles;
    const QList<Job> stored = co_await Job::getAll();
    for (const Job& j : stored) titles << j.title.valueOr(QString());
    if (!self) co_return;
    const QString title = duplicateTitle(job->title.valueOr(QString()), titles);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const std::optional<QString> connection =
        currentConnection_ ? std::optional<QString>(currentConnection_->displayName) : std::nullopt;
    // A copy starts with no last execution and with the present time as its creation, and belongs
    // to the manager's connection. The lambda uses local values only, so it does not depend on the
    // window during the waits below.
    auto copyOf = [&](const Job& from, bool child) {
        Job j;
        j.title.set(title);
        j.type.set(from.type.value());
        j.srcRemote.set(from.srcRemote.value());
        j.srcPath.set(from.srcPath.value());
        j.dstRemote.set(from.dstRemote.value());
        j.dstPath.set(from.dstPath.value());
        j.configJson.set(from.configJson.value());
        // An empty text and not the source's time, since the copy itself has not run.
        j.lastExecution.set(QString());
        j.created.set(now);
        j.lastUpdated.set(now);
        j.isChildJob.set(child ? QStringLiteral("true") : QStringLiteral("false"));
        j.connectionName.set(connection);
        return j;
    };
    QList<qint64> newChildren;
    for (const Job& c : childrenOf(*job)) newChildren << co_await Job::insert(copyOf(c, true));
    Job parent = copyOf(*job, false);
    Json ids = Json::array();
    // Two new children with the ids 21 and 22 give the list [21,22], the form that childIds reads
    // back.
    for (qint64 id : newChildren) ids.push_back(id);
    parent.anotherAddTargetList.set(dumpJson(ids));
    const qint64 parentId = co_await Job::insert(parent);
    // This can happen only now, because the main job has no id before it is stored.
    for (qint64 id : newChildren) co_await Job::updateParentId(id, parentId);
    rescheduleJobs();
    if (self) co_await self->readJobs();
}

// Asks first and deletes nothing itself; the confirmed answer leads to deleteSelectedNow. The
// window may close while the question is open, so the coroutine tests the guarded pointer.
void JobManager::deleteSelected() {
    const std::optional<Job> job = selectedJob();
    if (!job) return;
    const AppLocalizations& l = AppLocalizations::of(this);
    QList<ButtonAction> actions{ButtonAction{l.cancel(), [] { dlg_util::popDialog(false); }},
                                ButtonAction{l.delete_(), [] { dlg_util::popDialog(true); }}};
    auto ask = [](QPointer<JobManager> self, QString title, QString text, QList<ButtonAction> buttons) -> QCoro::Task<void> {
        if (co_await dlg_util::showChoiceDialog(title, text, buttons) && self) co_await self->deleteSelectedNow();
    };
    task::startDetached(ask(this, l.confirmDelete(), l.confirmDeleteThisJob(job->title.valueOr(QString())), actions),
                        "the delete question");
}

QCoro::Task<void> JobManager::deleteSelectedNow() {
    const std::optional<Job> job = selectedJob();
    if (!job) co_return;
    QPointer<JobManager> self(this);
    // The ids come from the stored list and not from childrenOf, so a child missing from the list
    // in memory is deleted as well. They are collected before the first wait, and the loop then
    // needs nothing from the window.
    QList<qint64> ids = childIds(*job);
    ids << job->id.valueOr(-1);
    for (qint64 id : ids) {
        co_await Job::delete_(id);
        co_await History::deleteAll(id);
    }
    if (!self) co_return;
    // The selection is cleared before the jobs are read again, so that the buttons turn grey and
    // no deleted id stays selected.
    selectedJobId_ = -1;
    rescheduleJobs();
    co_await readJobs();
}

// Works through the obstacles to a run in turn: a run in another window ends it, a run in this one
// must be confirmed and stopped, and a two-way job that is new or failed last time asks about a
// resync. Each wait can outlast the window, so the guarded pointer is tested before members are
// used again.
QCoro::Task<void> JobManager::handleRun() {
    const std::optional<Job> job = selectedJob();
    if (!job) co_return;
    QPointer<JobManager> self(this);
    QList<Job> children;
    // The children are read one by one from the database, so the run uses their stored settings.
    // An id whose job no longer exists gives a job without an id and is dropped.
    for (qint64 id : childIds(*job)) {
        const Job c = co_await Job::get(id);
        if (c.id.value()) children << c;
    }
    if (!self) co_return;
    const bool bidirectional = job->type.valueOr(Job::kTypeSync) == Job::kTypeBisync;
    // Collected before the question is asked; these are the engine jobs that are cancelled if the
    // user goes ahead.
    const QList<qint64> running = runningEngineJobIds();
    const AppLocalizations& l = AppLocalizations::of(this);
    // A run is under way from its start to the end of its last engine job, its checks included, and may be a
    // run of another window on the same database, which this one cannot stop.
    QList<qint64> family{job->id.valueOr(-1)};
    for (const Job& c : children) family << c.id.valueOr(-1);
    bool runsHere = false;
    for (qint64 id : family) {
        const job_run::RunPlace place = job_run::runPlace(id);
        // One member of the family that runs elsewhere is enough to stop here, before anything has
        // been cancelled.
        if (place == job_run::RunPlace::elsewhere) {
            dlg_util::showAlert(this, l.warning(), l.jobRunningElsewhere());
            co_return;
        }
        runsHere = runsHere || place == job_run::RunPlace::here;
    }
    // Either sign is enough: an engine job may be followed, or the run may still be in a stage
    // without one.
    if (!running.isEmpty() || runsHere) {
        QList<ButtonAction> actions{ButtonAction{l.cancel(), [] { dlg_util::popDialog(false); }},
                                    ButtonAction{l.proceed(), [] { dlg_util::popDialog(true); }}};
        const QString title = l.warning(), text = l.jobAlreadyProgress();
        if (!co_await dlg_util::showChoiceDialog(title, text, actions) || !self) co_return;
        // The new run starts once the engine has stopped the running one, so that two syncs never work on the
        // same paths at once.
        QElapsedTimer waited;
        // The clock starts before the runs are stopped, so stopping them and the polling below
        // share one time limit instead of getting one each.
        waited.start();
        const bool stopped = co_await job_run::stopRuns(family, std::chrono::milliseconds(stopWaitMs));
        // All engine jobs are told to stop before any is waited for, so they wind down side by
        // side.
        for (qint64 n : running) co_await API::cancelJob(n);
        for (qint64 n : running) {
            while (waited.elapsed() < stopWaitMs) {
                const JobStatus status = co_await API::getJobStatus(n);
                // An answer without a finished flag counts as finished, so a job the engine says
                // nothing about does not use up the time limit.
                if (status.finished.value_or(true)) break;
                co_await QCoro::sleepFor(std::chrono::milliseconds(200));
            }
        }
        if (!self) co_return;
        // Nothing is started when the earlier runs did not report their end in time; the user is
        // told and can try again.
        if (!stopped) {
            dlg_util::showAlert(this, l.warning(), l.jobAlreadyRunning());
            co_return;
        }
    }
    // A one-way job needs no further question and runs with its children.
    if (!bidirectional) {
        co_await runNow(*job, children, false);
        co_return;
    }
    const History latest = co_await History::getLatestHistoryOfJob(job->id.valueOr(-1));
    if (!self) co_return;
    // A result without an id means that no run is recorded for the job.
    const bool neverRan = !latest.id.value();
    const bool failed = latest.status.value() == std::optional<QString>(QStringLiteral("error"));
    // The question is asked for a first run and after an error. After any other outcome the job
    // runs straight away, without a resync.
    if (!neverRan && !failed) {
        co_await runNow(*job, {}, false);
        co_return;
    }
    // The dialog answers yes or no, but there are three choices, so the buttons write a number
    // into shared state. It starts at 0, so closing the dialog without a button counts as
    // cancelling.
    auto choice = std::make_shared<int>(0);
    QList<ButtonAction> actions{
        ButtonAction{l.cancel(), [choice] { *choice = 0; dlg_util::popDialog(false); }},
        ButtonAction{l.runWithoutResync(), [choice] { *choice = 1; dlg_util::popDialog(true); }},
        ButtonAction{l.runWithResync(), [choice] { *choice = 2; dlg_util::popDialog(true); }}};
    const QString title = l.confirmRun();
    const QString text = (neverRan ? l.confirmRunBisyncJobWithResyncItIsFirstRun() : l.confirmRunBisyncJobWasFailedBefore());
    // The engine's own page on what --resync does, in the browser.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
                                .arg(QString::fromLatin1(kResyncHelpUrl), app_theme::current().colors.primary.name(),
                                     l.whatIsResync().toHtmlEscaped()));
    link->setObjectName(QStringLiteral("resyncHelpLink"));
    link->setTextFormat(Qt::RichText);
    link->setCursor(Qt::PointingHandCursor);
    // The label does not open links by itself, so the activated link is passed to the launcher.
    QObject::connect(link, &QLabel::linkActivated, link, [](const QString& address) { url_launcher::launchDetached(address); });
    co_await dlg_util::showChoiceDialog(title, text, actions, link);
    if (!self || *choice == 0) co_return;
    co_await runNow(*job, {}, *choice == 2);
}

// An empty list of children is turned into no value, so the runner can tell a job without children
// from one with a list. The run is not awaited: runStarted marks its start, and its end arrives
// through the signals connected in the constructor.
QCoro::Task<void> JobManager::runNow(Job job, QList<Job> children, bool withResync) {
    job_run::runSyncAndShowSnackBar(this, scope_, job, children.isEmpty() ? std::nullopt : std::optional<QList<Job>>(children),
                                    {.withResync = withResync});
    emit runStarted();
    co_return;
}

// Opens the history of the whole family, whichever of its rows was clicked, with the main job on
// the first tab and the children after it.
void JobManager::openHistory(int row) {
    if (row < 0 || row >= visibleJobs_.size()) return;
    usage_event::log("click_job_history");
    const Job clicked = visibleJobs_[row];
    std::optional<Job> main;
    if (isChild(clicked)) {
        // The parent's id is stored as text. A missing one becomes 0, and if no job has that id
        // the history does not open.
        const qint64 parent = clicked.parentId.valueOr(QString()).toLongLong();
        for (const Job& j : allJobs_)
            if (j.id.value() == std::optional<qint64>(parent)) main = j;
    } else {
        main = clicked;
    }
    if (!main) return;
    QList<Job> family{*main};
    family << childrenOf(*main);
    // The tab is found by comparing destinations: in a family of a main job and two children, a
    // click on the second child opens tab 2. Without a match among the children it stays 0, the
    // main job.
    int initial = 0;
    for (int i = 1; i < family.size(); ++i)
        if (family[i].dstRemote.value() == clicked.dstRemote.value() && family[i].dstPath.value() == clicked.dstPath.value())
            initial = i;
    JobHistoryDlg::show(this, family, initial);
}

// Asks for a folder and a file name, writes the jobs to a local file and copies that to the
// remote. Giving up at either question ends it without a message. The jobs are those of the full
// list, so other connections and child jobs are included.
QCoro::Task<void> JobManager::exportData() {
    QPointer<JobManager> self(this);
    if (!hooks().pickRemote) co_return;
    const AppLocalizations& l = AppLocalizations::of(this);
    const std::optional<FileItem> folder = co_await hooks().pickRemote(this, RemotePickRequest{l.selectExportLocation(), true, {}});
    if (!folder || !self) co_return;
    std::optional<QString> name;
    // A provided hook takes the place of the dialog for the file name.
    if (hooks().askExportFileName) name = co_await hooks().askExportFileName(this);
    else name = co_await askFileNameInDialog(this);
    if (!self || !name || name->isEmpty()) co_return;
    QString fileName = *name;
    // The ending is added when it is missing, so "jobs" becomes "jobs.json". The comparison is
    // case sensitive.
    if (!fileName.endsWith(QLatin1String(".json"))) fileName += QStringLiteral(".json");
    const QString path = job_util::exportJobsToTempFile(allJobs_, fileName);
    // An empty path means that the local file could not be written, so there is nothing to copy.
    if (path.isEmpty()) {
        dlg_util::showAlertDialog(this, l.error(), l.errorExportingJobs(), l.close());
        co_return;
    }
    const bool copied = co_await FileOperation::copyLocalFileToRemote(scope_, path, std::make_shared<FileItem>(*folder));
    // The local copy was only the way to the remote.
    QFile::remove(path);
    // This test comes after the local copy is removed, so the file goes even if the window was
    // closed during the copying.
    if (!self) co_return;
    if (!copied) {
        dlg_util::showAlertDialog(this, l.error(),
                                  l.errorExportingJobs() + QStringLiteral("\n\n") +
                                      l.jobExportCopyFailed(folder->Path, folder->Remote.value_or(QString())),
                                  l.close());
        co_return;
    }
    dlg_util::showAlertDialog(this, l.success(),
                              l.jobExportSuccessMsg(QFileInfo(path).fileName(), rclone_path::shownPath(folder->Remote, folder->Path),
                                                   folder->Remote.value_or(QString())),
                              l.close());
}

// Copies the chosen file from the remote to the temporary folder, stores its jobs from there and
// reports the result. The jobs and their schedules are read anew only after a successful import.
QCoro::Task<void> JobManager::importData() {
    QPointer<JobManager> self(this);
    if (!hooks().pickRemote) co_return;
    const AppLocalizations& l = AppLocalizations::of(this);
    const std::optional<FileItem> file = co_await hooks().pickRemote(this, RemotePickRequest{l.selectFileToImport(), false, QStringLiteral(".json")});
    if (!file || !self) co_return;
    // The local name is made from the present time and not from the remote file's name.
    const QString local = QDir(Global::tempFolder()).filePath(job_util::defaultExportName(QDateTime::currentDateTime()));
    const int copied = co_await FileOperation::copyRemoteFileToLocal(scope_, std::make_shared<FileItem>(*file), local);
    if (!self) co_return;
    if (copied == -1) {
        // A failed copy may have left part of the file behind, so it is removed here too.
        QFile::remove(local);
        dlg_util::showAlertDialog(this, l.error(), l.jobImportErrorMsg(), l.close());
        co_return;
    }
    // The reason is kept beyond the catch block, so that success and failure both pass through the
    // removal of the local file before anything is shown.
    std::optional<QString> failure;
    auto report = std::make_shared<job_util::ImportReport>();
    try {
        co_await job_util::importJobsFromFile(local, report);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    QFile::remove(local);
    if (!self) co_return;
    if (failure) {
        // Nothing of the file was stored; the user is told why.
        dlg_util::showAlertDialog(this, l.error(), l.jobImportErrorMsg() + QStringLiteral("\n\n") + *failure, l.close());
        co_return;
    }
    const QString path = file->Path;
    // The message names the folder, so the last part of the path is cut off: "a/b/jobs.json" gives
    // "a/b". A file at the top has no slash and gives an empty folder.
    const QString folder = path.contains(QLatin1Char('/')) ? path.section(QLatin1Char('/'), 0, -2) : QString();
    QString message = l.jobImportSuccessMsg(QFileInfo(path).fileName(), rclone_path::shownPath(file->Remote, folder),
                                            file->Remote.value_or(QString()));
    // Imported schedules wait for the user: a shared file must not start syncs here by itself.
    if (report->schedulesTurnedOff > 0) message += QStringLiteral("\n\n") + l.jobImportSchedulesOff();
    dlg_util::showAlertDialog(this, l.success(), message, l.close());
    rescheduleJobs();
    refreshJobs();
}
