#pragma once
// Usage events: one collector per process queues named events and uploads them, gzip-compressed, every hour
// and at quit. The analytics address is a setting; while it is empty nothing is sent and the events stay
// queued (at most kMaxQueued of them, the oldest dropped first).

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoroTask>
#include <deque>
#include <optional>

#include "base/async_lock.h"
#include "base/json.h"
#include "base/task.h"

class PreferenceStore;
class QNetworkAccessManager;

class UsageDataCollector : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueued = 10000;

    struct Options {
        QString serverUrl;                // empty: nothing is uploaded
        int sendIntervalMs = 3600 * 1000;
        int retryDelayUnitMs = 2000;      // the waits after a refused upload: 1, 2, 3 times this
        int requestTimeoutMs = 30000;
        int maxQueued = kMaxQueued;
    };

    // The process's one collector, made (and its hourly timer started) on first use.
    static UsageDataCollector& instance();
    // Tests start from a fresh collector with their own options.
    static void resetForTests(Options options);

    // The store that keeps "installation_id"; without one the id lives for this run only.
    static void setPreferenceStore(PreferenceStore* store);
    // "installation_id", made and stored when absent or empty.
    static QString installationId();

    void setServerUrl(const QString& url) { options_.serverUrl = url; }

    QCoro::Task<void> logEvent(QString name, std::optional<Json> parameters = std::nullopt);
    QCoro::Task<void> logFileExtensionStats(QString name, QMap<QString, int> counts);
    QCoro::Task<void> sendData();
    QCoro::Task<void> sendDataOnClose();

    // The records waiting for upload, oldest first.
    QList<Json> queued() const;

    // gzip (RFC 1952) of `data`.
    static QByteArray gzip(const QByteArray& data, int level = 6);
    // Hexadecimal SHA-256.
    static QString sha256Hex(const QByteArray& data);

    explicit UsageDataCollector(Options options, QObject* parent = nullptr);
    ~UsageDataCollector() override;

private:
    struct Entry {
        quint64 seq;
        Json record;
    };
    // The answer's status when an attempt brought status 200, nothing otherwise.
    QCoro::Task<std::optional<int>> _sendWithRetries(QByteArray body);

    Options options_;
    AsyncLock lock_;
    std::deque<Entry> queue_;
    quint64 nextSeq_ = 1;
    QTimer timer_;
    QNetworkAccessManager* network_;
    bool loggedNoUrl_ = false;
};

namespace telemetry {
// The telemetry address; empty (as in this build) means nothing is sent.
void setServerUrl(const QString& url);
// Sends the "startup" event once; `remoteTypes` are the types of the current remote list, in list order.
// Failures are ignored and nothing is retried.
QCoro::Task<void> sendStartupEvent(QStringList remoteTypes);
// The body that sendStartupEvent posts.
Json startupEventBody(const QStringList& remoteTypes);
// The name of the operating system this program runs on.
QString osName();
}  // namespace telemetry
