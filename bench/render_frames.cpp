// Renders every picture of a 3-minute movie (three score pages, two page turns, 0.5 s cross-fades,
// a start silence without a page) the way the export does: from a copy of the timeline, each output
// frame's recipe painted by a PicturePainter at the canvas, as each of the StretchScheduler's
// encoders paints its stretch. Twice: with the painter reusing its scaled pages and repeated
// pictures, and drawing every picture afresh. Prints frames per second of each and checks that both
// give the same pixels.
//
//   render_frames [--fps 24|30|60] [--portrait] [--fresh-every N] [--save PREFIX]
//
// --save PREFIX writes a plain picture and one in the middle of the first turn's fade as PNG files
// PREFIX-plain.png and PREFIX-fade.png, to look at.
// --fresh-every N times the fresh painter on every Nth picture only (it is slow by design); the
// pictures it skips are not compared.

#include "model/Frames.h"
#include "model/TimelineCopy.h"
#include "model/VideoFormat.h"
#include "render/ExportRecipes.h"
#include "render/PicturePainter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>
#include <cstring>

namespace {
// An A4 page at 200 dpi with staves, bar lines and note heads: sharp detail, like a scanned score.
PageImagePtr scorePage(int seed) {
    QImage image(1654, 2339, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    for (int staff = 0; staff < 10; ++staff) {
        const int top = 200 + staff * 205;
        for (int line = 0; line < 5; ++line)
            p.drawLine(120, top + line * 18, 1534, top + line * 18);
        for (int bar = 0; bar <= 4; ++bar)
            p.drawLine(120 + bar * 353, top, 120 + bar * 353, top + 72);
        p.setBrush(Qt::black);
        for (int note = 0; note < 16; ++note) {
            const int x = 160 + note * 86 + (seed * 13) % 40;
            const int y = top + ((note * 7 + seed * 3 + staff) % 9) * 9;
            p.drawEllipse(QPoint(x, y), 11, 8);
            p.drawLine(x + 10, y, x + 10, y - 60);
        }
    }
    p.setFont(QFont("DejaVu Serif", 48));
    p.drawText(QRect(0, 40, 1654, 120), Qt::AlignCenter, QStringLiteral("Page %1").arg(seed + 1));
    p.end();
    return PageImage::fromImage(image);
}

std::shared_ptr<Frames> threeMinuteTimeline(QSizeF canvas, const std::vector<PageImagePtr> &pages) {
    auto frames = std::make_shared<Frames>();
    frames->ensureFrameCount(180.0, 30);
    const qint64 turns[] = {90, 60 * 30, 120 * 30, frames->getFrameCount()}; // after 3 s of silence
    for (size_t page = 0; page < 3; ++page) {
        const Placement rect = computePlacementRect(pages[page]->size, canvas);
        for (qint64 i = turns[page]; i < turns[page + 1]; ++i)
            frames->getFrame(i)->assignPage(pages[page], rect, qint64(page));
    }
    return frames;
}
} // namespace

int main(int argc, char **argv) {
    // Nothing is shown: run without a display unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int fps = 30;
    bool portrait = false;
    qint64 freshEvery = 1;
    QString savePrefix;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--fps") && i + 1 < argc)
            fps = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--portrait"))
            portrait = true;
        else if (!std::strcmp(argv[i], "--fresh-every") && i + 1 < argc)
            freshEvery = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--save") && i + 1 < argc)
            savePrefix = QString::fromLocal8Bit(argv[++i]);
    }

    const VideoFormat format = portrait ? VideoFormat::portrait : VideoFormat::landscape;
    const std::vector<PageImagePtr> pages = {scorePage(0), scorePage(1), scorePage(2)};
    const TimelineCopy frames(*threeMinuteTimeline(format.size(), pages));
    const ExportRenderSettings settings{format.size().toSize(), 0.5, fps};
    const qint64 count = outputFrameCountFor(frames.frameCount(), fps);
    // The picture of output frame j, as an encoder makes it; none when there is no recipe.
    const auto paint = [&](PicturePainter &painter, qint64 j) -> std::optional<PicturePainter::Painted> {
        const std::optional<FrameRecipe> recipe = outputFrameRecipe(frames, settings, j);
        return recipe ? painter.paint(*recipe, settings.size) : std::nullopt;
    };

    // The reusing run keeps what it paints the way the comparison needs it, so time it alone first.
    PicturePainter cached;
    QElapsedTimer timer, each;
    timer.start();
    qint64 repeats = 0;
    double drawnSeconds = 0;
    for (qint64 j = 0; j < count; ++j) {
        each.start();
        const bool repeat = paint(cached, j)->identicalToPrevious;
        repeats += repeat;
        if (!repeat)
            drawnSeconds += double(each.nsecsElapsed()) / 1e9;
    }
    const double cachedSeconds = double(timer.nsecsElapsed()) / 1e9;

    PicturePainter check, fresh(false);
    qint64 freshFrames = 0, mismatches = 0;
    double freshSeconds = 0;
    for (qint64 j = 0; j < count; ++j) {
        const auto expected = paint(check, j);
        if (j % freshEvery != 0)
            continue;
        timer.restart();
        const auto drawn = paint(fresh, j);
        freshSeconds += double(timer.nsecsElapsed()) / 1e9;
        ++freshFrames;
        mismatches += !(drawn && expected && drawn->image == expected->image);
    }

    const double cachedFps = double(count) / cachedSeconds;
    const double freshFps = double(freshFrames) / freshSeconds;
    std::printf("render_frames: %s %dx%d, %d fps, %lld output frames (%lld repeats of the picture before)\n",
                qPrintable(format.rawValue()), settings.size.width(), settings.size.height(), fps,
                static_cast<long long>(count), static_cast<long long>(repeats));
    std::printf("  reused pages and pictures: %10.1f frames/s  (%.3f s)\n", cachedFps, cachedSeconds);
    std::printf("    of which %lld pictures drawn from the scaled pages: %.2f ms each\n",
                static_cast<long long>(count - repeats),
                1e3 * drawnSeconds / double(std::max<qint64>(1, count - repeats)));
    std::printf("  drawn afresh:              %10.1f frames/s  (%lld frames, %.3f s)\n", freshFps,
                static_cast<long long>(freshFrames), freshSeconds);
    std::printf("  ratio: %.1fx; pictures differing: %lld\n", cachedFps / freshFps,
                static_cast<long long>(mismatches));

    if (!savePrefix.isEmpty()) {
        PicturePainter saver;
        const qint64 turn = outputFrameCountFor(60 * 30, fps); // first output frame of page 2
        paint(saver, turn / 2)->image.save(savePrefix + "-plain.png");
        paint(saver, turn + fps / 4)->image.save(savePrefix + "-fade.png");
    }
    return mismatches == 0 ? 0 : 1;
}
