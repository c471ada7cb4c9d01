#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The symbol images the panels show, each drawn from vector shapes under its symbol name
// ("play.fill", "arrow.left.circle.fill", ...), so that one name gives the same picture everywhere
// and at any size. A symbol fills a square box whose side is the symbol's point size; the parts a
// filled symbol cuts out of its shape are transparent.
class SymbolPainter {
public:
    // The side of the box of a symbol shown at a point size: a symbol stands a little taller and
    // wider than the capitals of text at the same size.
    static constexpr qreal kBoxPerPoint = 1.15;
    static qreal boxSide(qreal pointSize) { return pointSize * kBoxPerPoint; }

    static bool knows(const QString &name);
    // Draws the symbol centred in the largest square inside box; an unknown name draws an outlined
    // circle, so that a missing symbol shows instead of leaving a silent gap.
    static void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);
    // The symbol on a transparent square of the given side in logical pixels.
    static QPixmap pixmap(const QString &name, qreal side, const QColor &color, qreal devicePixelRatio = 1.0);
};
