#pragma once

#include "model/CrossFade.h"
#include "model/Placement.h"
#include "platform/PageImage.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <optional>
#include <vector>

class Frames;
class TimelineCopy;

// How one picture of the exported movie is composed: the fill colour over the whole picture, then
// the page fading out (during a cross-fade), then the frame's own page, each drawn source-over at
// its opacity g (g·a·c + (1 − g·a)·under). A recipe holds only what shows: a page without pixels or
// with a rectangle of no area is left out, so two recipes that compare equal give the same pixels.
struct FrameLayer {
    PageImagePtr image; // pages never change once made: the pointer names the pixels
    Placement rect;     // canvas pixels, bottom-left origin
    double opacity = 1.0;

    friend bool operator==(const FrameLayer &, const FrameLayer &) = default;
};

struct FrameRecipe {
    QColor fill;
    std::optional<FrameLayer> under; // the previous page, at 1 − blend, during a cross-fade
    std::optional<FrameLayer> over;  // the frame's own page, at blend (1 outside a cross-fade)

    friend bool operator==(const FrameRecipe &, const FrameRecipe &) = default;
};

// The recipe of timeline frame frameIndex with the given fade (none, or a blend of 1 or more, draws
// the frame plain). Each frame involved is read once, as a whole. None when there is no such frame.
std::optional<FrameRecipe> frameRecipe(const Frames &frames, qint64 frameIndex,
                                       const std::optional<TransitionInfo> &fade);
std::optional<FrameRecipe> frameRecipe(const TimelineCopy &frames, qint64 frameIndex,
                                       const std::optional<TransitionInfo> &fade);

// Pages scaled to the size of their rectangles. Scaling is the costly part of a picture, so the
// export keeps the few pages it is showing; with keeping off every request scales afresh, through
// the very same code, so both give the same pixels.
class ScaledPages {
public:
    explicit ScaledPages(bool keep)
        : m_keep(keep) {}

    // The page's pixels resampled to exactly `size`, opaque pages as RGB32, others premultiplied.
    const QImage &scaled(const PageImagePtr &page, QSize size);

    // Rectangles larger than this (only a hand-edited project gives them) are drawn straight
    // through the painter's transform instead of being scaled whole.
    static bool scalable(const Placement &rect, QSize canvas);

private:
    struct Entry {
        PageImagePtr page; // held, so the pointer cannot be reused for another page
        QSize size;
        QImage image;
    };
    static constexpr size_t kKept = 4; // the page on screen, the one fading out, and a spare
    bool m_keep;
    std::vector<Entry> m_entries; // most recently used first
    QImage m_fresh;
};

// The BGRA picture (QImage::Format_ARGB32_Premultiplied, rows from the top) of a recipe. Draws into
// `recycled` when it is of the right size and format and no one else holds it; else into a new
// image. Logs the export's picture error lines and gives none when the picture cannot be made.
std::optional<QImage> composeFrame(const FrameRecipe &recipe, QSize size, ScaledPages &pages,
                                   QImage recycled = QImage());

// The canvas size in whole pixels, each side truncated toward zero; none (with the export's
// error line) when it is not a usable picture size.
std::optional<QSize> exportPictureSize(double width, double height);

// The line for a frame that is not in the timeline: only frame 0 is worth one.
void logMissingExportFrame(qint64 frameIndex);
