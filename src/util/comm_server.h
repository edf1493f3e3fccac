#pragma once
// The main instance's end of the instance socket: a TCP server on the loopback interface to which further
// windows and second starts connect. Messages are UTF-8 texts, each ended by a line break; the reader splits
// what arrives at line breaks and trims each message, so a read that carries two messages, or half of one,
// is handled as the peer sent it.
//
// Every connection begins with the handshake of instance_message.h, in which the peer proves that it holds
// the secret (a further window the per-run key, a second start the activation secret) and only then receives
// the main instance's proof. Only after that are a further window's other messages acted on and does it
// receive messages meant for further windows; a second start's proven "activate_app:" shows the windows, and
// its connection is closed after the answer. Nothing else a connection sends before its proof does anything.

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QTimer>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/async_lock.h"
#include "base/completion.h"

class PreferenceStore;

// The server's record of one connection. It counts as authenticated once its window number is set.
struct ChildWindow {
    QPointer<QTcpSocket> socket;
    std::optional<int> windowId;
    QByteArray buffer;  // bytes after the last line break
    bool unexpectedLogged = false;  // an unexpected message is logged once per connection
    bool closingLogged = false;     // so is "child_closing"
    bool dropped = false;           // closed, on its way out
    qint64 connectedAtMs = 0;       // on the server's clock, for the time allowed to authenticate
    QString peerNonce;              // the handshake's nonces, once the peer said "hello:"
    QString mainNonce;
};

class CommServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 13542;
    static constexpr int kBindAttempts = 10;
    // How long a "has_jobs_running" question waits for its answer before it counts as "unknown".
    static constexpr std::chrono::milliseconds kDefaultAnswerTimeout{10000};
    // What a connection that has not authenticated may cost: the length of one message (a longer one
    // closes the connection), how many such connections are held at once (beyond that the oldest is closed to
    // make room, so a real window always gets in), and how long one is held before it must have authenticated.
    static constexpr int kDefaultUnauthenticatedLineLimit = 512;
    // Room for a flood of idle connections many times larger than a user's windows and starts, so that one
    // that reconnects the moment it is closed finds no room to churn in and a second start is read in turn.
    static constexpr int kDefaultMaxUnauthenticated = 128;
    static constexpr std::chrono::milliseconds kDefaultUnauthenticatedTimeout{10000};
    // The length of one message after authentication (a longer one closes the connection); the messages of
    // the instance socket are a few dozen bytes.
    static constexpr int kDefaultMessageLimit = 64 * 1024;

    struct Options {
        int port = kDefaultPort;
        // The per-run key that further windows prove they hold, and with which the main instance proves itself to
        // them; read at each authentication.
        std::function<QString()> authKey = {};
        // When given, the port actually bound is written there under "serverPort" for second starts.
        PreferenceStore* preferences = nullptr;
        // Whether the main window is visible now (counted in "visible_window_count").
        std::function<bool()> isMainWindowVisible = {};
        // Shows the main window, restoring it when minimised (a second start's proven "activate_app:").
        std::function<void()> showMainWindow = {};
        // The per-run secret that a second start proves, and with which the main instance proves itself to it;
        // none: no second start gets in.
        std::function<QString()> activationSecret = {};
        std::chrono::milliseconds answerTimeout = kDefaultAnswerTimeout;
        int unauthenticatedLineLimit = kDefaultUnauthenticatedLineLimit;
        int maxUnauthenticated = kDefaultMaxUnauthenticated;
        std::chrono::milliseconds unauthenticatedTimeout = kDefaultUnauthenticatedTimeout;
        int messageLimit = kDefaultMessageLimit;
        // Carries out a further window's "restart_engine" (the engine is the main instance's) and gives the
        // outcome, which goes back as "restart_engine:<outcome>"; none: answered "restart_engine:refused".
        std::function<QCoro::Task<QString>()> restartEngine = {};
    };

    explicit CommServer(Options options, QObject* parent = nullptr);
    ~CommServer() override;

    // Binds (moving up to ten ports higher while the address is in use) and starts accepting connections.
    // Throws std::runtime_error when no port could be bound.
    QCoro::Task<void> start();
    // The port bound, or 0 before a successful start.
    int port() const;
    bool isListening() const;
    // Stops listening and drops every connection at once (the end of the process).
    void close();

    // Writes the text to every authenticated connection; a connection whose write fails is removed.
    void broadcastMessage(const QString& text);
    // Writes the text to one authenticated connection; any other number does nothing.
    void sendMessageToClient(int clientId, const QString& text);
    // Asks that client "has_jobs_running" and returns its answer; "unknown" when the client disconnects or
    // does not answer in time. Throws std::runtime_error("Client <n> not found") or
    // ("A pending response already exists for client <n>").
    QCoro::Task<QString> sendMessageAndReceiveResponse(int clientId);
    // Sends `message` to that client and returns the rest of its answer, the message that begins with
    // `answerPrefix` and ":"; none when the client is unknown, disconnects or does not answer in `timeout`.
    // Other messages of the client meanwhile are handled as usual, and several such questions may be open.
    QCoro::Task<std::optional<QString>> request(int clientId, QString message, QString answerPrefix,
                                                std::chrono::milliseconds timeout);
    // The numbers of the authenticated connections, in order of connection.
    QList<int> getClients() const;

signals:
    // A connection authenticated (its client number and window number).
    void clientAuthenticated(int clientId, int windowId);
    void clientRemoved(int clientId);

private:
    void bindWithRetry(int port, int attemptsLeft);
    void onNewConnection();
    void onReadyRead(int clientId);
    int unauthenticatedCount() const;
    void dropClient(int clientId);
    void handleClientData(int clientId, const QString& text);
    // The handshake's messages of a connection that has not proven itself yet.
    void handleHandshake(int clientId, ChildWindow& child, const QString& text);
    void refuseProof(int clientId, ChildWindow& child);
    bool writeTo(ChildWindow& child, const QString& text, QString* error = nullptr);
    QCoro::Task<void> disconnectClient(int clientId);
    void finishPending(int clientId, const QString& answer);

    Options options_;
    int nextClientId_ = 1;
    QMap<int, ChildWindow> clients_;  // in order of connection (client numbers only grow)
    QTcpServer* server_ = nullptr;
    QHash<int, std::shared_ptr<Completion<QString>>> pending_;
    struct PrefixedQuestion {
        QString prefix;
        std::shared_ptr<Completion<std::optional<QString>>> completion;
    };
    QMultiHash<int, PrefixedQuestion> questions_;
    void finishQuestions(int clientId);
    QCoro::Task<void> answerRestart(int clientId);
    AsyncLock lock_;
    int evicted_ = 0;  // connections without a key closed to make room
    int droppedWithoutKey_ = 0;
    int failedAuthentications_ = 0;
    int unexpectedWithoutKey_ = 0;  // connections that ended or were closed without ever authenticating
    // Closes the connections that did not authenticate in time; runs while there are any, one timer for all.
    QTimer* sweep_ = nullptr;
    QElapsedTimer clock_;
    void sweepUnauthenticated();
    // Counts an end of a connection without a key; told at the first and then at every tenfold, so that a
    // flood of reconnections neither fills the log nor grows with it.
    void noteDroppedWithoutKey();
};
