/*
 * Opens an address through the desktop and reports failure as an exception.
 */
#include "util/ui/url_launcher.h"

#include <QDesktopServices>
#include <QUrl>
#include <stdexcept>

#include "base/task.h"

namespace url_launcher {
QCoro::Task<void> launchURL(QString address) {
    const QUrl url(address);
    if (!url.isValid() || !QDesktopServices::openUrl(url))
        throw std::runtime_error((QStringLiteral("Could not launch ") + address).toStdString());
    // Makes the function a coroutine, so the exception is kept in the task instead of reaching the
    // caller directly.
    co_return;
}

void launchDetached(const QString& address) { task::startDetached(launchURL(address), "opening an address"); }
}  // namespace url_launcher
