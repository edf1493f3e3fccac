#pragma once
// The selection rectangle drawn over a list while the pointer draws it: the file list's and the folder
// comparison's lists use it.

#include <QPoint>

class QPainter;

class DragSelectionPainter {
public:
    DragSelectionPainter(QPoint start, QPoint end) : start_(start), end_(end) {}
    // The rectangle between the two corners, filled with the primary colour mostly transparent and outlined in it.
    void paint(QPainter& painter) const;

private:
    QPoint start_, end_;
};
