/*
 * Turns key events into shared state: each Ctrl or Shift change goes both to a flag and to a
 * provider in the scope, and later key presses are judged by the provider's stored state, not by
 * modifiers carried in the event.
 */
#include "controller/key_handler.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "controller/provider/copy_cut_paste_state_provider.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"

namespace key_handler {

bool onKeyEvent(StateScope& scope, KeyEventKind kind, int key, const Hooks& hooks, bool inTextField) {
    auto* ctrl = scope.read(ctrlKeyDownProvider);
    auto* shift = scope.read(shiftKeyDownProvider);
    const bool isDown = kind == KeyEventKind::down;
    const bool ctrlHeld = ctrl->state() || scope.read(cmdKeyDownProvider)->state();
    // Auto-repeat changes nothing, so holding Ctrl+V records one paste.
    if (kind == KeyEventKind::repeat) return false;

    if (key == Qt::Key_Control) {
        isCtrlPressed = isDown;
        ctrl->set(isDown);
    }
    if (key == Qt::Key_Shift) {
        isShiftPressed = isDown;
        shift->set(isDown);
    }
    // Releases matter only for the modifiers above; shortcuts act on the press.
    if (!isDown) return false;

    auto* clipboardKeys = scope.read(copyCutPasteStateProvider);
    if ((key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V) && ctrlHeld) {
        // Escape has no such exception: it empties the clipboard even from a text field.
        if (inTextField) return false;
        clipboardKeys->resetState();
        if (key == Qt::Key_C) clipboardKeys->setCopyPressed();
        if (key == Qt::Key_X) clipboardKeys->setCutPressed();
        if (key == Qt::Key_V) clipboardKeys->setPastePressed();
    } else if (key == Qt::Key_Escape) {
        if (hooks.clearClipboard) hooks.clearClipboard();
        clipboardKeys->resetState();
    }

    // Tests Ctrl alone, so Cmd+W does not close the window, though Cmd+C counts as a copy.
    if (ctrl->state() && key == Qt::Key_W && hooks.closeWindow) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), hooks.closeWindow, Qt::QueuedConnection);
    }
    return false;
}

void takeRealModifiers(StateScope& scope, bool ctrlHeld, bool shiftHeld) {
    // Flag and provider must change together, as in onKeyEvent, or their readers would disagree.
    isCtrlPressed = ctrlHeld;
    isShiftPressed = shiftHeld;
    scope.read(ctrlKeyDownProvider)->set(ctrlHeld);
    scope.read(shiftKeyDownProvider)->set(shiftHeld);
}

}  // namespace key_handler
