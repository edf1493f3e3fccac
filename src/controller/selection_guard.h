#pragma once
// Remembers which engine was selected when a request started, so that a reply arriving after another engine
// was selected can be dropped: a newly selected engine never shows another engine's data.

#include "controller/connection_controller.h"

class SelectionGuard {
public:
    SelectionGuard() : asked_(ConnectionController::instance().selected()) {}

    // Is the engine selected now the one that was selected when the guard was made?
    bool stillSelected() const { return sameEngine(asked_, ConnectionController::instance().selected()); }
    const ConnectionRef& asked() const { return asked_; }

    static bool sameEngine(const ConnectionRef& a, const ConnectionRef& b) {
        if (a == b) return true;
        if (!a || !b) return false;
        return a->remoteAddress == b->remoteAddress && a->useAccount == b->useAccount && a->userName == b->userName &&
               a->password == b->password;
    }

private:
    ConnectionRef asked_;
};
