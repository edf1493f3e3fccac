/*
 * Draws the small images of the folder comparison from vector shapes and builds the plain buttons
 * and dividers that go with them. pixmap() looks an image up in its static cache and on a miss
 * lets drawMark() paint it into a square of edge length s, with coordinates written as fractions
 * of s. drawMark() sets the pen before it picks a shape, because arrow() and bars() read their
 * colour from that pen, while folderShape() is handed its colour. The cache has no lock and holds
 * QPixmap objects, so the calls belong on the GUI thread.
 */
#include "view/compare/compare_marks.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QTransform>
#include <vector>

#include "view/components/app_theme.h"
#include "view/components/drawn_icon.h"

namespace compare_marks {
namespace {
// Colours of the selected variant. Marks without a case here, such as the find, filter and refresh
// marks, take the theme's icon colour, so that colour has to be part of the cache key in pixmap().
QColor markColor(Mark mark) {
    switch (mark) {
        case Mark::arrowRightCopy: return QColor(0x2E, 0x7D, 0xD2);
        case Mark::arrowLeftCopy: return QColor(0x43, 0xA0, 0x47);
        case Mark::equal: return app_theme::isDark() ? QColor(0xBD, 0xBD, 0xBD) : QColor(0x75, 0x75, 0x75);
        case Mark::equalNot: return QColor(0xF5, 0x7C, 0x00);
        case Mark::anyError:
        case Mark::deleteMark:
        case Mark::stop: return QColor(0xE5, 0x39, 0x35);
        case Mark::folder: return QColor(0xFF, 0xB3, 0x00);
        default: return app_theme::current().colors.icon;
    }
}

// Fills the shape with the colour of the current pen, so the caller must set the pen first.
void arrow(QPainter& p, qreal s, bool right) {
    // The arrow to the right; the one to the left is its mirror image.
    QPainterPath path = drawn_icon::outline(
        {{0.15, 0.38}, {0.55, 0.38}, {0.55, 0.2}, {0.88, 0.5}, {0.55, 0.8}, {0.55, 0.62}, {0.15, 0.62}}, s);
    // The matrix maps x to s - x and leaves y alone: at s = 20 the tip at 17.6 moves to 2.4, so
    // the mirrored arrow stays inside the square.
    if (!right) path = QTransform(-1, 0, 0, 1, s, 0).map(path);
    p.fillPath(path, p.pen().color());
}

void folderShape(QPainter& p, qreal s, const QColor& c) {
    p.fillPath(drawn_icon::outline({{0.1, 0.25}, {0.4, 0.25}, {0.48, 0.33}, {0.9, 0.33}, {0.9, 0.8}, {0.1, 0.8}}, s), c);
}

// Draws count bars side by side, growing or shrinking by 0.18 s from one to the next. At s = 20
// four growing bars are 5, 8.6, 12.2 and 15.8 high, and the last one ends at x = 19; a fifth would
// leave the square.
void bars(QPainter& p, qreal s, int count, bool fromSmall) {
    const qreal w = s * 0.14;
    for (int i = 0; i < count; ++i) {
        const qreal h = fromSmall ? s * (0.25 + 0.18 * i) : s * (0.8 - 0.18 * i);
        // y grows downwards, so subtracting the height from 0.85 s puts the bars on a common base
        // line.
        p.fillRect(QRectF(s * 0.15 + i * (w + s * 0.08), s * 0.85 - h, w, h), p.pen().color());
    }
}

void drawMark(QPainter& p, Mark mark, qreal s, bool selected) {
    const QColor c = selected ? markColor(mark) : (app_theme::isDark() ? QColor(0x61, 0x61, 0x61) : QColor(0xBD, 0xBD, 0xBD));
    QPen pen(c, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (mark) {
        case Mark::arrowRightCopy: arrow(p, s, true); break;
        case Mark::arrowLeftCopy: arrow(p, s, false); break;
        case Mark::equal:
        case Mark::equalNot:
            p.drawLine(QPointF(s * 0.22, s * 0.38), QPointF(s * 0.78, s * 0.38));
            p.drawLine(QPointF(s * 0.22, s * 0.62), QPointF(s * 0.78, s * 0.62));
            if (mark == Mark::equalNot) p.drawLine(QPointF(s * 0.62, s * 0.18), QPointF(s * 0.38, s * 0.82));
            break;
        case Mark::anyError:
            p.setBrush(c);
            // The disc is filled without an outline, so it keeps its exact size; the white pen set
            // afterwards draws the exclamation mark, whose round cap turns the single point into a
            // dot.
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
            p.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s / 2, s * 0.28), QPointF(s / 2, s * 0.56));
            p.drawPoint(QPointF(s / 2, s * 0.72));
            break;
        case Mark::deleteMark:
            p.setPen(QPen(c, s * 0.08));
            p.drawLine(QPointF(s * 0.2, s * 0.25), QPointF(s * 0.8, s * 0.25));
            p.drawLine(QPointF(s * 0.4, s * 0.15), QPointF(s * 0.6, s * 0.15));
            p.drawRect(QRectF(s * 0.28, s * 0.3, s * 0.44, s * 0.55));
            break;
        case Mark::folderLower:
        case Mark::folderUpper: {
            // The folder colour is asked for by name because markColor() answers the icon colour
            // for these two marks, and that colour is needed for the chevron on top.
            folderShape(p, s, selected ? markColor(Mark::folder) : c);
            p.setPen(QPen(app_theme::current().colors.icon, s * 0.09, Qt::SolidLine, Qt::RoundCap));
            const bool down = mark == Mark::folderLower;
            // y0 is the height of the chevron's two ends and y1 that of its tip. For folderLower
            // the tip lies at 0.68 s, below the ends at 0.45 s, so it points down; folderUpper
            // swaps the two values.
            const qreal y0 = down ? s * 0.45 : s * 0.68, y1 = down ? s * 0.68 : s * 0.45;
            p.drawLine(QPointF(s * 0.35, y0), QPointF(s * 0.5, y1));
            p.drawLine(QPointF(s * 0.5, y1), QPointF(s * 0.65, y0));
            break;
        }
        case Mark::findSmallest: bars(p, s, 1, true); break;
        case Mark::findSmall: bars(p, s, 2, true); break;
        case Mark::findLarge: bars(p, s, 3, true); break;
        case Mark::findLargest: bars(p, s, 4, true); break;
        case Mark::filter:
            p.fillPath(drawn_icon::outline(
                           {{0.12, 0.18}, {0.88, 0.18}, {0.58, 0.52}, {0.58, 0.85}, {0.42, 0.75}, {0.42, 0.52}}, s),
                       c);
            break;
        case Mark::folder: folderShape(p, s, c); break;
        case Mark::refresh:
            p.setPen(QPen(c, s * 0.1, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The arc runs from 60 to 350 degrees and leaves a gap of 70 degrees at the upper
            // right, where the next two lines form the arrow head.
            p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 60 * 16, 290 * 16);
            p.drawLine(QPointF(s * 0.66, s * 0.16), QPointF(s * 0.66, s * 0.34));
            p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.48, s * 0.3));
            break;
        case Mark::stop: p.fillRect(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5), c); break;
    }
}
}  // namespace

QPixmap pixmap(Mark mark, int size, bool selected) {
    // Every row of the comparison list paints its mark: each image is drawn once for the colours it is drawn in
    // (the theme's), then taken from the cache.
    struct Key {
        Mark mark;
        int size;
        bool selected, dark;
        // Stored beside dark so that two themes of equal darkness but different icon colours do
        // not share an image.
        QRgb icon;
        // Compares all the fields, so anything new that influences the drawing must become a field
        // of Key, or a stale image would be returned.
        bool operator==(const Key&) const = default;
    };
    struct Cached {
        Key key;
        QPixmap image;
    };
    static std::vector<Cached> cache;
    const Key key{mark, size, selected, app_theme::isDark(), app_theme::current().colors.icon.rgba()};
    // A linear search is enough here, since the cache is emptied before it can grow beyond 256
    // entries.
    for (const Cached& c : cache)
        if (c.key == key) return c.image;
    QPixmap image = drawn_icon::paint(size, 2.0, [&](QPainter& p) { drawMark(p, mark, size, selected); });
    // A few dozen images in all; a theme change leaves those of the former colours behind.
    if (cache.size() >= 256) cache.clear();
    cache.push_back({key, image});
    return image;
}

QIcon icon(Mark mark, int size, bool selected) { return QIcon(pixmap(mark, size, selected)); }

// The button is created without a parent: the caller must place it in a layout or give it a
// parent, which then owns it. The image is 6 pixels smaller than the button, so a size of 26 holds
// an image of 20.
QToolButton* toolButton(const QIcon& icon, int size, const QString& tooltip) {
    auto* b = new QToolButton;
    b->setIcon(icon);
    b->setIconSize(QSize(size - 6, size - 6));
    b->setFixedSize(size, size);
    b->setAutoRaise(true);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QWidget* vDivider(const QColor& color) {
    auto* line = new QWidget;
    line->setFixedWidth(1);
    // A plain child widget does not paint its palette's window colour by itself; without this flag
    // the line would not show.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, color);
    line->setPalette(pal);
    return line;
}

// Also returned without a parent, like vDivider(). The colour is read from the theme once, at
// creation; the object name lets other code find the line or address it in a style sheet.
QWidget* hDivider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("compareDivider"));
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, app_theme::current().colors.divider);
    line->setPalette(pal);
    return line;
}
}  // namespace compare_marks
