#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// The named colours the panels share. Grey and red are the desktop's usual system tones; the
// accent colour is the platform theme's highlight, so it follows the user's theme.
namespace systemcolors {

inline QColor gray(double opacity = 1.0) {
    QColor c(142, 142, 147);
    c.setAlphaF(float(opacity));
    return c;
}

inline QColor red(double opacity = 1.0) {
    QColor c(255, 59, 48);
    c.setAlphaF(float(opacity));
    return c;
}

// A grey of level g: red, green and blue all g, opaque.
inline QColor greyLevel(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level));
}

inline QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}
inline QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

inline QColor accent(const QWidget &widget, double opacity = 1.0) {
    QColor c = widget.palette().color(QPalette::Active, QPalette::Highlight);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace systemcolors
