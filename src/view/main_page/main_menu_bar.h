#pragma once
// The menu of every application window: a row of four titles (Home, Remote, Settings, Help) in the theme's
// primary colour and, below it, the ribbon of the selected title with its icon-and-label entries and the pin
// button. Pinned, the ribbon stays open with one title selected; unpinned, a title click opens it until an
// entry is picked. The choice is stored under "isMenuVisible".
//
// The entries that open a screen of their own go through `MainMenuBar::hooks()`, which start-up fills
// (app_views); an entry whose hook is empty shows the "Feature Coming Soon" dialog.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "base/json.h"

class CustomMainMenuButton;
class CustomMenuItem;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QScrollArea;
class QVariantAnimation;
class StateScope;

class MainMenuBar : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // The one-shot sync wizard (panel 0, standalone) on the context.
        std::function<void(QWidget*)> showSyncJobDialog;
        // The folder comparison with its left and right remote names and paths.
        std::function<void(QWidget*, const QString& leftRemote, const QString& leftPath, const QString& rightRemote,
                           const QString& rightPath)>
            showFolderCompare;
        // The remote name and path that explorer panel `index` shows (two empty texts when it has no tabs).
        std::function<std::pair<QString, QString>(int index)> currentRemoteAndPath;
        // The job manager, without a job to preselect.
        std::function<void(QWidget*)> showJobManager;
        // The remote wizard for a new remote, titled "New Remote".
        std::function<void(QWidget*)> showNewRemote;
        std::function<void(QWidget*)> showRemoteManager;
        std::function<void(QWidget*)> showMountManager;
        // The connection manager; empty: the main page's hook of the same name.
        std::function<void(QWidget*)> showConnectionManager;
        // The settings dialog (a click outside it closes it).
        std::function<void(QWidget*)> showSettings;
        // The About dialog; empty: the built-in one.
        std::function<void(QWidget*)> showAbout;
        // Starts a further window; empty: window::createClientWindow.
        std::function<void()> newWindow;
        // Asks the updater to check now; empty: the update feed reader.
        std::function<void()> checkForUpdates;
    };
    static Hooks& hooks();

    // The maker's addresses that Feedback and Guides & Help open.
    static QString feedbackAddress();
    static QString guidesAndHelpAddress();

    MainMenuBar(StateScope* scope, int panelCount, std::function<void()> onTogglePanelCount,
                std::function<void()> onUpdateExplorerLayout, QWidget* parent = nullptr);
    ~MainMenuBar() override;

    // The main page's panel count changed.
    void setPanelCount(int count);

    int selectedMenuIndex() const { return selectedMenuIndex_; }
    bool isMenuVisible() const { return isMenuVisible_; }
    bool isTemporarilyOpen() const { return isTemporarilyOpen_; }
    const QStringList& menuTitles() const { return menuTitles_; }
    // Whether the ribbon area is shown (or being shown).
    bool ribbonShown() const { return isMenuVisible_ || isTemporarilyOpen_; }

    void selectMenu(int index);
    void toggleMenuVisibility();
    // Closes a ribbon that is only temporarily open; nothing while pinned.
    void closeTemporaryRibbon();
    // The width of a title's text on one line, 12 points, bold.
    static int calculateTextWidth(const QString& text);

signals:
    // After every change of the state above.
    void stateChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> loadMenuVisibility();
    void saveMenuVisibility(bool value);
    void didChangeDependencies();
    void rebuildTitles();
    void rebuildRibbon();
    void refresh(bool animate);
    void setRibbonVisible(bool show, bool animate);
    QWidget* buildHomeMenu();
    QWidget* buildRemoteMenu();
    QWidget* buildSettingsMenu();
    QWidget* buildHelpMenu();
    QWidget* buildMenuToggleButton();
    // One entry: closes a temporary ribbon, sends the event (when named) and acts.
    CustomMainMenuButton* entry(int glyph, const QString& label, const char* objectName, const QString& event,
                                std::function<void()> action, bool highlighted = false,
                                std::optional<Json> params = std::nullopt);
    void openScreen(const std::function<void(QWidget*)>& hook);
    void compare();
    bool layoutIsVertical() const;

    StateScope* scope_;
    int panelCount_;
    std::function<void()> onTogglePanelCount_;
    std::function<void()> onUpdateExplorerLayout_;

    int selectedMenuIndex_ = 0;
    QStringList menuTitles_;
    bool isMenuVisible_ = true;
    bool isTemporarilyOpen_ = false;

    QScrollArea* titleScroll_ = nullptr;
    QWidget* titleRow_ = nullptr;
    QList<CustomMenuItem*> titleCells_;
    QWidget* ribbonArea_ = nullptr;
    QHBoxLayout* ribbonLayout_ = nullptr;
    QWidget* ribbon_ = nullptr;
    int shownRibbon_ = -2;  // -2: none built yet (or to be rebuilt)
    bool shownPinned_ = true;
    bool ribbonTarget_ = true;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QVariantAnimation* anim_ = nullptr;
    QPointer<CustomMainMenuButton> layoutButton_;
};
