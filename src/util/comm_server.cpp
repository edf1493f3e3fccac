#include "util/comm_server.h"

#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "base/task.h"
#include "platform/preference_store.h"
#include "util/dprint.h"
#include "util/instance_message.h"

namespace {
// Whether the n-th of a run of like events is told: the first, the tenth, the hundredth and every thousandth,
// so that a flood neither fills the log nor grows with it.
bool commServerTellsCount(int n) { return n == 1 || n == 10 || n == 100 || n % 1000 == 0; }
}  // namespace

CommServer::CommServer(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    clock_.start();
    sweep_ = new QTimer(this);
    sweep_->setInterval(std::max<qint64>(50, options_.unauthenticatedTimeout.count() / 4));
    connect(sweep_, &QTimer::timeout, this, &CommServer::sweepUnauthenticated);
}

void CommServer::sweepUnauthenticated() {
    const qint64 now = clock_.elapsed();
    QList<int> late;
    for (auto it = clients_.cbegin(); it != clients_.cend(); ++it)
        if (!it->windowId && !it->dropped && now - it->connectedAtMs >= options_.unauthenticatedTimeout.count()) late << it.key();
    for (int id : late) dropClient(id);
    if (unauthenticatedCount() == 0) sweep_->stop();
}

void CommServer::noteDroppedWithoutKey() {
    ++droppedWithoutKey_;
    if (commServerTellsCount(droppedWithoutKey_))
        dprint::appLogInfo(QStringLiteral("Connections without a key that ended: %1 so far").arg(droppedWithoutKey_));
}

CommServer::~CommServer() {
    // Nobody is left to answer: the waiters hear "unknown".
    for (auto& pending : pending_) pending->complete(QStringLiteral("unknown"));
    for (const PrefixedQuestion& q : questions_) q.completion->complete(std::nullopt);
}

QCoro::Task<void> CommServer::start() {
    bindWithRetry(options_.port, kBindAttempts);
    const int bound = port();
    dprint::appLogDebug(QStringLiteral("Main window started on port %1").arg(bound));
    if (options_.preferences) options_.preferences->setInt(QStringLiteral("serverPort"), bound);
    co_return;
}

int CommServer::port() const { return server_ && server_->isListening() ? server_->serverPort() : 0; }

bool CommServer::isListening() const { return server_ && server_->isListening(); }

void CommServer::close() {
    if (server_) server_->close();
    for (ChildWindow& child : clients_) {
        if (!child.socket) continue;
        child.socket->disconnect(this);
        child.socket->abort();
    }
}

void CommServer::bindWithRetry(int port, int attemptsLeft) {
    for (;;) {
        auto* server = new QTcpServer(this);
        if (server->listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
            server_ = server;
            connect(server_, &QTcpServer::newConnection, this, &CommServer::onNewConnection);
            return;
        }
        const auto error = server->serverError();
        const QString text = server->errorString();
        delete server;
        if (error != QAbstractSocket::AddressInUseError) throw std::runtime_error(text.toStdString());
        if (attemptsLeft < 1) {
            const QString message = QStringLiteral("Failed to find a free port after multiple attempts.");
            dprint::appLogError(message);
            throw std::runtime_error(message.toStdString());
        }
        ++port;
        --attemptsLeft;
    }
}

void CommServer::onNewConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Connections that never authenticate cannot lock out a real window: the oldest of them makes room.
        if (unauthenticatedCount() >= options_.maxUnauthenticated) {
            for (auto it = clients_.begin(); it != clients_.end(); ++it) {
                if (it->windowId || it->dropped) continue;
                ++evicted_;
                // Told at the first time and then at every tenfold, not for each reconnection of a flood.
                if (commServerTellsCount(evicted_))
                    dprint::appLogWarning(QStringLiteral("Too many connections without a key: the oldest is closed "
                                                         "(%1 so far)")
                                              .arg(evicted_));
                dropClient(it.key());
                break;
            }
        }
        const int id = nextClientId_++;
        socket->setParent(this);
        // Until it authenticates, the connection holds no more than a message and a bit, and it is not logged:
        // "Child connected" is told when it has authenticated.
        socket->setReadBufferSize(options_.unauthenticatedLineLimit + 1);
        ChildWindow child{socket, std::nullopt, {}};
        child.connectedAtMs = clock_.elapsed();
        clients_.insert(id, child);
        if (!sweep_->isActive()) sweep_->start();
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        auto drop = [this, id] { task::startDetached(disconnectClient(id), "instance socket: remove client"); };
        connect(socket, &QTcpSocket::disconnected, this, drop);
        connect(socket, &QTcpSocket::errorOccurred, this, drop);
        // Bytes may already be waiting.
        if (socket->bytesAvailable() > 0) onReadyRead(id);
    }
}

int CommServer::unauthenticatedCount() const {
    int count = 0;
    for (const ChildWindow& child : clients_)
        if (!child.windowId && !child.dropped) ++count;
    return count;
}

// Closes the connection at once, without writing anything more to it.
void CommServer::dropClient(int clientId) {
    auto it = clients_.find(clientId);
    if (it == clients_.end()) return;
    it->dropped = true;
    if (it->socket) it->socket->abort();
    task::startDetached(disconnectClient(clientId), "instance socket: remove client");
}

void CommServer::onReadyRead(int clientId) {
    auto it = clients_.find(clientId);
    if (it == clients_.end() || !it->socket) return;
    it->buffer += it->socket->readAll();
    // Before authentication, one message at a time and each within the limit.
    while (!it->windowId) {
        const qsizetype end = it->buffer.indexOf('\n');
        const qsizetype length = end < 0 ? it->buffer.size() : end;
        if (length > options_.unauthenticatedLineLimit) {
            dropClient(clientId);
            return;
        }
        if (end < 0) return;
        const QString text = QString::fromUtf8(it->buffer.left(end)).trimmed();
        it->buffer.remove(0, end + 1);
        if (!text.isEmpty()) handleClientData(clientId, text);
        it = clients_.find(clientId);
        // A message can remove the client (failed authentication).
        if (it == clients_.end() || !it->socket) return;
        // Authenticated: a read takes at most one chunk, so that a flood is handled a chunk per event.
        if (it->windowId) it->socket->setReadBufferSize(options_.messageLimit + 1);
    }
    const QStringList messages = instance_message::takeMessages(it->buffer);
    if (it->buffer.size() > options_.messageLimit) {
        dprint::appLogWarning(QStringLiteral("Child window %1 sent an overlong message: its connection is closed")
                                  .arg(it->windowId.value_or(-1)));
        dropClient(clientId);
        return;
    }
    for (const QString& text : messages) {
        // A message can remove the client (failed authentication).
        if (!clients_.contains(clientId)) return;
        handleClientData(clientId, text);
    }
}

void CommServer::handleClientData(int clientId, const QString& text) {
    for (auto it = questions_.find(clientId); it != questions_.end() && it.key() == clientId; ++it) {
        if (!text.startsWith(it->prefix + QLatin1Char(':'))) continue;
        const auto completion = it->completion;
        const QString rest = text.mid(it->prefix.size() + 1);
        questions_.erase(it);
        completion->complete(rest);
        return;
    }
    // A window's own request is never the answer to a question of ours.
    // Nor is a late answer to a question that timed out.
    const bool windowsRequest = text == QLatin1String("restart_engine") ||
                                text == QLatin1String("visible_window_count") ||
                                text.startsWith(QLatin1String("child_closing:")) ||
                                text.startsWith(QLatin1String("running_transfers:")) ||
                                text.startsWith(QLatin1String("jobs_stopped:"));
    if (auto pending = pending_.find(clientId); pending != pending_.end() && !windowsRequest) {
        auto completion = *pending;
        pending_.erase(pending);
        completion->complete(text);
        return;
    }
    ChildWindow& child = clients_[clientId];
    if (!child.windowId) {
        handleHandshake(clientId, child, text);
        return;
    }
    if (text.startsWith(QLatin1String("child_closing:"))) {
        bool isNumber = false;
        const int number = text.mid(14).trimmed().toInt(&isNumber);
        // Logged once per connection: a window closes once.
        if (isNumber && !child.closingLogged) dprint::appLogInfo(QStringLiteral("Child window %1 is closing").arg(number));
        child.closingLogged = true;
        return;
    }
    if (text == QLatin1String("restart_engine")) {
        task::startDetached(answerRestart(clientId), "instance socket: engine restart for a window");
        return;
    }
    if (text == QLatin1String("visible_window_count")) {
        const bool mainVisible = options_.isMainWindowVisible && options_.isMainWindowVisible();
        const int count = static_cast<int>(getClients().size()) + (mainVisible ? 1 : 0);
        writeTo(child, QString::number(count));
        return;
    }
    if (!child.unexpectedLogged) {
        // Once per connection and cut short, so that a window that floods the socket does not flood the log.
        child.unexpectedLogged = true;
        dprint::appLogInfo(QStringLiteral("Unexpected message from child window %1: %2")
                               .arg(clientId)
                               .arg(instance_message::loggable(text)));
    }
}

void CommServer::handleHandshake(int clientId, ChildWindow& child, const QString& text) {
    using namespace instance_message;
    if (text.startsWith(kHelloPrefix) && child.mainNonce.isEmpty() && isNonce(text.mid(kHelloPrefix.size()))) {
        child.peerNonce = text.mid(kHelloPrefix.size());
        child.mainNonce = randomToken();
        writeTo(child, kNoncePrefix + child.mainNonce);
        return;
    }
    if (text.startsWith(kAuthKeyPrefix)) {
        const QStringList parts = text.split(QLatin1Char(':'));
        bool isNumber = false;
        const int windowId = parts.size() == 3 ? parts[1].toInt(&isNumber) : 0;
        const QString key = options_.authKey ? options_.authKey() : QString();
        if (parts.size() != 3 || !isNumber || key.isEmpty() || child.mainNonce.isEmpty() ||
            !sameProof(parts[2], proof(key, Prover::furtherWindow, windowId, child.peerNonce, child.mainNonce)))
            return refuseProof(clientId, child);
        child.windowId = windowId;
        // The window proved itself: the main instance proves itself in turn, before any order of it follows.
        writeTo(child, kActivatedPrefix + proof(key, Prover::mainInstance, windowId, child.peerNonce, child.mainNonce));
        dprint::appLogInfo(QStringLiteral("Child connected: %1").arg(clientId));
        emit clientAuthenticated(clientId, windowId);
        return;
    }
    if (text.startsWith(kActivatePrefix)) {
        const QString secret = options_.activationSecret ? options_.activationSecret() : QString();
        if (secret.isEmpty() || child.mainNonce.isEmpty() ||
            !sameProof(text.mid(kActivatePrefix.size()),
                       proof(secret, Prover::secondStart, 0, child.peerNonce, child.mainNonce)))
            return refuseProof(clientId, child);
        writeTo(child, kActivatedPrefix + proof(secret, Prover::mainInstance, 0, child.peerNonce, child.mainNonce));
        // The second start has what it came for: its connection closes once the answer is out.
        task::startDetached(disconnectClient(clientId), "instance socket: remove client");
        dprint::appLogDebug(QStringLiteral("Activate app"));
        if (options_.showMainWindow) options_.showMainWindow();
        broadcastMessage(QStringLiteral("show_window"));
        return;
    }
    // Nothing else does anything before a proof. Logged once per connection, and connections without a key
    // share one count, so that a peer that reconnects for each message is no flood either.
    if (child.unexpectedLogged) return;
    child.unexpectedLogged = true;
    if (const int n = ++unexpectedWithoutKey_; commServerTellsCount(n))
        dprint::appLogInfo(QStringLiteral("Unexpected message from child window %1: %2").arg(clientId).arg(loggable(text)) +
                           (n > 1 ? QStringLiteral(" (%1 connections without a key so far)").arg(n) : QString()));
}

// A proof that does not hold (or none where one was due): "auth_failed", and the connection is removed.
void CommServer::refuseProof(int clientId, ChildWindow& child) {
    // A flood of wrong proofs is told at the first and then at every tenfold.
    ++failedAuthentications_;
    if (const int n = failedAuthentications_; commServerTellsCount(n))
        dprint::appLogError(QStringLiteral("Child window %1 failed authentication").arg(clientId) +
                            (n > 1 ? QStringLiteral(" (%1 so far)").arg(n) : QString()));
    writeTo(child, QStringLiteral("auth_failed"));
    task::startDetached(disconnectClient(clientId), "instance socket: remove client");
}

bool CommServer::writeTo(ChildWindow& child, const QString& text, QString* error) {
    if (!child.socket || child.socket->state() != QAbstractSocket::ConnectedState) {
        if (error) *error = QStringLiteral("not connected");
        return false;
    }
    const QByteArray bytes = instance_message::encode(text);
    if (child.socket->write(bytes) != bytes.size()) {
        if (error) *error = child.socket->errorString();
        return false;
    }
    child.socket->flush();
    return true;
}

void CommServer::broadcastMessage(const QString& text) {
    QList<int> failed;
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (!it->windowId) continue;
        QString error;
        if (!writeTo(*it, text, &error)) {
            dprint::appLogError(QStringLiteral("Error sending to child window %1: %2").arg(it.key()).arg(error));
            failed << it.key();
        }
    }
    for (int id : failed) task::startDetached(disconnectClient(id), "instance socket: remove client");
}

void CommServer::sendMessageToClient(int clientId, const QString& text) {
    auto it = clients_.find(clientId);
    if (it == clients_.end() || !it->windowId) return;
    writeTo(*it, text);
}

QCoro::Task<QString> CommServer::sendMessageAndReceiveResponse(int clientId) {
    auto it = clients_.find(clientId);
    if (it == clients_.end() || !it->windowId)
        throw std::runtime_error(QStringLiteral("Client %1 not found").arg(clientId).toStdString());
    if (pending_.contains(clientId))
        throw std::runtime_error(
            QStringLiteral("A pending response already exists for client %1").arg(clientId).toStdString());
    auto completion = std::make_shared<Completion<QString>>();
    pending_.insert(clientId, completion);
    writeTo(*it, QStringLiteral("has_jobs_running"));
    QTimer::singleShot(options_.answerTimeout, this, [this, clientId, completion] {
        if (pending_.value(clientId) == completion) finishPending(clientId, QStringLiteral("unknown"));
    });
    co_return co_await completion->wait();
}

QCoro::Task<void> CommServer::answerRestart(int clientId) {
    QPointer<CommServer> self(this);
    dprint::appLogInfo(QStringLiteral("Child window %1 asks for an engine restart").arg(clientId));
    QString outcome = QStringLiteral("refused");
    if (options_.restartEngine) {
        const std::function<QCoro::Task<QString>()> restart = options_.restartEngine;
        outcome = co_await restart();
    }
    if (!self) co_return;
    sendMessageToClient(clientId, QStringLiteral("restart_engine:") + outcome);
}

QCoro::Task<std::optional<QString>> CommServer::request(int clientId, QString message, QString answerPrefix,
                                                        std::chrono::milliseconds timeout) {
    auto it = clients_.find(clientId);
    if (it == clients_.end() || !it->windowId) co_return std::nullopt;
    auto completion = std::make_shared<Completion<std::optional<QString>>>();
    questions_.insert(clientId, PrefixedQuestion{answerPrefix, completion});
    if (!writeTo(*it, message)) {
        finishQuestions(clientId);
        co_return std::nullopt;
    }
    QTimer::singleShot(timeout, this, [this, clientId, completion] {
        for (auto q = questions_.find(clientId); q != questions_.end() && q.key() == clientId; ++q) {
            if (q->completion != completion) continue;
            questions_.erase(q);
            break;
        }
        completion->complete(std::nullopt);
    });
    co_return co_await completion->wait();
}

void CommServer::finishQuestions(int clientId) {
    const QList<PrefixedQuestion> open = questions_.values(clientId);
    questions_.remove(clientId);
    for (const PrefixedQuestion& q : open) q.completion->complete(std::nullopt);
}

void CommServer::finishPending(int clientId, const QString& answer) {
    if (auto completion = pending_.take(clientId)) completion->complete(answer);
}

QList<int> CommServer::getClients() const {
    QList<int> ids;
    for (auto it = clients_.cbegin(); it != clients_.cend(); ++it)
        if (it->windowId) ids << it.key();
    return ids;
}

QCoro::Task<void> CommServer::disconnectClient(int clientId) {
    QPointer<CommServer> self(this);
    auto guard = co_await lock_.lock();
    if (!self) {
        guard.dismiss();
        co_return;
    }
    auto it = clients_.find(clientId);
    if (it == clients_.end()) co_return;
    ChildWindow child = *it;
    clients_.erase(it);
    // A window that is gone cannot answer: its open question ends as "unknown".
    finishPending(clientId, QStringLiteral("unknown"));
    finishQuestions(clientId);
    if (QTcpSocket* socket = child.socket) {
        socket->disconnect(this);
        // Whatever is still queued for it ("auth_failed") goes out before the connection closes.
        if (socket->state() == QAbstractSocket::ConnectedState) {
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
        } else {
            socket->deleteLater();
        }
    }
    if (child.windowId)
        dprint::appLogInfo(QStringLiteral("Child window %1 has been disconnected and removed.").arg(*child.windowId));
    else
        noteDroppedWithoutKey();
    emit clientRemoved(clientId);
}
