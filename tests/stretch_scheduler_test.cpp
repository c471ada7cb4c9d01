#include "platform/StretchEncoder.h"
#include "platform/SystemResources.h"
#include "render/StretchScheduler.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <mutex>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::MediaError;
using Status = StretchScheduler::Status;
using At = StretchHooks::At;

namespace {

// A page of staff lines and a block on a tinted ground, filling a canvas of its own size.
PageImagePtr tintedPage(QSize size, QColor ground, int shift = 0) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 2));
    for (int line = 0; line < 5; ++line)
        painter.drawLine(10, 20 + line * 8 + shift, size.width() - 10, 20 + line * 8 + shift);
    painter.fillRect(QRect(size.width() / 3 + shift, size.height() / 2, 30, 20), Qt::black);
    return PageImage::fromImage(image);
}

FrameRecipe recipeOf(const PageImagePtr &page, Placement place) {
    return FrameRecipe{QColor(Qt::white), std::nullopt, FrameLayer{page, place, 1.0}};
}

StretchScheduler::Settings settingsFor(QSize size, qint64 frames) {
    StretchScheduler::Settings settings;
    settings.size = size;
    settings.fps = 30;
    settings.frameCount = frames;
    return settings;
}

bool writeAll(StretchScheduler &writer) {
    std::atomic<bool> cancel{false};
    writer.writeAll({}, cancel);
    writer.finishWriting();
    return writer.status() == Status::completed;
}

// Two pages in turn, each for 100 frames: every stretch is one still page, and from the third on
// each is a copy of the one two before it.
struct PagesInTurn {
    QSize size{320, 240};
    PageImagePtr pages[2] = {tintedPage(size, QColor(220, 60, 60)), tintedPage(size, QColor(60, 90, 220), 6)};
    std::optional<FrameRecipe> operator()(qint64 i) const {
        return recipeOf(pages[(i / 100) % 2], Placement{0, 0, size.width(), size.height()});
    }
};

QString errorOf(const StretchScheduler &writer) {
    const std::optional<MediaError> error = writer.error();
    return error ? error->fullDescription : QString();
}

// The address space this process has mapped, from the kernel's own count.
qint64 addressSpaceInUse() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() << 10;
    return -1;
}

// What the child may map beyond what it starts with: the encoders it runs, their threads' stacks and
// the allocator's arenas, which are at most kChildArenas (64 MiB each). Measured: some 230 MiB for
// two encoders at 320×240.
constexpr qint64 kChildAddressSpace = 2LL << 30;
constexpr int kChildArenas = 8;

// Runs the step in a child process allowed on the given CPUs only (as under taskset), bounded in
// time and in the address space it may add to what the fork gave it. What it inherits (the parent's
// libraries, its threads' stacks and arenas) depends on what the parent ran before, and every new
// thread may reserve an arena, so the bound counts from the child's own start and the arenas are
// capped before any thread starts. Gives the step's text, or what stopped the child.
QByteArray runOnCpus(const std::vector<int> &cpus, const std::function<QByteArray()> &step) {
    int status = 0;
    const std::optional<QByteArray> result = testsupport::runInChild(
        [&]() -> QByteArray {
            mallopt(M_ARENA_MAX, kChildArenas);
            const qint64 start = addressSpaceInUse();
            if (start < 0)
                return "step 'baseline': no address space figure in /proc/self/status";
            testsupport::boundThisProcess(60, start + kChildAddressSpace);
            cpu_set_t set;
            CPU_ZERO(&set);
            for (const int cpu : cpus)
                CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0)
                return QByteArray("step 'affinity': ") + std::strerror(errno);
            return step();
        },
        &status);
    if (result)
        return *result;
    if (WIFSIGNALED(status))
        return QByteArray("child killed by signal ") + strsignal(WTERMSIG(status)) +
               (WTERMSIG(status) == SIGALRM ? " (out of time)" : "");
    return "child ended with status " + QByteArray::number(status);
}

} // namespace

// Under taskset or a container's CPU set the machine's core count says nothing: as many encoders
// as the process may run on, and the movie still finishes on one.
TEST(StretchScheduler, RunsNoMoreEncodersThanTheCpusItMayRunOn) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &mine))
            allowed.push_back(cpu);
    QTemporaryDir dir;
    const PagesInTurn recipes;
    for (size_t count = 1; count <= allowed.size(); ++count) {
        SCOPED_TRACE(count);
        const std::vector<int> cpus(allowed.begin(), allowed.begin() + qsizetype(count));
        const QString path = dir.filePath(QStringLiteral("cpus%1.mov").arg(count));
        // The child tells the step that failed and what it saw; "encoders N" when every step passed.
        const QByteArray result = runOnCpus(cpus, [&]() -> QByteArray {
            if (const int usable = platform::usableCpuCount(); usable != int(cpus.size()))
                return "step 'usable CPUs': counted " + QByteArray::number(usable);
            MediaError error;
            auto writer = StretchScheduler::create(path, settingsFor(recipes.size, 2000), recipes, &error);
            if (!writer)
                return "step 'create': " + error.localizedDescription.toUtf8();
            const auto failure = [&](const char *step) {
                const std::optional<MediaError> e = writer->error();
                return QByteArray("step '") + step + "': status " +
                       QByteArray::number(int(writer->status())) + ", " +
                       QByteArray::number(writer->framesWritten()) + " frames written, " +
                       (e ? e->localizedDescription.toUtf8() : QByteArray("no error")) + ", address space " +
                       QByteArray::number(addressSpaceInUse() >> 20) + " MiB";
            };
            if (!writer->startWriting())
                return failure("start");
            const int encoders = writer->encoderCount();
            if (!writeAll(*writer))
                return failure("write");
            if (writer->framesWritten() != 2000)
                return failure("frames");
            return "encoders " + QByteArray::number(encoders);
        });
        EXPECT_EQ(result.toStdString(), "encoders " + std::to_string(count));
        const auto video = testsupport::probeStreams(testsupport::probeMovie(path), "video");
        ASSERT_EQ(video.size(), 1);
        EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), 2000);
    }
}

// Never more encoders than CPUs or stretches, never more than the budget holds (but one), and a
// budget twice as large never gives fewer.
TEST(StretchScheduler, BoundsItsEncodersByCpusMemoryAndStretches) {
    const QSize sizes[] = {{1920, 1080}, {1080, 1920}, {640, 360}};
    const qint64 budgets[] = {0, 64LL << 20, 300LL << 20, 512LL << 20, 4LL << 30};
    for (const QSize size : sizes)
        for (const qint64 budget : budgets)
            for (const int cpus : {1, 2, 4, 16, 64})
                for (const qint64 stretches : {1, 3, 24, 432}) {
                    SCOPED_TRACE(QStringLiteral("%1x%2 budget %3 cpus %4 stretches %5")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(budget)
                                     .arg(cpus)
                                     .arg(stretches)
                                     .toStdString());
                    const int count = StretchScheduler::encoderCountFor(cpus, budget, size, stretches);
                    EXPECT_GE(count, 1);
                    EXPECT_LE(count, cpus);
                    EXPECT_LE(count, stretches);
                    if (count > 1) {
                        EXPECT_LE(count * platform::StretchEncoder::memoryEstimate(size), budget);
                    }
                    EXPECT_GE(StretchScheduler::encoderCountFor(cpus, 2 * budget, size, stretches), count);
                }
    // A 1080p movie on sixteen CPUs under the default budget: the budget, not the cores, decides.
    const int byDefault =
        StretchScheduler::encoderCountFor(16, StretchScheduler::kMemoryBudget, {1920, 1080}, 24);
    EXPECT_LT(byDefault, 16);
    EXPECT_LE(byDefault * platform::StretchEncoder::memoryEstimate({1920, 1080}),
              StretchScheduler::kMemoryBudget);
}

// A score that returns to a page shows it as before: its still stretches are copies of the one
// encoded first, whatever came between; the same page at another place is another picture.
TEST(StretchScheduler, AReturnToAPageCopiesItsEncodedStill) {
    QTemporaryDir dir;
    const QSize size(320, 240);
    const PageImagePtr first = tintedPage(size, QColor(220, 60, 60));
    const PageImagePtr second = tintedPage(size, QColor(60, 90, 220), 6);
    const Placement whole{0, 0, size.width(), size.height()};
    const Placement moved{0, 40, size.width(), size.height() - 40};
    // Stretches of 250 frames: first (encoded), first (copy), second (encoded), first again
    // (copies), first moved (encoded), and a short last one of the second page (encoded: its
    // length is its own).
    auto recipes = [&](qint64 i) -> std::optional<FrameRecipe> {
        if (i < 500)
            return recipeOf(first, whole);
        if (i < 750)
            return recipeOf(second, whole);
        if (i < 1250)
            return recipeOf(first, whole);
        if (i < 1500)
            return recipeOf(first, moved);
        return recipeOf(second, whole);
    };
    const qint64 total = 1600;
    for (const int encoders : {1, 4}) {
        SCOPED_TRACE(encoders);
        const QString path = dir.filePath(QStringLiteral("returns%1.mov").arg(encoders));
        StretchScheduler::Settings settings = settingsFor(size, total);
        settings.encoder.encoders = encoders;
        MediaError error;
        auto writer = StretchScheduler::create(path, settings, recipes, &error);
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->startWriting());
        ASSERT_TRUE(writeAll(*writer));
        EXPECT_EQ(writer->framesWritten(), total);
        EXPECT_EQ(writer->stretchesEncoded(), 4);

        const auto video = testsupport::probeStreams(testsupport::probeMovie(path), "video");
        ASSERT_EQ(video.size(), 1);
        EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), total);
        QProcess decode;
        decode.start("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
        ASSERT_TRUE(decode.waitForFinished(60000));
        EXPECT_EQ(decode.readAllStandardError().trimmed(), QByteArray());
        // Each copy shows its page, at its own time.
        const QImage firstWhole = first->pixels;
        QImage firstMoved(size, QImage::Format_ARGB32_Premultiplied);
        firstMoved.fill(Qt::white);
        {
            QPainter painter(&firstMoved);
            painter.drawImage(QRect(0, 0, size.width(), size.height() - 40), first->pixels);
        }
        const struct {
            int frame;
            const QImage &expected;
        } looks[] = {{300, firstWhole},
                     {700, second->pixels},
                     {1100, firstWhole},
                     {1400, firstMoved},
                     {1590, second->pixels}};
        QStringList select;
        for (const auto &look : looks)
            select << QStringLiteral("eq(n\\,%1)").arg(look.frame);
        QProcess extract;
        extract.start("ffmpeg",
                      {"-v", "error", "-i", path, "-vf", "select='" + select.join('+') + "'", "-vsync", "0",
                       dir.filePath(QStringLiteral("look%1-%02d.png").arg(encoders))});
        ASSERT_TRUE(extract.waitForFinished(60000));
        for (size_t n = 0; n < std::size(looks); ++n) {
            SCOPED_TRACE(looks[n].frame);
            const QImage pulled(
                dir.filePath(QStringLiteral("look%1-%2.png").arg(encoders).arg(n + 1, 2, 10, QChar('0'))));
            EXPECT_LT(testsupport::meanDifference(pulled, looks[n].expected), 6.0);
            if (&looks[n].expected != &second->pixels) {
                EXPECT_GT(testsupport::meanDifference(pulled, second->pixels), 30.0);
            }
        }
    }
}

// A stretch said complete while the writer is between taking what it has and moving past it still
// reaches the file. A copy of a still is said complete without waiting for the file, so it can be
// said so at any moment; the hooks put the threads in that order every run, which timing alone
// does a few times in a thousand: the encoder of the first stretch finishes last, the writer it
// becomes takes the third (a copy) before its encoder says it is complete, and waits until it has.
TEST(StretchScheduler, AStretchCompletedWhileTheWriterLooksAtItStillReachesTheFile) {
    QTemporaryDir dir;
    const PagesInTurn recipes;
    const qint64 total = 400;
    constexpr qint64 kCopy = 2;
    struct {
        std::mutex mutex;
        std::condition_variable changed;
        bool copyCompleting = false, writerLooks = false, copyCompleted = false;
        bool struck = false;
    } order;
    auto hooks = std::make_shared<StretchHooks>();
    // Each wait is bounded, so that an order the scheduler cannot take ends in a failed check
    // instead of a hang.
    hooks->handOver = [&](At at, qint64 stretch) {
        std::unique_lock lock(order.mutex);
        auto waitFor = [&](const bool &flag) {
            return order.changed.wait_for(lock, 10s, [&] { return flag; });
        };
        if (stretch == 0 && at == At::encoderCompleting)
            waitFor(order.copyCompleting);
        if (stretch != kCopy)
            return;
        switch (at) {
        case At::encoderCompleting:
            order.copyCompleting = true;
            order.changed.notify_all();
            waitFor(order.writerLooks);
            break;
        case At::encoderCompleted:
            order.copyCompleted = true;
            order.changed.notify_all();
            break;
        case At::writerTook:
            if (order.writerLooks)
                break; // only the first look is held
            order.writerLooks = true;
            order.changed.notify_all();
            order.struck = waitFor(order.copyCompleted);
            break;
        }
    };
    const QString path = dir.filePath(QStringLiteral("held.mov"));
    StretchScheduler::Settings settings = settingsFor(recipes.size, total);
    settings.encoder.encoders = 2;
    settings.hooks = hooks;
    MediaError error;
    auto writer = StretchScheduler::create(path, settings, recipes, &error);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->startWriting());
    EXPECT_TRUE(writeAll(*writer)) << errorOf(*writer).toStdString();
    EXPECT_TRUE(order.struck) << "the copy was not said complete while the writer looked at it";
    EXPECT_EQ(writer->framesWritten(), total);
    EXPECT_EQ(writer->stretchesEncoded(), 2);

    const auto video = testsupport::probeStreams(testsupport::probeMovie(path), "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), total);
    // The copy shows its page at its own time.
    const QImage copy = testsupport::movieFrameAt(path, 260 / 30.0);
    ASSERT_FALSE(copy.isNull());
    EXPECT_LT(testsupport::meanDifference(copy, recipes.pages[0]->pixels), 6.0);
}

// Every frame is in the file or was left out for want of a picture: a movie that lost packets on
// their way into the file, whatever lost them, is a failure that says how many frames it lacks.
TEST(StretchScheduler, AMovieThatLostFramesFailsSayingHowManyItLacks) {
    QTemporaryDir dir;
    const PagesInTurn recipes;
    const qint64 total = 400;
    const struct {
        const char *name;
        qint64 from, to; // the frames whose packets are lost
    } cases[] = {
        {"nothing lost", 0, 0},
        {"a copied stretch", 200, 300},
        {"one frame of an encoded stretch", 150, 151},
        {"the last frame", 399, 400},
    };
    for (const auto &lost : cases) {
        SCOPED_TRACE(lost.name);
        for (const int encoders : {1, 3}) {
            SCOPED_TRACE(encoders);
            auto hooks = std::make_shared<StretchHooks>();
            hooks->losePacket = [&](const platform::VideoPacket &packet) {
                return packet.pts() >= lost.from && packet.pts() < lost.to;
            };
            StretchScheduler::Settings settings = settingsFor(recipes.size, total);
            settings.encoder.encoders = encoders;
            settings.hooks = hooks;
            MediaError error;
            auto writer =
                StretchScheduler::create(dir.filePath(QStringLiteral("lost.mov")), settings, recipes, &error);
            ASSERT_NE(writer, nullptr);
            ASSERT_TRUE(writer->startWriting());
            const bool completed = writeAll(*writer);
            const qint64 missing = lost.to - lost.from;
            EXPECT_EQ(writer->framesWritten(), total - missing);
            if (missing == 0) {
                EXPECT_TRUE(completed) << errorOf(*writer).toStdString();
                continue;
            }
            EXPECT_FALSE(completed);
            EXPECT_EQ(writer->status(), Status::failed);
            const std::optional<MediaError> failure = writer->error();
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(
                failure->localizedDescription,
                QStringLiteral("A videóból %1 képkocka hiányzik, ezért nem jött létre fájl.").arg(missing));
        }
    }
}
