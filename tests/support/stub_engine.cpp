/*
 * Answers HTTP requests on a loopback port with scripted responses, over plain TCP or TLS. Each
 * accepted socket collects bytes in its own buffer until a whole request is there; the request is
 * then parsed, recorded and matched by path to a handler, a fixed response or a 404. All of this
 * runs on the event loop of the stub's thread, so a client in the same thread must keep that loop
 * running while it waits. Delays are timers, so other connections are served in the meantime.
 */
#include "support/stub_engine.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

#include "controller/connection_controller.h"

namespace test_support {

namespace {
// A code not listed gets a placeholder, e.g. "HTTP/1.1 503 Status"; clients go by the number.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}
}  // namespace

namespace {
// A self-signed certificate and its key for 127.0.0.1, made with the openssl command in a temporary folder.
QSslConfiguration selfSignedConfiguration() {
    // The folder and both files are removed on return, so the key and certificate are read into
    // memory before that.
    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("cannot make a temporary folder");
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key unencrypted, so QSslKey can read it without a passphrase. The
    // subjectAltName entry is what clients compare with the IP address they connect to.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // waitForFinished() also returns false when the command could not be started, so a missing
    // openssl ends here too.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        throw std::runtime_error("openssl could not make a certificate: " + openssl.readAll().toStdString());
    QFile keyFile(key);
    QFile certFile(cert);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the certificate made by openssl");
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    // On the server side this means that the client is not asked for a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}
}  // namespace

StubEngine::StubEngine(Transport transport) : tls_(transport == Transport::tls) {
    if (tls_) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(selfSignedConfiguration());
        // QSslServer queues a socket only after its handshake. newConnection comes earlier, when
        // nextPendingConnection() would still have nothing to give.
        connect(server.get(), &QSslServer::pendingConnectionAvailable, this, &StubEngine::onNewConnection);
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
        connect(server_.get(), &QTcpServer::newConnection, this, &StubEngine::onNewConnection);
    }
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the stub engine cannot listen");
}

// Ends the listening only; accepted sockets are children of this object and are deleted with it.
StubEngine::~StubEngine() { server_->close(); }

QList<StubRequest> StubEngine::requestsTo(const QByteArray& endpoint) const {
    QList<StubRequest> out;
    for (const auto& r : requests_)
        if (r.path == endpoint) out << r;
    return out;
}

ConnectionRef StubEngine::connection(const QString& user, const QString& password, bool useAccount) const {
    auto c = std::make_shared<ConnectionInfo>();
    c->displayName = QStringLiteral("Stub engine");
    c->remoteAddress = url();
    c->userName = user;
    c->password = password;
    c->useAccount = useAccount;
    c->resetControllers();
    return c;
}

void StubEngine::select() const { ConnectionController::instance().setSelectedForTests(connection()); }

void StubEngine::onNewConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // The lambda shares ownership of the buffer, so a half-received request survives from one
        // readyRead to the next.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // One read may bring several requests, or part of one; the loop takes out each
            // complete request and leaves the rest.
            for (;;) {
                const int headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0) return;
                StubRequest req;
                const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
                // "POST /core/version HTTP/1.1" gives the method "POST" and the path
                // "core/version". value() yields an empty string for a missing part.
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                req.method = first.value(0);
                req.path = first.value(1).mid(1);
                qsizetype length = 0;
                for (int i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const int colon = line.indexOf(':');
                    if (colon <= 0) continue;
                    const QByteArray name = line.left(colon).trimmed().toLower();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    req.headers[name] = value;
                    if (name == "content-length") length = value.toLongLong();
                }
                // With headEnd 120 and a Content-Length of 30, the request is whole at 154 bytes.
                // Until then nothing is removed, and the head is parsed again when more arrives.
                if (buffer->size() < headEnd + 4 + length) return;
                req.body = buffer->mid(headEnd + 4, length);
                buffer->remove(0, headEnd + 4 + length);
                // Recorded before the answer is chosen, so a handler already finds its own request
                // in the list, and unanswered requests are listed too.
                requests_ << req;

                StubResponse resp;
                // A handler wins over a fixed response for the same endpoint, whichever was set
                // first.
                if (auto h = handlers_.find(req.path); h != handlers_.end()) resp = h.value()(req);
                else if (auto f = fixed_.find(req.path); f != fixed_.end()) resp = f.value();
                else resp = StubResponse{404, "{\"error\":\"couldn't find method\"}"};
                if (resp.neverAnswer) return;

                // The socket may be deleted before a delayed answer is due; the guard is then null
                // and nothing is written.
                QPointer<QTcpSocket> guard(socket);
                auto sendAll = [guard, resp] {
                    if (!guard) return;
                    QByteArray head = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + reasonPhrase(resp.status) +
                                      "\r\nContent-Type: " + resp.contentType +
                                      "\r\nContent-Length: " + QByteArray::number(resp.body.size()) + "\r\n\r\n";
                    guard->write(head);
                    if (resp.bodyStopsAfter >= 0) {
                        guard->write(resp.body.left(resp.bodyStopsAfter));
                        return;
                    }
                    const int chunks = std::max(1, resp.bodyChunks);
                    // Rounded up so that the pieces cover the whole body: 10 bytes in 4 chunks
                    // give a step of 3 and pieces of 3, 3, 3 and 1.
                    const qsizetype step = (resp.body.size() + chunks - 1) / chunks;
                    if (resp.bodyChunkDelayMs <= 0 || chunks == 1) {
                        guard->write(resp.body);
                        return;
                    }
                    for (int i = 0; i < chunks; ++i) {
                        // All timers start together, so the factor i + 1 spaces them: a delay of
                        // 100 sends at 100, 200 and 300 ms after the head. As their context, the
                        // socket cancels them when it is deleted.
                        QTimer::singleShot(resp.bodyChunkDelayMs * (i + 1), guard.data(), [guard, resp, i, step] {
                            if (guard) guard->write(resp.body.mid(i * step, step));
                        });
                    }
                };
                if (resp.headDelayMs > 0) QTimer::singleShot(resp.headDelayMs, this, sendAll);
                else sendAll();
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

}  // namespace test_support
