#pragma once
// The shared buttons: the filled dialog button, the hoverable icon buttons, the icon that turns into a text
// button under the pointer, and the ribbon button of the main menu. They only call the callbacks they are given.

#include <QIcon>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "view/components/hover_widget.h"

class QVariantAnimation;

// Tints an icon to one colour (the theme's icon colours are plain).
QPixmap tintedIcon(const QIcon& icon, const QSize& size, const QColor& color, qreal devicePixelRatio);

class CustomFilledButton : public QPushButton {
    Q_OBJECT
public:
    CustomFilledButton(const QString& label, std::function<void()> onPressed, bool enabled = true,
                       QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QColor backgroundColor() const;
    QColor foregroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CustomIconButton : public HoverWidget {
    Q_OBJECT
public:
    struct Options {
        bool isDisabled = false;
        std::function<void()> onTap{};         // absent: the button never reacts to the pointer
        std::function<void(bool)> onHover{};
    };
    CustomIconButton(const QIcon& iconData, Options options, QWidget* parent = nullptr);

    void setDisabledState(bool disabled);
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    QSize sizeHint() const override;

protected:
    bool reactsToHover() const override { return bool(options_.onTap); }
    // With a tap callback, entering calls onHover(true) and leaving onHover(false), every time, even when a
    // click already ended the hover look.
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    virtual void paintContents(QPainter& p, const QRect& box, const QColor& fg);

    QIcon icon_;
    Options options_;
};

class CustomContainerIconButton : public CustomIconButton {
    Q_OBJECT
public:
    CustomContainerIconButton(const QString& label, const QIcon& iconData, bool iconFirst, Options options,
                              QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintContents(QPainter& p, const QRect& box, const QColor& fg) override;

private:
    QString label_;
    bool iconFirst_;
};

class CustomIconTextButton : public HoverWidget {
    Q_OBJECT
public:
    CustomIconTextButton(const QIcon& iconData, const QString& label, std::function<void()> onPressed,
                         QWidget* parent = nullptr);
    // 0 while the icon shows, 1 while the text button shows; in between during the 200 ms cross-fade.
    qreal textOpacity() const { return fade_; }
    QSize sizeHint() const override;

protected:
    void hoverChanged(bool hovered) override { fadeTo(hovered ? 1 : 0); }
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeTo(qreal target);
    QIcon icon_;
    QString label_;
    std::function<void()> onPressed_;
    qreal fade_ = 0;
    QVariantAnimation* anim_;
};

struct MainMenuButtonOptions {
    bool rotateIcon = false;
    std::optional<QColor> backgroundColor, overlayColor, foregroundColor, hoverForegroundColor;
};

class CustomMainMenuButton : public HoverWidget {
    Q_OBJECT
public:
    using Options = MainMenuButtonOptions;
    CustomMainMenuButton(const QIcon& icon, const QString& label, std::function<void()> onPressed,
                         Options options = {}, QWidget* parent = nullptr);
    void setRotateIcon(bool rotate);
    QColor currentForeground() const;
    QColor backgroundColor() const;
    QSize sizeHint() const override;

protected:
    void hoverChanged(bool hovered) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon icon_;
    QString label_;
    std::function<void()> onPressed_;
    Options options_;
    bool pressed_ = false;
};

// A text button in the primary colour (the plain button of alerts and notices).
QPushButton* makeTextButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr);
