#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// The few symbol images the panels show, drawn as vector shapes so they stay sharp at any size and
// take any colour. A symbol is asked for by its name ("waveform", "photo.on.rectangle.angled",
// "slider.horizontal.3") at the size of the text it stands in for; an unknown name draws nothing.
class SymbolPainter {
public:
    enum class Weight { regular, semibold };

    // The box the symbol takes at the given size in points.
    static QSizeF size(const QString &name, double pointSize);
    // Draws the symbol centred in the box.
    static void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color,
                      Weight weight = Weight::regular);
    // The symbol as a picture, for a button's icon.
    static QPixmap pixmap(const QString &name, double pointSize, const QColor &color, Weight weight,
                          qreal devicePixelRatio);
};
