/*
 * Most actions append their name to one shared call list, and many also change plain public
 * fields. The queries read those fields back and leave no entry in the list. A test can therefore
 * set a starting state directly, run window code, then check both the end state and the call
 * order.
 */
#pragma once
// A window manager double: keeps the bounds and states that the routines set and records the calls in order.

#include <QStringList>

#include "platform/window_manager.h"

class FakeWindowManager : public WindowManager {
public:
    QList<std::optional<QRectF>> screens{QRectF(0, 0, 1920, 1040)};
    QRectF rect{0, 0, 800, 600};
    QSizeF minimumSize;
    WindowOptions lastOptions;
    bool visible = false, minimized = false, maximized = false, destroyed = false;
    QStringList calls;

    QList<std::optional<QRectF>> displays() const override { return screens; }
    void prepare(const WindowOptions& o) override {
        calls << QStringLiteral("prepare");
        lastOptions = o;
        minimized = maximized = false;
        rect.setSize(o.size);
        minimumSize = o.minimumSize;
        // Must follow setSize, since centring uses the new size: 800 x 600 on the default screen
        // lands at (560, 220). With an empty screen list, value(0) gives an empty optional and the
        // position stays.
        if (o.center && screens.value(0)) rect.moveCenter(screens.value(0)->center());
    }
    QRectF bounds() const override { return rect; }
    void setPosition(const QPointF& p) override {
        calls << QStringLiteral("setPosition");
        rect.moveTopLeft(p);
    }
    void show() override {
        calls << QStringLiteral("show");
        visible = true;
    }
    void hide() override {
        calls << QStringLiteral("hide");
        visible = false;
    }
    void focus() override { calls << QStringLiteral("focus"); }
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    bool isMaximized() const override { return maximized; }
    void minimize() override {
        calls << QStringLiteral("minimize");
        minimized = true;
    }
    void maximize() override {
        calls << QStringLiteral("maximize");
        // Leaves minimized as it was, so both flags can be true until restore or prepare clears
        // them.
        maximized = true;
    }
    void restore() override {
        calls << QStringLiteral("restore");
        minimized = maximized = false;
    }
    // Only recorded; rect keeps its height.
    void stretchToScreenHeight() override { calls << QStringLiteral("stretchToScreenHeight"); }
    void destroy() override {
        calls << QStringLiteral("destroy");
        destroyed = true;
    }
    void startDragging() override { calls << QStringLiteral("startDragging"); }
    // The entry carries the edge's enum number after a space.
    void startResizing(WindowEdge edge) override { calls << QStringLiteral("startResizing %1").arg(int(edge)); }
};
