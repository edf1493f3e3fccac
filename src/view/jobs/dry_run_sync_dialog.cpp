/*
 * Runs a job and its child jobs as dry runs, one after another, and shows a summary for each of
 * them. The dialog starts on a busy page; a detached coroutine does the work and switches it to
 * the results page once all runs have succeeded. The dialog and the coroutine share a state object
 * with the stop flag and the cancel command, so cancelling reaches a run in progress even if the
 * dialog goes away first. The first failure ends the sequence, closes the dialog and shows the
 * error in a separate one. Each summary links to a sortable table of its log details.
 */
#include "view/jobs/dry_run_sync_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "l10n/app_localizations.h"
#include "util/file_size_formatter.h"
#include "util/ui/dlg_util.h"
#include "util/ui/rich_text_alert_dlg.h"
#include "view/components/preferred_size_box.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/font_util.h"

namespace {
QLabel* titleLabel(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(font_util::textFont(20));
    return l;
}

QWidget* runningPage(const AppLocalizations& l, bool bisync) {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setSpacing(12);
    auto* progress = new QProgressBar;
    // Equal minimum and maximum put a QProgressBar into its busy state, as there is no known total
    // to measure against.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(240);
    v->addWidget(progress, 0, Qt::AlignHCenter);
    auto* kind = new QLabel(bisync ? l.bisyncJob() : l.syncJob());
    kind->setObjectName(QStringLiteral("dryRunKind"));
    kind->setFont(font_util::textFont(12, QFont::Bold));
    v->addWidget(kind, 0, Qt::AlignHCenter);
    auto* wait = new QLabel(l.runningSyncJobPleaseWait());
    wait->setFont(font_util::textFont(11));
    v->addWidget(wait, 0, Qt::AlignHCenter);
    return page;
}

// Wraps a plain failure text in the same span list a run's own messages use, so both kinds of
// error go through one dialog call.
QList<AnsiSpan> errorSpans(const QString& text) {
    QList<AnsiSpan> spans;
    spans.append(AnsiSpan{QStringLiteral("\n\n")});
    spans.append(AnsiSpan{QStringLiteral("Error: ") + text, 0xFFF44336u});
    return spans;
}
}  // namespace

// The stack and the two buttons are created inside the base class call, before this class's
// members exist, so the body fetches them afterwards through contentWidget() and findChildren().
// The buttons are told apart by their translated texts, which therefore have to differ.
DryRunSyncDialog::DryRunSyncDialog(Job job, QList<Job> childJobs, StateScope* scope, QWidget* parent)
    : CustomDialog(titleLabel(AppLocalizations::of(parent).dryRun()), new QStackedWidget,
                   {new QPushButton(AppLocalizations::of(parent).cancel()),
                    new QPushButton(AppLocalizations::of(parent).ok())},
                   std::nullopt, parent),
      job_(std::move(job)),
      childJobs_(std::move(childJobs)),
      scope_(scope) {
    setObjectName(QStringLiteral("dryRunSyncDialog"));
    const AppLocalizations& l = AppLocalizations::of(parent);
    pages_ = static_cast<QStackedWidget*>(contentWidget());
    // The order of the two addWidget() calls matters: the busy page gets index 0 and shows first,
    // the results get index 1, which showResults() selects by number.
    pages_->addWidget(runningPage(l, job_.type.valueOr(0) == Job::kTypeBisync));
    auto* results = new QWidget;
    resultLayout_ = new QVBoxLayout(results);
    resultLayout_->setSpacing(16);
    auto* scroll = new QScrollArea;
    scroll->setWidget(results);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumSize(460, 260);
    pages_->addWidget(scroll);
    const QList<QPushButton*> buttons = findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->text() == l.cancel()) cancelButton_ = b;
        if (b->text() == l.ok()) okButton_ = b;
    }
    cancelButton_->setObjectName(QStringLiteral("dryRunCancel"));
    okButton_->setObjectName(QStringLiteral("dryRunOk"));
    // Until there are results, cancelling is the only button offered; showResults() swaps the two.
    okButton_->hide();
    connect(cancelButton_, &QPushButton::clicked, this, &DryRunSyncDialog::cancel);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
}

DryRunSyncDialog* DryRunSyncDialog::show(QWidget* context, Job job, QList<Job> childJobs, StateScope* scope) {
    auto* dialog = new DryRunSyncDialog(std::move(job), std::move(childJobs), scope, context);
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> {
        co_await dlg_util::present(d, ctx, false);
    };
    task::startDetached(run(dialog, context), "dry run dialog");
    dialog->start();
    return dialog;
}

// The flags are set before the dialog closes. `stopped` makes the coroutine leave at its next
// check, while the command was handed to the run itself, so one in progress can be told to end.
void DryRunSyncDialog::cancel() {
    state_->stopped = true;
    state_->command->requested = true;
    reject();
}

QStringList DryRunSyncDialog::summaryLines(QWidget* context, const dry_run::Result& r, const QString& dstFs) {
    const AppLocalizations& l = AppLocalizations::of(context);
    return {l.dryRunOnDestination(dstFs),
            l.dryRunWillBeTransferred(FileSizeFormatter::readableFileSize(r.bytes)),
            l.dryRunWillBeDeleted(r.deletes, r.deletedDirs),
            l.dryRunFilesWillBeTransferred(r.transfers, r.totalFiles,
                                           dry_run::transferPercentage(r.transfers, r.totalFiles)),
            l.elapsedTime() + QStringLiteral(": ") + QString::number(r.elapsedTime, 'f', 2)};
}

void DryRunSyncDialog::start() {
    // The coroutine may outlive both this call and the dialog, so it captures nothing and gets all
    // it needs as parameters. Jobs are copied, the state is shared, and the widgets and the scope
    // come as QPointers that turn null when their object is deleted.
    auto body = [](QPointer<DryRunSyncDialog> self, std::shared_ptr<RunState> state, Job job,
                   QList<Job> children, QPointer<StateScope> scope,
                   QPointer<QWidget> opener) -> QCoro::Task<void> {
        dry_run::logStart(job, !children.isEmpty());
        const bool dark = app_theme::isDark();
        QList<dry_run::SyncSetup> setups;
        QList<dry_run::Result> stats;
        // The main job goes first, then its children in their given order; the summaries appear in
        // the same order.
        QList<Job> jobs{job};
        jobs.append(children);
        for (const Job& one : jobs) {
            if (state->stopped) co_return;
            dry_run::Outcome outcome = co_await dry_run::dryRunSingleJob(one, scope, dark, state->command);
            // Checked again after the wait, since the user may have cancelled meanwhile. The
            // outcome is then dropped without an error dialog, even if the run ended with a
            // failure.
            if (state->stopped) co_return;
            // The order of the test matters: `result` is dereferenced only when there is no
            // failure, and relies on being set in that case.
            if (outcome.failure || outcome.result->error) {
                // One failing job ends the whole sequence, and the results gathered from earlier
                // jobs are not shown.
                state->stopped = true;
                if (self) self->reject();
                // The error is shown on the widget that opened the dialog, as the dialog itself
                // has just been closed; if the opener is gone too, the application's general
                // context stands in.
                rich_text_alert_dlg::showRichTextDialog(
                    opener ? opener.data() : dlg_util::scaffoldContext(),
                    outcome.failure ? errorSpans(*outcome.failure) : outcome.result->messages);
                co_return;
            }
            stats.append(*outcome.result);
            setups.append(outcome.setup);
        }
        if (self && !state->stopped) self->showResults(setups, stats);
    };
    // Taken now, while the dialog surely exists; the coroutine may need it when the dialog is
    // gone.
    QPointer<QWidget> opener = parentWidget();
    task::startDetached(body(QPointer<DryRunSyncDialog>(this), state_, job_, childJobs_, scope_, opener),
                        "dry run");
}

// Both lists are filled in step by the coroutine, so entry i of each belongs to the same job and
// they have equal length. Meant to be called once, since it appends to the layout and ends it with
// a stretch.
void DryRunSyncDialog::showResults(const QList<dry_run::SyncSetup>& setups,
                                   const QList<dry_run::Result>& stats) {
    const AppLocalizations& l = AppLocalizations::of(this);
    for (qsizetype i = 0; i < stats.size(); ++i) {
        const QStringList lines = summaryLines(this, stats[i], setups[i].dstFs);
        blocks_.append(lines);
        auto* block = new QWidget;
        auto* v = new QVBoxLayout(block);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        for (const QString& line : lines) {
            auto* label = new QLabel(line);
            label->setFont(font_util::textFont(11));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            v->addWidget(label);
        }
        const QColor accent = app_theme::current().colors.primary;
        auto* link = new QLabel(
            QStringLiteral("&gt; <a href=\"details\" style=\"color:%1; text-decoration: underline\">%2</a>")
                .arg(accent.name(), l.seeDetails().toHtmlEscaped()));
        link->setObjectName(QStringLiteral("seeDetails%1").arg(i));
        link->setTextFormat(Qt::RichText);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(font_util::textFont(11));
        // A copy for the lambda to keep, because `stats` belongs to the coroutine and is gone by
        // the time the link is clicked.
        const QStringList details = stats[i].logDetails;
        connect(link, &QLabel::linkActivated, this, [this, details] { showDetails(this, details); });
        v->addWidget(link);
        resultLayout_->addWidget(block);
    }
    resultLayout_->addStretch(1);
    pages_->setCurrentIndex(1);
    cancelButton_->hide();
    okButton_->show();
    // Cleared before the signal, so a receiver that asks already finds the dialog finished.
    isRunning_ = false;
    emit finishedRunning();
}

QDialog* DryRunSyncDialog::showDetails(QWidget* context, const QStringList& logDetails) {
    const AppLocalizations& l = AppLocalizations::of(context);
    auto* model = new QStandardItemModel(0, 2);
    model->setHorizontalHeaderLabels({l.path(), l.message()});
    for (const dry_run::Detail& d : dry_run::detailsOf(logDetails, app_theme::isDark()))
        model->appendRow({new QStandardItem(d.key), new QStandardItem(d.value)});
    auto* proxy = new QSortFilterProxyModel;
    proxy->setSourceModel(model);
    // Neither setSourceModel() nor setModel() takes ownership. Parenting the source model to the
    // proxy, and the proxy to the table below, makes all three go together when the table is
    // deleted.
    model->setParent(proxy);
    auto* table = new QTableView;
    table->setObjectName(QStringLiteral("detailsTable"));
    table->setModel(proxy);
    proxy->setParent(table);
    table->setSortingEnabled(true);
    // Enabling sorting sorts right away by the header's current column; column -1 puts the proxy
    // back into the source order, so the log lines first appear as they were listed.
    table->sortByColumn(-1, Qt::AscendingOrder);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // 1024 * 2 / 6 is 341, a third of the preferred width; the message column stretches over the
    // rest. The width is set after setModel(), as the column has to exist first.
    table->setColumnWidth(0, 1024 * 2 / 6);
    table->horizontalHeader()->setStretchLastSection(true);
    auto* close = new QPushButton(l.close());
    // 1024 x 600, less on a smaller screen (the table scrolls).
    auto* dialog = new CustomDialog(titleLabel(l.details()), new PreferredSizeBox(table, QSize(1024, 600), QSize(480, 240)), {close});
    dialog->resize(dialog->sizeHint());
    dialog->setObjectName(QStringLiteral("dryRunDetails"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> {
        co_await dlg_util::present(d, ctx, true);
    };
    task::startDetached(run(dialog, context), "dry run details");
    return dialog;
}
