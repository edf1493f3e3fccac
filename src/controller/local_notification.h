#pragma once
// The completion notification of a finished run of a saved job: the process's desktop-notification facility
// (`localNotificationsPlugin`), the stream through which clicks on a notification reach the main page
// (`selectNotificationStream`) and the routine that shows one notification.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "platform/desktop_notifications.h"

namespace local_notification {

// What the Windows build registers its notifications with.
inline const QString kWindowsDisplayName = QStringLiteral("Tidewell");
inline const QString kWindowsAppUserModelId = QStringLiteral("Com.Vantorr.Tidewell");
inline const QString kWindowsActivatorGuid = QStringLiteral("6c1b1f0e-3f4d-4b7e-9a52-2d8c4e7a91b3");

// The responses of every notification that this process showed, as long as the stream is open.
class NotificationStream : public QObject {
    Q_OBJECT
public:
    void add(const NotificationResponse& response);
    void close() { closed_ = true; }
    void reopen() { closed_ = false; }
    bool isClosed() const { return closed_; }

signals:
    void response(const NotificationResponse& response);

private:
    bool closed_ = false;
};

// The facility, made on first use (the session bus's notification service).
DesktopNotifications& localNotificationsPlugin();
// Replaces the facility (tests: a private bus); nullptr goes back to the session bus's.
void setPluginForTests(DesktopNotifications* plugin);
NotificationStream& selectNotificationStream();
// Hands every response of the facility to the stream (the main page's creation calls it; more calls change
// nothing).
void initialize();

// Whether a response opens the details of a job group: its action is "syncDetails" or a group text ("job/...")
// and it carries a payload.
bool opensJobGroup(const NotificationResponse& response);

// Shows one notification with the next number of this process: the title, the body, the four result lines and
// the job group's text as payload; the action reads `seeDetails` of the catalogue where the main page exists,
// else "See details". Completes when the facility has taken it or refused it.
QCoro::Task<void> showNotificationSyncCompleted(QString title, QString body, QString line1, QString line2,
                                                QString line3, QString line4, QString payload);
// The number the next notification takes.
int nextNotificationNumber();

}  // namespace local_notification
