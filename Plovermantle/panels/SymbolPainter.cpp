#include "panels/SymbolPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

const QString kWaveform = QStringLiteral("waveform");
const QString kPhotoOnRectangle = QStringLiteral("photo.on.rectangle.angled");
const QString kSliders = QStringLiteral("slider.horizontal.3");

// Width and height of each symbol relative to its point size.
QSizeF proportions(const QString &name) {
    if (name == kWaveform)
        return {1.15, 0.95};
    if (name == kPhotoOnRectangle)
        return {1.25, 1.0};
    if (name == kSliders)
        return {1.1, 0.9};
    return {0, 0};
}

void paintWaveform(QPainter &p, const QRectF &box, double stroke) {
    static constexpr double kHeights[] = {0.28, 0.55, 0.82, 1.0, 0.62, 0.9, 0.48, 0.72, 0.34};
    constexpr int kBars = int(std::size(kHeights));
    const double step = box.width() / kBars;
    const double barWidth = std::min(step * 0.55, std::max(stroke, step * 0.4));
    for (int i = 0; i < kBars; ++i) {
        const double h = box.height() * kHeights[i];
        const QRectF bar(box.left() + step * (i + 0.5) - barWidth / 2, box.center().y() - h / 2, barWidth, h);
        p.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
}

void paintPhotoOnRectangle(QPainter &p, const QRectF &box, const QColor &color, double stroke) {
    QPen pen(color, stroke);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double w = box.width(), h = box.height();

    // The photo in front: a frame, a sun and two hills; the card behind, turned a little, does not
    // show through it.
    const QRectF front(box.left() + w * 0.06, box.top() + h * 0.36, w * 0.7, h * 0.56);
    QPainterPath outside;
    outside.addRect(box.adjusted(-w, -h, w, h));
    QPainterPath cut;
    cut.addRoundedRect(front.adjusted(-stroke, -stroke, stroke, stroke), stroke * 2, stroke * 2);
    const QRectF back(-w * 0.34, -h * 0.3, w * 0.68, h * 0.52);
    p.save();
    p.setClipPath(outside.subtracted(cut), Qt::IntersectClip);
    p.translate(box.left() + w * 0.57, box.top() + h * 0.37);
    p.rotate(-12);
    p.drawRoundedRect(back, stroke * 1.5, stroke * 1.5);
    p.restore();

    p.drawRoundedRect(front, stroke * 1.5, stroke * 1.5);
    const double r = front.height() * 0.12;
    p.drawEllipse(QPointF(front.left() + front.width() * 0.27, front.top() + front.height() * 0.3), r, r);
    QPainterPath hills;
    hills.moveTo(front.left() + stroke, front.bottom() - front.height() * 0.12);
    hills.lineTo(front.left() + front.width() * 0.38, front.top() + front.height() * 0.5);
    hills.lineTo(front.left() + front.width() * 0.6, front.top() + front.height() * 0.7);
    hills.lineTo(front.left() + front.width() * 0.75, front.top() + front.height() * 0.55);
    hills.lineTo(front.right() - stroke, front.bottom() - front.height() * 0.2);
    p.drawPath(hills);
}

void paintSliders(QPainter &p, const QRectF &box, const QColor &color, double stroke) {
    static constexpr double kKnobs[] = {0.68, 0.3, 0.55};
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    const double knob = box.height() * 0.16;
    for (int i = 0; i < 3; ++i) {
        const double y = box.top() + box.height() * (0.18 + 0.32 * i);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(box.left() + stroke, y), QPointF(box.right() - stroke, y));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(box.left() + box.width() * kKnobs[i], y), knob, knob);
    }
}

} // namespace

QSizeF SymbolPainter::size(const QString &name, double pointSize) {
    const QSizeF k = proportions(name);
    return {k.width() * pointSize, k.height() * pointSize};
}

void SymbolPainter::paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color,
                          Weight weight) {
    const QSizeF k = proportions(name);
    if (k.isEmpty() || box.isEmpty())
        return;
    // The symbol keeps its proportions inside whatever box it is given.
    const double scale = std::min(box.width() / k.width(), box.height() / k.height());
    const QSizeF s(k.width() * scale, k.height() * scale);
    const QRectF area(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(),
                      s.height());
    const double stroke = scale * (weight == Weight::semibold ? 0.11 : 0.075);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == kWaveform) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        paintWaveform(painter, area, stroke);
    } else if (name == kPhotoOnRectangle) {
        paintPhotoOnRectangle(painter, area, color, stroke);
    } else if (name == kSliders) {
        paintSliders(painter, area, color, stroke);
    }
    painter.restore();
}

QPixmap SymbolPainter::pixmap(const QString &name, double pointSize, const QColor &color, Weight weight,
                              qreal devicePixelRatio) {
    const QSizeF logical = size(name, pointSize);
    const QSize pixels(int(std::ceil(logical.width() * devicePixelRatio)),
                       int(std::ceil(logical.height() * devicePixelRatio)));
    QPixmap out(pixels.expandedTo(QSize(1, 1)));
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    paint(p, name, QRectF(QPointF(0, 0), logical), color, weight);
    return out;
}
