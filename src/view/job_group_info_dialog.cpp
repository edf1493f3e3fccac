#include "view/job_group_info_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "l10n/app_localizations.h"
#include "util/string_extension.h"
#include "view/components/app_theme.h"

namespace {
const QString kNA = QStringLiteral("N/A");

QString orNA(const std::optional<QString>& v) { return v ? *v : kNA; }

QColor redAccent(const QWidget* w) {
    Q_UNUSED(w);
    return app_theme::current().failureText;
}
}  // namespace

QString JobGroupInfoDialog::formatBytes(qint64 bytes) {
    if (bytes <= 0) return QStringLiteral("0 B");
    static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int e = static_cast<int>(std::floor(std::log(double(bytes)) / std::log(1024.0)));
    e = std::min(e, 4);
    const double value = double(bytes) / std::pow(1024.0, e);
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + QLatin1String(units[e]);
}

QString JobGroupInfoDialog::formatDateTime(const std::optional<QString>& iso, const QLocale& locale) {
    if (!iso) return kNA;
    const QDateTime t = QDateTime::fromString(*iso, Qt::ISODateWithMs);
    if (!t.isValid()) return kNA;
    return locale.toString(t.toLocalTime().date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           t.toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
}

JobGroupInfoDialog::JobGroupInfoDialog(QWidget* context, std::optional<JobGroupDetails> group,
                                       std::optional<QList<TransferredFileDetails>> items)
    : QDialog(context) {
    const AppLocalizations& l = AppLocalizations::of(context);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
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
        scroll->setFixedWidth(std::clamp(int(windowWidth * 0.7), 400, 650));

        auto heading = [&](const QString& text, const QString& name) {
            auto* label = new QLabel(text, content);
            label->setObjectName(name);
            label->setForegroundRole(QPalette::Highlight);
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
            label->setPalette(p);
            column->addWidget(label);
        };
        heading(l.jobGroupInformation(), QStringLiteral("infoHeading"));

        auto* rows = new QGridLayout;
        int row = 0;
        auto addRow = [&](const QString& label, const QString& value, bool red = false) {
            auto* key = new QLabel(QStringLiteral("<b>%1</b>: ").arg(label.toHtmlEscaped()), content);
            auto* val = new QLabel(value, content);
            val->setObjectName(QStringLiteral("value%1").arg(row));
            val->setTextInteractionFlags(Qt::TextSelectableByMouse);
            val->setProperty("redAccent", red);
            if (red) {
                QPalette p = val->palette();
                p.setColor(QPalette::WindowText, redAccent(this));
                val->setPalette(p);
            }
            rows->addWidget(key, row, 0, Qt::AlignLeft | Qt::AlignTop);
            rows->addWidget(val, row, 1);
            ++row;
        };
        const QString type =
            g.jobGroupType && !g.jobGroupType->isEmpty() ? StringExtension::capitalizeFirst(*g.jobGroupType) : kNA;
        addRow(l.jobGroupID(), orNA(g.jobGroupIdString));
        addRow(l.jobType(), type);
        addRow(l.source(), g.srcRemote.value_or(QString()) + QLatin1Char(':') + g.srcPath.value_or(QString()));
        addRow(l.destination(), g.dstRemote.value_or(QString()) + QLatin1Char(':') + g.dstPath.value_or(QString()));
        addRow(l.startTime(), formatDateTime(g.startTime, locale()));
        addRow(l.totalSize(), formatBytes(g.totalBytes.value_or(0)));
        addRow(l.filesTransferred(),
               QStringLiteral("%1 / %2").arg(g.transfers.value_or(0)).arg(g.totalTransfers.value_or(0)));
        addRow(l.transferTime(), g.transferTime ? QString::number(*g.transferTime, 'f', 2) + QLatin1Char('s') : kNA);
        const qint64 errors = g.errors.value_or(0);
        addRow(l.errors(), QString::number(errors), errors > 0);
        rows->setColumnStretch(1, 1);
        column->addLayout(rows);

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
            for (int r = 0; r < items->size(); ++r) {
                const TransferredFileDetails& f = (*items)[r];
                auto* name = new QTableWidgetItem(orNA(f.name));
                const bool failed = f.error && !f.error->isEmpty();
                name->setToolTip(failed ? orNA(f.name) + QStringLiteral("\nError: ") + *f.error : orNA(f.name));
                if (failed) name->setForeground(redAccent(this));
                auto* size = new QTableWidgetItem(formatBytes(f.size.value_or(0)));
                size->setData(Qt::UserRole, f.size.value_or(0));
                table->setItem(r, 0, name);
                table->setItem(r, 1, size);
                table->setItem(r, 2, new QTableWidgetItem(formatDateTime(f.startedAt, locale())));
                table->setItem(r, 3, new QTableWidgetItem(formatDateTime(f.completedAt, locale())));
            }
            table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);  // keep the given order
            table->setSortingEnabled(true);
            table->horizontalHeader()->setSortIndicatorShown(false);
            column->addWidget(table);
        }
        column->addStretch();
        scroll->setWidget(content);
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
    dialog->open();
    return dialog;
}
