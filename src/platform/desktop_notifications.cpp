#include "platform/desktop_notifications.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <memory>

#include "base/app_logger.h"

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The key of a click on the notification itself.
const QString kDefaultAction = QStringLiteral("default");
}  // namespace

DBusDesktopNotifications::DBusDesktopNotifications(QDBusConnection bus, QObject* parent)
    : DesktopNotifications(parent), bus_(std::move(bus)) {
    // Naming the service makes the bus deliver only what its owner sends.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

QCoro::Task<bool> DBusDesktopNotifications::show(DesktopNotification n) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QString body = n.body;
    QStringList shown = n.lines;
    shown.removeAll(QString());  // a notice without counts leaves their lines empty
    const QString lines = shown.join(QLatin1Char('\n'));
    if (!lines.isEmpty()) body += (body.isEmpty() || body.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + lines;
    const QStringList actions{kDefaultAction, n.actionLabel, n.payload, n.actionLabel};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tidewell"));
    // A service that reads markup would take "<" and "&" of a file name for markup; one that does not shows
    // the text as it stands.
    if (co_await readsBodyMarkup()) body = body.toHtmlEscaped();
    call << QStringLiteral("Tidewell") << uint(0) << QStringLiteral("tidewell") << n.title << body << actions << hints
         << int(-1);
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call, 10000));
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        if (!failureLogged_) {
            failureLogged_ = true;
            AppLogger::instance().warning(QStringLiteral("Desktop notifications cannot be shown (%1: %2); runs go on without them")
                                              .arg(reply.error().name(), reply.error().message()));
        }
        co_return false;
    }
    lastId_ = reply.value();
    payloads_.insert(lastId_, n.payload);
    co_return true;
}

QCoro::Task<bool> DBusDesktopNotifications::readsBodyMarkup() {
    if (bodyMarkup_) co_return *bodyMarkup_;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call, 10000));
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QStringList> reply = *watcher;
    // Without an answer the body goes as plain text; the next notification asks again.
    if (reply.isError()) co_return false;
    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    co_return *bodyMarkup_;
}

void DBusDesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
    const auto it = payloads_.constFind(id);
    if (it == payloads_.constEnd()) return;  // not one of ours
    if (actionKey != kDefaultAction && actionKey != *it) return;
    emit responded(NotificationResponse{*it, *it, QString()});
}

void DBusDesktopNotifications::onClosed(uint id, uint) {
    // The service reports a click before it closes the notification.
    payloads_.remove(id);
}
