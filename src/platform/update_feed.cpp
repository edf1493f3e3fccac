/*
 * Fetches an update feed, picks the highest version it names and tells whether that is newer than
 * a given one. A timer, running only while a feed address is set, calls checkForUpdates, which
 * starts check as a detached coroutine; check downloads the text and hands it to readFeed, which
 * touches no member. Both entry points end early without an address and share one flag, so that
 * this is logged once.
 */
#include "platform/update_feed.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QVersionNumber>
#include <memory>

#include "base/app_logger.h"
#include "base/task.h"

namespace {
QCoro::Task<void> checkInBackground() { co_await UpdateFeed::instance().check(QString()); }
}  // namespace

UpdateFeed& UpdateFeed::instance() {
    static UpdateFeed feed;
    return feed;
}

UpdateFeed::UpdateFeed() {
    connect(&timer_, &QTimer::timeout, this, &UpdateFeed::checkForUpdates);
}

// Setting an address starts the interval afresh, so the first scheduled check comes one full
// interval later, not at once.
void UpdateFeed::setFeedURL(const QString& url) {
    url_ = url;
    if (url_.isEmpty()) timer_.stop();
    else timer_.start(intervalSeconds_ * 1000);
}

// Without an address the interval is only kept, and setFeedURL uses it when it starts the timer.
void UpdateFeed::setScheduledCheckInterval(int seconds) {
    intervalSeconds_ = seconds;
    if (!url_.isEmpty()) timer_.start(intervalSeconds_ * 1000);
}

// Searches the text with patterns instead of parsing it as XML. Items may stand in any order: 1.9,
// 1.10 and 1.2 give 1.10, because QVersionNumber compares number by number and not as text.
UpdateCheckResult UpdateFeed::readFeed(const QString& feed, const QString& currentVersion) {
    UpdateCheckResult result;
    static const QRegularExpression item(QStringLiteral("<item[\\s>].*?</item>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression attribute(QStringLiteral("sparkle:version=\"([^\"]+)\""));
    static const QRegularExpression element(QStringLiteral("<sparkle:version>\\s*([^<\\s]+)\\s*</sparkle:version>"));
    static const QRegularExpression link(QStringLiteral("<link>\\s*([^<\\s]+)\\s*</link>"));
    QVersionNumber newest;
    for (auto items = item.globalMatch(feed); items.hasNext();) {
        const QString text = items.next().captured(0);
        QRegularExpressionMatch m = element.match(text);
        // The element form wins over the attribute form when an item has both; an item with
        // neither is passed over.
        if (!m.hasMatch()) m = attribute.match(text);
        if (!m.hasMatch()) continue;
        const QVersionNumber version = QVersionNumber::fromString(m.captured(1));
        // Of two items with the same version the earlier one stays, along with its link.
        if (version.isNull() || (!newest.isNull() && version <= newest)) continue;
        newest = version;
        result.version = m.captured(1);
        const QRegularExpressionMatch page = link.match(text);
        // Emptied when this item has no link, so that the page of an older item is never paired
        // with the newer version.
        result.downloadPage = page.hasMatch() ? page.captured(1) : QString();
    }
    if (newest.isNull()) {
        result.outcome = UpdateCheckResult::Outcome::failed;
        result.error = QStringLiteral("the update feed names no version");
        return result;
    }
    // An equal version counts as up to date, and so does a feed that names only older ones.
    result.outcome = newest > QVersionNumber::fromString(currentVersion) ? UpdateCheckResult::Outcome::newVersion
                                                                         : UpdateCheckResult::Outcome::upToDate;
    return result;
}

// The version is taken by value because it is read after the wait, when a caller's own string may
// be gone.
QCoro::Task<UpdateCheckResult> UpdateFeed::check(QString currentVersion) {
    UpdateCheckResult result;
    if (url_.isEmpty()) {
        if (!loggedNoUrl_) AppLogger::instance().debug(QStringLiteral("No update check: no update feed address is set"));
        loggedNoUrl_ = true;
        co_return result;
    }
    if (!network_) network_ = new QNetworkAccessManager(this);
    QPointer<UpdateFeed> self(this);
    QNetworkRequest request{QUrl(url_)};
    // A feed that stops sending for 30 s ends the check.
    request.setTransferTimeout(30000);
    std::unique_ptr<QNetworkReply> reply(network_->get(request));
    co_await qCoro(reply.get()).waitForFinished();
    if (!self) co_return result;
    if (reply->error() != QNetworkReply::NoError) {
        result.outcome = UpdateCheckResult::Outcome::failed;
        result.error = reply->errorString();
    } else {
        // Reached only after a reply without error; a page that downloads well but names no
        // version still comes back as failed and is logged as such below.
        result = readFeed(QString::fromUtf8(reply->readAll()), currentVersion);
    }
    if (result.outcome == UpdateCheckResult::Outcome::failed)
        AppLogger::instance().warning(QStringLiteral("Update feed could not be read: ") + result.error);
    else
        AppLogger::instance().info(QStringLiteral("Update feed names version ") + result.version);
    co_return result;
}

void UpdateFeed::checkForUpdates() {
    if (url_.isEmpty()) {
        if (!loggedNoUrl_) AppLogger::instance().debug(QStringLiteral("No update check: no update feed address is set"));
        loggedNoUrl_ = true;
        return;
    }
    // Returns to the timer without waiting for the download; the outcome of a scheduled check
    // shows in the log.
    task::startDetached(checkInBackground(), "scheduled update check");
}
