/*
 * Describes one remote and picks its icon from two lookup tables, one by remote type and one by
 * provider. The constructor takes over its arguments and settles the icon once; nothing here picks
 * it again when a field changes later. fsInfo starts out absent and is filled in from outside, so
 * until then the feature getter gives none and the hash getter an empty list. Hash and equality
 * use the same five fields and leave fsInfo out, so its late arrival does not disturb an item used
 * as a key.
 */
#include "model/remote_item.h"

#include <QHash>

namespace {
// The keys are lower case, so a type must be lowered before the lookup. The table is built on
// first use and not changed after; handing it out by reference lets an iterator from one call be
// compared with cend() of another.
const QHash<QString, QString>& typeIcons() {
    static const QHash<QString, QString> table{
        {"alias", "Alias.png"}, {"azureblob", "AzureBlob.png"}, {"azurefiles", "AzureFile.png"}, {"b2", "b2.png"},
        {"box", "Box.png"}, {"cache", "Cache.png"}, {"chunker", "chunker.png"}, {"combine", "Combine.png"},
        {"compress", "Compress.png"}, {"crypt", "crypt.png"}, {"drive", "GoogleDrive.png"},
        {"dropbox", "Dropbox.png"}, {"filefabric", "filefabric.png"}, {"fichier", "1Fichier.png"},
        {"filescom", "filescom.png"}, {"ftp", "FTP.png"}, {"gofile", "gofile.png"},
        {"google cloud storage", "GoogleStorage.png"}, {"google photos", "GooglePhotos.png"},
        {"hasher", "Hasher.png"}, {"hdfs", "hdfs.png"}, {"hidrive", "HiDrive.png"}, {"http", "HTTP.png"},
        {"iclouddrive", "icloud.png"}, {"imagekit", "imagekit.png"}, {"internetarchive", "InternetArchive.png"},
        {"jottacloud", "Jottacloud.png"}, {"koofr", "Koofr.png"}, {"linkbox", "Linkbox.png"},
        {"local", "local.png"}, {"mailru", "Mailru.png"}, {"mega", "MEGA.png"}, {"memory", "memory.png"},
        {"netstorage", "netstorage.png"}, {"onedrive", "OneDrive.png"}, {"opendrive", "OpenDrive.png"},
        {"oracleobjectstorage", "oracleobjectstorage.png"}, {"pcloud", "pCloud.png"}, {"pikpak", "PikPak.png"},
        {"pixeldrain", "pixeldrain.png"}, {"premiumizeme", "premiumize.png"}, {"protondrive", "protondrive.png"},
        {"putio", "putio.png"}, {"qingstor", "qingstor.png"}, {"quatrix", "Quatrix.png"}, {"s3", "S3.png"},
        {"seafile", "Seafile.png"}, {"sftp", "SFTP.png"}, {"sharefile", "Citrix.png"}, {"sia", "Sia.png"},
        {"smb", "SMB.png"}, {"storj", "Storj.png"}, {"sugarsync", "sugar.png"}, {"swift", "Swift.png"},
        {"tardigrade", "S3.png"}, {"ulozto", "ulozto.png"}, {"union", "union.png"}, {"uptobox", "uptobox.png"},
        {"webdav", "WebDAV.png"}, {"yandex", "Yandex_Disk.png"}, {"zoho", "Zoho.png"}};
    return table;
}

// The keys are mixed case and matched exactly: "Minio" finds MINIO.png, "minio" finds nothing.
const QHash<QString, QString>& providerIcons() {
    static const QHash<QString, QString> table{
        {"AWS", "AWS.png"}, {"Alibaba", "Alibaba.png"}, {"ArvanCloud", "arvancloud.png"}, {"Ceph", "Ceph.png"},
        {"ChinaMobile", "ChinaMobile.png"}, {"Cloudflare", "cloudflare.png"}, {"DigitalOcean", "DigitalOcean.png"},
        {"Digistorage", "Koofr.png"}, {"Dreamhost", "Dreamhost.png"}, {"GCS", "googleStorage.png"},
        {"HuaweiOBS", "Huawei.png"}, {"IBMCOS", "ibmcos.png"}, {"IDrive", "idrive.png"}, {"IONOS", "IONOS.png"},
        {"KOFR", "Koofr.png"}, {"Leviia", "Leviia.png"}, {"Liara", "Liara.png"}, {"Linode", "Linode.png"},
        {"LyveCloud", "Seagate.png"}, {"Magalu", "Magalu.png"}, {"Minio", "MINIO.png"}, {"Netease", "Netease.png"},
        {"Petabox", "Petabox.png"}, {"Qiniu", "Kodo.png"}, {"RackCorp", "RackCorp.png"}, {"Rclone", "Rclone.png"},
        {"Scaleway", "Scaleway.png"}, {"SeaweedFS", "SeaweedFS.png"}, {"StackPath", "StackPath.png"},
        {"Storj", "Storj.png"}, {"Synology", "Synology.png"}, {"TencentCOS", "Tencent.png"},
        {"Wasabi", "Wasabi.png"}};
    return table;
}

QString optionalText(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
}  // namespace

RemoteItem::RemoteItem(QString name_, QString remoteType_, Args args)
    : name(std::move(name_)),
      remoteType(std::move(remoteType_)),
      isLocal(args.isLocal),
      path(std::move(args.path)),
      provider(std::move(args.provider)),
      options(std::move(args.options)),
      displayName(std::move(args.displayName)) {
    // Must run after the initializer list, since it reads name, remoteType, isLocal and provider
    // from the members; the arguments are moved from by now.
    icon = _getIconPath();
}

// A key whose value is JSON null comes back as an optional that holds null, not as none. Options
// that are not an object count as no options.
std::optional<Json> RemoteItem::getOption(const QString& key) const {
    if (!options || !options->is_object()) return std::nullopt;
    const auto it = options->find(toStd(key));
    if (it == options->end()) return std::nullopt;
    return *it;
}

std::optional<QString> RemoteItem::getTextOption(const QString& key) const {
    const std::optional<Json> value = getOption(key);
    if (!value || !value->is_string()) return std::nullopt;
    return fromStd(value->get<std::string>());
}

// Three answers: true, false, or none when the information, its feature map or the "PublicLink"
// entry is absent. Test for a value first, since a present false also makes the optional itself
// count as true.
std::optional<bool> RemoteItem::getFeature() const {
    if (!fsInfo || !fsInfo->features) return std::nullopt;
    const auto it = fsInfo->features->constFind(QStringLiteral("PublicLink"));
    if (it == fsInfo->features->cend()) return std::nullopt;
    return *it;
}

// The list is empty both when the hashes are unknown and when the remote reported none.
QStringList RemoteItem::getHashes() const {
    if (!fsInfo || !fsInfo->hashes) return {};
    return *fsInfo->hashes;
}

// Relies on the "local" entry in the table; without it value() gives an empty text and the path
// would be the bare folder.
QString RemoteItem::localIconPath() { return kIconFolder + typeIcons().value(QStringLiteral("local")); }

QString RemoteItem::iconPathForType(const QString& type) {
    const auto it = typeIcons().constFind(type.toLower());
    return it == typeIcons().cend() ? localIconPath() : kIconFolder + *it;
}

QString RemoteItem::_getIconPath() const {
    if (name == QLatin1String("/") || name.isEmpty() || isLocal) return localIconPath();
    const QString type = remoteType.toLower();
    const auto it = typeIcons().constFind(type);
    if (it == typeIcons().cend()) return localIconPath();
    // The provider refines the icon for these two types alone. Type "S3" with provider "Wasabi"
    // gives Wasabi.png; with a provider not in the table, or none, it falls through to S3.png.
    if ((type == QLatin1String("s3") || type == QLatin1String("koofr")) && provider) {
        const auto p = providerIcons().constFind(*provider);
        if (p != providerIcons().cend()) return kIconFolder + *p;
    }
    return kIconFolder + *it;
}

std::size_t RemoteItem::hash() const {
    std::size_t seed = 0;
    // has_value() is mixed in because value_or() makes an absent provider look like an empty one,
    // and operator== treats those two as different. A field added to the hash must be compared
    // there too, or equal items could hash apart.
    seed = qHashMulti(seed, name, remoteType, path, isLocal, provider.value_or(QString()), provider.has_value());
    return seed;
}

bool RemoteItem::operator==(const RemoteItem& o) const {
    return name == o.name && remoteType == o.remoteType && path == o.path && isLocal == o.isLocal &&
           provider == o.provider;
}

QString RemoteItem::toString() const {
    QString fs = QStringLiteral("null");
    if (fsInfo) {
        fs = QStringLiteral("RemoteFsInfo(hashes: %1)").arg(getHashes().join(QStringLiteral(", ")));
    }
    return QStringLiteral("RemoteItem: remoteName: ") + name + QStringLiteral(" (displayName: ") +
           optionalText(displayName) + QStringLiteral(", remoteType: ") + remoteType + QStringLiteral(", path: ") +
           path + QStringLiteral(", provider: ") + optionalText(provider) + QStringLiteral(", isLocal: ") +
           (isLocal ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", options: ") +
           (options ? dumpJson(*options) : QStringLiteral("null")) + QStringLiteral(", fsInfo: ") + fs +
           QStringLiteral(")");
}
