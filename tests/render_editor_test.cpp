/*
 * Checks what the editor shows and how it reacts to changed settings: pages placed again after a
 * format change, fill colour, preview picture and timeline colours. Each test fills a timeline
 * through the frame manager, changes one thing on the view model, and reads the frames or the
 * rendered picture back. Several also count change notifications and autosave requests, since an
 * operation that sends too many or too few is an error even when its result is right.
 */
#include "model/VideoEditorViewModel.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// A page whose placement acts as a 2480×3508 scan (A4 at 300 dpi), with few pixels to keep it light.
PageImagePtr a4Page(QColor color = Qt::darkGray) {
    // Placement is computed from the page's stated size, not from its pixels, so 62 by 88 pixels
    // are enough here.
    return PageImage::withSize(testsupport::makeImage(QSize(62, 88), color), QSizeF(2480, 3508));
}

ImageItem itemFor(PageImagePtr page) {
    ImageItem item;
    item.image = std::move(page);
    return item;
}

constexpr Placement kFullLandscape{0, 0, 1920, 1080};
// The height limits the fit: 1080 / 3508 is about 0.308, so the width is 2480 × 0.308, rounded to
// 764, and the left margin is (1920 - 764) / 2 = 578.
constexpr Placement kA4Landscape{578, 0, 764, 1080};
// Here the width limits the fit: 1080 / 2480 is about 0.435, the height rounds to 1528, and the
// margin is (1920 - 1528) / 2 = 196.
constexpr Placement kA4Portrait{0, 196, 1080, 1528};
} // namespace

TEST(FormatChange, RePlacesRecordedPagesBothWaysAndLeavesTheRestAlone) {
    VideoEditorViewModel vm;
    vm.appendImage(itemFor(a4Page()));
    const auto &frames = vm.getFrameManager();
    frames->ensureFrameCount(1.0, 30);
    // Frames 0 to 9 of 30 get the page; frame 10 is the first without one and serves as a control
    // below.
    for (qint64 i = 0; i < 10; ++i)
        frames->getFrame(i)->assignPage(vm.images()[0].image, vm.computePlacement(vm.images()[0].image), 0);
    // An index equal to the number of pages (the page was removed since): the frame keeps its rectangle.
    frames->getFrame(20)->assignPage(vm.images()[0].image, Placement{1, 2, 3, 4}, 1);
    // A recording in progress on page 0.
    vm.setCurrentAssignmentIndex(0);
    vm.setCurrentAssignmentPlacement(kA4Landscape);
    // Confirms the starting rectangle, so that the return to landscape is compared with something
    // known to be right.
    ASSERT_EQ(frames->getFrame(0)->placement(), kA4Landscape);

    const struct {
        VideoFormat format;
        Placement expected;
    } steps[] = {{VideoFormat::portrait, kA4Portrait}, {VideoFormat::landscape, kA4Landscape}};
    // Read after the set-up, then raised by one per round: each recalculation must ask for exactly
    // one autosave.
    int autosaves = vm.autoSaveRequestCount();
    for (const auto &step : steps) {
        vm.setVideoFormat(step.format);
        // Created after the format is set, so that it counts the notifications of the
        // recalculation alone.
        QSignalSpy changes(&vm, &VideoEditorViewModel::objectWillChange);
        vm.recalculatePlacementsForFormat();
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(vm.autoSaveRequestCount(), ++autosaves);
        for (qint64 i = 0; i < 10; ++i)
            EXPECT_EQ(frames->getFrame(i)->placement(), step.expected) << "frame " << i;
        EXPECT_EQ(frames->getFrame(10)->placement(), kFullLandscape)
            << "a frame without a page keeps its rectangle";
        EXPECT_EQ(frames->getFrame(20)->placement(), (Placement{1, 2, 3, 4}));
        EXPECT_EQ(vm.currentAssignmentPlacement(), step.expected)
            << "the page being recorded follows the format";
        EXPECT_EQ(frames->getFrame(0)->bgImage(), vm.images()[0].image);
    }

    // A recording whose current page is gone: its cached rectangle would be of the old canvas, so it
    // is dropped and each assignment computes its own.
    vm.setCurrentAssignmentIndex(5);
    // Index 5 lies past the single page in the list, so there is no page to compute a new
    // rectangle from.
    vm.setVideoFormat(VideoFormat::portrait);
    vm.recalculatePlacementsForFormat();
    EXPECT_FALSE(vm.currentAssignmentPlacement());
    // Without a recording's placement nothing is invented.
    vm.setCurrentAssignmentIndex(0);
    vm.recalculatePlacementsForFormat();
    EXPECT_FALSE(vm.currentAssignmentPlacement());
}

// With no frames to place again, the recalculation still sends its one notification and one
// autosave request.
TEST(FormatChange, EmptyTimelineOnlyNotifiesAndAsksForTheAutosave) {
    VideoEditorViewModel vm;
    QSignalSpy changes(&vm, &VideoEditorViewModel::objectWillChange);
    vm.recalculatePlacementsForFormat();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(vm.autoSaveRequestCount(), 1);
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 0);
}

TEST(FillColour, ReachesEveryFrameAndTheFramesToComeWithoutAutosave) {
    VideoEditorViewModel vm;
    const auto &frames = vm.getFrameManager();
    frames->ensureFrameCount(1.0, 30);
    // One frame carries a page, to show that the colour reaches frames with a page as well as
    // plain ones.
    frames->getFrame(3)->assignPage(a4Page(), kA4Landscape, 0);
    QSignalSpy changes(&vm, &VideoEditorViewModel::objectWillChange);

    vm.updateFillColor(Qt::black);
    // Growing from 30 to 60 frames keeps the existing ones; the new half must start with the
    // colour chosen before they existed.
    frames->ensureFrameCount(2.0, 30); // a later audio load adds frames
    ASSERT_EQ(frames->getFrameCount(), 60);
    for (qint64 i = 0; i < 60; ++i)
        EXPECT_EQ(frames->getFrame(i)->bgColor(), QColor(Qt::black)) << "frame " << i;
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(vm.autoSaveRequestCount(), 0);
}

TEST(Preview, ShowsTheFrameUnderThePlayheadAndFollowsItsChanges) {
    VideoEditorViewModel vm;
    const auto &frames = vm.getFrameManager();
    frames->ensureFrameCount(10.0, 30);
    frames->getFrame(122)->setBgColor(Qt::blue);
    frames->getFrame(0)->setBgColor(Qt::red);

    // In doubles 4.1 × 30 comes out just under 123, and dropping the fraction gives frame 122.
    // Rounding instead would show frame 123, which was never coloured.
    vm.setCurrentTime(4.1);
    EXPECT_FALSE(vm.renderCurrentFrame()) << "without audio there is no preview";

    vm.setDuration(10.0);
    std::optional<QImage> shown = vm.renderCurrentFrame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), QSize(1920, 1080));
    EXPECT_EQ(shown->pixelColor(5, 5), QColor(Qt::blue)) << "4.1 s is frame 122";

    // The same frame asked again, then changed: the preview never shows a stale picture.
    EXPECT_EQ(vm.renderCurrentFrame()->pixelColor(5, 5), QColor(Qt::blue));
    // The playhead has not moved, so a preview remembered by frame number alone would still be
    // blue.
    frames->getFrame(122)->setBgColor(Qt::green);
    EXPECT_EQ(vm.renderCurrentFrame()->pixelColor(5, 5), QColor(Qt::green));
    const PageImagePtr page = PageImage::fromImage(testsupport::makeImage(QSize(20, 10), Qt::yellow));
    frames->getFrame(122)->assignPage(page, Placement{0, 0, 100, 100}, 0);
    shown = vm.renderCurrentFrame();
    // Placements count y upwards from the bottom edge while image rows count downwards: row 1075
    // of 1080 is about 5 pixels above the bottom, inside the 100 pixel page.
    EXPECT_EQ(shown->pixelColor(5, 1075), QColor(Qt::yellow)) << "the page sits at the bottom left";
    EXPECT_EQ(shown->pixelColor(5, 5), QColor(Qt::green));

    vm.setVideoFormat(VideoFormat::portrait);
    EXPECT_EQ(vm.renderCurrentFrame()->size(), QSize(1080, 1920));

    vm.setCurrentTime(0.0);
    EXPECT_EQ(vm.renderCurrentFrame()->pixelColor(5, 5), QColor(Qt::red));
    // Ten seconds hold frames 0 to 299, and 10 × 30 = 300 is one past the last.
    vm.setCurrentTime(10.0);
    EXPECT_FALSE(vm.renderCurrentFrame()) << "frame 300 is past the timeline";
}

TEST(PageColours, PaletteEntryOfThePageIndexAtNinetyPerCent) {
    VideoEditorViewModel vm;
    // Eighteen pages are two more than the sixteen palette entries, so pages 16 and 17 wrap round
    // to entries 0 and 1.
    for (int k = 0; k < 18; ++k) {
        ImageItem item;
        item.image = PageImage::fromImage(testsupport::makeImage(QSize(4, 3), Qt::gray));
        vm.appendImage(std::move(item));
    }
    const auto &frames = vm.getFrameManager();
    frames->ensureFrameCount(1.0, 30);
    const struct {
        qint64 frame;
        qint64 page;
        size_t paletteEntry;
    } cases[] = {{0, 0, 0}, {1, 16, 0}, {2, 17, 1}, {3, 5, 5}};
    for (const auto &c : cases)
        frames->getFrame(c.frame)->setAssignedImageIndex(c.page);
    frames->getFrame(4)->setAssignedImageIndex(-1);
    // A number past the list stands for a page still to come: drawn as the fill colour alone, and
    // coloured as a frame without a page.
    frames->getFrame(6)->setAssignedImageIndex(18);

    for (const auto &c : cases) {
        const std::optional<QColor> color = vm.colorForFrame(c.frame);
        ASSERT_TRUE(color) << "frame " << c.frame;
        const QColor &entry = vm.pageColors()[c.paletteEntry];
        // rgb() leaves out the transparency, which is checked on its own in the next line.
        EXPECT_EQ(color->rgb(), entry.rgb()) << "page " << c.page;
        // The tolerance is too tight for an 8-bit value: 230 / 255 is about 0.902, already 0.002
        // away from 0.9.
        EXPECT_NEAR(color->alphaF(), 0.9, 1e-3);
    }
    EXPECT_FALSE(vm.colorForFrame(4)) << "a negative index";
    EXPECT_FALSE(vm.colorForFrame(5)) << "no page";
    EXPECT_FALSE(vm.colorForFrame(6)) << "no page yet at its number";
    EXPECT_FALSE(vm.colorForFrame(30)) << "past the timeline";
    EXPECT_FALSE(vm.colorForFrame(-1));
}
