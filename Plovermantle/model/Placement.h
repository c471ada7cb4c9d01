#pragma once

#include <QRectF>
#include <QSizeF>
#include <QtGlobal>

// A page rectangle on the canvas, in canvas pixels, measured from the canvas's bottom-left corner
// with y upwards (the convention of saved projects).
struct Placement {
    qint64 x = 0;
    qint64 y = 0;
    qint64 width = 0;
    qint64 height = 0;

    friend bool operator==(const Placement &, const Placement &) = default;
};

// The same rectangle in Qt's top-left, y-down coordinates of a drawing area of the given height.
// Every drawing converts through here.
inline QRectF toTopLeftRect(const Placement &p, double areaHeight) {
    return QRectF(double(p.x), areaHeight - double(p.y) - double(p.height), double(p.width), double(p.height));
}
inline QRectF toTopLeftRect(const QRectF &bottomLeft, double areaHeight) {
    return QRectF(bottomLeft.x(), areaHeight - bottomLeft.y() - bottomLeft.height(), bottomLeft.width(),
                  bottomLeft.height());
}

// The fit of an image of the given size into the canvas: scaled by the smaller ratio (small pages
// grow), sizes and margins rounded half away from zero. A zero side gives a zero-size rectangle,
// centred along that side; nothing divides by zero and nothing non-finite is converted.
Placement computePlacementRect(QSizeF image, QSizeF canvas);
