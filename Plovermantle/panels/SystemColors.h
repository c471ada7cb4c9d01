#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// The named colours the panels share, fixed so that the panels match on every desktop theme. Grey
// and red are the desktop's usual system tones.
namespace systemcolors {

inline QColor accent() {
    return QColor(0, 122, 255);
}
// The platform theme's highlight, so it follows the user's theme.
inline QColor accent(const QWidget &widget, double opacity = 1.0) {
    QColor c = widget.palette().color(QPalette::Active, QPalette::Highlight);
    c.setAlphaF(float(opacity));
    return c;
}

inline QColor orange() {
    return QColor(255, 149, 0);
}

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
inline QColor grey(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level));
}
inline QColor greyLevel(double level) {
    return grey(level);
}

inline QColor white(double opacity) {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity));
}
inline QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

} // namespace systemcolors
