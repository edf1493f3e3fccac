#pragma once
// The root view: the window that hosts the main page. It puts the theme of the chosen theme colour and
// brightness (view/components/app_theme) into effect: the one place that sets the application's palette and
// style sheet.

#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "view/components/app_theme.h"

class QLabel;
class QTranslator;
class SettingsController;
class StateScope;
struct SettingsState;

// What the settings decide about the look; the theme mode is "system", "light" or "dark".
struct TidewellAppearance {
    quint32 themeColor = ThemeColorScheme::kBlue;
    QString themeMode = QStringLiteral("system");
    QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates);
    bool operator==(const TidewellAppearance&) const = default;
};

class Tidewell : public QMainWindow {
    Q_OBJECT
public:
    using Appearance = TidewellAppearance;

    // `appearance` is the stored look: the first build, here, decides the run's brightness and its usage
    // event from its theme mode.
    explicit Tidewell(StateScope* scope, Appearance appearance = {}, QWidget* parent = nullptr);
    ~Tidewell() override;

    // de, en, es, fr, ja, ko, zh, zh_TW.
    static QList<QLocale> supportedLocales();
    // Whether the operating system's own colours are dark (read before the application's palette is set).
    static bool systemIsDark();

    // The look that the settings give.
    static Appearance appearanceOf(const SettingsState& settings);
    // Takes the look of the settings now and after every change of them.
    void followSettings(SettingsController* settings);
    // A new look takes effect at once.
    void setAppearance(const Appearance& appearance);
    const Appearance& appearance() const { return appearance_; }
    // The brightness in effect (the system's for "system").
    Brightness effectiveBrightness() const;

    // The main page, the window's only page; the window owns it.
    void setMainPage(QWidget* page);
    QWidget* mainPage() const { return page_; }
    // Until a main page exists the window says which engine the run reached.
    void setEngineText(const QString& text);

    // Called instead of closing when the user closes the window (the background notice and the close
    // handling); without one the application quits.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
    // Called 2 s after the last move, resize or focus change of the main instance's window.
    void setSaveBoundsHandler(std::function<void()> handler) { saveBounds_ = std::move(handler); }
    // Shortens the 2 s of the bounds debounce (tests).
    void setSaveDelayForTests(int ms) { saveTimer_.setInterval(ms); }

    // The application set-up: title, theme and language from the appearance.
    void build();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void saveWindowPositionAndSize();
    void showPendingAlert();

    StateScope* scope_;
    Appearance appearance_;
    QTimer saveTimer_;
    QPointer<QWidget> page_;
    QLabel* engineLabel_ = nullptr;
    QTranslator* qtTranslator_ = nullptr;
    std::function<void()> closeHandler_;
    std::function<void()> saveBounds_;
    bool alertScheduled_ = false;
};
