#pragma once
// The outcome of one version probe of a connection ("core/version").

#include <QString>
#include <optional>

struct GetVersionResult {
    bool success = false;          // the engine answered at all, whatever the status
    int statusCode = 0;            // the HTTP status; 0 when no reply came
    std::optional<QString> error;  // none after status 200

    bool operator==(const GetVersionResult&) const = default;
};
