/*
 * Shows the settings in a modal, frameless dialog that draws its own background and builds a tab's
 * view only when that tab is selected. A switch in the tab bar runs through onTabChanged, which
 * first stores pending engine input, then replaces the view, and last may ask about engine
 * changes. That order matters, because the input lives in the view being replaced. Questions and
 * engine restarts run as detached coroutines, so the handlers return at once. Texts and colours
 * are set again when the language or the theme changes.
 */
#include "view/settings/settings_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "base/task.h"
#include "controller/provider/settings_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "util/ui/dlg_util.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/drawn_icon.h"
#include "view/components/font_util.h"
#include "view/settings/restart_rclone.h"
#include "view/settings/settings_common.h"
#include "view/settings/settings_pages.h"
#include "view/components/usage_event.h"

using namespace settings_pages;

namespace {
// Giving the owner to the constructor installs the layout on it. A widget can hold only one
// layout, so call this once per widget.
QVBoxLayout* plainColumn(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

QIcon restoreIcon(const QColor& color) {
    return QIcon(drawn_icon::paint(40, [&](QPainter& p) {
        p.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at the top (90) and sweeps 300 degrees to 390, which is 30, leaving a gap
        // of 60 degrees to the right of the top. The triangle sits at the start of the arc and
        // points into that gap.
        p.drawArc(QRectF(7, 7, 26, 26), 90 * 16, 300 * 16);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF{QPointF(14, 2), QPointF(22, 7), QPointF(14, 12)});
    }));
}

// A text button with an icon in the theme's primary colour.
class RestoreButton : public QPushButton {
public:
    RestoreButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
        setIconSize(QSize(18, 18));
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFont(font_util::textFont(10, QFont::Medium));
        applyColors();
        connect(app_theme::notifier(), &AppThemeNotifier::changed, this, &RestoreButton::applyColors);
    }

private:
    // The colour is painted into the icon and written into the style sheet as text, so neither
    // follows the theme by itself; both are made again on each theme change.
    void applyColors() {
        const QColor primary = app_theme::current().colors.primary;
        setIcon(restoreIcon(primary));
        setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 8px; text-align: left; }")
                          .arg(primary.name()));
    }
};
}  // namespace

// ---- the tab views

SettingsGeneralTab::SettingsGeneralTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsGeneralTab"));
    auto* column = plainColumn(this);
    column->addWidget(new General(this));
    column->addStretch(1);
    // The handler below has to find the latest block at every language change, not just the first
    // one. The shared pointer lets it store the replacement, and the QPointer turns null if the
    // block is deleted by other means.
    auto block = std::make_shared<QPointer<QWidget>>(resetSettingsButton(this));
    column->addWidget(*block);
    // In another language the block is built anew.
    connect(&LocalizationScope::instance(), &LocalizationScope::languageChanged, this, [this, column, block] {
        if (*block) (*block)->deleteLater();
        *block = resetSettingsButton(this);
        column->addWidget(*block);
    });
}

// `context` is used only to look up the texts. The block is returned without a parent and gets one
// from the layout it is added to.
QWidget* SettingsGeneralTab::resetSettingsButton(QWidget* context) {
    const AppLocalizations& l = AppLocalizations::of(context);
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("restoreDefaultsBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* button = new RestoreButton(l.restoreDefaultSettings(), block);
    button->setObjectName(QStringLiteral("restoreDefaultSettings"));
    column->addWidget(button, 0, Qt::AlignLeft);
    column->addWidget(SettingsCommon::caption(l.restoreDefaultSettingsSubtitle(), block));
    QObject::connect(button, &QPushButton::clicked, block, [] {
        // The lambda captures nothing on purpose: it is gone when the click handler returns, while
        // the coroutine is still waiting for the answer. What the coroutine needs are its own
        // locals, which live in its frame.
        auto ask = []() -> QCoro::Task<void> {
            const AppLocalizations& l10n = AppLocalizations::of(nullptr);
            QList<ButtonAction> actions;
            actions.append(ButtonAction{l10n.ok(), [] { dlg_util::popDialog(true); }});
            actions.append(ButtonAction{l10n.cancel(), [] { dlg_util::popDialog(false); }});
            const QString title = l10n.restoreDefaultSettings();
            const QString text = l10n.restoreDefaultSettingsContent();
            if (co_await dlg_util::showChoiceDialog(title, text, actions)) restoreDefaults();
        };
        task::startDetached(ask(), "restore defaults question");
    });
    return block;
}

// The order matters: the state is read after restoreAll, so the engine restarts with the defaults.
// Clearing the record before that keeps the old engine values from counting as a pending change.
// Without a controller nothing happens, not even the usage event.
void SettingsGeneralTab::restoreDefaults() {
    SettingsController* controller = SettingsController::instanceIfMade();
    if (!controller) return;
    usage_event::log(QStringLiteral("click_restore_all_settings"));
    controller->restoreAll();
    SettingsCommon::clearRecord();
    task::startDetached(restart_rclone::handleProceedRestart(controller->state()), "engine restart");
}

SettingsInterfaceTab::SettingsInterfaceTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsInterfaceTab"));
    plainColumn(this)->addWidget(scrolledColumn({new Interface}, 18));
}

SettingsEmbeddedRcloneTab::SettingsEmbeddedRcloneTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsEmbeddedRcloneTab"));
    // Kept so that the dialog can reach the page and flush its pending input before this view is
    // replaced.
    category_ = new EmbeddedRclone(this);
    plainColumn(this)->addWidget(category_);
}

SettingsNetworkMiscTab::SettingsNetworkMiscTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsNetworkMiscTab"));
    plainColumn(this)->addWidget(scrolledColumn({new Network, new Etc}, 18));
}

// ---- SettingsDialog

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Without a translucent window the area outside the rounded corners drawn in paintEvent would
    // not be see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedSize(800, 750);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(26, 22, 26, 20);
    outer->setSpacing(12);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("settingsTitle"));
    title->setFont(font_util::textFont(18, QFont::Bold));
    outer->addWidget(title);

    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setUsesScrollButtons(true);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // The tabs start without text and retitle names them. Their number and order have to match the
    // cases in showTab and kEngineTab.
    for (int i = 0; i < 4; ++i) tabs_->addTab(QString());
    auto styleTabs = [this] {
        const ColorRoles& c = app_theme::current().colors;
        // The selected tab's background is a see-through primary colour. It needs HexArgb, because
        // name() without a format drops the alpha and would give the full colour.
        tabs_->setStyleSheet(
            QStringLiteral("QTabBar::tab { padding: 8px 16px; margin-right: 4px; border: none; border-bottom: 2px solid "
                           "transparent; color: %1; }"
                           "QTabBar::tab:selected { background: %2; border-bottom: 3px solid %3; font-weight: bold; "
                           "border-top-left-radius: 6px; border-top-right-radius: 6px; }")
                .arg(c.onSurface.name(), app_theme::withAlpha(c.primary, 40).name(QColor::HexArgb), c.primary.name()));
    };
    styleTabs();
    connect(app_theme::notifier(), &AppThemeNotifier::changed, tabs_, styleTabs);
    outer->addWidget(tabs_);

    viewBox_ = new QVBoxLayout;
    viewBox_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(viewBox_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new CustomFilledButton(QString(), [this] { reject(); });
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(close);
    outer->addLayout(buttons);

    // Has to come after the buttons' layout joined the outer one. Only then is the close button a
    // child of the dialog, where retitle can find it.
    retitle();
    connect(&LocalizationScope::instance(), &LocalizationScope::languageChanged, this, &SettingsDialog::retitle);
    // Connected only now because adding the first tab to an empty bar already sends
    // currentChanged, at a time when viewBox_ was not yet set. That signal has passed, so the
    // first view is built by the explicit call below, and its tabShown goes out before a caller
    // can connect to it.
    connect(tabs_, &QTabBar::currentChanged, this, &SettingsDialog::onTabChanged);
    showTab(0);
}

SettingsDialog::~SettingsDialog() = default;

// Title and close button are found by the object names set in the constructor. The results are
// used without a null check, so a name has to be changed in both places.
void SettingsDialog::retitle() {
    const AppLocalizations& l = AppLocalizations::of(this);
    findChild<QLabel*>(QStringLiteral("settingsTitle"))->setText(l.settings());
    // "&" is a text here, not a shortcut mark.
    auto plain = [](QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); };
    tabs_->setTabText(0, plain(l.general()));
    tabs_->setTabText(1, plain(l.interfacesAndNotifications()));
    tabs_->setTabText(2, plain(l.embeddedRclone()));
    tabs_->setTabText(3, plain(l.networkAndMisc()));
    findChild<QPushButton*>(QStringLiteral("closeButton"))->setText(l.close());
}

// setCurrentIndex runs onTabChanged before it returns, so switching_ needs to be set only around
// that call. The earlier value is put back rather than false, which keeps nested calls correct.
// Selecting the current tab does nothing.
void SettingsDialog::selectTab(int index, bool byUser) {
    if (index == tabs_->currentIndex()) return;
    const bool was = switching_;
    switching_ = !byUser;
    tabs_->setCurrentIndex(index);
    switching_ = was;
}

void SettingsDialog::onTabChanged(int index) {
    // Read before showTab overwrites current_. When the user goes from tab 2 to tab 0, `left` is 2
    // and the question may follow; a switch from 0 to 2 never asks.
    const int left = current_;
    const bool byUser = !switching_;
    auto* engine = qobject_cast<SettingsEmbeddedRcloneTab*>(view_.data());
    // A text typed just before leaving is stored first, so that the question sees it.
    if (engine) engine->category()->flushPending();
    showTab(index);
    if (byUser && left == kEngineTab && SettingsCommon::rcloneSettingsChanged) askAboutEngineChanges();
}

// Replaces the view without asking or flushing, so a switch should go through the tab bar. An
// index other than 0, 1 or 2 builds the last tab's view. tabShown is sent last, when tabView()
// already gives the new view.
void SettingsDialog::showTab(int index) {
    if (view_) {
        // The view that was left goes once the switch has ended.
        view_->hide();
        view_->deleteLater();
    }
    current_ = index;
    switch (index) {
        case 0: view_ = new SettingsGeneralTab(this); break;
        case 1: view_ = new SettingsInterfaceTab(this); break;
        case 2: view_ = new SettingsEmbeddedRcloneTab(this); break;
        default: view_ = new SettingsNetworkMiscTab(this); break;
    }
    viewBox_->addWidget(view_);
    view_->show();
    emit tabShown(index);
}

void SettingsDialog::askAboutEngineChanges() {
    // The dialog may be closed while the question is open, so the coroutine holds it through a
    // QPointer passed as a parameter, which is copied into its frame; a captured `this` could
    // dangle.
    auto ask = [](QPointer<SettingsDialog> self) -> QCoro::Task<void> {
        const AppLocalizations& l = AppLocalizations::of(self.data());
        // All three buttons close the question with true, so the answer travels in this shared
        // number, set before the question is popped. It stays 0 if no button was pressed; then
        // nothing is done and the change remains pending.
        auto choice = std::make_shared<int>(0);
        QList<ButtonAction> actions;
        actions.append(ButtonAction{l.restartRcloneNow(), [choice] { *choice = 1, dlg_util::popDialog(true); }});
        actions.append(ButtonAction{l.discardChanges(), [choice] { *choice = 2, dlg_util::popDialog(true); }});
        actions.append(ButtonAction{l.goBack(), [choice] { *choice = 3, dlg_util::popDialog(true); }});
        const QString title = l.unsavedChangesToRcloneSettings();
        const QString text = l.unsavedChangesToRcloneSettingsMessage();
        co_await dlg_util::showChoiceDialog(title, text, actions);
        SettingsController* controller = SettingsController::instanceIfMade();
        switch (*choice) {
            case 1:
                // The restart gets its own copy of the state and is not awaited, so the record can
                // be cleared right away. It starts without `confirmed`, since this question did
                // not name the running transfers.
                if (controller)
                    task::startDetached(restart_rclone::handleProceedRestart(controller->state()), "engine restart");
                SettingsCommon::clearRecord();
                break;
            case 2:
                // Has to run before the record is cleared, because the old values are read from
                // it.
                SettingsCommon::restoreSettingsForRclone();
                SettingsCommon::clearRecord();
                break;
            case 3:
                // Waits for the event loop, so the switch back happens after this coroutine has
                // moved on, and checks the dialog again by then. The engine view is built anew and
                // shows the stored changes, which are still pending.
                QTimer::singleShot(0, self.data(), [self] {
                    if (self) self->selectTab(kEngineTab, false);
                });
                break;
            default: break;
        }
    };
    task::startDetached(ask(this), "engine settings question");
}

void SettingsDialog::paintEvent(QPaintEvent*) {
    const ColorRoles& c = app_theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(app_theme::withAlpha(c.onSurface, 50), 1));
    // A theme may leave dialogBackground unset, which makes it an invalid colour; the surface
    // colour is used then.
    p.setBrush(app_theme::current().dialogBackground.isValid() ? app_theme::current().dialogBackground : c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

namespace settings_dialog {
SettingsDialog* openSettingsDialog(QWidget* context) {
    auto* dialog = new SettingsDialog;
    // The dialog and its context are passed as parameters because the lambda object ends with this
    // function while the coroutine goes on until the dialog has closed.
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> { co_await dlg_util::present(d, ctx, true); };
    task::startDetached(run(dialog, context), "settings dialog");
    return dialog;
}
}  // namespace settings_dialog
