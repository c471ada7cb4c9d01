#pragma once

#include <QColor>

// The platform's named colours as the panels draw them: one value per name, so that "the system
// red" of one panel is the red of every other (and of the loudness verdict the core reports).
namespace namedcolors {

inline QColor red() {
    return QColor(255, 59, 48);
}
inline QColor orange() {
    return QColor(255, 149, 0);
}
inline QColor yellow() {
    return QColor(255, 204, 0);
}
inline QColor green() {
    return QColor(52, 199, 89);
}
inline QColor blue() {
    return QColor(0, 122, 255);
}
inline QColor purple() {
    return QColor(175, 82, 222);
}
inline QColor gray() {
    return QColor(142, 142, 147);
}
inline QColor accent() {
    return blue();
}

// The colour at the given opacity (0 ... 1).
inline QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// White or black at the given opacity (0 ... 1).
inline QColor white(double opacity = 1.0) {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity));
}
inline QColor black(double opacity = 1.0) {
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, float(opacity));
}

// An opaque grey of level g (0 ... 1).
inline QColor grey(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level));
}

} // namespace namedcolors
