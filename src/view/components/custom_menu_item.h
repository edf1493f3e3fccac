#pragma once
// The main menu's title cell and the row of a popup menu, each with its own hover flag.

#include <QPixmap>
#include <QWidget>
#include <functional>

class CustomMenuItem : public QWidget {
    Q_OBJECT
public:
    CustomMenuItem(const QString& title, bool isSelected, std::function<void()> onTap, int width,
                   QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isHovered() const { return hovered_; }
    QColor backgroundColor() const;
    QColor textColor() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool isSelected_;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

class HoverableItemContent : public QWidget {
    Q_OBJECT
public:
    HoverableItemContent(const QPixmap& image, const QString& label, QWidget* parent = nullptr);
    bool isHovered() const { return isHovered_; }
    QColor labelColor() const;
    QFont labelFont() const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap image_;
    QString label_;
    bool isHovered_ = false;
};
