/*
 * Shows the recorded runs of a job family as tables, one tab per destination, and lets the user
 * narrow them by days, delete them and read why a run failed. The dialog holds the two picked
 * dates and hands a complete range to every tab. A tab then reads its runs in a detached coroutine
 * and puts them into its model, which turns a run into cell texts, colours and fonts. Since
 * answers can arrive out of order or after the window has closed, a tab numbers its reads and the
 * coroutines hold guarded pointers.
 */
#include "view/jobs/job_history_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/task.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "util/file_size_formatter.h"
#include "util/rclone_path.h"
#include "util/ui/dlg_util.h"
#include "view/components/column_fit.h"
#include "view/components/job_type_text.h"
#include "view/components/preferred_size_box.h"
#include "view/components/app_theme.h"
#include "view/components/custom_dialog.h"
#include "view/components/custom_tab_item.h"
#include "view/components/l10n_text.h"
#include "view/settings/date_picker_field.h"
#include "view/components/usage_event.h"

namespace {

// A run that failed, or that was stopped or cut off, says why when its status is clicked.
bool runHasReason(const History& h) {
    // A null status counts as empty and so has no reason. An error qualifies even without stored
    // details, since the click then says that there are none; the other three outcomes need
    // details to show.
    const QString status = h.status.valueOr(QString());
    if (status == QLatin1String("error")) return true;
    return (status == QLatin1String("interrupted") || status == QLatin1String("stopped") ||
            status == QLatin1String("unknown")) &&
           !h.failureDetails.valueOr(QString()).isEmpty();
}

// The text serves both as the tab's label and in the delete-all question, so the user sees the
// same name in both. A null remote or path is passed on as an empty text.
QString destinationText(const Job& job) {
    return rclone_path::shownLocation(job.dstRemote.valueOr(QString()), job.dstPath.valueOr(QString()));
}

// Why a run failed: a row per failed file, and the run's own reason.
void showErrorDetails(QWidget* context, const QString& details, bool unknown = false) {
    const AppLocalizations& l = AppLocalizations::of(context);
    QList<std::pair<QString, QString>> rows;
    // A failed file is stored as "name : message"; the run's own reason (the engine's error, why it did not
    // start or how it ended) is a line of its own, whose colons belong to the text.
    const QString separator = QStringLiteral(" : ");
    // Blank lines give no row, so details that are empty or hold nothing but line breaks end up
    // with no rows and the label below takes the table's place.
    for (const QString& line : details.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) continue;
        // The split is at the first separator: "a.txt : open : denied" gives the name "a.txt" and
        // the message "open : denied", while "exit code: 7" has no spaced colon and becomes a
        // message with an empty name.
        const int at = line.indexOf(separator);
        if (at < 0) rows.append({QString(), line.trimmed()});
        else rows.append({line.left(at).trimmed(), line.mid(at + separator.size()).trimmed()});
    }
    // A run whose outcome is not known is no failure: its details say why it is not known.
    auto* title = new QLabel(unknown ? l.outcomeUnknown() : l.error());
    QFont f = title->font();
    f.setPointSize(25);
    title->setFont(f);
    QWidget* content = nullptr;
    if (rows.isEmpty()) {
        content = new QLabel(l.noDetailsAvailable());
    } else {
        auto* table = new QTableWidget(int(rows.size()), 2);
        table->setObjectName(QStringLiteral("errorDetails"));
        table->setHorizontalHeaderLabels({l.name(), l.message()});
        for (int i = 0; i < rows.size(); ++i) {
            table->setItem(i, 0, new QTableWidgetItem(rows[i].first));
            table->setItem(i, 1, new QTableWidgetItem(rows[i].second));
        }
        // The name column takes 300 of the fixed 800 pixels and the stretched last section gives
        // the rest to the message.
        table->setFixedWidth(800);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setColumnWidth(0, 300);
        content = table;
    }
    auto* ok = new QPushButton(l.ok());
    auto* dialog = new CustomDialog(title, content, {ok});
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // The presentation runs detached, so this function returns while the notice is still open.
    task::startDetached(dlg_util::present(dialog, context, true), "the error details");
}
}  // namespace

// ---- the rows ---------------------------------------------------------------------------------------------

JobHistoryModel::JobHistoryModel(QObject* context, qint64 jobTypeOfJob, QObject* parent)
    : QAbstractTableModel(parent), context_(context), jobType_(jobTypeOfJob) {}

// The list is swapped between the two reset calls, because a view must drop its old indexes before
// the row count changes under it.
void JobHistoryModel::setRows(QList<History> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Hours do not wrap into days: 3725 seconds give "01:02:05" and 90000 give "25:00:00".
QString JobHistoryModel::formatDuration(qint64 seconds) {
    auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

// A run recorded with zero seconds but some bytes is treated as if it took one second, which
// avoids a division by zero: 2048 bytes in 0 s count as 2048 per second. Zero bytes over 5 s still
// go through the formatter and get "/s".
QString JobHistoryModel::speedText(const History& h) {
    const std::optional<qint64> elapsed = h.elapsedTime.value();
    const qint64 bytes = h.numBytes.valueOr(0);
    if (!elapsed || (bytes == 0 && *elapsed == 0)) return QStringLiteral("0");
    const double perSecond = *elapsed == 0 ? double(bytes) : double(bytes) / double(*elapsed);
    return FileSizeFormatter::readableFileSize(perSecond) + QStringLiteral("/s");
}

// The table is flat, so a valid parent, which is a cell, has no rows or columns below it.
int JobHistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int JobHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

// The default branch serves the remove column, the one section without a case of its own.
QVariant JobHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const AppLocalizations& l = AppLocalizations::of(context_);
    switch (section) {
        case executionType: return l.executionType();
        case startTime: return l.startTime();
        case timeSpent: return l.timeSpent();
        case status: return l.status();
        case totalSize: return l.totalSize();
        case speed: return l.speed();
        case files: return l.files();
        case jobType: return l.jobType();
        default: return l.delete_();
    }
}

// Each role is answered separately, and a role without a special case for the column falls through
// to an empty value, which leaves the view's default in place.
QVariant JobHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const History& h = rows_[index.row()];
    const AppLocalizations& l = AppLocalizations::of(context_);
    // The comparison is between optionals, so a null status is simply unequal and needs no check
    // beforehand.
    const bool failed = h.status.value() == std::optional<QString>(QStringLiteral("error"));
    const bool explained = runHasReason(h);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            // A null execution type counts as 0 and is shown as a manual run.
            case executionType: return h.executionType.valueOr(0) == 0 ? l.manual() : l.scheduled();
            case startTime: {
                // The stored text is parsed as an ISO time first; a missing or unreadable one
                // fails the validity test and shows "N/A".
                const QDateTime t = QDateTime::fromString(h.startTime.valueOr(QString()), Qt::ISODateWithMs);
                return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("N/A");
            }
            case timeSpent: return h.elapsedTime.value() ? formatDuration(*h.elapsedTime.value()) : QStringLiteral("0");
            case status: return job_type_text::status(h.status.valueOr(QString()), l);
            case totalSize: return FileSizeFormatter::readableFileSize(h.numBytes.valueOr(0));
            case speed: return speedText(h);
            case files: return QString::number(h.numFiles.valueOr(0));
            case jobType: return jobType_ == Job::kTypeSync ? l.sync() : QStringLiteral("Bisync");
            default: return {};
        }
    }
    // The remove column has an icon and no text; onPressed recognises a click on it by the column
    // number.
    if (role == Qt::DecorationRole && index.column() == remove) return QApplication::style()->standardIcon(QStyle::SP_TrashIcon);
    // The underline marks a status that can be clicked. It rests on the same runHasReason test as
    // onPressed, so the two must stay in step, or a cell would promise details it does not open.
    if (role == Qt::FontRole && index.column() == status && explained) {
        QFont f;
        f.setUnderline(true);
        return f;
    }
    if (role == Qt::ForegroundRole && index.column() == status && failed) return app_theme::current().colors.error;
    if (role == Qt::ForegroundRole && index.column() == status && h.status.value() == std::optional<QString>(QStringLiteral("unknown")))
        return app_theme::current().unknownOutcomeText;
    // The test relies on the order of the Column enum: the columns up to startTime are aligned
    // left, the later ones centred.
    if (role == Qt::TextAlignmentRole)
        return index.column() <= startTime ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    return {};
}

// ---- one tab ----------------------------------------------------------------------------------------------

JobHistoryTab::JobHistoryTab(Job job, QWidget* parent) : QWidget(parent), job_(std::move(job)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tab is passed twice, as the context for the translations and as the owner of the model.
    // A job without a type is shown as a sync.
    model_ = new JobHistoryModel(this, job_.type.valueOr(Job::kTypeSync), this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("historyTable"));
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(32);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setCursor(Qt::PointingHandCursor);
    // Seven columns of 120, the start time with 160 and the remove column with 80 add up to 1080
    // pixels, just under the 1100 that the dialog prefers. The same list is given to the column
    // fitting below.
    QList<int> widths;
    for (int c = 0; c < JobHistoryModel::columnCount_; ++c)
        widths << (c == JobHistoryModel::remove ? 80 : c == JobHistoryModel::startTime ? 160 : 120);
    for (int c = 0; c < JobHistoryModel::columnCount_; ++c) table_->setColumnWidth(c, widths[c]);
    l10n_text::fitHeader(table_->horizontalHeader());
    column_fit::keepInView(table_, widths);
    connect(table_, &QTableView::clicked, this, &JobHistoryTab::onPressed);
    layout->addWidget(table_);
    // The empty range reads every run, so the tab fills without waiting for a date to be picked.
    reload({});
}

// Every call takes a new generation number. If Today is read as number 2 and Yesterday as number
// 3, an answer to 2 that comes last no longer matches generation_ and is dropped. The range is
// kept so that deleting a run can repeat the same read.
void JobHistoryTab::reload(const DateRange& range) {
    range_ = range;
    const int generation = ++generation_;
    const qint64 id = job_.id.valueOr(-1);
    QPointer<JobHistoryTab> self(this);
    // The coroutine's values are its parameters: a lambda's captures would die with the lambda.
    auto read = [](QPointer<JobHistoryTab> self, int generation, qint64 id, DateRange range) -> QCoro::Task<void> {
        QList<History> rows;
        // Both ends are needed for a narrowed read; with one of them missing the tab reads all
        // runs of the job.
        if (range.from && range.to) rows = co_await History::getHistoryOfJobOnDays(id, *range.from, *range.to);
        else rows = co_await History::getHistoryOfJob(id);
        // A later reload wins over an earlier one that answers after it.
        if (!self || self->generation_ != generation) co_return;
        self->model_->setRows(rows);
        emit self->reloaded();
    };
    task::startDetached(read(self, generation, id, range), "reading a job's history");
}

void JobHistoryTab::onPressed(const QModelIndex& index) {
    if (!index.isValid() || index.row() >= model_->rows().size()) return;
    // This is a copy, so it does not depend on the model's list, which a reload replaces.
    const History h = model_->rows()[index.row()];
    if (index.column() == JobHistoryModel::remove) {
        usage_event::log("click_delete_job_history");
        task::startDetached(History::delete_(h.id.valueOr(-1)), "deleting a run");
        // Reading with the stored range keeps the table narrowed to the days it showed before the
        // deletion.
        reload(range_);
    } else if (index.column() == JobHistoryModel::status && runHasReason(h)) {
        showErrorDetails(this, h.failureDetails.valueOr(QString()), h.status.valueOr(QString()) == QLatin1String("unknown"));
    }
}

// ---- the dialog -------------------------------------------------------------------------------------------

JobHistoryDlg* JobHistoryDlg::show(QWidget* context, QList<Job> jobs, int initialTabIndex) {
    // The check comes first because the title below takes the first job's name.
    if (jobs.isEmpty()) return nullptr;
    const AppLocalizations& l = AppLocalizations::of(context);
    // The title must be built before the next statement, which moves the list away.
    auto* title = new QLabel(l.historyOfJobName(jobs.first().title.valueOr(QString())));
    auto* history = new JobHistoryDlg(std::move(jobs), initialTabIndex);
    auto* close = new QPushButton(l.close());
    close->setObjectName(QStringLiteral("closeHistory"));
    // 1100 x 400, less on a smaller screen (the tables scroll).
    auto* dialog = new CustomDialog(title, new PreferredSizeBox(history, QSize(1100, 400), QSize(480, 240)), {close});
    dialog->setObjectName(QStringLiteral("jobHistoryDialog"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->resize(dialog->sizeHint());
    // The caller gets the history widget inside the dialog, not the dialog, and gets it while the
    // dialog is still being presented.
    task::startDetached(dlg_util::present(dialog, context, true), "the job history");
    return history;
}

// One index ties everything together: job i, tab i, tab item i and page i of the stack belong to
// the same destination, so the loop must append to all of them in the same order.
JobHistoryDlg::JobHistoryDlg(QList<Job> jobs, int initialTabIndex, QWidget* parent)
    : QWidget(parent), jobs_(std::move(jobs)), selected_(initialTabIndex) {
    setObjectName(QStringLiteral("jobHistory"));
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* layout = new QVBoxLayout(this);
    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(0);
    layout->addLayout(tabRow);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    for (int i = 0; i < jobs_.size(); ++i) {
        // The tab starts its own first read on construction, so hidden tabs are filled too.
        auto* tab = new JobHistoryTab(jobs_[i], stack_);
        contents_ << tab;
        stack_->addWidget(tab);
        CustomTabItem::Fields f;
        f.label = destinationText(jobs_[i]);
        f.index = i;
        f.width = 150;
        // The index is captured by value, as the loop variable has moved on by the time of a tap.
        f.onTap = [this, i] { selectTab(i); };
        auto* item = new CustomTabItem(f, this);
        item->setToolTip(f.label);
        tabItems_ << item;
        tabRow->addWidget(item);
    }
    tabRow->addStretch(1);

    auto* controls = new QHBoxLayout;
    layout->addLayout(controls);
    // The shell's date field: read only, a calendar from 2000 to 2100, the date written "MM/dd/yyyy".
    auto makeField = [&](const QString& label, DatePickerField*& field, bool isFrom) {
        // The field is stored through a reference to the member, so fromField_ and toField_ are
        // set here. A picked time is cut down to its date, since ranges are made of whole days.
        field = new DatePickerField(
            [this, isFrom](const QDateTime& picked) {
                if (isFrom) setFromDate(picked.date());
                else setToDate(picked.date());
            },
            DatePickerField::Decoration{label, l.selectDate()}, QStringLiteral("MM/dd/yyyy"), this);
        field->setObjectName(isFrom ? QStringLiteral("fromField") : QStringLiteral("toField"));
        field->setFixedWidth(150);
        controls->addWidget(field);
    };
    makeField(l.from(), fromField_, true);
    makeField(l.to(), toField_, false);
    const QList<std::pair<QString, Preset>> presets{{l.today(), Preset::today},
                                                    {l.yesterday(), Preset::yesterday},
                                                    {l.lastWeek(), Preset::lastWeek},
                                                    {l.lastMonth(), Preset::lastMonth}};
    for (const auto& [label, preset] : presets) {
        auto* b = new QPushButton(label, this);
        // A plain copy for the lambda to capture in place of the structured binding.
        const Preset p = preset;
        connect(b, &QPushButton::clicked, this, [this, p] { applyPreset(p); });
        controls->addWidget(b);
    }
    controls->addSpacing(20);
    auto* deleteAll = new QPushButton(l.deleteAll(), this);
    deleteAll->setObjectName(QStringLiteral("deleteAllHistory"));
    connect(deleteAll, &QPushButton::clicked, this, [this] {
        usage_event::log("click_delete_all_history");
        const AppLocalizations& l = AppLocalizations::of(this);
        // The buttons close the question with false or true, which is the answer the coroutine
        // below waits for.
        QList<ButtonAction> actions{ButtonAction{l.cancel(), [] { dlg_util::popDialog(false); }},
                                    ButtonAction{l.delete_(), [] { dlg_util::popDialog(true); }}};
        QPointer<JobHistoryDlg> self(this);
        auto ask = [](QPointer<JobHistoryDlg> self, QList<ButtonAction> actions, QString title, QString text) -> QCoro::Task<void> {
            // The window may be gone by the time the question is answered, so the guarded pointer
            // is tested after the wait.
            if (co_await dlg_util::showChoiceDialog(title, text, actions) && self) self->deleteAllOfSelectedTab();
        };
        task::startDetached(ask(self, actions, l.confirmDelete(), l.deleteAllHistory(destinationText(jobs_.value(selected_)))),
                            "the delete-all question");
    });
    controls->addWidget(deleteAll);
    controls->addStretch(1);
    // An index out of range is pulled to the nearest tab: with three jobs, 7 becomes 2 and -1
    // becomes 0. The clamp needs at least one job, which show has checked.
    selectTab(std::clamp(initialTabIndex, 0, int(jobs_.size()) - 1));
}

// An index outside the tabs changes nothing. Every tab item carries its own copy of the selected
// index, so all of them are updated, not just the old and the new one.
void JobHistoryDlg::selectTab(int index) {
    if (index < 0 || index >= contents_.size()) return;
    selected_ = index;
    stack_->setCurrentIndex(index);
    for (int i = 0; i < tabItems_.size(); ++i) {
        CustomTabItem::Fields f = tabItems_[i]->fields();
        f.selectedIndex = index;
        f.isSelected = i == index;
        tabItems_[i]->setFields(f);
    }
}

// The presets step back in seconds: 86400 is one day, 604800 seven days and 2592000 thirty days,
// whatever the length of the month. Last week pressed on the 15th runs from the 8th to the 15th.
// Both ends are set, so the range is published at once.
void JobHistoryDlg::applyPreset(Preset preset, const QDateTime& now) {
    switch (preset) {
        case Preset::today: fromDate_ = toDate_ = now.date(); break;
        case Preset::yesterday: fromDate_ = toDate_ = now.addSecs(-86400).date(); break;
        case Preset::lastWeek:
            fromDate_ = now.addSecs(-604800).date();
            toDate_ = now.date();
            break;
        case Preset::lastMonth:
            fromDate_ = now.addSecs(-2592000).date();
            toDate_ = now.date();
            break;
    }
    showFields();
    updateTabs();
}

// Without a date the From field is emptied and updateTabs publishes nothing, as one end is then
// missing.
void JobHistoryDlg::setFromDate(std::optional<QDate> date) {
    fromDate_ = date;
    showFields();
    updateTabs();
}

void JobHistoryDlg::setToDate(std::optional<QDate> date) {
    toDate_ = date;
    showFields();
    updateTabs();
}

// The fields are written from the stored dates, so a preset and a picked date appear in the same
// way. Both were built with one format, so asking the From field for it is enough.
void JobHistoryDlg::showFields() {
    const auto text = [&](const std::optional<QDate>& d) { return d ? d->toString(fromField_->dateFormat()) : QString(); };
    fromField_->field()->setText(text(fromDate_));
    toField_->field()->setText(text(toDate_));
}

void JobHistoryDlg::updateTabs() {
    // A range needs both ends; a single picked date waits for the other one.
    if (!fromDate_ || !toDate_) return;
    publish(DateRange{fromDate_, toDate_});
}

// All tabs are reloaded, the hidden ones included, so switching tabs shows the same range without
// another read.
void JobHistoryDlg::publish(const DateRange& range) {
    range_ = range;
    for (JobHistoryTab* tab : contents_) tab->reload(range_);
}

// The stored From and To dates are left alone, so the next picked date combines with the kept one
// and narrows the tables again.
void JobHistoryDlg::deleteAllOfSelectedTab() {
    const qint64 id = jobs_.value(selected_).id.valueOr(-1);
    task::startDetached(History::deleteAll(id), "deleting a destination's runs");
    // Every tab shows all its runs again; the fields keep their dates.
    publish(DateRange{});
}
