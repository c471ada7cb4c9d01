#include "model/TimelineCopy.h"
#include "model/VideoEditorViewModel.h"
#include "platform/Log.h"
#include "render/ExportRecipes.h"
#include "render/PicturePainter.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace {
PageImagePtr solidPage(QColor color, QSize size = QSize(64, 36)) {
    return PageImage::fromImage(testsupport::makeImage(size, color));
}

// A page with detail at every scale (stripes, a gradient, a translucent corner), so that a wrong
// resampling or a stale scaled copy shows in the pixels.
PageImagePtr patternPage(QSize size, int seed) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int stripe = ((x / (2 + seed)) + (y / 3)) % 2 ? 255 : 0;
            const int alpha = x < size.width() / 8 && y < size.height() / 8 ? 128 : 255;
            image.setPixel(x, y, qRgba(stripe, (x * 255) / size.width(), (y * 97 + seed * 40) % 256, alpha));
        }
    return PageImage::fromImage(image);
}

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

QRgb mix(std::initializer_list<std::pair<double, QColor>> parts) {
    double r = 0, g = 0, b = 0;
    for (const auto &[w, c] : parts) {
        r += w * c.red();
        g += w * c.green();
        b += w * c.blue();
    }
    return qRgb(int(std::lround(r)), int(std::lround(g)), int(std::lround(b)));
}

bool isSolid(const QImage &image, QColor color) {
    const QImage expected = testsupport::makeImage(image.size(), color).convertToFormat(image.format());
    return image == expected;
}

// What the export draws for output frame j: the copy of the timeline taken at the confirm, the
// frame's recipe read from it, and the painter the scheduler's encoders paint with, at the canvas.
std::optional<QImage> exportPicture(const Frames &frames, const ExportRenderSettings &settings,
                                    qint64 outputFrame) {
    const std::optional<FrameRecipe> recipe = outputFrameRecipe(TimelineCopy(frames), settings, outputFrame);
    if (!recipe)
        return std::nullopt;
    PicturePainter painter;
    std::optional<PicturePainter::Painted> painted = painter.paint(*recipe, settings.size);
    if (!painted)
        return std::nullopt;
    return std::move(painted->image);
}
} // namespace

TEST(ExportFrame, FillPageAndRowsCountedFromTheBottom) {
    for (const VideoFormat format : VideoFormat::allCases) {
        VideoEditorViewModel vm;
        const QSizeF canvas = format.size();
        const int w = int(canvas.width()), h = int(canvas.height());
        const auto &frames = vm.getFrameManager();
        frames->ensureFrameCount(1.0, 30);
        vm.updateFillColor(QColor(10, 20, 30));
        vm.setTransitionDuration(0.0); // every frame here is a page turn
        const PageImagePtr red = solidPage(Qt::red);
        frames->getFrame(1)->assignPage(red, Placement{0, 0, w, 1}, 0);     // one row at y = 0
        frames->getFrame(2)->assignPage(red, Placement{0, 1, w, h - 1}, 0); // all but the bottom row
        frames->getFrame(3)->assignPage(red, Placement{260, 0, w - 520, h}, 0);
        frames->getFrame(4)->assignPage(red, Placement{-100, -50, 300, 200}, 0); // cut off at the corner
        frames->getFrame(5)->assignPage(red, Placement{10, 10, 0, 100}, 0);      // no area: nothing drawn
        frames->getFrame(6)->assignPage(red, Placement{10, 10, 100, -100}, 0);
        frames->getFrame(7)->assignPage(red, Placement{-2'000'000'000, 0, 4'000'000'000, 1'000'000}, 0);

        // The editor's picture of timeline frame i, and the export's of output frame i at 30 fps.
        const ExportRenderSettings settings{canvas.toSize(), 0.0, 30};
        for (const bool onExportPath : {false, true}) {
            SCOPED_TRACE(onExportPath ? "export" : "editor");
            const auto draw = [&](qint64 i) {
                return onExportPath ? exportPicture(*frames, settings, i)
                                    : vm.createSimplePixelBuffer(i, canvas);
            };
            std::vector<QImage> pictures;
            for (qint64 i = 0; i < 8; ++i) {
                std::optional<QImage> picture = draw(i);
                ASSERT_TRUE(picture) << "frame " << i;
                pictures.push_back(std::move(*picture));
            }
            const QImage &plain = pictures[0];
            ASSERT_EQ(plain.size(), QSize(w, h));
            ASSERT_EQ(plain.format(), QImage::Format_ARGB32_Premultiplied);
            // Blue, green, red, alpha in memory.
            const uchar *bytes = plain.constBits();
            EXPECT_EQ((std::array{bytes[0], bytes[1], bytes[2], bytes[3]}),
                      (std::array<uchar, 4>{30, 20, 10, 255}));
            EXPECT_TRUE(isSolid(plain, QColor(10, 20, 30))) << "an unassigned frame is the fill colour";

            const QImage &row = pictures[1];
            EXPECT_EQ(row.pixel(w / 2, h - 1), qRgb(255, 0, 0)) << format.rawValue().toStdString();
            EXPECT_EQ(row.pixel(w / 2, h - 2), qRgb(10, 20, 30));
            const QImage &raised = pictures[2];
            EXPECT_EQ(raised.pixel(w / 2, h - 1), qRgb(10, 20, 30));
            EXPECT_EQ(raised.pixel(w / 2, 0), qRgb(255, 0, 0));
            const QImage &margins = pictures[3];
            EXPECT_EQ(margins.pixel(259, h / 2), qRgb(10, 20, 30));
            EXPECT_EQ(margins.pixel(260, h / 2), qRgb(255, 0, 0));
            EXPECT_EQ(margins.pixel(w - 261, h / 2), qRgb(255, 0, 0));
            EXPECT_EQ(margins.pixel(w - 260, h / 2), qRgb(10, 20, 30));
            const QImage &corner = pictures[4];
            EXPECT_EQ(corner.pixel(0, h - 1), qRgb(255, 0, 0));
            EXPECT_EQ(corner.pixel(199, h - 150), qRgb(255, 0, 0));
            EXPECT_EQ(corner.pixel(200, h - 1), qRgb(10, 20, 30));
            EXPECT_EQ(corner.pixel(0, h - 151), qRgb(10, 20, 30));
            EXPECT_TRUE(isSolid(pictures[5], QColor(10, 20, 30)));
            EXPECT_TRUE(isSolid(pictures[6], QColor(10, 20, 30)));
            EXPECT_TRUE(isSolid(pictures[7], Qt::red)) << "a huge page covers the picture";
        }
    }
}

TEST(ExportFrame, CrossFadeComposesOverTheFill) {
    VideoEditorViewModel vm;
    const auto &frames = vm.getFrameManager();
    frames->ensureFrameCount(1.0, 30);
    const QColor fill(0, 200, 0), previous(220, 0, 0), current(0, 0, 240);
    vm.updateFillColor(fill);
    const PageImagePtr prevPage = solidPage(previous), curPage = solidPage(current);
    const Placement full{0, 0, 1920, 1080};
    for (qint64 i = 4; i < 10; ++i)
        frames->getFrame(i)->assignPage(prevPage, full, 0);
    for (qint64 i = 10; i < 20; ++i)
        frames->getFrame(i)->assignPage(curPage, full, 1);
    vm.setTransitionDuration(0.1);
    vm.setExportFPS(24); // n = 2: half, then plain

    // The editor fades over timeline frames, the export over output frames: at 24 fps output frame
    // j shows timeline frame floor(j × 1.25), so page 1 first shows at output frame 8 (timeline
    // frame 10, after output frame 7 on timeline frame 8) and page 0 at output frame 4 (timeline
    // frame 5, after output frame 3 on the unassigned timeline frame 3).
    const struct {
        bool onExportPath;
        qint64 half, last, fadeIn;
    } paths[] = {{false, 10, 11, 4}, {true, 8, 9, 4}};
    for (const auto &path : paths) {
        SCOPED_TRACE(path.onExportPath ? "export" : "editor");
        const auto draw = [&](qint64 i) {
            return path.onExportPath ? exportPicture(*frames, ExportRenderSettings::from(vm), i)
                                     : vm.createSimplePixelBuffer(i, vm.videoSize());
        };
        for (qint64 i = 4; i < 10; ++i)
            frames->getFrame(i)->assignPage(prevPage, full, 0);
        frames->getFrame(10)->assignPage(curPage, full, 1);

        const std::optional<QImage> half = draw(path.half);
        ASSERT_TRUE(half);
        EXPECT_LE(
            channelDistance(half->pixel(960, 540), mix({{0.5, current}, {0.25, previous}, {0.25, fill}})), 2);
        EXPECT_EQ(qAlpha(half->pixel(960, 540)), 255);
        const std::optional<QImage> last = draw(path.last);
        ASSERT_TRUE(last);
        EXPECT_TRUE(isSolid(*last, current)) << "blend 1 is a plain frame";
        // After the unassigned start the first page fades in from the fill colour.
        const std::optional<QImage> fadeIn = draw(path.fadeIn);
        ASSERT_TRUE(fadeIn);
        EXPECT_LE(channelDistance(fadeIn->pixel(960, 540), mix({{0.5, previous}, {0.5, fill}})), 2);

        // Where only the new page covers the picture it shows at its own opacity over the fill.
        frames->getFrame(10)->assignPage(curPage, Placement{0, 0, 960, 1080}, 1);
        for (qint64 i = 4; i < 10; ++i)
            frames->getFrame(i)->assignPage(prevPage, Placement{960, 0, 960, 1080}, 0);
        const std::optional<QImage> split = draw(path.half);
        ASSERT_TRUE(split);
        EXPECT_LE(channelDistance(split->pixel(100, 540), mix({{0.5, current}, {0.5, fill}})), 2);
        EXPECT_LE(channelDistance(split->pixel(1800, 540), mix({{0.5, previous}, {0.5, fill}})), 2);
    }
}

TEST(ExportFrame, MissingFramesAndUnusableSizes) {
    platform::LogCapture log;
    VideoEditorViewModel vm;
    EXPECT_FALSE(vm.createSimplePixelBuffer(0, vm.videoSize()));
    EXPECT_EQ(log.lines(), QStringList{"[Export] ERROR: getFrame(0) returned nil!"});

    vm.getFrameManager()->ensureFrameCount(1.0, 30);
    log.clear();
    EXPECT_FALSE(vm.createSimplePixelBuffer(30, vm.videoSize()));
    EXPECT_FALSE(vm.createSimplePixelBuffer(-1, vm.videoSize()));
    EXPECT_TRUE(log.lines().isEmpty());

    for (const QSizeF bad :
         {QSizeF(0, 1080), QSizeF(1920, -5), QSizeF(std::nan(""), 1080), QSizeF(1e12, 1e12)})
        EXPECT_FALSE(vm.createSimplePixelBuffer(1, bad));
    EXPECT_EQ(log.linesStartingWith("[Export] ERROR: CVPixelBufferCreate failed with status ").size(), 4);
    const std::optional<QImage> truncated = vm.createSimplePixelBuffer(1, QSizeF(320.9, 240.2));
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->size(), QSize(320, 240)) << "sides truncated";

    // The export's path: an empty timeline's copy has no frame 0, and says so once.
    const TimelineCopy empty{Frames()};
    log.clear();
    EXPECT_FALSE(outputFrameRecipe(empty, ExportRenderSettings{}, 0));
    EXPECT_EQ(log.lines(), QStringList{"[Export] ERROR: getFrame(0) returned nil!"});
    log.clear();
    EXPECT_FALSE(outputFrameRecipe(empty, ExportRenderSettings{}, 1));
    EXPECT_FALSE(outputFrameRecipe(empty, ExportRenderSettings{}, -1));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(outputFrameCountFor(empty.frameCount(), 30), 0) << "the export asks for no frame at all";

    // Past the end of a copy: none, and no line.
    const TimelineCopy copy(*vm.getFrameManager());
    EXPECT_FALSE(outputFrameRecipe(copy, ExportRenderSettings{}, 30));
    EXPECT_TRUE(log.lines().isEmpty());
    // A picture the export's painter cannot make.
    const std::optional<FrameRecipe> recipe = outputFrameRecipe(copy, ExportRenderSettings{}, 1);
    ASSERT_TRUE(recipe);
    PicturePainter painter;
    log.clear();
    EXPECT_FALSE(painter.paint(*recipe, QSize(0, 1080)));
    EXPECT_EQ(log.lines(), QStringList{"[Export] ERROR: pixelBuffer is nil after create"});
}

// A short timeline like a real one: silence, then three pages of different sizes with turns and
// fades, one page shown twice, a stretch with its own rectangle. Drawn on a small canvas: the
// comparison holds at any size and stays quick.
constexpr QSize kSmallCanvas(480, 270);
constexpr QRgb kCream = qRgb(250, 245, 230);

// The runs of that timeline: timeline frames [from, to) on a page; the frames before the first are
// unassigned.
struct Run {
    qint64 from, to, page;
};
constexpr Run kRuns[] = {{12, 40, 0}, {40, 44, 1}, {44, 80, 2}, {80, 100, 0}, {100, 120, 1}};

std::shared_ptr<Frames> recordedTimeline(const std::vector<PageImagePtr> &pages) {
    auto frames = std::make_shared<Frames>();
    frames->ensureFrameCount(4.0, 30);
    frames->setFillColorForAllFrames(QColor(kCream));
    for (const Run &r : kRuns) {
        const PageImagePtr &page = pages[size_t(r.page)];
        for (qint64 i = r.from; i < r.to; ++i)
            frames->getFrame(i)->assignPage(page, computePlacementRect(page->size, QSizeF(kSmallCanvas)),
                                            r.page);
    }
    for (qint64 i = 60; i < 70; ++i)
        frames->getFrame(i)->setPlacement(Placement{25, 12, 150, 100});
    return frames;
}

std::vector<PageImagePtr> threePages() {
    return {patternPage(QSize(620, 877), 0), patternPage(QSize(1500, 700), 1),
            patternPage(QSize(300, 300), 2)};
}

// What output frame j of that timeline shows at `fps` with fades of 0.5 s, told from the runs above
// rather than by walking the timeline: the timeline frame under its time, floor(j × 30 / fps); the
// first output frame showing that frame's run, ceil(from × fps / 30); and the fade of
// n = trunc(0.5 × fps) output frames from there over the timeline frame the output frame before shows.
FrameRecipe expectedRecipe(const Frames &frames, int fps, qint64 j) {
    const auto layer = [](const FrameValues &values, double opacity) -> std::optional<FrameLayer> {
        if (!values.bgImage)
            return std::nullopt;
        return FrameLayer{values.bgImage, values.placement(), opacity};
    };
    const qint64 t = j * 30 / fps;
    const FrameValues shown = frames.getFrame(t)->values();
    FrameRecipe recipe{shown.bgColor, std::nullopt, layer(shown, 1.0)};
    const Run *run = std::find_if(std::begin(kRuns), std::end(kRuns),
                                  [&](const Run &r) { return r.from <= t && t < r.to; });
    if (run == std::end(kRuns))
        return recipe; // the unassigned start
    const qint64 firstShown = (run->from * fps + 29) / 30;
    const qint64 n = qint64(0.5 * fps);
    const qint64 k = j - firstShown;
    if (k + 1 >= n)
        return recipe; // the fade's last frame (blend 1) and those after it are plain
    const double blend = double(k + 1) / double(n);
    recipe.under = layer(frames.getFrame((firstShown - 1) * 30 / fps)->values(), 1.0 - blend);
    recipe.over = layer(shown, blend);
    return recipe;
}

TEST(ExportFrame, TheExportDrawsEveryOutputFrameOfItsCopyAsTheTimelineShowsIt) {
    const std::vector<PageImagePtr> pages = threePages();
    const auto frames = recordedTimeline(pages);
    // The copy the export takes at the confirm.
    const TimelineCopy copy(*frames);

    // The editor's own drawing, on the same frames.
    VideoEditorViewModel vm;
    vm.getFrameManager()->ensureFrameCount(4.0, 30);
    for (qint64 i = 0; i < frames->getFrameCount(); ++i)
        vm.getFrameManager()->getFrame(i)->setValues(frames->getFrame(i)->values());

    // At 30 fps, with fades of 15 frames: repeats are the unassigned start and the frames from the
    // 16th of each run on, except where the rectangle changes (60 and 70).
    std::set<qint64> repeats30;
    for (const auto &[from, to] : std::vector<std::pair<qint64, qint64>>{
             {1, 12}, {27, 40}, {59, 60}, {61, 70}, {71, 80}, {95, 100}, {115, 120}})
        for (qint64 j = from; j < to; ++j)
            repeats30.insert(j);

    platform::LogCapture log;
    for (const auto &[fps, expectedCount] : {std::pair{24, 96}, {30, 120}, {60, 240}}) {
        SCOPED_TRACE(testing::Message() << fps << " fps");
        const ExportRenderSettings settings{kSmallCanvas, 0.5, fps};
        const qint64 count = outputFrameCountFor(copy.frameCount(), fps);
        ASSERT_EQ(count, expectedCount);
        EXPECT_FALSE(outputFrameRecipe(copy, settings, count)) << "past the movie";
        // The movie ends with the timeline: its last frame is on the timeline, the next would not be.
        EXPECT_LT(timelineFrameForOutputFrame(count - 1, fps), 120);
        EXPECT_GE(timelineFrameForOutputFrame(count, fps), 120);

        PicturePainter painter;   // as each of the scheduler's encoders paints
        ScaledPages fresh(false); // the independent drawing scales every page afresh
        std::optional<FrameRecipe> previousExpected;
        QImage previousDrawn;
        QImage kept; // a picture still held by the caller: painting the next ones must not touch it
        QImage keptExpected;
        int repeats = 0;
        for (qint64 j = 0; j < count; ++j) {
            SCOPED_TRACE(testing::Message() << "output frame " << j);
            const std::optional<FrameRecipe> recipe = outputFrameRecipe(copy, settings, j);
            ASSERT_TRUE(recipe);
            EXPECT_EQ(timelineFrameForOutputFrame(j, fps), j * 30 / fps);
            const FrameRecipe expected = expectedRecipe(*frames, fps, j);
            EXPECT_TRUE(*recipe == expected);
            const std::optional<PicturePainter::Painted> painted = painter.paint(*recipe, settings.size);
            ASSERT_TRUE(painted);
            const std::optional<QImage> drawn = composeFrame(expected, kSmallCanvas, fresh);
            ASSERT_TRUE(drawn && painted->image == *drawn);
            EXPECT_EQ(painted->identicalToPrevious, previousExpected == expected);
            if (painted->identicalToPrevious) {
                ++repeats;
                EXPECT_TRUE(previousDrawn == *drawn) << "no repeat";
            }
            if (fps == 30) {
                EXPECT_EQ(painted->identicalToPrevious, repeats30.count(j) == 1);
                const std::optional<QImage> simple = vm.createSimplePixelBuffer(j, QSizeF(kSmallCanvas));
                ASSERT_TRUE(simple && *simple == painted->image);
            }
            if (j % 7 == 0) {
                kept = painted->image;
                keptExpected = drawn->copy();
            }
            ASSERT_TRUE(kept == keptExpected) << "a held picture changed";
            previousExpected = expected;
            previousDrawn = *drawn;
        }
        EXPECT_GT(repeats, count / 3);
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST(ExportFrame, TheMovieIsTheConfirmedCopyWhateverTheTimelineDoesAfter) {
    const std::vector<PageImagePtr> pages = threePages();
    const auto frames = recordedTimeline(pages);
    const ExportRenderSettings settings{kSmallCanvas, 0.0, 30};
    const TimelineCopy confirmed(*frames);
    frames->getFrame(32)->setBgColor(Qt::black); // after the confirm
    const TimelineCopy later(*frames);

    PicturePainter painter;
    const auto paint = [&](const TimelineCopy &copy, qint64 j) {
        const std::optional<FrameRecipe> recipe = outputFrameRecipe(copy, settings, j);
        return recipe ? painter.paint(*recipe, settings.size) : std::nullopt;
    };
    const auto before = paint(confirmed, 30);
    ASSERT_TRUE(before);
    const auto next = paint(confirmed, 31);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->identicalToPrevious);
    const auto unchanged = paint(confirmed, 32);
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(unchanged->identicalToPrevious) << "the change came after the confirm";
    EXPECT_EQ(unchanged->image.pixel(0, 0), kCream);
    // A picture of other layers is drawn anew.
    const auto changed = paint(later, 32);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->identicalToPrevious);
    EXPECT_EQ(changed->image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(before->image.pixel(0, 0), kCream) << "a held picture is left alone";
    // A frame past the copy has no picture (the scheduler leaves it out, with its own line). A new
    // stretch's painter forgets the picture before it: its first picture is drawn, not repeated.
    EXPECT_FALSE(paint(confirmed, confirmed.frameCount()));
    painter.forgetPrevious();
    const auto first = paint(later, 32);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->identicalToPrevious);
    EXPECT_TRUE(first->image == changed->image);
}
