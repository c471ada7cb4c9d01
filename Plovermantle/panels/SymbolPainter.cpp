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

// Every symbol is a filled path in a unit square (0 ... 1 both ways, y downwards).
using Shape = std::function<QPainterPath()>;

QPainterPath stroked(const QPainterPath &line, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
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
    return polygon({a, b, c}).united(stroked(polygon({a, b, c}), 0.06));
}

QPainterPath arrowLine(QPointF from, QPointF to, qreal head) {
    QPainterPath path(from);
    path.lineTo(to);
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

QPainterPath arrowCircle(bool right) {
    QPainterPath arrow = stroked(
        right ? arrowLine({0.27, 0.5}, {0.72, 0.5}, 0.2) : arrowLine({0.73, 0.5}, {0.28, 0.5}, 0.2), 0.1);
    return disc({0.5, 0.5}, 0.47).subtracted(arrow);
}

QPainterPath digit(const QString &text, QRectF box) {
    QFont font;
    font.setPixelSize(100);
    font.setWeight(QFont::Bold);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    const qreal scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform transform;
    transform.translate(box.center().x(), box.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

const QHash<QString, Shape> &shapes() {
    static const QHash<QString, Shape> table = {
        {QStringLiteral("play.fill"),
         [] {
             return softTriangle({0.24, 0.12}, {0.24, 0.88}, {0.88, 0.5});
         }},
        {QStringLiteral("pause.fill"),
         [] {
             return roundedRect({0.2, 0.12, 0.2, 0.76}, 0.05)
                 .united(roundedRect({0.6, 0.12, 0.2, 0.76}, 0.05));
         }},
        {QStringLiteral("stop.fill"),
         [] {
             return roundedRect({0.14, 0.14, 0.72, 0.72}, 0.1);
         }},
        {QStringLiteral("backward.end.fill"),
         [] {
             return roundedRect({0.12, 0.16, 0.1, 0.68}, 0.04)
                 .united(softTriangle({0.86, 0.16}, {0.86, 0.84}, {0.3, 0.5}));
         }},
        {QStringLiteral("record.circle"),
         [] {
             return disc({0.5, 0.5}, 0.47).subtracted(disc({0.5, 0.5}, 0.39)).united(disc({0.5, 0.5}, 0.26));
         }},
        {QStringLiteral("record.circle.fill"),
         [] {
             // The filled disc with a thin ring cut out around its centre dot.
             return disc({0.5, 0.5}, 0.47).subtracted(disc({0.5, 0.5}, 0.32)).united(disc({0.5, 0.5}, 0.25));
         }},
        {QStringLiteral("arrow.left.circle.fill"), [] { return arrowCircle(false); }},
        {QStringLiteral("arrow.right.circle.fill"), [] { return arrowCircle(true); }},
        {QStringLiteral("arrow.right"),
         [] {
             return stroked(arrowLine({0.12, 0.5}, {0.88, 0.5}, 0.3), 0.1);
         }},
        {QStringLiteral("arrow.right.to.line"),
         [] {
             return stroked(arrowLine({0.1, 0.5}, {0.68, 0.5}, 0.26), 0.1)
                 .united(roundedRect({0.82, 0.14, 0.1, 0.72}, 0.05));
         }},
        {QStringLiteral("gobackward.3"),
         [] {
             // A circle running anticlockwise from the top, its arrow head pointing left at the
             // top, around the number of seconds.
             QPainterPath arc;
             arc.arcMoveTo(QRectF(0.08, 0.08, 0.84, 0.84), 100);
             arc.arcTo(QRectF(0.08, 0.08, 0.84, 0.84), 100, -330);
             QPainterPath path = stroked(arc, 0.08);
             path = path.united(polygon({{0.34, 0.08}, {0.54, -0.04}, {0.54, 0.2}}));
             return path.united(digit(QStringLiteral("3"), QRectF(0.36, 0.3, 0.28, 0.4)));
         }},
        {QStringLiteral("film"),
         [] {
             QPainterPath body = roundedRect({0.06, 0.14, 0.88, 0.72}, 0.08);
             for (int i = 0; i < 4; ++i) {
                 const qreal y = 0.2 + i * 0.16;
                 body = body.subtracted(roundedRect({0.12, y, 0.1, 0.1}, 0.02));
                 body = body.subtracted(roundedRect({0.78, y, 0.1, 0.1}, 0.02));
             }
             return body.subtracted(roundedRect({0.3, 0.22, 0.4, 0.56}, 0.03));
         }},
        {QStringLiteral("xmark.circle.fill"),
         [] {
             QPainterPath cross({0.33, 0.33});
             cross.lineTo(0.67, 0.67);
             cross.moveTo(0.67, 0.33);
             cross.lineTo(0.33, 0.67);
             return disc({0.5, 0.5}, 0.47).subtracted(stroked(cross, 0.09));
         }},
        {QStringLiteral("photo.fill"),
         [] {
             QPainterPath frame = roundedRect({0.05, 0.16, 0.9, 0.68}, 0.1);
             frame = frame.subtracted(disc({0.68, 0.36}, 0.08));
             return frame.subtracted(
                 polygon({{0.14, 0.76}, {0.38, 0.46}, {0.54, 0.64}, {0.66, 0.54}, {0.86, 0.76}}));
         }},
        {QStringLiteral("text.bubble.fill"),
         [] {
             QPainterPath bubble = roundedRect({0.05, 0.1, 0.9, 0.64}, 0.16);
             bubble = bubble.united(polygon({{0.22, 0.68}, {0.2, 0.92}, {0.44, 0.7}}));
             for (int i = 0; i < 3; ++i)
                 bubble = bubble.subtracted(
                     roundedRect({0.22, 0.24 + i * 0.13, i == 2 ? 0.34 : 0.56, 0.07}, 0.035));
             return bubble;
         }},
        {QStringLiteral("rectangle.on.rectangle.angled"),
         [] {
             QPainterPath back;
             back.addRoundedRect(QRectF(0.12, 0.14, 0.6, 0.5), 0.06, 0.06);
             QTransform tilt;
             tilt.translate(0.42, 0.39);
             tilt.rotate(-12);
             tilt.translate(-0.42, -0.39);
             QPainterPath front;
             front.addRoundedRect(QRectF(0.3, 0.36, 0.6, 0.5), 0.06, 0.06);
             return stroked(tilt.map(back), 0.07).subtracted(front).united(stroked(front, 0.07));
         }},
        {QStringLiteral("speaker.wave.3.fill"),
         [] {
             QPainterPath speaker = polygon(
                 {{0.04, 0.38}, {0.16, 0.38}, {0.36, 0.18}, {0.36, 0.82}, {0.16, 0.62}, {0.04, 0.62}});
             speaker = speaker.united(stroked(speaker, 0.05));
             for (int i = 0; i < 3; ++i) {
                 const qreal r = 0.14 + i * 0.14;
                 const QRectF box(0.38 - r, 0.5 - r, 2 * r, 2 * r);
                 QPainterPath wave;
                 wave.arcMoveTo(box, 45);
                 wave.arcTo(box, 45, -90);
                 speaker = speaker.united(stroked(wave, 0.07));
             }
             return speaker;
         }},
        {QStringLiteral("play.rectangle.fill"),
         [] {
             return roundedRect({0.04, 0.16, 0.92, 0.68}, 0.14)
                 .subtracted(softTriangle({0.4, 0.33}, {0.4, 0.67}, {0.66, 0.5}));
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [] {
             const QPainterPath triangle = softTriangle({0.5, 0.08}, {0.06, 0.88}, {0.94, 0.88});
             return triangle.subtracted(roundedRect({0.455, 0.33, 0.09, 0.32}, 0.045))
                 .subtracted(disc({0.5, 0.76}, 0.055));
         }},
        {QStringLiteral("waveform"),
         [] {
             // Nine bars of differing heights around the middle line.
             static constexpr qreal kHeights[] = {0.26, 0.5, 0.74, 0.9, 0.56, 0.8, 0.44, 0.64, 0.3};
             QPainterPath bars;
             for (int i = 0; i < 9; ++i) {
                 const qreal x = 0.04 + (i + 0.5) * (0.92 / 9);
                 bars.addRoundedRect(QRectF(x - 0.035, 0.5 - kHeights[i] / 2, 0.07, kHeights[i]), 0.035, 0.035);
             }
             return bars;
         }},
        {QStringLiteral("photo.on.rectangle.angled"),
         [] {
             // A photo (frame, sun, hills) in front of a card turned a little behind it.
             QPainterPath back;
             back.addRoundedRect(QRectF(0.26, 0.1, 0.66, 0.5), 0.06, 0.06);
             QTransform tilt;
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
             return stroked(tilt.map(back), 0.06)
                 .subtracted(front)
                 .united(stroked(front, 0.06))
                 .united(disc({0.25, 0.5}, 0.055))
                 .united(stroked(hills, 0.05));
         }},
        {QStringLiteral("slider.horizontal.3"),
         [] {
             // Three tracks, each with its knob at another place.
             static constexpr qreal kKnobs[] = {0.68, 0.3, 0.56};
             QPainterPath sliders;
             for (int i = 0; i < 3; ++i) {
                 const qreal y = 0.2 + 0.3 * i;
                 QPainterPath track({0.08, y});
                 track.lineTo(0.92, y);
                 sliders = sliders.united(stroked(track, 0.08)).united(disc({kKnobs[i], y}, 0.1));
             }
             return sliders;
         }},
    };
    return table;
}

} // namespace

bool SymbolPainter::knows(const QString &name) {
    return shapes().contains(name);
}

void SymbolPainter::paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color) {
    const qreal side = std::min(box.width(), box.height());
    if (!(side > 0))
        return;
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    painter.scale(side, side);
    const auto shape = shapes().constFind(name);
    if (shape != shapes().constEnd()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath((*shape)());
    } else {
        painter.setPen(QPen(color, 0.08));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(0.5, 0.5), 0.4, 0.4);
    }
    painter.restore();
}

QPixmap SymbolPainter::pixmap(const QString &name, qreal side, const QColor &color, qreal devicePixelRatio) {
    const qreal extent = side * devicePixelRatio;
    const int pixels = std::isfinite(extent) ? int(std::clamp(std::ceil(extent), 1.0, 4096.0)) : 1;
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, name, QRectF(0, 0, side, side), color);
    return pixmap;
}
