#pragma once

#include <QColor>

// The named colours of the editor's look, fixed so that the panels match on every desktop theme.
namespace systemcolors {

inline QColor accent() {
    return QColor(0, 122, 255);
}
inline QColor orange() {
    return QColor(255, 149, 0);
}
inline QColor red() {
    return QColor(255, 59, 48);
}
// A grey of level g: red, green and blue all g.
inline QColor grey(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level));
}
inline QColor white(double opacity) {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity));
}

} // namespace systemcolors
