// Export: a 3-minute project of two PDF score pages (page 1, page 2, page 1 again: two turns) written
// to a 1920×1080 movie at 30 fps with its audio, by our export and by the ffmpeg command line making
// the same slideshow (the same rendered pages scaled to the same rectangles on white, the same
// 0.5 s fades, libx264 at its defaults, AAC audio). Prints both wall times, their ratio, the file
// sizes and the SSIM of each movie against the pictures our frame renderer draws.
//
//   export                 ours (default encoder settings) against ffmpeg
//   export --sweep         also ours with other presets, tunes and quality levels
//   export --seconds N     a shorter or longer recording (default 180)
//   export --ours-only     only our export, timed (for profiling)
#include "model/VideoEditorViewModel.h"
#include "platform/PdfDocument.h"
#include "render/ExportFrameRenderer.h"
#include "ScoreFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cmath>
#include <cstdio>

namespace {
using benchfixture::writeScore;

constexpr int kFPS = 30;
const QSize kCanvas(1920, 1080);


// A recording: a slow melody of two partials over a soft drone, stereo 44.1 kHz, 32-bit float.
bool writeRecording(const QString &path, double seconds) {
    const int rate = 44100, channels = 2;
    const qint64 frames = qint64(seconds * rate);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    auto put32 = [&](quint32 v) { file.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](quint16 v) { file.write(reinterpret_cast<const char *>(&v), 2); };
    const quint32 bytes = quint32(frames * channels * 4);
    file.write("RIFF");
    put32(36 + bytes);
    file.write("WAVEfmt ");
    put32(16);
    put16(3);
    put16(channels);
    put32(rate);
    put32(rate * channels * 4);
    put16(channels * 4);
    put16(32);
    file.write("data");
    put32(bytes);
    std::vector<float> block;
    for (qint64 start = 0; start < frames; start += rate) {
        const qint64 end = std::min(frames, start + rate);
        block.clear();
        for (qint64 i = start; i < end; ++i) {
            const double t = double(i) / rate;
            const double note = 220.0 * std::pow(2.0, double((i / (rate / 2)) % 8) / 12.0);
            const double v = 0.3 * std::sin(2 * M_PI * note * t) + 0.1 * std::sin(4 * M_PI * note * t) +
                             0.05 * std::sin(2 * M_PI * 110 * t);
            block.push_back(float(v));
            block.push_back(float(v * 0.9));
        }
        file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * sizeof(float)));
    }
    return true;
}

struct Project {
    PageImagePtr pages[2];
    qint64 frames = 0;
    qint64 turns[2] = {0, 0}; // first frames of page 2 and of page 1 again
};

void fillTimeline(VideoEditorViewModel &editor, const Project &project) {
    for (const PageImagePtr &page : project.pages)
        editor.appendImage(ImageItem{QUuid::createUuid(), page, QStringLiteral("/bench/score.pdf"), {}, {}});
    editor.setDuration(double(project.frames) / kFPS);
    const auto &timeline = editor.getFrameManager();
    timeline->ensureFrameCount(double(project.frames) / kFPS, kFPS);
    for (qint64 i = 0; i < project.frames; ++i) {
        const int page = i >= project.turns[0] && i < project.turns[1] ? 1 : 0;
        const PageImagePtr &image = project.pages[page];
        timeline->getFrame(i)->assignPage(image, computePlacementRect(image->size, QSizeF(kCanvas)), page);
    }
}

struct Run {
    QString name;
    double seconds = 0;
    qint64 bytes = 0;
    double ssimY = 0, ssimAll = 0;
    bool ok = false;
};

// Our export, as the export button runs it, timed from the request to the final alert.
Run runOurs(const Project &project, const QString &audio, const QString &output,
            const platform::MovieEncoderSettings &settings, const QString &name) {
    Run run;
    run.name = name;
    QFile::remove(output);
    VideoEditorViewModel editor;
    fillTimeline(editor, project);
    editor.setAudioURL(audio);
    editor.setExportEncoderSettings(settings);
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    dialogs->saveAnswers.push_back(output);
    editor.setDialogs(dialogs);
    QElapsedTimer clock;
    clock.start();
    editor.exportVideo();
    while (editor.isExporting())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.ok = !dialogs->alerts.isEmpty() &&
             dialogs->alerts.last().title == QStringLiteral("Export kész audio-val!");
    run.bytes = QFileInfo(output).size();
    return run;
}

QString number(double v) {
    return QString::number(v, 'f', 3);
}

// The same slideshow by the ffmpeg command line: each page scaled into its rectangle and padded with
// white, the pages joined by 0.5 s fades at the same times, libx264 and AAC at their defaults.
Run runPeer(const Project &project, const QString &pageA, const QString &pageB, const QString &audio,
            const QString &output) {
    Run run;
    run.name = QStringLiteral("ffmpeg command line");
    QFile::remove(output);
    const double fade = 0.5;
    const double t1 = double(project.turns[0]) / kFPS, t2 = double(project.turns[1]) / kFPS;
    const double total = double(project.frames) / kFPS;
    auto chain = [&](int input, const PageImagePtr &page) {
        const Placement p = computePlacementRect(page->size, QSizeF(kCanvas));
        const QRect r = toTopLeftRect(p, kCanvas.height()).toRect();
        return QStringLiteral("[%1:v]scale=%2:%3,pad=%4:%5:%6:%7:white,setsar=1,format=yuv420p[p%1];")
            .arg(input)
            .arg(r.width())
            .arg(r.height())
            .arg(kCanvas.width())
            .arg(kCanvas.height())
            .arg(r.x())
            .arg(r.y());
    };
    const QString filter = chain(0, project.pages[0]) + chain(1, project.pages[1]) +
                           chain(2, project.pages[0]) +
                           QStringLiteral("[p0][p1]xfade=transition=fade:duration=%1:offset=%2[ab];"
                                          "[ab][p2]xfade=transition=fade:duration=%1:offset=%3[v]")
                               .arg(fade)
                               .arg(number(t1))
                               .arg(number(t2));
    const QStringList args = {"-v",
                              "error",
                              "-y",
                              "-loop",
                              "1",
                              "-framerate",
                              QString::number(kFPS),
                              "-t",
                              number(t1 + fade),
                              "-i",
                              pageA,
                              "-loop",
                              "1",
                              "-framerate",
                              QString::number(kFPS),
                              "-t",
                              number(t2 - t1 + fade),
                              "-i",
                              pageB,
                              "-loop",
                              "1",
                              "-framerate",
                              QString::number(kFPS),
                              "-t",
                              number(total - t2),
                              "-i",
                              pageA,
                              "-i",
                              audio,
                              "-filter_complex",
                              filter,
                              "-map",
                              "[v]",
                              "-map",
                              "3:a",
                              "-c:v",
                              "libx264",
                              "-c:a",
                              "aac",
                              "-t",
                              number(total),
                              output};
    QElapsedTimer clock;
    clock.start();
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    run.ok = ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.bytes = QFileInfo(output).size();
    return run;
}

// The output frames the SSIM looks at: every sixth one, and every frame around both turns.
bool isSampled(qint64 j, const Project &project) {
    for (qint64 turn : project.turns)
        if (j >= turn - 2 && j < turn + 20)
            return true;
    return j % 6 == 0;
}
QString sampleExpression(const Project &project) {
    QString e = QStringLiteral("not(mod(n\\,6))");
    for (qint64 turn : project.turns)
        e += QStringLiteral("+between(n\\,%1\\,%2)").arg(turn - 2).arg(turn + 19);
    return e;
}

// The reference: the sampled pictures of our frame renderer, kept losslessly.
bool writeReference(const Project &project, const QString &path) {
    VideoEditorViewModel editor;
    fillTimeline(editor, project);
    ExportRenderSettings settings;
    settings.size = kCanvas;
    settings.exportFPS = kFPS;
    settings.transitionDuration = editor.transitionDuration();
    ExportFrameRenderer renderer(editor.getFrameManager(), settings);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                  QStringLiteral("%1x%2").arg(kCanvas.width()).arg(kCanvas.height()), "-framerate",
                  QString::number(kFPS), "-i", "-", "-c:v", "ffv1", path});
    if (!ffmpeg.waitForStarted())
        return false;
    for (qint64 j = 0; j < project.frames; ++j) {
        if (!isSampled(j, project))
            continue;
        const auto picture = renderer.renderOutputFrame(j);
        if (!picture)
            return false;
        const QImage &image = picture->image;
        for (int y = 0; y < image.height(); ++y)
            ffmpeg.write(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
        while (ffmpeg.bytesToWrite() > 64 * 1024 * 1024)
            ffmpeg.waitForBytesWritten(1000);
    }
    ffmpeg.closeWriteChannel();
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0;
}

void measureSsim(Run &run, const QString &movie, const QString &reference, const Project &project) {
    const QString filter =
        QStringLiteral("[0:v]select='%1',settb=1/30,setpts=N[m];"
                       "[1:v]settb=1/30,setpts=N,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[r];"
                       "[m][r]ssim")
            .arg(sampleExpression(project));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-i", movie, "-i", reference, "-lavfi", filter, "-f", "null", "-"});
    ffmpeg.waitForFinished(-1);
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    const QRegularExpression summary(QStringLiteral("SSIM Y:([0-9.]+).* All:([0-9.]+)"));
    const auto match = summary.match(log);
    if (match.hasMatch()) {
        run.ssimY = match.captured(1).toDouble();
        run.ssimAll = match.captured(2).toDouble();
    }
}

void print(const Run &run) {
    std::printf("  %-34s %7.2f s  %9.1f KiB  SSIM Y %.5f  All %.5f%s\n", qPrintable(run.name), run.seconds,
                double(run.bytes) / 1024.0, run.ssimY, run.ssimAll, run.ok ? "" : "  (FAILED)");
}

} // namespace

int main(int argc, char **argv) {
    // Nothing is shown: run without a display unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool sweep = args.contains(QStringLiteral("--sweep"));
    double seconds = 180;
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at >= 0 && at + 1 < args.size())
        seconds = args[at + 1].toDouble();

    QDir dir(QDir::temp().filePath(QStringLiteral("plovermantle-bench-export")));
    dir.mkpath(QStringLiteral("."));
    const QString pdf = dir.filePath(QStringLiteral("score.pdf"));
    writeScore(pdf, 2);
    const auto document = platform::PdfDocument::open(pdf);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(pdf));
        return 1;
    }
    const QList<PageImagePtr> pages = VideoEditorViewModel::renderPDFPages(*document, {0, 1});
    if (pages.size() != 2 || !pages[0] || !pages[1]) {
        std::fprintf(stderr, "cannot render the score\n");
        return 1;
    }
    Project project;
    project.pages[0] = pages[0];
    project.pages[1] = pages[1];
    project.frames = qint64(std::ceil(seconds * kFPS));
    project.turns[0] = project.frames / 3;
    project.turns[1] = project.frames * 2 / 3;
    const QString pageA = dir.filePath(QStringLiteral("page1.png"));
    const QString pageB = dir.filePath(QStringLiteral("page2.png"));
    pages[0]->pixels.save(pageA);
    pages[1]->pixels.save(pageB);
    const QString audio = dir.filePath(QStringLiteral("recording.wav"));
    if (!writeRecording(audio, seconds)) {
        std::fprintf(stderr, "cannot write the recording\n");
        return 1;
    }
    std::printf(
        "%lld frames (%.0f s) at %d fps, %dx%d, pages %dx%d px, turns at frames %lld and %lld, %d threads\n",
        qlonglong(project.frames), seconds, kFPS, kCanvas.width(), kCanvas.height(), pages[0]->pixels.width(),
        pages[0]->pixels.height(), qlonglong(project.turns[0]), qlonglong(project.turns[1]),
        QThread::idealThreadCount());

    if (args.contains(QStringLiteral("--ours-only"))) {
        const Run run = runOurs(project, audio, dir.filePath(QStringLiteral("ours.mov")),
                                platform::MovieEncoderSettings(), QStringLiteral("ours"));
        print(run);
        return run.ok ? 0 : 1;
    }

    const QString reference = dir.filePath(QStringLiteral("reference.mkv"));
    if (!writeReference(project, reference)) {
        std::fprintf(stderr, "cannot write the reference pictures\n");
        return 1;
    }

    const QString peerMovie = dir.filePath(QStringLiteral("peer.mov"));
    const QString ourMovie = dir.filePath(QStringLiteral("ours.mov"));
    Run peer = runPeer(project, pageA, pageB, audio, peerMovie);
    Run ours = runOurs(project, audio, ourMovie, platform::MovieEncoderSettings(), QStringLiteral("ours"));
    measureSsim(peer, peerMovie, reference, project);
    measureSsim(ours, ourMovie, reference, project);
    const platform::MovieEncoderSettings defaults;
    std::printf("ours: preset %s, tune %s, crf %.1f\n", qPrintable(defaults.preset),
                defaults.tune.isEmpty() ? "none" : qPrintable(defaults.tune), defaults.crf);
    print(peer);
    print(ours);
    std::printf("  wall-time ratio ours/peer: %.3f (goal <= 0.5), size ratio %.3f, SSIM All %+.5f\n",
                ours.seconds / peer.seconds, double(ours.bytes) / double(peer.bytes),
                ours.ssimAll - peer.ssimAll);

    if (sweep) {
        const struct {
            const char *preset;
            const char *tune;
            double crf;
        } variants[] = {
            {"ultrafast", "stillimage", 20},
            {"superfast", "stillimage", 20},
            {"veryfast", "stillimage", 20},
            {"veryfast", "", 20},
            {"veryfast", "stillimage", 23},
            {"veryfast", "stillimage", 17},
            {"faster", "stillimage", 20},
            {"fast", "stillimage", 20},
            {"medium", "", 23},
            {"medium", "stillimage", 20},
        };
        std::printf("sweep (ours, wall time of the whole export with audio):\n");
        for (const auto &v : variants) {
            platform::MovieEncoderSettings settings;
            settings.preset = v.preset;
            settings.tune = v.tune;
            settings.crf = v.crf;
            const QString name =
                QStringLiteral("%1 / %2 / crf %3").arg(v.preset, *v.tune ? v.tune : "no tune").arg(v.crf);
            const QString movie = dir.filePath(QStringLiteral("sweep.mov"));
            Run run = runOurs(project, audio, movie, settings, name);
            measureSsim(run, movie, reference, project);
            print(run);
        }
    }
    return ours.ok && peer.ok ? 0 : 1;
}
