#include "model/VideoEditorViewModel.h"

#include <cmath>
#include <limits>

namespace {
// floor/ceil/trunc results of outside data reach an integer only when they fit one.
qint64 toFrameIndex(double value) {
    constexpr double kLimit = 9.0e15; // well inside qint64, and exact in a double
    if (!std::isfinite(value))
        return 0;
    return qint64(std::clamp(value, -kLimit, kLimit));
}
} // namespace

qint64 VideoEditorViewModel::frameIndexForTime(double time) const {
    return toFrameIndex(std::floor(time * double(FPS)));
}

qint64 VideoEditorViewModel::totalFrameCount() const {
    return toFrameIndex(std::ceil(m_duration * double(FPS)));
}

qint64 VideoEditorViewModel::frameIndexForWaveformBar(qint64 barIndex, qint64 totalBars) const {
    if (totalBars <= 0)
        return 0;
    return toFrameIndex(std::trunc(double(barIndex) / double(totalBars) * m_duration * double(FPS)));
}

Placement VideoEditorViewModel::computePlacement(const PageImagePtr &image, std::optional<QSizeF> canvas) const {
    return computePlacementRect(image ? image->size : QSizeF(), canvas.value_or(canvasSize()));
}
