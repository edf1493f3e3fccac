#include "controller/api.h"

#include <QCoroSignal>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include "controller/connection_controller.h"

namespace {
std::chrono::milliseconds g_headTimeout{30000};

// Answers once: when the head of the reply came (or the reply ended), or when the wait ran out. The wait
// starts again when the request is actually sent, so a request queued behind others is not cut short.
class ReplyHeadWatcher : public QObject {
    Q_OBJECT
public:
    ReplyHeadWatcher(QNetworkReply* reply, std::optional<std::chrono::milliseconds> limit) {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { finish(false); });
        connect(reply, &QNetworkReply::finished, this, [this] { finish(false); });
        if (limit) {
            timer_.setSingleShot(true);
            timer_.setInterval(*limit);
            connect(&timer_, &QTimer::timeout, this, [this] { finish(true); });
            connect(reply, &QNetworkReply::requestSent, this, [this] { if (!done_) timer_.start(); });
            timer_.start();
        }
    }
    bool isDone() const { return done_; }
    bool timedOut() const { return timedOut_; }
signals:
    void done();

private:
    void finish(bool timedOut) {
        if (done_) return;
        done_ = true;
        timedOut_ = timedOut;
        timer_.stop();
        emit done();
    }
    QTimer timer_;
    bool done_ = false;
    bool timedOut_ = false;
};
}  // namespace

namespace {
ApiError::Kind errorKind(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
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

Json ApiReply::jsonObject() const {
    Json j = parseJson(body);
    if (!j.is_object()) throw Json::type_error::create(302, "the reply is not a JSON object", &j);
    return j;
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

QNetworkAccessManager* API::getHttpClient(std::optional<bool> disableSSLVerification) {
    bool lenient = false;
    if (disableSSLVerification) {
        lenient = *disableSSLVerification;
    } else if (ConnectionRef c = ConnectionController::instance().selected()) {
        lenient = c->disableSSLVerification;
    }
    // One client per certificate policy for the whole run: replies are independent of each other, and the
    // client keeps its loopback connections open between requests, which the job polls profit from.
    static QPointer<QNetworkAccessManager> strict;
    static QPointer<QNetworkAccessManager> accepting;
    QPointer<QNetworkAccessManager>& slot = lenient ? accepting : strict;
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

QCoro::Task<ApiReply> API::send(ApiRequest request) {
    QUrl url(request.url);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ApiError(("Invalid engine address: " + request.url).toStdString());
    QNetworkRequest req(url);
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
    QNetworkAccessManager* client = getHttpClient(request.disableSSLVerification);
    QNetworkReply* reply = client->sendCustomRequest(req, request.method, request.body);
    QPointer<QNetworkReply> guard(reply);
    // Frees the reply when this request is done with it; an abandoned reply is freed when it ends.
    auto release = [guard] {
        if (!guard) return;
        if (guard->isFinished()) guard->deleteLater();
        else QObject::connect(guard.data(), &QNetworkReply::finished, guard.data(), &QObject::deleteLater);
    };

    auto* watcher = new ReplyHeadWatcher(reply, request.headTimeout);
    watcher->setParent(reply);
    if (!watcher->isDone()) co_await qCoro(watcher, &ReplyHeadWatcher::done);
    if (!guard) throw ApiError("The reply was lost");
    if (watcher->timedOut()) {
        release();
        const auto ms = request.headTimeout ? request.headTimeout->count() : 0;
        throw ApiError(QStringLiteral("Timed out after %1 ms waiting for the engine at %2")
                           .arg(QString::number(ms), request.url)
                           .toStdString(),
                       ApiError::Kind::timeout);
    }
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    if (!guard) throw ApiError("The reply was lost");
    release();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw ApiError(reply->errorString().toStdString(), errorKind(reply->error()));
    ApiReply out;
    out.statusCode = status.toInt();
    out.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    out.body = reply->readAll();
    if (out.statusCode == 200 && reply->error() != QNetworkReply::NoError &&
        reply->error() < QNetworkReply::ContentAccessDenied)
        throw ApiError(reply->errorString().toStdString());
    co_return out;
}

std::chrono::milliseconds API::headTimeout() { return g_headTimeout; }
void API::setHeadTimeoutForTests(std::chrono::milliseconds timeout) { g_headTimeout = timeout; }

std::function<bool(const QString&)> API::isDropboxBusinessHook;

#include "api.moc"
