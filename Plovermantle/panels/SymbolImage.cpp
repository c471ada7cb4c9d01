/*
 * Draws named line icons with plain painter calls, in a unit box that is moved and scaled onto the
 * target rectangle. paintSymbol() works on a caller's painter and leaves its state as it was;
 * symbolPixmap() prepares a transparent pixmap and paints into it through the same function.
 */
#include "panels/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>

namespace symbols {

namespace {

// Symbols are drawn in a box of side 1 and then scaled; the stroke width is relative to the box.
void magnifier(QPainter &p, qreal stroke, bool plus) {
    // Takes over the colour of the pen paintSymbol() has set, so that must happen before the call.
    p.setPen(QPen(p.pen().color(), stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF centre(0.42, 0.42);
    const qreal radius = 0.30;
    p.drawEllipse(centre, radius, radius);
    p.drawLine(QPointF(0.64, 0.64), QPointF(0.90, 0.90));
    p.drawLine(QPointF(0.28, 0.42), QPointF(0.56, 0.42));
    if (plus)
        p.drawLine(QPointF(0.42, 0.28), QPointF(0.42, 0.56));
}

} // namespace

void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color, bool bold) {
    const qreal side = std::min(rect.width(), rect.height());
    // Written as a negation so that a NaN side is turned away along with zero and negative ones.
    if (!(side > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the square: in a rectangle 20 by 10 the side is 10 and the box starts 5 from the
    // left.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side, side);
    // The scale applies to the pen too: in a box of side 20 the stroke is 1.8 wide, or 2.8 when
    // bold.
    const qreal stroke = bold ? 0.14 : 0.09;
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);

    if (name == QLatin1String("minus.magnifyingglass")) {
        magnifier(painter, stroke, false);
    } else if (name == QLatin1String("plus.magnifyingglass")) {
        magnifier(painter, stroke, true);
    } else if (name == QLatin1String("xmark")) {
        painter.drawLine(QPointF(0.22, 0.22), QPointF(0.78, 0.78));
        painter.drawLine(QPointF(0.78, 0.22), QPointF(0.22, 0.78));
    } else if (name == QLatin1String("checkmark")) {
        QPainterPath tick;
        tick.moveTo(0.16, 0.54);
        tick.lineTo(0.40, 0.78);
        tick.lineTo(0.86, 0.24);
        painter.drawPath(tick);
    } else if (name == QLatin1String("plus.circle.fill")) {
        // A filled disc with the cross cut out of it.
        QPainterPath disc;
        disc.addEllipse(QPointF(0.5, 0.5), 0.46, 0.46);
        QPainterPath cross;
        cross.addRect(QRectF(0.25, 0.44, 0.50, 0.12));
        cross.addRect(QRectF(0.44, 0.25, 0.12, 0.50));
        // Filled with the colour directly, so the bold weight has no effect here. simplified()
        // merges the two bars; otherwise their overlap would count as outside under the path's
        // odd-even fill rule.
        painter.fillPath(disc.subtracted(cross.simplified()), color);
    } else if (name == QLatin1String("rectangle.on.rectangle")) {
        // A rectangle with a second one peeking out behind its upper right.
        painter.drawRoundedRect(QRectF(0.10, 0.32, 0.62, 0.52), 0.08, 0.08);
        QPainterPath back;
        back.moveTo(0.28, 0.32);
        back.lineTo(0.28, 0.24);
        // Each arc starts where the last line ended and sweeps a quarter turn clockwise, here from
        // (0.28, 0.24) to (0.36, 0.16). The path stays open and ends on the front rectangle's
        // right edge, x = 0.72.
        back.arcTo(QRectF(0.28, 0.16, 0.16, 0.16), 180, -90);
        back.lineTo(0.82, 0.16);
        back.arcTo(QRectF(0.74, 0.16, 0.16, 0.16), 90, -90);
        back.lineTo(0.90, 0.60);
        back.arcTo(QRectF(0.74, 0.52, 0.16, 0.16), 0, -90);
        back.lineTo(0.72, 0.68);
        painter.drawPath(back);
    } else if (name == QLatin1String("doc.text")) {
        QPainterPath sheet;
        sheet.moveTo(0.20, 0.08);
        sheet.lineTo(0.60, 0.08);
        sheet.lineTo(0.80, 0.28);
        sheet.lineTo(0.80, 0.92);
        sheet.lineTo(0.20, 0.92);
        sheet.closeSubpath();
        painter.drawPath(sheet);
        painter.drawLine(QPointF(0.32, 0.46), QPointF(0.68, 0.46));
        painter.drawLine(QPointF(0.32, 0.62), QPointF(0.68, 0.62));
        painter.drawLine(QPointF(0.32, 0.78), QPointF(0.56, 0.78));
    }
    painter.restore();
}

QPixmap symbolPixmap(const QString &name, qreal side, const QColor &color, qreal devicePixelRatio,
                     bool bold) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Rounded up so that the icon is not cut off: side 15 at ratio 1.25 is 18.75, giving 19
    // pixels. The minimum of 1 avoids a null pixmap, which could not be painted on.
    const int pixels = std::max(1, int(std::ceil(side * ratio)));
    QPixmap pixmap(pixels, pixels);
    // Set before the painter is opened, so that the drawing below is in logical units.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSymbol(painter, name, QRectF(0, 0, side, side), color, bold);
    return pixmap;
}

} // namespace symbols
