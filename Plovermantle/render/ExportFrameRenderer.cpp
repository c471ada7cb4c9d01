/*
 * Turns an output frame number of the movie into a finished picture. The number is mapped to a
 * timeline frame and a possible cross-fade, these become a recipe, and the painter draws the
 * recipe at the export size. The recipe step is static and keeps no state, while drawing goes
 * through the renderer's own painter, which remembers the previous picture, so the order of render
 * calls decides what counts as identical.
 */
#include "render/ExportFrameRenderer.h"

#include "model/Frames.h"
#include "model/TimelineCopy.h"
#include "model/VideoEditorViewModel.h"

ExportRenderSettings ExportRenderSettings::from(const VideoEditorViewModel &editor) {
    ExportRenderSettings settings;
    settings.size = editor.videoSize().toSize();
    settings.transitionDuration = editor.transitionDuration();
    settings.exportFPS = editor.exportFPS();
    return settings;
}

ExportFrameRenderer::ExportFrameRenderer(std::shared_ptr<const Frames> frames, ExportRenderSettings settings,
                                         Reuse reuse)
    : m_frames(std::move(frames))
    , m_settings(settings)
    , m_painter(reuse == Reuse::scaledPagesAndPictures) {}

namespace {
// One body serves both the live timeline and its copy, so the two choose frames and fades by the
// same rules.
template <typename Timeline>
std::optional<FrameRecipe> recipeOfOutputFrame(const Timeline &frames, const ExportRenderSettings &settings,
                                               qint64 outputFrame) {
    // At 60 fps, output frames 6 and 7 both give timeline frame 3.
    const qint64 timelineFrame = timelineFrameForOutputFrame(outputFrame, settings.exportFPS);
    // The fade takes the output frame, not the timeline frame, because its progress is counted at
    // the movie's rate: 0.5 s at 60 fps is 30 steps.
    const auto fade =
        transitionInfoForOutputFrame(frames, outputFrame, settings.transitionDuration, settings.exportFPS);
    std::optional<FrameRecipe> recipe = frameRecipe(frames, timelineFrame, fade);
    if (!recipe)
        logMissingExportFrame(timelineFrame);
    return recipe;
}
} // namespace

std::optional<FrameRecipe> ExportFrameRenderer::outputFrameRecipe(const Frames &frames,
                                                                  const ExportRenderSettings &settings,
                                                                  qint64 outputFrame) {
    return recipeOfOutputFrame(frames, settings, outputFrame);
}

std::optional<FrameRecipe> ExportFrameRenderer::outputFrameRecipe(const TimelineCopy &frames,
                                                                  const ExportRenderSettings &settings,
                                                                  qint64 outputFrame) {
    return recipeOfOutputFrame(frames, settings, outputFrame);
}

std::optional<ExportFrameRenderer::Rendered> ExportFrameRenderer::renderOutputFrame(qint64 outputFrame) {
    const qint64 timelineFrame = timelineFrameForOutputFrame(outputFrame, m_settings.exportFPS);
    const std::optional<FrameRecipe> recipe = outputFrameRecipe(*m_frames, m_settings, outputFrame);
    const std::optional<QSize> size =
        recipe ? exportPictureSize(double(m_settings.size.width()), double(m_settings.size.height()))
               : std::nullopt;
    // Without this reset, the next picture could be flagged identical to one from before the gap,
    // although the caller got nothing for this frame.
    if (!recipe || !size) {
        // "Identical" always refers to the result just before.
        m_painter.forgetPrevious();
        return std::nullopt;
    }
    std::optional<PicturePainter::Painted> painted = m_painter.paint(*recipe, *size);
    if (!painted)
        return std::nullopt;
    return Rendered{std::move(painted->image), painted->identicalToPrevious, timelineFrame};
}

// Rounds up, so a partly filled last frame is still shown: 101 timeline frames at 24 fps make
// 80.8, hence 81.
qint64 ExportFrameRenderer::outputFrameCount(qint64 timelineFrames, int exportFPS) {
    return outputFrameCountFor(timelineFrames, exportFPS);
}

qint64 ExportFrameRenderer::outputFrameCount() const {
    return outputFrameCountFor(m_frames->getFrameCount(), m_settings.exportFPS);
}

qint64 ExportFrameRenderer::timelineFrameFor(qint64 outputFrame, int exportFPS) {
    return timelineFrameForOutputFrame(outputFrame, exportFPS);
}
