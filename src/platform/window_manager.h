#pragma once
// The desktop's window manager and screen information, as the window routines use them: one frameless
// top-level window per process with the application's own title bar. The widget implementation lives with the
// views (util/ui/qt_window_manager.h); tests use a double, since a bare X server has no window manager.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

enum class WindowEdge { top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight };

// What is set on a window before it is shown (see WindowManager::prepare).
struct WindowOptions {
    QSizeF size{1024, 768};
    bool center = false;
    QSizeF minimumSize{1024, 768};
    bool transparentBackground = true;
    bool skipTaskbar = false;
    QString title = QStringLiteral("Tidewell");
    bool titleBarHidden = true;
};

class WindowManager {
public:
    virtual ~WindowManager() = default;

    // The visible area of each display, in the order the screen information lists them; a display without a
    // known area is nothing.
    virtual QList<std::optional<QRectF>> displays() const = 0;

    // Waits until the window can be shown, hides the system title bar, leaves full screen, maximised and
    // minimised states, then sets size, centring, minimum size, background, taskbar flag and title.
    virtual void prepare(const WindowOptions& options) = 0;
    virtual QRectF bounds() const = 0;
    virtual void setPosition(const QPointF& position) = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isMaximized() const = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    // Back from maximised or minimised.
    virtual void restore() = 0;
    // Stretches the window to the full height of its screen, keeping x and width.
    virtual void stretchToScreenHeight() = 0;
    virtual void destroy() = 0;

    // The window manager's own moving and resizing, started from a press on the title bar or a border piece.
    virtual void startDragging() = 0;
    virtual void startResizing(WindowEdge edge) = 0;
};

namespace window_manager {
// The process's window manager; nullptr until the root view installs one.
WindowManager* instance();
void install(WindowManager* manager);
}  // namespace window_manager
