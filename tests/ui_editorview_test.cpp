// The preview and the waveform strip, driven as a user would and checked on the editor's state and
// on the pictures they paint.
#include "model/VideoEditorViewModel.h"
#include "panels/AudioSettingsSheet.h"
#include "panels/NamedColors.h"
#include "panels/VideoPreviewCanvas.h"
#include "panels/VideoPreviewOverlay.h"
#include "panels/WaveformView.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "project/ProjectJSON.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Pictures for a person to look at, when asked for.
void keepPicture(const QImage &picture, const QString &name) {
    const QString dir = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR");
    // Without the variable nothing is written, and a failed save goes unnoticed, so pictures never
    // decide a test.
    if (!dir.isEmpty())
        picture.save(dir + QLatin1Char('/') + name);
}

// Compares channel by channel, with the tolerance applying to each one separately, and ignores
// alpha. The default of 4 absorbs rounding in blending and scaling.
bool near(QColor a, QColor b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// What a colour with alpha looks like over an opaque background.
QColor over(QColor top, QColor bottom) {
    // Plain source-over blending: at alpha 0.25, white over black gives 0.25 in each channel. The
    // result is opaque, so it can be compared with a grabbed pixel.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

::testing::AssertionResult colorNear(QColor actual, QColor expected, int tolerance = 4) {
    // Returns a result object instead of a bool so that a failure prints both colours. Use near()
    // where colours must differ or are being counted.
    if (near(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << actual.name().toStdString() << ", expected " << expected.name().toStdString();
}

// One colour throughout, so a single pixel is enough to tell which page was drawn.
PageImagePtr solidPage(QSize size, QColor color) {
    return PageImage::fromImage(testsupport::makeImage(size, color));
}

void addPage(VideoEditorViewModel &vm, PageImagePtr page) {
    ImageItem item;
    item.image = std::move(page);
    vm.appendImage(item);
}

// Gives frames first ..= last the page, placed as a recording would.
void assignPages(VideoEditorViewModel &vm, qint64 first, qint64 last, qint64 page) {
    // Both the page index and the frames must exist already, so pages are added and the timeline
    // is made long enough before this is called. It writes to the frames directly, past the view
    // model, and tests follow it with a seek or a new time before they expect a view to change.
    const PageImagePtr image = vm.images()[page].image;
    for (qint64 i = first; i <= last; ++i)
        vm.getFrameManager()->getFrame(i)->assignPage(image, vm.computePlacement(image), page);
}

// An editor with audio of the given length as far as these views are concerned: the duration, the
// timeline and a waveform of equal bars.
void fakeAudio(VideoEditorViewModel &vm, double seconds, float barValue = 1.0f) {
    // Sets no player and no audio URL, which lets a test tell a strip that shows a waveform from
    // an editor that has loaded a file. The 500 bars are as many as a real load yields, and equal
    // values make the drawn height easy to work out.
    vm.getFrameManager()->ensureFrameCount(seconds, VideoEditorViewModel::FPS);
    vm.setDuration(seconds);
    vm.setWaveformData(QList<float>(500, barValue));
}

// Builds the event by hand to allow what a plain click cannot: moves with the button held and
// points outside the widget. The buttons argument is the state after the event, so a press passes
// the left button and a release passes none.
void sendMouse(QWidget &w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// Gives a test a folder of its own and captures the log for its whole run. The folder outlives the
// test's local view models and is removed with the fixture, after TearDown().
class Panels : public ::testing::Test {
protected:
    // Waits for background work first and drains second, since work that finishes may still post
    // its result. Doing so here also keeps files in the folder in place until nothing reads them
    // any more.
    void TearDown() override {
        platform::waitForBackgroundWork();
        testsupport::drainEvents();
    }
    QTemporaryDir dir;
    platform::LogCapture log;
};

} // namespace

// --- Preview ------------------------------------------------------------------------------------

TEST_F(Panels, PreviewShowsThePageOfTheFrameUnderThePlayhead) {
    VideoEditorViewModel vm;
    const QColor fill(20, 120, 40);
    vm.setFillColor(fill);
    vm.updateFillColor(fill); // as the sidebar does on every change of the colour
    // Portrait pages on the landscape canvas leave the fill colour at the sides.
    addPage(vm, solidPage(QSize(36, 64), Qt::red));
    addPage(vm, solidPage(QSize(36, 64), Qt::blue));

    VideoPreviewCanvas canvas(vm);
    canvas.resize(480, 270);
    canvas.show();
    // The canvas has the proportions of 1920 × 1080 at a quarter of the size, so the video frame
    // fills it. A 36 × 64 page is at most 152 wide in it, from about x 164 to 316: 240 hits the
    // page and 40 the fill colour beside it.
    const QPoint middle(240, 150), side(40, 150);

    // Before any audio: the first page, whichever is selected.
    vm.setSelectedImageIndex(1);
    QImage picture = canvas.grab().toImage();
    EXPECT_TRUE(colorNear(picture.pixelColor(middle), Qt::red));
    EXPECT_TRUE(colorNear(picture.pixelColor(side), fill));

    // Two seconds are 60 frames. The first page gets 0 to 29, the second 30 to 44, and 45 to 59
    // stay without a page.
    vm.getFrameManager()->ensureFrameCount(2.0, VideoEditorViewModel::FPS);
    vm.setDuration(2.0);
    assignPages(vm, 0, 29, 0);
    assignPages(vm, 30, 44, 1);
    // The times fall on frames 6, 36, 57, 60 and 30. Frame 60 is one past the end, which falls
    // back to the first page, unlike the unassigned frame 57, which shows none. The last case goes
    // back to a turn and leaves the playhead there for the next step.
    const struct {
        double time;
        QColor page;
        const char *why;
    } cases[] = {
        {0.2, Qt::red, "first page's frames"},
        {1.2, Qt::blue, "second page's frames"},
        {1.9, fill, "an unassigned frame is the fill colour alone"},
        {2.0, Qt::red, "past the timeline: the first page"},
        {1.0, Qt::blue, "back on a page turn"},
    };
    for (const auto &c : cases) {
        vm.seekTo(c.time);
        picture = canvas.grab().toImage();
        EXPECT_TRUE(colorNear(picture.pixelColor(middle), c.page)) << c.why;
        EXPECT_TRUE(colorNear(picture.pixelColor(side), fill)) << c.why;
    }
    keepPicture(picture, QStringLiteral("preview-page.png"));

    // A change of the page under the playhead shows at once, though the frame index stays.
    vm.getFrameManager()->getFrame(30)->assignPage(vm.images()[0].image,
                                                   vm.computePlacement(vm.images()[0].image), 0);
    // Setting the time it already has is the only call between the change of the frame and the
    // grab. The canvas must therefore repaint on it, and not skip the work because the frame index
    // is the same.
    vm.setCurrentTime(vm.currentTime());
    EXPECT_TRUE(colorNear(canvas.grab().toImage().pixelColor(middle), Qt::red));

    // Portrait: the frame keeps its proportions, in the middle of the area, on the fill colour.
    vm.setVideoFormat(VideoFormat::portrait);
    // Placements were computed for the landscape canvas, so they are renewed for the new one
    // before the picture is checked.
    vm.recalculatePlacementsForFormat();
    // The overlay covers the whole area, not just the narrower video frame inside it.
    EXPECT_EQ(canvas.overlay()->geometry(), canvas.rect());
    EXPECT_EQ(canvas.overlay()->sizeText(), QStringLiteral("1080×1920"));
    picture = canvas.grab().toImage();
    // At 270 high, a 1080 × 1920 frame is about 152 wide, from x 164 to 316. A 36 × 64 page has
    // the same proportions and fills it, so 240 is red and 150 lies just outside.
    EXPECT_TRUE(colorNear(picture.pixelColor(middle), Qt::red)) << "the page fills the portrait frame";
    EXPECT_TRUE(colorNear(picture.pixelColor(QPoint(150, 150)), fill)) << "beside the portrait frame";
    keepPicture(picture, QStringLiteral("preview-portrait.png"));
}

TEST_F(Panels, PreviewWithoutPagesShowsThePlaceholderOnTheFillColour) {
    VideoEditorViewModel vm;
    vm.setFillColor(QColor(250, 250, 200));
    VideoPreviewCanvas canvas(vm);
    canvas.resize(480, 270);
    canvas.show();
    const QImage picture = canvas.grab().toImage();
    keepPicture(picture, QStringLiteral("preview-placeholder.png"));
    // This point is well away from the middle, so it shows the plain background.
    EXPECT_TRUE(colorNear(picture.pixelColor(100, 200), vm.fillColor()));
    // The grey symbol and text sit in the middle.
    int grey = 0;
    for (int y = 80; y < 190; ++y)
        for (int x = 160; x < 320; ++x)
            grey += picture.pixelColor(x, y).blue() < 230 ? 1 : 0;
    EXPECT_GT(grey, 100);
}

TEST_F(Panels, PreviewBeforeAudioShowsAMissingFirstPageAsTheFillColour) {
    // A project of two pages whose first file is away, its recording not loaded yet.
    const QString second = dir.filePath("second.png");
    testsupport::writePng(second, QSize(300, 200), Qt::red);
    VideoEditorViewModel::ProjectJSON project;
    // Two entries with a path and no more; the first names a file that is never written.
    project.imagePaths = {{dir.filePath("away.png"), std::nullopt, std::nullopt},
                          {second, std::nullopt, std::nullopt}};
    // A colour of its own for the project, so the picture shows that it was loaded, and one far
    // from the red of the second page.
    project.fillColorR = 0.2;
    project.fillColorG = 0.5;
    project.fillColorB = 0.3;
    const QString path = dir.filePath("away.plv");
    // If encoding fails, an empty file is written. The project then has no pages and the fatal
    // check on their number stops the test.
    testsupport::writeFile(path, project.encode().value_or(QByteArray()));
    VideoEditorViewModel vm;
    vm.loadProject(path);
    ASSERT_EQ(vm.images().size(), 2);
    // A page whose file is away keeps its place in the list. Dropping it would move the second
    // page to the front and show red.
    ASSERT_TRUE(vm.images()[0].isMissing());

    VideoPreviewCanvas canvas(vm);
    canvas.resize(480, 270);
    canvas.show();
    const QImage picture = canvas.grab().toImage();
    keepPicture(picture, QStringLiteral("preview-missing-first-page.png"));
    // Inside the overlay's border, every pixel is the fill colour: no placeholder, no other page.
    int other = 0;
    // Leaves out a margin of 40 at top and bottom and 10 at the sides for the overlay. The
    // tolerance of 2 is tighter than usual, so faint traces of a placeholder would count as well.
    for (int y = 40; y < 230; ++y)
        for (int x = 10; x < 470; ++x)
            other += near(picture.pixelColor(x, y), vm.fillColor(), 2) ? 0 : 1;
    EXPECT_EQ(other, 0);
}

TEST_F(Panels, OverlayShowsTheRecordingStateAndTheSize) {
    VideoEditorViewModel vm;
    VideoPreviewCanvas canvas(vm);
    canvas.resize(480, 270);
    canvas.show();
    EXPECT_EQ(canvas.overlay()->sizeText(), QStringLiteral("1920×1080"));

    // Counts clearly red pixels in a corner 100 wide and 32 high: from x 0 when leading, from x
    // 380 to the right edge otherwise. Limits on green and blue keep light text, which has a high
    // red channel too, out of the count.
    const auto redInCorner = [&](bool leading) {
        const QImage picture = canvas.grab().toImage();
        int red = 0;
        const int x0 = leading ? 0 : 380;
        for (int y = 0; y < 32; ++y)
            for (int x = x0; x < x0 + 100; ++x) {
                const QColor c = picture.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
            }
        return red;
    };
    // The same corner before recording has no red at all, so what is counted afterwards can come
    // only from the recording mark.
    EXPECT_EQ(redInCorner(true), 0);
    vm.setIsRecording(true);
    // A minimum and not an exact count, as the number of red pixels depends on the font and its
    // smoothing.
    EXPECT_GT(redInCorner(true), 40) << "the REC dot and text";
    EXPECT_EQ(redInCorner(false), 0) << "the size badge is not red";
    keepPicture(canvas.grab().toImage(), QStringLiteral("preview-recording.png"));
    vm.setIsRecording(false);
    EXPECT_EQ(redInCorner(true), 0);
}

// --- Waveform: seeking ----------------------------------------------------------------------------

TEST_F(Panels, ClickSeeksToThePointerAndSnapsToAPageTurnWithinOneSecond) {
    VideoEditorViewModel vm;
    addPage(vm, solidPage(QSize(40, 30), Qt::red));
    addPage(vm, solidPage(QSize(40, 30), Qt::blue));
    fakeAudio(vm, 10.0); // 300 frames; 1000 px wide: 100 px a second
    // Frames 0 to 89 get no page. The first page therefore starts at 90, not at 0, yet 0 still
    // counts as a turn.
    assignPages(vm, 90, 149, 0);
    assignPages(vm, 150, 299, 1);
    // Page turns: 0, 90, 150 and the last frame, 299.
    WaveformView view(vm);
    view.resize(1000, 120);
    view.show();

    // A pixel is 0.3 of a frame, so x 480 is frame 144 and x 990 is frame 297. The reach is 30
    // frames, the limit included: 60 snaps to 90, while 57 is 33 away and stays at its own time.
    const struct {
        int x;
        double expected;
        const char *why;
    } clicks[] = {
        {480, 5.0, "frame 144 snaps forward to the turn at 150"},
        {190, 1.9, "frame 57: 33 frames from 90, too far"},
        {200, 3.0, "exactly 30 frames from the turn still snaps"},
        {400, 3.0, "30 frames from both 90 and 150: the earlier wins"},
        {20, 0.0, "the first frame is a turn"},
        {990, VideoEditorViewModel::timeForFrame(299), "the last frame is a turn"},
    };
    for (const auto &c : clicks) {
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 80));
        EXPECT_NEAR(vm.currentTime(), c.expected, 1e-9) << c.why;
        // The time of a frame must also lead back to that frame. A time a hair too low would pass
        // the tolerance above and still show the frame before.
        EXPECT_EQ(vm.frameIndexForTime(vm.currentTime()), vm.frameIndexForTime(c.expected)) << c.why;
    }

    // A drag scrubs, past the edges too, and the release seeks once more.
    sendMouse(view, QEvent::MouseButtonPress, QPoint(700, 60), Qt::LeftButton);
    // Frame 210 is 60 frames from the turn at 150 and 89 from the last one, so the press seeks to
    // its own time.
    EXPECT_NEAR(vm.currentTime(), 7.0, 1e-9);
    sendMouse(view, QEvent::MouseMove, QPoint(-50, 60), Qt::LeftButton);
    // Left of the edge the position is held at 0, so the comparison can be exact.
    EXPECT_EQ(vm.currentTime(), 0.0);
    sendMouse(view, QEvent::MouseMove, QPoint(1200, 60), Qt::LeftButton);
    // Past the right edge the position is held at the end, and the last frame takes it: the
    // playhead stays on a frame that exists and not at 10.0 s, one beyond.
    EXPECT_EQ(vm.frameIndexForTime(vm.currentTime()), 299);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(650, 60), Qt::NoButton);
    // The release counts with its own position, 650, and not that of the last move. Frame 195 is
    // 45 frames from the turn at 150, so nothing snaps.
    EXPECT_NEAR(vm.currentTime(), 6.5, 1e-9);
    // Moving without a button held does nothing.
    sendMouse(view, QEvent::MouseMove, QPoint(100, 60), Qt::NoButton);
    EXPECT_NEAR(vm.currentTime(), 6.5, 1e-9);
}

TEST_F(Panels, SnappingFollowsPageChangesNotGaps) {
    VideoEditorViewModel vm;
    for (int i = 0; i < 3; ++i)
        addPage(vm, solidPage(QSize(40, 30), Qt::gray));
    fakeAudio(vm, 10.0);
    // The timeline is page 2, a gap, page 2 again, a gap, page 1 and then nothing. Turns are where
    // the page differs from the last one assigned, however many empty frames lie between.
    assignPages(vm, 0, 99, 2);
    assignPages(vm, 150, 199, 2); // the same page after a gap: no turn at 150
    assignPages(vm, 240, 260, 1);
    WaveformView view(vm);

    // Frame 153 is the telling case: it is 3 frames from the end of the gap and would jump to 5.0
    // if a gap counted as a turn. Frame 225 is 15 from the real turn at 240, which is 8.0 s.
    const struct {
        double time;
        double expected;
        const char *why;
    } cases[] = {
        {5.1, 5.1, "frame 153: page 2 goes on after the gap, no turn within reach"},
        {7.5, 8.0, "frame 225: the turn to page 1 at 240"},
        {9.5, VideoEditorViewModel::timeForFrame(299),
         "frame 285: unassigned frames make no turn, the last frame is"},
    };
    // Asks the view directly, so it needs neither a size nor to be shown.
    for (const auto &c : cases)
        EXPECT_NEAR(view.snapToPageBoundary(c.time), c.expected, 1e-12) << c.why;
    // An empty timeline leaves the time alone.
    VideoEditorViewModel empty;
    WaveformView emptyView(empty);
    // With no frames there is not even a last one to snap to, so the very same number comes back.
    EXPECT_EQ(emptyView.snapToPageBoundary(4.2), 4.2);
}

// --- Waveform: drawing ----------------------------------------------------------------------------

TEST_F(Panels, BarsTakeTheirPagesColourAndFollowNewAssignments) {
    VideoEditorViewModel vm;
    addPage(vm, solidPage(QSize(40, 30), Qt::red));
    addPage(vm, solidPage(QSize(40, 30), Qt::blue));
    fakeAudio(vm, 10.0);
    // Frames 150 to 224 stay without a page for now, in the middle of the strip. Page 1 is added
    // to them later in the test.
    assignPages(vm, 0, 149, 0);
    assignPages(vm, 225, 299, 1);
    // Puts the playhead at x 900, clear of the places where the bars are sampled at first.
    vm.seekTo(9.0);
    WaveformView view(vm);
    view.resize(1000, 120);
    view.show();

    const QColor grey = QColor::fromRgbF(0.18f, 0.18f, 0.18f);
    const QColor accent = namedcolors::accent();
    // Page colours have alpha and are drawn over the strip's grey, so the expected pixel is the
    // blend. Reading the optional is fine for these two frames because both have a page.
    const QColor page0 = over(*vm.colorForFrame(0), grey);
    const QColor page1 = over(*vm.colorForFrame(225), grey);
    // Should the two pages look alike, the checks below could not tell a bar of one from a bar of
    // the other.
    ASSERT_FALSE(near(page0, page1));
    // The ruler takes the top 26 pixels and the bars share the other 94, so their middle is 26 +
    // 47 = 73. Bars grow from this line both ways, so it is covered wherever there is sound.
    const int midLine = 26 + (120 - 26) / 2;

    QImage picture = view.grab().toImage();
    keepPicture(picture, QStringLiteral("waveform-pages.png"));
    // At 0.3 of a frame per pixel, x 200 is frame 60, x 600 is frame 180 and x 850 is frame 255:
    // first page, no page, second page.
    EXPECT_TRUE(colorNear(picture.pixelColor(200, midLine), page0));
    EXPECT_TRUE(colorNear(picture.pixelColor(600, midLine), accent)) << "an unassigned frame";
    EXPECT_TRUE(colorNear(picture.pixelColor(850, midLine), page1));
    // A bar of value 1 is 75.2 high around the middle line; above it the strip's grey.
    EXPECT_TRUE(colorNear(picture.pixelColor(200, 37), page0));
    // 75.2 is 0.8 of the 94 below the ruler. Half of it above the middle puts the top of the bar
    // at 73 - 37.6 = 35.4, between the two sampled rows 37 and 33.
    EXPECT_TRUE(colorNear(picture.pixelColor(200, 33), grey));
    // The playhead at 9 s.
    EXPECT_TRUE(colorNear(picture.pixelColor(900, midLine), QColor(255, 59, 48)));
    EXPECT_TRUE(colorNear(picture.pixelColor(900, 20), grey)) << "the playhead leaves the ruler alone";

    // Recording more page turns recolours the bars on the next change.
    assignPages(vm, 150, 224, 1);
    // Does two things: it is the change on which the view looks at the frames again, and it takes
    // the playhead from x 900 to x 100, which uncovers the bar there.
    vm.seekTo(1.0);
    picture = view.grab().toImage();
    EXPECT_TRUE(colorNear(picture.pixelColor(600, midLine), page1));
    EXPECT_TRUE(colorNear(picture.pixelColor(900, midLine), page1)) << "the playhead moved away";
}

TEST(WaveformRuler, IntervalsAndLabels) {
    // In pixels, the expected intervals are about 167, 83, 83, 60 and 83 apart on a strip of 1000.
    // Most are round numbers of seconds; 72 is the exact value that gives 60 pixels for a duration
    // of 1200.
    const struct {
        double width, duration, interval;
    } intervals[] = {
        {1000, 180, 30}, {1000, 60, 5}, {1000, 12, 1}, {1000, 1200, 72}, {1000, 3, 0.25},
    };
    for (const auto &c : intervals)
        EXPECT_NEAR(WaveformView::rulerInterval(c.width, c.duration), c.interval, 1e-9) << c.duration;
    // Labels round to the nearest second, with a half going up: 0.5 reads 00:01 and 0.49 reads
    // 00:00. Minutes go on past 59, so an hour is 60:00.
    const struct {
        double seconds;
        const char *label;
    } labels[] = {{0, "00:00"},  {0.5, "00:01"},  {0.49, "00:00"},
                  {72, "01:12"}, {1152, "19:12"}, {3600, "60:00"}};
    for (const auto &c : labels)
        EXPECT_EQ(WaveformView::rulerLabel(c.seconds), QString::fromUtf8(c.label)) << c.seconds;
}

// The last label of a 101 s recording (109 s with its silences) in the editor's strip at 1920 × 1080
// fell under the settings button in the corner and showed cut; a label is drawn whole or not at all.
TEST_F(Panels, NoRulerLabelLiesUnderTheSettingsButtonOrPastTheEdge) {
    // Where the last labels fall depends on the width, so several are tried, each with a new view.
    for (const int width : {1549, 1600, 1000}) {
        SCOPED_TRACE(width);
        VideoEditorViewModel vm;
        WaveformView view(vm);
        view.resize(width, 120);
        view.show();
        fakeAudio(vm, 109.0, 0.05f); // low bars, well below the labels
        testsupport::drainEvents();
        auto *button = view.findChild<QToolButton *>(QStringLiteral("audioSettingsButton"));
        ASSERT_TRUE(button && button->isVisible());
        // Read while the button still stands in its corner, as the place is needed after it is
        // hidden.
        const QRect covered = button->geometry();
        button->hide(); // to see what the ruler drew under it
        const QImage picture = view.grab().toImage();
        // Counts light pixels in the rows of the labels, 13 to 25. The strip's grey is about 46 of
        // 255, well under the limit of 120, so the background does not count.
        const auto labelPixelsIn = [&](int from, int to) {
            int count = 0;
            for (int y = 13; y < 26; ++y)
                for (int x = std::max(0, from); x < std::min(to, picture.width()); ++x)
                    count += qGray(picture.pixel(x, y)) > 120;
            return count;
        };
        // Shows that the measure does see labels. Without it, a ruler that draws no text would
        // pass the next check.
        EXPECT_GT(labelPixelsIn(0, 40), 0) << "the first label is drawn";
        // Starts two pixels left of the button and goes to the right edge, so a label that reaches
        // under the button, or begins beside it and is cut by the edge, is found.
        EXPECT_EQ(labelPixelsIn(covered.left() - 2, width), 0);
    }
}

TEST_F(Panels, ALoadedRecordingShowsItsSoundBetweenTheSilences) {
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    testsupport::writeSineWav(wav, 1.0);
    VideoEditorViewModel vm; // 3 s of silence before, 5 s after: 9 s in all
    WaveformView view(vm);
    // Nine seconds on 900 pixels make 100 pixels a second, so x can be read as time below.
    view.resize(900, 120);
    view.show();
    vm.loadAudio(wav);
    // Loading runs in the background, so the longer limit leaves room for a slow machine.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm.isLoadingAudio(); }, 10000));
    ASSERT_EQ(vm.waveformData().size(), 500);
    testsupport::drainEvents();

    const QImage picture = view.grab().toImage();
    keepPicture(picture, QStringLiteral("waveform-loaded.png"));
    const QColor grey = QColor::fromRgbF(0.18f, 0.18f, 0.18f);
    const QColor accent = namedcolors::accent();
    // The same middle line as for the other strips of this height: 26 for the ruler and half of
    // the remaining 94.
    const int midLine = 73;
    // The tone lasts from second 3 to second 4, x 300 to 400. Without pages its bars have the
    // accent colour. The silences at 1.5 s and 7 s have no height, so the grey shows even on the
    // middle line.
    EXPECT_TRUE(colorNear(picture.pixelColor(350, midLine), accent)) << "the tone, 3.5 s in";
    EXPECT_TRUE(colorNear(picture.pixelColor(150, midLine), grey)) << "the start silence";
    EXPECT_TRUE(colorNear(picture.pixelColor(700, midLine), grey)) << "the end silence";
    // The ruler's ticks: 100 px a second, one a second, the first at the left edge.
    EXPECT_FALSE(near(picture.pixelColor(300, 5), grey, 8));
    // Halfway between two ticks; together with the check above it this rules out a ruler drawn as
    // one solid band.
    EXPECT_TRUE(colorNear(picture.pixelColor(350, 5), grey));
    EXPECT_TRUE(view.findChild<QToolButton *>(QStringLiteral("audioSettingsButton"))->isVisible());
}

// --- Waveform: getting audio in -------------------------------------------------------------------

TEST_F(Panels, DropZoneTakesTheFirstWavMp3OrM4aFile) {
    // The ending decides, in either case of letters. Of several files the first that fits is
    // taken, not the first in the list, so a text file ahead of an mp3 does no harm.
    const struct {
        QStringList names;
        QString loaded; // empty: no load
    } drops[] = {
        {{"a.wav"}, "a.wav"},          {{"B.WAV"}, "B.WAV"}, {{"notes.txt", "c.mp3"}, "c.mp3"},
        {{"d.m4a", "e.wav"}, "d.m4a"}, {{"f.aiff"}, ""},     {{"g.txt", "h.flac"}, ""},
    };
    for (const auto &drop : drops) {
        VideoEditorViewModel vm;
        WaveformView view(vm);
        view.resize(800, 120);
        view.show();
        QMimeData mime;
        QList<QUrl> urls;
        // None of these files exist. What is checked is which one the strip picks, and that is
        // known before a load could fail.
        for (const QString &name : drop.names)
            urls.append(QUrl::fromLocalFile(dir.filePath(name)));
        mime.setUrls(urls);

        QDragEnterEvent enter(QPoint(100, 60), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        // Accepted whatever the files are: the choice is made at the drop, so even the rows that
        // load nothing get the highlighted face.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(view.isDraggingOver());
        if (drop.names.size() == 1)
            keepPicture(view.grab().toImage(), QStringLiteral("waveform-drag.png"));
        QDropEvent dropEvent(QPointF(100, 60), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &dropEvent);
        EXPECT_TRUE(dropEvent.isAccepted()) << "a drop always counts as taken";
        // The highlight must go after an unusable drop too, or the strip would stay lit with
        // nothing over it.
        EXPECT_FALSE(view.isDraggingOver());
        testsupport::drainEvents();
        // The original URL is set as soon as a load is asked for, so it names the chosen file
        // although the file cannot be read.
        if (drop.loaded.isEmpty())
            EXPECT_FALSE(vm.originalAudioURL().has_value()) << drop.names.join(',').toStdString();
        else
            EXPECT_EQ(vm.originalAudioURL(), dir.filePath(drop.loaded)) << drop.names.join(',').toStdString();
        // The view model ends with this pass of the loop, so the load it started is brought to its
        // end first, together with what it posted.
        platform::waitForBackgroundWork();
        testsupport::drainEvents();
    }

    // Once a waveform is shown the strip takes no more drops.
    VideoEditorViewModel vm;
    fakeAudio(vm, 10.0);
    WaveformView view(vm);
    view.show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("late.wav")))});
    QDragEnterEvent enter(QPoint(100, 60), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(view.isDraggingOver());
}

TEST_F(Panels, ClickOnTheDropZoneAsksForAnAudioFile) {
    VideoEditorViewModel vm;
    // With no answer scripted, a panel is recorded and then counts as cancelled.
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    vm.setDialogs(dialogs);
    WaveformView view(vm);
    view.resize(800, 120);
    view.show();
    keepPicture(view.grab().toImage(), QStringLiteral("waveform-empty.png"));

    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(400, 60)); // cancelled
    ASSERT_EQ(dialogs->openPanels.size(), 1);
    EXPECT_EQ(dialogs->openPanels[0].message, QStringLiteral("Válassz egy hangfájlt"));
    EXPECT_FALSE(dialogs->openPanels[0].allowsMultipleSelection);
    // The first group offers every ending the panel takes; the three after it narrow the list to
    // one format. The order is compared too, as the first group is the one offered first.
    const QList<platform::FileType> types = {
        {"Hangfájl",
         {"wav", "mp3", "m4a", "aac", "aif", "aiff", "aifc", "caf", "flac", "ogg", "oga", "opus", "wma",
          "mp2", "ac3"}},
        {"WAV", {"wav"}},
        {"MP3", {"mp3"}},
        {"MPEG-4-hang", {"m4a"}},
    };
    EXPECT_EQ(dialogs->openPanels[0].types, types);
    testsupport::drainEvents();
    EXPECT_FALSE(vm.originalAudioURL().has_value());

    const QString chosen = dir.filePath(QStringLiteral("chosen.aiff")); // the panel takes any audio
    // Answers are queued, and the next panel takes this one.
    dialogs->openAnswers.push_back({chosen});
    // A point near the corner this time: the whole empty strip reacts, not just its middle.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    testsupport::drainEvents();
    // An aiff file is taken here although the strip refuses it as a drop.
    EXPECT_EQ(vm.originalAudioURL(), chosen);
}

// A recording that arrives while the panel is open (dropped, or a project's) stays: the panel was
// asked for the empty face, which is gone by the time it is confirmed.
TEST_F(Panels, AnAudioPanelConfirmedOverARecordingThatArrivedMeanwhileLoadsNothing) {
    VideoEditorViewModel vm;
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    // Keeps a panel open until answerOpenPanel() is called, which gives the test time to change
    // the editor in between.
    dialogs->holdPanels = true;
    vm.setDialogs(dialogs);
    WaveformView view(vm);
    view.resize(800, 120);
    view.show();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(400, 60));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(400, 60));
    // The second click came while the first panel was open and must not open another.
    ASSERT_EQ(dialogs->openPanelCount(), 1);

    // Ends the empty face the panel was opened for: the strip has a waveform now, and the next
    // line adds the URL that must survive.
    fakeAudio(vm, 10.0);
    vm.setOriginalAudioURL(dir.filePath(QStringLiteral("dropped.wav")));
    // A capture of its own from this point on, so that the count at the end covers the answer
    // alone.
    platform::LogCapture log;
    ASSERT_TRUE(dialogs->answerOpenPanel({dir.filePath(QStringLiteral("chosen.wav"))}));
    testsupport::drainEvents();
    EXPECT_EQ(vm.originalAudioURL(), dir.filePath(QStringLiteral("dropped.wav")));
    // The waveform is untouched as well, so the late answer did not clear it before giving up.
    EXPECT_EQ(vm.waveformData().size(), 500);
    EXPECT_EQ(log.linesStartingWith("[Audio] Már van betöltött audio").size(), 1);
}

TEST_F(Panels, ProgressBarShowsWhileLoadingOverAWaveform) {
    VideoEditorViewModel vm;
    WaveformView view(vm);
    view.resize(800, 120);
    view.show();
    auto *bar = view.findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);

    // Loading alone is not enough to show the bar: it also needs a waveform, which this editor
    // does not have yet.
    vm.setIsLoadingAudio(true);
    vm.setLoadingProgress(0.1);
    testsupport::drainEvents();
    EXPECT_FALSE(bar->isVisible()) << "the empty face shows no progress";

    fakeAudio(vm, 10.0, 0.5f);
    vm.setLoadingProgress(0.5);
    testsupport::drainEvents();
    EXPECT_TRUE(bar->isVisible());
    // Half of the bar's own maximum, so the test does not depend on the scale it uses.
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    EXPECT_GT(bar->geometry().top(), 0);
    EXPECT_LT(bar->geometry().bottom(), 26) << "at the top edge";
    keepPicture(view.grab().toImage(), QStringLiteral("waveform-loading.png"));

    // A press under the bar still seeks.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(400, bar->geometry().center().y()));
    // x 400 of 800 is half of 10 s. No pages are assigned and both ends are far off, so nothing
    // snaps and the time is exactly the pointer's.
    EXPECT_NEAR(vm.currentTime(), 5.0, 1e-9);

    vm.setLoadingProgress(1.0);
    vm.setIsLoadingAudio(false);
    testsupport::drainEvents();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(Panels, SettingsButtonAsksForTheAudioSettings) {
    VideoEditorViewModel vm;
    WaveformView view(vm);
    view.resize(800, 120);
    view.show();
    auto *button = view.findChild<QToolButton *>(QStringLiteral("audioSettingsButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible()) << "not on the empty face";

    fakeAudio(vm, 10.0);
    testsupport::drainEvents();
    ASSERT_TRUE(button->isVisible());
    // QRect::right() is the last pixel inside, hence the extra 1: with a margin of 8 on a strip of
    // 800 it is 791.
    EXPECT_EQ(button->geometry().right(), 800 - 8 - 1) << "top-right corner, 8 in";
    EXPECT_EQ(button->geometry().top(), 8);
    // Had the click gone through to the strip, the playhead would have moved to nearly the end of
    // the 10 s.
    const double before = vm.currentTime();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(vm.showAudioSettings());
    EXPECT_EQ(vm.currentTime(), before) << "the button's click does not seek";

    // The sheet is open exactly while the editor asks for it, however it is closed.
    const auto openSheet = [&]() -> AudioSettingsSheet * {
        // Goes by visibility because a closed sheet can remain a child of the view for a while;
        // looking for any sheet would still find that one.
        for (AudioSettingsSheet *sheet : view.findChildren<AudioSettingsSheet *>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    };
    // The flag is set at once, but the sheet may open through the event loop, so the test waits
    // for it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return openSheet() != nullptr; }));
    // Escape is no way out: the sheet closes only through its own controls.
    QTest::keyClick(openSheet(), Qt::Key_Escape);
    testsupport::drainEvents();
    ASSERT_NE(openSheet(), nullptr);
    // The same key sent to a slider: a key the slider does not use travels up to the sheet, which
    // must withstand it on this way too.
    QTest::keyClick(openSheet()->findChild<QSlider *>(), Qt::Key_Escape);
    testsupport::drainEvents();
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_TRUE(vm.showAudioSettings());
    openSheet()->reject();
    // Checked with no events drained in between: closing the sheet itself must reset the flag at
    // once. If it lagged behind, the request to open again below could be lost.
    EXPECT_FALSE(vm.showAudioSettings());
    EXPECT_EQ(openSheet(), nullptr);

    vm.setShowAudioSettings(true); // at once, before the closed sheet is gone
    // The new request comes with no pause after the close, so what is left of the old sheet must
    // not keep a new one from opening.
    ASSERT_TRUE(testsupport::waitUntil([&] { return openSheet() != nullptr; }));
    // The other direction: here the editor withdraws the request and the sheet has to follow.
    vm.setShowAudioSettings(false);
    EXPECT_TRUE(testsupport::waitUntil([&] { return openSheet() == nullptr; }));
    EXPECT_FALSE(vm.showAudioSettings());
}
