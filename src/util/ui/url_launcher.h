#pragma once
// Hands a web or "mailto:" address to the desktop's opener (the browser, the mail program).

#include <QCoroTask>
#include <QString>

namespace url_launcher {
// Opens `address`; fails with "Could not launch <address>" when the desktop cannot open it. Callers start it
// without waiting, so the failure reaches only the log.
QCoro::Task<void> launchURL(QString address);
// Starts launchURL without waiting for it.
void launchDetached(const QString& address);
}  // namespace url_launcher
