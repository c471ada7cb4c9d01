/*
 * Keeps a table from symbol names to functions that build each symbol as a list of filled and
 * cut-out shapes in a unit square. paint() looks the name up, draws the layers in order onto a
 * transparent image sized for the target device, and then places that image in the requested box;
 * a name not in the table gives a plain ring. pixmap() wraps paint() for callers that need a
 * picture. The helpers at the top only build geometry, and colour enters when the layers are
 * drawn.
 */
#include "panels/SymbolPainter.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Every symbol is drawn in a unit square (0 ... 1 both ways, y downwards) as filled paths, some of
// which cut out of what is already drawn. Cutting by compositing rather than by path arithmetic
// keeps curves round: the toolkit's path set operations give back polygons.
struct Layer {
    QPainterPath path;
    // A cut erases only the layers listed before it, so the order within a symbol is part of its
    // shape.
    bool cut = false;
};
using Layers = std::vector<Layer>;
using Shape = std::function<Layers()>;

Layer fill(QPainterPath path) {
    return {std::move(path), false};
}
Layer cut(QPainterPath path) {
    return {std::move(path), true};
}

// Turns a line into the outline of its stroke, so that lines can be filled or cut like other
// shapes. The width is a fraction of the symbol's side, and half of it lies on each side of the
// line.
QPainterPath stroked(const QPainterPath &line, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath disc(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath roundedRect(QRectF rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// A triangle with softened corners, as the filled transport symbols have.
QPainterPath softTriangle(QPointF a, QPointF b, QPointF c) {
    // Straight edges only, so the union loses nothing to the polygon the set operation makes.
    const QPainterPath triangle = polygon({a, b, c});
    QPainterPathStroker stroker;
    // Half of the stroke lies outside, so each side moves out by 0.03 and the corners are rounded
    // with that radius.
    stroker.setWidth(0.06);
    stroker.setJoinStyle(Qt::RoundJoin);
    return triangle.united(stroker.createStroke(triangle));
}

// An open path for stroking: the shaft, then the head as one continuous line through the tip,
// which gives the tip a round join. The two points must differ, since the head takes its direction
// from the shaft.
QPainterPath arrowLine(QPointF from, QPointF to, qreal head) {
    QPainterPath path(from);
    path.lineTo(to);
    // Runs backwards from the tip, so turning it by 45 degrees either way gives the wings. For a
    // tip at (0.88, 0.5) and a head of 0.3 they end at (0.668, 0.712) and (0.668, 0.288).
    const QLineF shaft(to, from);
    QLineF wing1 = shaft;
    wing1.setLength(head);
    wing1.setAngle(shaft.angle() + 45);
    QLineF wing2 = shaft;
    wing2.setLength(head);
    wing2.setAngle(shaft.angle() - 45);
    path.moveTo(wing1.p2());
    path.lineTo(to);
    path.lineTo(wing2.p2());
    return path;
}

Layers arrowCircle(bool right) {
    const QPainterPath arrow =
        right ? arrowLine({0.27, 0.5}, {0.72, 0.5}, 0.2) : arrowLine({0.73, 0.5}, {0.28, 0.5}, 0.2);
    // The arrow is a hole in the disc, so whatever lies under the symbol shows through it.
    return {fill(disc({0.5, 0.5}, 0.47)), cut(stroked(arrow, 0.1))};
}

// Fits the outline of the text into the box, centred and with its proportions kept. The font size
// only sets the detail of the outline, as the result is scaled by its measured bounds.
QPainterPath text(const QString &text, QRectF box) {
    QFont font;
    font.setPixelSize(100);
    font.setWeight(QFont::Bold);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    // Text without an outline, such as a space, would otherwise lead to a division by zero.
    if (bounds.isEmpty())
        return {};
    // The tighter direction wins: an outline 50 by 80 in a box 0.26 by 0.4 allows 0.0052 and
    // 0.005, so 0.005 is used.
    const qreal scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform transform;
    // Applied to the points in reverse order: centre the outline on the origin, scale it, then
    // move it to the middle of the box.
    transform.translate(box.center().x(), box.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

// A lens with its handle, and a minus or a plus in the lens.
Layers magnifier(bool plus) {
    QPainterPath lens;
    lens.addEllipse(QPointF(0.42, 0.42), 0.30, 0.30);
    lens.moveTo(0.64, 0.64);
    lens.lineTo(0.90, 0.90);
    lens.moveTo(0.28, 0.42);
    lens.lineTo(0.56, 0.42);
    if (plus) {
        lens.moveTo(0.42, 0.28);
        lens.lineTo(0.42, 0.56);
    }
    // All parts are subpaths of one line, so a single stroke gives them the same width and the
    // lens becomes a ring.
    return {fill(stroked(lens, 0.09))};
}

// The table is built on the first call and then kept. It stores functions, so a symbol's paths are
// built anew for each painting.
const QHash<QString, Shape> &shapes() {
    static const QHash<QString, Shape> table = {
        {QStringLiteral("play.fill"),
         [] {
             return Layers{fill(softTriangle({0.24, 0.12}, {0.24, 0.88}, {0.88, 0.5}))};
         }},
        {QStringLiteral("pause.fill"),
         [] {
             return Layers{fill(roundedRect({0.2, 0.12, 0.2, 0.76}, 0.05)),
                           fill(roundedRect({0.6, 0.12, 0.2, 0.76}, 0.05))};
         }},
        {QStringLiteral("stop.fill"),
         [] {
             return Layers{fill(roundedRect({0.14, 0.14, 0.72, 0.72}, 0.1))};
         }},
        {QStringLiteral("backward.end.fill"),
         [] {
             return Layers{fill(roundedRect({0.12, 0.16, 0.1, 0.68}, 0.04)),
                           fill(softTriangle({0.86, 0.16}, {0.86, 0.84}, {0.3, 0.5}))};
         }},
        {QStringLiteral("record.circle"),
         [] {
             // The cut leaves a ring 0.08 wide, and the dot comes after it because an earlier dot
             // would be erased.
             return Layers{fill(disc({0.5, 0.5}, 0.47)), cut(disc({0.5, 0.5}, 0.39)),
                           fill(disc({0.5, 0.5}, 0.26))};
         }},
        {QStringLiteral("record.circle.fill"),
         [] {
             // The ring filled in and the dot cut out of it: the negative of "record.circle", so that
             // a button switching between the two (the record button while recording) changes its
             // whole face, the centre above all, and not only the width of a ring.
             return Layers{fill(disc({0.5, 0.5}, 0.47)), cut(disc({0.5, 0.5}, 0.26))};
         }},
        {QStringLiteral("arrow.left.circle.fill"), [] { return arrowCircle(false); }},
        {QStringLiteral("arrow.right.circle.fill"), [] { return arrowCircle(true); }},
        {QStringLiteral("arrow.right"),
         [] {
             return Layers{fill(stroked(arrowLine({0.12, 0.5}, {0.88, 0.5}, 0.3), 0.1))};
         }},
        {QStringLiteral("arrow.right.to.line"),
         [] {
             return Layers{fill(stroked(arrowLine({0.1, 0.5}, {0.68, 0.5}, 0.26), 0.1)),
                           fill(roundedRect({0.82, 0.14, 0.1, 0.72}, 0.05))};
         }},
        {QStringLiteral("gobackward.3"),
         [] {
             // A circle running anticlockwise from the top, its arrow head at the top pointing left,
             // around the number of seconds.
             const QRectF ring(0.08, 0.08, 0.84, 0.84);
             QPainterPath arc;
             // Moves to the start of the arc first; arcTo() alone would draw a line to it from the
             // origin. Angles run anticlockwise, so 320 degrees from 80 end at 40 and leave a gap
             // of 40 degrees.
             arc.arcMoveTo(ring, 80);
             arc.arcTo(ring, 80, 320);
             return Layers{fill(stroked(arc, 0.08)), fill(polygon({{0.3, 0.08}, {0.52, -0.04}, {0.52, 0.2}})),
                           fill(text(QStringLiteral("3"), QRectF(0.37, 0.3, 0.26, 0.4)))};
         }},
        {QStringLiteral("film"),
         [] {
             Layers layers{fill(roundedRect({0.06, 0.14, 0.88, 0.72}, 0.08))};
             for (int i = 0; i < 4; ++i) {
                 // The holes start at 0.2, 0.36, 0.52 and 0.68, so the column ends at 0.78, level
                 // with the bottom of the window cut below.
                 const qreal y = 0.2 + i * 0.16;
                 layers.push_back(cut(roundedRect({0.12, y, 0.1, 0.1}, 0.02)));
                 layers.push_back(cut(roundedRect({0.78, y, 0.1, 0.1}, 0.02)));
             }
             layers.push_back(cut(roundedRect({0.3, 0.22, 0.4, 0.56}, 0.03)));
             return layers;
         }},
        {QStringLiteral("xmark.circle.fill"),
         [] {
             QPainterPath cross({0.33, 0.33});
             cross.lineTo(0.67, 0.67);
             cross.moveTo(0.67, 0.33);
             cross.lineTo(0.33, 0.67);
             return Layers{fill(disc({0.5, 0.5}, 0.47)), cut(stroked(cross, 0.09))};
         }},
        {QStringLiteral("photo.fill"),
         [] {
             // Sun and hills are holes in the picture. The hills end at 0.76 and the body at 0.84,
             // which leaves a solid strip along the bottom.
             return Layers{
                 fill(roundedRect({0.05, 0.16, 0.9, 0.68}, 0.1)), cut(disc({0.68, 0.36}, 0.08)),
                 cut(polygon({{0.14, 0.76}, {0.38, 0.46}, {0.54, 0.64}, {0.66, 0.54}, {0.86, 0.76}}))};
         }},
        {QStringLiteral("text.bubble.fill"),
         [] {
             // The tail starts at 0.68, above the bubble's lower edge at 0.74, so the two fills
             // join without a seam.
             Layers layers{fill(roundedRect({0.05, 0.1, 0.9, 0.64}, 0.16)),
                           fill(polygon({{0.22, 0.68}, {0.2, 0.92}, {0.44, 0.7}}))};
             for (int i = 0; i < 3; ++i)
                 layers.push_back(
                     cut(roundedRect({0.22, 0.24 + i * 0.13, i == 2 ? 0.34 : 0.56, 0.07}, 0.035)));
             return layers;
         }},
        {QStringLiteral("rectangle.on.rectangle.angled"),
         [] {
             QTransform tilt;
             // Turns the card about its own centre, (0.12 + 0.3, 0.14 + 0.25) = (0.42, 0.39); a
             // bare rotation would swing it around the corner of the box. With y downwards, a
             // negative angle turns anticlockwise.
             tilt.translate(0.42, 0.39);
             tilt.rotate(-12);
             tilt.translate(-0.42, -0.39);
             const QPainterPath back = tilt.map(roundedRect({0.12, 0.14, 0.6, 0.5}, 0.06));
             const QPainterPath front = roundedRect({0.3, 0.36, 0.6, 0.5}, 0.06);
             // The front card hides the back one where they overlap.
             return Layers{fill(stroked(back, 0.07)), cut(front), fill(stroked(front, 0.07))};
         }},
        {QStringLiteral("speaker.wave.3.fill"),
         [] {
             const QPainterPath speaker = polygon(
                 {{0.04, 0.38}, {0.16, 0.38}, {0.36, 0.18}, {0.36, 0.82}, {0.16, 0.62}, {0.04, 0.62}});
             // The extra stroke rounds the speaker's corners and thickens it by 0.025 all round.
             Layers layers{fill(speaker), fill(stroked(speaker, 0.05))};
             for (int i = 0; i < 3; ++i) {
                 // Radii 0.14, 0.28 and 0.42 around (0.38, 0.5). Each wave is the quarter circle
                 // from 45 degrees above to 45 below the horizontal, open towards the speaker.
                 const qreal r = 0.14 + i * 0.14;
                 const QRectF box(0.38 - r, 0.5 - r, 2 * r, 2 * r);
                 QPainterPath wave;
                 wave.arcMoveTo(box, 45);
                 wave.arcTo(box, 45, -90);
                 layers.push_back(fill(stroked(wave, 0.07)));
             }
             return layers;
         }},
        {QStringLiteral("play.rectangle.fill"),
         [] {
             return Layers{fill(roundedRect({0.04, 0.16, 0.92, 0.68}, 0.14)),
                           cut(softTriangle({0.4, 0.33}, {0.4, 0.67}, {0.66, 0.5}))};
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [] {
             return Layers{fill(softTriangle({0.5, 0.08}, {0.06, 0.88}, {0.94, 0.88})),
                           cut(roundedRect({0.455, 0.33, 0.09, 0.32}, 0.045)), cut(disc({0.5, 0.76}, 0.055))};
         }},
        {QStringLiteral("waveform"),
         [] {
             // Nine bars of differing heights around the middle line.
             static constexpr qreal kHeights[] = {0.26, 0.5, 0.74, 0.9, 0.56, 0.8, 0.44, 0.64, 0.3};
             QPainterPath bars;
             for (int i = 0; i < 9; ++i) {
                 // The width 0.92 is split into nine equal columns with a bar in the middle of
                 // each: the centres run from about 0.091 through 0.5 to 0.909.
                 const qreal x = 0.04 + (i + 0.5) * (0.92 / 9);
                 bars.addRoundedRect(QRectF(x - 0.035, 0.5 - kHeights[i] / 2, 0.07, kHeights[i]), 0.035,
                                     0.035);
             }
             return Layers{fill(bars)};
         }},
        {QStringLiteral("photo.on.rectangle.angled"),
         [] {
             // A photo (frame, sun, hills) in front of a card turned a little behind it.
             QPainterPath back;
             back.addRoundedRect(QRectF(0.26, 0.1, 0.66, 0.5), 0.06, 0.06);
             QTransform tilt;
             // As above, the turn is about the card's own centre, here (0.26 + 0.33, 0.1 + 0.25).
             tilt.translate(0.59, 0.35);
             tilt.rotate(-12);
             tilt.translate(-0.59, -0.35);
             const QRectF frame(0.06, 0.36, 0.66, 0.52);
             QPainterPath front;
             front.addRoundedRect(frame, 0.06, 0.06);
             QPainterPath hills({0.1, 0.82});
             hills.lineTo(0.3, 0.6);
             hills.lineTo(0.46, 0.74);
             hills.lineTo(0.56, 0.66);
             hills.lineTo(0.68, 0.78);
             // The cut clears the back card from inside the frame. The outline, sun and hills must
             // follow it, or they would be erased as well.
             return Layers{fill(stroked(tilt.map(back), 0.06)), cut(front), fill(stroked(front, 0.06)),
                           fill(disc({0.25, 0.5}, 0.055)), fill(stroked(hills, 0.05))};
         }},
        {QStringLiteral("slider.horizontal.3"),
         [] {
             // Three tracks, each with its knob at another place.
             static constexpr qreal kKnobs[] = {0.68, 0.3, 0.56};
             Layers sliders;
             for (int i = 0; i < 3; ++i) {
                 // Tracks at 0.2, 0.5 and 0.8. A knob is 0.2 across on a track 0.08 wide, so it
                 // stands out although both have the same colour.
                 const qreal y = 0.2 + 0.3 * i;
                 QPainterPath track({0.08, y});
                 track.lineTo(0.92, y);
                 sliders.push_back(fill(stroked(track, 0.08)));
                 sliders.push_back(fill(disc({kKnobs[i], y}, 0.1)));
             }
             return sliders;
         }},
        // The sidebar's line symbols: strokes of a tenth of the box, thicker where they stand small on
        // a badge or a button.
        {QStringLiteral("minus.magnifyingglass"), [] { return magnifier(false); }},
        {QStringLiteral("plus.magnifyingglass"), [] { return magnifier(true); }},
        {QStringLiteral("xmark"),
         [] {
             QPainterPath cross({0.22, 0.22});
             cross.lineTo(0.78, 0.78);
             cross.moveTo(0.78, 0.22);
             cross.lineTo(0.22, 0.78);
             return Layers{fill(stroked(cross, 0.09))};
         }},
        {QStringLiteral("checkmark"),
         [] {
             QPainterPath tick({0.16, 0.54});
             tick.lineTo(0.40, 0.78);
             tick.lineTo(0.86, 0.24);
             return Layers{fill(stroked(tick, 0.14))};
         }},
        {QStringLiteral("plus.circle.fill"),
         [] {
             QPainterPath cross;
             cross.addRect(QRectF(0.25, 0.44, 0.50, 0.12));
             cross.addRect(QRectF(0.44, 0.25, 0.12, 0.50));
             // The bars are merged first: under the odd-even fill rule their overlap would stay
             // uncut, leaving a dot in the middle of the cross.
             return Layers{fill(disc({0.5, 0.5}, 0.46)), cut(cross.simplified())};
         }},
        {QStringLiteral("rectangle.on.rectangle"),
         [] {
             // A rectangle with a second one peeking out behind its upper right.
             QPainterPath front;
             front.addRoundedRect(QRectF(0.10, 0.32, 0.62, 0.52), 0.08, 0.08);
             QPainterPath back({0.28, 0.32});
             back.lineTo(0.28, 0.24);
             // The negative sweep goes clockwise from the left point of the small circle to its
             // top, rounding the corner.
             back.arcTo(QRectF(0.28, 0.16, 0.16, 0.16), 180, -90);
             back.lineTo(0.82, 0.16);
             back.arcTo(QRectF(0.74, 0.16, 0.16, 0.16), 90, -90);
             back.lineTo(0.90, 0.60);
             back.arcTo(QRectF(0.74, 0.52, 0.16, 0.16), 0, -90);
             back.lineTo(0.72, 0.68);
             // No cut is needed between the two, because the back outline is open and ends on the
             // front's edges at (0.28, 0.32) and (0.72, 0.68).
             return Layers{fill(stroked(front, 0.14)), fill(stroked(back, 0.14))};
         }},
        {QStringLiteral("doc.text"),
         [] {
             QPainterPath sheet({0.20, 0.08});
             sheet.lineTo(0.60, 0.08);
             sheet.lineTo(0.80, 0.28);
             sheet.lineTo(0.80, 0.92);
             sheet.lineTo(0.20, 0.92);
             sheet.closeSubpath();
             // Starts a separate subpath after the closed sheet, so no line joins the outline to
             // the text lines.
             sheet.moveTo(0.32, 0.46);
             sheet.lineTo(0.68, 0.46);
             sheet.moveTo(0.32, 0.62);
             sheet.lineTo(0.68, 0.62);
             sheet.moveTo(0.32, 0.78);
             sheet.lineTo(0.56, 0.78);
             return Layers{fill(stroked(sheet, 0.09))};
         }},
    };
    return table;
}

// Needs a painter on a transparent image of its own: a cut erases whatever is there. The pen,
// brush and composition mode are left changed.
void drawLayers(QPainter &painter, const Layers &layers, const QColor &color) {
    painter.setPen(Qt::NoPen);
    for (const Layer &layer : layers) {
        painter.setCompositionMode(layer.cut ? QPainter::CompositionMode_DestinationOut
                                             : QPainter::CompositionMode_SourceOver);
        // DestinationOut removes as much as the brush is opaque, so cuts use solid black; with a
        // translucent symbol colour they would erase only in part.
        painter.setBrush(layer.cut ? QColor(Qt::black) : color);
        painter.drawPath(layer.path);
    }
}

} // namespace

// Tells a caller whether paint() will draw a symbol of its own for the name or the fallback ring.
bool SymbolPainter::knows(const QString &name) {
    return shapes().contains(name);
}

void SymbolPainter::paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color) {
    const qreal side = std::min(box.width(), box.height());
    // Rejects zero, negative, NaN and infinite sides before they reach the image size.
    if (!(side > 0) || !std::isfinite(side))
        return;
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const auto shape = shapes().constFind(name);
    if (shape == shapes().constEnd()) {
        // An unknown name still leaves a visible mark, a ring whose radius is 0.4 of the side. It
        // has no cuts, so it can go straight onto the caller's painter.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, side * 0.08));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(square.center(), side * 0.4, side * 0.4);
        painter.restore();
        return;
    }

    // The cut-outs must not reach what lies under the symbol: draw it on a layer of its own, at
    // the resolution of the device it ends up on.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The square root of the determinant is the mean scale of both directions, and a pure rotation
    // gives 1. A side of 20 at device ratio 2 under a scale of 1.5 needs 60 pixels.
    const qreal scale = painter.worldTransform().isScaling()
                            ? std::sqrt(std::abs(painter.worldTransform().determinant()))
                            : 1.0;
    // At least one pixel, so that the image is valid, and at most 4096, which caps it at 64 MiB. A
    // larger symbol is stretched from that size.
    const qreal pixels = std::clamp(side * ratio * scale, 1.0, 4096.0);
    const int extent = int(std::ceil(pixels));
    QImage layer(extent, extent, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is drawn from below.
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        layerPainter.scale(pixels, pixels);
        drawLayers(layerPainter, (*shape)(), color);
    }
    painter.save();
    // Smooths the result where image pixels and device pixels do not line up, as under a rotation
    // or at a fractional position.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(square, layer);
    painter.restore();
}

QPixmap SymbolPainter::pixmap(const QString &name, qreal side, const QColor &color, qreal devicePixelRatio) {
    const qreal extent = side * devicePixelRatio;
    // Rounded up, so 15 at ratio 1.25 gives 19 pixels. A size that is not finite falls back to one
    // pixel, since converting it to int would be undefined.
    const int pixels = std::isfinite(extent) ? int(std::clamp(std::ceil(extent), 1.0, 4096.0)) : 1;
    QPixmap pixmap(pixels, pixels);
    // Set before the painter is opened, so that the box below is in logical units; paint() reads
    // the ratio back from the device to choose its layer's resolution.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, name, QRectF(0, 0, side, side), color);
    return pixmap;
}
