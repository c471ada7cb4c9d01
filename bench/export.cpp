// Export: our export against the ffmpeg command line making the same slideshow the simplest way a
// user would: a concat list of the page images with their durations, scaled and padded onto white,
// fps=30, AAC audio from the padded recording. Two scores:
//
//  - two pages: a two-page A4 score and a 101 s recording padded to a 109 s timeline (3,270 frames
//    at 1920×1080 and 30 fps, one turn). The command line runs twice, at libx264's defaults and with
//    our encoder settings;
//  - many turns: 44 pages over a 190 s recording padded to a 198 s timeline (5,940 frames), a turn
//    every 4.5 s with the default half-second cross-fade, against the command line with our
//    encoder settings;
//  - quick turns: the same pages over a 58 s recording (66 s timeline), a turn every 1.5 s, so
//    that a third of the frames are in a cross-fade.
//
// The runs alternate, ours first, and the medians are printed with the ratios (the median of the
// pairs' ratios), the file sizes and each movie's SSIM.
//
// The quality reference does not come from our code: the pages are rendered by pdftoppm at 600 dpi
// and scaled with lanczos into our page rectangle on white; the SSIM is taken on frames well inside
// the first two pages' spans (the command line cuts, we fade). Each movie is also checked: one video
// track, every frame of the timeline, a clean decode, the audio as long as the video.
//
//   export                 both scores, three rounds each (--rounds N for more)
//   export --case NAME     only one score: two-pages, turns or quick-turns
//   export --seconds S     the two-page score over a recording of S seconds instead of 101
//   export --ours-only     only our export, timed (for profiling)
//   export --fade S        ours with a cross-fade of S seconds instead of the default 0.5 (0: none)
//   export --encoders N    ours with N encoders side by side instead of our choice
//   export --threads N     ours with N threads in each encoder instead of our choice
//   export --x264-params P ours with further x264 options
//   export --sweep         also ours with other presets, tunes and quality levels (two pages)
#include "ScoreFixture.h"
#include "model/VideoEditorViewModel.h"
#include "platform/MovieEncoderSettings.h"
#include "platform/PdfDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kFPS = 30;
const QSize kCanvas(1920, 1080);
constexpr double kSilence = 4.0;     // seconds of padding before and after the recording
constexpr qint64 kMargin = 2 * kFPS; // frames kept away from a span's ends when comparing

// The pages in order, each shown from its start frame to the next page's.
struct Project {
    QList<PageImagePtr> pages;
    double fadeSeconds = 0.5;   // the editor's default cross-fade
    std::vector<qint64> starts; // the first frame of each page; starts[0] is 0
    qint64 frames = 0;

    qint64 end(int page) const { return page + 1 < pages.size() ? starts[size_t(page) + 1] : frames; }
};

void fillTimeline(VideoEditorViewModel &editor, const Project &project) {
    for (const PageImagePtr &page : project.pages)
        editor.appendImage(ImageItem{QUuid::createUuid(), page, QStringLiteral("/bench/score.pdf"), {}, {}});
    editor.setDuration(double(project.frames) / kFPS);
    const auto &timeline = editor.getFrameManager();
    timeline->ensureFrameCount(double(project.frames) / kFPS, kFPS);
    for (int page = 0; page < project.pages.size(); ++page) {
        const PageImagePtr &image = project.pages[page];
        const Placement rect = computePlacementRect(image->size, QSizeF(kCanvas));
        for (qint64 i = project.starts[size_t(page)]; i < project.end(page); ++i)
            timeline->getFrame(i)->assignPage(image, rect, page);
    }
}

struct Run {
    double seconds = 0;
    qint64 bytes = 0;
    bool ok = false;
};

struct Quality {
    double ssimY[2] = {0, 0};
    double ssimAll[2] = {0, 0};
    qint64 videoFrames = 0;
    double videoSeconds = 0, audioSeconds = 0;
    QString decodeErrors;
    int videoTracks = 0;
};

// Our export, as the export button runs it, timed from the request to the final alert.
Run runOurs(const Project &project, const QString &audio, const QString &output,
            const platform::MovieEncoderSettings &settings) {
    Run run;
    QFile::remove(output);
    VideoEditorViewModel editor;
    fillTimeline(editor, project);
    editor.setTransitionDuration(project.fadeSeconds);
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
    return QString::number(v, 'f', 4);
}

bool runTool(const QString &program, const QStringList &args, QString *errors = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return false;
    const QString log = QString::fromUtf8(process.readAllStandardError());
    if (errors)
        *errors = log;
    else if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program), qPrintable(log));
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Our page rectangle in top-left pixels: the command line places the page exactly there.
QRect pageRect(const Project &project, int page) {
    const Placement p = computePlacementRect(project.pages[page]->size, QSizeF(kCanvas));
    return toTopLeftRect(p, kCanvas.height()).toRect();
}

// The peer: the slideshow as a user types it. The concat demuxer ignores the last entry's
// duration, so the last page is listed twice. The page is scaled to our rectangle and padded onto
// white while the picture is still RGB, where pad takes an odd offset as it is (in 4:2:0 it rounds
// it down a pixel); fps=30 comes last, so that each page is scaled, padded and converted once.
struct Peer {
    QString name;
    QStringList encoder;
};

QStringList peerArguments(const Peer &peer, const Project &project, const QString &list, const QString &audio,
                          const QString &output) {
    const QRect r = pageRect(project, 0);
    const QString filter =
        QStringLiteral("scale=%1:%2,format=rgb24,pad=%3:%4:%5:%6:white,format=yuv420p,fps=%7")
            .arg(r.width())
            .arg(r.height())
            .arg(kCanvas.width())
            .arg(kCanvas.height())
            .arg(r.x())
            .arg(r.y())
            .arg(kFPS);
    QStringList args = {"-v", "error", "-y",  "-f",  "concat", "-safe", "0",      "-i",
                        list, "-i",    audio, "-vf", filter,   "-c:v",  "libx264"};
    args += peer.encoder;
    args += {"-c:a", "aac", "-t", number(double(project.frames) / kFPS), output};
    return args;
}

Run runPeer(const QStringList &args, const QString &output) {
    Run run;
    QFile::remove(output);
    QElapsedTimer clock;
    clock.start();
    run.ok = runTool(QStringLiteral("ffmpeg"), args);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.bytes = QFileInfo(output).size();
    return run;
}

// The reference picture of each page: pdftoppm at 600 dpi, scaled with lanczos into our rectangle,
// padded onto white in RGB (exact offsets).
bool writeReferences(const Project &project, const QString &pdf, const QDir &dir, QString references[2]) {
    for (int page = 0; page < 2; ++page) {
        const QString stem = dir.filePath(QStringLiteral("hires%1").arg(page + 1));
        if (!runTool(QStringLiteral("pdftoppm"),
                     {"-r", "600", "-f", QString::number(page + 1), "-l", QString::number(page + 1),
                      "-singlefile", "-png", pdf, stem}))
            return false;
        const QRect r = pageRect(project, page);
        references[page] = dir.filePath(QStringLiteral("reference%1.png").arg(page + 1));
        if (!runTool(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-i", stem + ".png", "-vf",
                      QStringLiteral("format=rgb24,scale=%1:%2:flags=lanczos,pad=%3:%4:%5:%6:white")
                          .arg(r.width())
                          .arg(r.height())
                          .arg(kCanvas.width())
                          .arg(kCanvas.height())
                          .arg(r.x())
                          .arg(r.y()),
                      references[page]}))
            return false;
    }
    return true;
}

// SSIM of every tenth frame well inside a page's span against that page's reference (for pages
// shown for less than three margins, inside its middle third, which the fade never reaches).
void measureSsim(Quality &q, const QString &movie, const QString references[2], const Project &project) {
    auto inside = [&](qint64 first, qint64 end) {
        const qint64 margin = std::min(kMargin, (end - first) / 3);
        return std::pair{first + margin, end - margin};
    };
    const std::pair<qint64, qint64> spans[2] = {inside(0, project.end(0)),
                                                inside(project.starts[1], project.end(1))};
    for (int page = 0; page < 2; ++page) {
        if (spans[page].first >= spans[page].second)
            continue; // no frame to compare (the filter would wait for one for ever)
        const QString filter =
            QStringLiteral("[0:v]select='between(n\\,%1\\,%2)*not(mod(n\\,10))',setpts=N/(%3*TB)[m];"
                           "[1:v]scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[r];"
                           "[m][r]ssim=shortest=1")
                .arg(spans[page].first)
                .arg(spans[page].second)
                .arg(kFPS);
        QString log;
        runTool(QStringLiteral("ffmpeg"),
                {"-hide_banner", "-i", movie, "-loop", "1", "-framerate", QString::number(kFPS), "-i",
                 references[page], "-lavfi", filter, "-an", "-f", "null", "-"},
                &log);
        const auto match = QRegularExpression(QStringLiteral("SSIM Y:([0-9.]+).* All:([0-9.]+)")).match(log);
        if (match.hasMatch()) {
            q.ssimY[page] = match.captured(1).toDouble();
            q.ssimAll[page] = match.captured(2).toDouble();
        }
    }
}

// What a player meets: the tracks, the frames, the decode, the lengths.
void checkMovie(Quality &q, const QString &movie) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-count_frames", "-show_streams", "-of", "json", movie});
    probe.waitForFinished(-1);
    const QJsonArray streams =
        QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["streams"].toArray();
    for (const auto &value : streams) {
        const QJsonObject s = value.toObject();
        if (s["codec_type"].toString() == QStringLiteral("video")) {
            ++q.videoTracks;
            q.videoFrames = s["nb_read_frames"].toString().toLongLong();
            q.videoSeconds = s["duration"].toString().toDouble();
        } else if (s["codec_type"].toString() == QStringLiteral("audio")) {
            q.audioSeconds = s["duration"].toString().toDouble();
        }
    }
    runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", movie, "-f", "null", "-"}, &q.decodeErrors);
    q.decodeErrors = q.decodeErrors.trimmed();
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Contender {
    explicit Contender(QString n)
        : name(std::move(n)) {}
    QString name;
    std::vector<double> seconds;
    qint64 bytes = 0;
    bool ok = true;
    Quality quality;
};

void printContender(const Contender &c, qint64 expectedFrames) {
    const Quality &q = c.quality;
    std::printf("  %-40s %7.2f s  %9.1f KiB  SSIM Y %.5f / %.5f  All %.5f / %.5f%s\n", qPrintable(c.name),
                median(c.seconds), double(c.bytes) / 1024.0, q.ssimY[0], q.ssimY[1], q.ssimAll[0],
                q.ssimAll[1], c.ok ? "" : "  (FAILED)");
    std::printf("  %-40s %lld frames%s, %d video track(s), video %.3f s, audio %.3f s, decode %s\n", "",
                qlonglong(q.videoFrames), q.videoFrames == expectedFrames ? "" : " (WRONG COUNT)",
                q.videoTracks, q.videoSeconds, q.audioSeconds,
                q.decodeErrors.isEmpty() ? "clean"
                                         : qPrintable(QStringLiteral("ERRORS: ") + q.decodeErrors.left(300)));
}

struct Score {
    QString name;
    int pages = 2;
    double seconds = 101;   // the recording, without its padding
    double turnSeconds = 0; // a turn after every this many seconds of timeline; 0: one in the middle
    bool withDefaultsPeer = true;
    bool hardCase = false; // measured beside a goal's case, held to that case's goal
};

// One score: ours and the command line in alternating rounds, then the medians and ratios.
int runScore(const Score &score, const QStringList &args, int rounds) {
    QDir dir(QDir::temp().filePath(QStringLiteral("plovermantle-bench-export-") + score.name));
    dir.mkpath(QStringLiteral("."));
    const QString pdf = dir.filePath(QStringLiteral("score.pdf"));
    benchfixture::writeScore(pdf, score.pages);
    const auto document = platform::PdfDocument::open(pdf);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(pdf));
        return 1;
    }
    QList<int> indices;
    for (int page = 0; page < score.pages; ++page)
        indices.append(page);
    const QList<PageImagePtr> pages = VideoEditorViewModel::renderPDFPages(*document, indices);
    if (pages.size() != score.pages || std::any_of(pages.begin(), pages.end(), [](auto &p) { return !p; })) {
        std::fprintf(stderr, "cannot render the score\n");
        return 1;
    }
    const double timeline = score.seconds + 2 * kSilence;
    Project project;
    project.pages = pages;
    project.frames = qint64(std::llround(timeline * kFPS));
    if (const qsizetype at = args.indexOf(QStringLiteral("--fade")); at >= 0 && at + 1 < args.size())
        project.fadeSeconds = args[at + 1].toDouble();
    project.starts.push_back(0);
    if (score.turnSeconds > 0) {
        for (int page = 1; page < score.pages; ++page)
            project.starts.push_back(
                std::min(project.frames - 1, qint64(std::llround(page * score.turnSeconds * kFPS))));
    } else {
        project.starts.push_back(qint64(std::llround((kSilence + score.seconds / 2) * kFPS)));
    }
    const QString audio = dir.filePath(QStringLiteral("recording.wav"));
    if (!benchfixture::writeRecording(audio, score.seconds, kSilence, kSilence)) {
        std::fprintf(stderr, "cannot write the recording\n");
        return 1;
    }
    const QRect rect = pageRect(project, 0);
    std::printf(
        "\n== %s: %d pages, %lld frames (%.1f s timeline, %.1f s recording) at %d fps, %dx%d, page %dx%d px "
        "at (%d, %d), %lld turn(s), %d threads\n",
        qPrintable(score.name), score.pages, qlonglong(project.frames), timeline, score.seconds, kFPS,
        kCanvas.width(), kCanvas.height(), rect.width(), rect.height(), rect.x(), rect.y(),
        qlonglong(project.pages.size() - 1), QThread::idealThreadCount());

    platform::MovieEncoderSettings settings;
    if (const qsizetype at = args.indexOf(QStringLiteral("--encoders")); at >= 0 && at + 1 < args.size())
        settings.encoders = args[at + 1].toInt();
    if (const qsizetype at = args.indexOf(QStringLiteral("--threads")); at >= 0 && at + 1 < args.size())
        settings.threads = args[at + 1].toInt();
    if (const qsizetype at = args.indexOf(QStringLiteral("--x264-params")); at >= 0 && at + 1 < args.size())
        settings.x264Params = args[at + 1];
    const QString ourMovie = dir.filePath(QStringLiteral("ours.mov"));
    if (args.contains(QStringLiteral("--ours-only"))) {
        const Run run = runOurs(project, audio, ourMovie, settings);
        std::printf("  ours %.2f s %s\n", run.seconds, run.ok ? "" : "(FAILED)");
        return run.ok ? 0 : 1;
    }

    // The command line's page images, rendered as a user would (pdftoppm) at our import's density.
    QStringList pageImages;
    for (int page = 0; page < score.pages; ++page) {
        pageImages.append(dir.filePath(QStringLiteral("page%1.png").arg(page + 1)));
        if (!runTool(QStringLiteral("pdftoppm"),
                     {"-r", "144", "-f", QString::number(page + 1), "-l", QString::number(page + 1),
                      "-singlefile", "-png", pdf, pageImages.last().chopped(4)})) {
            std::fprintf(stderr, "pdftoppm (poppler-utils) is needed for the command line's pages\n");
            return 1;
        }
    }
    const QString list = dir.filePath(QStringLiteral("pages.txt"));
    {
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        QString text;
        for (int page = 0; page < score.pages; ++page)
            text += QStringLiteral("file '%1'\nduration %2\n")
                        .arg(pageImages[page],
                             number(double(project.end(page) - project.starts[size_t(page)]) / kFPS));
        text += QStringLiteral("file '%1'\n").arg(pageImages.last());
        file.write(text.toUtf8());
    }
    QString references[2];
    if (!writeReferences(project, pdf, dir, references)) {
        std::fprintf(stderr, "cannot make the reference pictures (pdftoppm, ffmpeg)\n");
        return 1;
    }

    std::vector<Peer> peers;
    if (score.withDefaultsPeer)
        peers.push_back({QStringLiteral("ffmpeg, libx264 defaults"), {}});
    peers.push_back(
        {QStringLiteral("ffmpeg, our x264 settings"),
         {"-preset", settings.preset, "-tune", settings.tune, "-crf", QString::number(settings.crf)}});
    std::vector<QString> peerMovies;
    for (size_t i = 0; i < peers.size(); ++i) {
        peerMovies.push_back(dir.filePath(QStringLiteral("peer%1.mov").arg(i + 1)));
        std::printf("peer %zu: ffmpeg %s\n", i + 1,
                    qPrintable(peerArguments(peers[i], project, list, audio, peerMovies[i]).join(' ')));
    }
    std::printf("ours: preset %s, tune %s, crf %.1f\n", qPrintable(settings.preset),
                settings.tune.isEmpty() ? "none" : qPrintable(settings.tune), settings.crf);

    Contender ours(QStringLiteral("ours"));
    std::vector<Contender> theirs;
    for (const Peer &peer : peers)
        theirs.emplace_back(peer.name);
    std::vector<std::vector<double>> ratios(peers.size());
    for (int round = 0; round < rounds; ++round) {
        const Run our = runOurs(project, audio, ourMovie, settings);
        ours.seconds.push_back(our.seconds);
        ours.bytes = our.bytes;
        ours.ok = ours.ok && our.ok;
        if (round == 0) {
            measureSsim(ours.quality, ourMovie, references, project);
            checkMovie(ours.quality, ourMovie);
        }
        std::printf("round %d: ours %.2f s", round + 1, our.seconds);
        for (size_t i = 0; i < peers.size(); ++i) {
            const Run peer =
                runPeer(peerArguments(peers[i], project, list, audio, peerMovies[i]), peerMovies[i]);
            theirs[i].seconds.push_back(peer.seconds);
            theirs[i].bytes = peer.bytes;
            theirs[i].ok = theirs[i].ok && peer.ok;
            ratios[i].push_back(our.seconds / peer.seconds);
            if (round == 0) {
                measureSsim(theirs[i].quality, peerMovies[i], references, project);
                checkMovie(theirs[i].quality, peerMovies[i]);
            }
            std::printf(", %s %.2f s", qPrintable(peers[i].name), peer.seconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("%s, medians of %d rounds (SSIM on page 1 / page 2 against pdftoppm at 600 dpi):\n",
                qPrintable(score.name), rounds);
    printContender(ours, project.frames);
    for (const Contender &c : theirs)
        printContender(c, project.frames);
    for (size_t i = 0; i < peers.size(); ++i) {
        const bool defaults = peers[i].encoder.isEmpty();
        const double goal = defaults ? 0.35 : (score.turnSeconds > 0 ? 0.5 : 0.3);
        const double ratio = median(ratios[i]);
        const char *verdict = ratio <= goal ? "met" : "NOT met";
        // The quick turns are the hard case measured beside the turn-heavy one: the goal is the
        // turn-heavy case's, and the command line there makes no fades at all.
        std::printf("  ratio ours/peer, %-28s %.3f (median of pairs; goal <= %.2f%s: %s)\n",
                    qPrintable(peers[i].name + QLatin1Char(':')), ratio, goal,
                    score.hardCase ? ", the turn-heavy case's" : "", verdict);
    }

    if (args.contains(QStringLiteral("--sweep")) && score.turnSeconds == 0) {
        const struct {
            const char *preset;
            const char *tune;
            double crf;
        } variants[] = {
            {"ultrafast", "stillimage", 20}, {"superfast", "stillimage", 20},
            {"veryfast", "stillimage", 20},  {"veryfast", "", 20},
            {"faster", "stillimage", 20},    {"medium", "", 23},
        };
        std::printf("sweep (ours, wall time of the whole export with audio):\n");
        for (const auto &v : variants) {
            platform::MovieEncoderSettings variant;
            variant.preset = v.preset;
            variant.tune = v.tune;
            variant.crf = v.crf;
            Contender c(
                QStringLiteral("%1 / %2 / crf %3").arg(v.preset, *v.tune ? v.tune : "no tune").arg(v.crf));
            const QString movie = dir.filePath(QStringLiteral("sweep.mov"));
            const Run run = runOurs(project, audio, movie, variant);
            c.seconds.push_back(run.seconds);
            c.bytes = run.bytes;
            c.ok = run.ok;
            measureSsim(c.quality, movie, references, project);
            checkMovie(c.quality, movie);
            printContender(c, project.frames);
        }
    }
    bool ok = ours.ok;
    for (const Contender &c : theirs)
        ok = ok && c.ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // Nothing is shown: run without a display unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    Score twoPages{QStringLiteral("two-pages"), 2, 101, 0, true};
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at >= 0 && at + 1 < args.size())
        twoPages.seconds = args[at + 1].toDouble();
    const Score turns{QStringLiteral("turns"), 44, 190, 4.5, false};
    // The hard case of the same score: a turn every 1.5 s, a third of the frames in a fade.
    const Score quickTurns{QStringLiteral("quick-turns"), 44, 58, 1.5, false, true};
    int rounds = 3;
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at >= 0 && at + 1 < args.size())
        rounds = std::max(1, args[at + 1].toInt());
    QString only;
    if (const qsizetype at = args.indexOf(QStringLiteral("--case")); at >= 0 && at + 1 < args.size())
        only = args[at + 1];
    int result = 0;
    for (const Score &score : {twoPages, turns, quickTurns})
        if (only.isEmpty() || only == score.name)
            result |= runScore(score, args, rounds);
    return result;
}
