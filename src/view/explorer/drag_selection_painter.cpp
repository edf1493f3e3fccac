/*
 * Draws one translucent box in the theme current at each paint, leaving the painter's state as
 * found.
 */
#include "view/explorer/drag_selection_painter.h"

#include <QPainter>
#include <QRect>

#include "view/components/app_theme.h"

void DragSelectionPainter::paint(QPainter& painter) const {
    const QColor primary = app_theme::current().colors.primary;
    // Dragging up or left puts the end before the start; normalizing swaps the corners.
    const QRect box = QRect(start_, end_).normalized();
    painter.save();
    painter.setPen(QPen(primary, 1));
    painter.setBrush(app_theme::withAlpha(primary, 40));
    painter.drawRect(box);
    painter.restore();
}
