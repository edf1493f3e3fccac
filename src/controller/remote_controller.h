#pragma once
// Creates, changes and deletes remotes on the selected engine ("config/create", "config/update",
// "config/delete"), and makes the alias remote that the explorer creates for a folder. Only the options that
// the user has set are sent; the engine applies its own defaults to the rest.

#include <QCoroTask>
#include <QMap>
#include <QString>

#include "model/provider_item.h"

class RemoteController {
public:
    static RemoteController& instance();

    // No time limit: the engine may answer only after an authorisation in the browser. The engine's own error
    // text of a refusal is appended to `errorBuffer` when one is given. Reloads the remote list on success.
    QCoro::Task<bool> createRemote(QString name, ProviderItem provider, QString* errorBuffer = nullptr);
    QCoro::Task<bool> updateRemote(QString name, ProviderItem provider, QString* errorBuffer);
    QCoro::Task<bool> deleteRemote(QString name);
    // Blanks of the alias name become "_"; false when a remote of that name exists.
    QCoro::Task<bool> createAlias(QString aliasName, QString path, QString remoteName);
    // Exactly that name (case counts) is in the current remote list.
    bool remoteNameExists(const QString& name) const;

    // The current value of the provider's first "provider" option; the empty text without one.
    static QString _getSelectedProvider(const ProviderItem& provider);
    // The options to send, by the options' provider filters and the user's marks.
    static QMap<QString, QString> _getParameters(const ProviderItem& provider, const QString& selectedProvider);

    // The parameters in the order of the provider's options (the body keeps it).
    static Json _parametersJson(const ProviderItem& provider, const QString& selectedProvider);

private:
    RemoteController() = default;
    QCoro::Task<bool> postConfig(QString endpoint, Json body, QString* errorBuffer, QString failedText,
                                 QString errorText, QString successText);
};
