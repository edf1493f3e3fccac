#pragma once
// The window routines: placing this process's window from the stored bounds of the current display
// arrangement, remembering the main window's bounds, closing windows (the main window hides to the tray, a
// further window ends its process), the one-time background notice and starting further windows (a second
// start's request to the main instance is made by the start-up, main.cpp).
//
// Stored bounds: the key is "display-config" and, for each display with a known visible area,
// "-x-y-width-height"; the value is "x-y-width-height" of the main window (width at least 1024, height at
// least 768). Numbers are written as the shortest decimal text that reads back the same, with ".0" after
// whole numbers; negative coordinates keep their minus sign and are read back.

#include <QCoroTask>
#include <QPointF>
#include <QProcessEnvironment>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

#include "base/json.h"
#include "platform/window_manager.h"

class CommClient;
class CommServer;
class PreferenceStore;

// The parsed stored bounds.
struct WindowPositionAndSize {
    QPointF position;
    QSizeF size;
    QString toString() const;
    bool operator==(const WindowPositionAndSize&) const = default;
};

namespace window {

inline constexpr double kMinStoredWidth = 1024;
inline constexpr double kMinStoredHeight = 768;

// What the routines work with; the start-up fills it in. Every member may be left empty.
struct Links {
    WindowManager* windowManager = nullptr;
    PreferenceStore* preferences = nullptr;
    CommServer* commServer = nullptr;  // main instance
    CommClient* commClient = nullptr;  // further window
    // Shows the background notice and completes when the user closed it.
    std::function<QCoro::Task<void>()> showBackgroundNotice = {};
    // Sets up the tray icon (main instance).
    std::function<void()> setupTray = {};
    // Stops the engine this run started.
    std::function<QCoro::Task<void>()> killEngine = {};
    // Ends the process; common::exitApp when empty.
    std::function<void(int)> exitApp = {};
    // Records a usage event without waiting; none is recorded when empty.
    std::function<void(const QString& name, const Json& params)> logUsageEvent = {};
    // Starts a detached process with these additions to this process's environment; QProcess::startDetached
    // when empty. Answers an error text, or nothing.
    std::function<std::optional<QString>(const QString& program, const QStringList& arguments,
                                         const QProcessEnvironment& environment)>
        startProcess = {};
    // Whether the desktop shows a tray, where a hidden window can be reached again; taken as yes when empty.
    std::function<bool()> isTrayAvailable = {};
};
void install(Links links);
const Links& links();

// The text of a number in a key or value: 1024.0, -8.0, 1280.5.
QString formatNumber(double value);
// The bounds key of the given display areas.
QString displayConfigurationIdOf(const QList<std::optional<QRectF>>& displays);
QString formatBounds(const QRectF& bounds);
// Nothing unless the text is exactly four numbers joined by "-" (each may carry its own minus sign).
std::optional<WindowPositionAndSize> parseBounds(const QString& text);

QCoro::Task<QString> displayConfigurationId();
// Places this process's window; true when stored bounds were applied. Started minimised, the window is
// hidden where a tray is available (the main instance sets up its tray then) and minimised elsewhere.
QCoro::Task<bool> restoreWindowPositionAndSizeFromPrefs();
QCoro::Task<void> saveWindowPositionAndSizeToPrefs();

QCoro::Task<bool> isLastWindow();
// Shows the background notice the first time the last visible window closes, where a tray is available (it
// points the user there); always answers true.
QCoro::Task<bool> trayNotice();
// The main window hides to the tray where a tray is available and is minimised elsewhere; a further window
// ends its process.
QCoro::Task<void> closeWindow();
// The environment variable that hands a further window the instance-socket key (the command line, which
// every local user can read, carries only kKeyInEnvironment in its place).
inline const QString kInstanceKeyVariable = QStringLiteral("TIDEWELL_INSTANCE_KEY");
inline const QString kKeyInEnvironment = QStringLiteral("env");
// Starts a further window process with "--client-window-standalone", its number, the port and
// kKeyInEnvironment; the key goes in its environment.
QCoro::Task<void> createClientWindow();
void showMainWindow();
void showAllWindow();
QCoro::Task<void> closeAppAndKillRclone(bool kill);

}  // namespace window
