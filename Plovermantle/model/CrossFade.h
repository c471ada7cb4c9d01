#pragma once

#include <QtGlobal>
#include <optional>

class Frames;
class TimelineCopy;

// The cross-fade between pages in the exported movie. A page's run is a maximal stretch of
// consecutive frames assigned the same page index; during the first n frames of a run that does not
// begin at frame 0, the run's page is laid over the page of the frame just before the run with a
// growing opacity. Runs are told apart by page index only.
//
// These are pure functions of the timeline's assignments: they read only assignedImageIndex, through
// Frames::getFrame for the editor's fade of a timeline frame, from the export's TimelineCopy for the
// fade of an output frame, so they are safe on any thread. The walk back to the start of a run is
// bounded by the fade length, never by the length of the page. The movie's clock (which timeline
// frame an output frame shows, how many output frames a movie has) is here too, as the fade of an
// output frame counts in it; render/ExportRecipes.h builds the export's pictures on both.

struct TransitionInfo {
    double blendFactor = 1.0;  // opacity of the frame's own page: (k + 1) / n, in (0, 1]
    qint64 prevFrameIndex = 0; // timeline frame just before the run; its page fades out

    friend bool operator==(const TransitionInfo &, const TransitionInfo &) = default;
};

// n = trunc(transitionDuration × fps) in doubles; none when that is not a positive number. A length
// too large for the timeline is clamped: no run can be longer than the longest timeline anyway.
std::optional<qint64> crossFadeLength(double transitionDuration, int fps);

// The fade of timeline frame frameIndex, the length counted in timeline frames with n from
// transitionDuration × fps.
std::optional<TransitionInfo> transitionInfoForFrame(const Frames &frames, qint64 frameIndex,
                                                     double transitionDuration, int fps);

// The movie at rate r lasts as long as the timeline: output frame j shows the timeline frame under
// its time, floor(j × 30 / r). Negative j, or a rate below 1, gives -1.
qint64 timelineFrameForOutputFrame(qint64 outputFrame, int fps);
// Output frames of a movie of timelineFrames frames at rate r: ceil(timelineFrames × r / 30).
qint64 outputFrameCountFor(qint64 timelineFrames, int fps);

// The fade of output frame j of a movie at rate r: runs are those of the pictures the movie shows,
// the fade lasts n = trunc(transitionDuration × r) output frames from the first output frame showing
// the run, and prevFrameIndex is the timeline frame shown by the output frame before the run.
// At 30 fps this is transitionInfoForFrame exactly. Read from the copy of the timeline the export
// took when it was confirmed.
std::optional<TransitionInfo> transitionInfoForOutputFrame(const TimelineCopy &frames, qint64 outputFrame,
                                                           double transitionDuration, int fps);
