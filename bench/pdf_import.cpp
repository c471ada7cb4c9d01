// PDF import: an A4 score (200 pages unless a count is given) rendered page after page with one
// document (the plain way) against the editor's parallel rendering, and the whole import in both
// modes. Every case runs in a child process of its own, so that its peak resident memory
// (ru_maxrss) stands beside its time; a child that only opens the document gives the footprint
// every case starts from. Writes the first entry of each mode drawn at canvas size under /tmp, to
// look at how sharp the staff lines and note heads come out.
#include "ScoreFixture.h"
#include "model/VideoEditorViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
using benchfixture::writeScore;

struct Case {
    const char *key;
    const char *label;
};
const Case kCases[] = {
    {"open", "open the document only"},
    {"serial", "one by one, one document"},
    {"parallel", "renderPDFPages (ours)"},
    {"single", "addPDF \"Oldalanként\""},
    {"paired", "addPDF \"2 oldal egymás mellé\""},
};

qint64 heldBytes(const QList<PageImagePtr> &pages) {
    qint64 bytes = 0;
    for (const PageImagePtr &page : pages)
        if (page)
            bytes += page->pixels.sizeInBytes();
    return bytes;
}

// One case, in this (child) process: prints its time, the entries made and the bytes their pixels
// hold, for the parent to read.
int runCase(const QString &key, const QString &pdf) {
    QElapsedTimer timer;
    timer.start();
    const auto document = platform::PdfDocument::open(pdf);
    if (!document)
        return 1;
    QList<int> all;
    for (int i = 0; i < document->pageCount(); ++i)
        all.append(i);
    QList<PageImagePtr> pages;
    if (key == "serial") {
        for (int i : all)
            (void)document->renderPage(i, VideoEditorViewModel::kPDFPixelsPerPoint);
    } else if (key == "parallel") {
        pages = VideoEditorViewModel::renderPDFPages(*document, all);
    } else if (key == "single" || key == "paired") {
        VideoEditorViewModel vm;
        auto dialogs = std::make_shared<platform::ScriptedDialogs>();
        dialogs->alertAnswers = {key == "single" ? 0 : 1};
        vm.setDialogs(dialogs);
        vm.addPDF(pdf);
        for (const ImageItem &item : vm.images())
            pages.append(item.image);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%.3f %lld %lld\n", ms, qlonglong(pages.size()), qlonglong(heldBytes(pages)));
    std::fflush(stdout);
    return 0;
}

struct Outcome {
    bool ok = false;
    double ms = 0;
    long long entries = 0;
    long long held = 0;
    double peakMiB = 0;
};

Outcome spawnCase(const char *self, const char *key, const QString &pdf) {
    Outcome outcome;
    int out[2];
    if (::pipe(out) != 0)
        return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string pdfPath = QFile::encodeName(pdf).toStdString();
    std::vector<char *> args = {const_cast<char *>(self), const_cast<char *>("--case"),
                                const_cast<char *>(key), const_cast<char *>(pdfPath.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return outcome;
    }
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    ::close(out[0]);
    int status = 0;
    rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return outcome;
    outcome.ok =
        std::sscanf(text.c_str(), "%lf %lld %lld", &outcome.ms, &outcome.entries, &outcome.held) == 3;
    outcome.peakMiB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return outcome;
}

void writeCanvas(const PageImagePtr &page, QSizeF canvas, const QString &path) {
    Frames frames;
    frames.ensureFrameCount(1.0, 30);
    frames.getFrame(0)->assignPage(page, computePlacementRect(page->size, canvas), 0);
    const std::optional<QImage> image = frames.renderFrame(0, nullptr, canvas);
    if (image && image->save(path))
        std::printf("  wrote %s\n", qPrintable(path));
}

const char *formatName(const QImage &image) {
    return image.format() == QImage::Format_Grayscale8 ? "8-bit grey" : "32-bit";
}

} // namespace

int main(int argc, char **argv) {
    // Nothing is shown: run without a display unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--case") == 0)
        return runCase(QString::fromLocal8Bit(argv[2]), QFile::decodeName(argv[3]));

    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString pdf = QDir::temp().filePath(QStringLiteral("plovermantle-bench-score.pdf"));
    writeScore(pdf, pages);
    std::printf("%d A4 pages at %.0f px/pt, %d threads available; each case in a child process, "
                "median time of %d runs, highest peak\n",
                pages, VideoEditorViewModel::kPDFPixelsPerPoint, QThread::idealThreadCount(), runs);
    std::printf("  %-34s %10s %10s %8s %12s\n", "case", "wall ms", "peak MiB", "entries", "pixels MiB");
    double serialMs = 0;
    for (const Case &c : kCases) {
        std::vector<double> times;
        Outcome last;
        double peak = 0;
        for (int r = 0; r < runs; ++r) {
            last = spawnCase(argv[0], c.key, pdf);
            if (!last.ok)
                break;
            times.push_back(last.ms);
            peak = std::max(peak, last.peakMiB);
        }
        if (!last.ok) {
            std::printf("  %-34s failed\n", c.label);
            continue;
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        if (std::strcmp(c.key, "serial") == 0)
            serialMs = median;
        std::printf("  %-34s %10.1f %10.1f %8lld %12.1f", c.label, median, peak, last.entries,
                    double(last.held) / (1 << 20));
        if (std::strcmp(c.key, "parallel") == 0 && serialMs > 0)
            std::printf("   speed-up %.2fx", serialMs / median);
        std::printf("\n");
    }

    // The first entry of each mode, made by the same code as the import, drawn on both canvases.
    const auto document = platform::PdfDocument::open(pdf);
    if (!document || document->pageCount() < 2)
        return 0;
    const QList<PageImagePtr> firstTwo = VideoEditorViewModel::renderPDFPages(*document, {0, 1});
    if (!firstTwo[0] || !firstTwo[1])
        return 1;
    const PageImagePtr paired = VideoEditorViewModel::mergeImagesHorizontally(firstTwo[0], firstTwo[1]);
    for (const auto &[mode, first] : {std::pair{QStringLiteral("single"), firstTwo[0]}, {"paired", paired}}) {
        if (!first)
            continue;
        std::printf("%s first entry: %gx%g pt, %dx%d px, %s\n", qPrintable(mode), first->size.width(),
                    first->size.height(), first->pixels.width(), first->pixels.height(),
                    formatName(first->pixels));
        writeCanvas(first, QSizeF(1920, 1080),
                    QDir::temp().filePath("plovermantle-score-" + mode + "-16x9.png"));
        writeCanvas(first, QSizeF(1080, 1920),
                    QDir::temp().filePath("plovermantle-score-" + mode + "-9x16.png"));
    }
    return 0;
}
