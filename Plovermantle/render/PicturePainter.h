#pragma once

#include "render/FrameComposer.h"

#include <QImage>
#include <QSize>
#include <optional>

// Paints the export's pictures one after the other, for one thread. A page that stays on screen is
// scaled once and composed from that copy; a picture made of the same layers as the one just painted
// is given again without drawing, flagged identicalToPrevious, so the caller may also skip converting
// it. When the caller has let go of the previous picture, its buffer is drawn into again instead of
// allocating a new one. With reuse off every picture is drawn afresh, through the very same code.
class PicturePainter {
public:
    explicit PicturePainter(bool reuse = true);

    struct Painted {
        QImage image; // size × BGRA (Format_ARGB32_Premultiplied), rows from the top
        bool identicalToPrevious = false;
    };

    // None (with the export's error line, see composeFrame) when the picture cannot be made.
    std::optional<Painted> paint(const FrameRecipe &recipe, QSize size);
    // The next picture is drawn even when it is like the last one (its buffer is still drawn into).
    void forgetPrevious() { m_lastRecipe.reset(); }

private:
    bool m_reuse;
    ScaledPages m_pages;
    std::optional<FrameRecipe> m_lastRecipe; // of m_lastPicture
    QImage m_lastPicture;
};
