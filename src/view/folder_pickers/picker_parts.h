#pragma once
// Small pieces that both folder pickers are built from: the title row with its close icon, the framed area
// under a label, and a spinning progress indicator.

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

namespace picker_parts {
// A close icon (a cross) drawn in `color`.
QIcon closeIcon(const QColor& color);
// The title at the left and a close icon at the right that calls `onClose`.
QWidget* titleRow(const QString& title, std::function<void()> onClose, QLabel** titleLabel = nullptr);
// "<label>:" above a framed area holding `content`.
QWidget* labelledFrame(const QString& label, QWidget* content, QWidget* parent = nullptr);
}  // namespace picker_parts

// A spinning arc in the theme's primary colour; it turns only while shown.
class PickerSpinner : public QWidget {
    Q_OBJECT
public:
    explicit PickerSpinner(int size = 32, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
};
