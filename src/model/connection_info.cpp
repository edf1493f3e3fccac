/*
 * Turns connection records into JSON and back, and copies, compares and prints them. The text
 * fields exist twice: the stored values and the controller values, which can differ from them
 * until one side is written over the other. Reading and copying fill the stored values first and
 * then the controllers through resetControllers; toJson goes the other way before it writes.
 * Equality, hash and the printed text look at the stored values alone, so a controller value
 * counts there only after toJson.
 */
#include "model/connection_info.h"

#include <QHash>

namespace {
template <class T>
T readOr(const Json& json, const char* key, T fallback) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return fallback;
    return it->get<T>();  // throws type_error on another JSON type
}
// Absent and null both give the fallback, while an empty string is kept as it is. Another type
// throws instead of being converted: a stored number 5 does not become "5".
QString readText(const Json& json, const char* key, const QString& fallback) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw Json::type_error::create(302, std::string("type must be string for ") + key, &*it);
    return QString::fromStdString(it->get<std::string>());
}
bool readConnectionBool(const Json& json, const char* key, bool fallback) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throw Json::type_error::create(302, std::string("type must be boolean for ") + key, &*it);
    return it->get<bool>();
}
}  // namespace

// Overwrites whatever the controllers hold, so a change not yet taken over by toJson is lost.
void ConnectionInfo::resetControllers() {
    displayNameController = displayName;
    remoteAddressController = remoteAddress;
    userNameController = userName;
    passwordController = password;
}

// Not const, because it first commits the four controller values to the stored fields; calling it
// can therefore change how this object compares and hashes.
Json ConnectionInfo::toJson() {
    displayName = displayNameController;
    remoteAddress = remoteAddressController;
    userName = userNameController;
    password = passwordController;
    Json j = Json::object();
    j["isInternal"] = isInternal;
    j["disableSSLVerification"] = disableSSLVerification;
    j["displayName"] = displayName.toStdString();
    j["remoteAddress"] = remoteAddress.toStdString();
    j["userName"] = userName.toStdString();
    j["password"] = password.toStdString();
    j["useAccount"] = useAccount;
    j["os"] = os_.toStdString();
    j["rcloneVersion"] = rcloneVersion.toStdString();
    return j;
}

// Takes the JSON by value, so the flag set below stays out of the caller's object. Missing keys
// get defaults, but one value of a wrong type fails the whole record with a type_error.
std::shared_ptr<ConnectionInfo> ConnectionInfo::fromJson(Json json) {
    if (!json.is_object()) throw Json::type_error::create(302, "a connection must be a JSON object", &json);
    auto name = json.find("displayName");
    // The reserved name wins over the stored flag: a record with this name and isInternal false is
    // read as internal. The string test keeps get from throwing here; a name of another type is
    // rejected by readText further down.
    if (name != json.end() && name->is_string() && name->get<std::string>() == kInternalDisplayName.toStdString())
        json["isInternal"] = true;
    auto c = std::make_shared<ConnectionInfo>();
    c->isInternal = readConnectionBool(json, "isInternal", false);
    c->disableSSLVerification = readConnectionBool(json, "disableSSLVerification", false);
    c->displayName = readText(json, "displayName", QString());
    c->remoteAddress = readText(json, "remoteAddress", kDefaultRemoteAddress);
    c->userName = readText(json, "userName", QString());
    c->password = readText(json, "password", QString());
    c->useAccount = readConnectionBool(json, "useAccount", true);
    c->setOs(readText(json, "os", QString()));
    c->rcloneVersion = readText(json, "rcloneVersion", QString());
    c->resetControllers();
    return c;
}

// Copies stored values, not pending controller values, and starts unconnected whatever the state
// of the source.
std::shared_ptr<ConnectionInfo> ConnectionInfo::copy(const ConnectionInfo& other) {
    auto c = std::make_shared<ConnectionInfo>();
    c->isInternal = other.isInternal;
    c->disableSSLVerification = other.disableSSLVerification;
    c->displayName = other.displayName;
    c->remoteAddress = other.remoteAddress;
    c->userName = other.userName;
    c->password = other.password;
    c->useAccount = other.useAccount;
    c->os_ = other.os_;
    c->rcloneVersion = other.rcloneVersion;
    c->isConnected = false;
    c->resetControllers();
    return c;
}

// Connection state is left out, so a fresh copy equals its source even when that one is connected.
bool ConnectionInfo::operator==(const ConnectionInfo& o) const {
    return isInternal == o.isInternal && disableSSLVerification == o.disableSSLVerification &&
           displayName == o.displayName && remoteAddress == o.remoteAddress && userName == o.userName &&
           password == o.password && useAccount == o.useAccount && os_ == o.os_ && rcloneVersion == o.rcloneVersion;
}

// Must cover no field that operator== ignores, or equal connections could hash differently.
std::size_t ConnectionInfo::hash() const {
    return std::hash<bool>()(isInternal) ^ std::hash<bool>()(disableSSLVerification) ^ qHash(displayName) ^
           qHash(remoteAddress) ^ qHash(userName) ^ qHash(password) ^ std::hash<bool>()(useAccount) ^ qHash(os_) ^
           qHash(rcloneVersion);
}

// The password is left out of the text on purpose of output; keep it so when adding fields.
QString ConnectionInfo::toString() const {
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("ConnectionInfo {isInternal: ") + b(isInternal) +
           QStringLiteral(", disableSSLVerification: ") + b(disableSSLVerification) +
           QStringLiteral(", displayName: ") + displayName + QStringLiteral(", remoteAddress: ") + remoteAddress +
           QStringLiteral(", userName: ") + userName + QStringLiteral(", useAccount: ") + b(useAccount) +
           QStringLiteral(", os: ") + os_ + QStringLiteral(", rcloneVersion: ") + rcloneVersion + QStringLiteral("}");
}
