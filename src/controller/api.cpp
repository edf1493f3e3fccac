#include "controller/api.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>

#include "controller/connection_controller.h"
#include "controller/direct_http.h"

namespace {
std::chrono::milliseconds g_headTimeout{30000};
std::chrono::milliseconds g_stallTimeout{30000};
std::chrono::milliseconds g_totalTimeout{std::chrono::minutes(5)};
std::chrono::milliseconds g_longTotalTimeout{std::chrono::minutes(30)};
qsizetype g_largeReplyBytes = 1024 * 1024;

// Follows one reply to its end and answers once: when the reply finished, when the head (status line and
// headers) did not come within the head limit, when the body went without a byte for the stall limit, or when
// the whole reply took longer than the total limit (a body that drips a byte now and then).
// The body is taken in as it arrives, a slice at a time, so that no single step of the event loop copies a
// large reply. The head wait starts again when the request is actually sent, so a request queued behind
// others is not cut short.
class ReplyReader : public QObject {
    Q_OBJECT
public:
    enum class Outcome { pending, finished, headTimeout, stalled, tooLong };

    ReplyReader(QNetworkReply* reply, std::optional<std::chrono::milliseconds> headLimit,
                std::chrono::milliseconds stallLimit, std::chrono::milliseconds totalLimit,
                std::shared_ptr<ApiBodySink> sink)
        : reply_(reply), stallLimit_(stallLimit), sink_(std::move(sink)) {
        roomWait_.setSingleShot(true);
        roomWait_.setInterval(2);
        connect(&roomWait_, &QTimer::timeout, this, [this] { take(); });
        total_.setSingleShot(true);
        total_.setInterval(totalLimit);
        connect(&total_, &QTimer::timeout, this, [this] { finish(Outcome::tooLong); });
        total_.start();
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            if (!headCame_ && outcome_ == Outcome::pending) total_.start();
        });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { finish(headCame_ ? Outcome::stalled : Outcome::headTimeout); });
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyReader::onHead);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyReader::onData);
        connect(reply, &QNetworkReply::finished, this, [this] {
            replyFinished_ = true;
            take();
        });
        if (headLimit) {
            timer_.setInterval(*headLimit);
            connect(reply, &QNetworkReply::requestSent, this, [this] {
                if (!headCame_ && outcome_ == Outcome::pending) timer_.start();
            });
            timer_.start();
        }
        if (reply->isFinished()) {
            replyFinished_ = true;
            take();
        }
    }
    Outcome outcome() const { return outcome_; }
    QByteArray takeBody() { return std::move(body_); }
    bool streamed() const { return streaming_; }

signals:
    void done();

private:
    void onHead() {
        if (headCame_ || outcome_ != Outcome::pending) return;
        headCame_ = true;
        timer_.stop();
        bool known = false;
        const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        sinkable_ = sink_ && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (sinkable_ && known && length > sink_->fromBytes()) {
            startStreaming();
        } else if (known && length > 0) {
            // Room for the announced body at once, so that it is seldom copied as it grows; an announced length
            // is not trusted beyond 64 MiB.
            body_.reserve(qsizetype(std::min<qint64>(length, qint64(64) << 20)));
        }
        timer_.setInterval(stallLimit_);
        timer_.start();
    }
    void onData() {
        onHead();
        take();
        if (outcome_ == Outcome::pending) timer_.start();
    }
    // Takes in at most one slice of what has arrived, straight into the body, and leaves the rest to the next
    // turns of the event loop: data that piled up while the loop was busy is not copied in one step. Answers
    // once the finished reply has been taken in whole.
    // A streamed body goes to the sink slice by slice, and waits while the sink has no room.
    void take() {
        if (!reply_ || outcome_ != Outcome::pending) return;
        if (streaming_ && !sink_->hasRoom()) {
            if (!roomWait_.isActive()) roomWait_.start();
            return;
        }
        const qint64 step = std::min(reply_->bytesAvailable(), kSliceBytes);
        if (step > 0 && streaming_) {
            QByteArray slice(qsizetype(step), Qt::Uninitialized);
            slice.resize(qsizetype(std::max<qint64>(reply_->read(slice.data(), step), 0)));
            sink_->take(std::move(slice));
            // a body that waited for the sink's room has not stalled
            if (timer_.isActive()) timer_.start();
        } else if (step > 0) {
            const qsizetype old = body_.size();
            body_.resize(old + qsizetype(step));
            const qint64 got = reply_->read(body_.data() + old, step);
            body_.resize(old + qsizetype(std::max<qint64>(got, 0)));
            if (sinkable_ && body_.size() > sink_->fromBytes()) {
                startStreaming();
                sink_->take(std::exchange(body_, QByteArray()));
            }
        }
        if (reply_->bytesAvailable() > 0) {
            if (!takeQueued_) {
                takeQueued_ = true;
                QMetaObject::invokeMethod(this, [this] {
                    takeQueued_ = false;
                    take();
                }, Qt::QueuedConnection);
            }
            return;
        }
        if (replyFinished_) finish(Outcome::finished);
    }
    // A slice is copied into fresh pages, whose first touch is slow on some machines (2 MiB took 46 ms of the
    // event loop in a virtual machine).
    static constexpr qint64 kSliceBytes = qint64(1) << 20;
    // The most a streamed reply keeps waiting in the client while the sink has no room.
    static constexpr qint64 kStreamedBufferBytes = qint64(4) << 20;
    void startStreaming() {
        streaming_ = true;
        reply_->setReadBufferSize(kStreamedBufferBytes);
    }
    void finish(Outcome outcome) {
        if (outcome_ != Outcome::pending) return;
        outcome_ = outcome;
        timer_.stop();
        total_.stop();
        roomWait_.stop();
        emit done();
    }

    QPointer<QNetworkReply> reply_;
    std::chrono::milliseconds stallLimit_;
    QTimer timer_;
    QTimer total_;
    QByteArray body_;
    std::shared_ptr<ApiBodySink> sink_;
    QTimer roomWait_;
    bool sinkable_ = false;   // the reply succeeded and has a sink
    bool streaming_ = false;  // the body goes to the sink
    bool headCame_ = false;
    bool replyFinished_ = false;
    bool takeQueued_ = false;
    Outcome outcome_ = Outcome::pending;
};
}  // namespace

namespace {
ApiError::Kind errorKind(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return ApiError::Kind::refused;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
            return ApiError::Kind::socket;
        case QNetworkReply::SslHandshakeFailedError:
            return ApiError::Kind::tls;
        default:
            return ApiError::Kind::other;
    }
}
}  // namespace

Json ApiReply::objectOf(const QByteArray& body) {
    Json j = parseJson(body);
    if (!j.is_object()) throw Json::type_error::create(302, "the reply is not a JSON object", &j);
    return j;
}

std::optional<QString> ApiReply::engineError() const {
    try {
        const Json j = parseJson(body);
        if (!j.is_object()) return std::nullopt;
        const auto it = j.find("error");
        if (it == j.end() || !it->is_string()) return std::nullopt;
        const QString text = fromStd(it->get<std::string>()).trimmed();
        if (text.isEmpty()) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString API::serverURL() {
    ConnectionRef c = ConnectionController::instance().selected();
    return c ? c->remoteAddress : QString();
}

QString API::getCredential() {
    ConnectionRef c = ConnectionController::instance().selected();
    if (!c) throw NoSelectedConnection();
    if (!c->useAccount) return QString();
    return QString::fromLatin1((c->userName + QLatin1Char(':') + c->password).toUtf8().toBase64());
}

QList<QPair<QByteArray, QByteArray>> API::httpHeader() {
    return {{"Authorization", "Basic " + getCredential().toLatin1()}, {"Content-Type", "application/json"}};
}

QNetworkAccessManager* API::getHttpClient(std::optional<bool> disableSSLVerification, int lane) {
    bool lenient = false;
    if (disableSSLVerification) {
        lenient = *disableSSLVerification;
    } else if (ConnectionRef c = ConnectionController::instance().selected()) {
        lenient = c->disableSSLVerification;
    }
    // One client per certificate policy for the whole run: replies are independent of each other, and the
    // client keeps its loopback connections open between requests, which the job polls profit from.
    static QPointer<QNetworkAccessManager> strict[kListingLanes + 1];
    static QPointer<QNetworkAccessManager> accepting[kListingLanes + 1];
    lane = std::clamp(lane, 0, kListingLanes);
    QPointer<QNetworkAccessManager>& slot = lenient ? accepting[lane] : strict[lane];
    if (!slot) {
        slot = new QNetworkAccessManager(QCoreApplication::instance());
        slot->setAutoDeleteReplies(false);
        if (lenient) {
            QObject::connect(slot.data(), &QNetworkAccessManager::sslErrors, slot.data(),
                             [](QNetworkReply* reply, const QList<QSslError>&) { reply->ignoreSslErrors(); });
        }
    }
    return slot.data();
}

QString API::prepareFs(const QString& name) {
    if (name == QLatin1String("/")) return name;
    if (name.size() == 3 && name.mid(1) == QLatin1String(":/")) return name;
    QString fs = name.endsWith(QLatin1Char(':')) ? name : name + QLatin1Char(':');
    if (isDropboxBusinessHook && isDropboxBusinessHook(name)) fs += QLatin1Char('/');
    return fs;
}

ApiRequest API::buildRequest(const QString& endpoint, const Json& body, RequestOptions options) {
    ApiRequest request;
    request.url = serverURL() + QLatin1Char('/') + endpoint;
    request.body = QByteArray::fromStdString(body.dump());
    request.headers = httpHeader();
    if (!options.jsonContentType) request.headers.removeLast();
    ConnectionRef c = ConnectionController::instance().selected();
    request.disableSSLVerification = c && c->disableSSLVerification;
    if (options.withHeadTimeout) request.headTimeout = headTimeout();
    return request;
}

namespace {
ApiError headTimedOut(const ApiRequest& request) {
    const auto ms = request.headTimeout ? request.headTimeout->count() : 0;
    return ApiError(
        QStringLiteral("Timed out after %1 ms waiting for the engine at %2").arg(QString::number(ms), request.url).toStdString(),
        ApiError::Kind::timeout);
}
ApiError replyStalled(const ApiRequest& request, std::chrono::milliseconds stallLimit) {
    return ApiError(QStringLiteral("The reply of the engine at %1 stopped: no data for %2 ms")
                        .arg(request.url, QString::number(stallLimit.count()))
                        .toStdString(),
                    ApiError::Kind::timeout);
}
ApiError replyTooLong(const ApiRequest& request, std::chrono::milliseconds totalLimit) {
    return ApiError(QStringLiteral("The engine at %1 did not complete its reply within %2 s")
                        .arg(request.url, QString::number(double(totalLimit.count()) / 1000.0))
                        .toStdString(),
                    ApiError::Kind::timeout);
}

// A listing to the engine on this machine, through the plain client; the same reply and errors as through Qt's.
QCoro::Task<ApiReply> sendDirect(ApiRequest request, QUrl url, std::chrono::milliseconds stallLimit,
                                 std::chrono::milliseconds totalLimit) {
    direct_http::Request direct;
    direct.url = std::move(url);
    direct.method = request.method;
    direct.headers = request.headers;
    direct.body = request.body;
    direct.headLimit = request.headTimeout;
    direct.stallLimit = stallLimit;
    direct.totalLimit = totalLimit;
    direct.sink = request.bodySink;
    if (request.cancellable) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        QObject::connect(request.cancelWith.data(), &QObject::destroyed, [cancelled] { *cancelled = true; });
        direct.cancelled = std::move(cancelled);
    }
    direct_http::Reply reply = co_await direct_http::send(std::move(direct));
    using Failure = direct_http::Reply::Failure;
    switch (reply.failure) {
        case Failure::none:
            break;
        case Failure::headTimeout:
            throw headTimedOut(request);
        case Failure::stalled:
            throw replyStalled(request, stallLimit);
        case Failure::tooLong:
            throw replyTooLong(request, totalLimit);
        case Failure::refused:
            throw ApiError(QStringLiteral("Connection refused by the engine at %1").arg(request.url).toStdString(),
                           ApiError::Kind::refused);
        case Failure::socket:
            throw ApiError(QStringLiteral("The connection to the engine at %1 failed: %2").arg(request.url, reply.error).toStdString(),
                           ApiError::Kind::socket);
        case Failure::garbled:
            throw ApiError(QStringLiteral("The engine at %1 sent a reply that cannot be read").arg(request.url).toStdString());
        case Failure::cancelled:
            throw ApiError(reply.error.toStdString());
    }
    ApiReply out;
    out.statusCode = reply.statusCode;
    out.reasonPhrase = std::move(reply.reasonPhrase);
    out.body = std::move(reply.body);
    out.streamed = reply.streamed;
    co_return out;
}
}  // namespace

QCoro::Task<ApiReply> API::send(ApiRequest request) {
    QUrl url(request.url);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ApiError(("Invalid engine address: " + request.url).toStdString());
    if (request.cancellable && !request.cancelWith) throw ApiError("The request was cancelled before it was sent");
    const std::chrono::milliseconds stallLimit = request.stallTimeout.value_or(stallTimeout());
    // Requests that may wait for the head without limit (listings, remote changes) get the long total limit.
    const std::chrono::milliseconds totalLimit =
        request.totalTimeout.value_or(request.headTimeout ? totalTimeout() : longTotalTimeout());
    // Listings made many at once go to the engine on this machine through the plain client.
    if (request.clientLane > 0 && direct_http::suits(url))
        co_return co_await sendDirect(std::move(request), std::move(url), stallLimit, totalLimit);
    QNetworkRequest req(url);
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
    QNetworkAccessManager* client = getHttpClient(request.disableSSLVerification, request.clientLane);
    QNetworkReply* reply = client->sendCustomRequest(req, request.method, request.body);
    QPointer<QNetworkReply> guard(reply);
    // A reply still queued in the client is dropped unsent; one under way closes its connection.
    if (request.cancellable)
        QObject::connect(request.cancelWith.data(), &QObject::destroyed, reply, [guard] {
            if (guard && !guard->isFinished()) guard->abort();
        });
    // Frees the reply when this request is done with it; an abandoned reply is freed when it ends.
    auto release = [guard] {
        if (!guard) return;
        if (guard->isFinished()) guard->deleteLater();
        else QObject::connect(guard.data(), &QNetworkReply::finished, guard.data(), &QObject::deleteLater);
    };

    auto* reader = new ReplyReader(reply, request.headTimeout, stallLimit, totalLimit, request.bodySink);
    reader->setParent(reply);
    if (reader->outcome() == ReplyReader::Outcome::pending) co_await qCoro(reader, &ReplyReader::done);
    if (!guard) throw ApiError("The reply was lost");
    switch (reader->outcome()) {
        case ReplyReader::Outcome::headTimeout:
            release();
            throw headTimedOut(request);
        case ReplyReader::Outcome::stalled:
            // Nothing more will be read from it: the connection is closed rather than held for ever.
            reply->abort();
            release();
            throw replyStalled(request, stallLimit);
        case ReplyReader::Outcome::tooLong:
            reply->abort();
            release();
            throw replyTooLong(request, totalLimit);
        case ReplyReader::Outcome::pending:
        case ReplyReader::Outcome::finished:
            break;
    }
    release();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw ApiError(reply->errorString().toStdString(), errorKind(reply->error()));
    ApiReply out;
    out.statusCode = status.toInt();
    out.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    out.body = reader->takeBody();
    out.streamed = reader->streamed();
    if (out.statusCode == 200 && reply->error() != QNetworkReply::NoError &&
        reply->error() < QNetworkReply::ContentAccessDenied)
        throw ApiError(reply->errorString().toStdString());
    co_return out;
}

std::chrono::milliseconds API::headTimeout() { return g_headTimeout; }
void API::setHeadTimeoutForTests(std::chrono::milliseconds timeout) { g_headTimeout = timeout; }
std::chrono::milliseconds API::stallTimeout() { return g_stallTimeout; }
void API::setStallTimeoutForTests(std::chrono::milliseconds timeout) { g_stallTimeout = timeout; }
std::chrono::milliseconds API::totalTimeout() { return g_totalTimeout; }
std::chrono::milliseconds API::longTotalTimeout() { return g_longTotalTimeout; }
void API::setTotalTimeoutsForTests(std::chrono::milliseconds total, std::chrono::milliseconds longTotal) {
    g_totalTimeout = total;
    g_longTotalTimeout = longTotal;
}

qsizetype API::largeReplyBytes() { return g_largeReplyBytes; }
void API::setLargeReplyBytesForTests(qsizetype bytes) { g_largeReplyBytes = bytes; }

QCoro::Task<void> API::runDecoding(qsizetype bodySize, std::function<void()> work) {
    if (bodySize < largeReplyBytes()) {
        work();
        co_return;
    }
    auto error = std::make_shared<std::exception_ptr>();
    QFuture<void> done = QtConcurrent::run([work = std::move(work), error] {
        try {
            work();
        } catch (...) {
            *error = std::current_exception();
        }
    });
    co_await done;
    if (*error) std::rethrow_exception(*error);
}

std::function<bool(const QString&)> API::isDropboxBusinessHook;

#include "api.moc"
