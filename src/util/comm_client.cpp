/*
 * Keeps a further window connected to the main instance over TCP. connect opens a socket and
 * starts a handshake, and until the listener has proved itself every incoming message goes to that
 * handshake and sendMessage sends nothing. Afterwards handleServerMessage either completes one of
 * the two open questions or carries out an order. There is one current socket; disconnect drops it
 * with all state of the connection, and a failed or lost connection then goes through
 * retryConnection, which gives up after maxRetries attempts.
 */
#include "util/comm_client.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <stdexcept>

#include "base/json.h"
#include "base/task.h"
#include "util/common.h"
#include "util/dprint.h"
#include "util/instance_message.h"
#include "util/user_notice.h"

CommClient::CommClient(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

namespace {
constexpr std::chrono::milliseconds kConnectTimeout{5000};
}

// Waits for the connection or its failure (a refused connection ends at once, not at the time-out).
QCoro::Task<bool> CommClient::connectSocket(QTcpSocket* socket) {
    // The first of four events decides: connected, error, time-out or destruction of the socket.
    // The shared pointer keeps the completion alive for whichever handler comes last.
    auto done = std::make_shared<Completion<bool>>();
    // As a child of the socket, this context object ends the handlers and the timer together with
    // it.
    auto* watch = new QObject(socket);
    QObject::connect(socket, &QTcpSocket::connected, watch, [done] { done->complete(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, watch, [done] { done->complete(false); });
    QTimer::singleShot(kConnectTimeout, watch, [done] { done->complete(false); });
    // disconnect() can delete the socket during the wait; this handler then ends the wait instead
    // of leaving the coroutine suspended for good.
    QObject::connect(socket, &QObject::destroyed, [done] { done->complete(false); });
    const auto port = static_cast<quint16>(options_.port);
    // "localhost" means the loopback interface itself, without asking a resolver.
    if (options_.host == QLatin1String("localhost")) {
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    } else {
        socket->connectToHost(options_.host, port);
    }
    const bool ok = co_await done->wait();
    co_return ok;
}

// Coroutines that still wait for an answer are resumed with "no answer", since nothing could
// complete them later.
CommClient::~CommClient() {
    if (pending_) pending_->complete(QString());
    if (restartAnswer_) restartAnswer_->complete(std::nullopt);
    disconnect();
}

// An open TCP connection is not enough: until the listener has proved itself this stays false, and
// so no ordinary message leaves.
bool CommClient::isConnected() const {
    return socket_ && mainProved_ && socket_->state() == QAbstractSocket::ConnectedState;
}

// Starting anew drops the current connection and its open questions. The key is stored first,
// because later retries after a lost connection take it from key_.
QCoro::Task<void> CommClient::connect(std::optional<QString> key) {
    key_ = key;
    disconnect();
    // Without a key the handshake cannot succeed, so this path schedules no retry.
    if (!key || key->isEmpty()) {
        dprint::appLogError(QStringLiteral("This window has no key to prove itself to the main window: it does not connect"));
        co_return;
    }
    // The client or the socket may be destroyed during the wait, so both are watched and checked
    // before a member is touched.
    QPointer<CommClient> self(this);
    auto* socket = new QTcpSocket(this);
    socket_ = socket;
    QPointer<QTcpSocket> guard(socket);
    const bool ok = co_await connectSocket(socket);
    // Somebody disconnected or connected again meanwhile: that call owns what follows.
    if (!self || !guard || socket_ != guard) co_return;
    if (!ok) {
        // Read before disconnect() aborts the socket and gives it up for deletion.
        const QString error = socket->errorString();
        disconnect();
        dprint::appLogError(QStringLiteral("Failed to connect to server: %1").arg(error));
        retryConnection(key);
        co_return;
    }
    // Connected only now, so that a failure while connecting is reported once, through the result
    // above, and not by onConnectionLost as well. QObject:: is spelled out because the class has
    // its own connect and disconnect.
    QObject::connect(socket, &QTcpSocket::readyRead, this, &CommClient::onReadyRead);
    QObject::connect(socket, &QTcpSocket::disconnected, this, &CommClient::onConnectionLost);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, &CommClient::onConnectionLost);
    // Nothing but the handshake until the listener proved itself as the main instance.
    handshake_.emplace(*key, instance_message::Prover::furtherWindow, options_.windowId);
    // Handshake messages use writeRaw, since sendMessage stays silent until the proof is there.
    writeRaw(handshake_->hello());
    if (!handshakeTimer_) {
        handshakeTimer_ = new QTimer(this);
        handshakeTimer_->setSingleShot(true);
        QObject::connect(handshakeTimer_, &QTimer::timeout, this, [this] {
            // Limits how long a listener that accepts the connection but does not finish the
            // handshake can hold the client. The timer is created once and restarted for each
            // connection.
            if (socket_ && !mainProved_) refuseListener(QStringLiteral("no proof came in time"));
        });
    }
    handshakeTimer_->start(options_.handshakeTimeout);
    // Data that came before readyRead was connected has already had its signal, so it must be
    // picked up here.
    if (socket->bytesAvailable() > 0) onReadyRead();
}

void CommClient::writeRaw(const QString& text) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
    socket_->write(instance_message::encode(text));
    // Out to the system at once, so that a process that ends right after sending still delivers it.
    socket_->flush();
}

// Two messages are expected in order. The first brings the nonce and is answered with this
// window's proof; the second must hold the main instance's proof. Anything else closes the
// connection.
void CommClient::handleHandshake(const QString& text) {
    if (!proofSent_) {
        const std::optional<QString> answer = handshake_ ? handshake_->answer(text) : std::nullopt;
        if (!answer) return refuseListener(QStringLiteral("it sent no nonce"));
        proofSent_ = true;
        writeRaw(*answer);
        return;
    }
    if (!handshake_->provesMain(text)) return refuseListener(QStringLiteral("its proof does not hold"));
    // Set before connected() is emitted, so that a slot can send at once.
    mainProved_ = true;
    handshakeTimer_->stop();
    dprint::appLogInfo(QStringLiteral("Connected to main window at %1:%2").arg(options_.host).arg(options_.port));
    emit connected();
}

// A refused listener is treated like a failed connection: the same key is tried again after the
// interval, and the attempt counts towards the limit.
void CommClient::refuseListener(const QString& why) {
    dprint::appLogError(QStringLiteral("What listens on %1:%2 did not prove itself as the main window (%3): the "
                                       "connection is closed")
                            .arg(options_.host)
                            .arg(options_.port)
                            .arg(why));
    disconnect();
    retryConnection(key_);
}

// At most one retry waits at a time, so several failure reports in a row use up one attempt. Once
// attempts_ has reached maxRetries, the next failure shows the alert, calls onGaveUp and emits
// gaveUp instead of scheduling.
void CommClient::retryConnection(std::optional<QString> key) {
    if (retryScheduled_) return;
    if (attempts_ >= maxRetries) {
        dprint::appLogError(
            QStringLiteral("Failed to connect to the main window after %1 attempts").arg(maxRetries));
        dlg_util::showAlert(nullptr, QStringLiteral("Error"),
                            QStringLiteral("Failed to connect to the main window. Please restart the application."));
        if (options_.onGaveUp) options_.onGaveUp();
        emit gaveUp();
        return;
    }
    ++attempts_;
    dprint::appLogWarning(QStringLiteral("Retrying connection to main window in %1 seconds... (Attempt %2/%3)")
                              .arg(options_.retryInterval.count() / 1000)
                              .arg(attempts_)
                              .arg(maxRetries));
    retryScheduled_ = true;
    retryKey_ = key;
    if (!retryTimer_) {
        retryTimer_ = new QTimer(this);
        retryTimer_->setSingleShot(true);
        QObject::connect(retryTimer_, &QTimer::timeout, this, &CommClient::runRetry);
    }
    retryTimer_->start(options_.retryInterval);
}

// The flag is cleared first; otherwise a failure of this attempt could not schedule the next one.
void CommClient::runRetry() {
    retryScheduled_ = false;
    task::startDetached(connect(retryKey_), "instance socket: reconnect");
}

// Runs the waiting retry without the interval; false means that none was waiting. The timer is
// stopped so that it does not start a second one.
bool CommClient::retryNowForTests() {
    if (!retryScheduled_) return false;
    retryTimer_->stop();
    runRetry();
    return true;
}

// One loss can raise both errorOccurred and disconnected. The first call clears socket_, so the
// second returns here and the loss costs one attempt.
void CommClient::onConnectionLost() {
    if (!socket_) return;
    disconnect();
    retryConnection(key_);
}

// Without a proved connection the text is dropped, not queued.
void CommClient::sendMessage(const QString& text) {
    if (isConnected()) writeRaw(text);
}

// Asks for the number of visible windows. Only one such question may be open, because its answer
// carries no prefix to tell it from another. The result is an empty string when the connection
// ends first. After the wait no member is touched, so the client may be gone by then.
QCoro::Task<QString> CommClient::sendMessageAndReceiveResponse() {
    if (pending_) throw std::runtime_error("A pending response already exists");
    if (!isConnected()) throw std::runtime_error("Not connected to the main window");
    auto completion = std::make_shared<Completion<QString>>();
    pending_ = completion;
    sendMessage(QStringLiteral("visible_window_count"));
    co_return co_await completion->wait();
}

// A newer question replaces the older one, whose caller gets nullopt. The same value means that
// there was no connection or that it was lost before the answer.
QCoro::Task<std::optional<QString>> CommClient::askEngineRestart() {
    if (!isConnected()) co_return std::nullopt;
    if (restartAnswer_) restartAnswer_->complete(std::nullopt);
    auto completion = std::make_shared<Completion<std::optional<QString>>>();
    restartAnswer_ = completion;
    sendMessage(QStringLiteral("restart_engine"));
    co_return co_await completion->wait();
}

// Sends the names as a JSON array, such as running_transfers:["a","b"], or "unknown" when there is
// no root state or no callback. An empty list is sent as [], which is a different answer.
QCoro::Task<void> CommClient::answerRunningTransfers() {
    QPointer<CommClient> self(this);
    const QPointer<StateScope> scope(rootState_);
    QString answer = QStringLiteral("unknown");
    if (scope && options_.runningTransfers) {
        // A local copy, so that the callable outlives the wait even if the client and its options
        // do not.
        const std::function<QCoro::Task<QStringList>(StateScope&)> names = options_.runningTransfers;
        const QStringList list = co_await names(*scope);
        Json array = Json::array();
        for (const QString& name : list) array.push_back(name.toStdString());
        answer = QString::fromStdString(array.dump());
    }
    if (self) sendMessage(QStringLiteral("running_transfers:") + answer);
}

// An answer is sent even when nothing could be asked to stop; the part after the colon is then
// empty.
QCoro::Task<void> CommClient::answerStopJobs() {
    QPointer<CommClient> self(this);
    const QPointer<StateScope> scope(rootState_);
    QString answer;
    if (scope && options_.stopJobs) {
        const std::function<QCoro::Task<QString>(StateScope&)> stop = options_.stopJobs;
        answer = co_await stop(*scope);
    }
    if (self) sendMessage(QStringLiteral("jobs_stopped:") + answer);
}

void CommClient::disconnect() {
    // An open question cannot be answered over a connection that is gone.
    if (auto pending = std::exchange(pending_, nullptr)) pending->complete(QString());
    if (auto restart = std::exchange(restartAnswer_, nullptr)) restart->complete(std::nullopt);
    buffer_.clear();
    unexpectedLogged_ = false;
    handshake_.reset();
    mainProved_ = false;
    proofSent_ = false;
    if (handshakeTimer_) handshakeTimer_->stop();
    if (QTcpSocket* socket = socket_.data()) {
        // Cleared before abort(), so that handlers reached from it see no current socket. Deletion
        // is deferred because this can run inside one of the socket's own signals, for example
        // from onReadyRead.
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// TCP may split or join messages, so bytes collect in buffer_ across reads.
void CommClient::onReadyRead() {
    if (!socket_) return;
    buffer_ += socket_->readAll();
    for (const QString& text : instance_message::takeMessages(buffer_)) {
        handleServerMessage(text);
        // A message can end the connection, as "terminate" or a failed proof does; what else
        // arrived with it is then not handled.
        if (!socket_) return;
    }
}

// The order of the checks matters: handshake first, then the prefixed restart answer, then the
// answer to the open question, and orders last.
void CommClient::handleServerMessage(const QString& text) {
    if (!mainProved_) return handleHandshake(text);
    dprint::appLogInfo(QStringLiteral("Received from main window: %1").arg(instance_message::loggable(text)));
    if (restartAnswer_ && text.startsWith(QLatin1String("restart_engine:"))) {
        // 15 is the length of "restart_engine:", so "restart_engine:x" completes with "x".
        std::exchange(restartAnswer_, nullptr)->complete(text.mid(15));
        return;
    }
    // The main instance's own questions and orders are never the answer to ours.
    const bool order = text == QLatin1String("has_jobs_running") ||
                       text == QLatin1String("running_transfers") || text == QLatin1String("stop_jobs") ||
                       text == QLatin1String("engine_restarted") || text == QLatin1String("terminate") ||
                       text == QLatin1String("show_window") || text == QLatin1String("auth_failed") ||
                       text.startsWith(QLatin1String("restart_engine:"));
    // With a question open, "2" becomes its answer while "show_window" is still carried out below.
    // A restart answer that nobody waits for counts as an order too, so it is not mistaken for the
    // window count.
    if (pending_ && !order) {
        std::exchange(pending_, nullptr)->complete(text);
        return;
    }
    if (text == QLatin1String("has_jobs_running")) {
        // "unknown" means that there is no root state to ask; with one but without a callback the
        // answer is "no".
        QString answer = QStringLiteral("unknown");
        if (StateScope* scope = rootState_.data()) {
            const bool running = options_.hasJobsRunning && options_.hasJobsRunning(*scope);
            answer = running ? QStringLiteral("yes") : QStringLiteral("no");
        }
        sendMessage(answer);
    } else if (text == QLatin1String("running_transfers")) {
        // The answer needs a wait, so it runs detached and later messages can be handled before it
        // is sent.
        task::startDetached(answerRunningTransfers(), "instance socket: running transfers");
    } else if (text == QLatin1String("stop_jobs")) {
        task::startDetached(answerStopJobs(), "instance socket: stopping the jobs");
    } else if (text == QLatin1String("engine_restarted")) {
        if (options_.engineRestarted) options_.engineRestarted();
    } else if (text == QLatin1String("terminate")) {
        // Closing first keeps the end of the connection from being taken for a loss and retried.
        disconnect();
        exitApp(0);
    } else if (text == QLatin1String("show_window")) {
        if (options_.showWindow) options_.showWindow();
    } else if (text == QLatin1String("auth_failed")) {
        dprint::appLogError(QStringLiteral("Authentication failed"));
        disconnect();
        exitApp(1);
    } else if (!unexpectedLogged_) {
        // Logged once per connection; disconnect() resets the flag.
        unexpectedLogged_ = true;
        dprint::appLogInfo(
            QStringLiteral("Unexpected message from main window: %1").arg(instance_message::loggable(text)));
    }
}

// A callback in the options takes the place of the common exit, so code after a call here cannot
// count on the process having ended.
void CommClient::exitApp(int code) {
    if (options_.exitApp) {
        options_.exitApp(code);
    } else {
        common::exitApp(code);
    }
}
