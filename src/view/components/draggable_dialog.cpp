/*
 * Covers a window with a dark translucent layer that holds one dialog widget. Calling open()
 * resets the state, fits the layer to the window and lets place() centre the child; drags then
 * shift position_ and move the child to it. A press on the bare layer, Escape and a caller's
 * request all close it through done().
 */
#include "view/components/draggable_dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

DraggableDialog::DraggableDialog(QWidget* child, int width, int height, QWidget* window, bool barrierDismissible)
    : QWidget(window), child_(child), width_(width), height_(height), barrierDismissible_(barrierDismissible) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (child_) {
        child_->setParent(this);
        child_->setFixedSize(width_, height_);
    }
    if (window) {
        setGeometry(window->rect());
        // A child widget does not follow its parent's size without a layout, so the layer watches
        // the window's resize events.
        window->installEventFilter(this);
    }
    hide();
}

// A dialog of 400 by 300 in a window of 1000 by 800 lands at (230, 140), which is 70 left of and
// 110 above the true centre. A dialog too large for the window gets negative coordinates.
QPoint DraggableDialog::centredPosition(const QSize& window, const QSize& size) {
    return {(window.width() - (size.width() + kHorizontalMargin)) / 2,
            (window.height() - (size.height() + kVerticalMargin)) / 2};
}

void DraggableDialog::open() {
    isPositioned_ = false;
    finished_ = false;
    // This comes before place(), which centres the child within the layer's own size.
    if (parentWidget()) setGeometry(parentWidget()->rect());
    show();
    raise();
    place();
    if (child_) child_->setFocus();
    else setFocus();
}

void DraggableDialog::place() {
    if (!isPositioned_) {
        position_ = centredPosition(size(), QSize(width_, height_));
        isPositioned_ = true;
    }
    if (child_) child_->move(position_);
}

void DraggableDialog::done(int result) {
    if (finished_) return;
    // Set before the signal goes out, so a slot that calls done() again does not emit twice;
    // open() clears it.
    finished_ = true;
    hide();
    emit finished(result);
}

bool DraggableDialog::eventFilter(QObject* watched, QEvent* event) {
    // The layer covers the window as it changes size; the dialog keeps its place.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DraggableDialog::mousePressEvent(QMouseEvent* event) {
    // Presses that the child's controls leave unaccepted travel up to this layer. Inside the child
    // they start a drag and never dismiss it.
    if (child_ && child_->geometry().contains(event->position().toPoint())) {
        dragging_ = true;
        lastPointer_ = event->globalPosition();
        return;
    }
    if (barrierDismissible_) done(0);
}

void DraggableDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QPointF delta = event->globalPosition() - lastPointer_;
    lastPointer_ = event->globalPosition();
    position_ += delta.toPoint();  // not kept inside the window
    if (child_) child_->move(position_);
}

void DraggableDialog::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void DraggableDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && barrierDismissible_) {
        done(0);
        return;
    }
    QWidget::keyPressEvent(event);
}

void DraggableDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}
