/*
 * Reads a remote's usage numbers strictly: a missing or null one becomes -1, while a byte count
 * written as 12.0 throws.
 */
#include "model/remote_about.h"

#include "model/record_json.h"

using namespace record_json;

RemoteAbout RemoteAbout::fromJson(const Json& json) {
    requireObject(json, "RemoteAbout");
    RemoteAbout r;
    r.free = optStrictInteger(json, "free").value_or(-1);
    r.other = optStrictInteger(json, "other").value_or(-1);
    r.used = optStrictInteger(json, "used").value_or(-1);
    (void)optStrictInteger(json, "total");  // checked, not kept
    return r;
}
