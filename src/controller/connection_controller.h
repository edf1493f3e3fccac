#pragma once
// The single holder of the external connections, the internal connection and the selected connection.
//
// The connections are kept in the encrypted store under "connections" (a JSON array of connection objects),
// "internalConnection" and "selectedConnection" (one connection object each). Stores of earlier versions kept
// them in the plain preference store ("connections" as a list of JSON texts); such values are moved into the
// encrypted store when first read. Selecting a connection probes its engine and makes the rest of the
// application follow (remote list, providers, mount options, job schedule).

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "base/json.h"
#include "base/state_scope.h"
#include "controller/rc_credentials.h"
#include "model/connection_info.h"

class PreferenceStore;
class SecureSharedPreferences;

class ConnectionController : public QObject {
    Q_OBJECT
public:
    static inline const QString kConnectionsKey = QStringLiteral("connections");
    static inline const QString kInternalConnectionKey = QStringLiteral("internalConnection");
    static inline const QString kSelectedConnectionKey = QStringLiteral("selectedConnection");

    // What selecting, editing and removing set off elsewhere in the application. A new controller has
    // no-ops (the remote list reload answers true: there was nothing to reload); the application's wiring
    // (controller/app_wiring) sets the remote list, providers, mount options, usage events and the jobs
    // table. Tests replace them to watch the steps.
    struct Hooks {
        // Reloads the remote list; answers whether it succeeded.
        std::function<QCoro::Task<bool>()> fetchAllRemoteDetails;
        // Rebuilds the job schedule after the remote list was reloaded.
        std::function<QCoro::Task<void>()> rescheduleTasks;
        // Reloads the provider list, then the mount options.
        std::function<QCoro::Task<void>()> reloadProviders;
        std::function<QCoro::Task<void>()> reloadMountOptions;
        // Saved jobs belong to a connection by its display name.
        std::function<QCoro::Task<void>(QString oldName, QString newName)> updateJobConnectionName;
        std::function<QCoro::Task<void>(QString name)> deleteJobsByConnectionName;
        // A usage event, not waited for.
        std::function<void(const QString& name, const Json& params)> logUsageEvent;
        // Whether a stored internal connection names the engine process this application started; one that
        // does not is neither probed nor selected from storage, so that no credential reaches another
        // program on its port. Empty: every one is taken.
        std::function<bool(const ConnectionInfo& internal)> isOwnInternalEngine;
    };

    static ConnectionController& instance();
    // A fresh controller with no-op hooks (tests; app_wiring::resetForTests wires it as start-up does).
    static void resetForTests();

    // The selected connection, or nullptr.
    ConnectionRef selected() const { return selected_; }
    const QList<ConnectionRef>& connections() const { return connections_; }
    ConnectionRef internalConnection() const { return internalConnection_; }
    Hooks& hooks() { return hooks_; }

    // Opens the encrypted store, then loads the external connections, the internal connection (waiting for
    // its probe) and the selection (with the full selection steps). Throws the decoding error of a stored
    // value that is not a valid connection; the later steps then do not run.
    QCoro::Task<void> init();

    // Selects `connection` (nullptr: none) and returns at once; the probe, the store and the reloads that it
    // starts run on.
    void setSelectedConnection(ConnectionRef connection);

    QCoro::Task<void> addConnection(ConnectionRef connection);
    QCoro::Task<void> editConnection(ConnectionRef previous, ConnectionRef replacement);
    QCoro::Task<void> removeConnection(ConnectionRef connection);
    QCoro::Task<void> saveConnections();
    QCoro::Task<void> setInternalConnection(ConnectionRef connection);
    // Keeps `connection` as the internal connection and writes it to the store, without the selection steps.
    QCoro::Task<void> _saveInternalConnection(ConnectionRef connection);
    // Does a new internal connection become the selection too (nothing named is selected, or the internal one)?
    bool _shouldUpdateSelectedConnection() const;
    // After the engine was started again on `port`: moves the internal connection there, with the credentials
    // of that engine when it is a new one.
    QCoro::Task<void> updateInternalConnectionInfo(int port,
                                                   std::optional<rc_credentials::Credentials> credentials = std::nullopt);

    // Takes the internal connection as stored now when another process stored another one (the engine started
    // again: another port, other credentials) and, where the internal connection was selected or nothing named
    // is, selects it. Answers whether it changed.
    bool followStoredInternalConnection();

    // Whether `displayName` is the internal connection's name (its fixed name, or that of the stored one);
    // such a name cannot be given to an external connection.
    bool isInternalName(const QString& displayName) const;

    // "<remoteAddress>_(<os>)" of the selection, or "N/A".
    QString selectedConnectionInfo() const;
    // The os text of the selected connection's engine ("windows", "linux", ...); empty without a selection.
    QString selectedOs() const { return selected_ ? selected_->os() : QString(); }
    bool isWindows() const { return selectedOsIs(QStringLiteral("windows")); }
    bool isMacOS() const { return selectedOsIs(QStringLiteral("macos")); }
    bool isLinux() const { return selectedOsIs(QStringLiteral("linux")); }
    bool isIOS() const { return selectedOsIs(QStringLiteral("ios")); }
    bool isAndroid() const { return selectedOsIs(QStringLiteral("android")); }

    // A connection's JSON text with its password emptied, for log lines.
    static QString loggableJsonText(const Json& connection);

signals:
    void stateChanged();

private:
    ConnectionController();
    bool selectedOsIs(const QString& os) const { return selected_ && selected_->os() == os; }
    // The stored text of `key`, moving a value of an earlier version from the plain store first.
    std::optional<QString> readStored(const QString& key);
    bool writeStored(const QString& key, const QString& text);
    // Stores one change of the external connections (see connectionListWith) on top of the list as stored at
    // that moment, so that no window loses what another added, edited or removed, and takes that list in.
    void storeConnectionChange(const QString& name, const std::optional<Json>& put);
    QCoro::Task<void> probeAndMark(ConnectionRef connection);
    QCoro::Task<void> reloadRemoteListThenReschedule();
    QCoro::Task<void> reloadProvidersThenMountOptions();

    SecureSharedPreferences* secure_ = nullptr;  // none until init
    PreferenceStore* preferences_ = nullptr;
    QList<ConnectionRef> connections_;
    ConnectionRef selected_;
    ConnectionRef internalConnection_;
    bool isOwnInternalEngine(const ConnectionInfo& internal) const;
    Hooks hooks_;
    friend class ConnectionControllerTestAccess;

public:
    // Sets the selection without any of the selection steps; for tests of code that only reads it.
    void setSelectedForTests(ConnectionRef c) { selected_ = std::move(c); }
};

// Screens watch the controller through the root state scope; it yields the process-wide instance.
inline const Provider<ConnectionController> connectionControllerProvider{
    .name = "connectionControllerProvider",
    .create = nullptr,
    .shared = [] { return &ConnectionController::instance(); }};
