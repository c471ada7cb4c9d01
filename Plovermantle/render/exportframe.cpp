/*
 * Draws a single export frame: its recipe, built with the transition info for that index, is
 * composed at the requested size.
 */
#include "model/VideoEditorViewModel.h"
#include "render/FrameComposer.h"

std::optional<VideoEditorViewModel::TransitionInfo>
VideoEditorViewModel::calculateTransitionInfo(qint64 frameIndex) const {
    return transitionInfoForFrame(*m_frameManager, frameIndex, m_transitionDuration, m_exportFPS);
}

std::optional<QImage> VideoEditorViewModel::createSimplePixelBuffer(qint64 frameIndex, QSizeF size) const {
    const std::optional<FrameRecipe> recipe =
        frameRecipe(*m_frameManager, frameIndex, calculateTransitionInfo(frameIndex));
    if (!recipe) {
        logMissingExportFrame(frameIndex);
        return std::nullopt;
    }
    // Unlike a missing recipe, a rejected size gives nullopt without a log entry here.
    const std::optional<QSize> pixels = exportPictureSize(size.width(), size.height());
    if (!pixels)
        return std::nullopt;
    // Lives for this call only, so nothing it holds carries over to another frame.
    ScaledPages fresh(false);
    return composeFrame(*recipe, *pixels, fresh);
}
