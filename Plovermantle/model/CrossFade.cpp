#include "model/CrossFade.h"

#include "model/Frames.h"
#include "model/TimelineCopy.h"

#include <algorithm>
#include <cmath>

namespace {
// Far beyond any timeline (Frames::kMaxFrameCount), and small enough that index arithmetic with it
// cannot overflow.
constexpr qint64 kIndexLimit = 1'000'000'000'000LL;

// The page of the picture at position i of a sequence, none when there is no frame or no page.
template <typename PageAt> struct RunWalk {
    PageAt pageAt;

    // Finds where the run through `index` begins, looking back at most n positions: a run that
    // started earlier is past its fade anyway. Gives the position of the last picture before the
    // run and the fade, or none.
    std::optional<std::pair<qint64, double>> fadeAt(qint64 index, qint64 n) const {
        const std::optional<qint64> page = pageAt(index);
        if (!page || index <= 0)
            return std::nullopt;
        const qint64 lowest = std::max<qint64>(0, index - n);
        for (qint64 i = index - 1; i >= lowest; --i) {
            if (pageAt(i) != page) {
                const qint64 k = index - (i + 1); // position in the run, below n by the bound above
                return std::pair{i, double(k + 1) / double(n)};
            }
        }
        // Either the run reaches back to frame 0 (nothing to fade from) or it began n or more
        // pictures ago (its fade is over).
        return std::nullopt;
    }
};

template <typename PageAt> RunWalk<PageAt> makeWalk(PageAt pageAt) {
    return RunWalk<PageAt>{std::move(pageAt)};
}

std::optional<qint64> pageOfTimelineFrame(const Frames &frames, qint64 index) {
    const FramePtr frame = frames.getFrame(index);
    return frame ? frame->assignedImageIndex() : std::nullopt;
}
} // namespace

std::optional<qint64> crossFadeLength(double transitionDuration, int fps) {
    if (!(transitionDuration > 0)) // NaN counts as not greater
        return std::nullopt;
    const double product = std::trunc(transitionDuration * double(fps));
    if (std::isnan(product) || product <= 0)
        return std::nullopt;
    return qint64(std::min(product, double(kIndexLimit)));
}

std::optional<TransitionInfo> transitionInfoForFrame(const Frames &frames, qint64 frameIndex,
                                                     double transitionDuration, int fps) {
    const std::optional<qint64> n = crossFadeLength(transitionDuration, fps);
    if (!n)
        return std::nullopt;
    const auto walk = makeWalk([&](qint64 i) { return pageOfTimelineFrame(frames, i); });
    const auto fade = walk.fadeAt(frameIndex, *n);
    if (!fade)
        return std::nullopt;
    return TransitionInfo{fade->second, fade->first};
}

qint64 timelineFrameForOutputFrame(qint64 outputFrame, int fps) {
    if (outputFrame < 0 || fps < 1 || outputFrame > kIndexLimit)
        return -1;
    return outputFrame * kTimelineFPS / fps;
}

qint64 outputFrameCountFor(qint64 timelineFrames, int fps) {
    if (timelineFrames <= 0 || fps < 1)
        return 0;
    // ceil(n × r / 30): the output frames whose start time j / r lies before n / 30.
    const __int128 count = (__int128(timelineFrames) * fps + kTimelineFPS - 1) / kTimelineFPS;
    return qint64(std::min<__int128>(count, kIndexLimit));
}

std::optional<TransitionInfo> transitionInfoForOutputFrame(const TimelineCopy &frames, qint64 outputFrame,
                                                           double transitionDuration, int fps) {
    const std::optional<qint64> n = crossFadeLength(transitionDuration, fps);
    if (!n || fps < 1)
        return std::nullopt;
    const auto walk =
        makeWalk([&](qint64 j) { return frames.assignedImageIndex(timelineFrameForOutputFrame(j, fps)); });
    const auto fade = walk.fadeAt(outputFrame, *n);
    if (!fade)
        return std::nullopt;
    return TransitionInfo{fade->second, timelineFrameForOutputFrame(fade->first, fps)};
}
