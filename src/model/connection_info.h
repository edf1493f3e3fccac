#pragma once
// One connection to an engine: its remote-control address and credentials.
// Connections are shared: the version probe writes the engine's os and version into the object it probes,
// so holders pass ConnectionRef around.

#include <QString>
#include <memory>

#include "base/json.h"

class ConnectionInfo {
public:
    static inline const QString kInternalDisplayName = QStringLiteral("Embedded Rclone");
    static inline const QString kDefaultRemoteAddress = QStringLiteral("http://127.0.0.1:5572");

    bool isInternal = false;
    bool isConnected = false;  // memory only
    bool disableSSLVerification = false;
    QString displayName;
    QString remoteAddress = kDefaultRemoteAddress;
    QString userName;
    QString password;
    bool useAccount = true;

    // The texts that the connection dialog edits; the version probe reads these, and toJson takes them over.
    QString displayNameController;
    QString remoteAddressController = kDefaultRemoteAddress;
    QString userNameController;
    QString passwordController;

    ConnectionInfo() = default;

    const QString& os() const { return os_; }
    void setOs(const QString& os) { os_ = os == QLatin1String("darwin") ? QStringLiteral("macos") : os; }
    QString rcloneVersion;

    // Makes the editable texts from the fields.
    void resetControllers();

    // Takes the editable texts into the fields, then writes the nine stored keys in order.
    Json toJson();
    // Reads a stored object (a missing or null key takes the default); throws Json::type_error on a value of
    // another type. An object named "Embedded Rclone" is marked internal first.
    static std::shared_ptr<ConnectionInfo> fromJson(Json json);
    // The nine stored fields of `other`, not connected, with fresh editable texts.
    static std::shared_ptr<ConnectionInfo> copy(const ConnectionInfo& other);

    bool operator==(const ConnectionInfo& other) const;
    std::size_t hash() const;
    // For diagnostics: never holds the password.
    QString toString() const;

private:
    QString os_;
};

using ConnectionRef = std::shared_ptr<ConnectionInfo>;
