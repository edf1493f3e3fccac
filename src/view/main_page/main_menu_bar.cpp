/*
 * Draws the main menu: a row of titles and, under it, the ribbon of the selected title. The ribbon
 * is either pinned, which is stored as a preference, or open only for the moment, until an entry,
 * the empty area or the same title is pressed. Selecting, pinning and closing change a few state
 * fields and then call refresh(), which rebuilds the ribbon's content when it is out of date and
 * shows or hides it. An entry's click is deferred by one turn of the event loop, closes a
 * temporary ribbon, logs its usage event and then runs its action.
 */
#include "view/main_page/main_menu_bar.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "platform/preference_store.h"
#include "platform/update_feed.h"
#include "util/dprint.h"
#include "util/ui/dlg_util.h"
#include "util/ui/update_check.h"
#include "util/ui/url_launcher.h"
#include "util/window.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_menu_item.h"
#include "view/components/font_util.h"
#include "view/main_page/about_dialog.h"
#include "view/main_page/main_page.h"
#include "view/main_page/menu_icons.h"
#include "view/components/usage_event.h"

using menu_icons::Glyph;

namespace {
// Preference that holds whether the ribbon is pinned; when it has never been written,
// loadMenuVisibility() takes it as true.
const QString kMenuVisibleKey = QStringLiteral("isMenuVisible");
// Added to a title's measured text width to give its cell width: a text 40 pixels wide gets a cell
// of 72.
constexpr int kTitleMargin = 32;
constexpr int kAnimationMs = 200;
// Height of the row of entries alone. The ribbon area is one pixel higher, 51, because the divider
// line lies beneath the row; the animation and the resting state both use that sum.
constexpr int kRibbonHeight = 50;

// Gives null both without a scope and when reading the provider throws, so callers test the
// pointer and carry on without settings.
SettingsController* settingsOf(StateScope* scope) {
    if (!scope) return nullptr;
    try {
        return scope->read(settingsControllerProvider)->controller;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The short vertical line between groups of a ribbon.
QWidget* groupSeparator() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("ribbonGroupSeparator"));
    line->setFrameShape(QFrame::VLine);
    line->setProperty("divider", true);
    line->setFixedSize(1, 24);
    return line;
}

// The empty rest of a ribbon: a press closes a temporarily open ribbon and then moves the window as any press
// on the bar does. It has no highlight and keeps the ordinary pointer.
class RibbonEmptyArea : public QWidget {
public:
    explicit RibbonEmptyArea(std::function<void()> onPress) : onPress_(std::move(onPress)) {
        setObjectName(QStringLiteral("ribbonEmptyArea"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    // The press is ignored after the callback has run, so Qt passes it on to the parent widgets;
    // accepting it here would keep it from the window-move area around the bar.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onPress_) onPress_();
        event->ignore();
    }

private:
    std::function<void()> onPress_;
};

// The pin button: an upward arrow while pinned, a pin turned a quarter turn while the ribbon is only open for
// the moment.
class PinButton : public CustomIconButton {
public:
    // The glyph and the property are fixed at construction. A change of the pinned state therefore
    // needs a new button, which is why refresh() compares shownPinned_ with isMenuVisible_.
    PinButton(bool pinned, std::function<void()> onTap)
        : CustomIconButton(menu_icons::icon(pinned ? Glyph::arrowUp : Glyph::pushPin), Options{.onTap = std::move(onTap)}),
          pinned_(pinned) {
        setObjectName(QStringLiteral("menuPinButton"));
        setProperty("pinned", pinned);
    }

protected:
    void paintContents(QPainter& p, const QRect& box, const QColor& fg) override {
        if (pinned_) return CustomIconButton::paintContents(p, box, fg);
        p.save();
        // Moves the origin to the middle of the box, so that the quarter turn keeps the icon in
        // place; without the two translations it would swing around the corner of the widget and
        // out of the box.
        p.translate(QRectF(box).center());
        p.rotate(90);
        p.translate(-QRectF(box).center());
        CustomIconButton::paintContents(p, box, fg);
        p.restore();
    }

private:
    bool pinned_;
};
}  // namespace

// One set of hooks for the whole process, shared by every menu bar and open to change through the
// returned reference. The entries read it at the moment of the click, so a hook set after the
// ribbon was built still takes effect; an empty hook leads to a built-in fallback.
MainMenuBar::Hooks& MainMenuBar::hooks() {
    static Hooks h;
    return h;
}

QString MainMenuBar::feedbackAddress() { return QStringLiteral("mailto:feedback@tidewell.app"); }

QString MainMenuBar::guidesAndHelpAddress() {
    QUrl url(QStringLiteral("https://tidewell.app/support/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("utm_source"), QStringLiteral("tidewell"));
    url.setQuery(query);
    return url.toString();
}

MainMenuBar::MainMenuBar(StateScope* scope, int panelCount, std::function<void()> onTogglePanelCount,
                         std::function<void()> onUpdateExplorerLayout, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      panelCount_(panelCount),
      onTogglePanelCount_(std::move(onTogglePanelCount)),
      onUpdateExplorerLayout_(std::move(onUpdateExplorerLayout)) {
    setObjectName(QStringLiteral("mainMenuBar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // the title row, scrolling sideways when the window is too narrow for its titles
    titleScroll_ = new QScrollArea;
    titleScroll_->setObjectName(QStringLiteral("menuTitleScroll"));
    titleScroll_->setFrameShape(QFrame::NoFrame);
    titleScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    titleScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The title row keeps the size that rebuildTitles() gives it through adjustSize(); a resizable
    // widget would be fitted to the viewport instead, and its titles could not scroll.
    titleScroll_->setWidgetResizable(false);
    titleScroll_->setFixedHeight(30);
    // The viewport and the title row stay transparent so that the strip of primary colour drawn by
    // paintEvent() shows behind the titles.
    titleScroll_->viewport()->setAutoFillBackground(false);
    titleScroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(titleScroll_);

    ribbonArea_ = new QWidget;
    ribbonArea_->setObjectName(QStringLiteral("ribbonArea"));
    auto* areaLayout = new QVBoxLayout(ribbonArea_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(0);
    auto* ribbonRow = new QWidget;
    ribbonRow->setObjectName(QStringLiteral("ribbonRow"));
    ribbonLayout_ = new QHBoxLayout(ribbonRow);
    ribbonLayout_->setContentsMargins(8, 8, 8, 8);
    ribbonLayout_->setSpacing(0);
    ribbonRow->setFixedHeight(kRibbonHeight);
    areaLayout->addWidget(ribbonRow);
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("ribbonDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setProperty("divider", true);
    divider->setFixedHeight(1);
    areaLayout->addWidget(divider);
    // Fades the row of entries and the divider together, since the effect covers the whole area.
    // The widget takes ownership of the effect in setGraphicsEffect().
    opacity_ = new QGraphicsOpacityEffect(ribbonArea_);
    opacity_->setOpacity(1);
    ribbonArea_->setGraphicsEffect(opacity_);
    ribbonArea_->setMaximumHeight(kRibbonHeight + 1);
    outer->addWidget(ribbonArea_);

    anim_ = new QVariantAnimation(this);
    anim_->setDuration(kAnimationMs);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = std::clamp(v.toDouble(), 0.0, 1.0);
        // Opacity and height follow the same value: at 0.5 the area is half transparent and at
        // most 26 pixels high (51 * 0.5, rounded). The height is only kept from going below zero,
        // while the opacity is held between 0 and 1.
        opacity_->setOpacity(t);
        ribbonArea_->setMaximumHeight(int(std::round((kRibbonHeight + 1) * std::max(0.0, v.toDouble()))));
    });
    connect(anim_, &QVariantAnimation::finished, this, [this] {
        // The signal comes at the end of a showing as well as of a hiding, so the target decides.
        // Hiding waits until here because the area must stay visible while it fades.
        if (!ribbonTarget_) ribbonArea_->hide();
    });

    // Has to come before refresh(): it creates the title cells that refresh() marks as selected,
    // and sets the marker that makes refresh() build the first ribbon.
    didChangeDependencies();
    refresh(false);
    connect(&LocalizationScope::instance(), &LocalizationScope::languageChanged, this, [this] {
        didChangeDependencies();
        refresh(false);
    });
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, [this] {
        shownRibbon_ = -2;  // the highlighted entries take their colours when built
        refresh(false);
    });
    if (SettingsController* settings = settingsOf(scope_))
        connect(settings, &SettingsController::stateChanged, this, [this] {
            // The button exists only while the settings ribbon is the one built. It is turned in
            // place, without a rebuild of the ribbon.
            if (!layoutButton_) return;
            layoutButton_->setRotateIcon(layoutIsVertical());
            layoutButton_->setProperty("iconTurned", layoutIsVertical());
        });

    // initState: the stored visibility, read after construction
    task::startDetached(loadMenuVisibility(), "menu visibility");
}

MainMenuBar::~MainMenuBar() = default;

void MainMenuBar::setPanelCount(int count) {
    if (count == panelCount_) return;
    panelCount_ = count;
    // Index 2 is the settings ribbon, whose panel entry takes its glyph from the count. The
    // selected index stays the same, so only the marker -2 makes refresh() build it anew.
    if (selectedMenuIndex_ == 2) {
        shownRibbon_ = -2;
        refresh(false);
    }
}

// Measures in the bold face, which gives the cell a width that does not depend on whether its
// title is selected.
int MainMenuBar::calculateTextWidth(const QString& text) {
    return QFontMetrics(font_util::textFont(12, QFont::Bold)).horizontalAdvance(text);
}

QCoro::Task<void> MainMenuBar::loadMenuVisibility() {
    PreferenceStore* prefs = sharedPreferencesOf(scope_);
    isMenuVisible_ = prefs ? prefs->getBool(kMenuVisibleKey).value_or(true) : true;
    // An unpinned ribbon starts closed, and -1 leaves every title unselected.
    if (!isMenuVisible_) selectedMenuIndex_ = -1;
    refresh(false);
    co_return;
}

// Does nothing without a preference store; the choice then lasts only as long as this bar.
void MainMenuBar::saveMenuVisibility(bool value) {
    if (PreferenceStore* prefs = sharedPreferencesOf(scope_)) prefs->setBool(kMenuVisibleKey, value);
}

// Runs at construction and on each change of language. It leaves the ribbon itself to the caller,
// who has to call refresh() afterwards for the new labels to appear.
void MainMenuBar::didChangeDependencies() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    menuTitles_ = {l10n.home(), l10n.remote(), l10n.settings(), l10n.help()};
    rebuildTitles();
    shownRibbon_ = -2;  // the entry labels follow the language
}

void MainMenuBar::selectMenu(int index) {
    // A second press on the title of a temporarily open ribbon closes it. While the ribbon is
    // pinned, pressing the selected title again just leaves it selected.
    if (isTemporarilyOpen_ && selectedMenuIndex_ == index) {
        isTemporarilyOpen_ = false;
        selectedMenuIndex_ = -1;
        refresh(true);
        return;
    }
    // With the ribbon unpinned, choosing a title opens it for the moment only; moving on to
    // another title keeps it open and changes the content.
    if (!isMenuVisible_) isTemporarilyOpen_ = true;
    selectedMenuIndex_ = index;
    refresh(true);
}

void MainMenuBar::closeTemporaryRibbon() {
    // A pinned ribbon stays as it is, so entry() and the empty area can call this on every press
    // without asking about the state first.
    if (isMenuVisible_) return;
    if (!isTemporarilyOpen_ && selectedMenuIndex_ == -1) return;
    isTemporarilyOpen_ = false;
    selectedMenuIndex_ = -1;
    refresh(true);
}

void MainMenuBar::toggleMenuVisibility() {
    // After the toggle the ribbon is either pinned or closed, never temporary. With Help open for
    // the moment (index 3), pinning keeps index 3 selected and the ribbon open; unpinning then
    // sets the index to -1 and closes it.
    isTemporarilyOpen_ = false;
    isMenuVisible_ = !isMenuVisible_;
    if (!isMenuVisible_) selectedMenuIndex_ = -1;
    refresh(true);
    saveMenuVisibility(isMenuVisible_);
}

void MainMenuBar::rebuildTitles() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("menuTitleRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The pointers are dropped before setWidget() deletes the old row with its cells, so the list
    // never refers to deleted cells.
    titleCells_.clear();
    for (int i = 0; i < menuTitles_.size(); ++i) {
        QPointer<MainMenuBar> self(this);
        auto* cell = new CustomMenuItem(menuTitles_[i], i == selectedMenuIndex_, [self, i] {
            // after the release has been handled: selecting may rebuild the cells
            QTimer::singleShot(0, self, [self, i] {
                if (self) self->selectMenu(i);
            });
        }, calculateTextWidth(menuTitles_[i]) + kTitleMargin);
        cell->setObjectName(QStringLiteral("menuTitle%1").arg(i));
        cell->setFixedHeight(30);
        layout->addWidget(cell);
        titleCells_.append(cell);
    }
    // Gives the row its full width before it goes into the scroll area, which does not resize it.
    row->adjustSize();
    titleRow_ = row;
    titleScroll_->setWidget(row);  // deletes the previous row
}

// Brings the view in line with the state fields; each change of them ends here. shownRibbon_ holds
// the index last built, -1 for none, and -2 as a marker that the content must be rebuilt even if
// the index is the same.
void MainMenuBar::refresh(bool animate) {
    for (int i = 0; i < titleCells_.size(); ++i) titleCells_[i]->setSelected(i == selectedMenuIndex_);
    // A ribbon being hidden keeps its content while it fades out.
    const int wanted = ribbonShown() ? selectedMenuIndex_ : -1;
    // Unpinning Home (index 0) gives wanted = -1, so nothing is rebuilt and the old entries fade
    // out. Pressing Home again gives wanted = 0, equal to shownRibbon_, but shownPinned_ is still
    // true while isMenuVisible_ is false: the ribbon is rebuilt to get the right pin button.
    if (shownRibbon_ == -2 || (wanted != -1 && (wanted != shownRibbon_ || shownPinned_ != isMenuVisible_)))
        rebuildRibbon();
    setRibbonVisible(ribbonShown(), animate);
    emit stateChanged();
}

// Animates only when the target really changes; otherwise it puts the area directly into its
// resting state.
void MainMenuBar::setRibbonVisible(bool show, bool animate) {
    const bool changed = show != ribbonTarget_;
    ribbonTarget_ = show;
    if (!animate || !changed) {
        // A refresh that leaves the target alone, such as one after a change of theme, must not
        // cut short an animation still on its way to that target.
        if (!changed && anim_->state() == QAbstractAnimation::Running) return;
        anim_->stop();
        // Full opacity and height are restored even when the area is being hidden, because a
        // stopped or finished animation may have left them at other values.
        opacity_->setOpacity(1);
        ribbonArea_->setMaximumHeight(kRibbonHeight + 1);
        ribbonArea_->setVisible(show);
        return;
    }
    anim_->stop();
    if (show) {
        // Height and opacity go to zero before show(), or the ribbon could appear at full size for
        // a moment before the animation begins.
        ribbonArea_->setMaximumHeight(0);
        opacity_->setOpacity(0);
        ribbonArea_->show();
        anim_->setStartValue(0.0);
        anim_->setEndValue(1.0);
        anim_->setEasingCurve(QEasingCurve::InBounce);
    } else {
        anim_->setStartValue(1.0);
        anim_->setEndValue(0.0);
        anim_->setEasingCurve(QEasingCurve::OutBounce);
    }
    anim_->start();
}

void MainMenuBar::rebuildRibbon() {
    const int index = ribbonShown() ? selectedMenuIndex_ : -1;
    // takeAt() hands the layout item over to the caller, so it is deleted here. That does not
    // delete its widget, which is dealt with separately.
    while (QLayoutItem* item = ribbonLayout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // The old widgets live until the event loop comes round, since one of them may still
            // be handling the press that led here. Hiding them at once keeps them from showing
            // beside the new ones.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // The old layout button is about to be deleted, so the settings listener must not reach it.
    // This comes before the switch because buildSettingsMenu() sets the pointer again.
    layoutButton_ = nullptr;
    QWidget* ribbon = nullptr;
    switch (index) {
    case 0: ribbon = buildHomeMenu(); break;
    case 1: ribbon = buildRemoteMenu(); break;
    case 2: ribbon = buildSettingsMenu(); break;
    case 3: ribbon = buildHelpMenu(); break;
    default: break;
    }
    shownRibbon_ = index;
    // Remembers which pin button this build contains, for the comparison in refresh().
    shownPinned_ = isMenuVisible_;
    ribbon_ = ribbon;
    if (ribbon) ribbonLayout_->addWidget(ribbon);
    QPointer<MainMenuBar> self(this);
    // The empty area and the pin button are added for every index, also -1. The stretch of 1 gives
    // the area all the spare width and so pushes the pin button to the right edge.
    ribbonLayout_->addWidget(new RibbonEmptyArea([self] {
        if (self) self->closeTemporaryRibbon();
    }), 1);
    ribbonLayout_->addWidget(buildMenuToggleButton(), 0, Qt::AlignBottom | Qt::AlignRight);
}

// Builds one ribbon entry. An empty event name means that the click is not logged, and params go
// along with the event. The click handler captures its values by copy, because the button may be
// gone when the deferred part runs.
CustomMainMenuButton* MainMenuBar::entry(int glyph, const QString& label, const char* objectName, const QString& event,
                                         std::function<void()> action, bool highlighted, std::optional<Json> params) {
    MainMenuButtonOptions options;
    if (highlighted) {
        const ColorRoles& c = app_theme::current().colors;
        options.backgroundColor = c.primary.lighter(app_theme::isDark() ? 120 : 160);
        options.foregroundColor = app_theme::isDark() ? c.onPrimary : c.onSurface;
    }
    QPointer<MainMenuBar> self(this);
    auto* button = new CustomMainMenuButton(menu_icons::icon(Glyph(glyph)), label, [self, event, action, params] {
        if (!self) return;
        // after the release has been handled: closing the ribbon deletes this button
        QTimer::singleShot(0, self, [self, event, action, params] {
            if (!self) return;
            // Comes before the action, so that the temporary ribbon is already closing when a
            // dialog opens; with a pinned ribbon it has no effect.
            self->closeTemporaryRibbon();
            if (!event.isEmpty()) usage_event::log(event, params);
            action();
        });
    }, options);

    button->setObjectName(QLatin1String(objectName));
    return button;
}

// The hook receives this bar as its context. An entry whose screen has no hook shows the "coming
// soon" dialog instead.
void MainMenuBar::openScreen(const std::function<void(QWidget*)>& hook) {
    if (hook) hook(this);
    else dlg_util::showFeatureComingSoonDialog(this);
}

// False also when the settings cannot be read, so the layout icon then stays unturned.
bool MainMenuBar::layoutIsVertical() const {
    SettingsController* settings = settingsOf(scope_);
    return settings && settings->state().explorerViewLayout == ExplorerViewLayout::vertical;
}

void MainMenuBar::compare() {
    const auto side = [](int index) -> std::pair<QString, QString> {
        if (hooks().currentRemoteAndPath) return hooks().currentRemoteAndPath(index);
        return {};
    };
    const auto left = side(0);
    // With a single panel both sides take panel 0, so the comparison starts with the same remote
    // and path twice; with two panels the right side is panel 1. Without the hook that supplies
    // them, both sides are empty strings.
    const auto right = side(panelCount_ >= 2 ? 1 : 0);
    if (hooks().showFolderCompare) hooks().showFolderCompare(this, left.first, left.second, right.first, right.second);
    else dlg_util::showFeatureComingSoonDialog(this);
}

namespace {
QWidget* ribbonRow(const QList<QWidget*>& items) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    for (QWidget* item : items) l->addWidget(item, 0, Qt::AlignVCenter);
    return w;
}
}  // namespace

QWidget* MainMenuBar::buildHomeMenu() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<MainMenuBar> self(this);
    auto* w = ribbonRow({
        entry(int(Glyph::sync), l10n.sync(), "menuSync", QStringLiteral("show_sync_job_dlg"),
              [self] { self->openScreen(hooks().showSyncJobDialog); }, true),
        entry(int(Glyph::compareArrows), l10n.compare(), "menuCompare", QStringLiteral("show_sync_folder_compare_dlg"),
              [self] { self->compare(); }, true),
        groupSeparator(),
        entry(int(Glyph::briefcase), l10n.jobManager(), "menuJobManager", {},
              [self] { self->openScreen(hooks().showJobManager); }),
        entry(int(Glyph::window), l10n.newWindow(), "menuNewWindow", QStringLiteral("click_new_window"),
              [] {
                  // The hook replaces the built-in way; without one, a client window is created in
                  // a detached task and the menu does not wait for it.
                  if (hooks().newWindow) hooks().newWindow();
                  else task::startDetached(window::createClientWindow(), "new window");
              }),
        groupSeparator(),
    });
    w->setObjectName(QStringLiteral("homeRibbon"));
    return w;
}

QWidget* MainMenuBar::buildRemoteMenu() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<MainMenuBar> self(this);
    auto* w = ribbonRow({
        entry(int(Glyph::add), l10n.newRemoteMenuBar(), "menuNewRemote", QStringLiteral("show_remote_dialog"),
              [self] { self->openScreen(hooks().showNewRemote); }, false, Json{{"is_edit", false}}),
        entry(int(Glyph::cloud), l10n.remoteManagerMenuBar(), "menuRemoteManager", QStringLiteral("show_remote_manager"),
              [self] { self->openScreen(hooks().showRemoteManager); }),
        entry(int(Glyph::addToDrive), l10n.mountManagerMenuBar(), "menuMountManager", QStringLiteral("show_mount_manager"),
              [self] { self->openScreen(hooks().showMountManager); }),
        groupSeparator(),
        entry(int(Glyph::briefcase), l10n.jobManager(), "menuJobManager", {},
              [self] { self->openScreen(hooks().showJobManager); }),
        groupSeparator(),
    });
    w->setObjectName(QStringLiteral("remoteRibbon"));
    return w;
}

QWidget* MainMenuBar::buildSettingsMenu() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<MainMenuBar> self(this);
    auto* layout = entry(int(Glyph::layout), l10n.layout(), "menuLayout", {}, [self] {
        if (self->onUpdateExplorerLayout_) self->onUpdateExplorerLayout_();
    });
    // Sets the icon for the layout in force now; later changes arrive through the settings
    // listener set up in the constructor, which finds the button through layoutButton_.
    layout->setRotateIcon(layoutIsVertical());
    layout->setProperty("iconTurned", layoutIsVertical());
    layoutButton_ = layout;
    auto* w = ribbonRow({
        entry(int(Glyph::polyline), l10n.connectManager(), "menuConnectManager", QStringLiteral("show_connection_manager"),
              [self] {
                  // Tries the bar's own hook first and then the one of the main page. If both are
                  // empty, openScreen() falls back to its dialog.
                  self->openScreen(hooks().showConnectionManager ? hooks().showConnectionManager
                                                                 : MainPage::hooks().openConnectionManager);
              }),
        entry(int(Glyph::gear), l10n.generalSettings(), "menuGeneralSettings", QStringLiteral("show_settings_dialog"),
              [self] { self->openScreen(hooks().showSettings); }),
        groupSeparator(),
        layout,
        entry(int(panelCount_ == 2 ? Glyph::squareSplit : Glyph::square), l10n.panelCount(), "menuPanelCount", {},
              [self] {
                  // Only asks the owner to change the number of panels; the new count comes back
                  // through setPanelCount().
                  if (self->onTogglePanelCount_) self->onTogglePanelCount_();
              }),
        groupSeparator(),
    });
    w->setObjectName(QStringLiteral("settingsRibbon"));
    w->setProperty("panelCount", panelCount_);
    return w;
}

QWidget* MainMenuBar::buildHelpMenu() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<MainMenuBar> self(this);
    auto* w = ribbonRow({
        entry(int(Glyph::browserUpdated), l10n.checkForUpdates(), "menuCheckForUpdates",
              QStringLiteral("click_check_for_updates"),
              [self] {
                  // Without a hook the check runs as a detached task, so the click returns before
                  // the answer is there.
                  if (hooks().checkForUpdates) hooks().checkForUpdates();
                  else task::startDetached(update_check::checkInForeground(self), "update check");
              }),
        entry(int(Glyph::feedback), l10n.feedback(), "menuFeedback", QStringLiteral("click_feedback"),
              [] { url_launcher::launchDetached(feedbackAddress()); }),
        entry(int(Glyph::book), l10n.guidesAndHelp(), "menuGuidesAndHelp", QStringLiteral("click_guide_and_help"),
              [] { url_launcher::launchDetached(guidesAndHelpAddress()); }),
        groupSeparator(),
        entry(int(Glyph::info), l10n.about(), "menuAbout", QStringLiteral("click_about"),
              [self] {
                  if (hooks().showAbout) hooks().showAbout(self);
                  else TidewellAboutDialog::showAboutDialog(self);
              }),
        groupSeparator(),
    });
    w->setObjectName(QStringLiteral("helpRibbon"));
    return w;
}

QWidget* MainMenuBar::buildMenuToggleButton() {
    QPointer<MainMenuBar> self(this);
    // The toggle is put off until the release has been handled, because it may rebuild the ribbon
    // and with it delete this very button.
    auto* pin = new PinButton(isMenuVisible_, [self] {
        QTimer::singleShot(0, self, [self] {
            if (self) self->toggleMenuVisibility();
        });
    });
    return pin;
}

void MainMenuBar::mousePressEvent(QMouseEvent* event) {
    // A press on one of the bar's controls stays with it (it acts on the release); a press anywhere else goes
    // on to the window-move area around the bar.
    for (QWidget* w = childAt(event->position().toPoint()); w && w != this; w = w->parentWidget()) {
        // childAt() gives the innermost child, which may be a part inside a control, so the search
        // climbs through the parents until it meets a HoverWidget or the bar itself.
        if (qobject_cast<HoverWidget*>(w)) {
            event->accept();
            return;
        }
    }
    event->ignore();
}

void MainMenuBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ColorRoles& c = app_theme::current().colors;
    // The surface colour goes over the whole bar first, then the title strip on top; in the
    // reverse order the strip would be painted over.
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, 0, width(), titleScroll_->height()), c.primary);
}
