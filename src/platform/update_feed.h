#pragma once
// The update feed reader. Its address is a setting that is empty in this build: then no check is made.

#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;

class UpdateFeed : public QObject {
    Q_OBJECT
public:
    static UpdateFeed& instance();

    void setFeedURL(const QString& url);
    QString feedURL() const { return url_; }
    // Seconds between scheduled checks.
    void setScheduledCheckInterval(int seconds);
    int scheduledCheckInterval() const { return intervalSeconds_; }
    // Reads the feed once when an address is set; logs the newest version it names.
    void checkForUpdates();

private:
    UpdateFeed();
    QString url_;
    int intervalSeconds_ = 86400;
    QTimer timer_;
    QNetworkAccessManager* network_ = nullptr;
    bool loggedNoUrl_ = false;
};
