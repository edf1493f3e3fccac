#pragma once
// The pieces of the frameless window that the main page draws: the border pieces that resize the window,
// the title bar that moves, minimises, maximises and closes it, the handle that changes the height of the
// jobs area, and the status line.

#include <QMouseEvent>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/window_manager.h"

class QLabel;

namespace main_page_parts {
// The window manager of this process's window (nullptr before the start-up installed one).
WindowManager* windowManager();
// Maximises the window, or restores it when it is maximised.
void toggleMaximized();
}  // namespace main_page_parts

// A piece of the window border: shows a resize cursor; a press starts the window manager's resize of its edge
// or corner; a double click on a top or bottom edge stretches the window to the screen's height.
class WindowBorderPiece : public QWidget {
    Q_OBJECT
public:
    WindowBorderPiece(WindowEdge edge, QSize size, QWidget* parent = nullptr);
    WindowEdge edge() const { return edge_; }
    static Qt::CursorShape cursorFor(WindowEdge edge);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    WindowEdge edge_;
};

// An area whose free space moves the window when pressed (the menu bar's place).
class WindowMoveArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowMoveArea(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// One of the title bar's window buttons: a drawn minus, square or cross on the title bar's colour.
class TitleBarButton : public QWidget {
    Q_OBJECT
public:
    enum class Kind { minimize, maximize, close };
    TitleBarButton(Kind kind, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 32}; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Taken here, so that a press on a button does not move the window.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

// The title bar, 32 pixels high in the theme's primary colour: corner piece, icon, product name, the home
// mark in the main instance; the window buttons and the other corner piece on the right. A press elsewhere
// moves the window, a double click maximises or restores it.
class MainTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    MainTitleBar(bool isMainWindow, std::function<void()> onClose, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();
    QList<QLabel*> labels_;
};

// The bar between the explorer panels and the jobs area; dragging it reports each vertical movement.
class JobsAreaResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 10;
    explicit JobsAreaResizeHandle(std::function<void(double dy)> onDrag, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(double)> onDrag_;
    std::optional<double> lastY_;
};

// The status line: "Tidewell <version>" on the left, the connection text on the right, and, in the main
// view, the bottom corner pieces.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    explicit StatusLine(bool withCorners, QWidget* parent = nullptr);
    QString versionText() const;
    QString connectionText() const;
    void setConnectionText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();
    QLabel* version_;
    QLabel* connection_;
};
