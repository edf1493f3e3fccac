#pragma once
// A box around one content widget that asks for the content's own size but gives up width and height, down
// to a least size, where the screen is smaller: a dialog opened at its size hint then fits a small screen (the
// dialog helpers keep dialogs on the screen), and the table or list inside scrolls.

#include <QSize>
#include <QVBoxLayout>
#include <QWidget>

class PreferredSizeBox : public QWidget {
public:
    PreferredSizeBox(QWidget* content, QSize preferred, QSize least, QWidget* parent = nullptr)
        : QWidget(parent), preferred_(preferred) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        setMinimumSize(least);
        setMaximumSize(preferred);
    }
    QSize sizeHint() const override { return preferred_; }

    // Lays out `window` (a dialog without a layout yet) as one such box around `content`, without margins. The
    // window opens at `preferred` where the screen has room; the user may make it larger.
    static PreferredSizeBox* fill(QWidget* window, QWidget* content, QSize preferred, QSize least) {
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* box = new PreferredSizeBox(content, preferred, least, window);
        box->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        layout->addWidget(box);
        // (its own size: the toolkit would open a window without one at two thirds of the screen)
        window->resize(preferred);
        return box;
    }

private:
    QSize preferred_;
};
