/*
 * Runs the four-step wizard that creates or edits a remote: choose a provider, fill its options,
 * name it, save. The dialog holds the state, and the list model, row delegate and step header read
 * from it when they paint. User input goes through a setter that changes the state and ends in
 * refresh, which redraws the pages from it. Option texts live in each option's valueEditor, and
 * the visible fields are copies matched to the options by index, so the rows must be rebuilt
 * whenever the provider changes. Saving and loading are coroutines that check after waiting
 * whether the dialog still exists.
 */
#include "view/remote/remote_config_dlg.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "base/error_text.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/settings_controller.h"
#include "controller/providers.h"
#include "controller/remote_controller.h"
#include "l10n/app_localizations.h"
#include "model/remote_item.h"
#include "platform/local_machine.h"
#include "util/dprint.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/dialog_frame.h"
#include "view/components/drawn_icon.h"
#include "view/components/font_util.h"
#include "view/components/usage_event.h"

namespace {
constexpr int kProviderIconSize = 25;

// A magnifier in the icon colour of the theme.
QIcon searchIcon() {
    return QIcon(drawn_icon::paint(32, [](QPainter& p) {
        p.setPen(QPen(app_theme::current().colors.icon, 3));
        p.drawEllipse(QRectF(5, 5, 16, 16));
        p.drawLine(QPointF(19, 19), QPointF(27, 27));
    }));
}

// The icon lookup takes a remote, so a temporary one is made that carries just the provider's
// name.
QPixmap providerIcon(const ProviderItem& provider) {
    RemoteItem item(QStringLiteral("provider"), provider.name);
    return remote_icon::getIconImage(item, kProviderIconSize);
}
}  // namespace

// ---- the provider list of page 1: one painted row per provider

class ProviderListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Only the pointer is kept, so the list must outlive the model. Passing the same pointer again
    // is how the dialog announces that the list's content has changed; the reset makes the view
    // read it anew.
    void setProviders(const QList<ProviderItem>* providers) {
        beginResetModel();
        providers_ = providers;
        endResetModel();
    }
    void setSelectedRow(int row) {
        selected_ = row;
        // The whole range is reported as changed, so the old row loses its dot and the new one
        // gains it. An empty list has no last row to name, hence the guard.
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
    }
    int selectedRow() const { return selected_; }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: a valid parent is a row, and rows have no children.
        return parent.isValid() || !providers_ ? 0 : int(providers_->size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!providers_ || index.row() < 0 || index.row() >= providers_->size()) return {};
        const ProviderItem& p = (*providers_)[index.row()];
        if (role == Qt::DisplayRole) return p.name;
        // The full description serves both as the tooltip and as the text the delegate shortens,
        // so a cut description can still be read by hovering.
        if (role == Qt::ToolTipRole || role == Qt::UserRole) return p.description;
        if (role == Qt::DecorationRole) return providerIcon(p);
        return {};
    }

private:
    const QList<ProviderItem>* providers_ = nullptr;
    int selected_ = -1;
};

// Paints a provider row as a radio button, an icon and two lines of text. The chosen row comes
// from the model and not from the view's selection, which is switched off.
class ProviderRowDelegate : public QStyledItemDelegate {
public:
    explicit ProviderRowDelegate(ProviderListModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height is the same for all rows, as the view's uniform item sizes demand. The two
        // text lines take 20 pixels each from offsets 6 and 26, ending at 46 of the 52.
        return {option.rect.width(), 52};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppTheme& t = app_theme::current();
        // The view uses the same painter for the following rows, so pen, brush, font and render
        // hint are put back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver) p->fillRect(r, app_theme::withAlpha(t.colors.primary, 51));
        // The radio button.
        const QRectF radio(r.left() + 10, r.center().y() - 8, 16, 16);
        p->setPen(QPen(t.colors.primary, 2));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(radio);
        if (index.row() == model_->selectedRow()) {
            p->setBrush(t.colors.primary);
            p->setPen(Qt::NoPen);
            // Four pixels off each side of the 16 pixel circle leave a dot 8 pixels wide in its
            // middle.
            p->drawEllipse(radio.adjusted(4, 4, -4, -4));
        }
        const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
        p->drawPixmap(r.left() + 38, r.center().y() - kProviderIconSize / 2, icon);
        // 38 for the radio column, 25 for the icon and 12 for the gap put the text 75 pixels from
        // the left edge.
        const int textLeft = r.left() + 38 + kProviderIconSize + 12;
        QFont bold = font_util::textFont(10, QFont::Bold);
        p->setFont(bold);
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(QRect(textLeft, r.top() + 6, r.right() - textLeft - 6, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(Qt::DisplayRole).toString());
        p->setFont(font_util::textFont(9));
        // Measured with the small font set just above and cut to the width of the rectangle it is
        // drawn in, so the font must be set first.
        const QString description = QFontMetrics(p->font()).elidedText(index.data(Qt::UserRole).toString(),
                                                                         Qt::ElideRight, r.right() - textLeft - 6);
        p->drawText(QRect(textLeft, r.top() + 26, r.right() - textLeft - 6, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    description);
        p->restore();
    }

private:
    ProviderListModel* model_;
};

// ---- the step header: four numbered steps spread across the width; a click shows that page

class RemoteStepHeader : public QWidget {
public:
    RemoteStepHeader(RemoteConfigDialog* dialog, QStringList titles) : dialog_(dialog), titles_(std::move(titles)) {
        setObjectName(QStringLiteral("stepHeader"));
        setMinimumHeight(56);
        setCursor(Qt::PointingHandCursor);
    }
    // Integer arithmetic maps x to a quarter of the width. On a header 600 wide, x = 299 gives
    // 1196 / 600 = 1 and so step 2, while x = 300 gives step 3. The max avoids a division by zero,
    // and the clamp holds positions outside the widget to steps 1 and 4.
    int stepAt(const QPoint& pos) const { return std::clamp(pos.x() * 4 / std::max(1, width()) + 1, 1, 4); }

protected:
    // A click may jump to a step whose predecessors are incomplete. That is allowed because saving
    // depends on readyToSave_ and not on the path taken through the pages.
    void mousePressEvent(QMouseEvent* e) override { dialog_->goToPage(stepAt(e->pos())); }
    void paintEvent(QPaintEvent*) override {
        const AppTheme& t = app_theme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int w = width() / 4;
        for (int step = 1; step <= 4; ++step) {
            // Completeness and the current page are asked from the dialog at each paint. The
            // header stores neither, so it needs an update() whenever they change, which refresh()
            // gives it.
            const bool complete = dialog_->isStepComplete(step);
            const bool current = dialog_->currentPage() == step;
            const QColor colour = current || complete ? t.colors.primary : t.colors.divider;
            // Centres a 24 pixel circle in the step's quarter: with quarters of 150, step 2 starts
            // its circle at 150 + 75 - 12 = 213.
            const QRectF circle(w * (step - 1) + w / 2.0 - 12, 4, 24, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(circle);
            p.setPen(t.colors.onPrimary);
            p.setFont(font_util::textFont(10, QFont::Bold));
            // The current step keeps its number even when complete, so the tick marks only
            // finished steps the user is not on. Step 4 shows no tick, since isStepComplete
            // reports false for it.
            p.drawText(circle, Qt::AlignCenter, complete && !current ? QStringLiteral("✓") : QString::number(step));
            p.setPen(current || complete ? t.colors.primary : palette().color(QPalette::Disabled, QPalette::WindowText));
            p.setFont(font_util::textFont(10, current || complete ? QFont::Bold : QFont::Normal));
            p.drawText(QRect(w * (step - 1), 30, w, 22), Qt::AlignCenter, titles_[step - 1]);
        }
    }

private:
    RemoteConfigDialog* dialog_;
    QStringList titles_;
};

// ---- the progress overlay with its cancel cross

class WaitOverlay : public QWidget {
public:
    // Covers the dialog while a save is running and hands a click on its cross to the callback. It
    // lies outside the dialog's layout, so the dialog sets its geometry, and it starts hidden
    // until setLoading shows it.
    explicit WaitOverlay(QWidget* parent, std::function<void()> onCancel) : QWidget(parent) {
        setObjectName(QStringLiteral("waitOverlay"));
        cancel_ = new QToolButton(this);
        cancel_->setObjectName(QStringLiteral("cancelWaitButton"));
        cancel_->setText(QStringLiteral("✕"));
        cancel_->setStyleSheet(QStringLiteral("QToolButton { background: #9E9E9E; color: white; border-radius: 12px; }"));
        cancel_->setFixedSize(24, 24);
        connect(cancel_, &QToolButton::clicked, this, std::move(onCancel));
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // Twelve degrees every 30 ms make a full turn in 30 steps, about 0.9 seconds. The
            // modulo keeps the angle below 360.
            angle_ = (angle_ + 12) % 360;
            update();
        });
        timer->start(30);
        hide();
    }

protected:
    void resizeEvent(QResizeEvent*) override { cancel_->move(width() / 2 + 28, height() / 2 - 52); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), app_theme::current().waitOverlay);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(app_theme::current().colors.primary, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // therefore turns the arc clockwise, and the 270 degree span leaves a quarter open so that
        // the movement can be seen.
        p.drawArc(QRectF(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40), -angle_ * 16, 270 * 16);
    }

private:
    QToolButton* cancel_;
    int angle_ = 0;
};

// ---- the dialog

RemoteConfigDialog* RemoteConfigDialog::show(QWidget* context, const QString& title, Options options) {
    auto* dialog = new RemoteConfigDialog(title, std::move(options));
    // The dialog and context are passed as parameters and not captured: a coroutine keeps its
    // parameters in its own frame, while captures would live in this local lambda, which is gone
    // once show() returns.
    auto run = [](RemoteConfigDialog* d, QWidget* c) -> QCoro::Task<void> { co_await dlg_util::present(d, c, true); };
    task::startDetached(run(dialog, context), "remote wizard");
    if (dialog->isEditMode()) {
        QPointer<RemoteConfigDialog> guard(dialog);
        // Loading the edited remote waits for the next pass of the event loop, after this function
        // has returned the dialog. The timer is bound to the dialog, so it does not fire if the
        // dialog is destroyed first.
        QTimer::singleShot(0, dialog, [guard] {
            if (guard) task::startDetached(guard->loadEditedRemote(), "remote wizard: edited remote");
        });
    }
    return dialog;
}

RemoteConfigDialog::RemoteConfigDialog(const QString& title, Options options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("remoteConfigDialog"));
    dialog_frame::makeFrameless(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);

    for (const ProviderItem& p : Providers::instance().providers()) allProviders_ << ProviderItem::copy(p);
    shownProviders_ = allProviders_;
    // Must come before the pages are built, because buildNamePage fills its field from
    // enteredName_.
    if (options_.editRemoteName) enteredName_ = *options_.editRemoteName;

    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("title"));
    auto* layout = dialog_frame::titledColumn(this, titleLabel);
    layout->setSpacing(10);
    auto* caution = new QLabel(QStringLiteral("* ") + l10n.changeConfirmedFields());
    caution->setWordWrap(true);
    caution->setFont(font_util::textFont(9));
    layout->addWidget(caution);

    header_ = new RemoteStepHeader(this, {l10n.provider(), l10n.options(), l10n.name(), l10n.save()});
    layout->addWidget(header_);
    pages_ = new QStackedWidget;
    // The order of these four calls fixes the page numbers: page n sits at index n - 1 of the
    // stack, and refresh() relies on that.
    pages_->addWidget(buildProviderPage());
    pages_->addWidget(buildOptionsPage());
    pages_->addWidget(buildNamePage());
    pages_->addWidget(buildSavePage());
    layout->addWidget(pages_, 1);

    auto* foot = new QHBoxLayout;
    back_ = new QPushButton(l10n.previous());
    back_->setObjectName(QStringLiteral("backButton"));
    connect(back_, &QPushButton::clicked, this, [this] { previousPage(); });
    foot->addWidget(back_);
    foot->addStretch(1);
    next_ = new CustomFilledButton(l10n.next(), [this] { nextPage(); });
    next_->setObjectName(QStringLiteral("nextButton"));
    foot->addWidget(next_);
    layout->addLayout(foot);

    // Created after the other children, so it starts on top of them, and before the first resize
    // event, whose handler uses overlay_ without a check.
    overlay_ = new WaitOverlay(this, [this] { cancelWait(); });
    resize(620, 600);

    // The prefill writes into the search and name fields, so it can run only after the pages
    // exist. The refresh() that follows then shows the page it has chosen.
    if (options_.synologyConnectionMethod) applyNetworkStoragePrefill();
    refresh();
}

void RemoteConfigDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // No layout manages the overlay, so it has to follow the dialog's size by hand.
    overlay_->setGeometry(rect());
}

// ---- rules

bool RemoteConfigDialog::shouldShowOption(const std::optional<QString>& filter, const QString& providerValue) {
    // Decides by provider value whether an option applies. No filter means it does. "A,B" shows it
    // for A and B only, and "!A,B" for all values but those two, since the leading mark covers the
    // whole list. Names are compared exactly, so an empty value hides an "A" option but shows a
    // "!A" one.
    if (!filter || filter->isEmpty()) return true;
    QStringList names = filter->split(QLatin1Char(','));
    if (filter->startsWith(QLatin1Char('!'))) {
        names[0] = names[0].mid(1);
        return !names.contains(providerValue);
    }
    return names.contains(providerValue);
}

bool RemoteConfigDialog::isSecretOption(const Option& option) {
    if (option.isPassword) return true;
    const QString name = option.name.toLower();
    // A plain substring test on the lower-case name, so it errs towards masking:
    // "secret_access_key" is caught, and so is "key_file", although that one may hold only a path.
    for (const char* word : {"pass", "secret", "token", "key"})
        if (name.contains(QLatin1String(word))) return true;
    return false;
}

QStringList RemoteConfigDialog::terminalCommand(const QString& executable, const QString& configPath) {
    QStringList engine{executable};
    // The option goes before the "config" subcommand. With an empty path it is left out, and the
    // engine then looks for its configuration file itself.
    if (!configPath.isEmpty()) engine << QStringLiteral("--config") << configPath;
    engine << QStringLiteral("config");
#ifdef Q_OS_WIN
    // A detached console program gets a console window of its own.
    return engine;
#else
    // The first entry is the program to start and the rest are its arguments; startTerminalSetup
    // splits the list on that basis. Everything after "-e" is the command to run inside the
    // terminal.
    return QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")} + engine;
#endif
}

// Counts required options that are empty, leaving out those the provider filter rules out.
// missingItems applies the same test to list them by name, so the two must change together, or the
// header and the save page would disagree.
int RemoteConfigDialog::requiredMissingCount() const {
    int missing = 0;
    for (const Option& o : selectedProvider_.options)
        if (o.required && shouldShowOption(o.provider, providerValue_) && o.valueEditor->text().isEmpty()) ++missing;
    return missing;
}

bool RemoteConfigDialog::isStepComplete(int step) const {
    switch (step) {
        case 1: return hasSelectedProvider();
        case 2: return hasSelectedProvider() && requiredMissingCount() == 0;
        case 3: return !enteredName_.isEmpty();
        default: return false;
    }
}

QStringList RemoteConfigDialog::missingItems() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QStringList out;
    if (!hasSelectedProvider()) out << l10n.selectProvider();
    if (enteredName_.isEmpty()) out << l10n.remoteName();
    // Without a provider there are no options to check, so the list ends here. The order,
    // provider, name, then options, is the order shown on the save page.
    if (!hasSelectedProvider()) return out;
    for (const Option& o : selectedProvider_.options)
        if (o.required && shouldShowOption(o.provider, providerValue_) && o.valueEditor->text().isEmpty()) out << o.name;
    return out;
}

// ---- page 1

QWidget* RemoteConfigDialog::buildProviderPage() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* searchRow = new QHBoxLayout;
    search_ = new QLineEdit;
    search_->addAction(searchIcon(), QLineEdit::LeadingPosition);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(l10n.searchByNameOrDescription());
    search_->setAccessibleName(l10n.search());
    // textEdited reports typing only, not setText from code, so setSearchText can write to the
    // field without calling itself again.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { setSearchText(t); });
    searchRow->addWidget(search_, 1);
    auto* clear = new QToolButton;
    clear->setObjectName(QStringLiteral("clearSearchButton"));
    clear->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    clear->setAutoRaise(true);
    connect(clear, &QToolButton::clicked, this, [this] {
        // clear() does not emit textEdited, so the filter has to be reset by an explicit call.
        search_->clear();
        setSearchText(QString());
    });
    searchRow->addWidget(clear);
    layout->addLayout(searchRow);

    providerModel_ = new ProviderListModel(this);
    // The model reads shownProviders_ in place, so each assignment to that member has to be
    // followed by another setProviders call.
    providerModel_->setProviders(&shownProviders_);
    providerList_ = new QListView;
    providerList_->setObjectName(QStringLiteral("providerList"));
    providerList_->setModel(providerModel_);
    providerList_->setItemDelegate(new ProviderRowDelegate(providerModel_, providerList_));
    providerList_->setMouseTracking(true);
    providerList_->setUniformItemSizes(true);
    providerList_->setSelectionMode(QAbstractItemView::NoSelection);
    connect(providerList_, &QListView::clicked, this, [this](const QModelIndex& i) { onSelectedProvider(i.row()); });
    layout->addWidget(providerList_, 1);

    icloudNotice_ = dialog_frame::failureLabel(l10n.noticeRcloneConfigCLI());
    icloudNotice_->setObjectName(QStringLiteral("icloudNotice"));
    icloudNotice_->setWordWrap(true);
    icloudNotice_->setFont(font_util::textFont(10));
    layout->addWidget(icloudNotice_);
    return page;
}

// Fills shownProviders_ from the full list, ignoring case. A loose search for "ftp" also finds
// "sftp"; an exact one needs the whole name or description to be equal. An empty text shows all
// providers in either mode.
void RemoteConfigDialog::filterSearchResults(const QString& text, bool exactMatch) {
    QList<ProviderItem> shown;
    const QString needle = text.toLower();
    for (const ProviderItem& p : allProviders_) {
        if (text.isEmpty()) {
            shown << p;
            continue;
        }
        const QString name = p.name.toLower();
        const QString description = p.description.toLower();
        const bool hit = exactMatch ? (name == needle || description == needle)
                                    : (name.contains(needle) || description.contains(needle));
        if (hit) shown << p;
    }
    shownProviders_ = shown;
    providerModel_->setProviders(&shownProviders_);
}

void RemoteConfigDialog::setSearchText(const QString& text) {
    if (search_->text() != text) search_->setText(text);
    // The selected index counts rows of the filtered list, so it would point at another provider
    // after a new search. The choice is dropped, together with its option rows, before the page is
    // redrawn.
    selectedIndex_ = -1;
    selectedProvider_ = ProviderItem{};
    searchText_ = text;
    filterSearchResults(text);
    providerModel_->setSelectedRow(-1);
    rebuildOptionRows();
    refresh();
}

void RemoteConfigDialog::onSelectedProvider(int row) {
    // The row refers to the filtered list. The check also covers the prefill, which asks for row 0
    // even when its search found nothing; the wizard then stays without a provider.
    if (row < 0 || row >= shownProviders_.size()) return;
    selectedIndex_ = row;
    selectedProvider_ = ProviderItem::copy(shownProviders_[row]);
    providerModel_->setSelectedRow(row);
    // The rows must match the new provider before refresh(), because refreshOptionRows pairs
    // options and rows by index.
    rebuildOptionRows();
    refresh();
}

// ---- page 2

QWidget* RemoteConfigDialog::buildOptionsPage() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("optionsPage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // The rows get a container of their own, so they can be replaced without disturbing the toggle
    // and the stretch below them.
    optionRows_ = new QWidget;
    optionRowsLayout_ = new QVBoxLayout(optionRows_);
    optionRowsLayout_->setContentsMargins(0, 0, 0, 0);
    optionRowsLayout_->setSpacing(10);
    layout->addWidget(optionRows_);
    advancedToggle_ = new QPushButton;
    advancedToggle_->setObjectName(QStringLiteral("advancedToggle"));
    advancedToggle_->setFlat(true);
    connect(advancedToggle_, &QPushButton::clicked, this, [this] { setShowAdvanced(!showAdvanced_); });
    layout->addWidget(advancedToggle_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

void RemoteConfigDialog::rebuildOptionRows() {
    // Deleting a row widget also deletes its field, error label and button, and takes it out of
    // the layout. The stored pointers are then stale, so the list is cleared at once.
    for (const OptionRow& r : optionRowWidgets_) delete r.row;
    optionRowWidgets_.clear();
    for (int i = 0; i < selectedProvider_.options.size(); ++i) {
        Option& o = selectedProvider_.options[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("option_") + o.name);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* left = new QVBoxLayout;
        left->addWidget(new QLabel(o.name + (o.required ? QStringLiteral("*") : QString())));
        auto* fieldRow = new QHBoxLayout;
        auto* field = new QLineEdit(o.valueEditor->text());
        field->setObjectName(QStringLiteral("field_") + o.name);
        if (isSecretOption(o)) field->setEchoMode(QLineEdit::Password);
        // The handler captures the option's name by value and not a reference to the option,
        // because selectedProvider_ can be replaced while the program runs.
        connect(field, &QLineEdit::textEdited, this, [this, name = o.name](const QString& t) { setOptionValue(name, t); });
        fieldRow->addWidget(field, 1);
        // A drop button appears where there is something to choose from: the option's own
        // examples, or true and false for a bool.
        if (!o.examples.isEmpty() || o.type == QLatin1String("bool")) {
            auto* drop = new QToolButton;
            drop->setObjectName(QStringLiteral("drop_") + o.name);
            drop->setText(QStringLiteral("▾"));
            connect(drop, &QToolButton::clicked, this, [this, i, drop] { openValueSheet(i, drop); });
            fieldRow->addWidget(drop);
        }
        left->addLayout(fieldRow);
        auto* error = dialog_frame::failureLabel(AppLocalizations::of(this).thisFieldIsRequired());
        left->addWidget(error);
        rowLayout->addLayout(left, 1);
        auto* help = new QLabel(o.help);
        help->setWordWrap(true);
        help->setFont(font_util::textFont(9));
        rowLayout->addWidget(help, 2);
        optionRowsLayout_->addWidget(row);
        // Each option gets an entry here, even one that will be hidden. refreshOptionRows,
        // optionField and isOptionRowShown depend on entry i belonging to option i.
        optionRowWidgets_ << OptionRow{row, field, error};
    }
}

void RemoteConfigDialog::refreshOptionRows() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The "provider" option's field decides the other rows' filters while it is shown.
    for (int i = 0; i < selectedProvider_.options.size() && i < optionRowWidgets_.size(); ++i) {
        const Option& o = selectedProvider_.options[i];
        if (o.name == QLatin1String("provider") && (!o.advanced || showAdvanced_) &&
            shouldShowOption(o.provider, providerValue_))
            providerValue_ = o.valueEditor->text();
    }
    // A second pass is needed because a row above the "provider" option may depend on its value as
    // well, so that value has to be settled before any row is shown or hidden.
    for (int i = 0; i < selectedProvider_.options.size() && i < optionRowWidgets_.size(); ++i) {
        const Option& o = selectedProvider_.options[i];
        const OptionRow& r = optionRowWidgets_[i];
        const bool shown = (!o.advanced || showAdvanced_) && shouldShowOption(o.provider, providerValue_);
        r.row->setVisible(shown);
        const bool missing = o.required && o.valueEditor->text().isEmpty();
        // The label lies inside the row, so it stays out of sight while the row is hidden,
        // whatever is set here.
        r.error->setVisible(missing);
        if (missing && shown) dprint::appLogDebug(o.name + QStringLiteral(" required true"));
        // The field is written only when it differs, as when a value came from the menu. Setting
        // the text on each keystroke would throw the cursor to the end while the user types in the
        // middle.
        if (r.field->text() != o.valueEditor->text()) r.field->setText(o.valueEditor->text());
    }
    advancedToggle_->setText(showAdvanced_ ? l10n.hideAdvancedOptions() : l10n.showAdvancedOptions());
    advancedToggle_->setVisible(hasSelectedProvider());
}

void RemoteConfigDialog::setShowAdvanced(bool on) {
    showAdvanced_ = on;
    refresh();
}

// Takes edits from both the fields and the value menu. The text goes into valueEditor, and
// refresh() copies it to the visible field if needed. isSet marks the value as changed by the
// user, which decides what an update sends. An unknown name changes nothing.
void RemoteConfigDialog::setOptionValue(const QString& optionName, const QString& value) {
    for (Option& o : selectedProvider_.options) {
        if (o.name != optionName) continue;
        o.valueEditor->setText(value);
        o.isSet = true;
        if (o.name == QLatin1String("provider")) providerValue_ = value;
        break;
    }
    refresh();
}

void RemoteConfigDialog::openValueSheet(int optionIndex, QWidget* anchor) {
    if (optionIndex < 0 || optionIndex >= selectedProvider_.options.size()) return;
    const Option& o = selectedProvider_.options[optionIndex];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("valueSheet"));
    // The menu is opened without blocking and this function returns at once, so the menu has to
    // delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QList<Example> entries = o.examples;
    // The drop button exists only for options with examples or of type bool, so no examples means
    // a bool. The menu then opens with the option's name and help, followed by the two values. The
    // texts are escaped because the label is rich text.
    if (entries.isEmpty()) {
        auto* heading = new QLabel(QStringLiteral("<b style=\"font-size:15pt\">%1</b><br>%2")
                                       .arg(o.name.toHtmlEscaped(), o.help.toHtmlEscaped()));
        heading->setWordWrap(true);
        heading->setMaximumWidth(460);
        heading->setContentsMargins(10, 6, 10, 6);
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(heading);
        menu->addAction(action);
        menu->addSeparator();
        entries = {Example{QStringLiteral("true"), QString()}, Example{QStringLiteral("false"), QString()}};
    }
    // Copied because the menu's actions run after this function has returned, when a reference
    // into the options may no longer hold.
    const QString name = o.name;
    for (const Example& e : entries) {
        QAction* action = menu->addAction(e.help.isEmpty() ? e.value : e.value + QStringLiteral("  —  ") + e.help);
        QFont f = action->font();
        f.setBold(true);
        action->setFont(f);
        // Only the bare value is passed on; the help text after the dash is part of the label
        // alone.
        connect(action, &QAction::triggered, this, [this, name, value = e.value] { setOptionValue(name, value); });
    }
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

QLineEdit* RemoteConfigDialog::optionField(const QString& optionName) const {
    for (int i = 0; i < selectedProvider_.options.size() && i < optionRowWidgets_.size(); ++i)
        if (selectedProvider_.options[i].name == optionName) return optionRowWidgets_[i].field;
    return nullptr;
}

bool RemoteConfigDialog::isOptionRowShown(const QString& optionName) const {
    // Asks isHidden() and not isVisible(): a row on a page that is not in front is invisible,
    // although it has not been hidden itself.
    for (int i = 0; i < selectedProvider_.options.size() && i < optionRowWidgets_.size(); ++i)
        if (selectedProvider_.options[i].name == optionName) return !optionRowWidgets_[i].row->isHidden();
    return false;
}

// ---- page 3

QWidget* RemoteConfigDialog::buildNamePage() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QString label = l10n.remoteName() + QStringLiteral("*");
    if (isEditMode()) label += QStringLiteral(" (") + l10n.readOnly() + QLatin1Char(')');
    auto* labelRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(label);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    labelRow->addWidget(nameLabel);
    auto* info = new QLabel(QStringLiteral("ⓘ"));
    info->setObjectName(QStringLiteral("nameRules"));
    info->setToolTip(l10n.newRemoteNameMsg());
    labelRow->addWidget(info);
    labelRow->addStretch(1);
    layout->addLayout(labelRow);
    // Starts with the remote's name in edit mode, where the field is read-only, and with an empty
    // text otherwise, unless the prefill sets one later.
    nameField_ = new QLineEdit(enteredName_);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setFixedWidth(400);
    nameField_->setReadOnly(isEditMode());
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& t) { setEnteredName(t); });
    layout->addWidget(nameField_);
    nameError_ = dialog_frame::failureLabel(l10n.thisFieldIsRequired());
    layout->addWidget(nameError_);
    layout->addStretch(1);
    return page;
}

void RemoteConfigDialog::setEnteredName(const QString& name) {
    // In edit mode the name tells which remote to update, so it must stay as it was opened.
    if (isEditMode()) return;
    enteredName_ = name;
    if (nameField_->text() != name) nameField_->setText(name);
    refresh();
}

// ---- page 4

QWidget* RemoteConfigDialog::buildSavePage() {
    // Left empty here, because refreshSavePage builds the content anew at each refresh.
    savePage_ = new QWidget;
    savePage_->setObjectName(QStringLiteral("savePage"));
    savePageLayout_ = new QVBoxLayout(savePage_);
    return savePage_;
}

void RemoteConfigDialog::refreshSavePage() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Removes what the previous refresh built. Stretches are layout items without a widget, and
    // deleting their null pointer does nothing.
    while (QLayoutItem* item = savePageLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Starts out false and becomes true in just one branch below, when a provider is chosen and
    // nothing is missing. nextPage refuses to save without it.
    readyToSave_ = false;
    auto missingEntry = [this](const QString& name, const QString& line) {
        auto* title = new QLabel(name);
        title->setFont(font_util::textFont(10, QFont::Bold));
        savePageLayout_->addWidget(title);
        savePageLayout_->addWidget(dialog_frame::failureLabel(line));
    };
    if (!hasSelectedProvider()) {
        // The provider entry has a line of its own, so missingItems is not used here and the name
        // is checked separately.
        missingEntry(l10n.selectProvider(), l10n.chooseAProvider());
        if (enteredName_.isEmpty()) missingEntry(l10n.remoteName(), l10n.thisFieldIsRequired());
    } else {
        const QStringList missing = missingItems();
        for (const QString& item : missing) missingEntry(item, l10n.thisFieldIsRequired());
        if (missing.isEmpty()) {
            readyToSave_ = true;
            savePageLayout_->addStretch(1);
            auto* ready = new QLabel(l10n.readyToSave());
            ready->setObjectName(QStringLiteral("readyToSave"));
            ready->setFont(font_util::textFont(18, QFont::Bold));
            ready->setAlignment(Qt::AlignCenter);
            savePageLayout_->addWidget(ready);
            const ConnectionRef selected = ConnectionController::instance().selected();
            // The sign-in notice appears unless the selected connection is the internal one;
            // having no connection counts as external.
            if (!selected || !selected->isInternal) {
                auto* oauth = dialog_frame::failureLabel(l10n.addRemoteExtOAuthDescription());
                oauth->setObjectName(QStringLiteral("oauthNotice"));
                oauth->setWordWrap(true);
                oauth->setAlignment(Qt::AlignCenter);
                savePageLayout_->addWidget(oauth);
            }
        }
    }
    savePageLayout_->addStretch(1);
}

// ---- drawing

void RemoteConfigDialog::refresh() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Pages are numbered from 1 and the stack from 0.
    pages_->setCurrentIndex(currentPage_ - 1);
    icloudNotice_->setVisible(shownProviders_.size() == 1 && shownProviders_[0].name == QLatin1String("iclouddrive") &&
                              selectedProvider_.name == QLatin1String("iclouddrive"));
    // Must run before refreshSavePage: it brings providerValue_ up to date, and the list of
    // missing items depends on that value.
    refreshOptionRows();
    nameError_->setVisible(enteredName_.isEmpty());
    refreshSavePage();
    back_->setVisible(currentPage_ > 1);
    next_->setText(currentPage_ == 4 ? l10n.save() : l10n.next());
    header_->update();
}

void RemoteConfigDialog::goToPage(int page) {
    currentPage_ = std::clamp(page, 1, 4);
    refresh();
}

void RemoteConfigDialog::previousPage() {
    if (currentPage_ > 1) goToPage(currentPage_ - 1);
}

void RemoteConfigDialog::nextPage() {
    // This provider is set up in a terminal, so leaving page 1 with it chosen starts that instead
    // of showing its options.
    if (selectedProvider_.name == QLatin1String("iclouddrive") && currentPage_ == 1) {
        startTerminalSetup();
        return;
    }
    if (currentPage_ < 4) {
        goToPage(currentPage_ + 1);
        return;
    }
    if (!readyToSave_) {
        dprint::appLogDebug(QStringLiteral("save not okay"));
        return;
    }
    // Cancelling the wait hides the overlay while save() may still be suspended, so this flag, and
    // not the overlay, keeps a second save from starting.
    if (saving_) return;
    task::startDetached(save(), "remote wizard: save");
}

void RemoteConfigDialog::startTerminalSetup() {
    // The settings may not have been created yet. The executable lookup then gets an empty path,
    // and the configuration path comes from the manager alone.
    const SettingsController* settings = SettingsController::instanceIfMade();
    const QString executable =
        EmbeddedRcloneManager::getRcloneExecutablePath(settings ? settings->state().localRcloneLocation : QString());
    // The manager's own configuration path wins over the one in the settings. If both are empty,
    // terminalCommand adds no "--config".
    QString config = EmbeddedRcloneManager::instance().configPath;
    if (config.isEmpty() && settings) config = settings->state().localRcloneConfigLocation;
    const QStringList command = terminalCommand(executable, config);
    if (!LocalMachine::instance().startDetached(command.first(), command.mid(1)))
        dprint::appLogDebug(QStringLiteral("The terminal for the remote set-up did not start: ") + command.first());
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<RemoteConfigDialog> self(this);
    // The callback is copied out of the dialog because the user may press OK after the dialog is
    // gone. The list reload and the callback still run then, and only accept() needs the dialog.
    auto done = options_.onNewRemoteAdded;
    dlg_util::showAlertDialog(this, l10n.configNewRemote(), l10n.clickOkWhenYouHaveCompletedTheConfiguration(), l10n.ok(),
                              [self, done] {
                                  task::startDetached(FetchRemoteList::instance().fetchAllRemoteDetails(),
                                                      "remote list reload");
                                  if (done) done();
                                  if (self) self->accept();
                              });
}

void RemoteConfigDialog::setLoading(bool on) {
    loading_ = on;
    // Sets the size again, and raises the overlay when shown, so it covers the dialog even if
    // widgets were added since.
    overlay_->setGeometry(rect());
    overlay_->setVisible(on);
    if (on) overlay_->raise();
}

void RemoteConfigDialog::cancelWait() {
    // The overlay goes away at once without waiting for this request. save() is not stopped here:
    // it goes on when its own call returns, and until then saving_ stays set.
    task::startDetached(API::getRequestOnAuthWebServer(), "authorisation server");
    setLoading(false);
}

QCoro::Task<void> RemoteConfigDialog::save() {
    QPointer<RemoteConfigDialog> self(this);
    saving_ = true;
    setLoading(true);
    QString buffer;
    bool ok = false;
    // Name, provider and mode are copied before the wait, so changes in the dialog cannot reach
    // the running request, and the lines after it need no member.
    const QString name = enteredName_;
    const ProviderItem provider = selectedProvider_;
    const bool edit = isEditMode();
    try {
        if (edit) ok = co_await RemoteController::instance().updateRemote(name, provider, &buffer);
        else ok = co_await RemoteController::instance().createRemote(name, provider, &buffer);
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("Save remote - An error occurred: ") + errorText(e));
        ok = false;
    }
    // Logged for failed saves too, and before the check below, so it may use only local values and
    // none of the dialog's members.
    usage_event::log(edit ? QStringLiteral("on_update_remote") : QStringLiteral("on_new_remote"),
                     Json{{"remote", toStd(provider.name)}});
    // The dialog may have been destroyed during the wait. From here on the members are used, so
    // the coroutine must stop if it is gone.
    if (!self) co_return;
    saving_ = false;
    setLoading(false);
    emit saveEnded(ok);
    if (ok) {
        task::startDetached(FetchRemoteList::instance().fetchAllRemoteDetails(), "remote list reload");
        if (options_.onNewRemoteAdded) options_.onNewRemoteAdded();
        accept();
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // On failure the dialog stays open with its entries kept, so the user can correct them and
    // save again. The text from the request is preferred, and the general message stands in when
    // it is empty.
    dlg_util::showAlertDialog(this, l10n.error(), buffer.isEmpty() ? l10n.failedToSaveRemoteConfig() : buffer, l10n.ok());
}

// ---- opening

QCoro::Task<void> RemoteConfigDialog::loadEditedRemote() {
    if (!options_.editRemoteName) co_return;
    QPointer<RemoteConfigDialog> self(this);
    const Json details = co_await API::fetchRemoteDetails(*options_.editRemoteName);
    if (!self) co_return;
    const auto type = details.find("type");
    // Without a textual type no provider can be found, and the wizard stays open with none
    // selected.
    if (type == details.end() || !type->is_string()) co_return;
    const QString typeName = fromStd(type->get<std::string>());
    for (int row = 0; row < allProviders_.size(); ++row) {
        if (allProviders_[row].name != typeName) continue;
        // The row found counts in the full list, so the full list has to be shown for the selected
        // index and the radio button to fit.
        shownProviders_ = allProviders_;
        providerModel_->setProviders(&shownProviders_);
        selectedIndex_ = row;
        selectedProvider_ = allProviders_[row];
        // The remote's values fill the fields; only what the user changes is sent with the update, so a
        // stored (obscured) secret is never sent back, nor a default the remote never had.
        for (Option& o : selectedProvider_.options) {
            o.isSet = false;
            const auto value = details.find(toStd(o.name));
            if (value == details.end()) continue;
            // Strings are entered as they are and other values as JSON text, so a boolean appears
            // as true or false, the same words the value menu offers.
            o.valueEditor->setText(value->is_string() ? fromStd(value->get<std::string>()) : dumpJson(*value));
        }
        providerModel_->setSelectedRow(row);
        rebuildOptionRows();
        refresh();
        // Scrolling waits for the event loop, so that the view can first deal with the model
        // reset. The guarded pointer covers a list destroyed in the meantime.
        QTimer::singleShot(1, providerList_, [list = QPointer<QListView>(providerList_), row] {
            if (list) list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
        });
        break;
    }
}

void RemoteConfigDialog::applyNetworkStoragePrefill() {
    // The constructor calls this only when the method is set, so the value is read without a
    // check.
    const QString method = *options_.synologyConnectionMethod;
    search_->setText(method);
    searchText_ = method;
    // An exact match is needed because row 0 is chosen below: a loose search could put another
    // provider with a similar name or description first.
    filterSearchResults(method, true);
    enteredName_ = options_.synologyDevice ? options_.synologyDevice->name : QStringLiteral("Synology NAS");
    nameField_->setText(enteredName_);
    onSelectedProvider(0);
    // Set directly and not through goToPage, since the constructor refreshes right after this
    // returns.
    currentPage_ = 2;
    // Runs after the provider has been selected, because selecting replaces the options and would
    // lose these values. The fields already exist and take over the texts at the next refresh.
    for (Option& o : selectedProvider_.options) {
        if (o.name != QLatin1String("url") && o.name != QLatin1String("host")) continue;
        const SynologyDeviceRef& d = options_.synologyDevice;
        o.valueEditor->setText(method.toLower() == QLatin1String("webdav") ? (d ? d->url : QString()) + QStringLiteral(":5006")
                                                                          : (d ? d->ipAddress : QString()));
        // Marks the value as entered, just as setOptionValue does for typed text.
        o.isSet = true;
    }
}
