#pragma once
// One remote of the selected engine, or a local disk root that other parts of the application make.
// Items are shared (RemoteItemRef): the remote list fills in a remote's file-system information after the
// item was handed out (the item itself sends no request).

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "base/json.h"
#include "model/remote_fs_info.h"

class RemoteItem : public std::enable_shared_from_this<RemoteItem> {
public:
    struct Args {
        std::optional<QString> displayName{};
        bool isLocal = false;
        std::optional<Json> options{};
        QString path{};
        std::optional<QString> provider{};
    };

    static inline const QString kIconFolder = QStringLiteral("assets/images/remote_icons/");
    static constexpr int kIconSize = 30;

    RemoteItem(QString name, QString remoteType, Args args);
    RemoteItem(QString name, QString remoteType) : RemoteItem(std::move(name), std::move(remoteType), Args{}) {}

    QString name;
    QString remoteType;
    bool isLocal = false;
    QString path;
    std::optional<QString> provider;
    std::optional<Json> options;  // the engine's configuration plus "remoteName"
    std::optional<QString> displayName;
    // The asset path of the remote's icon, chosen when the item is made; the user interface draws it at
    // kIconSize pixels (util/ui/remote_icon.h).
    QString icon;
    std::optional<RemoteFsInfo> fsInfo;

    // The value of `key` in the options; none without options or such a key.
    std::optional<Json> getOption(const QString& key) const;
    // The text value of `key`, none when missing or not a text.
    std::optional<QString> getTextOption(const QString& key) const;
    // Whether the remote can make public links; none while its capabilities are unknown.
    std::optional<bool> getFeature() const;
    QStringList getHashes() const;

    // The icon's asset path for this item.
    QString _getIconPath() const;
    // The asset path of the "local" icon, and of the icon of a type (the "local" one for unknown types).
    static QString localIconPath();
    static QString iconPathForType(const QString& type);

    std::size_t hash() const;
    // Equal when name, type, path, isLocal and provider are.
    bool operator==(const RemoteItem& other) const;
    // For diagnostics only; written to no log.
    QString toString() const;
};

using RemoteItemRef = std::shared_ptr<RemoteItem>;
