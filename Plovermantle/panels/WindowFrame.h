#pragma once

#include <QMargins>
#include <QWidget>

// What the window manager has put around a shown window, between its frame and its inside: none
// before the window is first framed.
inline QMargins windowDecorations(const QWidget &window) {
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                    frame.bottom() - inside.bottom());
}
