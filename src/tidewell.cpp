/*
 * Applies the look chosen in the settings to the whole application and turns window events into
 * delayed work. Settings changes reach setAppearance, which calls build when something differs;
 * build also runs in the constructor and on activation, and returns early when the look is already
 * in effect. Move, resize, activation and some state changes restart one timer, whose end calls
 * the save handler. Alerts wait for the event loop and then open as a dialog. Theme, palette,
 * style sheet and default locale belong to the process, not to one window.
 */
#include "tidewell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <optional>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/provider/alert_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "model/global.h"
#include "util/ansi_parser.h"
#include "util/ui/rich_text_alert_dlg.h"
#include "view/components/scroll_thumbs.h"

namespace {
// A static local makes the flag belong to the process, so a second window or a later build sends
// no further event.
bool& brightnessEventSent() {
    static bool sent = false;
    return sent;
}

}  // namespace

QList<QLocale> Tidewell::supportedLocales() {
    return {QLocale(QLocale::German),   QLocale(QLocale::English), QLocale(QLocale::Spanish),
            QLocale(QLocale::French),   QLocale(QLocale::Japanese), QLocale(QLocale::Korean),
            QLocale(QLocale::Chinese),  QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)};
}

// The answer is computed on the first call and kept for the process. A window colour with
// lightness 30 under text with lightness 240 counts as dark. A first call after build had set the
// palette would measure the application's own theme instead.
bool Tidewell::systemIsDark() {
    static const bool dark = [] {
        const QPalette system = QGuiApplication::palette();
        return system.color(QPalette::Window).lightness() < system.color(QPalette::WindowText).lightness();
    }();
    return dark;
}

// Without a scope the window works but shows no alerts. The timer is set up before any event can
// start it, and build comes last because it reads appearance_ and the system brightness remembered
// on the first line.
Tidewell::Tidewell(StateScope* scope, Appearance appearance, QWidget* parent)
    : QMainWindow(parent), scope_(scope), appearance_(std::move(appearance)) {
    systemIsDark();  // remember the system's colours before ours replace them
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(2000);
    connect(&saveTimer_, &QTimer::timeout, this, [this] {
        // The handler may be unset, and calling an empty std::function would throw.
        if (saveBounds_) saveBounds_();
    });
    engineLabel_ = new QLabel(tr("No engine reached yet"), this);
    engineLabel_->setAlignment(Qt::AlignCenter);
    setCentralWidget(engineLabel_);
    resize(1280, 800);
    setMinimumSize(640, 400);
    if (scope_) {
        AlertNotifier* alerts = scope_->read(globalAlertProvider);
        connect(alerts, &AlertNotifier::stateChanged, this, &Tidewell::showPendingAlert);
    }
    build();
}

Tidewell::~Tidewell() = default;

// A mode other than "dark" or "light" follows the system, so an unknown value behaves like
// "system".
Brightness Tidewell::effectiveBrightness() const {
    if (appearance_.themeMode == QLatin1String("dark")) return Brightness::dark;
    if (appearance_.themeMode == QLatin1String("light")) return Brightness::light;
    return systemIsDark() ? Brightness::dark : Brightness::light;
}

// Language and country are joined into one locale name: "zh" and "TW" give "zh_TW", from which
// QLocale also derives the traditional script.
Tidewell::Appearance Tidewell::appearanceOf(const SettingsState& settings) {
    Appearance a;
    a.themeColor = settings.themeColor;
    a.themeMode = enumName(settings.themeMode);
    a.locale = QLocale(settings.locale.languageCode + QLatin1Char('_') + settings.locale.countryCode);
    return a;
}

// The connection ends when either object is destroyed, so the captured settings pointer is not
// used after its object is gone. Each call adds another connection, so one call per controller is
// enough.
void Tidewell::followSettings(SettingsController* settings) {
    setAppearance(appearanceOf(settings->state()));
    connect(settings, &SettingsController::stateChanged, this,
            [this, settings] { setAppearance(appearanceOf(settings->state())); });
}

// The comparison keeps settings changes that do not touch the look from starting a build.
void Tidewell::setAppearance(const Appearance& appearance) {
    if (appearance == appearance_) return;
    appearance_ = appearance;
    build();
}

// Safe to repeat: the usage event goes out once per process and the title is set each time, but
// the costly theme and translator work runs only after a change.
void Tidewell::build() {
    if (!brightnessEventSent()) {
        brightnessEventSent() = true;
        // The stored mode decides here, not effectiveBrightness: "system" is recorded as
        // light_mode.
        const bool dark = appearance_.themeMode == QLatin1String("dark");
        Global::setBrightness(dark ? Brightness::dark : Brightness::light);
        task::startDetached(UsageDataCollector::instance().logEvent(dark ? QStringLiteral("dark_mode")
                                                                         : QStringLiteral("light_mode")),
                            "brightness event");
    }
    setWindowTitle(QStringLiteral("Tidewell ") + Global::version());

    const Brightness brightness = effectiveBrightness();
    // Static because it describes the application's look, which all windows share. The locale is
    // compared with Qt's current default instead of a stored copy. Without this check each
    // activation of the window would set palette, font and style sheet again.
    static std::optional<std::pair<quint32, Brightness>> applied;
    if (applied && *applied == std::pair{appearance_.themeColor, brightness} && QLocale() == appearance_.locale) return;
    applied = std::pair{appearance_.themeColor, brightness};
    const AppTheme theme = app_theme::createTheme(appearance_.themeColor, brightness, appearance_.locale);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QApplication::style()->name() != QLatin1String("fusion")) {
            if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
        }
        QApplication::setPalette(app_theme::paletteFor(theme));
        QFont font = QApplication::font();
        font.setFamilies({theme.fontFamily, QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
        QApplication::setFont(font);
        qApp->setStyleSheet(app_theme::styleSheetFor(theme));
        scroll_thumbs::install();
    }
    // The current theme is replaced before update() asks for a repaint at the end.
    app_theme::setCurrent(theme);

    if (QLocale() != appearance_.locale) QLocale::setDefault(appearance_.locale);
    // The old translator has to go before the next one is loaded, or texts of the previous
    // language could remain where the new one has none.
    if (qtTranslator_) {
        QCoreApplication::removeTranslator(qtTranslator_);
        delete qtTranslator_;
        qtTranslator_ = nullptr;
    }
    auto* translator = new QTranslator(this);
    // Loading fails when Qt has no qtbase file for the locale. Then no translator stays installed,
    // qtTranslator_ remains null and Qt's built-in texts are used.
    if (translator->load(appearance_.locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        qtTranslator_ = translator;
    } else {
        delete translator;
    }
    update();
}

// The label pointer is cleared first because setCentralWidget deletes the label; from then on
// setEngineText does nothing.
void Tidewell::setMainPage(QWidget* page) {
    page_ = page;
    engineLabel_ = nullptr;
    setCentralWidget(page);  // deletes the placeholder
}

void Tidewell::setEngineText(const QString& text) {
    if (engineLabel_) engineLabel_->setText(text);
}

void Tidewell::closeEvent(QCloseEvent* event) {
    // Closing goes through the close handling; the window itself never closes here.
    event->ignore();
    if (closeHandler_) closeHandler_();
    else QCoreApplication::quit();
}

void Tidewell::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    saveWindowPositionAndSize();
}

void Tidewell::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    saveWindowPositionAndSize();
}

// Gaining and losing the focus both restart the save timer, but only gaining it runs build, which
// puts this window's look back if another one was applied meanwhile.
void Tidewell::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        saveWindowPositionAndSize();
        if (isActiveWindow()) build();
    } else if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Full screen counts as maximised only for the old state. Going from full screen to normal
        // gives wasMax true and isMax false, so it saves; minimising a maximised window is stopped
        // by the last condition.
        const bool wasMax = change->oldState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        const bool isMax = windowState() & Qt::WindowMaximized;
        // maximize, unmaximize and leaving full screen; minimize, restore and entering full screen are not
        if (isMax != wasMax && !(windowState() & Qt::WindowFullScreen) && !(windowState() & Qt::WindowMinimized))
            saveWindowPositionAndSize();
    }
}

// Debounces the events: with the 2000 ms interval, resizes at 0 and 1500 ms lead to one save at
// 3500 ms.
void Tidewell::saveWindowPositionAndSize() {
    if (Global::windowId() != 0) return;  // further windows never save
    saveTimer_.start();                    // restarts a running timer
}

// The flag lets one callback stand for all state changes until it runs; the callback reads the
// alert then, so it shows the latest state.
void Tidewell::showPendingAlert() {
    if (alertScheduled_ || !scope_) return;
    alertScheduled_ = true;
    // After the current frame, so that alerts raised together show as one.
    QTimer::singleShot(0, this, [this] {
        // Reset before the dialog opens, so that an alert raised from here on can schedule its own
        // callback.
        alertScheduled_ = false;
        AlertNotifier* alerts = scope_->read(globalAlertProvider);
        if (!alerts->state().show) return;
        AnsiParser parser(Global::brightness() == Brightness::dark);
        parser.parse(alerts->state().message);
        // The parent is chosen in rising priority: this window, the main page if it still exists,
        // then the root view context if that is a widget.
        QWidget* context = page_ ? page_.data() : this;
        if (auto* root = qobject_cast<QWidget*>(root_state::rootViewContext())) context = root;
        rich_text_alert_dlg::showRichTextDialog(context, parser.spans());
        alerts->clearAlert();
    });
}
