/*
 * Drives one top-level widget and reports the usable area of each screen. Calls on the window do
 * nothing, or return an empty or false value, once the widget is gone. prepare() sets flags, size,
 * place and title but does not show the window, so show() has to follow it. Interactive moving and
 * resizing are handed to the window system through the native window handle.
 */
#include "util/ui/qt_window_manager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

QList<std::optional<QRectF>> QtWindowManager::displays() const {
    QList<std::optional<QRectF>> out;
    for (QScreen* screen : QGuiApplication::screens()) out << std::optional<QRectF>(QRectF(screen->availableGeometry()));
    return out;
}

void QtWindowManager::prepare(const WindowOptions& o) {
    if (!window_) return;
    Qt::WindowFlags flags = window_->windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, o.titleBarHidden);
    flags.setFlag(Qt::Tool, o.skipTaskbar);  // left out of the taskbar
    // Changing the flags of a visible widget hides it.
    window_->setWindowFlags(flags);
    // Back to the normal state before sizing, so that the size is not applied to a maximized or
    // minimized window.
    window_->setWindowState(Qt::WindowNoState);
    window_->resize(o.size.toSize());
    if (o.center) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), o.size.toSize());
            // Centred in the area that taskbars leave free: 800 x 600 in an area of 1920 x 1040 at
            // (0, 0) puts the top left corner at (560, 220).
            r.moveCenter(primary->availableGeometry().center());
            window_->move(r.topLeft());
        }
    }
    window_->setMinimumSize(o.minimumSize.toSize());
    window_->setAttribute(Qt::WA_TranslucentBackground, o.transparentBackground);
    window_->setWindowTitle(o.title);
}

// geometry() leaves out the window frame, while move() in setPosition places the frame's corner;
// the two agree only when there is no frame.
QRectF QtWindowManager::bounds() const { return window_ ? QRectF(window_->geometry()) : QRectF(); }
void QtWindowManager::setPosition(const QPointF& p) {
    if (window_) window_->move(p.toPoint());
}
void QtWindowManager::show() {
    if (window_) window_->show();
}
void QtWindowManager::hide() {
    if (window_) window_->hide();
}
void QtWindowManager::focus() {
    if (!window_) return;
    window_->raise();
    window_->activateWindow();
}
bool QtWindowManager::isVisible() const { return window_ && window_->isVisible(); }
bool QtWindowManager::isMinimized() const { return window_ && window_->isMinimized(); }
bool QtWindowManager::isMaximized() const { return window_ && window_->isMaximized(); }
void QtWindowManager::minimize() {
    if (window_) window_->showMinimized();
}
void QtWindowManager::maximize() {
    if (window_) window_->showMaximized();
}
void QtWindowManager::restore() {
    if (window_) window_->showNormal();
}
void QtWindowManager::stretchToScreenHeight() {
    if (!window_ || !window_->screen()) return;
    const QRect area = window_->screen()->availableGeometry();
    QRect g = window_->geometry();
    // setTop and setBottom each move one edge and leave the opposite one, so both are needed; the
    // left edge and the width stay.
    g.setTop(area.top());
    g.setBottom(area.bottom());
    window_->setGeometry(g);
}
void QtWindowManager::destroy() {
    // close() sends a close event, which the widget may refuse, and deletes the widget only if it
    // has WA_DeleteOnClose.
    if (window_) window_->close();
}
void QtWindowManager::startDragging() {
    // The handle is null until the native window has been created.
    if (window_ && window_->windowHandle()) window_->windowHandle()->startSystemMove();
}
void QtWindowManager::startResizing(WindowEdge edge) {
    if (!window_ || !window_->windowHandle()) return;
    Qt::Edges edges;
    switch (edge) {
        case WindowEdge::top: edges = Qt::TopEdge; break;
        case WindowEdge::bottom: edges = Qt::BottomEdge; break;
        case WindowEdge::left: edges = Qt::LeftEdge; break;
        case WindowEdge::right: edges = Qt::RightEdge; break;
        case WindowEdge::topLeft: edges = Qt::TopEdge | Qt::LeftEdge; break;
        case WindowEdge::topRight: edges = Qt::TopEdge | Qt::RightEdge; break;
        case WindowEdge::bottomLeft: edges = Qt::BottomEdge | Qt::LeftEdge; break;
        case WindowEdge::bottomRight: edges = Qt::BottomEdge | Qt::RightEdge; break;
    }
    window_->windowHandle()->startSystemResize(edges);
}
