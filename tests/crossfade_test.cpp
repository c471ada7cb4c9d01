#include "model/CrossFade.h"
#include "model/Frames.h"
#include "model/TimelineCopy.h"
#include "model/VideoEditorViewModel.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <vector>

namespace {
// A timeline of 30 fps frames whose assignments are given as runs of (page or -1 for none, length).
std::shared_ptr<Frames> timeline(const std::vector<std::pair<qint64, qint64>> &runs) {
    auto frames = std::make_shared<Frames>();
    qint64 total = 0;
    for (const auto &run : runs)
        total += run.second;
    frames->ensureFrameCount(double(total) / 30.0, 30);
    qint64 at = 0;
    for (const auto &[page, length] : runs) {
        for (qint64 i = 0; i < length; ++i, ++at)
            if (page >= 0)
                frames->getFrame(at)->setAssignedImageIndex(page);
    }
    return frames;
}

using Fades = std::map<qint64, TransitionInfo>; // frame → fade; every frame not listed has none

void expectFades(const Frames &frames, double duration, int fps, const Fades &expected) {
    for (qint64 i = 0; i <= frames.getFrameCount(); ++i) {
        const std::optional<TransitionInfo> got = transitionInfoForFrame(frames, i, duration, fps);
        const auto want = expected.find(i);
        if (want == expected.end()) {
            EXPECT_FALSE(got) << "frame " << i << " fades at " << got->blendFactor;
            continue;
        }
        ASSERT_TRUE(got) << "frame " << i;
        EXPECT_DOUBLE_EQ(got->blendFactor, want->second.blendFactor) << "frame " << i;
        EXPECT_EQ(got->prevFrameIndex, want->second.prevFrameIndex) << "frame " << i;
    }
}
} // namespace

TEST(CrossFade, LengthIsTheTruncatedProduct) {
    const struct {
        double duration;
        int fps;
        std::optional<qint64> n;
    } cases[] = {
        {0.5, 24, 12},
        {0.5, 30, 15},
        {0.5, 60, 30},
        {0.2, 24, 4},
        {0.7, 24, 16},
        {3.0, 60, 180},
        {0.1, 24, 2},
        {0.02, 30, {}},
        {0.0, 30, {}},
        {-1.0, 30, {}},
        {std::numeric_limits<double>::quiet_NaN(), 30, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(crossFadeLength(c.duration, c.fps), c.n) << c.duration << " s at " << c.fps;
    // Beyond any timeline: clamped, not undefined.
    EXPECT_GT(crossFadeLength(std::numeric_limits<double>::infinity(), 30).value_or(0),
              Frames::kMaxFrameCount);
}

TEST(CrossFade, RunsOfTheTimeline) {
    // 0.2 s at 24 fps: four frames, the page after the unassigned start fading in from the fill.
    expectFades(*timeline({{-1, 10}, {0, 20}}), 0.2, 24,
                {{10, {0.25, 9}}, {11, {0.5, 9}}, {12, {0.75, 9}}, {13, {1.0, 9}}});
    // A page on screen from frame 0 never fades, however long the fade.
    expectFades(*timeline({{0, 40}}), 3.0, 60, {});
    // No fade at all for 0 s and for 0.02 s at 30 fps.
    expectFades(*timeline({{0, 10}, {1, 10}}), 0.0, 30, {});
    expectFades(*timeline({{0, 10}, {1, 10}}), 0.02, 30, {});
    // 0.1 s at 24 fps is two frames: half, then plain.
    expectFades(*timeline({{0, 5}, {1, 5}, {2, 5}}), 0.1, 24,
                {{5, {0.5, 4}}, {6, {1.0, 4}}, {10, {0.5, 9}}, {11, {1.0, 9}}});
    // A run shorter than the fade never reaches 1; the next run fades from its last frame.
    Fades shortRun;
    for (qint64 k = 0; k < 5; ++k)
        shortRun[10 + k] = {double(k + 1) / 15.0, 9};
    for (qint64 k = 0; k < 15; ++k)
        shortRun[15 + k] = {double(k + 1) / 15.0, 14};
    expectFades(*timeline({{0, 10}, {1, 5}, {2, 20}}), 0.5, 30, shortRun);
    // The same index in adjacent stretches is one run; 0, 1, 0 fades twice; gaps end runs.
    expectFades(*timeline({{0, 6}, {0, 6}}), 0.1, 30, {});
    expectFades(*timeline({{0, 4}, {1, 4}, {0, 4}}), 0.1, 30,
                {{4, {1.0 / 3, 3}},
                 {5, {2.0 / 3, 3}},
                 {6, {1.0, 3}},
                 {8, {1.0 / 3, 7}},
                 {9, {2.0 / 3, 7}},
                 {10, {1.0, 7}}});
    expectFades(*timeline({{0, 4}, {-1, 2}, {0, 4}}), 0.1, 30,
                {{6, {1.0 / 3, 5}}, {7, {2.0 / 3, 5}}, {8, {1.0, 5}}});
}

TEST(CrossFade, TheEditorUsesItsOwnSettings) {
    VideoEditorViewModel vm;
    vm.getFrameManager()->ensureFrameCount(1.0, 30);
    for (qint64 i = 10; i < 30; ++i)
        vm.getFrameManager()->getFrame(i)->setAssignedImageIndex(1);
    vm.setTransitionDuration(0.2);
    vm.setExportFPS(24);
    EXPECT_EQ(vm.calculateTransitionInfo(10), (TransitionInfo{0.25, 9}));
    EXPECT_EQ(vm.calculateTransitionInfo(13), (TransitionInfo{1.0, 9}));
    EXPECT_FALSE(vm.calculateTransitionInfo(14));
    vm.setExportFPS(60); // 12 frames
    EXPECT_EQ(vm.calculateTransitionInfo(13), (TransitionInfo{4.0 / 12, 9}));
    EXPECT_FALSE(vm.calculateTransitionInfo(30)) << "past the timeline";
}

TEST(CrossFade, OutputFramesFollowTheMovieClock) {
    const struct {
        qint64 timelineFrames;
        int fps;
        qint64 outputFrames;
    } counts[] = {{300, 30, 300}, {300, 60, 600}, {300, 24, 240}, {301, 24, 241}, {0, 30, 0}, {10, 0, 0}};
    for (const auto &c : counts)
        EXPECT_EQ(outputFrameCountFor(c.timelineFrames, c.fps), c.outputFrames)
            << c.timelineFrames << "@" << c.fps;
    EXPECT_EQ(timelineFrameForOutputFrame(79, 24), 98);
    EXPECT_EQ(timelineFrameForOutputFrame(80, 24), 100);
    EXPECT_EQ(timelineFrameForOutputFrame(201, 60), 100);
    EXPECT_EQ(timelineFrameForOutputFrame(-1, 30), -1);

    // Page 1 from timeline frame 100 (3.33 s): at every rate the fade lasts 0.5 s of the movie and
    // starts with the first output frame showing page 1.
    const TimelineCopy frames(*timeline({{-1, 40}, {0, 60}, {1, 200}}));
    const struct {
        int fps;
        qint64 firstOutput; // first output frame on page 1
        qint64 previous;    // timeline frame shown just before it
    } rates[] = {{24, 80, 98}, {30, 100, 99}, {60, 200, 99}};
    for (const auto &r : rates) {
        const qint64 n = *crossFadeLength(0.5, r.fps);
        EXPECT_FALSE(transitionInfoForOutputFrame(frames, r.firstOutput - 1, 0.5, r.fps));
        for (qint64 k = 0; k < n; ++k)
            EXPECT_EQ(transitionInfoForOutputFrame(frames, r.firstOutput + k, 0.5, r.fps),
                      (TransitionInfo{double(k + 1) / double(n), r.previous}))
                << r.fps << " fps, output frame " << r.firstOutput + k;
        EXPECT_FALSE(transitionInfoForOutputFrame(frames, r.firstOutput + n, 0.5, r.fps));
    }
    // At 30 fps output frames are timeline frames.
    const auto mixed = timeline({{-1, 7}, {0, 3}, {1, 20}, {1, 5}, {-1, 2}, {2, 30}, {0, 4}});
    const TimelineCopy mixedCopy(*mixed);
    for (qint64 i = 0; i <= mixed->getFrameCount(); ++i)
        EXPECT_EQ(transitionInfoForOutputFrame(mixedCopy, i, 0.5, 30),
                  transitionInfoForFrame(*mixed, i, 0.5, 30))
            << "frame " << i;
}
