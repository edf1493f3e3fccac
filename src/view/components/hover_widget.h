#pragma once
// A widget that knows whether the pointer is on it, the base of the shared buttons and menu rows.

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

class HoverWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isHovered() const { return isHovered_; }

protected:
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }
    // Whether the pointer changes the look at all; a widget that says no never counts as hovered.
    virtual bool reactsToHover() const { return true; }
    // Called when the hover flag changes; repaints.
    virtual void hoverChanged(bool) { update(); }
    // Sets the flag (a click or a rebuild can end the hover look with the pointer still on the widget).
    void setHovered(bool hovered) {
        if (!reactsToHover() || hovered == isHovered_) return;
        isHovered_ = hovered;
        hoverChanged(hovered);
    }
    // A left-button release inside the widget: what the shared controls count as a tap.
    bool isTapRelease(const QMouseEvent* event) const {
        return event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    }

private:
    bool isHovered_ = false;
};
