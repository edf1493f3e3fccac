#pragma once
// The mount and VFS options that the engine offers ("options/get" joined with "mount/types"), and the active
// mounts ("mount/listmounts"). The mount dialog edits a deep copy (MountOptions::copy): the decoded values
// plus editable texts for its text inputs, which are not written back into the integer fields.

#include <QString>
#include <QStringList>

#include "base/json.h"
#include "model/editable_text.h"

struct MountOption {
    bool allowOther = false;
    QString volumeName;
    bool networkMode = false;
    EditableTextRef volumeNameText;

    // Throws Json::type_error: "AllowOther" and "VolumeName" are required; "NetworkMode" defaults to false.
    static MountOption fromJson(const Json& json);
    static MountOption copy(const MountOption& source);
    void dispose();
};

struct VFSOption {
    bool readOnly = false;
    qint64 dirCacheTime = 0;  // nanoseconds
    QString cacheMode = QStringLiteral("writes");
    qint64 cacheMaxAge = 0;  // nanoseconds
    qint64 cacheMaxSize = 0;  // bytes
    qint64 dirPerms = 0;
    qint64 filePerms = 0;
    EditableTextRef cacheMaxAgeText;
    EditableTextRef cacheMaxSizeText;
    EditableTextRef dirCacheTimeText;
    EditableTextRef dirPermsText;
    EditableTextRef filePermsText;

    // Throws Json::type_error; every value but "CacheMode" is required, the integers strict.
    static VFSOption fromJson(const Json& json);
    static VFSOption copy(const VFSOption& source);
    // "CacheMode" as the engine sends it: 0..3 name a mode, a text is taken as it is, anything else "writes".
    static QString decodeCacheMode(const Json* value);
    void dispose();
};

struct MountOptions {
    static const QStringList& allCacheModes();  // "off", "minimal", "writes", "full"

    MountOption mount;
    VFSOption vfs;
    QStringList mountTypes;
    QString selectedMountType;
    QStringList cacheModes = allCacheModes();
    QString selectedCacheMode;

    // Reads "mount", "vfs" and "mountTypes" (all required); other option blocks are ignored.
    static MountOptions fromJson(const Json& json);
    // An independent deep copy with fresh editable texts and nothing selected.
    static MountOptions copy(const MountOptions& source);
    // Releases the editable texts.
    void dispose();
};

struct MountPoint {
    QString fs;
    QString mountPoint;

    // Throws Json::type_error; "Fs" and "MountPoint" are required texts.
    static MountPoint fromJson(const Json& json);
};
