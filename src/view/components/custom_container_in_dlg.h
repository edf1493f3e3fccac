#pragma once
// The content panel of a dialog: a box of an optional width and height and inner padding, filled with the
// surfaceBright colour.

#include <QMargins>
#include <QWidget>
#include <optional>

class CustomContainerInDlg : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<int> width;
        std::optional<int> height;
        std::optional<QMargins> padding;
    };
    explicit CustomContainerInDlg(QWidget* child, Options options = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
