#include "platform/update_feed.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include "base/app_logger.h"

UpdateFeed& UpdateFeed::instance() {
    static UpdateFeed feed;
    return feed;
}

UpdateFeed::UpdateFeed() {
    connect(&timer_, &QTimer::timeout, this, &UpdateFeed::checkForUpdates);
}

void UpdateFeed::setFeedURL(const QString& url) {
    url_ = url;
    if (url_.isEmpty()) timer_.stop();
    else timer_.start(intervalSeconds_ * 1000);
}

void UpdateFeed::setScheduledCheckInterval(int seconds) {
    intervalSeconds_ = seconds;
    if (!url_.isEmpty()) timer_.start(intervalSeconds_ * 1000);
}

void UpdateFeed::checkForUpdates() {
    if (url_.isEmpty()) {
        if (!loggedNoUrl_) AppLogger::instance().debug(QStringLiteral("No update check: no update feed address is set"));
        loggedNoUrl_ = true;
        return;
    }
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url_)};
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            AppLogger::instance().warning(QStringLiteral("Update feed could not be read: ") + reply->errorString());
            return;
        }
        static const QRegularExpression version(QStringLiteral("sparkle:version=\"([^\"]+)\""));
        const auto m = version.match(QString::fromUtf8(reply->readAll()));
        if (m.hasMatch()) AppLogger::instance().info(QStringLiteral("Update feed names version ") + m.captured(1));
    });
}
