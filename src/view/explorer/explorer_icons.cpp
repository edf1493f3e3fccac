/*
 * Draws the explorer's glyphs with plain QPainter strokes and shapes, so no image files are
 * needed. Coordinates are fractions of the icon's side, which lets one set of numbers serve any
 * size. pixmap() passes drawGlyph() as a callback to drawn_icon::paint(), and icon() wraps a
 * pixmap of twice the asked size in a QIcon. glyphForIconName() turns an icon name into the glyph
 * that these two functions take. Nothing is cached here, so each call draws anew.
 */
#include "view/explorer/explorer_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "view/components/drawn_icon.h"

namespace explorer_icons {
namespace {

// A sheet of paper with a folded corner, the base of the file glyphs.
QPainterPath paper(qreal s) {
    // The step from (0.60, 0.08) to (0.80, 0.28) cuts the corner at 45 degrees. The marks that
    // drawGlyph() puts on the sheet stay between x = 0.34 and x = 0.68, clear of the sides at 0.22
    // and 0.80.
    return drawn_icon::outline({{0.22, 0.08}, {0.60, 0.08}, {0.80, 0.28}, {0.80, 0.92}, {0.22, 0.92}}, s);
}

// Starts with an outline pen and no brush; the filled glyphs change both in their own case. The
// painter's state is not restored, so a caller that goes on drawing must set its own pen and
// brush. The switch has no default: a glyph without a case draws nothing.
void drawGlyph(QPainter& p, Glyph glyph, qreal s, const QColor& c) {
    // The stroke grows with the icon but never gets thinner than 1.2: a side of 40 gives 3.33,
    // while a side of 12 would give 1.0 and is raised to 1.2.
    QPen pen(c, qMax<qreal>(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case Glyph::folder:
            // The folder is a filled silhouette; without a pen the stroke adds nothing to its
            // edge.
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(drawn_icon::outline(
                {{0.08, 0.22}, {0.40, 0.22}, {0.50, 0.32}, {0.92, 0.32}, {0.92, 0.82}, {0.08, 0.82}}, s));
            break;
        // These glyphs share the sheet of paper and differ by the mark drawn on it. A plain file
        // matches none of the branches below and stays a blank sheet.
        case Glyph::file:
        case Glyph::article:
        case Glyph::pdf:
        case Glyph::image:
        case Glyph::audio:
        case Glyph::video:
        case Glyph::archive: {
            p.setBrush(Qt::NoBrush);
            p.drawPath(paper(s));
            // Left and right ends of the text lines and of the ridge in the image glyph.
            const qreal l = s * 0.34, r = s * 0.68;
            if (glyph == Glyph::article || glyph == Glyph::pdf) {
                // Article and PDF get the same three lines, so only the colour passed in can tell
                // them apart.
                for (qreal y : {0.45, 0.60, 0.75}) p.drawLine(QPointF(l, s * y), QPointF(r, s * y));
            } else if (glyph == Glyph::image) {
                // The path is left open and there is no brush, so only the ridge line shows,
                // without a base line.
                QPainterPath m;
                m.moveTo(l, s * 0.78);
                m.lineTo(s * 0.46, s * 0.56);
                m.lineTo(s * 0.56, s * 0.70);
                m.lineTo(s * 0.62, s * 0.62);
                m.lineTo(r, s * 0.78);
                p.drawPath(m);
            } else if (glyph == Glyph::audio) {
                p.drawLine(QPointF(s * 0.56, s * 0.40), QPointF(s * 0.56, s * 0.72));
                // The head reaches x = 0.55, which lets it touch the stem at 0.56 once the stroke
                // has its width.
                p.drawEllipse(QPointF(s * 0.48, s * 0.74), s * 0.07, s * 0.06);
            } else if (glyph == Glyph::video) {
                QPolygonF tri{QPointF(s * 0.42, s * 0.46), QPointF(s * 0.64, s * 0.60), QPointF(s * 0.42, s * 0.74)};
                p.drawPolygon(tri);
            } else if (glyph == Glyph::archive) {
                for (qreal y : {0.36, 0.48, 0.60}) p.drawLine(QPointF(s * 0.50, s * y), QPointF(s * 0.54, s * y));
                p.drawRect(QRectF(s * 0.46, s * 0.66, s * 0.12, s * 0.12));
            }
            break;
        }
        case Glyph::cloud: {
            QPainterPath path;
            // Two ellipses form the puffs. The bar's lower edge at 0.74 lies below theirs, at 0.72
            // and 0.66, so the bar alone makes the flat base.
            path.addEllipse(QPointF(s * 0.38, s * 0.56), s * 0.18, s * 0.16);
            path.addEllipse(QPointF(s * 0.58, s * 0.46), s * 0.20, s * 0.20);
            path.addRoundedRect(QRectF(s * 0.18, s * 0.52, s * 0.66, s * 0.22), s * 0.1, s * 0.1);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(path.simplified());
            break;
        }
        case Glyph::chevronRight: {
            QPolygonF line{QPointF(s * 0.40, s * 0.25), QPointF(s * 0.65, s * 0.50), QPointF(s * 0.40, s * 0.75)};
            p.drawPolyline(line);
            break;
        }
        case Glyph::add:
            p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
            p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
            break;
        case Glyph::reload: {
            const QRectF box(s * 0.22, s * 0.22, s * 0.56, s * 0.56);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arc starts at 60 degrees and sweeps 290, ending at 350, which leaves a
            // gap of 70 degrees; the arrow head sits at its start.
            p.drawArc(box, 60 * 16, 290 * 16);
            QPolygonF head{QPointF(s * 0.62, s * 0.12), QPointF(s * 0.66, s * 0.30), QPointF(s * 0.48, s * 0.30)};
            p.setBrush(c);
            p.drawPolygon(head);
            break;
        }
        case Glyph::dragHandleHorizontal:
            for (qreal x : {0.40, 0.60}) p.drawLine(QPointF(s * x, s * 0.3), QPointF(s * x, s * 0.7));
            break;
        case Glyph::dragHandleVertical:
            for (qreal y : {0.40, 0.60}) p.drawLine(QPointF(s * 0.3, s * y), QPointF(s * 0.7, s * y));
            break;
        case Glyph::arrowForward:
            p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
            // The middle point repeats the end of the shaft, so head and shaft meet in one tip.
            // The other arrows are built alike.
            p.drawPolyline(QPolygonF{QPointF(s * 0.55, s * 0.25), QPointF(s * 0.8, s * 0.5), QPointF(s * 0.55, s * 0.75)});
            break;
        case Glyph::arrowUpward:
            p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
            p.drawPolyline(QPolygonF{QPointF(s * 0.25, s * 0.45), QPointF(s * 0.5, s * 0.2), QPointF(s * 0.75, s * 0.45)});
            break;
        case Glyph::arrowDownward:
            p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
            p.drawPolyline(QPolygonF{QPointF(s * 0.25, s * 0.55), QPointF(s * 0.5, s * 0.8), QPointF(s * 0.75, s * 0.55)});
            break;
        case Glyph::link:
            // The rings span 0.12 to 0.52 and 0.48 to 0.88; the overlap of 0.04 makes them look
            // joined.
            p.drawRoundedRect(QRectF(s * 0.12, s * 0.38, s * 0.40, s * 0.24), s * 0.12, s * 0.12);
            p.drawRoundedRect(QRectF(s * 0.48, s * 0.38, s * 0.40, s * 0.24), s * 0.12, s * 0.12);
            break;
        case Glyph::mount:
            p.drawRoundedRect(QRectF(s * 0.15, s * 0.55, s * 0.70, s * 0.25), s * 0.05, s * 0.05);
            p.drawLine(QPointF(s * 0.5, s * 0.15), QPointF(s * 0.5, s * 0.45));
            p.drawPolyline(QPolygonF{QPointF(s * 0.36, s * 0.32), QPointF(s * 0.5, s * 0.46), QPointF(s * 0.64, s * 0.32)});
            break;
        case Glyph::edit:
            p.drawLine(QPointF(s * 0.25, s * 0.75), QPointF(s * 0.72, s * 0.28));
            p.drawLine(QPointF(s * 0.22, s * 0.80), QPointF(s * 0.34, s * 0.78));
            break;
        case Glyph::alias:
            // Half a circle, from its top over the left side to its bottom. The line below starts
            // at (0.45, 0.3), the top point of that circle, so the two join without a break.
            p.drawArc(QRectF(s * 0.2, s * 0.3, s * 0.5, s * 0.5), 90 * 16, 180 * 16);
            p.drawLine(QPointF(s * 0.45, s * 0.3), QPointF(s * 0.8, s * 0.3));
            p.drawPolyline(QPolygonF{QPointF(s * 0.68, s * 0.18), QPointF(s * 0.8, s * 0.3), QPointF(s * 0.68, s * 0.42)});
            break;
        case Glyph::download:
        case Glyph::upload: {
            // Both directions share the shaft and the base line; only the end that carries the
            // head differs.
            const bool down = glyph == Glyph::download;
            p.drawLine(QPointF(s * 0.5, s * 0.15), QPointF(s * 0.5, s * 0.62));
            if (down)
                p.drawPolyline(QPolygonF{QPointF(s * 0.32, s * 0.45), QPointF(s * 0.5, s * 0.63), QPointF(s * 0.68, s * 0.45)});
            else
                p.drawPolyline(QPolygonF{QPointF(s * 0.32, s * 0.33), QPointF(s * 0.5, s * 0.15), QPointF(s * 0.68, s * 0.33)});
            p.drawLine(QPointF(s * 0.2, s * 0.82), QPointF(s * 0.8, s * 0.82));
            break;
        }
        case Glyph::cut:
            p.drawEllipse(QPointF(s * 0.30, s * 0.74), s * 0.11, s * 0.11);
            p.drawEllipse(QPointF(s * 0.70, s * 0.74), s * 0.11, s * 0.11);
            p.drawLine(QPointF(s * 0.37, s * 0.65), QPointF(s * 0.68, s * 0.15));
            p.drawLine(QPointF(s * 0.63, s * 0.65), QPointF(s * 0.32, s * 0.15));
            break;
        case Glyph::copy:
            p.drawRoundedRect(QRectF(s * 0.34, s * 0.30, s * 0.46, s * 0.56), s * 0.05, s * 0.05);
            // Only the left and top edges of the rear sheet are drawn, since the front sheet would
            // cover the rest.
            p.drawPolyline(QPolygonF{QPointF(s * 0.22, s * 0.72), QPointF(s * 0.22, s * 0.14), QPointF(s * 0.64, s * 0.14)});
            break;
        case Glyph::paste:
            p.drawRoundedRect(QRectF(s * 0.22, s * 0.18, s * 0.56, s * 0.68), s * 0.05, s * 0.05);
            p.drawRect(QRectF(s * 0.38, s * 0.12, s * 0.24, s * 0.12));
            break;
        case Glyph::trash:
            p.drawLine(QPointF(s * 0.18, s * 0.26), QPointF(s * 0.82, s * 0.26));
            p.drawLine(QPointF(s * 0.40, s * 0.16), QPointF(s * 0.60, s * 0.16));
            p.drawPolyline(QPolygonF{QPointF(s * 0.26, s * 0.26), QPointF(s * 0.30, s * 0.86), QPointF(s * 0.70, s * 0.86),
                                     QPointF(s * 0.74, s * 0.26)});
            break;
        case Glyph::newFolder:
            // The same points as the filled folder above, so a change of shape belongs in both
            // places. Here the outline pen stays in use, which leaves room for the plus sign
            // inside.
            p.drawPath(drawn_icon::outline(
                {{0.08, 0.22}, {0.40, 0.22}, {0.50, 0.32}, {0.92, 0.32}, {0.92, 0.82}, {0.08, 0.82}}, s));
            p.drawLine(QPointF(s * 0.5, s * 0.44), QPointF(s * 0.5, s * 0.72));
            p.drawLine(QPointF(s * 0.36, s * 0.58), QPointF(s * 0.64, s * 0.58));
            break;
        case Glyph::openInNew:
            // The frame stops short on both sides of its top right corner, where the arrow passes
            // through.
            p.drawPolyline(QPolygonF{QPointF(s * 0.45, s * 0.18), QPointF(s * 0.18, s * 0.18), QPointF(s * 0.18, s * 0.82),
                                     QPointF(s * 0.82, s * 0.82), QPointF(s * 0.82, s * 0.55)});
            p.drawLine(QPointF(s * 0.45, s * 0.55), QPointF(s * 0.82, s * 0.18));
            p.drawPolyline(QPolygonF{QPointF(s * 0.58, s * 0.18), QPointF(s * 0.82, s * 0.18), QPointF(s * 0.82, s * 0.42)});
            break;
        case Glyph::sync:
            // Two arcs of 140 degrees with gaps of 40 between them. The second arc and its head
            // are the first pair turned by 180 degrees about the centre: (0.70, 0.16) becomes
            // (0.30, 0.84).
            p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 20 * 16, 140 * 16);
            p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 200 * 16, 140 * 16);
            p.drawPolyline(QPolygonF{QPointF(s * 0.70, s * 0.16), QPointF(s * 0.78, s * 0.36), QPointF(s * 0.58, s * 0.38)});
            p.drawPolyline(QPolygonF{QPointF(s * 0.30, s * 0.84), QPointF(s * 0.22, s * 0.64), QPointF(s * 0.42, s * 0.62)});
            break;
    }
}
}  // namespace

// The lambda captures by reference, so it is valid only while paint() runs and must not be kept
// beyond that call.
QPixmap pixmap(Glyph glyph, int size, const QColor& color) {
    return drawn_icon::paint(size, [&](QPainter& p) { drawGlyph(p, glyph, size, color); });
}

// The doubled pixmap keeps the icon sharp on displays with a scale factor of up to 2: the default
// size of 20 is drawn 40 pixels wide.
QIcon icon(Glyph glyph, const QColor& color, int size) { return QIcon(pixmap(glyph, size * 2, color)); }

// The comparison is exact and case-sensitive. An unknown or empty name gives the plain file glyph,
// so a new icon name shows as a blank sheet until it is added here.
Glyph glyphForIconName(const QString& name) {
    if (name == QLatin1String("folder")) return Glyph::folder;
    if (name == QLatin1String("arrow_upward")) return Glyph::arrowUpward;
    if (name == QLatin1String("arrow_downward")) return Glyph::arrowDownward;
    if (name == QLatin1String("image")) return Glyph::image;
    if (name == QLatin1String("audiotrack")) return Glyph::audio;
    if (name == QLatin1String("video_file")) return Glyph::video;
    if (name == QLatin1String("archive_outlined")) return Glyph::archive;
    if (name == QLatin1String("picture_as_pdf")) return Glyph::pdf;
    if (name == QLatin1String("article")) return Glyph::article;
    return Glyph::file;
}
}  // namespace explorer_icons
