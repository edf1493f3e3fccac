#pragma once
// The clipboard key presses (Ctrl+C, Ctrl+X, Ctrl+V) that the main page's key handler records and the explorer
// pane under the pointer takes.

#include "base/notifier.h"
#include "base/state_scope.h"

// A flag that CopyCutPasteState::copyWith replaces (set or cleared) or keeps.
enum class FlagChange : unsigned char { keep, set, clear };
struct CopyCutPasteChanges {
    FlagChange isCopyPressed = FlagChange::keep;
    FlagChange isCutPressed = FlagChange::keep;
    FlagChange isPastePressed = FlagChange::keep;
    FlagChange isCopyWaiting = FlagChange::keep;
};

// An unchangeable value: every change makes a new one.
struct CopyCutPasteState {
    bool isCopyPressed = false;
    bool isCutPressed = false;
    bool isPastePressed = false;
    // A pane took a key copy or cut: panes under the pointer show a green frame until the next reset.
    bool isCopyWaiting = false;

    CopyCutPasteState copyWith(const CopyCutPasteChanges& changes) const {
        const auto apply = [](FlagChange change, bool current) {
            return change == FlagChange::keep ? current : change == FlagChange::set;
        };
        return CopyCutPasteState{apply(changes.isCopyPressed, isCopyPressed), apply(changes.isCutPressed, isCutPressed),
                                 apply(changes.isPastePressed, isPastePressed),
                                 apply(changes.isCopyWaiting, isCopyWaiting)};
    }

    bool operator==(const CopyCutPasteState&) const = default;
};

class CopyCutPasteStateNotifier : public Notifier<CopyCutPasteState> {
    Q_OBJECT
public:
    void setCopyPressed() { setFlag(&CopyCutPasteState::isCopyPressed); }
    void setCutPressed() { setFlag(&CopyCutPasteState::isCutPressed); }
    void setPastePressed() { setFlag(&CopyCutPasteState::isPastePressed); }
    void setCopyWaiting() { setFlag(&CopyCutPasteState::isCopyWaiting); }
    void resetState() { setState(CopyCutPasteState{}); }

private:
    // The same value with that one flag set.
    void setFlag(bool CopyCutPasteState::*flag) {
        CopyCutPasteState next = state_;
        next.*flag = true;
        setState(next);
    }
};

inline const Provider<CopyCutPasteStateNotifier> copyCutPasteStateProvider{
    "copyCutPasteStateProvider", [](StateScope&) { return std::make_unique<CopyCutPasteStateNotifier>(); }};
