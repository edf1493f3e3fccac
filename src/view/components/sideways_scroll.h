#pragma once
// A row of controls (a toolbar, a row of buttons) that keeps its height and scrolls sideways where the window
// is narrower than the row: every control stays reachable, and the window is never made wider than the screen
// for the row's sake. The sideways scroll bar takes room below the row only while it is needed.

#include <QEvent>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

class SidewaysScroll : public QScrollArea {
  public:
    explicit SidewaysScroll(QWidget* row, QWidget* parent = nullptr) : QScrollArea(parent) {
        setObjectName(QStringLiteral("sidewaysScroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        setWidget(row);
        row->installEventFilter(this);
        fitHeight();
    }

    QSize sizeHint() const override {
        const QSize row = widget() ? widget()->sizeHint() : QSize();
        return QSize(row.width(), height());
    }
    QSize minimumSizeHint() const override { return QSize(0, height()); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() &&
            (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
            fitHeight();
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fitHeight();
    }

  private:
    // The row's own height, and the scroll bar's below it while the row is wider than the view.
    void fitHeight() {
        if (!widget()) return;
        const int row = std::max(widget()->minimumSizeHint().height(), widget()->minimumHeight());
        const bool scrolls = widget()->minimumSizeHint().width() > width();
        const int wanted = row + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0);
        if (height() != wanted) setFixedHeight(wanted);
    }
};
