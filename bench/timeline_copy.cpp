// The cost of the export's copy of the timeline: it is taken on the main thread when the export is
// confirmed, so its time is a pause of the window, and it lives as long as the export. For a day-long
// timeline (the longest there is) it prints the time of the copy, what it holds beside the live
// timeline, and how long the export's reading of every output frame's recipe takes from the copy
// (outputFrameRecipe, what the stretch plan reads once for each frame before the encoders start),
// beside the same recipes read from the live timeline under its lock, the way the editor reads a
// frame's (frameRecipe and transitionInfoForFrame on Frames: at the export's 30 fps the very
// recipes of the copy, which the run checks on a sample).
//
//   timeline_copy [--hours H] [--turn-seconds S] [--rounds N]
//
// Cases: a score turning every S seconds (4.5 by default), and the worst case for the copy, a page
// that changes on every frame (no two neighbours equal). Memory is the growth of the resident size:
// the second case builds its timeline in what the first one freed, so its live figure is low.

#include "model/Frames.h"
#include "model/TimelineCopy.h"
#include "render/ExportRecipes.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

long residentKiB() {
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(status);
    return kib;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void runCase(const char *name, qint64 frameCount, qint64 framesPerPage, int rounds) {
    std::vector<PageImagePtr> pages;
    for (int i = 0; i < 44; ++i)
        pages.push_back(PageImage::fromImage(QImage(8, 8, QImage::Format_RGB32)));
    const long before = residentKiB();
    Frames frames;
    frames.ensureFrameCount(double(frameCount) / kTimelineFPS);
    for (qint64 i = 0; i < frames.getFrameCount(); ++i) {
        const qint64 page = (i / framesPerPage) % qint64(pages.size());
        frames.getFrame(i)->assignPage(pages[size_t(page)], {420, 0, 1080, 1080}, page);
    }
    const long live = residentKiB() - before;

    std::vector<double> copyTimes;
    size_t runs = 0, held = 0;
    long copyResident = 0;
    for (int round = 0; round < rounds; ++round) {
        const long start = residentKiB();
        QElapsedTimer timer;
        timer.start();
        const TimelineCopy copy(frames);
        copyTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        copyResident = residentKiB() - start;
        runs = copy.runCount();
        held = copy.bytesHeld();
    }
    const TimelineCopy copy(frames);
    const ExportRenderSettings settings; // 30 fps: output frames are timeline frames
    const qint64 outputs = outputFrameCountFor(frames.getFrameCount(), settings.exportFPS);
    const auto fromTheCopy = [&](qint64 j) { return outputFrameRecipe(copy, settings, j); };
    const auto fromTheLiveTimeline = [&](qint64 j) {
        return frameRecipe(
            frames, j, transitionInfoForFrame(frames, j, settings.transitionDuration, settings.exportFPS));
    };
    for (qint64 j = 0; j < outputs; j += 997)
        if (fromTheCopy(j) != fromTheLiveTimeline(j))
            std::printf("  !! the copy's recipe of frame %lld is not the timeline's\n", (long long)j);
    auto readAll = [&](const auto &recipeOf) {
        QElapsedTimer timer;
        timer.start();
        qint64 pictures = 0;
        for (qint64 j = 0; j < outputs; ++j)
            pictures += recipeOf(j).has_value();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (pictures != outputs)
            std::printf("  !! %lld of %lld recipes\n", (long long)pictures, (long long)outputs);
        return ms;
    };
    std::vector<double> fromCopy, fromLive;
    for (int round = 0; round < std::max(1, rounds / 2); ++round) {
        fromCopy.push_back(readAll(fromTheCopy));
        fromLive.push_back(readAll(fromTheLiveTimeline));
    }
    std::printf("%-18s frames %9lld  live timeline +%7.1f MiB  copy: %8.1f ms, %8zu runs, %8.2f MiB held "
                "(resident +%.1f MiB)  recipes of every frame: copy %7.0f ms, live %7.0f ms\n",
                name, (long long)frames.getFrameCount(), double(live) / 1024.0, median(copyTimes), runs,
                double(held) / (1024.0 * 1024.0), double(copyResident) / 1024.0, median(fromCopy),
                median(fromLive));
}

} // namespace

int main(int argc, char **argv) {
    double hours = 24.0, turnSeconds = 4.5;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--hours"))
            hours = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--turn-seconds"))
            turnSeconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const qint64 frameCount = std::min<qint64>(qint64(hours * 3600 * kTimelineFPS), Frames::kMaxFrameCount);
    runCase("turn every few s", frameCount, std::max<qint64>(1, qint64(turnSeconds * kTimelineFPS)), rounds);
    runCase("turn every frame", frameCount, 1, rounds);
    return 0;
}
