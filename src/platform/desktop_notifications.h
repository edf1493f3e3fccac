#pragma once
// Desktop notifications with one action. On Linux the desktop's notification service over D-Bus
// (org.freedesktop.Notifications on the session bus); a click on the notification itself and on its action
// both come back as a response that carries the notification's payload. Clicks are taken only from the
// service that owns the notification name, and only for notifications that this process showed. The body is
// sent as markup (its special characters escaped) only to a service that says it reads markup.

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

struct DesktopNotification {
    int number = 0;       // this process's number of the notification
    QString title;
    QString body;         // the lines are shown below it
    QStringList lines;
    QString actionLabel;  // the label of the one action
    QString payload;      // handed back with every click
};

struct NotificationResponse {
    QString actionId;
    QString payload;
    QString input;  // text typed into the notification, where the desktop offers that
};

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Shows the notification; false when no service took it (the reason is logged once per process).
    virtual QCoro::Task<bool> show(DesktopNotification notification) = 0;

signals:
    void responded(const NotificationResponse& response);
};

class DBusDesktopNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    // On the given bus (the session bus in the application; a private bus in tests).
    explicit DBusDesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);
    QCoro::Task<bool> show(DesktopNotification notification) override;
    // The service's id of the last notification shown (0: none yet).
    uint lastServiceId() const { return lastId_; }

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onClosed(uint id, uint reason);

private:
    // Whether the service reads markup in the body (its capability "body-markup"), asked once.
    QCoro::Task<bool> readsBodyMarkup();

    QDBusConnection bus_;
    std::optional<bool> bodyMarkup_;
    QHash<uint, QString> payloads_;  // service id -> payload of a notification still shown
    uint lastId_ = 0;
    bool failureLogged_ = false;
};
