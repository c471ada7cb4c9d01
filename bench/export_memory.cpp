// Export memory: the peak resident memory of an export. Each case runs in a child process of its own
// (a process's peak never goes down), which builds a project of PDF score pages over a stereo
// 44.1 kHz recording, exports it with its audio at 1920×1080 and 30 fps, and reports its peak
// (getrusage ru_maxrss) and wall time. The cases:
//
//  - many turns: 44 pages over 198 s, a turn every 4.5 s with the default cross-fade;
//  - the same on four CPUs (the child's affinity set to CPUs 0-3, as under taskset);
//  - a 60-minute recording with a turn every minute between two pages (each return to a page
//    shows it as before).
//
// Each is printed with the goal of staying under 768 MiB. With --minutes the old comparison runs
// instead: two pages, one turn in the middle, the given lengths side by side with the ratio of the
// peaks (memory that does not grow with the recording gives a ratio near 1).
//
//   export_memory                          the three cases
//   export_memory --minutes A,B,...        two pages, one turn, these lengths
//   export_memory --child M P S            one run: M minutes, P pages, a turn every S seconds
//                                          (0: one turn in the middle); what the parent starts
#include "ScoreFixture.h"
#include "model/VideoEditorViewModel.h"
#include "platform/PdfDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sched.h>
#include <sys/resource.h>

namespace {

constexpr int kFPS = 30;
const QSize kCanvas(1920, 1080);

// A sine tone, stereo 44.1 kHz, 32-bit float, written a second at a time.
bool writeRecording(const QString &path, double seconds) {
    const int rate = 44100, channels = 2;
    const qint64 frames = qint64(seconds * rate);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    benchfixture::detail::writeFloatWavHeader(file, frames, rate, channels);
    std::vector<float> block;
    for (qint64 start = 0; start < frames; start += rate) {
        const qint64 end = std::min(frames, start + rate);
        block.clear();
        for (qint64 i = start; i < end; ++i) {
            const float v = float(0.3 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
            block.push_back(v);
            block.push_back(v * 0.9f);
        }
        const qint64 size = qint64(block.size() * sizeof(float));
        if (file.write(reinterpret_cast<const char *>(block.data()), size) != size)
            return false;
    }
    return file.flush();
}

// One export of the given length; its last line on standard output (after the export's log) is
// "peak <MiB> <seconds> <ok>".
int runChild(double minutes, int pageCount, double turnSeconds) {
    QDir dir(QDir::temp().filePath(
        QStringLiteral("plovermantle-bench-export-memory-%1").arg(QCoreApplication::applicationPid())));
    dir.mkpath(QStringLiteral("."));
    const QString pdf = dir.filePath(QStringLiteral("score.pdf"));
    benchfixture::writeScore(pdf, pageCount);
    const auto document = platform::PdfDocument::open(pdf);
    QList<int> indices;
    for (int page = 0; page < pageCount; ++page)
        indices.append(page);
    const QList<PageImagePtr> pages =
        document ? VideoEditorViewModel::renderPDFPages(*document, indices) : QList<PageImagePtr>();
    const QString audio = dir.filePath(QStringLiteral("recording.wav"));
    const double seconds = minutes * 60;
    if (pages.size() != pageCount || std::any_of(pages.begin(), pages.end(), [](auto &p) { return !p; }) ||
        !writeRecording(audio, seconds)) {
        std::fprintf(stderr, "cannot make the project\n");
        dir.removeRecursively();
        return 1;
    }
    const qint64 frames = qint64(std::ceil(seconds * kFPS));
    bool ok = false;
    QElapsedTimer clock;
    {
        VideoEditorViewModel editor;
        for (const PageImagePtr &page : pages)
            editor.appendImage(ImageItem{QUuid::createUuid(), page, pdf, {}, {}});
        editor.setDuration(seconds);
        const auto &timeline = editor.getFrameManager();
        timeline->ensureFrameCount(seconds, kFPS);
        const qint64 turnFrames = qint64(std::llround(turnSeconds * kFPS));
        for (qint64 i = 0; i < frames; ++i) {
            const int page = turnFrames > 0 ? int((i / turnFrames) % pageCount) : (i < frames / 2 ? 0 : 1);
            timeline->getFrame(i)->assignPage(pages[page],
                                              computePlacementRect(pages[page]->size, QSizeF(kCanvas)), page);
        }
        editor.setAudioURL(audio);
        auto dialogs = std::make_shared<platform::ScriptedDialogs>();
        dialogs->saveAnswers.push_back(dir.filePath(QStringLiteral("movie.mov")));
        editor.setDialogs(dialogs);
        clock.start();
        editor.exportVideo();
        while (editor.isExporting())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        ok = !dialogs->alerts.isEmpty() &&
             dialogs->alerts.last().title == QStringLiteral("Export kész audio-val!");
    }
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak %.1f %.2f %d\n", double(usage.ru_maxrss) / 1024.0, wall, ok ? 1 : 0);
    std::fflush(stdout);
    dir.removeRecursively();
    return ok ? 0 : 1;
}

// Runs one child and gives its peak in MiB and its wall seconds; none when it failed.
std::optional<std::pair<double, double>> runCase(double minutes, int pages, double turnSeconds,
                                                 const QList<int> &cpus = {}) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!cpus.isEmpty())
        child.setChildProcessModifier([cpus] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (const int cpu : cpus)
                CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QString::number(minutes), QString::number(pages),
                 QString::number(turnSeconds)});
    child.waitForFinished(-1);
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList figures = lines.isEmpty() ? QStringList() : lines.last().split(QLatin1Char(' ')).mid(1);
    if (child.exitCode() != 0 || figures.size() < 3 || !lines.last().startsWith(QStringLiteral("peak ")))
        return std::nullopt;
    return std::make_pair(figures[0].toDouble(), figures[1].toDouble());
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--child")); at >= 0 && at + 3 < args.size())
        return runChild(args[at + 1].toDouble(), args[at + 2].toInt(), args[at + 3].toDouble());

    if (const qsizetype at = args.indexOf(QStringLiteral("--minutes")); at >= 0 && at + 1 < args.size()) {
        std::printf("%-10s %14s %12s\n", "recording", "peak resident", "wall");
        double first = 0;
        for (const QString &part : args[at + 1].split(QLatin1Char(','))) {
            const double minutes = part.toDouble();
            const auto figures = runCase(minutes, 2, 0);
            if (!figures) {
                std::printf("%6.0f min  export failed\n", minutes);
                continue;
            }
            if (first == 0)
                first = figures->first;
            std::printf("%6.0f min %10.1f MiB %10.2f s   peak %.3f of the first\n", minutes, figures->first,
                        figures->second, figures->first / first);
            std::fflush(stdout);
        }
        return 0;
    }

    constexpr double kGoalMiB = 768;
    const struct {
        const char *name;
        double minutes;
        int pages;
        double turnSeconds;
        QList<int> cpus;
    } cases[] = {
        {"44 pages, a turn every 4.5 s", 198.0 / 60, 44, 4.5, {}},
        {"the same on CPUs 0-3", 198.0 / 60, 44, 4.5, {0, 1, 2, 3}},
        {"60 min, a turn every minute", 60, 2, 60, {}},
    };
    std::printf("%-32s %14s %10s\n", "case", "peak resident", "wall");
    bool met = true;
    for (const auto &c : cases) {
        const auto figures = runCase(c.minutes, c.pages, c.turnSeconds, c.cpus);
        if (!figures) {
            std::printf("%-32s export failed\n", c.name);
            met = false;
            continue;
        }
        met = met && figures->first < kGoalMiB;
        std::printf("%-32s %10.1f MiB %8.2f s   goal < %.0f MiB: %s\n", c.name, figures->first,
                    figures->second, kGoalMiB, figures->first < kGoalMiB ? "met" : "NOT MET");
        std::fflush(stdout);
    }
    return met ? 0 : 1;
}
