#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The editor's icons, named as the design names them ("xmark", "plus.circle.fill", ...), drawn as
// vector shapes so that they are sharp at any size and need no icon theme. An unknown name draws
// nothing.
namespace symbols {

// Draws the symbol centred in the rectangle, as large as the rectangle's smaller side allows.
// A bold weight thickens the strokes.
void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color,
                 bool bold = false);

// The symbol as a square picture of the given side in logical pixels, for labels and buttons.
QPixmap symbolPixmap(const QString &name, qreal side, const QColor &color, qreal devicePixelRatio,
                     bool bold = false);

} // namespace symbols
