#pragma once
// The clipboard key presses (Ctrl+C, Ctrl+X, Ctrl+V) that the main page's key handler records and the explorer
// pane under the pointer takes.

#include <optional>

#include "base/notifier.h"
#include "base/state_scope.h"

// The flags that CopyCutPasteState::copyWith replaces; the others keep their values.
struct CopyCutPasteChanges {
    std::optional<bool> isCopyPressed{};
    std::optional<bool> isCutPressed{};
    std::optional<bool> isPastePressed{};
    std::optional<bool> isCopyWaiting{};
};

// An unchangeable value: every change makes a new one.
struct CopyCutPasteState {
    bool isCopyPressed = false;
    bool isCutPressed = false;
    bool isPastePressed = false;
    // A pane took a key copy or cut: panes under the pointer show a green frame until the next reset.
    bool isCopyWaiting = false;

    CopyCutPasteState copyWith(const CopyCutPasteChanges& changes) const {
        return CopyCutPasteState{changes.isCopyPressed.value_or(isCopyPressed),
                                 changes.isCutPressed.value_or(isCutPressed),
                                 changes.isPastePressed.value_or(isPastePressed),
                                 changes.isCopyWaiting.value_or(isCopyWaiting)};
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
