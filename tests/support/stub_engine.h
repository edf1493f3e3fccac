#pragma once
// A loopback HTTP server that plays an engine that misbehaves: any status, a body that is not JSON, headers
// that come late or never. Each endpoint ("core/version") gets a scripted answer; requests are recorded.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <memory>

#include "model/connection_info.h"

namespace test_support {

struct StubRequest {
    QByteArray method;
    QByteArray path;  // without the leading "/"
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

struct StubResponse {
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    int headDelayMs = 0;     // wait before the status line
    bool neverAnswer = false;  // keep the connection open and send nothing
    // Send the body in pieces, one every bodyChunkDelayMs (0: at once).
    int bodyChunks = 1;
    int bodyChunkDelayMs = 0;
    // Send only this many bytes of the body (the head announces all of it) and then nothing more, keeping the
    // connection open: a body that stops arriving. -1: the whole body.
    qsizetype bodyStopsAfter = -1;
};

class StubEngine : public QObject {
    Q_OBJECT
public:
    // tls: HTTPS with a self-signed certificate for 127.0.0.1 made for this stub (needs the openssl command).
    enum class Transport { plain, tls };
    explicit StubEngine(Transport transport = Transport::plain);
    ~StubEngine() override;

    int port() const { return server_->serverPort(); }
    QString url() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
    }

    // The answer for an endpoint; an endpoint without one answers 404.
    void on(const QByteArray& endpoint, StubResponse response) { fixed_[endpoint] = std::move(response); }
    // An answer computed from the request.
    void on(const QByteArray& endpoint, std::function<StubResponse(const StubRequest&)> handler) {
        handlers_[endpoint] = std::move(handler);
    }

    const QList<StubRequest>& requests() const { return requests_; }
    QList<StubRequest> requestsTo(const QByteArray& endpoint) const;

    // A connection to this stub (with or without an account).
    ConnectionRef connection(const QString& user = QStringLiteral("user"),
                             const QString& password = QStringLiteral("pass"), bool useAccount = true) const;
    // Makes it the selected connection of the process (without the selection steps).
    void select() const;

private:
    void onNewConnection();
    void handle(class QTcpSocket* socket);

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QHash<QByteArray, StubResponse> fixed_;
    QHash<QByteArray, std::function<StubResponse(const StubRequest&)>> handlers_;
    QList<StubRequest> requests_;
};

}  // namespace test_support
