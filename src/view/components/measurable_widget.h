#pragma once
// A wrapper that reports its child's size after the frame in which it changed, and its own removal.

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

class MeasureSizeRenderObject : public QObject {
    Q_OBJECT
public:
    explicit MeasureSizeRenderObject(std::function<void(QSize)> onSizeChanged, QObject* parent = nullptr)
        : QObject(parent), onSizeChanged_(std::move(onSizeChanged)) {}
    // Called with the child's size after each layout; reports once after the frame when it differs.
    void performLayout(const QSize& childSize);
    std::optional<QSize> lastSize;

private:
    std::function<void(QSize)> onSizeChanged_;
    bool reportPending_ = false;
};

class MeasurableWidget : public QWidget {
    Q_OBJECT
public:
    MeasurableWidget(QWidget* child, std::function<void(QSize)> onSizeChanged, std::function<void()> onRemoved = {},
                     QWidget* parent = nullptr);
    ~MeasurableWidget() override;
    QWidget* child() const { return child_; }
    MeasureSizeRenderObject* renderObject() const { return render_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> child_;
    MeasureSizeRenderObject* render_;
    std::function<void()> onRemoved_;
};
