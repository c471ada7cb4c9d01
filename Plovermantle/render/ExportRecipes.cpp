/*
 * Copies the editor's settings into a plain value, then derives from it and the timeline copy what
 * one output frame shows.
 */
#include "render/ExportRecipes.h"

#include "model/TimelineCopy.h"
#include "model/VideoEditorViewModel.h"

ExportRenderSettings ExportRenderSettings::from(const VideoEditorViewModel &editor) {
    ExportRenderSettings settings;
    settings.size = editor.videoSize().toSize();
    settings.transitionDuration = editor.transitionDuration();
    settings.exportFPS = editor.exportFPS();
    return settings;
}

std::optional<FrameRecipe> outputFrameRecipe(const TimelineCopy &frames, const ExportRenderSettings &settings,
                                             qint64 outputFrame) {
    const qint64 timelineFrame = timelineFrameForOutputFrame(outputFrame, settings.exportFPS);
    // Looked up by output frame: at 60 fps output frames 2 and 3 both show timeline frame 1, yet
    // the fade is counted in output frames.
    const auto fade =
        transitionInfoForOutputFrame(frames, outputFrame, settings.transitionDuration, settings.exportFPS);
    std::optional<FrameRecipe> recipe = frameRecipe(frames, timelineFrame, fade);
    if (!recipe)
        logMissingExportFrame(timelineFrame);
    return recipe;
}
