#pragma once

#include "render/FrameComposer.h"
#include "render/PicturePainter.h"

#include <QImage>
#include <QSize>
#include <memory>
#include <optional>

class Frames;
class TimelineCopy;
class VideoEditorViewModel;

// The settings a movie is rendered with, copied from the editor on the main thread when the export
// starts; the renderer never reads the editor itself.
struct ExportRenderSettings {
    QSize size = QSize(1920, 1080);  // the canvas, whole pixels
    double transitionDuration = 0.5; // seconds of cross-fade, as the editor holds it
    int exportFPS = 30;              // frames per second of the movie

    // Main thread only. The size is the current format's canvas.
    static ExportRenderSettings from(const VideoEditorViewModel &editor);
};

// Renders the pictures of the exported movie from the frame timeline, for one background thread.
//
// At every rate r the movie lasts as long as the timeline (count / 30 s): output frame j shows the
// timeline frame under its time, floor(j × 30 / r), and the cross-fade between pages lasts
// trunc(transitionDuration × r) output frames from the first output frame that shows the new page
// (see transitionInfoForOutputFrame). At 30 fps output frame j is exactly timeline frame j, drawn as
// VideoEditorViewModel::createSimplePixelBuffer draws it, pixel for pixel.
//
// A page that stays on screen is scaled once to its rectangle and composed from that copy; a picture
// made of the same layers as the previous call's (same page, rectangle and fill, no fade running) is
// given again without drawing, flagged identicalToPrevious, so the caller may also skip converting
// it. Pictures are implicitly shared QImages: the caller may keep them, hand them to another thread
// or change them without affecting the renderer. When the caller has let go of the previous picture,
// its buffer is drawn into again instead of allocating a new one.
//
// The timeline is read through Frames::getFrame and FrameData::values (each frame as a whole under
// the timeline lock), so the main thread may keep working meanwhile. One renderer belongs to one
// thread at a time; several renderers may work on the same timeline at once, each with its own
// cache (to spread a movie over threads, give each its own renderer).
class ExportFrameRenderer {
public:
    enum class Reuse {
        scaledPagesAndPictures, // the export
        nothing,                // every picture drawn afresh: for comparisons and measurements
    };

    ExportFrameRenderer(std::shared_ptr<const Frames> frames, ExportRenderSettings settings,
                        Reuse reuse = Reuse::scaledPagesAndPictures);

    struct Rendered {
        QImage image;                     // size × BGRA (Format_ARGB32_Premultiplied), rows from the top
        bool identicalToPrevious = false; // the same picture as this renderer's previous result
        qint64 timelineFrame = 0;         // the timeline frame it shows
    };

    // The picture of output frame j. None, with the renderer's error line where there is one, when
    // the timeline has no frame under it (on an empty timeline, frame 0 logs
    // "[Export] ERROR: getFrame(0) returned nil!"), or the picture cannot be made (an unusable size:
    // "[Export] ERROR: CVPixelBufferCreate failed with status -6661"; out of memory:
    // "[Export] ERROR: pixelBuffer is nil after create"; no painter: "[Export] ERROR: CGContext
    // create failed"). A failed frame does not stop the following ones.
    std::optional<Rendered> renderOutputFrame(qint64 outputFrame);

    // What output frame j shows, as renderOutputFrame draws it; none (with the same log line) when
    // the timeline has no frame under it. Reads only the timeline, through its lock: any thread.
    static std::optional<FrameRecipe>
    outputFrameRecipe(const Frames &frames, const ExportRenderSettings &settings, qint64 outputFrame);
    // The same from a copy of the timeline: what the export reads.
    static std::optional<FrameRecipe>
    outputFrameRecipe(const TimelineCopy &frames, const ExportRenderSettings &settings, qint64 outputFrame);

    // The output frames of a movie of the given timeline length: ceil(timelineFrames × r / 30)
    // (0 for a rate below 1), so 30 fps gives one output frame per timeline frame.
    static qint64 outputFrameCount(qint64 timelineFrames, int exportFPS);
    // The same for this renderer's timeline as it is now, at the settings' rate.
    qint64 outputFrameCount() const;
    // floor(j × 30 / r): the timeline frame output frame j shows (-1 for a negative j).
    static qint64 timelineFrameFor(qint64 outputFrame, int exportFPS);

    const ExportRenderSettings &settings() const { return m_settings; }

private:
    std::shared_ptr<const Frames> m_frames;
    ExportRenderSettings m_settings;
    PicturePainter m_painter;
};
