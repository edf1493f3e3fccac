/*
 * Turns stored rows of a job group and its files into plain value structs and lays them out in a
 * read-only dialog. The two fromStored functions copy the rows, so the dialog works on its own
 * values and does no database access itself. The constructor builds everything in one pass: a
 * title, then either the "not found" text or a scrolling column of label and value rows, an
 * optional failure reason and a sortable file table. Colours come from the theme at build time.
 * The show function starts the presentation as a detached task and hands back the dialog at once.
 */
#include "view/job_group_info_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "base/task.h"
#include "controller/run_failure.h"
#include "db/db_job_group_info.h"
#include "l10n/app_localizations.h"
#include "model/job_group_info.h"
#include "model/job_group_type.h"
#include "util/rclone_path.h"
#include "util/string_extension.h"
#include "util/ui/dlg_util.h"
#include "util/visible_name.h"
#include "view/components/app_theme.h"
#include "view/components/job_type_text.h"

namespace {
const QString kNA = QStringLiteral("N/A");

// Only an absent value becomes "N/A"; a value that is present but empty stays an empty text.
QString orNA(const std::optional<QString>& v) { return v ? *v : kNA; }

// Functions rather than constants, so the theme is asked at each use and a dialog opened after a
// theme change gets the new colours.
QColor redAccent() { return app_theme::current().failureText; }
QColor accent() { return app_theme::current().colors.primary; }

// Absent and unparsable texts both come back as nothing, so callers need a single check.
std::optional<QDateTime> parseIso(const std::optional<QString>& iso) {
    if (!iso) return std::nullopt;
    const QDateTime t = QDateTime::fromString(*iso, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}

// A cell that sorts by the number it was given (a size, a time in milliseconds) instead of by its text.
class NumericItem : public QTableWidgetItem {
public:
    NumericItem(const QString& text, qint64 key) : QTableWidgetItem(text) { setData(Qt::UserRole, key); }
    // QTableWidget sorts through this operator. Both cells need a numeric key under Qt::UserRole;
    // a cell without one would count as 0, so a column sorted this way should hold only
    // NumericItem cells.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(Qt::UserRole).toLongLong() < other.data(Qt::UserRole).toLongLong();
    }
};

// Times that are absent or do not parse sort before every time.
qint64 timeKey(const std::optional<QString>& iso) {
    const std::optional<QDateTime> t = parseIso(iso);
    return t ? t->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}
}  // namespace

// Most fields are copied one to one and stay absent where the row has no value. The failure and
// the stopped flag are not copied but derived, by letting the row restore its outcome into a
// temporary group.
JobGroupDetails JobGroupDetails::fromStored(const DbJobGroupInfo& g) {
    JobGroupDetails d;
    d.jobGroupIdString = g.jobGroupIdString.value();
    d.srcRemote = g.srcRemote.value();
    d.srcPath = g.srcPath.value();
    d.dstRemote = g.dstRemote.value();
    d.dstPath = g.dstPath.value();
    if (const std::optional<JobGroupType> type = g.jobGroupTypeEnum()) d.jobGroupType = job_group_type::displayName(*type);
    d.startTime = g.startTime.value();
    d.totalBytes = g.totalBytes.value();
    d.transfers = g.transfers.value();
    d.totalTransfers = g.totalTransfers.value();
    d.transferTime = g.transferTime.value();
    d.errors = g.errors.value();
    d.outcome = g.outcome.value();
    // A throwaway group with empty identity, there just to receive what restoreOutcome() writes;
    // the failure text and the quit flag are read back from it.
    JobGroupInfo outcome(QString(), QString(), QString(), QString(), QString(), JobGroupType::none, QDateTime(), false);
    g.restoreOutcome(outcome);
    d.failure = outcome.failure;
    // Either a stop at quit or a failure text recognised as a cancellation counts as stopped. The
    // constructor then leaves out the failure reason, since a deliberate stop has nothing to
    // explain.
    d.stopped = outcome.stoppedOnQuit || (outcome.failure && JobGroupInfo::isCancelText(*outcome.failure));
    return d;
}

TransferredFileDetails TransferredFileDetails::fromStored(const DbTransferredItem& item) {
    TransferredFileDetails d;
    d.name = item.name.value();
    d.error = item.error.value();
    d.startedAt = item.started_at.value();
    d.completedAt = item.completed_at.value();
    d.size = item.size.value();
    d.bytes = item.bytes.value();
    return d;
}

// The unit is the whole part of the base-1024 logarithm. For 1536 bytes that is floor(1.06) = 1,
// so the value is 1536 / 1024 and the text "1.50 KB".
QString JobGroupInfoDialog::formatBytes(qint64 bytes) {
    // Zero and negative counts must leave here, because the logarithm below has no finite result
    // for them.
    if (bytes <= 0) return QStringLiteral("0 B");
    static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int e = static_cast<int>(std::floor(std::log(double(bytes)) / std::log(1024.0)));
    // Keeps the index inside the five units: 1024 to the power of 5 would give 5, and becomes
    // "1024.00 TB" instead of reading past the array.
    e = std::min(e, 4);
    const double value = double(bytes) / std::pow(1024.0, e);
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + QLatin1String(units[e]);
}

QString JobGroupInfoDialog::formatDateTime(const std::optional<QString>& iso, const QLocale& locale) {
    const std::optional<QDateTime> t = parseIso(iso);
    if (!t) return kNA;
    // the locale's numeric date, its year widened to four digits ("M/d/yy" reads "M/d/yyyy")
    static const QRegularExpression year(QStringLiteral("y+"));
    QString format = locale.dateFormat(QLocale::ShortFormat);
    format.replace(year, QStringLiteral("yyyy"));
    // Date and time are both taken from the same converted value, so they agree when the
    // conversion crosses midnight: 23:30 UTC shown at UTC+2 is 01:30 on the following date.
    const QDateTime local = t->toLocalTime();
    return locale.toString(local.date(), format) + QLatin1Char(' ') + local.time().toString(QStringLiteral("HH:mm:ss"));
}

JobGroupInfoDialog::JobGroupInfoDialog(QWidget* context, std::optional<JobGroupDetails> group,
                                       std::optional<QList<TransferredFileDetails>> items)
    : QDialog(context) {
    const AppLocalizations& l = AppLocalizations::of(context);
    // Dates in the numeric form of the language the dialog speaks.
    const QLocale dateLocale(l.localeName);
    setModal(true);
    setObjectName(QStringLiteral("jobGroupInfoDialog"));
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(l.jobDetails(), this);
    title->setObjectName(QStringLiteral("title"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    title->setFont(mono);
    layout->addWidget(title);

    if (!group) {
        auto* text = new QLabel(l.jobGroupInformationNotFound(), this);
        text->setObjectName(QStringLiteral("notFound"));
        layout->addWidget(text);
    } else {
        const JobGroupDetails& g = *group;
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget(scroll);
        auto* column = new QVBoxLayout(content);
        const int windowWidth = context && context->window() ? context->window()->width() : 0;
        // Seven tenths of the window's width, held between 400 and 650: a window of 800 gives 560,
        // one of 500 gives 400 rather than 350, and one of 1200 gives 650 rather than 840. With no
        // window the width counts as 0 and the result is 400.
        scroll->setFixedWidth(std::clamp(int(windowWidth * 0.7), 400, 650));

        auto heading = [&](const QString& text, const QString& name) {
            auto* label = new QLabel(text, content);
            label->setObjectName(name);
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, accent());
            label->setPalette(p);
            column->addWidget(label);
        };
        heading(l.jobGroupInformation(), QStringLiteral("infoHeading"));

        auto* rows = new QGridLayout;
        int row = 0;
        // Appends one line to the grid and advances `row`, which is captured by reference and also
        // numbers the value labels ("value0", "value1" and so on). Adding or moving a call
        // therefore renames the labels after it. `red` wins over `colour`, and with neither the
        // label keeps its normal text colour.
        auto addRow = [&](const QString& label, const QString& value, bool red = false, QColor colour = QColor()) {
            // The label is set as HTML for the bold type, so its text is escaped first; a "<" or
            // "&" in a translation would otherwise be read as markup.
            auto* key = new QLabel(QStringLiteral("<b>%1</b>: ").arg(label.toHtmlEscaped()), content);
            auto* val = new QLabel(value, content);
            val->setObjectName(QStringLiteral("value%1").arg(row));
            val->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Records the choice on the widget itself, so it can be read without comparing theme
            // colours.
            val->setProperty("redAccent", red);
            if (red) colour = redAccent();
            if (colour.isValid()) {
                QPalette p = val->palette();
                p.setColor(QPalette::WindowText, colour);
                val->setPalette(p);
            }
            rows->addWidget(key, row, 0, Qt::AlignLeft | Qt::AlignTop);
            rows->addWidget(val, row, 1);
            ++row;
        };
        // An empty type text is treated like an absent one and shows "N/A".
        const QString type =
            g.jobGroupType && !g.jobGroupType->isEmpty() ? job_type_text::of(StringExtension::capitalizeFirst(*g.jobGroupType), l) : kNA;
        addRow(l.jobGroupID(), orNA(g.jobGroupIdString));
        addRow(l.jobType(), type);
        addRow(l.source(), rclone_path::shownLocation(g.srcRemote.value_or(QString()), g.srcPath.value_or(QString())));
        addRow(l.destination(), rclone_path::shownLocation(g.dstRemote.value_or(QString()), g.dstPath.value_or(QString())));
        addRow(l.startTime(), formatDateTime(g.startTime, dateLocale));
        // An absent total shows as "0 B" and absent counts as 0, whereas an absent transfer time
        // below shows "N/A".
        addRow(l.totalSize(), formatBytes(g.totalBytes.value_or(0)));
        addRow(l.filesTransferred(),
               QStringLiteral("%1 / %2").arg(g.transfers.value_or(0)).arg(g.totalTransfers.value_or(0)));
        addRow(l.transferTime(), g.transferTime ? QString::number(*g.transferTime, 'f', 2) + QLatin1Char('s') : kNA);
        const qint64 errors = g.errors.value_or(0);
        addRow(l.errors(), QString::number(errors), errors > 0);
        // How the group ended, where it was stored with its outcome: one that is not known is told as such, with why.
        if (g.outcome) {
            const QString& o = *g.outcome;
            if (o == DbJobGroupInfo::kUnknown) {
                QString text = l.outcomeUnknown();
                if (g.failure && !g.failure->isEmpty()) text += QLatin1Char('\n') + *g.failure;
                addRow(l.status(), text, false, app_theme::current().unknownOutcomeText);
            } else if (o == DbJobGroupInfo::kSuccess) {
                addRow(l.status(), l.success());
            } else if (o == DbJobGroupInfo::kCancelled || o == DbJobGroupInfo::kStopped) {
                addRow(l.status(), l.jobStatusCancelled());
            } else {
                addRow(l.status(), l.error(), true);
            }
        }
        // Why the run failed, in full, with what to do (an outcome that is not known says why in its status).
        if (!g.stopped && g.outcome != DbJobGroupInfo::kUnknown) {
            // explainGroup() works on a JobGroupInfo, so one is put together from the stored
            // values. Type and start time are mere fillers here; the failure, the error count and
            // the files' errors are what this block fills in.
            JobGroupInfo failed(g.srcRemote.value_or(QString()), g.srcPath.value_or(QString()), g.dstRemote.value_or(QString()),
                                g.dstPath.value_or(QString()), g.jobGroupIdString.value_or(QString()), JobGroupType::none,
                                QDateTime(), false);
            failed.finished = true;
            failed.failure = g.failure;
            failed.errors = errors;
            for (const TransferredFileDetails& f : items.value_or(QList<TransferredFileDetails>())) {
                TransferredItem t;
                t.name = f.name;
                t.error = f.error;
                // Files are keyed by name, and files without a name all go under the empty key.
                failed.transferred.insert(f.name.value_or(QString()), t);
            }
            const QString reason = run_failure::explainGroup(failed, l);
            if (!reason.isEmpty()) {
                addRow(l.failureReason(), reason, true);
                // addRow() has already moved `row` on, so the label just added carries the number
                // row - 1. It can be found at this point because value labels are created as
                // children of `content`, before any layout adopts them.
                if (auto* shown = content->findChild<QLabel*>(QStringLiteral("value%1").arg(row - 1))) {
                    shown->setObjectName(QStringLiteral("failureReason"));
                    shown->setWordWrap(true);
                    shown->setMinimumWidth(420);
                }
            }
        }
        rows->setColumnStretch(1, 1);
        column->addLayout(rows);

        // An absent list and an empty one are treated alike: neither the heading nor the table
        // appears.
        if (items && !items->isEmpty()) {
            heading(QStringLiteral("%1 (%2)").arg(l.transferredItems()).arg(items->size()),
                    QStringLiteral("itemsHeading"));
            auto* table = new QTableWidget(int(items->size()), 4, content);
            table->setObjectName(QStringLiteral("itemsTable"));
            table->setHorizontalHeaderLabels({l.name(), l.size(), l.startedAt(), l.completedAt()});
            table->setFixedHeight(300);
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            table->setTextElideMode(Qt::ElideRight);
            table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
            table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            table->setWordWrap(false);
            table->verticalHeader()->hide();
            for (int r = 0; r < items->size(); ++r) {
                const TransferredFileDetails& f = (*items)[r];
                // The name is made displayable before it is used, and cell and tooltip share the
                // result. The tooltip gives the name uncut, which the elided cell may not.
                const QString shownName = visible_name::of(orNA(f.name));
                auto* name = new QTableWidgetItem(shownName);
                const bool failed = f.error && !f.error->isEmpty();
                name->setToolTip(failed ? shownName + QStringLiteral("\nError: ") + *f.error : shownName);
                if (failed) name->setForeground(redAccent());
                table->setItem(r, 0, name);
                // A file that failed part-way shows how much of it was written.
                const qint64 size = f.size.value_or(0);
                // Needs a failed file, a known byte count and a count below the size: 1024 of 2048
                // bytes reads "1.00 KB / 2.00 KB". A failed file whose count is missing or not
                // below its size shows the size alone.
                const bool partial = failed && f.bytes && *f.bytes >= 0 && *f.bytes < size;
                const QString sizeText = partial ? formatBytes(*f.bytes) + QStringLiteral(" / ") + formatBytes(size)
                                                 : formatBytes(size);
                // The key is the full size even when the text starts with the part written, so a
                // partial file sorts among files of its full size.
                table->setItem(r, 1, new NumericItem(sizeText, size));
                table->setItem(r, 2, new NumericItem(formatDateTime(f.startedAt, dateLocale), timeKey(f.startedAt)));
                table->setItem(r, 3, new NumericItem(formatDateTime(f.completedAt, dateLocale), timeKey(f.completedAt)));
            }
            // each column as wide as its texts (measured on the first rows), a long name cut with an ellipsis
            table->horizontalHeader()->setResizeContentsPrecision(100);
            table->resizeColumnsToContents();
            table->setColumnWidth(0, std::min(table->columnWidth(0), 260));
            table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);  // keep the given order
            // Sorting is switched on only after the rows are filled. Were it on during the loop,
            // setItem() could move a row as soon as its sorted cell was set, and the next cells
            // would land in the wrong row. Enabling it also sorts at once by the header's
            // indicator, hence the -1 set just before.
            table->setSortingEnabled(true);
            // Has to follow setSortingEnabled(), which makes the indicator visible again.
            table->horizontalHeader()->setSortIndicatorShown(false);
            column->addWidget(table);
        }
        column->addStretch();
        // The content is handed over once its layout is complete, so the size hint read below
        // covers all rows and the table.
        scroll->setWidget(content);
        // as tall as the content, within most of the window's height; beyond that the column scrolls
        const int windowHeight = context && context->window() ? context->window()->height() : 0;
        // With a window 1000 high the limit is 600: content of 900 gets 600 and scrolls, content
        // of 300 gets 302. The floor of 200 applies to the limit, not to the content, so short
        // content still gives a lower dialog.
        scroll->setMinimumHeight(std::min(content->sizeHint().height() + 2, std::max(200, int(windowHeight * 0.6))));
        layout->addWidget(scroll);
    }

    auto* buttons = new QDialogButtonBox(this);
    auto* close = buttons->addButton(l.close(), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

JobGroupInfoDialog* JobGroupInfoDialog::show(QWidget* context, std::optional<JobGroupDetails> group,
                                             std::optional<QList<TransferredFileDetails>> items) {
    auto* dialog = new JobGroupInfoDialog(context, std::move(group), std::move(items));
    // The lambda captures nothing and takes the pointers as parameters. Parameters are copied into
    // the coroutine's frame, while captures would live in the lambda object, which is gone when
    // this function returns although the coroutine may still be suspended.
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> { co_await dlg_util::present(d, ctx, true); };
    task::startDetached(run(dialog, context), "job group dialog");
    return dialog;
}
