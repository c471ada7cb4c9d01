// Export memory: the peak resident memory of an export as the recording grows. Each length runs in a
// child process of its own (a process's peak never goes down), which builds a project of two PDF
// score pages over a stereo 44.1 kHz recording of that length, exports it with its audio at
// 1920×1080 and 30 fps, and reports its peak (getrusage ru_maxrss) and wall time. The parent prints
// both lengths side by side and the ratio of the peaks: memory that does not grow with the
// recording gives a ratio near 1.
//
//   export_memory                   1 and 60 minutes
//   export_memory --minutes A,B,... other lengths
//   export_memory --child M         one run (what the parent starts)
#include "ScoreFixture.h"
#include "model/VideoEditorViewModel.h"
#include "platform/PdfDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <cmath>
#include <cstdio>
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
int runChild(double minutes) {
    QDir dir(QDir::temp().filePath(
        QStringLiteral("plovermantle-bench-export-memory-%1").arg(QCoreApplication::applicationPid())));
    dir.mkpath(QStringLiteral("."));
    const QString pdf = dir.filePath(QStringLiteral("score.pdf"));
    benchfixture::writeScore(pdf, 2);
    const auto document = platform::PdfDocument::open(pdf);
    const QList<PageImagePtr> pages =
        document ? VideoEditorViewModel::renderPDFPages(*document, {0, 1}) : QList<PageImagePtr>();
    const QString audio = dir.filePath(QStringLiteral("recording.wav"));
    const double seconds = minutes * 60;
    if (pages.size() != 2 || !pages[0] || !pages[1] || !writeRecording(audio, seconds)) {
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
        for (qint64 i = 0; i < frames; ++i) {
            const int page = i < frames / 2 ? 0 : 1;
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

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--child")); at >= 0 && at + 1 < args.size())
        return runChild(args[at + 1].toDouble());

    QList<double> lengths = {1, 60};
    if (const qsizetype at = args.indexOf(QStringLiteral("--minutes")); at >= 0 && at + 1 < args.size()) {
        lengths.clear();
        for (const QString &part : args[at + 1].split(QLatin1Char(',')))
            lengths.append(part.toDouble());
    }
    std::printf("%-10s %14s %12s\n", "recording", "peak resident", "wall");
    double first = 0;
    for (const double minutes : lengths) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), QString::number(minutes)});
        child.waitForFinished(-1);
        const QStringList lines =
            QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList figures =
            lines.isEmpty() ? QStringList() : lines.last().split(QLatin1Char(' ')).mid(1);
        if (child.exitCode() != 0 || figures.size() < 3 ||
            !lines.last().startsWith(QStringLiteral("peak "))) {
            std::printf("%6.0f min  export failed\n", minutes);
            continue;
        }
        const double peak = figures[0].toDouble();
        if (first == 0)
            first = peak;
        std::printf("%6.0f min %10.1f MiB %10.2f s   peak %.3f of the first\n", minutes, peak,
                    figures[1].toDouble(), peak / first);
        std::fflush(stdout);
    }
    return 0;
}
