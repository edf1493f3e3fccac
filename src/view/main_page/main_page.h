#pragma once
// The page of every application window. It draws the whole frameless window: the top edge, the title bar,
// the place of the main menu bar, one or two explorer panel places with the resizable jobs area below them,
// and the status line with the version and the selected engine. A page made while no connection is selected
// shows the application log above the status line instead, for its whole life.
//
// On creation it tests the selected connection and, when the engine answers, loads the provider list, the
// remote list and the mount options together; otherwise it offers the connection manager and the
// application log. It registers the window's key handler and, in the main instance, runs the timed work
// after its first frame (tray, automatic mounts, network-storage offer, monthly update check).

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "db/db_job_group_info.h"
#include "model/connection_info.h"
#include "view/main_page/tray.h"

class KeyEventFilter;
class MainMenuBar;
class Mount;
class QBoxLayout;
class QLabel;
class QVBoxLayout;
class StateScope;
class StatusLine;

// The delays of the timed work after the first frame, in milliseconds.
struct MainPageTiming {
    int trayMs = 1000;
    int autoMountMs = 2000;
    int autoMountStepMs = 1000;
    int updateCheckMs = 300 * 1000;
    int networkStorageOfferMs = 10 * 1000;
    int telemetryIntervalMs = 86400 * 1000;
};

class MainPage : public QWidget {
    Q_OBJECT
public:
    // What the page hands to parts of the application that come with their own screens; each may be empty.
    struct Hooks {
        // Opens the connection manager on the given context.
        std::function<void(QWidget*)> openConnectionManager;
        // Opens the settings dialog on the given context.
        std::function<void(QWidget*)> openSettings;
        // Empties the explorer clipboard (Escape).
        std::function<void()> clearExplorerClipboard;
        // Mounts a saved mount on the selected engine; true when the engine mounted it.
        std::function<QCoro::Task<bool>(Mount, QWidget*, StateScope*)> mountRemote;
        // Unmounts a mount point on the selected engine; true when the engine unmounted it.
        std::function<QCoro::Task<bool>(QString, StateScope*)> unmountRemote;
        // The explorer panels (by index): whether one shows a tab of the remote, selecting that tab, and a new
        // tab for the remote. A panel without state answers false and does nothing.
        std::function<bool(int panel, const QString& remote)> isRemoteTabOpen;
        std::function<void(int panel, const QString& remote)> selectOrAddTabUsingRemoteName;
        std::function<void(int panel, const QString& remote)> addTab;
        // Opens the mount dialog for a new mount, preset from the panel of that index, on the context.
        std::function<void(QWidget*, int panel)> showMountDialog;
        // Closes every tab of both explorer panels (the selected connection was switched).
        std::function<void()> resetPanelTabs;
        // Fills the explorer panel place `index` (0 or 1) each time the page makes it.
        std::function<void(QWidget* place, int index, StateScope* scope)> buildPanel;
        // Fills the jobs area's place (which has an empty vertical layout) with its screen.
        std::function<void(QWidget* place, StateScope* scope)> fillJobsArea;
        // Shows two panels and opens a job's source in the left one and its destination in the right one.
        std::function<void(const QString& src, const QString& dst)> openSourceAndDestination;
        // Offers the network-storage devices found at start (main instance, after the first frame); it
        // decides itself whether there is anything to offer.
        std::function<void(QWidget*)> offerNetworkStorage;
    };
    static Hooks& hooks();

    using Timing = MainPageTiming;

    explicit MainPage(StateScope* scope, Timing timing = {}, QWidget* parent = nullptr);
    ~MainPage() override;

    // The number of explorer panels that the page in this process shows (1 or 2), for screens outside it.
    static int visiblePanelCount();

    bool hasConnectionView() const { return currentConnection_ != nullptr; }
    const ConnectionRef& currentConnection() const { return currentConnection_; }
    int viewCount() const { return viewCount_; }
    double jobsAreaHeight() const { return jobsAreaHeight_; }

    // The places that later screens fill; nullptr in the view without connection (and panel 1 while one
    // panel is shown).
    QWidget* menuBarPlace() const { return menuBarPlace_; }
    MainMenuBar* menuBar() const { return menuBar_; }
    QWidget* panelPlace(int index) const;
    QWidget* jobsAreaPlace() const { return jobsArea_; }
    StatusLine* statusLine() const { return statusLine_; }

    // The connection text of the status line: "Connected to rclone <version> (<address>, <os>)", empty
    // without a selected connection.
    static QString connectionText(const QWidget* context, const ConnectionInfo* selected);
    // Whether the monthly update check is due: never checked, or 30 whole days or more since the last one.
    static bool isUpdateCheckDue(const std::optional<QDateTime>& last, const QDateTime& now);

    // Switches between one and two panels and stores the count.
    void togglePanelCount();
    // Switches the explorer views between the tree beside and the tree above the file list.
    void updateExplorerLayout();
    // Closes the window the way its close button does: the background notice first, then the main window
    // hides and a further window ends. A close under way is not started again.
    void closeWindow();
    // The window was placed without being shown (started minimised), so no first frame comes: the timed work
    // of the main instance starts now instead, once.
    void windowPlacedUnseen();
    // One movement of a drag on the resize handle.
    void dragJobsArea(double dy);
    // The automatic mounts have read the saved mounts (after the first frame), for tests that wait for it.
    bool autoMountsReadForTests() const { return autoMountsRead_; }

    // The job-group dialog of a stored group and its stored transferred files (none: the "not found" form),
    // opened on `context`; returns at once.
    static void showJobGroupInfoDialog(QWidget* context, const std::optional<DbJobGroupInfo>& group,
                                       const std::optional<QList<DbTransferredItem>>& items);

    // ---- the tray (main instance)
    // Dispatches a tray menu entry by its key.
    QCoro::Task<void> onTrayMenuItemClick(TrayMenuItem item);
    QCoro::Task<void> _handleOpenRemote(QString key);
    QCoro::Task<void> _handleMountRemote(QString key);
    QCoro::Task<void> _openMountedFolder(std::optional<QString> path);
    // The quit: true when it broke off on an error (the application keeps running).
    QCoro::Task<bool> processMainAppQuit();
    QString _prepareDialogContent(bool killRclone) const;

    QCoro::Task<bool> testSelectedConnection();
    QCoro::Task<void> initializeControllers();
    void showNoConnectionDialog();
    QCoro::Task<void> checkForMonthlyUpdate();

signals:
    // The connection test and the loads that follow it have ended (`connected`: the engine answered).
    void controllersInitialized(bool connected);
    void noConnectionDialogShown();
    // The selected connection was switched to another one and the panels' tabs were reset.
    void connectionSwitched();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildMainView();
    void buildMainViewNoConnection();
    // The view without connection gives way to the main view, for a connection selected since.
    void leaveViewWithoutConnection(const ConnectionRef& selected);
    void onEngineRestarted();
    void rebuildPanels();
    void applyJobsAreaHeight();
    void refreshStatusLine();
    void followSelectedConnection();
    // The local engine ended: a page that shows it goes as after a failed connection test.
    void onEngineEnded(int port);
    bool showsEngineOn(int port) const;
    int endedEnginePort_ = -1;
    QCoro::Task<void> loadPanelCount();
    // Mounts the saved mounts marked for automatic mounting on the selected engine.
    QCoro::Task<void> _autoMount();
    bool autoMountsRead_ = false;
    void startTimedWork();
    void sendTelemetry();
    QCoro::Task<void> closeThroughNotice();
    bool closing_ = false;

    StateScope* scope_;
    Timing timing_;
    ConnectionRef currentConnection_;
    int viewCount_ = 1;
    double jobsAreaHeight_ = 240;
    bool timedWorkStarted_ = false;
    QVBoxLayout* outer_ = nullptr;
    QWidget* menuBarPlace_ = nullptr;
    MainMenuBar* menuBar_ = nullptr;
    QWidget* panelRow_ = nullptr;
    QBoxLayout* panelLayout_ = nullptr;
    QList<QPointer<QWidget>> panels_;
    QWidget* jobsArea_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    KeyEventFilter* keyFilter_ = nullptr;
};
