/*
 * Checks a timeline of frames: how its length follows a duration, how frames are looked up,
 * painted and copied, and how it behaves with two threads on it. Every test builds its own
 * timeline and grows it with ensureFrameCount before editing a frame, since a new one is empty.
 * Two tests grow it on a second thread while the main thread either clears and recolours it or
 * edits its last frame. The closing test compares a TimelineCopy with a snapshot of the source,
 * before and after the source is changed and emptied.
 */
#include "model/Frames.h"
#include "model/TimelineCopy.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

TEST(Frames, GrowsToTheCeilingAndNeverShrinks) {
    Frames frames;
    EXPECT_EQ(frames.getFrameCount(), 0);
    EXPECT_FALSE(frames.getFrame(0));

    frames.ensureFrameCount(1.0);
    EXPECT_EQ(frames.getFrameCount(), 30) << "the default rate is the timeline's, 30 a second";
    frames.clear();

    frames.ensureFrameCount(10.0, 30);
    ASSERT_EQ(frames.getFrameCount(), 300);
    const FrameValues first = frames.getFrame(0)->values();
    EXPECT_FALSE(first.bgImage);
    EXPECT_EQ(first.bgColor, QColor(Qt::white));
    EXPECT_EQ(first.placement(), (Placement{0, 0, 1920, 1080}));
    EXPECT_FALSE(first.assignedImageIndex);

    // A mark on the last frame: if growth rebuilt the frames instead of adding to them, the index
    // read back below would be gone.
    frames.getFrame(299)->setAssignedImageIndex(2);
    frames.ensureFrameCount(5.0, 30);
    EXPECT_EQ(frames.getFrameCount(), 300);
    // The count rounds up, so that a part of a frame's time still gets a frame: 10.01 × 30 = 300.3
    // gives 301.
    frames.ensureFrameCount(10.01, 30);
    EXPECT_EQ(frames.getFrameCount(), 301);
    EXPECT_EQ(frames.getFrame(299)->assignedImageIndex(), 2);
    frames.ensureFrameCount(8.3, 30);
    EXPECT_EQ(frames.getFrameCount(), 301);

    // None of these may change the count. NaN fails every ordered comparison, and infinity or
    // 1e300 × 30 has no value in a 64-bit integer, so such durations have to be turned away before
    // any conversion.
    for (double bad : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 1e300})
        frames.ensureFrameCount(bad, 30);
    EXPECT_EQ(frames.getFrameCount(), 301);

    EXPECT_FALSE(frames.getFrame(-1));
    EXPECT_FALSE(frames.getFrame(301));
    EXPECT_TRUE(frames.getFrame(300));
}

TEST(Frames, FillColourReachesNewFramesAndAllFrames) {
    Frames frames;
    frames.ensureFrameCount(1.0, 30);
    // The default colour is taken up when a frame is made: frames 0 to 29 stay white and 30 to 59
    // come out black.
    frames.setDefaultFillColor(Qt::black);
    frames.ensureFrameCount(2.0, 30);
    EXPECT_EQ(frames.getFrame(0)->bgColor(), QColor(Qt::white));
    EXPECT_EQ(frames.getFrame(59)->bgColor(), QColor(Qt::black));
    frames.setFillColorForAllFrames(Qt::black);
    EXPECT_EQ(frames.getFrame(0)->bgColor(), QColor(Qt::black));
}

TEST(Frames, AFrameKeptAcrossClearStaysReadableAndDetached) {
    Frames frames;
    frames.ensureFrameCount(1.0, 30);
    // The pointer shares ownership, so the frame outlives its place in the timeline; the growth
    // below puts a new object at index 10.
    FramePtr kept = frames.getFrame(10);
    frames.clear();
    EXPECT_EQ(frames.getFrameCount(), 0);
    kept->setAssignedImageIndex(4);
    EXPECT_EQ(kept->assignedImageIndex(), 4);
    frames.ensureFrameCount(1.0, 30);
    EXPECT_FALSE(frames.getFrame(10)->assignedImageIndex());
}

TEST(Frames, RenderDrawsFillAndPageFromTheBottomLeft) {
    Frames frames;
    EXPECT_FALSE(frames.renderFrame(0));
    frames.ensureFrameCount(1.0, 30);
    frames.getFrame(0)->setBgColor(Qt::blue);

    const QImage plain = *frames.renderFrame(0);
    EXPECT_EQ(plain.size(), QSize(1920, 1080));
    EXPECT_EQ(plain.pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_FALSE(frames.renderFrame(-1));
    EXPECT_FALSE(frames.renderFrame(30));

    auto page = PageImage::fromImage(testsupport::makeImage({10, 10}, Qt::red));
    frames.getFrame(1)->assignPage(page, Placement{0, 0, 100, 100}, 0);
    // Placement counts y upwards while image rows count downwards: a height of 100 from y = 0 in a
    // 300-row drawing covers rows 200 to 299, and columns 0 to 99.
    const QImage drawn = *frames.renderFrame(1, nullptr, QSizeF(400, 300));
    EXPECT_EQ(drawn.pixelColor(0, 299), QColor(Qt::red)) << "origin is the bottom-left corner";
    EXPECT_EQ(drawn.pixelColor(99, 200), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(0, 199), QColor(Qt::white)) << "above the rectangle";
    EXPECT_EQ(drawn.pixelColor(100, 299), QColor(Qt::white)) << "right of the rectangle";

    // A one-row rectangle at y = 0 lands on the bottom row; one past the edge is clipped.
    frames.getFrame(2)->assignPage(page, Placement{350, 0, 100, 1}, 0);
    // The rectangle spans columns 350 to 449, of which the drawing has those up to 399.
    const QImage row = *frames.renderFrame(2, nullptr, QSizeF(400, 300));
    EXPECT_EQ(row.pixelColor(399, 299), QColor(Qt::red));
    EXPECT_EQ(row.pixelColor(399, 298), QColor(Qt::white));

    // Drawing into a given canvas returns that canvas, drawn over.
    QImage canvas = testsupport::makeImage({400, 300}, Qt::green);
    frames.getFrame(3)->assignPage(page, Placement{0, 0, 0, 50}, 0); // no area: no page
    const QImage same = *frames.renderFrame(3, &canvas, QSizeF(200, 300));
    EXPECT_EQ(same.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(same.pixelColor(300, 10), QColor(Qt::green)) << "outside the drawing area stays";
}

TEST(Frames, ACanvasTallerThanTheDrawingGetsItAtItsBottom) {
    Frames frames;
    frames.ensureFrameCount(1.0, 30);
    frames.getFrame(0)->setBgColor(Qt::blue);
    auto page = PageImage::fromImage(testsupport::makeImage({10, 10}, Qt::red));
    frames.getFrame(0)->assignPage(page, Placement{0, 0, 100, 100}, 0);

    QImage canvas = testsupport::makeImage({400, 600}, Qt::green);
    // The 300-row drawing starts at row 600 - 300 = 300 of the canvas, and the page's 100 rows
    // become 500 to 599.
    const QImage drawn = *frames.renderFrame(0, &canvas, QSizeF(400, 300));
    EXPECT_EQ(drawn.pixelColor(200, 100), QColor(Qt::green)) << "the top half is not drawn over";
    EXPECT_EQ(drawn.pixelColor(200, 299), QColor(Qt::green));
    EXPECT_EQ(drawn.pixelColor(200, 300), QColor(Qt::blue)) << "the fill covers the bottom half";
    EXPECT_EQ(drawn.pixelColor(399, 450), QColor(Qt::blue));
    EXPECT_EQ(drawn.pixelColor(0, 599), QColor(Qt::red)) << "the page sits at the bottom-left corner";
    EXPECT_EQ(drawn.pixelColor(99, 500), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(99, 499), QColor(Qt::blue));
}

namespace {
// Resident memory of this process, in bytes: it grows while the timeline's frames are being made.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size, counted in pages.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}
} // namespace

TEST(Frames, AFullGrowthRacingAClearAndAColourChangeEndsWhole) {
    Frames frames;
    frames.ensureFrameCount(1.0, 30);
    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);
    std::atomic<bool> grown{false};
    QThread *grower = QThread::create([&] {
        // Dividing by the same rate asks for exactly the maximum count.
        frames.ensureFrameCount(double(Frames::kMaxFrameCount) / 30, 30);
        grown = true;
    });
    grower->start();
    // The timeline is emptied and recoloured while the new frames are being made: once tens of
    // megabytes of them exist, and long before the day's worth is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline keeps a stalled growth from spinning here for ever.
    while (!grown && residentBytes() - before < 40'000'000 && std::chrono::steady_clock::now() < deadline)
        QThread::yieldCurrentThread();
    // Read before the clear, so true means the growth had not reported its end when the clear
    // began.
    const bool raced = !grown;
    frames.clear();
    frames.setDefaultFillColor(Qt::red);
    // The thread uses this function's locals by reference, so it is joined before the assertions
    // below, which return from the test when they fail.
    grower->wait();
    delete grower;
    ASSERT_TRUE(raced) << "the growth ended before the clear: nothing was raced";

    ASSERT_EQ(frames.getFrameCount(), Frames::kMaxFrameCount);
    qint64 stale = 0;
    // Stale frames are summed, so a failure gives one message with their number instead of one for
    // each frame.
    for (qint64 i = 0; i < Frames::kMaxFrameCount; ++i)
        stale += frames.getFrame(i)->bgColor() != QColor(Qt::red);
    EXPECT_EQ(stale, 0) << "frames that joined after the change keep the old colour";
}

TEST(Frames, BackgroundGrowthWhileTheMainThreadReads) {
    Frames frames;
    std::atomic<bool> done{false};
    // Counts the reads and also paces the grower: step 40 waits for one read, step 400 for ten,
    // which is why at least ten are certain at the end.
    std::atomic<qint64> reads{0};
    QThread *grower = QThread::create([&] {
        for (int s = 1; s <= 400; ++s) {
            frames.ensureFrameCount(s * 0.1, 30);
            // Let the reader in every few steps, so both sides really overlap.
            if (s % 40 == 0)
                while (reads.load() < s / 40 && reads.load() >= 0)
                    QThread::yieldCurrentThread();
        }
        done = true;
    });
    grower->start();
    while (!done) {
        const qint64 count = frames.getFrameCount();
        if (count > 0) {
            // The timeline only grows in this test, so a count once read stays a valid bound and
            // its last frame must exist.
            FramePtr last = frames.getFrame(count - 1);
            if (!last) {
                ADD_FAILURE() << "no frame below the count";
                reads = -1000000; // releases the grower
                break;
            }
            last->assignPage(nullptr, Placement{1, 2, 3, 4}, 1);
            // All values are taken in one call, and the grower never edits existing frames, so the
            // placement just written must come back whole.
            const FrameValues v = last->values();
            EXPECT_EQ(v.placement(), (Placement{1, 2, 3, 4}));
            ++reads;
        }
    }
    grower->wait();
    delete grower;
    EXPECT_EQ(frames.getFrameCount(), 1200);
    EXPECT_GE(reads.load(), 10);
}

// The copy the export reads: every frame as the timeline had it when copied, runs of equal frames
// kept once (a change of any one field starts a new run), and nothing done to the timeline
// afterwards reaches it.
TEST(TimelineCopy, HoldsEveryFrameAsItWasAndRunsOfEqualFramesOnce) {
    Frames frames;
    frames.ensureFrameCount(10.0, 30);
    const PageImagePtr a = PageImage::fromImage(testsupport::makeImage(QSize(4, 3), Qt::red));
    const PageImagePtr b = PageImage::fromImage(testsupport::makeImage(QSize(4, 3), Qt::blue));
    for (qint64 i = 0; i < 300; ++i) {
        if (i >= 30 && i < 120)
            frames.getFrame(i)->assignPage(a, {10, 20, 400, 300}, 0);
        else if (i >= 120)
            frames.getFrame(i)->assignPage(b, {10, 20, 400, 300}, 1);
    }
    // These edits split the stretch of b from 120 to 299 into 120–199, 200, 201–249, 250, 251–298
    // and 299. Only neighbours are merged, so the three plain stretches of b count separately;
    // with the unassigned frames and a that makes eight runs.
    frames.getFrame(200)->setBgColor(Qt::black);    // one frame of another fill
    frames.getFrame(250)->setBgImageX(11);          // one of another place
    frames.getFrame(299)->setAssignedImageIndex(7); // the last of another index
    const std::vector<FrameValues> before = frames.snapshot();

    const TimelineCopy copy(frames);
    ASSERT_EQ(copy.frameCount(), 300);
    // Unassigned, a, b, the black one, b, the moved one, b, the renumbered one.
    EXPECT_EQ(copy.runCount(), 8u);
    for (qint64 i = 0; i < 300; ++i)
        ASSERT_TRUE(*copy.frame(i) == before[size_t(i)]) << i;
    EXPECT_EQ(copy.frame(-1), nullptr);
    EXPECT_EQ(copy.frame(300), nullptr);
    EXPECT_EQ(copy.assignedImageIndex(300), std::nullopt);
    EXPECT_EQ(copy.frame(45)->bgImage, a) << "pages are shared, not copied";

    // The source is changed in three ways, all frames at once, one frame alone and emptied, since
    // each could reach the copy if it still shared frames with the timeline.
    frames.setFillColorForAllFrames(Qt::green);
    frames.getFrame(45)->assignPage(b, {0, 0, 1, 1}, 1);
    frames.clear();
    for (qint64 i = 0; i < 300; ++i)
        ASSERT_TRUE(*copy.frame(i) == before[size_t(i)]) << i;

    // An empty timeline gives a copy with no frames, where even index 0 is out of range.
    EXPECT_EQ(TimelineCopy(frames).frameCount(), 0);
    EXPECT_EQ(TimelineCopy(frames).frame(0), nullptr);
}
