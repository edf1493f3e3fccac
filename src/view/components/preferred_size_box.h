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

private:
    QSize preferred_;
};
