/*
 * Draws one remote as a card and runs its actions. The constructor builds the fixed parts and an
 * empty usage area; the first show starts fetchUsage(), which puts a spinner there, awaits the
 * engine's answer and hands it to showUsage(), which swaps the spinner for a text or for the chart
 * and rows. Resizing goes through applySizes(), which derives fonts and icon size from the card's
 * width. Fetching and deleting are coroutines during which the card may be destroyed, so they keep
 * a QPointer to it or local copies of what they need afterwards.
 */
#include "view/remote/remote_panel.h"

#include <QCoroSignal>
#include <QFontMetrics>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>

#include "base/error_text.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/fetch_remote_list.h"
#include "controller/remote_controller.h"
#include "l10n/app_localizations.h"
#include "util/file_size_formatter.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "view/components/app_theme.h"
#include "view/components/spinner.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/font_util.h"
#include "view/components/snack_bar.h"
#include "view/components/usage_event.h"
#include "view/remote/remote_config_dlg.h"

namespace {
// The keys are the literals that usageRows() and chartSlices() produce; a key that is neither
// "used" nor "free" falls through to the colour of other, as it does in seriesLabel().
QColor seriesColour(const QString& series) {
    const AppTheme& t = app_theme::current();
    if (series == QLatin1String("used")) return t.usageUsed;
    if (series == QLatin1String("free")) return t.usageFree;
    return t.usageOther;
}

// The usage chart: a pie at most 0.6 of the view, less where the view is too narrow for the slices' labels
// ("100.0%") beside it, so that they read whole.
class UsageChartView : public QChartView {
public:
    // The slices must already carry their label font here, because fitPie() measures with the font
    // of the first one.
    UsageChartView(QChart* chart, QPieSeries* series) : QChartView(chart), series_(series) { fitPie(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QChartView::resizeEvent(event);
        fitPie();
    }

private:
    void fitPie() {
        const double side = std::min(width(), height());
        // A view without area or a series without slices leaves nothing to measure, and the
        // division by the side below needs a positive value.
        if (side <= 0 || series_->slices().isEmpty()) return;
        const QPieSlice* first = series_->slices().first();
        const double label = QFontMetrics(first->labelFont()).horizontalAdvance(QStringLiteral("100.0%")) + 8;
        // Radius, the label's arm (a share of the radius) and the label must fit in half the side.
        const double radius = (side / 2 - label) / (1 + first->labelArmLengthFactor());
        // The pie size is a share of the view's side. With a side of 200, a label of 40 and an arm
        // factor of 0.15 the radius is 60 / 1.15 = 52, so the pie takes 0.52. On a very small view
        // the radius can turn negative; the lower bound then keeps the pie at 0.2.
        series_->setPieSize(std::clamp(2 * radius / side, 0.2, 0.6));
    }
    // Owned by the chart, which the view owns in turn.
    QPieSeries* series_;
};

QString seriesLabel(const QObject* context, const QString& series) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    if (series == QLatin1String("used")) return l10n.used();
    if (series == QLatin1String("free")) return l10n.free();
    return l10n.other();
}

// A dot of the series colour.
class Dot : public QWidget {
public:
    Dot(QColor colour, int diameter) : colour_(colour) { setFixedSize(diameter, diameter); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(rect());
    }

private:
    QColor colour_;
};

// A plain frame line is drawn in the palette's WindowText colour, so the divider colour is set
// there. The line has no parent yet; the layout it is added to gives it one.
QFrame* panelDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, app_theme::current().colors.divider);
    line->setPalette(p);
    return line;
}
}  // namespace

// One set of hooks shared by all cards, made on first use. A hook may be empty, so callers test it
// before the call.
RemotePanel::Hooks& RemotePanel::hooks() {
    static Hooks h;
    return h;
}

// Font and scale have separate thresholds, and most texts use their product: a width of 165 gives
// 11 at scale 1, a width of 150 gives 11 at scale 0.8, that is 8.8. From 200 on the font stays at
// 14.
RemotePanel::Sizes RemotePanel::sizesFor(int w) {
    Sizes s;
    s.baseFont = w < 100 ? 7 : w < 170 ? 11 : w < 200 ? 13 : 14;
    if (w >= 160) {
        s.scale = 1;
        s.unit = 4;
    } else {
        s.scale = 0.8;
        s.unit = 1;
    }
    return s;
}

// The value -1 marks an unknown figure and yields no row, so a record with three unknown figures
// gives an empty list, which showUsage() turns into the "not measured" text.
QList<RemotePanel::UsageRow> RemotePanel::usageRows(const RemoteAbout& about) {
    QList<UsageRow> rows;
    if (about.used != -1) rows << UsageRow{QStringLiteral("used"), about.used};
    if (about.free != -1) rows << UsageRow{QStringLiteral("free"), about.free < 1 ? 0 : about.free};
    if (about.other != -1) rows << UsageRow{QStringLiteral("other"), about.other};
    return rows;
}

// Shares are taken of the sum of the known figures, not of a reported total: used 30, free 60 and
// other 10 give 30, 60 and 10 percent. Unlike the rows, used and free both get a slice as soon as
// one figure is known: with used unknown, free 75 and other 25, the slices are 0, 75 and 25.
QList<QPair<QString, double>> RemotePanel::chartSlices(const RemoteAbout& about) {
    if (about.used == -1 && about.free == -1 && about.other == -1) return {};
    // An unknown used value counts as nothing, so that the shares stay between 0 and 100.
    const double used = std::max<qint64>(about.used, 0);
    const double free = std::max<qint64>(about.free, 0);
    const bool otherKnown = about.other != -1;
    const double other = otherKnown ? std::max<qint64>(about.other, 0) : 0;
    const double sum = used + free + other;
    // A remote whose known figures are all 0 has no sum to divide by, so its shares are 0.
    auto share = [sum](double v) { return sum > 0 ? v * 100.0 / sum : 0.0; };
    QList<QPair<QString, double>> slices{{QStringLiteral("used"), share(used)}, {QStringLiteral("free"), share(free)}};
    if (otherKnown) slices.append({QStringLiteral("other"), share(other)});
    return slices;
}

// Builds the card without asking for the usage; that waits for showEvent(). The body reads
// remote_, since the parameter has been moved from.
RemotePanel::RemotePanel(RemoteItemRef remote, std::function<void()> onChanged, bool compact, int panelIndex,
                         QWidget* parent)
    : QWidget(parent), remote_(std::move(remote)), onChanged_(std::move(onChanged)), compact_(compact),
      panelIndex_(panelIndex) {
    setObjectName(QStringLiteral("remotePanel_") + remote_->name);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 7);
    layout->setSpacing(4);

    auto* head = new QHBoxLayout;
    icon_ = new QLabel;
    head->addWidget(icon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    name_ = new QLabel(remote_->name);
    name_->setObjectName(QStringLiteral("remoteName"));
    // The label itself may show a shortened name, so the tooltip carries the whole one.
    name_->setToolTip(remote_->name);
    type_ = new QLabel(remote_->remoteType);
    type_->setObjectName(QStringLiteral("remoteType"));
    type_->setEnabled(false);
    // Ignored widths keep a long name or type from widening the card; applySizes() shortens the
    // name to the width there is.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    type_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(name_);
    names->addWidget(type_);
    head->addLayout(names, 1);
    layout->addLayout(head);
    layout->addWidget(panelDivider());

    usageArea_ = new QWidget;
    usageArea_->setObjectName(QStringLiteral("usageArea"));
    usageLayout_ = new QVBoxLayout(usageArea_);
    usageLayout_->setContentsMargins(0, 0, 0, 0);
    usageLayout_->setAlignment(Qt::AlignCenter);
    layout->addWidget(usageArea_, 1);
    layout->addWidget(panelDivider());

    auto* buttons = new QHBoxLayout;
    auto addButton = [&](const QString& text, const char* name, std::function<void()> action) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // the card's width decides
        connect(b, &QPushButton::clicked, this, std::move(action));
        // applySizes() walks this list to find one text size that suits all the card's buttons.
        buttons_ << b;
        return b;
    };
    if (compact_) {
        auto* open = addButton(l10n.open(), "openButton", [this] { openRemote(); });
        // With its width ignored, the button asks for no room between the two stretches; the
        // minimum gives it some.
        open->setMinimumSize(50, 30);
        buttons->addStretch(1);
        buttons->addWidget(open);
        buttons->addStretch(1);
    } else {
        buttons->addWidget(addButton(l10n.edit(), "editButton", [this] { editRemote(); }), 1);
        buttons->addWidget(addButton(l10n.delete_(), "deleteButton", [this] { deleteRemote(); }), 1);
        buttons->addSpacing(20);
        buttons->addWidget(addButton(l10n.open(), "openButton", [this] { openRemote(); }), 1);
    }
    layout->addLayout(buttons);
    // Comes last because it uses the icon, both labels and the buttons.
    applySizes();
}

// Derives everything from the current width and the remote itself, so it can run any number of
// times, on growing as well as on shrinking.
void RemotePanel::applySizes() {
    const Sizes s = sizesFor(width());
    const int iconSize = compact_ ? int(24 * s.scale) : 32;
    QPixmap pixmap = remote_icon::getIconImage(*remote_, iconSize);
    // A transparent pixmap of the same size keeps the icon's place, so that the name does not move
    // when there is no icon.
    if (pixmap.isNull()) {
        pixmap = QPixmap(iconSize, iconSize);
        pixmap.fill(Qt::transparent);
    }
    icon_->setPixmap(pixmap);
    name_->setFont(font_util::textFont((s.baseFont + 2) * s.scale, QFont::Bold));
    // Shortened from the remote's own name, not from the label's text; otherwise a name cut once
    // would stay cut when the card grows. A card of 300 leaves the name 198 pixels.
    name_->setText(QFontMetrics(name_->font()).elidedText(remote_->name, Qt::ElideRight, int(width() * 0.66)));
    type_->setFont(font_util::textFont(s.baseFont * s.scale));
    // The buttons' texts read whole: the card's size of text where they fit, a smaller one where a text (a
    // longer word of another language) needs it.
    QFont buttonFont = font_util::textFont(s.baseFont);
    // Goes down in half steps and stops at the first size at which all texts fit. If none fits,
    // the last size tried, 6.5, stays.
    for (qreal size = s.baseFont; size > 6; size -= 0.5) {
        buttonFont = font_util::textFont(size);
        const QFontMetrics metrics(buttonFont);
        const bool fits = std::all_of(buttons_.begin(), buttons_.end(), [&](QWidget* b) {
            const auto* button = static_cast<QPushButton*>(b);
            // A button without width has not been laid out yet and counts as fitting. The 8 pixels
            // are room beside the text.
            return b->width() <= 0 || metrics.horizontalAdvance(button->text()) + 8 <= b->width();
        });
        if (fits) break;
    }
    for (QWidget* b : buttons_) b->setFont(buttonFont);
}

void RemotePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applySizes();
}

// Show events come again each time the card reappears; the flag limits the automatic request to
// the first one.
void RemotePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (asked_) return;
    asked_ = true;
    reloadUsage();
}

// Setting the flag here too means that a reload before the first show takes the place of the
// automatic request. A reload may overlap a running one; fetchUsage() sorts out the answers.
void RemotePanel::reloadUsage() {
    asked_ = true;
    task::startDetached(fetchUsage(), "remote usage");
}

// Each call takes a new number, and an answer counts only if its number is still the latest. If
// fetch 2 starts while fetch 1 runs, the answer to 1 is dropped, whichever arrives first, and the
// spinner stays until 2 is done.
QCoro::Task<void> RemotePanel::fetchUsage() {
    QPointer<RemotePanel> self(this);
    const quint64 number = ++fetchNumber_;
    ++usageRequests_;
    usage_.reset();
    // takeAt() hands over the layout item but leaves its widget alive, so both have to be deleted.
    while (QLayoutItem* item = usageLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    {
        auto* spinner = new Spinner(32, 3);
        spinner->setObjectName(QStringLiteral("usageSpinner"));
        usageLayout_->addWidget(spinner, 0, Qt::AlignCenter);
    }
    std::optional<RemoteAbout> about;
    QString failure;
    try {
        about = co_await API::fetchRemoteAbout(remote_->name);
    } catch (const ApiError& e) {
        // A timeout reads as "not measured" instead of an error. The texts are looked up without
        // the card as context, because it may be gone after the wait.
        failure = e.kind() == ApiError::Kind::timeout ? AppLocalizations::of(nullptr).notMeasured() : e.text();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The pointer is tested first: fetchNumber_ is a member and must not be read once the card is
    // destroyed.
    if (!self || number != fetchNumber_) co_return;
    showUsage(about, failure);
}

// Replaces the content of the usage area and emits usageShown() on both ways out. An empty `about`
// means the request failed and `failure` is shown; a record without known figures shows "not
// measured" but is still kept in usage_.
void RemotePanel::showUsage(const std::optional<RemoteAbout>& about, const QString& failure) {
    usage_ = about;
    while (QLayoutItem* item = usageLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Sizes s = sizesFor(width());
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QList<UsageRow> rows = about ? usageRows(*about) : QList<UsageRow>{};
    if (!about || rows.isEmpty()) {
        auto* text = new QLabel(about ? l10n.notMeasured() : failure);
        text->setObjectName(QStringLiteral("usageText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        text->setFont(font_util::textFont(s.baseFont));
        usageLayout_->addWidget(text, 0, Qt::AlignCenter);
        emit usageShown();
        return;
    }
    if (!compact_) {
        auto* series = new QPieSeries;
        for (const auto& [name, share] : chartSlices(*about)) {
            // The label shows the true share, while the slice gets at least 0.0001 so that the pie
            // never adds up to zero. With all shares at 0 the slices come out equal in size, and
            // their labels stay hidden.
            auto* slice = series->append(QString::number(share, 'f', 1) + QLatin1Char('%'), std::max(share, 0.0001));
            slice->setColor(seriesColour(name));
            slice->setBorderColor(seriesColour(name));
            slice->setLabelVisible(share > 0);
            slice->setLabelFont(font_util::textFont(8));
            slice->setLabelColor(palette().color(QPalette::WindowText));
        }
        auto* chart = new QChart;
        chart->addSeries(series);
        chart->legend()->hide();
        chart->setBackgroundVisible(false);
        chart->setMargins(QMargins(0, 0, 0, 0));
        // The view takes over the chart, and with it the series.
        auto* view = new UsageChartView(chart, series);
        view->setObjectName(QStringLiteral("usageChart"));
        view->setRenderHint(QPainter::Antialiasing);
        view->setStyleSheet(QStringLiteral("background: transparent"));
        view->setMinimumSize(110, 120);
        usageLayout_->addWidget(view, 1);
    }
    for (const UsageRow& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("usageRow_") + row.series);
        line->setMinimumWidth(int(130 * s.scale));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        // The dot follows the text size: 12 pixels at font 14, 5 at font 7.
        h->addWidget(new Dot(seriesColour(row.series), std::max(4, s.baseFont - 2)));
        auto* label = new QLabel(seriesLabel(this, row.series));
        label->setFont(font_util::textFont(s.baseFont * s.scale));
        h->addWidget(label, 1);
        auto* value = new QLabel(FileSizeFormatter::readableFileSize(row.bytes));
        value->setObjectName(QStringLiteral("usageValue"));
        value->setFont(font_util::textFont(s.baseFont * s.scale));
        QPalette vp = value->palette();
        vp.setColor(QPalette::WindowText, seriesColour(row.series));
        value->setPalette(vp);
        h->addWidget(value);
        usageLayout_->addWidget(line, 0, Qt::AlignHCenter);
    }
    emit usageShown();
}

// Name and panel index are copied first, because closing the manager may destroy this card; after
// accept() no member is used.
void RemotePanel::openRemote() {
    usage_event::log(QStringLiteral("click_open_remote"));
    const QString name = remote_->name;
    const int panel = panelIndex_;
    if (!compact_) {
        // The manager closes first; the card goes with it.
        if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->accept();
    }
    if (hooks().openRemoteInPanel) hooks().openRemoteInPanel(panel, name);
}

// A saved edit runs the same callback as a deletion, so the owner of the card hears of both in one
// way.
void RemotePanel::editRemote() {
    usage_event::log(QStringLiteral("click_edit_remote"));
    RemoteConfigDialog::show(this, AppLocalizations::of(this).editRemote(),
                             {.editRemoteName = remote_->name, .onNewRemoteAdded = onChanged_});
}

// The colon belongs to the prefix: for a remote "nas", an alias to "nas:photos" counts and one to
// "nas2:photos" does not. An alias without a target is skipped. The list at hand is read, without
// a request to the engine.
QStringList RemotePanel::aliasesOfThisRemote() const {
    QStringList aliases;
    const QString prefix = remote_->name + QLatin1Char(':');
    for (const RemoteItemRef& item : FetchRemoteList::instance().remoteItemList()) {
        if (item->remoteType != QLatin1String("alias")) continue;
        if (item->getTextOption(QStringLiteral("remote")).value_or(QString()).startsWith(prefix)) aliases << item->name;
    }
    return aliases;
}

void RemotePanel::deleteRemote() {
    usage_event::log(QStringLiteral("click_delete_remote"));
    const QStringList aliases = aliasesOfThisRemote();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Aliases that point here would lose their target, so the deletion stops and names them.
    if (!aliases.isEmpty()) {
        dlg_util::showMessageDialog(l10n.warning(), l10n.remoteDeleteAliasWarning(aliases.join(QStringLiteral(", "))));
        return;
    }
    task::startDetached(confirmedDelete(), "remote deletion");
}

// Gives true only after the remote was deleted; a cancel, a card destroyed while the question was
// open and a failed deletion give false.
QCoro::Task<bool> RemotePanel::confirmedDelete() {
    QPointer<RemotePanel> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* title = new QLabel(l10n.confirmDelete());
    title->setFont(font_util::textFont(16, QFont::Medium));
    auto* text = new QLabel(l10n.sureToDelete(remote_->name));
    text->setWordWrap(true);
    auto* cancel = makeTextButton(l10n.cancel(), {});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* confirm = makeTextButton(l10n.delete_(), {});
    confirm->setObjectName(QStringLiteral("confirmDeleteButton"));
    QPalette red = confirm->palette();
    red.setColor(QPalette::ButtonText, app_theme::current().failureText);
    confirm->setPalette(red);
    confirm->setStyleSheet(QStringLiteral("color: %1").arg(app_theme::current().failureText.name()));
    auto* dialog = new CustomDialog(title, text, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("confirmDeleteDialog"));
    // The buttons are made before the dialog that receives them, so their clicks can be connected
    // to it only now.
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await dlg_util::present(dialog, this, true);
    if (result != QDialog::Accepted || !self) co_return false;
    usage_event::log(QStringLiteral("click_delete_remote"));
    // The deletion may outlive this card, and the callback may destroy it. From the next wait on
    // only these locals and the shared hooks are used; the window is held by a QPointer, as it can
    // close in the meantime.
    const QString name = remote_->name;
    QPointer<QWidget> context(window());
    auto onChanged = onChanged_;
    const bool deleted = co_await RemoteController::instance().deleteRemote(name);
    if (!deleted) {
        if (context) snack_bar::show(context, AppLocalizations::of(nullptr).failedToDeleteRemote());
        co_return false;
    }
    if (onChanged) onChanged();
    if (hooks().closeRemoteTabs) hooks().closeRemoteTabs(name);
    co_return true;
}
