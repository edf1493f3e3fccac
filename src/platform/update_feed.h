#pragma once
// The update feed reader (an appcast: items naming their version as sparkle:version, and a link to the
// download page). Its address is a setting that is empty in this build: then no check is made.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;

// What one check found.
struct UpdateCheckResult {
    enum class Outcome {
        noFeed,      // no feed address is set: nothing was checked
        failed,      // the feed could not be read or names no version (`error` says why)
        upToDate,    // the newest version of the feed is not newer than the running one
        newVersion,  // `version` is newer than the running one
    };
    Outcome outcome = Outcome::noFeed;
    QString version;       // the newest version the feed names
    QString downloadPage;  // that item's link, when it has one
    QString error;
    // Whether the feed was read (the check ran to its end).
    bool checked() const { return outcome == Outcome::upToDate || outcome == Outcome::newVersion; }
};

class UpdateFeed : public QObject {
    Q_OBJECT
public:
    static UpdateFeed& instance();

    void setFeedURL(const QString& url);
    QString feedURL() const { return url_; }
    // Seconds between scheduled checks.
    void setScheduledCheckInterval(int seconds);
    int scheduledCheckInterval() const { return intervalSeconds_; }
    // Reads the feed and compares its newest version with `currentVersion` (dotted numbers).
    QCoro::Task<UpdateCheckResult> check(QString currentVersion);
    // Reads the feed once when an address is set, without waiting; logs the newest version it names.
    void checkForUpdates();

    // What a feed's text names: the newest version and its link; an empty version when it names none.
    static UpdateCheckResult readFeed(const QString& feed, const QString& currentVersion);

private:
    UpdateFeed();
    QString url_;
    int intervalSeconds_ = 86400;
    QTimer timer_;
    QNetworkAccessManager* network_ = nullptr;
    bool loggedNoUrl_ = false;
};
