#pragma once
// A plain HTTP/1.1 client for an engine on this machine, for the requests that are made many at once (folder
// listings). Each request runs on a thread of the client's own pool with a blocking socket, and connections are
// kept open between requests. Qt's network client spends several times more processor time on each request
// (a thread of its own that hands every reply on through a chain of events), which weighs when a comparison
// lists two thousand folders.
//
// It speaks only what the engine's remote control answers: a status line and headers, then a body of a given
// length, in chunks, or up to the end of the connection. The limits are those of API::send: how long the head
// may take, how long the body may go without a byte, and how long the whole reply may take.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class ApiBodySink;

namespace direct_http {

struct Request {
    QUrl url;  // http://<loopback address>:<port>/<endpoint>
    QByteArray method = "POST";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<std::chrono::milliseconds> headLimit;  // none: the head may take up to the total limit
    std::chrono::milliseconds stallLimit{30000};
    std::chrono::milliseconds totalLimit{300000};
    // Where the body of a successful reply goes once it is longer than the sink's fromBytes(); fed on the
    // client's thread, which waits while the sink has no room.
    std::shared_ptr<ApiBodySink> sink;
    // Set from any thread: the request ends within moments, its connection closed.
    std::shared_ptr<std::atomic<bool>> cancelled;
};

struct Reply {
    enum class Failure { none, refused, socket, headTimeout, stalled, tooLong, garbled, cancelled };
    Failure failure = Failure::none;
    QString error;  // what failed, in the system's words (with `failure`)
    int statusCode = 0;
    QByteArray reasonPhrase;
    QByteArray body;
    bool streamed = false;  // the body went to the sink
};

// Whether requests to `url` may go through this client: plain HTTP to a loopback address.
bool suits(const QUrl& url);

// Sends the request on a thread of the client's pool; the reply, or how it failed (never an exception).
QFuture<Reply> send(Request request);

}  // namespace direct_http
