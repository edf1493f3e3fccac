/*
 * Turns mouse input on the window's own frame into calls on the window manager, which the handlers
 * look up for each event and leave alone when there is none. The title bar and the status line
 * build their children in the constructor and embed border pieces as their corners. Painted areas
 * read the theme's colours at each paint, so a repaint is enough for them; label palettes and the
 * home mark's pixmap hold a colour, so applyColors() renews them when the theme notifier signals a
 * change. The close button and the resize handle only call the function they were given.
 */
#include "view/main_page/window_pieces.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "l10n/app_localizations.h"
#include "model/global.h"
#include "util/window.h"
#include "view/components/app_icon.h"
#include "view/components/app_theme.h"
#include "view/components/drawn_icon.h"
#include "view/components/font_util.h"
#include "view/components/l10n_text.h"

namespace main_page_parts {
// A manager registered in window::links() wins over the shared instance. The result may be null,
// so callers test it, and they ask again for each event, so one installed after the widgets were
// built is still found.
WindowManager* windowManager() {
    if (WindowManager* wm = window::links().windowManager) return wm;
    return window_manager::instance();
}

// No flag is kept here: the branch follows what the manager reports at the time of the call. The
// title bar's button and its double click both end here.
void toggleMaximized() {
    WindowManager* wm = windowManager();
    if (!wm) return;
    if (wm->isMaximized()) wm->restore();
    else wm->maximize();
}
}  // namespace main_page_parts

namespace {
// A reference into the current theme, meant for use within one paint or recolouring and not for
// keeping across a theme change.
const ColorRoles& pieceRoles() { return app_theme::current().colors; }

// The home mark: a small house in the given colour.
QPixmap homeMark(int size, const QColor& color, qreal dpr) {
    // The points lie in the unit square with y growing downwards: the roof's peak is at 0.12, the
    // walls end at 0.88, and the notch between x 0.42 and 0.58 is the door.
    return drawn_icon::paint(size, dpr, [&](QPainter& p) {
        p.fillPath(drawn_icon::outline({{0.5, 0.12}, {0.92, 0.5}, {0.8, 0.5}, {0.8, 0.88}, {0.58, 0.88}, {0.58, 0.64},
                                        {0.42, 0.64}, {0.42, 0.88}, {0.2, 0.88}, {0.2, 0.5}, {0.08, 0.5}},
                                       size),
                   color);
    });
}
}  // namespace

// ---- WindowBorderPiece

WindowBorderPiece::WindowBorderPiece(WindowEdge edge, QSize size, QWidget* parent) : QWidget(parent), edge_(edge) {
    setObjectName(QStringLiteral("borderPiece"));
    // A size of zero leaves that direction to the layout: QSize(0, 4) would fix the height at 4
    // and let the width stretch along the edge.
    if (size.width() > 0) setFixedWidth(size.width());
    if (size.height() > 0) setFixedHeight(size.height());
    setCursor(cursorFor(edge));
}

Qt::CursorShape WindowBorderPiece::cursorFor(WindowEdge edge) {
    switch (edge) {
        case WindowEdge::top:
        case WindowEdge::bottom: return Qt::SizeVerCursor;
        case WindowEdge::left:
        case WindowEdge::right: return Qt::SizeHorCursor;
        // Opposite corners share a diagonal, so they share a cursor: F runs from top left to
        // bottom right, B from top right to bottom left.
        case WindowEdge::topLeft:
        case WindowEdge::bottomRight: return Qt::SizeFDiagCursor;
        case WindowEdge::topRight:
        case WindowEdge::bottomLeft: return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

void WindowBorderPiece::mousePressEvent(QMouseEvent* event) {
    // Returning leaves the event accepted, so a press with another button on a corner piece does
    // not travel on to the title bar or status line around it.
    if (event->button() != Qt::LeftButton) return;
    if (WindowManager* wm = main_page_parts::windowManager()) wm->startResizing(edge_);
}

void WindowBorderPiece::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Side edges and corners have no double-click action.
    if (edge_ != WindowEdge::top && edge_ != WindowEdge::bottom) return;
    if (WindowManager* wm = main_page_parts::windowManager()) wm->stretchToScreenHeight();
}

// ---- WindowMoveArea

void WindowMoveArea::mousePressEvent(QMouseEvent* event) {
    // Presses that a child widget accepts do not arrive here, so controls placed on the area keep
    // their clicks.
    if (event->button() != Qt::LeftButton) return;
    if (WindowManager* wm = main_page_parts::windowManager()) wm->startDragging();
}

// ---- TitleBarButton

TitleBarButton::TitleBarButton(Kind kind, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), kind_(kind), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // Called from the constructor, sizeHint() is this class's own version, 40 by 32, even for a
    // derived class.
    setFixedSize(sizeHint());
}

void TitleBarButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void TitleBarButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void TitleBarButton::mouseReleaseEvent(QMouseEvent* event) {
    // The button that took the press also gets the release, wherever the pointer is by then.
    // Pressing, sliding off and letting go therefore cancels the tap: x = -3 lies outside the
    // rectangle.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The hover mark goes before the callback runs, since minimising or closing may take the
    // window away from under the pointer. The callback comes last, so nothing here touches the
    // button after it.
    hovered_ = false;
    update();
    if (onTap_) onTap_();
}

void TitleBarButton::paintEvent(QPaintEvent*) {
    const ColorRoles& c = pieceRoles();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_) p.fillRect(rect(), kind_ == Kind::close ? app_theme::current().closeButtonHover : app_theme::withAlpha(c.onPrimary, 40));
    p.setPen(QPen(c.onPrimary, 1.4));
    p.setBrush(Qt::NoBrush);
    // For the 40 by 32 button the centre is (20, 16), so the minus runs from x = 15 to x = 25 and
    // the square is 10 wide.
    const QPointF m = QRectF(rect()).center();
    const qreal r = 5;
    switch (kind_) {
        case Kind::minimize: p.drawLine(QPointF(m.x() - r, m.y()), QPointF(m.x() + r, m.y())); break;
        case Kind::maximize: p.drawRect(QRectF(m.x() - r, m.y() - r, 2 * r, 2 * r)); break;
        case Kind::close:
            p.drawLine(QPointF(m.x() - r, m.y() - r), QPointF(m.x() + r, m.y() + r));
            p.drawLine(QPointF(m.x() - r, m.y() + r), QPointF(m.x() + r, m.y() - r));
            break;
    }
}

// ---- MainTitleBar

MainTitleBar::MainTitleBar(bool isMainWindow, std::function<void()> onClose, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(kHeight);
    // The widgets below are made without a parent; adding them to this layout makes the title bar
    // their parent and owner.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new WindowBorderPiece(WindowEdge::topLeft, QSize(6, kHeight)));

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(app_icon::pixmap(20));
    row->addWidget(icon);
    row->addSpacing(8);
    auto* name = new QLabel(QStringLiteral("Tidewell"));
    name->setObjectName(QStringLiteral("productName"));
    name->setFont(font_util::textFont(10, QFont::Medium));
    // labels_ collects what applyColors() has to recolour; the application icon is left out
    // because it does not follow the theme here.
    labels_ << name;
    row->addWidget(name);
    if (isMainWindow) {
        row->addSpacing(8);
        auto* home = new QLabel;
        home->setObjectName(QStringLiteral("homeMark"));
        l10n_text::setToolTip(home, &AppLocalizations::mainWindow);
        home->setPixmap(homeMark(16, pieceRoles().onPrimary, devicePixelRatioF()));
        labels_ << home;
        row->addWidget(home);
    }
    row->addStretch(1);

    auto* minimize = new TitleBarButton(TitleBarButton::Kind::minimize, [] {
        if (WindowManager* wm = main_page_parts::windowManager()) wm->minimize();
    });
    minimize->setObjectName(QStringLiteral("minimizeButton"));
    auto* maximize = new TitleBarButton(TitleBarButton::Kind::maximize, &main_page_parts::toggleMaximized);
    maximize->setObjectName(QStringLiteral("maximizeButton"));
    auto* close = new TitleBarButton(TitleBarButton::Kind::close, std::move(onClose));
    close->setObjectName(QStringLiteral("closeButton"));
    row->addWidget(minimize);
    row->addWidget(maximize);
    row->addWidget(close);
    row->addWidget(new WindowBorderPiece(WindowEdge::topRight, QSize(6, kHeight)));

    // Needs labels_ to be complete. The connection after it repeats the same work on each theme
    // change.
    applyColors();
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, &MainTitleBar::applyColors);
}

void MainTitleBar::applyColors() {
    for (QLabel* l : labels_) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, pieceRoles().onPrimary);
        l->setPalette(p);
        // The mark's colour is painted into its pixmap, so a new palette alone would leave the old
        // colour; it is drawn again.
        if (l->objectName() == QLatin1String("homeMark")) l->setPixmap(homeMark(16, pieceRoles().onPrimary, devicePixelRatioF()));
    }
    update();
}

void MainTitleBar::mousePressEvent(QMouseEvent* event) {
    // The labels do not accept a press, so pressing the icon or the name also arrives here and
    // moves the window.
    if (event->button() != Qt::LeftButton) return;
    if (WindowManager* wm = main_page_parts::windowManager()) wm->startDragging();
}

void MainTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) main_page_parts::toggleMaximized();
}

void MainTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), pieceRoles().primary);
}

// ---- JobsAreaResizeHandle

JobsAreaResizeHandle::JobsAreaResizeHandle(std::function<void(double)> onDrag, QWidget* parent)
    : QWidget(parent), onDrag_(std::move(onDrag)) {
    setObjectName(QStringLiteral("resizeHandle"));
    setFixedHeight(kHeight);
    setCursor(Qt::SizeVerCursor);
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void JobsAreaResizeHandle::mousePressEvent(QMouseEvent* event) {
    // Global coordinates are used because the handle itself moves while the area is resized; a
    // local y would shift with it.
    if (event->button() == Qt::LeftButton) lastY_ = event->globalPosition().y();
}

void JobsAreaResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    // lastY_ is empty unless a left press began a drag, so other moves report nothing.
    if (!lastY_) return;
    const double y = event->globalPosition().y();
    const double dy = y - *lastY_;
    // Each report is the step since the last move, not the distance from the press: 500, 507, 504
    // gives +7 and then -3.
    lastY_ = y;
    if (dy != 0 && onDrag_) onDrag_(dy);
}

void JobsAreaResizeHandle::mouseReleaseEvent(QMouseEvent*) { lastY_.reset(); }

void JobsAreaResizeHandle::paintEvent(QPaintEvent*) {
    const ColorRoles& c = pieceRoles();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), c.surface);
    // the drag-handle icon: two short lines in the middle
    p.setPen(QPen(c.icon, 1.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF m = QRectF(rect()).center();
    p.drawLine(QPointF(m.x() - 10, m.y() - 2), QPointF(m.x() + 10, m.y() - 2));
    p.drawLine(QPointF(m.x() - 10, m.y() + 2), QPointF(m.x() + 10, m.y() + 2));
}

// ---- StatusLine

StatusLine::StatusLine(bool withCorners, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusLine"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    // The corner pieces must touch the window's edge, so the side margin of 8 is used only without
    // them.
    row->setContentsMargins(withCorners ? 0 : 8, 0, withCorners ? 0 : 8, 0);
    row->setSpacing(0);
    if (withCorners) {
        row->addWidget(new WindowBorderPiece(WindowEdge::bottomLeft, QSize(8, kHeight)));
    }
    version_ = new QLabel(QStringLiteral("Tidewell ") + Global::version());
    version_->setObjectName(QStringLiteral("versionText"));
    version_->setFont(font_util::textFont(9));
    row->addWidget(version_);
    row->addStretch(1);
    connection_ = new QLabel;
    connection_->setObjectName(QStringLiteral("connectionText"));
    connection_->setFont(font_util::textFont(9));
    connection_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(connection_);
    if (withCorners) {
        row->addWidget(new WindowBorderPiece(WindowEdge::bottomRight, QSize(8, kHeight)));
    }
    // Both labels must exist by now, as applyColors() goes through them without a test.
    applyColors();
    connect(app_theme::notifier(), &AppThemeNotifier::changed, this, &StatusLine::applyColors);
}

QString StatusLine::versionText() const { return version_->text(); }
QString StatusLine::connectionText() const { return connection_->text(); }
void StatusLine::setConnectionText(const QString& text) { connection_->setText(text); }

void StatusLine::applyColors() {
    for (QLabel* l : {version_, connection_}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, pieceRoles().onSurface);
        l->setPalette(p);
    }
    update();
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), pieceRoles().surface);
}
