#pragma once
// One tab header of a row of tabs that touch each other. The neighbours of the selected tab curve into it at
// their bottom corner; a separator stands at a tab's left edge except at the first tab, the selected one and
// the one right of it.

#include <QIcon>
#include <QWidget>
#include <functional>

class CustomTabItem : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        QString label{};
        int index = 0;
        int selectedIndex = 0;
        bool isSelected = false;
        bool showCloseButton = false;
        std::function<void()> onTap{};
        std::function<void()> onClose{};
        int width = 160;  // negative: the tab takes no space
        QIcon icon{};
    };
    static constexpr int kHeight = 34;

    explicit CustomTabItem(Fields fields, QWidget* parent = nullptr);
    void setFields(Fields fields);
    const Fields& fields() const { return f_; }

    bool curvesBottomLeft() const { return f_.index == f_.selectedIndex + 1; }
    bool curvesBottomRight() const { return f_.index == f_.selectedIndex - 1; }
    bool hasSeparator() const {
        return f_.index != 0 && f_.index != f_.selectedIndex && f_.index != f_.selectedIndex + 1;
    }
    QColor faceColor() const;
    QColor textColor() const;
    QRect closeButtonRect() const;

    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Fields f_;
};
