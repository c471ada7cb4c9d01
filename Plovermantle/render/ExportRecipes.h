#pragma once

#include "model/CrossFade.h"
#include "render/FrameComposer.h"

#include <QSize>
#include <optional>

class TimelineCopy;
class VideoEditorViewModel;

// What each picture of the exported movie is made of, read from the copy of the timeline the
// export took when it was confirmed (model/TimelineCopy.h).
//
// At every rate r the movie lasts as long as the timeline (count / 30 s): it has
// outputFrameCountFor(count, r) frames, output frame j shows the timeline frame under its time,
// timelineFrameForOutputFrame(j, r) = floor(j × 30 / r), and the cross-fade between pages lasts
// trunc(transitionDuration × r) output frames from the first output frame that shows the new page
// (model/CrossFade.h). At 30 fps output frame j is exactly timeline frame j, drawn as
// VideoEditorViewModel::createSimplePixelBuffer draws it, pixel for pixel.
//
// The export hands outputFrameRecipe to its StretchScheduler, whose encoders turn each recipe into
// pixels with a PicturePainter at the canvas size (render/PicturePainter.h, composed by
// composeFrame in render/FrameComposer.h): a picture of the same recipe as the one before it is
// neither drawn nor converted again.

// The settings a movie is rendered with, copied from the editor on the main thread when the export
// is confirmed; the export never reads the editor itself.
struct ExportRenderSettings {
    QSize size = QSize(1920, 1080);  // the canvas, whole pixels
    double transitionDuration = 0.5; // seconds of cross-fade, as the editor holds it
    int exportFPS = 30;              // frames per second of the movie

    // Main thread only. The size is the current format's canvas.
    static ExportRenderSettings from(const VideoEditorViewModel &editor);
};

// What output frame j shows. None when the copy has no frame under it: on an empty timeline frame 0
// logs "[Export] ERROR: getFrame(0) returned nil!", any other frame logs nothing (the scheduler then
// leaves the frame out with its own line). Reads only the copy: any thread, several at once.
std::optional<FrameRecipe> outputFrameRecipe(const TimelineCopy &frames, const ExportRenderSettings &settings,
                                             qint64 outputFrame);
