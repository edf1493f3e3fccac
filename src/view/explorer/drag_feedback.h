#pragma once
// The label that follows the pointer while explorer entries are dragged: "Move to" or "Copy to" and the folder
// that would take the drop (the same choice as the drop makes), or "Cannot drop here" while no folder under
// the pointer accepts them. It follows the drop places (the drag target holder) and the Ctrl key while the
// drag lasts.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "model/file_item.h"

class QDrag;
class QLabel;
class QTimer;
class StateScope;

class DragFeedback : public QWidget {
    Q_OBJECT
public:
    // `item` is the dragged entry, `initialTarget` the folder named before any drop place reports, and
    // `initialControlKeyPressed` whether Ctrl was held when the drag began.
    DragFeedback(StateScope* scope, FileItemRef item, FileItemRef initialTarget, bool initialControlKeyPressed);

    FileItemRef dragTarget() const { return dragTarget_; }
    bool isControlKeyPressed() const { return isControlKeyPressed_; }
    // A drop now would move the entry (else copy it); false without a target.
    bool moves() const;
    // "Move to", "Copy to" or "Cannot drop here".
    QString actionText() const;
    // The target folder as the label names it (empty without a target).
    QString folderLabel() const;

    // Takes the holders' values (the drop places and the Ctrl key), as during a drag.
    void refresh();
    // A drop place reports the Ctrl key as its drag event found it (the state the drop will use).
    void takeControlKey(bool held);
    // Runs `drag` with a label for `item` following the pointer; the label goes when the drag ends.
    static Qt::DropAction runDrag(QDrag* drag, StateScope* scope, FileItemRef item, FileItemRef initialTarget,
                                  bool initialControlKeyPressed);
    // The label of the drag under way, if any (for looking at it).
    static DragFeedback* current();
    // Called with the label each time it has been made anew (tests follow every change, however close
    // together the drag's events come).
    static std::function<void(const DragFeedback&)>& rebuiltForTests();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void follow();

    StateScope* scope_;
    FileItemRef item_;
    FileItemRef dragTarget_;
    bool isControlKeyPressed_;
    // A drop place reported the modifiers of the drag's own events: from then on they decide, since the key
    // handler does not see the keys while the platform runs the drag.
    bool keyFromDragEvents_ = false;
    QLabel* icon_;
    QLabel* text_;
    QLabel* folderIcon_;
    QLabel* folder_;
    QTimer* follower_;
};
