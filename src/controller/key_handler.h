#pragma once
// The window's application-wide key handler: it sees every key event before the focused control does and
// never consumes one. It keeps the Ctrl and Shift states, records Ctrl+C, Ctrl+X and Ctrl+V for the explorer,
// empties the explorer clipboard on Escape and asks for the window to close on Ctrl+W.

#include <functional>

#include "base/state_scope.h"

namespace key_handler {

enum class KeyEventKind { down, up, repeat };

struct Hooks {
    // Empties the explorer clipboard (Escape).
    std::function<void()> clearClipboard;
    // Closes the window the way its close button does; run right after the current step of the event loop.
    std::function<void()> closeWindow;
};

// `key` is a Qt::Key. Always answers false: the event goes on to the focused control. A key typed into a text
// field (`inTextField`) belongs to that field: it keeps the Ctrl and Shift states but records no clipboard key,
// so that a later pointer over the explorer does not replay it.
bool onKeyEvent(StateScope& scope, KeyEventKind kind, int key, const Hooks& hooks, bool inTextField = false);

// Brings the Ctrl and Shift states back to the keys as they really are: a key released while the platform ran
// a drag, or while another window had the focus, never reached the handler.
void takeRealModifiers(StateScope& scope, bool ctrlHeld, bool shiftHeld);

}  // namespace key_handler
