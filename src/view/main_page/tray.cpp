/*
 * Keeps one tray icon and its menu for the whole process. The menu exists twice: as a list of
 * TrayMenuItem, which buildMenu makes from the fixed entries, the remotes and the saved mounts,
 * and as the QMenu that fill makes from that list. setupTray must run first; after that each
 * change goes through setTrayContextMenu, which replaces both forms together. An action carries
 * only the id of its entry, and click looks that id up in the current list and hands the entry to
 * the listener.
 */
#include "view/main_page/tray.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include "base/task.h"
#include "controller/fetch_remote_list.h"
#include "db/mount.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "util/dprint.h"
#include "view/components/app_icon.h"
#include "view/main_page/menu_icons.h"

namespace tray {
namespace {
// Serves only as a name that iconOf recognises; the picture itself is drawn by menu_icons.
const QString kMountIcon = QStringLiteral("assets/images/local.png");

// `items` describes the menu in `menu`, and the two change together in apply. `nextId` runs on
// across rebuilds, so a late click from a replaced menu finds no entry instead of a wrong one, and
// it starts at 1 because id 0 stands for no entry.
struct TrayState {
    QSystemTrayIcon* icon = nullptr;
    QMenu* menu = nullptr;
    QList<TrayMenuItem> items;
    bool setUp = false;
    int nextId = 1;
    std::function<QCoro::Task<void>(TrayMenuItem)> listener;
};
TrayState& state() {
    static TrayState s;
    return s;
}

TrayMenuItem make(const QString& key, const QString& type, const QString& label) {
    TrayMenuItem item;
    item.id = state().nextId++;
    item.key = key;
    item.type = type;
    item.label = label;
    return item;
}
TrayMenuItem separator() {
    TrayMenuItem item = make({}, QStringLiteral("separator"), {});
    item.disabled = true;
    return item;
}

QIcon iconOf(const QString& name) {
    if (name == kMountIcon) return menu_icons::icon(menu_icons::Glyph::localDrive);
    return {};
}

// Calls itself for each submenu, so entries may be nested to any depth.
void fill(QMenu* menu, const QList<TrayMenuItem>& items) {
    for (const TrayMenuItem& item : items) {
        if (item.type == QLatin1String("separator")) {
            menu->addSeparator();
            continue;
        }
        if (item.type == QLatin1String("submenu")) {
            QMenu* sub = menu->addMenu(item.label);
            sub->setObjectName(QStringLiteral("trayMenu_") + item.label);
            sub->setEnabled(!item.disabled);
            fill(sub, item.submenu);
            continue;
        }
        QAction* action = menu->addAction(iconOf(item.icon), item.label);
        action->setData(item.id);
        action->setObjectName(item.key);
        action->setEnabled(!item.disabled);
        if (item.type == QLatin1String("checkbox")) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        // The handler takes the id by value because `item` refers to a list that may be gone by
        // the time of the click.
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, action, [id] { task::startDetached(click(id), "tray menu click"); });
    }
}

// Searches depth first, submenus included. The pointer leads into the given list and is valid only
// until that list changes.
const TrayMenuItem* find(const QList<TrayMenuItem>& items, int id) {
    for (const TrayMenuItem& item : items) {
        if (item.id == id) return &item;
        if (const TrayMenuItem* inner = find(item.submenu, id)) return inner;
    }
    return nullptr;
}

// Hands the menu to the tray icon: the previous menu goes.
void apply(const QList<TrayMenuItem>& items) {
    TrayState& s = state();
    // setTrayContextMenu catches and logs this; it can arise when the icon was dropped while the
    // saved mounts were being read.
    if (!s.icon) throw std::runtime_error("the tray icon is not set up");
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("trayMenu"));
    fill(menu, items);
    // The icon does not take ownership of the menu, so the old one has to be deleted here. It goes
    // only after the new one is in place, and through deleteLater, since a rebuild may be started
    // from a click that the old menu is still delivering.
    s.icon->setContextMenu(menu);
    if (s.menu) s.menu->deleteLater();
    s.menu = menu;
    s.items = items;
}
}  // namespace

Hooks& hooks() {
    static Hooks h;
    return h;
}

QMap<QString, TrayMenuItem>& trayMenuItems() {
    static QMap<QString, TrayMenuItem> items;
    return items;
}

QCoro::Task<void> setupTray(QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    QMap<QString, TrayMenuItem>& fixed = trayMenuItems();
    // The names in this map are not always the keys that the listener sees: "unmountAll" holds the
    // key "mount-remote-unmount-all". A repeated call replaces the four entries, with new labels
    // and ids.
    fixed[QStringLiteral("show-window")] = make(kShowWindow, QStringLiteral("normal"), l10n.showWindow());
    fixed[QStringLiteral("exit-app")] = make(kExitApp, QStringLiteral("normal"), l10n.exit());
    fixed[QStringLiteral("unmountAll")] = make(kUnmountAll, QStringLiteral("normal"), l10n.unmountAll());
    fixed[QStringLiteral("newMount")] = make(kNewMount, QStringLiteral("normal"), l10n.newMount());
    TrayState& s = state();
    // The icon is made and connected once; connecting again on a later call would handle each
    // click twice.
    if (!s.icon) {
        s.icon = new QSystemTrayIcon;
        s.icon->setObjectName(QStringLiteral("trayIcon"));
        // A click with the left button shows the windows, as Show Window does; the right button opens the menu.
        QObject::connect(s.icon, &QSystemTrayIcon::activated, s.icon, [](QSystemTrayIcon::ActivationReason reason) {
            if (reason != QSystemTrayIcon::Trigger) return;
            const TrayMenuItem show = trayMenuItems().value(QStringLiteral("show-window"));
            // Goes to the listener directly and not through click, so it works even before the
            // first menu has been built.
            if (state().listener) task::startDetached(state().listener(show), "tray icon click");
        });
        // The fixed entries follow the chosen language: the menu is built again with their new labels.
        QObject::connect(&LocalizationScope::instance(), &LocalizationScope::languageChanged, s.icon, [] {
            const AppLocalizations& l = LocalizationScope::instance().localizations();
            QMap<QString, TrayMenuItem>& entries = trayMenuItems();
            const std::pair<const char*, QString> labels[] = {
                {"show-window", l.showWindow()}, {"exit-app", l.exit()}, {"unmountAll", l.unmountAll()}, {"newMount", l.newMount()}};
            for (const auto& [name, label] : labels) {
                const QString key = QString::fromLatin1(name);
                // The label changes in place, so id and key stay. The test keeps operator[] from
                // adding a blank entry when the map is empty.
                if (entries.contains(key)) entries[key].label = label;
            }
            rebuildSoon();
        });
    }
    s.icon->setIcon(QIcon(app_icon::pixmap(18)));
    s.icon->setToolTip(QStringLiteral("Tidewell"));
    s.icon->show();
    // Has to come before the build below, which returns at once while this is false.
    s.setUp = true;
    task::startDetached(setTrayContextMenu(), "tray menu");
    co_return;
}

// Needs the fixed entries from setupTray; a missing one would come out as a blank entry. The other
// entries get new ids and current-language labels on each call.
QList<TrayMenuItem> buildMenu(const QStringList& remoteNames, const QList<Mount>& mounts) {
    QMap<QString, TrayMenuItem>& fixed = trayMenuItems();
    const AppLocalizations& l10n = LocalizationScope::instance().localizations();
    QList<TrayMenuItem> menu{fixed.value(QStringLiteral("show-window")), separator()};
    TrayMenuItem open = make({}, QStringLiteral("submenu"), l10n.open());
    // A remote name may itself contain dashes, so the name is everything after "open-remote-".
    for (const QString& name : remoteNames) open.submenu << make(kOpenRemote + QLatin1Char('-') + name, QStringLiteral("normal"), name);
    TrayMenuItem mount = make({}, QStringLiteral("submenu"), l10n.mount());
    for (const Mount& m : mounts) {
        const QString remote = m.remoteName.value().value_or(QString());
        const QString point = m.mountPoint.value().value_or(QString());
        if (remote.isEmpty() || point.isEmpty()) continue;
        // A mount with id 7 of remote "photos", path "2024", at "/mnt/p" gets the key
        // "mount-remote-7" and the label "photos:2024 (/mnt/p)". The fixed unmount-all and
        // new-mount keys begin with "mount-remote-" too, so code that goes by the prefix must test
        // for those two first.
        TrayMenuItem entry = make(kMountRemote + QLatin1Char('-') + QString::number(m.id.value().value_or(-1)),
                                  QStringLiteral("checkbox"),
                                  remote + QLatin1Char(':') + m.remotePath.value().value_or(QString()) +
                                      QStringLiteral(" (") + point + QLatin1Char(')'));
        entry.icon = kMountIcon;
        entry.checked = m.status.value().value_or(QString()) == QLatin1String("mounted");
        mount.submenu << entry;
    }
    // Unmount all appears only when at least one mount was kept; New mount is there in either
    // case.
    if (!mount.submenu.isEmpty()) mount.submenu << separator() << fixed.value(QStringLiteral("unmountAll"));
    mount.submenu << fixed.value(QStringLiteral("newMount"));
    menu << open << mount << separator() << fixed.value(QStringLiteral("exit-app"));
    return menu;
}

QCoro::Task<void> setTrayContextMenu() {
    if (!state().setUp) co_return;
    QStringList remotes;
    // The names are copied before the wait below, so a change of the remote list meanwhile shows
    // only after another rebuild.
    for (const RemoteItemRef& item : FetchRemoteList::instance().remoteItemList())
        if (item) remotes << item->name;
    QList<Mount> mounts;
    if (hooks().configuredMounts) {
        try {
            mounts = co_await hooks().configuredMounts();
        } catch (const std::exception& e) {
            // When the mounts can't be read, the previous menu stays as it was.
            dprint::appLogError(QStringLiteral("Error setting tray menu: ") + QString::fromUtf8(e.what()));
            co_return;
        }
    }
    try {
        apply(buildMenu(remotes, mounts));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Error setting tray menu: ") + QString::fromUtf8(e.what()));
    }
}

void rebuildSoon() { task::startDetached(setTrayContextMenu(), "tray menu"); }

void setListener(std::function<QCoro::Task<void>(TrayMenuItem)> listener) { state().listener = std::move(listener); }

// Returns a copy, which stays valid when the menu is rebuilt.
TrayMenuItem findById(int id) {
    const TrayMenuItem* item = find(state().items, id);
    return item ? *item : TrayMenuItem{};
}

QCoro::Task<void> click(int id) {
    const TrayMenuItem* found = find(state().items, id);
    if (!found) co_return;
    // Copied because the listener may cause a rebuild, which replaces the list that `found` points
    // into.
    const TrayMenuItem item = *found;
    // A checkbox shows the state of its mount, not the click: the rebuild after the mount or unmount ticks it.
    if (item.type == QLatin1String("checkbox") && state().menu)
        for (QAction* action : state().menu->findChildren<QAction*>())
            if (action->data().toInt() == id) action->setChecked(item.checked);
    if (state().listener) co_await state().listener(item);
}

const QList<TrayMenuItem>& currentMenu() { return state().items; }
QSystemTrayIcon* trayIcon() { return state().icon; }
QMenu* contextMenu() { return state().menu; }

void resetForTests() {
    TrayState& s = state();
    // Deleting the icon also ends the connections made with it as context, so the next setupTray
    // can connect afresh.
    delete s.icon;
    delete s.menu;
    s = TrayState{};
    trayMenuItems().clear();
}
}  // namespace tray
