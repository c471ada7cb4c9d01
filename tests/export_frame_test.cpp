#include "model/VideoEditorViewModel.h"
#include "platform/Log.h"
#include "render/ExportFrameRenderer.h"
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

        const QImage plain = *vm.createSimplePixelBuffer(0, canvas);
        ASSERT_EQ(plain.size(), QSize(w, h));
        ASSERT_EQ(plain.format(), QImage::Format_ARGB32_Premultiplied);
        // Blue, green, red, alpha in memory.
        const uchar *bytes = plain.constBits();
        EXPECT_EQ((std::array{bytes[0], bytes[1], bytes[2], bytes[3]}),
                  (std::array<uchar, 4>{30, 20, 10, 255}));
        EXPECT_TRUE(isSolid(plain, QColor(10, 20, 30))) << "an unassigned frame is the fill colour";

        const QImage row = *vm.createSimplePixelBuffer(1, canvas);
        EXPECT_EQ(row.pixel(w / 2, h - 1), qRgb(255, 0, 0)) << format.rawValue().toStdString();
        EXPECT_EQ(row.pixel(w / 2, h - 2), qRgb(10, 20, 30));
        const QImage raised = *vm.createSimplePixelBuffer(2, canvas);
        EXPECT_EQ(raised.pixel(w / 2, h - 1), qRgb(10, 20, 30));
        EXPECT_EQ(raised.pixel(w / 2, 0), qRgb(255, 0, 0));
        const QImage margins = *vm.createSimplePixelBuffer(3, canvas);
        EXPECT_EQ(margins.pixel(259, h / 2), qRgb(10, 20, 30));
        EXPECT_EQ(margins.pixel(260, h / 2), qRgb(255, 0, 0));
        EXPECT_EQ(margins.pixel(w - 261, h / 2), qRgb(255, 0, 0));
        EXPECT_EQ(margins.pixel(w - 260, h / 2), qRgb(10, 20, 30));
        const QImage corner = *vm.createSimplePixelBuffer(4, canvas);
        EXPECT_EQ(corner.pixel(0, h - 1), qRgb(255, 0, 0));
        EXPECT_EQ(corner.pixel(199, h - 150), qRgb(255, 0, 0));
        EXPECT_EQ(corner.pixel(200, h - 1), qRgb(10, 20, 30));
        EXPECT_EQ(corner.pixel(0, h - 151), qRgb(10, 20, 30));
        EXPECT_TRUE(isSolid(*vm.createSimplePixelBuffer(5, canvas), QColor(10, 20, 30)));
        EXPECT_TRUE(isSolid(*vm.createSimplePixelBuffer(6, canvas), QColor(10, 20, 30)));
        EXPECT_TRUE(isSolid(*vm.createSimplePixelBuffer(7, canvas), Qt::red))
            << "a huge page covers the picture";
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

    const QImage half = *vm.createSimplePixelBuffer(10, vm.videoSize());
    EXPECT_LE(channelDistance(half.pixel(960, 540), mix({{0.5, current}, {0.25, previous}, {0.25, fill}})),
              2);
    EXPECT_EQ(qAlpha(half.pixel(960, 540)), 255);
    const QImage last = *vm.createSimplePixelBuffer(11, vm.videoSize());
    EXPECT_TRUE(isSolid(last, current)) << "blend 1 is a plain frame";
    // After the unassigned start the first page fades in from the fill colour.
    const QImage fadeIn = *vm.createSimplePixelBuffer(4, vm.videoSize());
    EXPECT_LE(channelDistance(fadeIn.pixel(960, 540), mix({{0.5, previous}, {0.5, fill}})), 2);

    // Where only the new page covers the picture it shows at its own opacity over the fill.
    frames->getFrame(10)->assignPage(curPage, Placement{0, 0, 960, 1080}, 1);
    for (qint64 i = 4; i < 10; ++i)
        frames->getFrame(i)->assignPage(prevPage, Placement{960, 0, 960, 1080}, 0);
    const QImage split = *vm.createSimplePixelBuffer(10, vm.videoSize());
    EXPECT_LE(channelDistance(split.pixel(100, 540), mix({{0.5, current}, {0.5, fill}})), 2);
    EXPECT_LE(channelDistance(split.pixel(1800, 540), mix({{0.5, previous}, {0.5, fill}})), 2);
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
    EXPECT_EQ(vm.createSimplePixelBuffer(1, QSizeF(320.9, 240.2))->size(), QSize(320, 240))
        << "sides truncated";

    ExportFrameRenderer renderer(std::make_shared<Frames>(), ExportRenderSettings{});
    log.clear();
    EXPECT_FALSE(renderer.renderOutputFrame(0));
    EXPECT_EQ(log.lines(), QStringList{"[Export] ERROR: getFrame(0) returned nil!"});
}

// A short timeline like a real one: silence, then three pages of different sizes with turns and
// fades, one page shown twice, a stretch with its own rectangle. Drawn on a small canvas: the
// comparison holds at any size and stays quick.
constexpr QSize kSmallCanvas(480, 270);

std::shared_ptr<Frames> recordedTimeline(const std::vector<PageImagePtr> &pages) {
    auto frames = std::make_shared<Frames>();
    frames->ensureFrameCount(4.0, 30);
    frames->setFillColorForAllFrames(QColor(250, 245, 230));
    const struct {
        qint64 from, to, page;
    } runs[] = {{12, 40, 0}, {40, 44, 1}, {44, 80, 2}, {80, 100, 0}, {100, 120, 1}};
    for (const auto &r : runs) {
        const PageImagePtr &page = pages[size_t(r.page)];
        for (qint64 i = r.from; i < r.to; ++i)
            frames->getFrame(i)->assignPage(page, computePlacementRect(page->size, QSizeF(kSmallCanvas)),
                                            r.page);
    }
    for (qint64 i = 60; i < 70; ++i)
        frames->getFrame(i)->setPlacement(Placement{25, 12, 150, 100});
    return frames;
}

TEST(ExportFrame, ReusedPagesAndPicturesGiveTheFreshPixels) {
    const std::vector<PageImagePtr> pages = {
        patternPage(QSize(620, 877), 0), patternPage(QSize(1500, 700), 1), patternPage(QSize(300, 300), 2)};
    const auto frames = recordedTimeline(pages);

    // The editor's own renderer, on the same frames.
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

    for (const int fps : {24, 30, 60}) {
        const ExportRenderSettings settings{kSmallCanvas, 0.5, fps};
        ExportFrameRenderer cached(frames, settings);
        ExportFrameRenderer fresh(frames, settings, ExportFrameRenderer::Reuse::nothing);
        const qint64 count = cached.outputFrameCount();
        ASSERT_EQ(count, ExportFrameRenderer::outputFrameCount(120, fps));
        QImage previousFresh;
        QImage kept; // a picture still held by the caller: drawing the next ones must not touch it
        QImage keptExpected;
        int repeats = 0;
        for (qint64 j = 0; j < count; ++j) {
            const auto a = cached.renderOutputFrame(j);
            const auto b = fresh.renderOutputFrame(j);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->timelineFrame, ExportFrameRenderer::timelineFrameFor(j, fps));
            ASSERT_TRUE(a->image == b->image) << fps << " fps, output frame " << j;
            EXPECT_FALSE(b->identicalToPrevious);
            if (a->identicalToPrevious) {
                ++repeats;
                EXPECT_TRUE(b->image == previousFresh) << "output frame " << j << " is no repeat";
            }
            if (fps == 30) {
                EXPECT_EQ(a->identicalToPrevious, repeats30.count(j) == 1) << "output frame " << j;
                const std::optional<QImage> simple = vm.createSimplePixelBuffer(j, QSizeF(kSmallCanvas));
                ASSERT_TRUE(simple && *simple == a->image) << "output frame " << j;
            }
            if (j % 7 == 0) {
                kept = a->image;
                keptExpected = b->image.copy();
            }
            ASSERT_TRUE(kept == keptExpected) << "a held picture changed at output frame " << j;
            previousFresh = b->image;
        }
        EXPECT_GT(repeats, count / 3) << fps << " fps";
    }

    // A frame changed between two calls is drawn anew.
    ExportFrameRenderer renderer(frames, ExportRenderSettings{kSmallCanvas, 0.0, 30});
    const QImage before = renderer.renderOutputFrame(30)->image;
    EXPECT_TRUE(renderer.renderOutputFrame(31)->identicalToPrevious);
    frames->getFrame(32)->setBgColor(Qt::black);
    const auto changed = renderer.renderOutputFrame(32);
    EXPECT_FALSE(changed->identicalToPrevious);
    EXPECT_EQ(changed->image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(before.pixel(0, 0), qRgb(250, 245, 230));
    // A frame that fails is the previous result: what follows it is drawn, not repeated.
    EXPECT_TRUE(renderer.renderOutputFrame(33));
    EXPECT_FALSE(renderer.renderOutputFrame(frames->getFrameCount()));
    const auto afterFailure = renderer.renderOutputFrame(33);
    ASSERT_TRUE(afterFailure);
    EXPECT_FALSE(afterFailure->identicalToPrevious);
}
