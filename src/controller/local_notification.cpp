/*
 * Passes clicks on desktop notifications to one process-wide stream, and numbers and shows the
 * notifications themselves. The facility, the stream, the counter and the connection live in
 * function statics, so each is made on first use. Responses flow from the facility through the
 * connection made by initialize() into the stream, which drops them while it is closed. Replacing
 * the facility cuts that connection, so initialize() has to run again before responses arrive.
 */
#include "controller/local_notification.h"

#include <QDBusConnection>
#include <QPointer>
#include <memory>

#include "base/state_scope.h"
#include "l10n/app_localizations.h"

namespace local_notification {
namespace {
// A QPointer turns null when the replacement is destroyed, and localNotificationsPlugin() then
// falls back to the session bus.
QPointer<DesktopNotifications>& replaced() {
    static QPointer<DesktopNotifications> p;
    return p;
}
int& counter() {
    static int n = 0;
    return n;
}
QMetaObject::Connection& forwarding() {
    static QMetaObject::Connection c;
    return c;
}
}  // namespace

void NotificationStream::add(const NotificationResponse& r) {
    if (!closed_) emit response(r);
}

DesktopNotifications& localNotificationsPlugin() {
    if (replaced()) return *replaced();
    static DBusDesktopNotifications* own = new DBusDesktopNotifications(QDBusConnection::sessionBus());
    return *own;
}

void setPluginForTests(DesktopNotifications* plugin) {
    QObject::disconnect(forwarding());
    forwarding() = {};
    replaced() = plugin;
}

NotificationStream& selectNotificationStream() {
    static NotificationStream* stream = new NotificationStream;
    return *stream;
}

void initialize() {
    // Reopening comes before the early return, so a repeated call opens a closed stream again
    // without connecting twice.
    selectNotificationStream().reopen();
    if (forwarding()) return;
    forwarding() = QObject::connect(&localNotificationsPlugin(), &DesktopNotifications::responded, &selectNotificationStream(),
                                    [](const NotificationResponse& r) { selectNotificationStream().add(r); });
}

bool opensJobGroup(const NotificationResponse& r) {
    return (r.actionId == QLatin1String("syncDetails") || r.actionId.startsWith(QLatin1String("job/"))) &&
           !r.payload.isEmpty();
}

int nextNotificationNumber() { return counter(); }

QCoro::Task<void> showNotificationSyncCompleted(QString title, QString body, QString line1, QString line2,
                                                QString line3, QString line4, QString payload) {
    const QObject* view = root_state::rootViewContext();
    const QString label = root_state::rootStateRef() && view ? AppLocalizations::of(view).seeDetails()
                                                             : QStringLiteral("See details");
    DesktopNotification n;
    // The number is taken before the co_await, so overlapping calls get different ones; the first
    // is 0.
    n.number = counter()++;
    n.title = title;
    n.body = body;
    n.lines = QStringList{line1, line2, line3, line4};
    n.actionLabel = label;
    n.payload = payload;
    co_await localNotificationsPlugin().show(n);
}

}  // namespace local_notification
