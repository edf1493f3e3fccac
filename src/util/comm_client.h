#pragma once
// A further window's (or a second start's) end of the instance socket. It connects to the main instance on
// the loopback interface, authenticates with its window number and the per-run key, answers the main
// instance's questions and follows its orders. A connection that fails or breaks is tried again 10 s later,
// at most `maxRetries` times in the whole run. See comm_server.h for the wire form.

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

class QTimer;

class CommClient : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRetries = 10;
    static constexpr std::chrono::milliseconds kDefaultRetryInterval{10000};

    struct Options {
        QString host = QStringLiteral("localhost");
        int port = 13542;
        // This process's window number, sent with the key.
        int windowId = 0;
        std::chrono::milliseconds retryInterval = kDefaultRetryInterval;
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

    // Connects, sends "auth_key:<window>:<key>" when a key is given, and listens. A failure is logged and
    // retried later; the task ends after the first attempt either way.
    QCoro::Task<void> connect(std::optional<QString> key = std::nullopt);
    // Writes the text when connected; does nothing otherwise.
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
    void connected();
    void gaveUp();

private:
    QCoro::Task<bool> connectSocket(QTcpSocket* socket);
    void retryConnection(std::optional<QString> key);
    void runRetry();
    void onReadyRead();
    void handleServerMessage(const QString& text);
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
    bool unexpectedLogged_ = false;  // once per connection
    std::shared_ptr<Completion<QString>> pending_;
    std::shared_ptr<Completion<std::optional<QString>>> restartAnswer_;
    QCoro::Task<void> answerRunningTransfers();
    QCoro::Task<void> answerStopJobs();
};
