#pragma once
// The tray icon of the main instance and its context menu: Show Window, the remotes to open, the saved mounts
// of the selected connection to mount or unmount, New mount and Exit. A click on an entry is handed, with its
// key, to the listener (the main page), and so is a left click on the icon, as Show Window. The icon exists from
// the first setupTray (1 s after the main page first shows) until the process ends.

#include <QCoroTask>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class Mount;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// One entry of the tray menu. `id` is given by the tray and found again when the entry is clicked.
struct TrayMenuItem {
    int id = 0;
    QString key;
    QString type = QStringLiteral("normal");  // "normal", "checkbox", "submenu" or "separator"
    QString label;
    QString icon;  // an asset name, empty for none
    bool checked = false;
    bool disabled = false;
    QList<TrayMenuItem> submenu;
};

namespace tray {
inline const QString kShowWindow = QStringLiteral("show-window");
inline const QString kExitApp = QStringLiteral("exit-app");
inline const QString kOpenRemote = QStringLiteral("open-remote");
inline const QString kMountRemote = QStringLiteral("mount-remote");
inline const QString kUnmountAll = QStringLiteral("mount-remote-unmount-all");
inline const QString kNewMount = QStringLiteral("mount-remote-new-mount");

struct Hooks {
    // The saved mounts of the selected connection with their statuses brought up to date; empty: none.
    std::function<QCoro::Task<QList<Mount>>()> configuredMounts;
};
Hooks& hooks();

// The fixed entries by name ("show-window", "exit-app", "unmountAll", "newMount"), made by setupTray.
QMap<QString, TrayMenuItem>& trayMenuItems();

// Makes the fixed entries with the labels of the current language, shows the icon and builds the menu (not
// waited for).
QCoro::Task<void> setupTray(QWidget* context);
// Rebuilds the whole menu from the fixed entries, the remote list and the saved mounts; nothing before the
// first setupTray of the process.
QCoro::Task<void> setTrayContextMenu();
// Starts setTrayContextMenu without waiting.
void rebuildSoon();

// The menu for these remotes and saved mounts (mounts without remote name or mount point are left out).
QList<TrayMenuItem> buildMenu(const QStringList& remoteNames, const QList<Mount>& mounts);

// The main page: called with the clicked entry; completes when the click has been handled.
void setListener(std::function<QCoro::Task<void>(TrayMenuItem)> listener);
// The entry of the current menu with this id (none: an entry with id 0).
TrayMenuItem findById(int id);
// Hands a click on the entry with this id to the listener, as the tray's own menu does.
QCoro::Task<void> click(int id);

// The current menu, the tray icon and its platform menu (nullptr before the first setupTray).
const QList<TrayMenuItem>& currentMenu();
QSystemTrayIcon* trayIcon();
QMenu* contextMenu();
// Drops the icon and the menu (tests).
void resetForTests();
}  // namespace tray
