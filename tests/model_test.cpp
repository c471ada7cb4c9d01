/*
 * Pins down the video editor's model: how formats are written and parsed, the state a new view
 * model starts in, when it announces changes, and the arithmetic that turns times into frames and
 * pages into rectangles. Each test builds its own view model, so no state passes between them. The
 * expected numbers are exact on purpose, since they fix which way every fraction is rounded. The
 * same page-placing rules are checked through the free function and through the view model, which
 * supplies its own canvas when none is given.
 */
#include "model/VideoEditorViewModel.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(VideoFormat, RawValuesSizesAndParsing) {
    EXPECT_EQ(VideoFormat(VideoFormat::landscape).rawValue(), "16:9");
    EXPECT_EQ(VideoFormat(VideoFormat::portrait).rawValue(), "9:16");
    EXPECT_EQ(VideoFormat::fromRawValue("16:9"), VideoFormat(VideoFormat::landscape));
    EXPECT_EQ(VideoFormat::fromRawValue("9:16"), VideoFormat(VideoFormat::portrait));
    // Parsing takes only the exact raw text: a trailing space, another separator or the format's
    // name gives no value rather than a fallback.
    for (const char *bad : {"4:3", "16:9 ", "", "16/9", "landscape"})
        EXPECT_FALSE(VideoFormat::fromRawValue(bad).has_value()) << bad;
    EXPECT_EQ(VideoFormat(VideoFormat::portrait).size(), QSizeF(1080, 1920));
    EXPECT_DOUBLE_EQ(VideoFormat(VideoFormat::portrait).aspectRatio(), 0.5625);
    EXPECT_EQ(VideoFormat::allCases[0], VideoFormat::landscape);
}

TEST(VideoEditorViewModel, StartsWithTheDefaultsAndSendsNothing) {
    VideoEditorViewModel vm;
    EXPECT_EQ(vm.startSilenceDuration(), 3.0);
    EXPECT_EQ(vm.endSilenceDuration(), 5.0);
    EXPECT_EQ(vm.transitionDuration(), 0.5);
    EXPECT_FALSE(vm.showAudioSettings());
    EXPECT_EQ(vm.volumeBoost(), 100.0);
    EXPECT_FALSE(vm.audioLoudnessDB());
    EXPECT_EQ(vm.previousStartSilence(), 3.0);
    EXPECT_EQ(vm.previousEndSilence(), 5.0);
    EXPECT_TRUE(vm.images().isEmpty());
    EXPECT_FALSE(vm.audioURL());
    EXPECT_FALSE(vm.isPlaying());
    EXPECT_EQ(vm.currentTime(), 0.0);
    EXPECT_EQ(vm.duration(), 0.0);
    EXPECT_TRUE(vm.waveformData().isEmpty());
    EXPECT_FALSE(vm.isLoadingAudio());
    EXPECT_FALSE(vm.isRecording());
    EXPECT_FALSE(vm.isSavingProject());
    EXPECT_TRUE(vm.savingProgressText().isEmpty());
    EXPECT_FALSE(vm.selectedImageIndex());
    EXPECT_TRUE(vm.selectedImageIndices().empty());
    EXPECT_EQ(vm.exportFPS(), 30);
    EXPECT_EQ(vm.fillColor(), QColor(Qt::white));
    EXPECT_EQ(vm.videoFormat(), VideoFormat::landscape);
    EXPECT_FALSE(vm.audioPlayer());
    EXPECT_FALSE(vm.hasPlaybackTimer());
    EXPECT_FALSE(vm.hasAutoSaveTimer());
    EXPECT_EQ(vm.lastAssignedFrameIndex(), -1);
    EXPECT_EQ(vm.currentAssignmentIndex(), 0);
    EXPECT_FALSE(vm.currentAssignmentPlacement());
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 0);
    EXPECT_EQ(vm.videoSize(), QSizeF(1920, 1080));
    EXPECT_EQ(vm.canvasSize(), QSizeF(1920, 1080));

    // Fatal on a mismatch, because the checks below index up to entry 15.
    ASSERT_EQ(vm.pageColors().size(), 16u);
    // QColor keeps each component in 16 bits, so 0.91 does not come back exactly; the tolerance
    // covers that step.
    EXPECT_NEAR(vm.pageColors()[0].redF(), 0.91, 1e-4);
    EXPECT_NEAR(vm.pageColors()[0].greenF(), 0.67, 1e-4);
    EXPECT_NEAR(vm.pageColors()[15].blueF(), 0.72, 1e-4);
    for (const QColor &c : vm.pageColors())
        EXPECT_EQ(c.alphaF(), 1.0);
}

TEST(VideoEditorViewModel, NotifiesBeforeEveryPublishedStoreOnly) {
    VideoEditorViewModel vm;
    // The slot runs inside the emit, so what it reads is the state at the moment of notification.
    // The two calls below record 3.0 and 3.0; a store made before the signal would record 4.0
    // second.
    std::vector<double> seenBeforeStore;
    QObject::connect(&vm, &VideoEditorViewModel::objectWillChange,
                     [&] { seenBeforeStore.push_back(vm.startSilenceDuration()); });
    vm.setStartSilenceDuration(3.0); // equal value notifies too
    vm.setStartSilenceDuration(4.0);
    ASSERT_EQ(seenBeforeStore.size(), 2u);
    EXPECT_EQ(seenBeforeStore[1], 3.0); // the observer still saw the old value

    QSignalSpy spy(&vm, &VideoEditorViewModel::objectWillChange);
    // These two setters change state without announcing it, so the spy must still be at zero.
    vm.setOriginalAudioURL(QStringLiteral("/tmp/a.wav"));
    vm.setCurrentAssignmentIndex(3);
    EXPECT_EQ(spy.count(), 0);

    // No list has size -1, so reading 0 afterwards shows both that the slot ran and that it ran
    // before the image was added.
    qsizetype sizeWhenNotified = -1;
    QObject::connect(&vm, &VideoEditorViewModel::objectWillChange, [&] { sizeWhenNotified = vm.images().size(); });
    vm.appendImage(ImageItem{});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(sizeWhenNotified, 0);
    vm.insertSelectedImageIndex(0);
    EXPECT_EQ(spy.count(), 2);

    vm.setVideoFormat(VideoFormat::portrait);
    EXPECT_EQ(vm.canvasSize(), QSizeF(1080, 1920));
}

TEST(Arithmetic, FramesOfTimesDurationsAndBars) {
    VideoEditorViewModel vm;
    // Frames are cut down, not rounded: 4.1 has no exact double, and 4.1 * 30 comes to just under
    // 123, which gives frame 122.
    const struct {
        double time;
        qint64 frame;
    } times[] = {{0.0, 0}, {1.0 / 30.0, 1}, {1.0, 30}, {4.1, 122}};
    for (const auto &c : times)
        EXPECT_EQ(vm.frameIndexForTime(c.time), c.frame) << c.time;
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the
    // conversion.
    EXPECT_EQ(vm.frameIndexForTime(std::numeric_limits<double>::quiet_NaN()), 0);

    // A started frame counts as a whole one: 10.01 s is 300.3 frames, hence 301. In doubles 8.3 *
    // 30 lands just above 249, hence 250.
    const struct {
        double duration;
        qint64 frames;
    } durations[] = {{0.0, 0}, {10.0, 300}, {8.3, 250}, {10.01, 301}};
    for (const auto &c : durations) {
        vm.setDuration(c.duration);
        EXPECT_EQ(vm.totalFrameCount(), c.frames) << c.duration;
    }

    vm.setDuration(0.0);
    EXPECT_EQ(vm.frameIndexForWaveformBar(250, 500), 0);
    vm.setDuration(10.0);
    // With 500 bars over 10 s a bar spans 0.6 of a frame: bar 1 is at 0.6 (frame 0), bar 2 at 1.2
    // (frame 1), and bar 499 at 299.4, the last of the 300 frames.
    EXPECT_EQ(vm.frameIndexForWaveformBar(1, 500), 0);
    EXPECT_EQ(vm.frameIndexForWaveformBar(2, 500), 1);
    EXPECT_EQ(vm.frameIndexForWaveformBar(499, 500), 299);
}

// The page is fitted inside the canvas and centred, with the size rounded first and the offset
// taken from the rounded size. For 1281x1000 on 1080x1920 the height 843.09 becomes 843, and (1920
// - 843) / 2 = 538.5 gives 539; the unrounded height would give 538. A zero side yields an empty
// rectangle that is still centred.
TEST(Arithmetic, PlacementTable) {
    const struct {
        QSizeF image;
        QSizeF canvas;
        Placement expected;
    } cases[] = {
        {{2480, 3508}, {1920, 1080}, {578, 0, 764, 1080}},
        {{2480, 3508}, {1080, 1920}, {0, 196, 1080, 1528}},
        {{1190, 842}, {1080, 1920}, {0, 578, 1080, 764}},
        {{100, 100}, {1920, 1080}, {420, 0, 1080, 1080}},
        {{1000, 1001}, {1920, 1080}, {421, 0, 1079, 1080}},
        {{1281, 1000}, {1080, 1920}, {0, 539, 1080, 843}},
        {{1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
        {{0, 500}, {1920, 1080}, {960, 0, 0, 1080}},
        {{500, 0}, {1920, 1080}, {0, 540, 1920, 0}},
        {{0, 0}, {1920, 1080}, {960, 540, 0, 0}},
    };
    for (const auto &c : cases) {
        const Placement p = computePlacementRect(c.image, c.canvas);
        EXPECT_EQ(p, c.expected) << c.image.width() << "x" << c.image.height() << " -> " << p.x << "," << p.y << ","
                                 << p.width << "," << p.height;
    }

    VideoEditorViewModel vm;
    vm.setVideoFormat(VideoFormat::portrait);
    const auto page = PageImage::fromImage(testsupport::makeImage({2480, 3508}));
    // Without a canvas argument the current format's canvas applies; the next call overrides it
    // while the format stays portrait.
    EXPECT_EQ(vm.computePlacement(page), (Placement{0, 196, 1080, 1528}));
    EXPECT_EQ(vm.computePlacement(page, QSizeF(1920, 1080)), (Placement{578, 0, 764, 1080}));
}

TEST(Arithmetic, PlacementUsesTheLogicalSizeNotThePixels) {
    // A PDF page rendered at twice its size in points is placed as its size in points says.
    const auto page = PageImage::withSize(testsupport::makeImage({1190 * 2, 842 * 2}), QSizeF(1190, 842));
    VideoEditorViewModel vm;
    vm.setVideoFormat(VideoFormat::portrait);
    EXPECT_EQ(vm.computePlacement(page), (Placement{0, 578, 1080, 764}));
}
