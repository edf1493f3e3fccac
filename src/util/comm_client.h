#pragma once
// A further window's end of the instance socket. It connects to the main instance on the loopback interface,
// and each connection begins with the handshake of instance_message.h: the window proves that it holds the
// per-run key, and what listens must prove the same before the window answers a question, follows an order or
// sends anything of its own. A listener that does not prove itself (another program on the port, another
// user's) is logged and its connection closed. A connection that fails, breaks or is closed so is tried again
// 10 s later, at most `maxRetries` times in the whole run. See comm_server.h for the wire form.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/completion.h"

#include "base/state_scope.h"
#include "util/instance_message.h"

class QTimer;

class CommClient : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRetries = 10;
    static constexpr std::chrono::milliseconds kDefaultRetryInterval{10000};
    static constexpr std::chrono::milliseconds kDefaultHandshakeTimeout{10000};

    struct Options {
        QString host = QStringLiteral("localhost");
        int port = 13542;
        // This process's window number, sent with the key.
        int windowId = 0;
        std::chrono::milliseconds retryInterval = kDefaultRetryInterval;
        // How long the listener has to prove itself once connected; a silent one is then left as a failed one.
        std::chrono::milliseconds handshakeTimeout = kDefaultHandshakeTimeout;
        // Whether the engine jobs this window follows are not done ("has_jobs_running"); asked only once the
        // root state scope is set.
        std::function<bool(StateScope&)> hasJobsRunning = {};
        // Shows this process's window, restoring it when minimised ("show_window").
        std::function<void()> showWindow = {};
        // Ends the process ("terminate": 0, "auth_failed": 1); common::exitApp when not given.
        std::function<void(int)> exitApp = {};
        // The names of the transfers this window follows ("running_transfers", answered
        // "running_transfers:" and a JSON array of texts).
        std::function<QCoro::Task<QStringList>(StateScope&)> runningTransfers = {};
        // Stops every job this window follows through the engine and records them ("stop_jobs", answered
        // "jobs_stopped:" and what the task gives once they are stopped).
        std::function<QCoro::Task<QString>(StateScope&)> stopJobs = {};
        // The main instance has started its engine again ("engine_restarted"): take it now.
        std::function<void()> engineRestarted = {};
        // Runs after the last retry, once the user has been told (an alert through the user notice) that
        // the main instance cannot be reached.
        std::function<void()> onGaveUp = {};
    };

    explicit CommClient(Options options, QObject* parent = nullptr);
    ~CommClient() override;

    // Connects, proves the window with the key, checks the main instance's proof and listens. A failure
    // (also a listener that does not prove itself) is logged and retried later; the task ends after the first
    // attempt either way. Without a key the window has nothing to prove and does not connect.
    QCoro::Task<void> connect(std::optional<QString> key = std::nullopt);
    // Writes the text once the main instance proved itself; does nothing otherwise.
    void sendMessage(const QString& text);
    // Asks "visible_window_count" and returns the answer. Throws std::runtime_error("A pending response
    // already exists") while a question is open, and ("Not connected to the main window") without a
    // connection; a connection that ends first gives the empty text.
    QCoro::Task<QString> sendMessageAndReceiveResponse();
    // Asks the main instance to restart its engine ("restart_engine") and returns its outcome, the rest of
    // its answer "restart_engine:<outcome>"; none without a connection or when the connection ends first.
    QCoro::Task<std::optional<QString>> askEngineRestart();
    // Destroys the socket, if any, and forgets it.
    void disconnect();

    // Connected to a main instance that proved itself.
    bool isConnected() const;
    int attempts() const { return attempts_; }
    // The retry that waits for its interval now, if any, is made at once; false when none waits (tests step
    // the retries instead of waiting them out).
    bool retryNowForTests();
    const QString& host() const { return options_.host; }
    int port() const { return options_.port; }

    // The root view hands over its state scope once it exists.
    void setRootState(StateScope* scope) { rootState_ = scope; }

signals:
    // The main instance proved itself on a new connection.
    void connected();
    void gaveUp();

private:
    QCoro::Task<bool> connectSocket(QTcpSocket* socket);
    void retryConnection(std::optional<QString> key);
    void runRetry();
    void onReadyRead();
    void handleServerMessage(const QString& text);
    void handleHandshake(const QString& text);
    // The listener did not prove itself: logged, the connection closed and tried again later.
    void refuseListener(const QString& why);
    void writeRaw(const QString& text);
    void onConnectionLost();
    void exitApp(int code);

    Options options_;
    QPointer<QTcpSocket> socket_;
    QPointer<StateScope> rootState_;
    int attempts_ = 0;
    std::optional<QString> key_;
    bool retryScheduled_ = false;
    std::optional<QString> retryKey_;
    QTimer* retryTimer_ = nullptr;
    QByteArray buffer_;
    std::optional<instance_message::PeerHandshake> handshake_;  // of the current connection
    bool mainProved_ = false;
    bool proofSent_ = false;
    QTimer* handshakeTimer_ = nullptr;
    bool unexpectedLogged_ = false;  // once per connection
    std::shared_ptr<Completion<QString>> pending_;
    std::shared_ptr<Completion<std::optional<QString>>> restartAnswer_;
    QCoro::Task<void> answerRunningTransfers();
    QCoro::Task<void> answerStopJobs();
};
