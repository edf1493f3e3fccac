// Remotes, mounts, mount options, usage and the authorisation server.
#include <QUrl>
#include <exception>
#include <stdexcept>

#include "base/error_text.h"
#include "controller/api.h"
#include "controller/provider/api_call_log_provider.h"
#include "util/dprint.h"

namespace {
// Turns calls on the engine's remote control endpoints into coroutines that yield decoded values.
// The usual path is to build an ApiRequest, await send, check the reply's status, then decode the
// body through decodeReply, with failures logged on the way. What the caller sees of a failure
// differs: an empty value, an empty optional or false, while fetchRemoteItems and a timed-out
// fetchRemoteAbout throw. The three mount-changing calls share postMountRequest, which also adds
// an entry to the API call log. The only state kept here is the authorisation server's address.
Json fsBody(const QString& name) { return Json{{"fs", toStd(API::prepareFs(name))}}; }

// Has the same shape as a real answer, so callers can read "mountTypes" as a list even when the
// request failed.
Json mountTypesFallback() { return Json{{"mountTypes", Json::array()}}; }

// Shared by the whole process: getRequestOnAuthWebServer reads it at each call, so a replaced
// address takes effect from the next request on.
QString g_authWebServerUrl = QStringLiteral("http://localhost:53682");

// The level follows from the status: success is logged as INFO, while both a refusal (failed) and
// a thrown error (exception) become ERROR.
void recordMountCall(StateScope* scope, const QString& operation, OperationStatus status, const QString& message) {
    api_call_log_provider::addAPICallLog(scope, status == OperationStatus::success ? QStringLiteral("INFO")
                                                                                   : QStringLiteral("ERROR"),
                                         operation, status, message);
}

// Holds what differs between mount, unmount and unmount-all when the engine refuses; with both
// flags off, the message is "Status Code: N" and the body is not logged.
struct MountRequestForm {
    bool statusAloneOnRefusal = false;  // the refused call's message is the status number alone
    // Writes the engine's reply text to the application log only; the API call log entry keeps
    // just the status code.
    bool logBodyOfRefusal = false;
};

// Posts one mount request and records it under "Mount" or "Unmount".
QCoro::Task<bool> postMountRequest(QString endpoint, Json body, QString operation, QString logName,
                                   StateScope* scope, MountRequestForm form) {
    // The strings and the body are taken by value because the coroutine still uses them after it
    // suspends. The scope is a plain pointer used after the wait, so it has to outlive the
    // request.
    ApiRequest request = API::buildRequest(endpoint, body);
    try {
        const ApiReply reply = co_await API::send(std::move(request));
        if (reply.ok()) {
            recordMountCall(scope, operation, OperationStatus::success, QString());
            co_return true;
        }
        dprint::appLogError(QStringLiteral("Failed to %1. Status Code: %2").arg(endpoint).arg(reply.statusCode));
        // For a reply with status 500 the recorded message is "500" when statusAloneOnRefusal is
        // set, otherwise "Status Code: 500".
        recordMountCall(scope, operation, OperationStatus::failed,
                        form.statusAloneOnRefusal ? QString::number(reply.statusCode)
                                                  : QStringLiteral("Status Code: %1").arg(reply.statusCode));
        if (form.logBodyOfRefusal) dprint::appLogError(QStringLiteral("body: ") + reply.text());
    } catch (const std::exception& e) {
        dprint::appLogError(logName + QStringLiteral(" - Error: ") + errorText(e));
        recordMountCall(scope, operation, OperationStatus::exception, errorText(e));
    }
    // Reached after a refusal as well as after an exception, so false alone does not tell the
    // caller which it was; the recorded status does.
    co_return false;
}

// The text of a JSON value: a string as it is, anything else as JSON.
QString valueText(const Json& value) { return value.is_string() ? fromStd(value.get<std::string>()) : dumpJson(value); }
}  // namespace

// Asks the given connection, or the current one when none is given. A refused request and a reply
// without remotes both give an empty list; a failed transfer or an unreadable reply throws, so a
// caller can tell "nothing to show" from "no usable answer".
QCoro::Task<QStringList> API::fetchRemoteItems(ConnectionRef connection) {
    ApiRequest request;
    // A given connection gets a request put together by hand, since its address, credentials and
    // certificate setting must come from that connection and not from what buildRequest would
    // supply.
    if (connection) {
        request.url = connection->remoteAddress + QStringLiteral("/config/listremotes");
        QByteArray credential;
        // Basic authentication encodes the UTF-8 bytes of name, colon and password: "a" and "b"
        // become "a:b" and then "YTpi".
        if (connection->useAccount)
            credential = (connection->userName + QLatin1Char(':') + connection->password).toUtf8().toBase64();
        request.headers = {{"Authorization", "Basic " + credential}};
        request.disableSSLVerification = connection->disableSSLVerification;
        request.headTimeout = headTimeout();
    } else {
        request =
            buildRequest(QStringLiteral("config/listremotes"), Json::object(), RequestOptions{.jsonContentType = false});
    }
    // buildRequest was handed an empty JSON object; clearing the body here makes both branches
    // send none.
    request.body.clear();
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogDebug(
                QStringLiteral("fetchRemoteItems - Failed to fetch remote items. Status Code: %1").arg(reply.statusCode));
            co_return QStringList{};
        }
        // None: the reply holds no remotes.
        std::optional<QStringList> names;
        bool unreadable = false;
        try {
            auto decode = [](const Json& object) -> std::optional<QStringList> {
                const auto remotes = object.find("remotes");
                // A missing "remotes" and a null one both count as no remotes. An empty array is a
                // list of its own and returns without the "No remotes found" line.
                if (remotes == object.end() || remotes->is_null()) return std::nullopt;
                QStringList out;
                // get_ref throws when "remotes" is not an array, and get throws when a name is not
                // a string. Both are Json exceptions, so one bad entry makes the whole reply
                // unreadable instead of being skipped.
                for (const Json& name : remotes->get_ref<const Json::array_t&>()) out << fromStd(name.get<std::string>());
                return out;
            };
            names = co_await decodeReply(reply, std::move(decode));
        } catch (const Json::exception&) {
            unreadable = true;
        }
        if (unreadable) {
            dprint::appLogError(QStringLiteral("fetchRemoteItems - Failed to parse JSON. Response body: ") + reply.text());
            // Caught by the outer handler below, which logs it; the caller gets the general
            // message thrown at the end instead of this one.
            throw std::runtime_error("Failed to parse JSON response");
        }
        if (!names) {
            dprint::appLogInfo(QStringLiteral("fetchRemoteItems - No remotes found"));
            co_return QStringList{};
        }
        co_return *names;
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("fetchRemoteItems - Error: ") + errorText(e));
    }
    // Only reached from the handler above, so each logged exception leaves this function with the
    // same text.
    throw std::runtime_error("Failed to fetch remote items");
}

// An empty object means failure: a decoded reply carries at least the "remoteName" added here.
QCoro::Task<Json> API::fetchRemoteDetails(QString name) {
    ApiRequest request = buildRequest(QStringLiteral("config/get"), Json{{"name", toStd(name)}});
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (reply.ok()) {
            auto decode = [name](Json details) {
                // Overwrites a "remoteName" the engine may have sent, so the value is the name the
                // caller asked for.
                details["remoteName"] = toStd(name);
                return details;
            };
            // Awaited inside the try, so that a decoding error is logged below and ends in the
            // empty object, too.
            co_return co_await decodeReply(reply, std::move(decode));
        }
        dprint::appLogError(QStringLiteral("Failed to fetch details for %1. Status Code: %2, Response: %3")
                                .arg(name)
                                .arg(reply.statusCode)
                                .arg(QString::fromUtf8(reply.reasonPhrase)));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("fetchRemoteDetails - Error: ") + errorText(e));
    }
    co_return Json::object();
}

// Gives no value for a refusal, an exception or a successful reply that carries an "error"; the
// log tells them apart.
QCoro::Task<std::optional<RemoteFsInfo>> API::getFsInfo(QString name) {
    ApiRequest request = buildRequest(QStringLiteral("operations/fsinfo"), fsBody(name));
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to fetch fsinfo for %1. Status Code: %2, Response: %3")
                                    .arg(name)
                                    .arg(reply.statusCode)
                                    .arg(reply.text()));
            co_return std::nullopt;
        }
        // The record, or the text of the reply's "error".
        using Decoded = std::pair<std::optional<RemoteFsInfo>, QString>;
        auto decode = [](const Json& object) -> Decoded {
            // The presence of the key decides, whatever its value. A string is logged without
            // quotes, anything else as JSON text.
            if (const auto error = object.find("error"); error != object.end()) return {std::nullopt, valueText(*error)};
            return {RemoteFsInfo::fromJson(object), QString()};
        };
        const Decoded decoded = co_await decodeReply(reply, std::move(decode));
        if (!decoded.first)
            dprint::appLogError(QStringLiteral("Error fetching fsinfo for %1: %2").arg(name, decoded.second));
        co_return decoded.first;
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("getFsInfo - Error: ") + errorText(e));
    }
    co_return std::nullopt;
}

// A timeout is the one ApiError passed on to the caller. Other failures, and remotes that answer
// with an "error", give a default RemoteAbout.
QCoro::Task<RemoteAbout> API::fetchRemoteAbout(QString name) {
    ApiRequest request = buildRequest(QStringLiteral("operations/about"), fsBody(name));
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (reply.ok()) {
            auto decode = [](const Json& object) -> std::optional<RemoteAbout> {
                // A successful status can still carry an "error"; it is taken to mean that the
                // remote has no such information and is logged at debug level only.
                if (object.contains("error")) return std::nullopt;
                return RemoteAbout::fromJson(object);
            };
            const std::optional<RemoteAbout> about = co_await decodeReply(reply, std::move(decode));
            if (about) co_return *about;
            dprint::appLogDebug(name + QStringLiteral(" doesn't support about"));
        } else {
            dprint::appLogError(QStringLiteral("Failed to fetch about for %1. Status Code: %2, Response: %3")
                                    .arg(name)
                                    .arg(reply.statusCode)
                                    .arg(QString::fromUtf8(reply.reasonPhrase)));
        }
    } catch (const ApiError& e) {
        if (e.kind() == ApiError::Kind::timeout) {
            dprint::appLogDebug(QStringLiteral("Timeout exception occurred: ") + e.text());
            // An exception thrown from a handler is not caught by the handlers beside it, so this
            // one reaches the caller. It keeps the timeout kind but names the remote.
            throw ApiError(toStd(QStringLiteral("Failed to fetch data for %1 within the given time").arg(name)),
                           ApiError::Kind::timeout);
        }
        dprint::appLogDebug(QStringLiteral("fetchRemoteAbout - Error: ") + e.text());
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("fetchRemoteAbout - Error: ") + errorText(e));
    }
    co_return RemoteAbout{};
}

// A refused request, a failed transfer and an undecodable reply all give no value.
QCoro::Task<std::optional<DiskUsage>> API::getDiskUsage(QString dir) {
    ApiRequest request = buildRequest(QStringLiteral("core/du"), Json{{"dir", toStd(dir)}});
    try {
        const ApiReply reply = co_await send(std::move(request));
        auto decode = [](const Json& object) { return DiskUsage::fromJson(object); };
        if (reply.ok()) co_return co_await decodeReply(reply, std::move(decode));
        dprint::appLogError(QStringLiteral("Failed to fetch stats. Status Code: %1").arg(reply.statusCode));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("getDiskUsage - Error: ") + errorText(e));
    }
    co_return std::nullopt;
}

// The outer optional is empty when getDiskUsage failed; the inner one is empty when the engine
// answered without a "Free" entry. A full drive gives both levels with the value 0.
QCoro::Task<std::optional<std::optional<qint64>>> API::getDriveFreeSpace(QString letter) {
    const std::optional<DiskUsage> usage = co_await getDiskUsage(letter);
    if (!usage) co_return std::nullopt;
    const auto free = usage->info().constFind(QStringLiteral("Free"));
    // Both branches are spelled as the inner type. Returning std::nullopt for a missing entry
    // would empty the outer optional and read as a failed request.
    co_return free == usage->info().cend() ? std::optional<qint64>() : std::optional<qint64>(free.value());
}

// Folds "no answer" into "no mounts"; callers that must tell the two apart use
// fetchMountListIfAnswered.
QCoro::Task<QList<MountPoint>> API::fetchMountList() {
    const std::optional<QList<MountPoint>> mounts = co_await fetchMountListIfAnswered();
    co_return mounts.value_or(QList<MountPoint>{});
}

// An empty list means the engine answered that nothing is mounted; no value means the request
// failed or its reply could not be decoded.
QCoro::Task<std::optional<QList<MountPoint>>> API::fetchMountListIfAnswered() {
    ApiRequest request = buildRequest(QStringLiteral("mount/listmounts"), Json::object());
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (reply.ok()) {
            auto decode = [](const Json& object) {
                const Json& list = object.at("mountPoints");
                // Iterating a JSON null yields nothing and iterating an object yields its values,
                // so without this check a null would pass as "no mounts". A missing key already
                // throws in at().
                if (!list.is_array()) throw Json::type_error::create(302, "mountPoints is not a list", &list);
                QList<MountPoint> mounts;
                for (const Json& entry : list) mounts << MountPoint::fromJson(entry);
                return mounts;
            };
            QList<MountPoint> mounts = co_await decodeReply(reply, std::move(decode));
            co_return mounts;
        }
        dprint::appLogError(QStringLiteral("Failed to mount/listmounts. Status Code: %1").arg(reply.statusCode));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("fetchMountList - Error: ") + errorText(e));
    }
    co_return std::nullopt;
}

// Combines two requests: the options first, then the mount types, which are asked for only once
// the options have been decoded. A failure of the options gives an empty object.
QCoro::Task<Json> API::fetchMountOptions() {
    ApiRequest request = buildRequest(QStringLiteral("options/get"), Json::object());
    dprint::appLogDebug(QStringLiteral("fetchMountOptions : url = ") + request.url);
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to fetch mount options. Status Code: %1").arg(reply.statusCode));
            co_return Json::object();
        }
        auto decode = [](Json object) { return object; };
        Json options = co_await decodeReply(reply, std::move(decode));
        // fetchMountTypes turns its own failures into an empty "mountTypes" list, so failing there
        // does not lose the options already fetched.
        const Json types = co_await fetchMountTypes();
        // Keys from the types win over equal ones in the options: {"a":1} and {"mountTypes":["x"]}
        // give {"a":1,"mountTypes":["x"]}.
        for (const auto& [key, value] : types.items()) options[key] = value;
        co_return options;
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("fetchMountOptions - Error: ") + errorText(e));
    }
    co_return Json::object();
}

QCoro::Task<Json> API::fetchMountTypes() {
    ApiRequest request = buildRequest(QStringLiteral("mount/types"), Json::object());
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (reply.ok()) {
            auto decode = [](Json types) {
                // Fills in only a missing key, so that callers find "mountTypes" in a decoded
                // reply just as in the fallback.
                if (!types.contains("mountTypes")) types["mountTypes"] = Json::array();
                return types;
            };
            co_return co_await decodeReply(reply, std::move(decode));
        }
        dprint::appLogError(QStringLiteral("Failed to fetch fetchMountTypes. Status Code: %1").arg(reply.statusCode));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("fetchMountTypes - Error: ") + errorText(e));
    }
    co_return mountTypesFallback();
}

QCoro::Task<bool> API::mount(QString fs, QString mountPoint, QString mountType, Json mountOpt, Json vfsOpt,
                             StateScope* scope) {
    Json body = Json::object();
    body["fs"] = toStd(fs);
    body["mountPoint"] = toStd(mountPoint);
    body["mountType"] = toStd(mountType);
    // A default-constructed Json is null; it is sent as an empty object so that the engine
    // receives an object either way. The same holds for vfsOpt.
    body["mountOpt"] = mountOpt.is_null() ? Json::object() : std::move(mountOpt);
    body["vfsOpt"] = vfsOpt.is_null() ? Json::object() : std::move(vfsOpt);
    const MountRequestForm form{.logBodyOfRefusal = true};
    co_return co_await postMountRequest(QStringLiteral("mount/mount"), std::move(body), QStringLiteral("Mount"),
                                        QStringLiteral("mount"), scope, form);
}

// True means the engine accepted the request; a refusal is recorded with the bare status number.
QCoro::Task<bool> API::unmount(QString mountPoint, StateScope* scope) {
    const MountRequestForm form{.statusAloneOnRefusal = true};
    Json body = Json::object();
    body["mountPoint"] = toStd(mountPoint);
    co_return co_await postMountRequest(QStringLiteral("mount/unmount"), std::move(body), QStringLiteral("Unmount"),
                                        QStringLiteral("unmount"), scope, form);
}

// Recorded under "Unmount" like a single unmount, so only the application log, by its endpoint or
// call name, shows that all mounts were meant.
QCoro::Task<bool> API::unmountAllActiveMounts(StateScope* scope) {
    const MountRequestForm form{};
    co_return co_await postMountRequest(QStringLiteral("mount/unmountall"), Json::object(),
                                        QStringLiteral("Unmount"), QStringLiteral("unmountAllActiveMounts"), scope, form);
}

// Only sends the GET: the reply is dropped whatever its status, and an exception is logged without
// reaching the caller.
QCoro::Task<void> API::getRequestOnAuthWebServer() {
    ApiRequest request;
    request.url = g_authWebServerUrl;
    request.method = "GET";
    request.headTimeout = headTimeout();
    request.disableSSLVerification = false;
    try {
        (void)co_await send(std::move(request));
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("getRequestOnAuthWebServer - Error: ") + errorText(e));
    }
}

QString API::authWebServerUrl() { return g_authWebServerUrl; }
// The replacement stays in force until the next call, so a test that needs the default address
// afterwards has to set it again.
void API::setAuthWebServerUrlForTests(const QString& url) { g_authWebServerUrl = url; }
