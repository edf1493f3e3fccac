#pragma once
// The Ctrl, Shift and Cmd key states of this window, kept by the main page's key handler. The explorer reads
// them for selection and for copy or move on a drop or paste; the folder comparison for its row selection.

#include "base/notifier.h"
#include "base/state_scope.h"

class CtrlKeyDownNotifier : public Notifier<bool> {
    Q_OBJECT
public:
    CtrlKeyDownNotifier() : Notifier<bool>(false) {}
    void set(bool down) {
        if (state_ != down) setState(down);
    }
};

class ShiftKeyDownNotifier : public Notifier<bool> {
    Q_OBJECT
public:
    ShiftKeyDownNotifier() : Notifier<bool>(false) {}
    void set(bool down) {
        if (state_ != down) setState(down);
    }
};

// Nothing sets it: it stays false (the Ctrl state alone counts on this platform).
class CmdKeyDownNotifier : public Notifier<bool> {
    Q_OBJECT
public:
    CmdKeyDownNotifier() : Notifier<bool>(false) {}
};

inline const Provider<CtrlKeyDownNotifier> ctrlKeyDownProvider{
    "ctrlKeyDownProvider", [](StateScope&) { return std::make_unique<CtrlKeyDownNotifier>(); }};
inline const Provider<ShiftKeyDownNotifier> shiftKeyDownProvider{
    "shiftKeyDownProvider", [](StateScope&) { return std::make_unique<ShiftKeyDownNotifier>(); }};
inline const Provider<CmdKeyDownNotifier> cmdKeyDownProvider{
    "cmdKeyDownProvider", [](StateScope&) { return std::make_unique<CmdKeyDownNotifier>(); }};

// Mirrors of the first two holders for code that reads them directly; written together with them.
inline bool isCtrlPressed = false;
inline bool isShiftPressed = false;
