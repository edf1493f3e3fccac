#pragma once
// A turning arc in the primary colour, shown while something loads.

#include <QWidget>

class Spinner : public QWidget {
public:
    // A square of `size` pixels with an arc `penWidth` pixels wide.
    explicit Spinner(int size, int penWidth, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int penWidth_;
    int angle_ = 0;
};
