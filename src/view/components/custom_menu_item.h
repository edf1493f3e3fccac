/*
 * Declares two hover-aware widgets whose public colour and font getters compute the look from the
 * current state, so painting and outside callers get the same answer.
 */
#pragma once
// The main menu's title cell and the row of a popup menu, each with its own hover flag.

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "view/components/hover_widget.h"

class CustomMenuItem : public HoverWidget {
    Q_OBJECT
public:
    CustomMenuItem(const QString& title, bool isSelected, std::function<void()> onTap, int width,
                   QWidget* parent = nullptr);
    // Also ends the hover look, whichever value is passed.
    void setSelected(bool selected);
    QColor backgroundColor() const;
    QColor textColor() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool isSelected_;
    // May be empty; a tap then does nothing.
    std::function<void()> onTap_;
};

class HoverableItemContent : public HoverWidget {
    Q_OBJECT
public:
    HoverableItemContent(const QPixmap& image, const QString& label, QWidget* parent = nullptr);
    QColor labelColor() const;
    QFont labelFont() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap image_;
    QString label_;
};
