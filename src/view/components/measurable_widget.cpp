/*
 * Watches a child's resize events and reports its size through a zero-delay timer. The event
 * filter passes each size on, repeats are dropped, and a burst is folded into one report.
 */
#include "view/components/measurable_widget.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

void MeasureSizeRenderObject::performLayout(const QSize& childSize) {
    if (lastSize && *lastSize == childSize) return;
    lastSize = childSize;
    if (reportPending_) return;  // one report per frame, with the newest size
    reportPending_ = true;
    // Sizes of 100 × 40 and then 100 × 60 before the timer fires give one call, with 100 × 60.
    QTimer::singleShot(0, this, [this] {
        reportPending_ = false;
        if (onSizeChanged_ && lastSize) onSizeChanged_(*lastSize);
    });
}

MeasurableWidget::MeasurableWidget(QWidget* child, std::function<void(QSize)> onSizeChanged,
                                   std::function<void()> onRemoved, QWidget* parent)
    : QWidget(parent), child_(child), render_(new MeasureSizeRenderObject(std::move(onSizeChanged), this)),
      onRemoved_(std::move(onRemoved)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    child->installEventFilter(this);
}

// Runs before the QWidget part deletes the children, so a child still owned by this widget exists
// during the callback.
MeasurableWidget::~MeasurableWidget() {
    if (onRemoved_) onRemoved_();
}

bool MeasurableWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == child_ && event->type() == QEvent::Resize) render_->performLayout(child_->size());
    return QWidget::eventFilter(watched, event);
}
