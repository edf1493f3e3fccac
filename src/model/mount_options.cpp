/*
 * Decodes the engine's mount and VFS options and makes the copies that a dialog can edit. Each
 * level decodes or copies the one below it, and both paths end by building editable texts from the
 * plain values. Those texts are separate from the values: disposing of them leaves the decoded
 * fields intact.
 */
#include "model/mount_options.h"

#include "model/record_json.h"

using namespace record_json;

MountOption MountOption::fromJson(const Json& json) {
    requireObject(json, "MountOption");
    MountOption r;
    r.allowOther = reqFlag(json, "AllowOther");
    r.volumeName = reqText(json, "VolumeName");
    r.networkMode = optFlag(json, "NetworkMode").value_or(false);
    // Made after the name is read, because the text starts from it.
    r.volumeNameText = makeEditableText(r.volumeName);
    return r;
}

MountOption MountOption::copy(const MountOption& source) {
    MountOption r;
    r.allowOther = source.allowOther;
    r.volumeName = source.volumeName;
    r.networkMode = source.networkMode;
    // Built from the stored name, so what was typed into the source's text is not carried over.
    r.volumeNameText = makeEditableText(r.volumeName);
    return r;
}

void MountOption::dispose() { volumeNameText.reset(); }

// A number is an index into the mode list: 0 gives "off", 3 gives "full", and 4 or -1 falls back
// to "writes". A text is not checked against the list.
QString VFSOption::decodeCacheMode(const Json* value) {
    if (value && value->is_number_integer()) {
        const QStringList& modes = MountOptions::allCacheModes();
        // Unsigned values are compared as unsigned, since a huge one read as a signed number could
        // turn negative. The index is converted to int only once it is known to be in range.
        const bool inRange = value->is_number_unsigned() ? value->get<std::uint64_t>() < std::uint64_t(modes.size())
                                                         : value->get<qint64>() >= 0 && value->get<qint64>() < modes.size();
        return inRange ? modes.at(int(value->get<qint64>())) : QStringLiteral("writes");
    }
    if (value && value->is_string()) return fromStd(value->get<std::string>());
    return QStringLiteral("writes");
}

namespace {
// Shows the raw numbers in decimal and in their stored unit: octal permissions 0755 are the number
// 493 and appear as "493".
void makeVfsTexts(VFSOption& r) {
    r.cacheMaxAgeText = makeEditableText(QString::number(r.cacheMaxAge));
    r.cacheMaxSizeText = makeEditableText(QString::number(r.cacheMaxSize));
    r.dirCacheTimeText = makeEditableText(QString::number(r.dirCacheTime));
    r.dirPermsText = makeEditableText(QString::number(r.dirPerms));
    r.filePermsText = makeEditableText(QString::number(r.filePerms));
}
}  // namespace

VFSOption VFSOption::fromJson(const Json& json) {
    requireObject(json, "VFSOption");
    VFSOption r;
    r.readOnly = reqFlag(json, "ReadOnly");
    // Strict reading refuses a number with a fraction instead of cutting it.
    r.dirCacheTime = reqStrictInteger(json, "DirCacheTime");
    r.cacheMode = decodeCacheMode(find(json, "CacheMode"));
    r.cacheMaxAge = reqStrictInteger(json, "CacheMaxAge");
    r.cacheMaxSize = reqStrictInteger(json, "CacheMaxSize");
    r.dirPerms = reqStrictInteger(json, "DirPerms");
    r.filePerms = reqStrictInteger(json, "FilePerms");
    // Has to follow the integer reads, or the texts would show the zero defaults.
    makeVfsTexts(r);
    return r;
}

VFSOption VFSOption::copy(const VFSOption& source) {
    VFSOption r;
    r.readOnly = source.readOnly;
    r.dirCacheTime = source.dirCacheTime;
    r.cacheMode = source.cacheMode;
    r.cacheMaxAge = source.cacheMaxAge;
    r.cacheMaxSize = source.cacheMaxSize;
    r.dirPerms = source.dirPerms;
    r.filePerms = source.filePerms;
    makeVfsTexts(r);
    return r;
}

void VFSOption::dispose() {
    cacheMaxAgeText.reset();
    cacheMaxSizeText.reset();
    dirCacheTimeText.reset();
    dirPermsText.reset();
    filePermsText.reset();
}

// The order matters, because the engine's numeric cache mode is used as an index into this list.
const QStringList& MountOptions::allCacheModes() {
    static const QStringList modes{QStringLiteral("off"), QStringLiteral("minimal"), QStringLiteral("writes"),
                                   QStringLiteral("full")};
    return modes;
}

MountOptions MountOptions::fromJson(const Json& json) {
    requireObject(json, "MountOptions");
    const Json* mount = find(json, "mount");
    const Json* vfs = find(json, "vfs");
    const Json* types = find(json, "mountTypes");
    // These checks throw, which is what makes the dereferences below valid. A block that is
    // present but not an object is refused by its own decoder.
    if (!mount) typeError("mount", "a JSON object");
    if (!vfs) typeError("vfs", "a JSON object");
    if (!types || !types->is_array()) typeError("mountTypes", "a list of texts", types);
    MountOptions r;
    r.mount = MountOption::fromJson(*mount);
    r.vfs = VFSOption::fromJson(*vfs);
    for (const Json& t : *types) r.mountTypes << toText(t, "mountTypes");
    return r;
}

// The selections are not copied and stay empty; the cache modes come from the field's initializer.
MountOptions MountOptions::copy(const MountOptions& source) {
    MountOptions r;
    r.mount = MountOption::copy(source.mount);
    r.vfs = VFSOption::copy(source.vfs);
    r.mountTypes = QStringList(source.mountTypes.cbegin(), source.mountTypes.cend());
    r.mountTypes.detach();
    return r;
}

void MountOptions::dispose() {
    mount.dispose();
    vfs.dispose();
}

MountPoint MountPoint::fromJson(const Json& json) {
    requireObject(json, "MountPoint");
    // The values are given by position, so they must follow the field order of the struct.
    return MountPoint{reqText(json, "Fs"), reqText(json, "MountPoint")};
}
