/*
 * Builds JSON bodies from a provider's option editors and posts them to the engine's config
 * endpoints. Creation and update first read the chosen "provider" value, which decides through
 * each option's filter what _parametersJson() puts in the body; postConfig() then sends it, logs
 * the outcome and reloads the remote list after a success. createAlias() sits on top: it fills in
 * a copy of the "alias" provider and hands it to createRemote(). The class holds no state of its
 * own and relies on the lists kept by Providers and FetchRemoteList.
 */
#include "controller/remote_controller.h"

#include <exception>

#include "base/task.h"
#include "controller/api.h"
#include "controller/fetch_remote_list.h"
#include "controller/providers.h"
#include "controller/usage_data_collector.h"
#include "util/dprint.h"

namespace {
// Compares whole entries with case and blanks counting: "AWS,Ceph" contains "Ceph" but not "ceph"
// or "Cep".
bool listedIn(const QString& names, const QString& provider) {
    return names.split(QLatin1Char(',')).contains(provider);
}
}  // namespace

RemoteController& RemoteController::instance() {
    static RemoteController controller;
    return controller;
}

// Reads the editor whether or not the option is marked as set, so a value that is not sent itself
// still steers the filters of the other options.
QString RemoteController::_getSelectedProvider(const ProviderItem& provider) {
    for (const Option& o : provider.options)
        if (o.name == QLatin1String("provider")) return o.valueEditor ? o.valueEditor->text() : QString();
    return QString();
}

// Options may share a name under different filters; a later one that passes overwrites the earlier
// value under that key.
Json RemoteController::_parametersJson(const ProviderItem& provider, const QString& selectedProvider) {
    Json parameters = Json::object();
    for (const Option& o : provider.options) {
        const QString value = o.valueEditor ? o.valueEditor->text() : QString();
        const QString filter = o.provider.value_or(QString());
        if (filter.startsWith(QLatin1Char('!'))) {
            // A leading "!" excludes: with "!AWS,Ceph" the option is dropped for "AWS" and goes
            // out for "Minio" if it is set. An empty value is sent too, unlike in the unnegated
            // case below.
            if (listedIn(filter.mid(1), selectedProvider) || !o.isSet) continue;
            parameters[toStd(o.name)] = toStd(value.trimmed());
            continue;
        }
        // Without a selected provider, an option filtered to "AWS" is dropped here, while one
        // without a filter goes on to the next test.
        if (!filter.isEmpty() && !listedIn(filter, selectedProvider)) continue;
        if (value.isEmpty() || !o.isSet) continue;
        parameters[toStd(o.name)] = toStd(value.trimmed());
    }
    return parameters;
}

// Goes through _parametersJson() so that both forms follow the same filter rules. QMap sorts by
// name, so the order of the options is lost here.
QMap<QString, QString> RemoteController::_getParameters(const ProviderItem& provider, const QString& selectedProvider) {
    QMap<QString, QString> out;
    const Json parameters = _parametersJson(provider, selectedProvider);
    for (const auto& [name, value] : parameters.items())
        out.insert(fromStd(name), fromStd(value.get<std::string>()));
    return out;
}

// The texts and the body are taken by value because the coroutine outlives the call expression;
// errorBuffer is a bare pointer, so its target must live until the task has ended.
QCoro::Task<bool> RemoteController::postConfig(QString endpoint, Json body, QString* errorBuffer, QString failedText,
                                               QString errorText, QString successText) {
    // Built outside the try: an exception from here reaches the caller instead of turning into
    // false. createAlias() catches it.
    ApiRequest request = API::buildRequest(endpoint, body, API::RequestOptions{.withHeadTimeout = false});
    try {
        const ApiReply reply = co_await API::send(std::move(request));
        if (reply.ok()) {
            if (!successText.isEmpty()) dprint::appLogDebug(successText);
            // Awaited before true is returned, so the caller resumes only after the reload call
            // has finished.
            co_await FetchRemoteList::instance().fetchAllRemoteDetails();
            co_return true;
        }
        dprint::appLogDebug(failedText + QString::number(reply.statusCode));
        if (errorBuffer) {
            try {
                const Json object = reply.jsonObject();
                // An "error" that is a string is appended as it stands, other JSON values as their
                // JSON text; a body without the key adds nothing.
                if (const auto error = object.find("error"); error != object.end())
                    *errorBuffer += error->is_string() ? fromStd(error->get<std::string>()) : dumpJson(*error);
            } catch (const Json::exception&) {
                // a body that does not decode adds nothing
            }
        }
    } catch (const std::exception& e) {
        dprint::appLogDebug(errorText + QString::fromUtf8(e.what()));
        if (errorBuffer) *errorBuffer += QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<bool> RemoteController::createRemote(QString name, ProviderItem provider, QString* errorBuffer) {
    const QString selected = _getSelectedProvider(provider);
    Json body = Json::object();
    body["name"] = toStd(name);
    body["type"] = toStd(provider.name);
    body["parameters"] = _parametersJson(provider, selected);
    co_return co_await postConfig(QStringLiteral("config/create"), std::move(body), errorBuffer,
                                  QStringLiteral("Failed to create new remote. Status Code: "),
                                  QStringLiteral("Error during remote creation: "), QString());
}

QCoro::Task<bool> RemoteController::updateRemote(QString name, ProviderItem provider, QString* errorBuffer) {
    const QString selected = _getSelectedProvider(provider);
    Json body = Json::object();
    body["name"] = toStd(name);
    // The body has no "type", unlike that of a creation; only the name and the parameters go out.
    body["parameters"] = _parametersJson(provider, selected);
    QStringList sent;
    for (const auto& [key, value] : body["parameters"].items()) sent << fromStd(key);
    // Names only: values may be secrets.
    dprint::appLogDebug(QStringLiteral("updateRemote body = ") + name + QStringLiteral(" ") + sent.join(QStringLiteral(", ")));
    co_return co_await postConfig(QStringLiteral("config/update"), std::move(body), errorBuffer,
                                  QStringLiteral("Failed to edit remote. Status Code: "),
                                  QStringLiteral("Error during remote edit: "), QStringLiteral("Remote edited successfully"));
}

QCoro::Task<bool> RemoteController::deleteRemote(QString name) {
    Json body = Json::object();
    body["name"] = toStd(name);
    // No buffer is passed, so the engine's reason for a refusal is dropped and only the status
    // code is logged.
    co_return co_await postConfig(QStringLiteral("config/delete"), std::move(body), nullptr,
                                  QStringLiteral("Failed to delete remote. Status Code: "),
                                  QStringLiteral("Error during remote delete: "), QStringLiteral("Remote delete successfully"));
}

// Looks at the list already loaded and does not ask the engine, so the answer is as fresh as the
// last reload.
bool RemoteController::remoteNameExists(const QString& name) const {
    for (const RemoteItemRef& item : FetchRemoteList::instance().remoteItemList())
        if (item->name == name) return true;
    return false;
}

QCoro::Task<bool> RemoteController::createAlias(QString aliasName, QString path, QString remoteName) {
    const QString name = QString(aliasName).replace(QLatin1Char(' '), QLatin1Char('_'));
    // Tested with the replaced name: "my docs" is refused when "my_docs" exists.
    if (remoteNameExists(name)) co_return false;
    std::optional<ProviderItem> alias;
    for (const ProviderItem& p : Providers::instance().providers()) {
        if (p.name == QLatin1String("alias")) {
            // The target is written through a valueEditor pointer below, so a copy is used to keep
            // the shared list's own item unchanged.
            alias = ProviderItem::copy(p);
            break;
        }
    }
    // Also the outcome while the provider list is still empty; nothing here starts a load of it.
    if (!alias) {
        dprint::appLogDebug(QStringLiteral("Provider for alias '") + QStringLiteral("alias") + QStringLiteral("' not found."));
        co_return false;
    }
    for (Option& o : alias->options) {
        if (o.name != QLatin1String("remote")) continue;
        QString target;
        // An empty name or one ending in "/" is a plain prefix: "/" and "home/x" give "/home/x".
        // Otherwise "work" and "docs" give "work:docs", or "work:/docs" for Dropbox Business.
        if (remoteName.isEmpty() || remoteName.endsWith(QLatin1Char('/'))) target = remoteName + path;
        else if (FetchRemoteList::instance().isDropboxBusiness(remoteName)) target = remoteName + QStringLiteral(":/") + path;
        else target = remoteName + QLatin1Char(':') + path;
        o.valueEditor->setText(target);
        // Without this mark _parametersJson() would skip the option and the alias would be sent
        // without its target.
        o.isSet = true;
        break;
    }
    bool created = false;
    try {
        created = co_await createRemote(name, *alias);
        // Started detached, so the result does not wait for it. It is logged after a refusal too,
        // but not when createRemote() throws.
        task::startDetached(UsageDataCollector::instance().logEvent(QStringLiteral("explorer_view_create_alias"),
                                                                    Json{{"remote", "alias"}}),
                            "logEvent");
    } catch (const std::exception& e) {
        dprint::appLogDebug(QStringLiteral("Create alias - An error occurred: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return created;
}
