/*
 * Builds JSON event records, holds them in a numbered queue and posts them as one compressed
 * batch, and separately posts a single startup message. An event passes from logEvent into the
 * queue, from there through sendData into gzip and _sendWithRetries, and leaves the queue only
 * once the upload has succeeded. The timer and sendDataOnClose both go through sendData. The async
 * lock guards changes to the queue but is not held during network traffic, so logging never waits
 * for an upload. Both paths identify the installation through installationId, which relies on the
 * store handed to setPreferenceStore.
 */
#include "controller/usage_data_collector.h"

#include <zlib.h>

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>
#include <memory>

#include "model/global.h"
#include "platform/preference_store.h"
#include "util/dprint.h"
#include "util/extension_codec.h"

namespace {
// A function-local static is built on first call, so code that runs during static initialisation
// can use it too. The same holds for the other slots here.
std::unique_ptr<UsageDataCollector>& collectorSlot() {
    static std::unique_ptr<UsageDataCollector> collector;
    return collector;
}
// The pointer is borrowed, not owned: whoever sets the store must keep it alive while ids are
// asked for.
PreferenceStore*& storeSlot() {
    static PreferenceStore* store = nullptr;
    return store;
}
QString& runInstallationId() {
    static QString id;
    return id;
}

// The first 8 characters of a UUID are its first group, before any dash: "1b4e28ba-2fa1-..." gives
// "1b4e28ba".
QString newShortId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8); }

// Sorts failures that brought no HTTP status: true for connection, name lookup, proxy and timeout
// trouble, which may pass by itself. Anything else, such as a TLS failure, ends the attempts.
// OperationCanceledError belongs here because Qt aborts a request that exceeds its transfer
// timeout.
bool retryAtOnce(QNetworkReply::NetworkError e) {
    switch (e) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
    }
}
}  // namespace

UsageDataCollector& UsageDataCollector::instance() {
    // Default options carry no address, so uploads begin only after setServerUrl is called.
    if (!collectorSlot()) collectorSlot() = std::make_unique<UsageDataCollector>(Options{});
    return *collectorSlot();
}

void UsageDataCollector::resetForTests(Options options) { collectorSlot() = std::make_unique<UsageDataCollector>(options); }

void UsageDataCollector::setPreferenceStore(PreferenceStore* store) { storeSlot() = store; }

QString UsageDataCollector::installationId() {
    static const QString key = QStringLiteral("installation_id");
    if (PreferenceStore* store = storeSlot()) {
        // An empty stored id counts as missing and is replaced below.
        if (auto id = store->getString(key); id && !id->isEmpty()) return *id;
        const QString id = newShortId();
        store->setString(key, id);
        return id;
    }
    // Reached only without a store; the id is kept so that repeated calls within the run agree.
    if (runInstallationId().isEmpty()) runInstallationId() = newShortId();
    return runInstallationId();
}

UsageDataCollector::UsageDataCollector(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
    timer_.setInterval(options_.sendIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { task::startDetached(sendData(), "usage upload"); });
    timer_.start();
}

UsageDataCollector::~UsageDataCollector() = default;

// The record is completed before the first wait, so its timestamp is the time of the call and not
// the time the lock was won.
QCoro::Task<void> UsageDataCollector::logEvent(QString name, std::optional<Json> parameters) {
    Json record = Json::object();
    record["uniqueId"] = toStd(installationId());
    record["sessionId"] = toStd(Global::sessionId());
    record["timestamp"] = toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    record["event"] = toStd(name);
    if (parameters) record["parameters"] = std::move(*parameters);
    // The collector can be destroyed while this coroutine is suspended, so no member may be
    // touched after a wait until this pointer has been checked.
    QPointer<UsageDataCollector> self(this);
    auto guard = co_await lock_.lock();
    if (!self) {
        // The lock was a member and went with the collector, so the guard must not try to release
        // it.
        guard.dismiss();
        co_return;
    }
    // Numbers only grow and are not reused, so the queue stays sorted by seq even after the oldest
    // entries are dropped. sendData depends on that order.
    queue_.push_back(Entry{nextSeq_++, std::move(record)});
    while (static_cast<int>(queue_.size()) > options_.maxQueued) queue_.pop_front();
}

QCoro::Task<void> UsageDataCollector::logFileExtensionStats(QString name, QMap<QString, int> counts) {
    static const QRegularExpression usable(QStringLiteral("^[a-z0-9]+$"));
    Json params = Json::object();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Only lower-case ASCII letters and digits pass: "jpg" is counted, while "JPG", "tar.gz"
        // and an empty extension are skipped. If nothing passes, the event is still logged with an
        // empty object.
        if (!usable.match(it.key()).hasMatch()) continue;
        try {
            params[toStd(ExtensionCodec::extToIdString(it.key()))] = it.value();
        } catch (const std::invalid_argument&) {
            // an extension the codec rejects is left out
        }
    }
    co_await logEvent(std::move(name), std::move(params));
}

QList<Json> UsageDataCollector::queued() const {
    QList<Json> out;
    for (const Entry& e : queue_) out.append(e.record);
    return out;
}

QCoro::Task<void> UsageDataCollector::sendData() {
    // A cheap exit before taking the lock; the batch is checked again below, because the queue may
    // be emptied while this waits.
    if (queue_.empty()) co_return;
    if (options_.serverUrl.isEmpty()) {
        // The flag limits this message to once per collector, although the timer comes back here
        // at every interval.
        if (!loggedNoUrl_) dprint::appLogDebug(QStringLiteral("Usage events are not uploaded: no analytics address is set"));
        loggedNoUrl_ = true;
        co_return;
    }
    QPointer<UsageDataCollector> self(this);
    try {
        Json batch = Json::array();
        quint64 lastSeq = 0;
        {
            // The lock covers only the copying and is released at the end of this block, before
            // the upload starts.
            auto guard = co_await lock_.lock();
            if (!self) {
                guard.dismiss();
                co_return;
            }
            for (const Entry& e : queue_) {
                batch.push_back(e.record);
                lastSeq = e.seq;
            }
        }
        if (batch.empty()) co_return;
        const QByteArray body = gzip(QByteArray::fromStdString(batch.dump()), 6);
        const std::optional<int> status = co_await _sendWithRetries(body);
        if (!self) co_return;
        if (status && *status >= 200 && *status <= 299) {
            // Removal goes by number, not by count. If 1 to 3 were sent and 4 arrived meanwhile,
            // lastSeq is 3 and 4 stays; if the size limit had already dropped 1, only 2 and 3 are
            // removed.
            auto guard = co_await lock_.lock();
            if (!self) {
                guard.dismiss();
                co_return;
            }
            // Only what was sent goes: events queued during the upload wait for the next one.
            while (!queue_.empty() && queue_.front().seq <= lastSeq) queue_.pop_front();
        }
    } catch (...) {
        // Upload failures are silent; the events stay queued.
    }
}

QCoro::Task<void> UsageDataCollector::sendDataOnClose() {
    // Stopped first so that the timer starts no further upload beside this last one.
    timer_.stop();
    co_await sendData();
}

QCoro::Task<std::optional<int>> UsageDataCollector::_sendWithRetries(QByteArray body) {
    QPointer<UsageDataCollector> self(this);
    // The hash is taken over the compressed bytes, exactly as posted, and is the same for each
    // attempt.
    const QString hash = sha256Hex(body);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QNetworkRequest request{QUrl(options_.serverUrl)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Content-Encoding", "gzip");
        request.setRawHeader("X-Security-Hash", hash.toLatin1());
        request.setTransferTimeout(options_.requestTimeoutMs);
        std::unique_ptr<QNetworkReply> reply(network_->post(request, body));
        co_await qCoro(reply.get()).waitForFinished();
        if (!self) co_return std::nullopt;
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A valid status means that a server answered. Any answer but 200 waits before the next
        // attempt, with the default unit 2, 4 and then 6 seconds; failures without an answer skip
        // the wait.
        if (statusAttr.isValid()) {
            const int status = statusAttr.toInt();
            if (status == 200) co_return status;
            co_await QCoro::sleepFor(std::chrono::milliseconds(options_.retryDelayUnitMs * attempt));
            if (!self) co_return std::nullopt;
            continue;
        }
        if (retryAtOnce(reply->error())) continue;
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

// Returns an empty array when zlib fails at any step.
QByteArray UsageDataCollector::gzip(const QByteArray& data, int level) {
    z_stream zs{};
    // 31 is the largest window, 15 bits, plus 16, which makes zlib write a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out;
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete
    // without an output loop; the array is cut to the written length afterwards.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto written = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return {};
    out.resize(written);
    return out;
}

QString UsageDataCollector::sha256Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

namespace telemetry {
namespace {
QString& telemetryUrl() {
    static QString url;
    return url;
}
}  // namespace

void setServerUrl(const QString& url) { telemetryUrl() = url; }

QString osName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

Json startupEventBody(const QStringList& remoteTypes) {
    Json body = Json::object();
    body["event"] = "startup";
    body["uniqueId"] = toStd(UsageDataCollector::installationId());
    body["version"] = toStd(Global::version());
    body["os"] = toStd(osName());
    body["remotes"] = toStd(remoteTypes.join(QLatin1Char(',')));
    // The digest covers the fields above, as the compact JSON text sent.
    body["security_request_hash"] = toStd(UsageDataCollector::sha256Hex(QByteArray::fromStdString(body.dump())));
    return body;
}

QCoro::Task<void> sendStartupEvent(QStringList remoteTypes) {
    const QString url = telemetryUrl();
    if (url.isEmpty()) {
        dprint::appLogDebug(QStringLiteral("Telemetry is not sent: no telemetry address is set"));
        co_return;
    }
    try {
        const Json body = startupEventBody(remoteTypes);
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(30000);
        // Declared after the manager, the reply is destroyed before it, as the manager must
        // outlive its request.
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray::fromStdString(body.dump())));
        co_await qCoro(reply.get()).waitForFinished();
    } catch (...) {
    }
}
}  // namespace telemetry
