/*
 * Drives the editor's view model through playback, recording and page jumps, then reads back the
 * playhead, the selection and the page assigned to single frames. Most tests move a manual clock
 * and run the playback tick by hand, so a time such as 2.7 s gives a known frame, 81 at 30 frames
 * a second. A tick copies the player's time into the playhead and, during a recording, assigns the
 * current page to the frames after the last assigned one. Order therefore matters: what the player
 * has reached and what the model has read differ until the next tick. Two tests let the real timer
 * run, and the last one also opens a real audio file.
 */
#include "model/VideoEditorViewModel.h"
#include "platform/ClockAudioPlayer.h"
#include "platform/SinkAudioPlayer.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>

// Runs one tick of the playback timer at once, so tests decide when the playhead is read.
class PlaybackTickDriver {
public:
    static void tick(VideoEditorViewModel &model) { model.playbackTick(model.audioPlayer()); }
};

namespace {

// An editor with a minute of audio on a clock the test moves, a full timeline and three pages of
// different shapes (so their rectangles differ).
struct Editor {
    // Shared by most tests. The model and the test hold the same player, so a test can compare the
    // model's playhead with the player's own time.
    VideoEditorViewModel model;
    platform::ManualClock clock;
    std::shared_ptr<platform::ClockAudioPlayer> player;

    // The duration is set before a test seeks, because seeks are clamped to it; without it they
    // would all end at 0. The default 60 s covers frames 0 to 1799.
    explicit Editor(double seconds = 60.0) {
        player = std::make_shared<platform::ClockAudioPlayer>(seconds, clock.clock());
        model.setAudioPlayer(player);
        model.setAudioURL(QStringLiteral("/tmp/processed.wav"));
        model.setDuration(seconds);
        model.getFrameManager()->ensureFrameCount(seconds, VideoEditorViewModel::FPS);
        for (QSizeF size : {QSizeF(2480, 3508), QSizeF(1190, 842), QSizeF(100, 100)}) {
            ImageItem item;
            // The bitmap is 4 by 4 for all three pages. The size passed beside it is what gives
            // them different shapes, and so different placements.
            item.image = PageImage::withSize(testsupport::makeImage(QSize(4, 4)), size);
            model.appendImage(item);
        }
    }
    // The player runs on; then the tick reads it.
    void advance(double seconds) {
        // The clock moves first; a tick run before it would read the old time. Tests that need the
        // player ahead of the playhead call clock.advance alone.
        clock.advance(seconds);
        PlaybackTickDriver::tick(model);
    }
    // Gives nullopt for a frame without a page. The frame itself must exist, since the pointer is
    // used unchecked.
    std::optional<qint64> pageAt(qint64 frame) const {
        return model.getFrameManager()->getFrame(frame)->assignedImageIndex();
    }
    // Paints page p on frames first ... last, as a finished recording would have left them.
    void paint(qint64 first, qint64 last, qint64 page) {
        for (qint64 k = first; k <= last; ++k)
            model.assignImageWithIndex(model.images()[page].image, k, page);
    }
    // The frame under the playhead as last read by the model, which may lag behind the player.
    qint64 frame() const { return model.frameIndexForTime(model.currentTime()); }
    // Counts the running 50 ms timers owned by the model instead of looking for one, so that a
    // second timer left running beside the first shows up as 2.
    int activeTicks() const {
        int running = 0;
        for (QTimer *timer : model.findChildren<QTimer *>())
            running += timer->isActive() && timer->interval() == 50;
        return running;
    }
};

} // namespace

// The point that stop goes back to is set by play or by a seek made while not playing. Resuming at
// an unmoved playhead keeps the old point, and so does a seek during playback.
TEST(Playback, StopReturnsToWhereTheRunOfPlaybackBegan) {
    struct Case {
        const char *name;
        std::function<void(Editor &)> steps;
        double expected;
    };
    const Case cases[] = {
        {"pause and resume",
         [](Editor &e) {
             e.model.seekTo(10);
             e.model.play();
             // The playhead goes from 10 to 19.9, and to 20.9 after the resume. Stop must still go
             // back to 10, not to 19.9 where playback resumed.
             e.advance(9.9);
             e.model.pause();
             e.model.play();
             e.advance(1);
         },
         10.0},
        {"seek while paused",
         [](Editor &e) {
             e.model.seekTo(10);
             e.model.play();
             e.advance(5);
             e.model.pause();
             // A seek while paused starts a new run, so the return point moves from 10 to 30.
             e.model.seekTo(30);
             e.model.play();
             e.advance(2);
         },
         30.0},
        {"seek while playing",
         [](Editor &e) {
             e.model.seekTo(10);
             e.model.play();
             e.advance(1);
             // The playhead goes 10, 11, 50, 51. The jump to 50 belongs to the run begun at 10, so
             // the return point stays there.
             e.model.seekTo(50);
             e.advance(1);
             EXPECT_DOUBLE_EQ(e.model.currentTime(), 51.0) << "the player goes on from the seek";
         },
         10.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        c.steps(e);
        e.model.stop();
        EXPECT_DOUBLE_EQ(e.model.currentTime(), c.expected);
        // The player must be moved back too, or the next play would go on from another place than
        // the playhead shows.
        EXPECT_DOUBLE_EQ(e.player->currentTime(), c.expected);
        EXPECT_FALSE(e.model.isPlaying());
        EXPECT_FALSE(e.model.wasPaused());
        EXPECT_FALSE(e.model.hasPlaybackTimer());
        // Playback alone changes no frames, so stopping it asks for no autosave.
        EXPECT_EQ(e.model.autoSaveRequestCount(), 0);
    }
}

TEST(Playback, PauseKeepsTheLastTickAndTheEndOfTheAudioStopsNothing) {
    Editor e(10.0);
    e.model.play();
    e.advance(2.0);
    // No tick follows, so the player stands at 2.03 while the model still holds 2.0. Pausing must
    // keep the model's value.
    e.clock.advance(0.03); // played on past the last tick
    e.model.pause();
    EXPECT_DOUBLE_EQ(e.model.currentTime(), 2.0);
    EXPECT_TRUE(e.model.wasPaused());
    e.model.play();
    EXPECT_DOUBLE_EQ(e.player->currentTime(), 2.0) << "resuming sets the player back to the last tick";

    // From 2 s this would reach 22 s, but the time is held at the 10 s duration. Playback stays on
    // there, with its timer, until it is toggled off.
    e.advance(20.0);
    EXPECT_DOUBLE_EQ(e.model.currentTime(), 10.0);
    EXPECT_TRUE(e.model.isPlaying());
    EXPECT_TRUE(e.model.hasPlaybackTimer());
    e.model.togglePlayback();
    EXPECT_FALSE(e.model.isPlaying());
    EXPECT_FALSE(e.model.hasPlaybackTimer());
}

TEST(Playback, SeekClampsIgnoresNonFiniteTimesAndSelectsOnlyValidPages) {
    // A model with no player, audio or duration: play and toggle must leave it stopped and without
    // a timer.
    VideoEditorViewModel bare;
    bare.play();
    bare.togglePlayback();
    EXPECT_FALSE(bare.isPlaying());
    EXPECT_FALSE(bare.hasPlaybackTimer());
    bare.seekTo(5.0);
    EXPECT_EQ(bare.currentTime(), 0.0) << "without audio the duration is 0";

    Editor e;
    e.model.seekTo(-5);
    EXPECT_EQ(e.model.currentTime(), 0.0);
    e.model.seekTo(1000);
    EXPECT_EQ(e.model.currentTime(), 60.0);
    // Out of range times are clamped before they are stored, so the return point for stop is 60 as
    // well, not 1000.
    EXPECT_EQ(e.model.lastStartPlayPosition(), 60.0);
    // These are ignored, not clamped. Positive infinity clamped would also give 60, so it is
    // negative infinity, which would give 0, and NaN that tell the two apart.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        e.model.seekTo(bad);
        EXPECT_EQ(e.model.currentTime(), 60.0);
        EXPECT_EQ(e.player->currentTime(), 60.0);
    }

    // Covers 10 s up to just before 11 s, so the seek to 10.5 s lands on frame 315 inside it.
    e.paint(300, 329, 1);
    // Written straight to the frame because the editor has three pages, and paint would read past
    // the end of the list for index 5. Frame 600 is at 20 s.
    e.model.getFrameManager()->getFrame(600)->setAssignedImageIndex(5); // a page since removed
    e.model.seekTo(10.5);
    EXPECT_EQ(e.model.selectedImageIndex(), 1);
    e.model.seekTo(20.0);
    EXPECT_EQ(e.model.selectedImageIndex(), 1) << "a stale page index is not selected";
    e.model.play();
    // 20.01 s is still frame 600, so the tick meets the stale index as well and must keep the
    // selection just as the seek did.
    e.advance(0.01);
    EXPECT_EQ(e.model.selectedImageIndex(), 1);
}

TEST(Playback, OneTickRunsAfterARecordingStartsDuringPlayback) {
    Editor e;
    e.model.play();
    EXPECT_EQ(e.activeTicks(), 1);
    // Recording needs playback, which already runs here. It must take over the running timer and
    // not add another, or the count would be 2.
    e.model.startRecording();
    EXPECT_TRUE(e.model.isRecording());
    EXPECT_EQ(e.activeTicks(), 1);

    // The timer itself drives the playhead.
    e.clock.advance(1.25);
    // Exact equality works because the manual clock stands still at 1.25 s, however many timer
    // ticks pass during the wait. 1.25 × 30 is 37.5, so the fill reaches frame 37.
    EXPECT_TRUE(testsupport::waitUntil([&] { return e.model.currentTime() == 1.25; }));
    EXPECT_EQ(e.pageAt(37), 0);

    e.model.pause();
    EXPECT_EQ(e.activeTicks(), 0);
    EXPECT_FALSE(e.model.hasPlaybackTimer());
    EXPECT_TRUE(e.model.isRecording()) << "pausing keeps the recording on";
}

TEST(Recording, StartNeedsAudioAndPagesAndTakesTheSelectedPage) {
    {
        Editor e;
        // The player is still set; the missing audio URL alone is enough to refuse the recording,
        // and playback must not start either.
        e.model.setAudioURL(std::nullopt);
        e.model.startRecording();
        EXPECT_FALSE(e.model.isRecording());
        EXPECT_FALSE(e.model.isPlaying());
    }
    {
        Editor e;
        e.model.removeAllImages();
        e.model.startRecording();
        EXPECT_FALSE(e.model.isRecording());
        EXPECT_FALSE(e.model.selectedImageIndex());
    }
    // With three pages, 2 is taken as it is. No selection, 7 and -1 name no page and fall back to
    // page 0, which then becomes the selected page too.
    const struct {
        std::optional<qint64> selected;
        qint64 recorded;
    } cases[] = {{std::nullopt, 0}, {2, 2}, {7, 0}, {-1, 0}};
    for (const auto &c : cases) {
        Editor e;
        e.model.setSelectedImageIndex(c.selected);
        e.model.startRecording();
        EXPECT_TRUE(e.model.isRecording());
        EXPECT_TRUE(e.model.isPlaying());
        EXPECT_EQ(e.model.currentAssignmentIndex(), c.recorded);
        EXPECT_EQ(e.model.selectedImageIndex(), c.recorded);
        // The placement is worked out when the recording starts, before any tick, and has to match
        // the page taken.
        EXPECT_EQ(e.model.currentAssignmentPlacement(),
                  e.model.computePlacement(e.model.images()[c.recorded].image));
    }
}

TEST(Recording, StartedAtTwoAndAHalfSecondsFillsFromFrame75) {
    Editor e;
    // Frames 74 and 90 carry page 2 as markers on both sides of the range about to be recorded,
    // frames 75 to 81.
    e.paint(74, 74, 2);
    e.paint(90, 90, 2);
    e.model.seekTo(2.5);
    e.model.setSelectedImageIndex(1);
    e.model.startRecording();
    // One less than the start frame: a tick fills from the last assigned frame + 1, so 74 makes
    // frame 75 the first one painted and leaves 74 alone.
    EXPECT_EQ(e.model.lastAssignedFrameIndex(), 74);

    e.advance(0.2); // 2.7 s, frame 81
    const PageImagePtr page = e.model.images()[1].image;
    const Placement placement = e.model.computePlacement(page);
    // One tick covers seven frames. Each must get the index, the image and the placement, since a
    // frame stores all three.
    for (qint64 k = 75; k <= 81; ++k) {
        const FrameValues v = e.model.getFrameManager()->getFrame(k)->values();
        EXPECT_EQ(v.assignedImageIndex, 1) << k;
        EXPECT_EQ(v.bgImage, page) << k;
        EXPECT_EQ(v.placement(), placement) << k;
    }
    EXPECT_EQ(e.pageAt(74), 2) << "the frame before the start keeps its page";
    EXPECT_EQ(e.pageAt(82), std::nullopt);
    EXPECT_EQ(e.pageAt(90), 2) << "frames ahead keep their pages until the playhead passes";
    EXPECT_EQ(e.model.lastAssignedFrameIndex(), 81);

    // A tick on the same frame assigns nothing new.
    e.paint(81, 81, 2);
    e.advance(0.01);
    EXPECT_EQ(e.pageAt(81), 2);
}

TEST(Recording, APageTurnPaintsAtOnceAndTheNextTickBackFills) {
    Editor e;
    e.model.seekTo(9.0);
    e.model.startRecording();
    // 9.95 × 30 is 298.5, so this tick fills frames 270 to 298.
    e.advance(0.95); // 9.95 s, frame 298
    EXPECT_EQ(e.pageAt(298), 0);
    e.paint(299, 299, 2); // left from an earlier take

    // Only the clock moves: the player is at 10.0 s, while the playhead stays at 9.95 s on frame
    // 298. The turn goes by the playhead, so it repaints 298 and leaves 299 to the next tick.
    e.clock.advance(0.05); // the player reaches frame 300 before the next tick
    e.model.nextPageDuringRecording();
    EXPECT_EQ(e.model.currentAssignmentIndex(), 1);
    EXPECT_EQ(e.model.selectedImageIndex(), 1);
    EXPECT_EQ(e.model.currentAssignmentPlacement(), e.model.computePlacement(e.model.images()[1].image));
    EXPECT_EQ(e.pageAt(298), 1) << "the frame under the playhead gets the new page at once";
    EXPECT_EQ(e.pageAt(299), 2);
    // Staying at 298 is what lets the next tick start at 299. Had the turn moved this on to 300,
    // the old page 2 would remain on frame 299.
    EXPECT_EQ(e.model.lastAssignedFrameIndex(), 298);

    e.advance(0.02); // 10.02 s, frame 300
    EXPECT_EQ(e.pageAt(299), 1);
    EXPECT_EQ(e.pageAt(300), 1);
    // The turn reaches back to the frame under the playhead and no further; what was recorded
    // before it keeps page 0.
    EXPECT_EQ(e.pageAt(297), 0);

    // Turning back paints the current frame at once as well, with the placement of the page
    // returned to.
    e.model.previousPageDuringRecording();
    EXPECT_EQ(e.model.currentAssignmentIndex(), 0);
    EXPECT_EQ(e.pageAt(300), 0);
    EXPECT_EQ(e.model.getFrameManager()->getFrame(300)->placement(),
              e.model.computePlacement(e.model.images()[0].image));
}

TEST(Recording, PageTurnsPastTheEndsOfTheListChangeNothing) {
    // Page 2 is the last of three and page 0 the first, so neither turn has a page to go to.
    const struct {
        qint64 current;
        bool next;
    } cases[] = {{2, true}, {0, false}};
    for (const auto &c : cases) {
        Editor e;
        // 5 s is frame 150. No tick runs after the start, so that frame is still empty and would
        // show any page painted by the turn.
        e.model.seekTo(5.0);
        e.model.setSelectedImageIndex(c.current);
        e.model.startRecording();
        const auto placement = e.model.currentAssignmentPlacement();
        c.next ? e.model.nextPageDuringRecording() : e.model.previousPageDuringRecording();
        EXPECT_EQ(e.model.currentAssignmentIndex(), c.current);
        EXPECT_EQ(e.model.currentAssignmentPlacement(), placement);
        EXPECT_EQ(e.pageAt(150), std::nullopt) << "nothing painted";
    }

    // Not recording: no turn at all.
    Editor idle;
    idle.model.nextPageDuringRecording();
    EXPECT_EQ(idle.model.currentAssignmentIndex(), 0);
    EXPECT_EQ(idle.pageAt(0), std::nullopt);

    // Every page deleted during a recording: the frames recorded keep their page's number with no
    // page at it, the recording keeps its page's number, and turns and ticks do nothing.
    Editor e;
    e.model.setSelectedImageIndex(1);
    e.model.startRecording();
    // One tick records frames 0 to 30 with page 1 before the list is emptied.
    e.advance(1.0);
    ASSERT_EQ(e.pageAt(30), 1);
    e.model.removeAllImages();
    e.model.nextPageDuringRecording();
    e.model.previousPageDuringRecording();
    EXPECT_EQ(e.model.currentAssignmentIndex(), 1);
    // The playhead moves on to frame 60, but with no page to paint, frame 31 stays empty and the
    // last assigned frame stays 30.
    e.advance(1.0);
    EXPECT_EQ(e.pageAt(30), 1);
    EXPECT_EQ(e.model.getFrameManager()->getFrame(30)->bgImage(), nullptr);
    EXPECT_EQ(e.pageAt(31), std::nullopt);
    EXPECT_EQ(e.model.lastAssignedFrameIndex(), 30);
    EXPECT_EQ(e.model.selectedImageIndex(), 1);
}

// Page 1 is recorded for a second, the list is changed, and a second more is recorded. Both the
// frames already recorded and the recording itself must follow the page to its new index, or lose
// it together.
TEST(Recording, ARecordingGoesOnWithItsPageWhenTheListChanges) {
    const struct {
        const char *name;
        std::function<void(VideoEditorViewModel &)> change;
        std::optional<qint64> pageAfter; // where the recorded page stands after the change
        bool placedAnew;                 // the page there has another shape than the one recorded
    } cases[] = {
        {"its page dragged to the top", [](VideoEditorViewModel &m) { m.moveImage(1, 0); }, 0, false},
        {"the page before it removed", [](VideoEditorViewModel &m) { m.removeImage(0); }, 0, false},
        {"merged with the page after it",
         [](VideoEditorViewModel &m) {
             // Pages 1 and 2 become one page at index 1. The index stays but the image and shape
             // do not, so placements must be worked out again.
             m.setSelectedImageIndices({1, 2});
             m.mergeSelectedImages();
         },
         1, true},
        {"removed", [](VideoEditorViewModel &m) { m.removeImage(1); }, std::nullopt, false},
        {"every page removed and a corrected score imported",
         [](VideoEditorViewModel &m) {
             // Unlike removing the single page, emptying the list keeps the number 1 on the frames
             // and in the recording. The new page that arrives at index 1 therefore takes over
             // both, with its own shape.
             m.removeAllImages();
             for (QSizeF size : {QSizeF(300, 200), QSizeF(200, 300)}) {
                 ImageItem item;
                 item.image = PageImage::withSize(testsupport::makeImage(QSize(4, 4)), size);
                 m.appendImage(item);
             }
         },
         1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        e.model.setSelectedImageIndex(1);
        e.model.startRecording();
        e.advance(1.0);
        ASSERT_EQ(e.pageAt(30), 1);
        c.change(e.model);
        e.advance(1.0);
        // With its page gone, the recording's current index is -1, not nullopt as in a frame.
        EXPECT_EQ(e.model.currentAssignmentIndex(), c.pageAfter.value_or(-1));
        // Frames 0 to 30 were recorded before the change and 31 to 60 after it, and the same
        // checks hold for both halves. With the page removed, the first half is emptied and the
        // second is not painted.
        for (qint64 k = 0; k <= 60; ++k) {
            SCOPED_TRACE(k);
            const FrameValues frame = e.model.getFrameManager()->getFrame(k)->values();
            EXPECT_EQ(frame.assignedImageIndex, c.pageAfter);
            if (!c.pageAfter) {
                EXPECT_EQ(frame.bgImage, nullptr);
                continue;
            }
            const PageImagePtr page = e.model.images()[*c.pageAfter].image;
            EXPECT_EQ(frame.bgImage, page);
            if (c.placedAnew) {
                EXPECT_EQ(frame.placement(), e.model.computePlacement(page));
            }
        }
        if (c.placedAnew) {
            // The recording keeps its own placement for the frames to come, which must be renewed
            // along with the stored ones.
            EXPECT_EQ(e.model.currentAssignmentPlacement(),
                      e.model.computePlacement(e.model.images()[1].image));
        }
    }
}

TEST(Recording, ASeekDuringAPausedRecordingPaintsTheFramesPassedOver) {
    Editor e;
    e.model.seekTo(20.0);
    e.model.setSelectedImageIndex(1);
    e.model.startRecording();
    // Toggling pauses playback and leaves the recording on; the seeks below paint because of that.
    e.model.togglePlayback();
    ASSERT_TRUE(e.model.isRecording());
    ASSERT_FALSE(e.model.isPlaying());

    // From frame 600 back to 300: the whole stretch is painted with page 1, both ends included,
    // and 299 and 601 stay empty. The last assigned frame moves back to 300, so going forwards
    // again overwrites from there.
    e.model.seekTo(10.0);
    for (qint64 k : {300, 450, 600})
        EXPECT_EQ(e.pageAt(k), 1) << k;
    EXPECT_EQ(e.pageAt(299), std::nullopt);
    EXPECT_EQ(e.pageAt(601), std::nullopt);
    EXPECT_EQ(e.model.lastAssignedFrameIndex(), 300);

    e.model.nextPageDuringRecording(); // paints frame 300
    // 15 s is frame 450. The fill runs from 301 to 450 with page 2, and 451 keeps page 1 from the
    // seek back.
    e.model.seekTo(15.0);              // forwards: fills the frames skipped over
    EXPECT_EQ(e.pageAt(300), 2);
    EXPECT_EQ(e.pageAt(450), 2);
    EXPECT_EQ(e.pageAt(451), 1);
    EXPECT_EQ(e.model.lastAssignedFrameIndex(), 450);

    e.model.togglePlayback(); // resuming goes on after the last assigned frame
    // 15.1 s is frame 453, so the tick paints 451 to 453 and leaves 454 with page 1.
    e.advance(0.1);
    EXPECT_EQ(e.pageAt(453), 2);
    EXPECT_EQ(e.pageAt(454), 1);

    e.model.jumpToStart(); // a seek back paints from 0 up to the old playhead
    EXPECT_EQ(e.pageAt(0), 2);
    EXPECT_EQ(e.pageAt(453), 2);
    EXPECT_EQ(e.model.lastAssignedFrameIndex(), 0);
}

TEST(Recording, StoppingEndsTheRecordingAndAsksForOneAutosave) {
    {
        Editor e;
        // 4 s is frame 120, and the tick two seconds later reaches frame 180.
        e.model.seekTo(4.0);
        e.model.startRecording();
        e.advance(2.0);
        e.model.stop();
        EXPECT_FALSE(e.model.isRecording());
        EXPECT_EQ(e.model.autoSaveRequestCount(), 1);
        // Stop takes the playhead back to where playback began. A seek back during a recording
        // would paint; this return must not.
        EXPECT_DOUBLE_EQ(e.model.currentTime(), 4.0);
        EXPECT_EQ(e.pageAt(119), std::nullopt) << "the way back paints nothing";
        EXPECT_EQ(e.pageAt(120), 0);
        EXPECT_EQ(e.pageAt(180), 0);
        e.model.stop();
        EXPECT_EQ(e.model.autoSaveRequestCount(), 1) << "a stop without a recording asks for none";
    }
    {
        Editor e;
        e.model.seekTo(4.0);
        e.model.startRecording();
        e.advance(2.0);
        // In contrast to stop, this pauses where the playhead is, at 6 s or frame 180. Either way
        // out of a recording asks for one autosave.
        e.model.stopRecording();
        EXPECT_FALSE(e.model.isRecording());
        EXPECT_FALSE(e.model.isPlaying());
        EXPECT_EQ(e.model.autoSaveRequestCount(), 1);
        EXPECT_DOUBLE_EQ(e.model.currentTime(), 6.0) << "the playhead stays";
        EXPECT_EQ(e.model.lastAssignedFrameIndex(), 180);
    }
}

TEST(Recording, DirectAssignmentsAndTheTimelineEnd) {
    Editor e;
    e.model.setSelectedImageIndex(2);
    e.model.startRecording();
    // Kept to show that assigning a page of another shape below does not replace the recording's
    // own placement.
    const auto cache = e.model.currentAssignmentPlacement();

    // The reload's write-back leaves the recording state alone and never uses the cache.
    e.model.assignImageWithIndex(e.model.images()[1].image, 500, 1);
    EXPECT_EQ(e.pageAt(500), 1);
    EXPECT_EQ(e.model.getFrameManager()->getFrame(500)->placement(),
              e.model.computePlacement(e.model.images()[1].image));
    EXPECT_EQ(e.model.currentAssignmentIndex(), 2);
    EXPECT_EQ(e.model.currentAssignmentPlacement(), cache);
    // The recording began at frame 0, so -1 means nothing assigned yet. Had the write to frame 500
    // moved it, the next tick would skip the frames from 0 on.
    EXPECT_EQ(e.model.lastAssignedFrameIndex(), -1);

    // The sidebar's click makes the clicked page current.
    e.model.assignImagePublic(e.model.images()[0].image, 10, 0);
    EXPECT_EQ(e.pageAt(10), 0);
    EXPECT_EQ(e.model.currentAssignmentIndex(), 0);
    EXPECT_EQ(e.model.currentAssignmentPlacement(), e.model.computePlacement(e.model.images()[0].image));

    // Nothing is created past either end.
    const qint64 count = e.model.getFrameManager()->getFrameCount();
    e.model.assignImage(e.model.images()[0].image, count);
    e.model.assignImage(e.model.images()[0].image, -1);
    e.model.assignImageWithIndex(e.model.images()[0].image, count, 0);
    EXPECT_EQ(e.model.getFrameManager()->getFrameCount(), count);
    // Runs well past the 60 s of audio. The fill ends at the last frame, count - 1, with page 0,
    // which the click above made current.
    e.advance(100.0);
    EXPECT_EQ(e.model.getFrameManager()->getFrameCount(), count);
    EXPECT_EQ(e.pageAt(count - 1), 0);
}

TEST(Navigation, TimeForFrameLandsOnItsFrame) {
    // The fault it mends: i / 30 falls into the frame before for these.
    for (qint64 i : {123, 245, 490})
        ASSERT_EQ(qint64(std::floor(double(i) / 30.0 * 30.0)), i - 1);
    // 200000 frames are about 111 minutes. A frame's time may lie slightly after i / 30, but has
    // to round down to i and stay before the start of the next frame.
    for (qint64 i = 0; i <= 200000; ++i) {
        const double t = VideoEditorViewModel::timeForFrame(i);
        ASSERT_EQ(std::floor(t * 30.0), double(i)) << i;
        ASSERT_LT(t, double(i + 1) / 30.0) << i;
    }
}

// Next goes to the start of the following page. Previous goes to the start of the run of frames
// the playhead is in or, if it is there already, to the start of an earlier page.
TEST(Navigation, JumpsByRecordedPages) {
    enum Op { next, previous, last, back3, start };
    // Layout 0: no page on 0-89, page 0 on 90-299, page 1 on 300-599, page 2 on 600-899.
    // Layout 1: the same, but no page on 600-629 and page 1 again on 630-899.
    const struct {
        int layout;
        qint64 from;
        Op op;
        std::optional<qint64> to; // none: the playhead stays
    } cases[] = {
        {0, 450, next, 600},     {0, 450, previous, 300}, {0, 300, previous, 90}, {0, 90, previous, {}},
        {0, 750, next, {}},      {0, 450, last, 899},     {0, 50, next, {}},      {0, 50, previous, {}},
        {0, 60, back3, 0},       {0, 450, start, 0},      {0, 899, next, {}},     {0, 299, next, 300},
        {1, 640, previous, 630}, {1, 630, previous, 90},  {1, 320, next, {}},     {1, 629, next, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " from " << c.from << " op " << c.op);
        Editor e(30.0);
        e.paint(90, 299, 0);
        e.paint(300, 599, 1);
        if (c.layout == 0) {
            e.paint(600, 899, 2);
        } else {
            e.paint(630, 899, 1);
        }
        // timeForFrame is used because c.from / 30 can fall into the frame before, which would
        // start a case on the wrong side of a turn.
        e.model.seekTo(VideoEditorViewModel::timeForFrame(c.from));
        const double before = e.model.currentTime();
        switch (c.op) {
        case next:
            e.model.jumpToNextPage();
            break;
        case previous:
            e.model.jumpToPreviousPage();
            break;
        case last:
            e.model.jumpToLastPage();
            break;
        case back3:
            e.model.jumpBack3Seconds();
            break;
        case start:
            e.model.jumpToStart();
            break;
        }
        if (c.to) {
            EXPECT_EQ(e.frame(), *c.to);
            EXPECT_EQ(e.player->currentTime(), e.model.currentTime());
            // Frame 0 has no page in either layout, so the selection is checked just for jumps
            // that land on a recorded frame.
            if (const auto page = e.pageAt(*c.to)) {
                EXPECT_EQ(e.model.selectedImageIndex(), page);
            }
        } else {
            EXPECT_EQ(e.model.currentTime(), before);
        }
    }

    Editor empty(30.0);
    // The duration is still 30 s, so the seek to 5 s works while there are no frames to search.
    empty.model.getFrameManager()->clear();
    empty.model.seekTo(5.0);
    for (auto jump : {&VideoEditorViewModel::jumpToNextPage, &VideoEditorViewModel::jumpToPreviousPage,
                      &VideoEditorViewModel::jumpToLastPage}) {
        (empty.model.*jump)();
        EXPECT_EQ(empty.model.currentTime(), 5.0);
    }
}

TEST(Navigation, PageJumpsLandExactlyOnTurnsAtAwkwardFrames) {
    Editor e(30.0);
    // The turns are at 123, 245 and 490, the frames for which plain division falls one short.
    // Landing on 122 would leave the playhead on page 0, and the next jump would find the same
    // turn again.
    e.paint(0, 122, 0);
    e.paint(123, 244, 1);
    e.paint(245, 489, 2);
    e.paint(490, 899, 0);
    for (qint64 expected : {123, 245, 490}) {
        e.model.jumpToNextPage();
        EXPECT_EQ(e.frame(), expected);
        EXPECT_EQ(e.model.selectedImageIndex(), e.pageAt(expected));
    }
    const double atLastTurn = e.model.currentTime();
    e.model.jumpToNextPage();
    EXPECT_EQ(e.model.currentTime(), atLastTurn);
    // Starts from 490, already the start of its run, so each jump goes one page back, down to
    // frame 0.
    for (qint64 expected : {245, 123, 0}) {
        e.model.jumpToPreviousPage();
        EXPECT_EQ(e.frame(), expected);
    }
}

// Here the real timer and player set the pace, so the frames of the page turns are not known
// beforehand. They are noted as they happen and the timeline is checked against them.
TEST(Recording, AShortRealRunThroughTheRealPlayer) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    testsupport::writeSineWav(wav, 1.0);
    QString error;
    const platform::AudioPlayerPtr player = platform::openAudioPlayer(wav, &error);
    ASSERT_TRUE(player) << error.toStdString();

    VideoEditorViewModel model;
    model.setAudioPlayer(player);
    model.setAudioURL(wav);
    model.setDuration(player->duration());
    model.getFrameManager()->ensureFrameCount(player->duration(), VideoEditorViewModel::FPS);
    for (int i = 0; i < 3; ++i) {
        ImageItem item;
        item.image = PageImage::fromImage(testsupport::makeImage(QSize(30 + i * 20, 40)));
        model.appendImage(item);
    }

    model.startRecording();
    std::vector<qint64> turns;
    for (double at : {0.3, 0.6}) {
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const qint64 frame = model.frameIndexForTime(model.currentTime());
            // The second turn also waits for a later frame than the first. A turn paints the frame
            // under the playhead, so two turns on one frame would leave page 1 with no frame at
            // all.
            return model.currentTime() >= at && (turns.empty() || frame > turns.back());
        }));
        model.nextPageDuringRecording();
        // Read after the turn, which does not move the playhead, so this is the frame it has just
        // painted.
        turns.push_back(model.frameIndexForTime(model.currentTime()));
    }
    // The end of the audio: the playhead rests on the duration and playback stays on.
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.currentTime() == player->duration(); }));
    EXPECT_TRUE(model.isPlaying());
    model.stop();
    // Printed and not asserted, since a machine may have no sound output. A player of another type
    // gives a null pointer here and is reported as the clock.
    const auto *sink = dynamic_cast<platform::SinkAudioPlayer *>(player.get());
    std::cout << "[ player ] " << (sink && sink->usesOutputDevice() ? "output device" : "monotonic clock")
              << std::endl;

    const qint64 count = model.getFrameManager()->getFrameCount();
    ASSERT_EQ(count, 30);
    ASSERT_LT(turns[0], turns[1]);
    for (qint64 k = 0; k < count; ++k) {
        // The frame of a turn already belongs to the new page. With turns at 9 and 18, for
        // example, page 0 has frames 0 to 8, page 1 has 9 to 17 and page 2 has 18 to 29, with no
        // gaps.
        const qint64 expected = k < turns[0] ? 0 : k < turns[1] ? 1 : 2;
        EXPECT_EQ(model.getFrameManager()->getFrame(k)->assignedImageIndex(), expected) << k;
    }
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(model.autoSaveRequestCount(), 1);
    // The recording started at 0, so stop brings the playhead back there from the end.
    EXPECT_EQ(model.currentTime(), 0.0);
    EXPECT_FALSE(model.hasPlaybackTimer());
}
