/*
 * Declares a window manager that forwards to a widget it does not own, so the widget may be
 * destroyed before the manager.
 */
#pragma once
// The window manager over one top-level widget and the screens Qt knows.

#include <QPointer>
#include <QWidget>

#include "platform/window_manager.h"

class QtWindowManager : public WindowManager {
public:
    explicit QtWindowManager(QWidget* window) : window_(window) {}

    QList<std::optional<QRectF>> displays() const override;
    void prepare(const WindowOptions& options) override;
    QRectF bounds() const override;
    void setPosition(const QPointF& position) override;
    void show() override;
    void hide() override;
    void focus() override;
    bool isVisible() const override;
    bool isMinimized() const override;
    bool isMaximized() const override;
    void minimize() override;
    void maximize() override;
    void restore() override;
    void stretchToScreenHeight() override;
    void destroy() override;
    void startDragging() override;
    void startResizing(WindowEdge edge) override;

private:
    // Turns null by itself when the widget is deleted; the null checks in the methods rely on
    // that.
    QPointer<QWidget> window_;
};
