#pragma once
// The usage of a remote ("operations/about"), in bytes; -1 where the remote does not say.

#include "base/json.h"

struct RemoteAbout {
    qint64 free = -1;
    qint64 other = -1;
    qint64 used = -1;

    // Throws Json::type_error; each value, "total" included, must be a strict integer when present.
    static RemoteAbout fromJson(const Json& json);
};
