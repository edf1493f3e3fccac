#pragma once
// A dialog placed in a layer that covers the whole window, centred once when it first shows (with margins of
// 140 and 220 taken off the window's size) and then moved by dragging it anywhere its own controls do not take
// the pointer. Opening it again centres it again.

#include <QPointer>
#include <QWidget>

class DraggableDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalMargin = 140;
    static constexpr int kVerticalMargin = 220;

    // `child` is the dialog view; the layer is a child of `window`.
    DraggableDialog(QWidget* child, int width, int height, QWidget* window, bool barrierDismissible = true);

    // Shows the layer; await finished().
    void open();
    // Closes with `result`; emits finished once.
    void done(int result);

    QPoint position() const { return position_; }
    bool isPositioned() const { return isPositioned_; }
    QWidget* child() const { return child_; }

    // The position for a dialog of `size` in a window of `window` size.
    static QPoint centredPosition(const QSize& window, const QSize& size);

signals:
    void finished(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();

    QPointer<QWidget> child_;
    int width_, height_;
    bool barrierDismissible_;
    QPoint position_;
    bool isPositioned_ = false;
    bool dragging_ = false;
    QPointF lastPointer_;
    bool finished_ = false;
};
