#include "model/VideoEditorViewModel.h"
#include "platform/ClockAudioPlayer.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/MovieEncoderSettings.h"
#include "render/ExportProgress.h"
#include "render/StretchScheduler.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using platform::AlertStyle;
using platform::ScriptedDialogs;
using testsupport::probeMovie;
using testsupport::probeStreams;

TEST(ExportProgress, ReportsEveryHundredFramesAndAfterTheLast) {
    auto reportsFor = [](qint64 total) {
        std::vector<std::pair<qint64, ExportProgressReport>> out;
        for (qint64 i = 1; i <= total; ++i)
            if (auto report = exportProgressReport(i, total))
                out.emplace_back(i, *report);
        return out;
    };
    const auto hundred = reportsFor(100);
    ASSERT_EQ(hundred.size(), 1u);
    EXPECT_DOUBLE_EQ(hundred[0].second.savingProgress, 0.8);
    EXPECT_EQ(hundred[0].second.savingProgressText, "100%\n100/100 frame");
    EXPECT_EQ(hundred[0].second.logLine, "[Export] 100/100 (100%)");

    const auto quarter = reportsFor(250);
    ASSERT_EQ(quarter.size(), 3u);
    const struct {
        qint64 at;
        double bar;
        const char *text;
    } expected[] = {{100, 0.32, "40%\n100/250 frame"},
                    {200, 0.64, "80%\n200/250 frame"},
                    {250, 0.8, "100%\n250/250 frame"}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(quarter[k].first, expected[k].at);
        EXPECT_NEAR(quarter[k].second.savingProgress, expected[k].bar, 1e-12);
        EXPECT_EQ(quarter[k].second.savingProgressText, expected[k].text);
    }

    // Truncated toward zero, never rounded.
    const auto at2900 = exportProgressReport(2900, 5000);
    const auto at100 = exportProgressReport(100, 3000);
    ASSERT_TRUE(at2900);
    ASSERT_TRUE(at100);
    EXPECT_EQ(at2900->savingProgressText, "57%\n2900/5000 frame");
    EXPECT_EQ(at100->savingProgressText, "3%\n100/3000 frame");
    EXPECT_NEAR(at100->savingProgress, 100.0 / 3000 * 0.8, 1e-12);
    EXPECT_FALSE(exportProgressReport(150, 3000));
    EXPECT_FALSE(exportProgressReport(0, 0));
}

// The frames reach the file a stretch at a time, long after they were handed out: the bar follows
// them in its 80 % share and reaches the finishing step only when every frame is in.
TEST(ExportProgress, FollowsTheFramesDoneAndFinishesOnlyOnceAllAre) {
    const qint64 total = 1000;
    std::vector<qint64> reportedAt;
    double bar = 0;
    qint64 done = 0;
    for (const qint64 now : {0, 250, 250, 400, 750, 999, 1000}) {
        SCOPED_TRACE(now);
        if (const auto report = exportProgressReportBetween(done, now, total)) {
            reportedAt.push_back(qint64(std::llround(report->savingProgress / 0.8 * total)));
            EXPECT_GT(report->savingProgress, bar);
            EXPECT_LE(report->savingProgress, 0.8);
            bar = report->savingProgress;
        }
        done = now;
        const auto finishing = exportFinishingReport(done, total);
        EXPECT_EQ(finishing.has_value(), done == total);
    }
    EXPECT_EQ(reportedAt, (std::vector<qint64>{200, 400, 700, 900, 1000}));
    const auto upTo250 = exportProgressReportBetween(0, 250, total);
    const auto upToTheLast = exportProgressReportBetween(900, 1000, total);
    ASSERT_TRUE(upTo250);
    ASSERT_TRUE(upToTheLast);
    EXPECT_EQ(upTo250->savingProgressText, "20%\n200/1000 frame");
    EXPECT_EQ(upToTheLast->logLine, "[Export] 1000/1000 (100%)");
    EXPECT_FALSE(exportProgressReportBetween(250, 299, total));
    EXPECT_FALSE(exportProgressReportBetween(0, 0, 0));
    const auto finishing = exportFinishingReport(total, total);
    ASSERT_TRUE(finishing);
    EXPECT_DOUBLE_EQ(finishing->savingProgress, 0.95);
    EXPECT_EQ(finishing->savingProgressText, "95%\nBefejezés...");
    EXPECT_FALSE(exportFinishingReport(total - 1, total));
}

namespace {

// A score-like page: staves and note heads in black on white, sharp edges everywhere.
PageImagePtr scorePage(QSize size, int seed) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::black);
    for (int staff = 0; staff < 6; ++staff) {
        const int top = 40 + staff * (size.height() - 80) / 6;
        for (int line = 0; line < 5; ++line)
            painter.drawLine(20, top + line * 10, size.width() - 20, top + line * 10);
        for (int note = 0; note < 12; ++note)
            painter.drawEllipse(
                QPoint(50 + note * (size.width() - 100) / 12, top + ((note * 7 + seed * 3) % 9) * 5), 7, 5);
    }
    painter.fillRect(QRect(20, 5, 60 + seed * 60, 20), QColor(seed ? 200 : 30, 40, seed ? 30 : 200));
    return PageImage::fromImage(image);
}

// An editor with two pages over a timeline of `frames` frames: page 0 first, page 1 from the middle.
void setUpProject(VideoEditorViewModel &editor, int frames, VideoFormat format = VideoFormat::landscape) {
    editor.setVideoFormat(format);
    const PageImagePtr first = scorePage({600, 800}, 0);
    const PageImagePtr second = scorePage({600, 800}, 1);
    editor.appendImage(ImageItem{QUuid::createUuid(), first, "/pages/a.png", {}, {}});
    editor.appendImage(ImageItem{QUuid::createUuid(), second, "/pages/b.png", {}, {}});
    editor.setDuration(frames / 30.0);
    const auto &timeline = editor.getFrameManager();
    timeline->ensureFrameCount(frames / 30.0, 30);
    for (int i = 0; i < frames; ++i) {
        const PageImagePtr &page = i < frames / 2 ? first : second;
        timeline->getFrame(i)->assignPage(page, computePlacementRect(page->size, format.size()),
                                          i < frames / 2 ? 0 : 1);
    }
}

std::shared_ptr<ScriptedDialogs> scriptedDialogs(VideoEditorViewModel &editor, const QString &answer) {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->saveAnswers.push_back(answer);
    editor.setDialogs(dialogs);
    return dialogs;
}

// A live recording on the player's manual clock, from the playhead at 0: the selected page until
// turnAt seconds, the next one from there until endAt.
void recordOneTurn(VideoEditorViewModel &editor, platform::ManualClock &clock, double turnAt, double endAt) {
    editor.startRecording();
    clock.advance(turnAt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.currentTime() >= turnAt; }));
    editor.nextPageDuringRecording();
    clock.advance(endAt - turnAt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.currentTime() >= endAt; }));
    editor.stopRecording();
}

bool waitForExport(VideoEditorViewModel &editor) {
    return testsupport::waitUntil([&] { return !editor.isExporting(); }, 60000);
}

// Whether the export ended in one alert, the critical "Export hiba"; its text goes to *text.
::testing::AssertionResult endedInExportError(const ScriptedDialogs &dialogs, QString *text = nullptr) {
    if (dialogs.alerts.size() != 1)
        return ::testing::AssertionFailure() << dialogs.alerts.size() << " alerts";
    const platform::AlertRequest &alert = dialogs.alerts[0];
    if (text)
        *text = alert.text;
    if (alert.title != "Export hiba" || alert.style != AlertStyle::critical)
        return ::testing::AssertionFailure() << "alert \"" << alert.title.toStdString() << "\" of style "
                                             << int(alert.style) << ": " << alert.text.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Export, WritesTheMovieWithItsAudioAndShowsThePagesInPlace) {
    QTemporaryDir dir;
    const struct {
        const char *name;
        VideoFormat format;
    } cases[] = {{"video.mov", VideoFormat::landscape}, {"portrait.mp4", VideoFormat::portrait}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VideoEditorViewModel editor;
        setUpProject(editor, 40, c.format);
        const QString wav = dir.filePath("processed.wav");
        testsupport::writeSineWav(wav, 3.0, 440.0, 44100, 2, 0.5, true);
        editor.setAudioURL(wav);
        const QString output = dir.filePath(c.name);
        // A file of the user's that happens to have the name of the temporary movie of old.
        const QByteArray users = "the user's own file, not a movie of this export";
        testsupport::writeFile(dir.filePath("temp_with_audio.mov"), users);
        auto dialogs = scriptedDialogs(editor, output);
        platform::LogCapture log;

        editor.exportVideo();
        ASSERT_EQ(dialogs->savePanels.size(), 1);
        const platform::SavePanelRequest &panel = dialogs->savePanels[0];
        EXPECT_EQ(panel.title, "Videó exportálása");
        EXPECT_EQ(panel.proposedName, "video.mov");
        EXPECT_EQ(panel.message, "Videó fájl mentése (MOV/MP4)");
        EXPECT_EQ(panel.types,
                  (QList<platform::FileType>{{"QuickTime-videó", {"mov"}}, {"MPEG-4-videó", {"mp4"}}}));
        EXPECT_TRUE(panel.canCreateDirectories);
        EXPECT_TRUE(editor.isSavingProject());
        EXPECT_EQ(editor.savingProgressText(), "0%\nIndítás...");
        // A project change during the export lends the movie no other sound: the copy holds.
        editor.setAudioURL(std::nullopt);

        ASSERT_TRUE(waitForExport(editor));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts[0].title, "Export kész audio-val!");
        EXPECT_EQ(dialogs->alerts[0].text, "40 frame + audio exportálva:\n" + output);
        EXPECT_EQ(dialogs->alerts[0].style, AlertStyle::informational);
        EXPECT_EQ(dialogs->alerts[0].buttons, QStringList{"OK"});
        EXPECT_FALSE(editor.isSavingProject());
        EXPECT_DOUBLE_EQ(editor.savingProgress(), 1.0);
        EXPECT_EQ(editor.savingProgressText(), "Video kész, audio hozzáadása...");
        EXPECT_EQ(testsupport::readFile(dir.filePath("temp_with_audio.mov")), users);
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());

        const QStringList lines = log.lines();
        const QStringList inOrder = {"[Export] VIDEÓ EXPORT KEZDÉS",
                                     "[Export] Célfile: " + output,
                                     "[Export] Frame count: 40",
                                     "[Export] FPS: 30",
                                     "[Export] Writer startWriting OK, status: 1",
                                     "[Export] Frame loop kezdés, total: 40",
                                     "[Export] 40/40 (100%)",
                                     "[Export] Frame írás kész!",
                                     "[Export] KÉSZ! Status: 2",
                                     "[Export] Video kész, audio hozzáadása...",
                                     "[Audio] Export session start...",
                                     "[Audio] Export kész, fájl csere...",
                                     "[Audio] Audio hozzáadva!"};
        qsizetype at = 0;
        for (const QString &line : inOrder) {
            const qsizetype found = lines.indexOf(line, at);
            EXPECT_GE(found, 0) << line.toStdString();
            if (found >= 0)
                at = found + 1;
        }

        const QJsonObject probe = probeMovie(output);
        EXPECT_EQ(probe["format"]["tags"]["major_brand"].toString(), "qt  ");
        const auto video = probeStreams(probe, "video");
        const auto audio = probeStreams(probe, "audio");
        ASSERT_EQ(video.size(), 1);
        ASSERT_EQ(audio.size(), 1);
        const QSize size = c.format.size().toSize();
        EXPECT_EQ(video[0]["codec_name"].toString(), "h264");
        EXPECT_EQ(video[0]["width"].toInt(), size.width());
        EXPECT_EQ(video[0]["height"].toInt(), size.height());
        EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), 40);
        EXPECT_NEAR(video[0]["duration"].toString().toDouble(), 40.0 / 30, 1e-3);
        EXPECT_EQ(audio[0]["codec_name"].toString(), "aac");
        EXPECT_NEAR(audio[0]["duration"].toString().toDouble(), 40.0 / 30, 0.03);

        // Before the turn and after its fade, the movie shows what the editor draws of the frame
        // (createSimplePixelBuffer): the page at its place on the white canvas.
        for (const int frame : {5, 38}) {
            const std::optional<QImage> expected = editor.createSimplePixelBuffer(frame, c.format.size());
            ASSERT_TRUE(expected) << frame;
            const QImage pulled = testsupport::movieFrameAt(output, frame / 30.0);
            EXPECT_LT(testsupport::meanDifference(pulled, *expected), 3.0) << frame;
            const Placement place = editor.getFrameManager()->getFrame(frame)->placement();
            const QRect pageArea = toTopLeftRect(place, size.height()).toRect();
            EXPECT_LT(testsupport::meanDifference(pulled, *expected, pageArea), 5.0) << frame;
        }
        const std::optional<QImage> afterTheTurn = editor.createSimplePixelBuffer(38, c.format.size());
        ASSERT_TRUE(afterTheTurn);
        EXPECT_GT(testsupport::meanDifference(testsupport::movieFrameAt(output, 5 / 30.0), *afterTheTurn),
                  1.0);
    }
}

TEST(Export, EveryRateLastsAsLongAsTheTimeline) {
    QTemporaryDir dir;
    const struct {
        int fps;
        int frames;
    } cases[] = {{24, 36}, {30, 45}, {60, 90}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fps);
        VideoEditorViewModel editor;
        setUpProject(editor, 45);
        editor.setExportFPS(c.fps);
        const QString output = dir.filePath(QStringLiteral("rate%1.mov").arg(c.fps));
        auto dialogs = scriptedDialogs(editor, output);
        editor.exportVideo();
        ASSERT_TRUE(waitForExport(editor));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts[0].title, "Export kész!");
        EXPECT_EQ(dialogs->alerts[0].text, QString::number(c.frames) + " frame exportálva:\n" + output);
        EXPECT_EQ(editor.savingProgressText(), "100%\nKész!");

        const auto video = probeStreams(probeMovie(output), "video");
        ASSERT_EQ(video.size(), 1);
        EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), c.frames);
        EXPECT_NEAR(video[0]["duration"].toString().toDouble(), 1.5, 1e-3);
        EXPECT_EQ(video[0]["r_frame_rate"].toString(), QStringLiteral("%1/1").arg(c.fps));
    }
}

TEST(Export, AWriterThatCannotBeMadeEndsInAnErrorWithTheOverlayClosed) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    VideoEditorViewModel editor;
    setUpProject(editor, 10);
    auto dialogs = scriptedDialogs(editor, dir.filePath("not-a-folder/video.mov"));
    platform::LogCapture log;
    editor.exportVideo();
    ASSERT_TRUE(waitForExport(editor));
    QString text;
    ASSERT_TRUE(endedInExportError(*dialogs, &text));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(editor.isSavingProject());
    EXPECT_EQ(editor.savingProgress(), 0.0);
    EXPECT_EQ(editor.savingProgressText(), "");
    EXPECT_EQ(log.linesStartingWith("[Export] EXCEPTION: ").size(), 1);
    EXPECT_TRUE(log.linesStartingWith("[Export] Frame loop").isEmpty());
}

TEST(Export, AWriterThatFailsMidwayEndsTheExportWithItsError) {
    // Files may not grow past 64 KiB while the export runs, as on a disk that fills up; pages of
    // noise make the movie large from its first frame.
    QTemporaryDir dir;
    VideoEditorViewModel editor;
    QImage noise(640, 360, QImage::Format_ARGB32_Premultiplied);
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            row[x] = 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
    }
    const PageImagePtr page = PageImage::fromImage(noise);
    editor.appendImage(ImageItem{QUuid::createUuid(), page, "/pages/noise.png", {}, {}});
    editor.setDuration(200 / 30.0);
    editor.getFrameManager()->ensureFrameCount(200 / 30.0, 30);
    for (int i = 0; i < 200; ++i)
        editor.getFrameManager()->getFrame(i)->assignPage(
            page, computePlacementRect(page->size, QSizeF(1920, 1080)), 0);
    auto dialogs = scriptedDialogs(editor, dir.filePath("full.mov"));
    platform::LogCapture log;
    {
        testsupport::FileSizeLimit limit(64 * 1024);
        editor.exportVideo();
        ASSERT_TRUE(waitForExport(editor));
    }
    QString text;
    ASSERT_TRUE(endedInExportError(*dialogs, &text));
    EXPECT_NE(text, "Ismeretlen hiba");
    EXPECT_FALSE(editor.isSavingProject());
    EXPECT_EQ(editor.savingProgressText(), "100%\nKész!");
    EXPECT_EQ(log.linesStartingWith("[Export] KÉSZ! Status: 3").size(), 1);
    EXPECT_EQ(log.linesStartingWith("[Export] Error: ").size(), 1);
    // The loop gave up when the writer failed instead of waiting for it, before the last frame.
    EXPECT_TRUE(log.linesStartingWith("[Export] 200/200").isEmpty());
}

TEST(Export, NothingToExportOrCancelledChangesNothing) {
    VideoEditorViewModel noAudio;
    noAudio.appendImage(ImageItem{QUuid::createUuid(), scorePage({60, 80}, 0), "/a.png", {}, {}});
    VideoEditorViewModel noPages;
    noPages.setDuration(2.0);
    VideoEditorViewModel notANumber;
    setUpProject(notANumber, 10);
    notANumber.setDuration(std::nan(""));
    for (VideoEditorViewModel *editor : {&noAudio, &noPages, &notANumber}) {
        auto dialogs = scriptedDialogs(*editor, "/tmp/never.mov");
        editor->exportVideo();
        EXPECT_TRUE(dialogs->savePanels.isEmpty());
        EXPECT_FALSE(editor->isSavingProject());
    }
    VideoEditorViewModel cancelled;
    setUpProject(cancelled, 10);
    auto dialogs = std::make_shared<ScriptedDialogs>(); // answers as a user who cancels
    cancelled.setDialogs(dialogs);
    cancelled.exportVideo();
    EXPECT_EQ(dialogs->savePanels.size(), 1);
    EXPECT_FALSE(cancelled.isSavingProject());
    EXPECT_FALSE(cancelled.isExporting());
    EXPECT_EQ(cancelled.savingProgressText(), "");
}

TEST(Export, ASecondRequestDuringAnExportIsRefused) {
    QTemporaryDir dir;
    VideoEditorViewModel editor;
    setUpProject(editor, 30);
    auto dialogs = scriptedDialogs(editor, dir.filePath("first.mov"));
    dialogs->saveAnswers.push_back(dir.filePath("second.mov"));
    platform::LogCapture log;
    editor.exportVideo();
    ASSERT_TRUE(editor.isExporting());
    editor.exportVideo();
    EXPECT_EQ(dialogs->savePanels.size(), 1);
    EXPECT_EQ(log.linesStartingWith("[Export] Már fut egy export").size(), 1);
    EXPECT_TRUE(editor.isSavingProject());
    EXPECT_EQ(editor.savingProgressText(), "0%\nIndítás...");

    ASSERT_TRUE(waitForExport(editor));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].title, "Export kész!");
    EXPECT_TRUE(QFile::exists(dir.filePath("first.mov")));
    EXPECT_FALSE(QFile::exists(dir.filePath("second.mov")));
    EXPECT_EQ(log.linesStartingWith("[Export] VIDEÓ EXPORT KEZDÉS").size(), 1);
}

TEST(Export, AnEditorGoneDuringTheExportStopsItAtOnce) {
    QTemporaryDir dir;
    auto editor = std::make_unique<VideoEditorViewModel>();
    setUpProject(*editor, 3000); // far more than a test waits for
    auto dialogs = scriptedDialogs(*editor, dir.filePath("quit.mov"));
    editor->exportVideo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->savingProgress() > 0; }, 30000));
    QElapsedTimer clock;
    clock.start();
    editor.reset();
    platform::waitForBackgroundWork();
    EXPECT_LT(clock.elapsed(), 5000);
    testsupport::drainEvents(); // the steps posted for the gone editor are dropped
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

namespace {

// A page of noise over the whole timeline: the movie grows large from its first frame.
void setUpNoiseProject(VideoEditorViewModel &editor, int frames) {
    QImage noise(640, 360, QImage::Format_ARGB32_Premultiplied);
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            row[x] = 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
    }
    const PageImagePtr page = PageImage::fromImage(noise);
    editor.appendImage(ImageItem{QUuid::createUuid(), page, "/pages/noise.png", {}, {}});
    editor.setDuration(frames / 30.0);
    editor.getFrameManager()->ensureFrameCount(frames / 30.0, 30);
    for (int i = 0; i < frames; ++i)
        editor.getFrameManager()->getFrame(i)->assignPage(
            page, computePlacementRect(page->size, QSizeF(1920, 1080)), 0);
}

QStringList filesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Keeps every thread of the shared pool busy until let go (at the latest when it ends): work queued
// meanwhile waits, and then starts all at once.
class PoolHold {
public:
    explicit PoolHold(int threads)
        : m_pool(QThreadPool::globalInstance())
        , m_threads(m_pool->maxThreadCount()) {
        platform::waitForBackgroundWork();
        m_pool->setMaxThreadCount(threads);
        const std::shared_future<void> released = m_release.get_future().share();
        for (int k = 0; k < threads; ++k)
            platform::runInBackground([released] { released.wait(); });
    }
    ~PoolHold() {
        letGo();
        platform::waitForBackgroundWork();
        m_pool->setMaxThreadCount(m_threads);
    }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;
    void letGo() {
        if (!std::exchange(m_let, true))
            m_release.set_value();
    }

private:
    QThreadPool *m_pool;
    int m_threads;
    std::promise<void> m_release;
    bool m_let = false;
};

} // namespace

// A retake that fails, or is stopped by quitting, must not cost the take already on disk.
// Nor does it cost a file of the user's that has the name of the temporary movie of old.
TEST(Export, AFailedOrCancelledExportLeavesTheMovieAlreadyThere) {
    QTemporaryDir audioDir;
    const QString wav = audioDir.filePath("processed.wav");
    testsupport::writeSineWav(wav, 2.0, 440.0, 44100, 2, 0.5, true);
    enum class Ending { writerFails, editorGone, editorGoneWhileTheSoundIsAdded };
    for (const Ending ending :
         {Ending::writerFails, Ending::editorGone, Ending::editorGoneWhileTheSoundIsAdded}) {
        SCOPED_TRACE(int(ending));
        QTemporaryDir dir;
        const QString output = dir.filePath("take.mov");
        const QByteArray earlier = QByteArray("an earlier good take ").repeated(500);
        testsupport::writeFile(output, earlier);
        const QByteArray users = "the user's own file";
        testsupport::writeFile(dir.filePath("temp_with_audio.mov"), users);
        auto editor = std::make_unique<VideoEditorViewModel>();
        auto dialogs = scriptedDialogs(*editor, output);
        if (ending == Ending::editorGoneWhileTheSoundIsAdded) {
            // The movie is written; the step that adds its sound has made its file and is about
            // to fill it when the window goes.
            setUpProject(*editor, 30);
            editor->setAudioURL(wav);
            platform::LogCapture log;
            editor->exportVideo();
            platform::waitForBackgroundWork();
            PoolHold hold(1);
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return !log.linesStartingWith("[Audio] Export session start...").isEmpty(); }, 30000));
            editor.reset();
            hold.letGo();
            platform::waitForBackgroundWork();
            testsupport::drainEvents();
            EXPECT_EQ(log.linesStartingWith("[Audio] Export hiba: ").size(), 1);
        } else if (ending == Ending::writerFails) {
            setUpNoiseProject(*editor, 200);
            testsupport::FileSizeLimit limit(64 * 1024);
            editor->exportVideo();
            ASSERT_TRUE(waitForExport(*editor));
            EXPECT_TRUE(endedInExportError(*dialogs));
        } else {
            setUpProject(*editor, 3000);
            editor->exportVideo();
            ASSERT_TRUE(testsupport::waitUntil([&] { return editor->savingProgress() > 0; }, 30000));
            editor.reset();
            platform::waitForBackgroundWork();
            testsupport::drainEvents();
        }
        EXPECT_EQ(testsupport::readFile(output), earlier);
        EXPECT_EQ(testsupport::readFile(dir.filePath("temp_with_audio.mov")), users);
        EXPECT_EQ(filesIn(dir.path()), QStringList({"take.mov", "temp_with_audio.mov"}));
    }
}

// A movie short of frames is no movie: with no frame on the timeline (the writer would finish a file
// with no stream in it), or with frames lost on their way into the file, whatever lost them. Either
// is reported as the failure it is, with or without sound, saying what is missing; the take already
// at the output stays, and nothing of the failed one is left beside it.
TEST(Export, AMovieShortOfFramesIsAnErrorAndTheEarlierTakeStays) {
    QTemporaryDir audioDir;
    const QString wav = audioDir.filePath("processed.wav");
    testsupport::writeSineWav(wav, 1.0, 440.0, 44100, 2, 0.5, true);
    auto lossy = std::make_shared<StretchHooks>();
    lossy->losePacket = [](const platform::VideoPacket &packet) {
        return packet.pts() >= 40 && packet.pts() < 50;
    };
    const struct {
        const char *name;
        std::function<void(VideoEditorViewModel &)> setUp;
        QString text;
    } cases[] = {
        {"no frame on the timeline",
         [](VideoEditorViewModel &editor) {
             editor.appendImage(ImageItem{QUuid::createUuid(), scorePage({60, 80}, 0), "/a.png", {}, {}});
             editor.setDuration(2.0);
             EXPECT_EQ(editor.getFrameManager()->getFrameCount(), 0);
         },
         "A videóba egyetlen frame sem került, ezért nem jött létre fájl."},
        {"ten frames lost",
         [&](VideoEditorViewModel &editor) {
             setUpProject(editor, 90);
             editor.setExportWriterHooks(lossy);
         },
         "A videóból 10 képkocka hiányzik, ezért nem jött létre fájl."},
    };
    for (const auto &movie : cases) {
        SCOPED_TRACE(movie.name);
        for (const bool withAudio : {false, true}) {
            SCOPED_TRACE(withAudio ? "with audio" : "without audio");
            QTemporaryDir dir;
            const QString output = dir.filePath("take.mov");
            testsupport::writeFile(output, "an earlier take");
            VideoEditorViewModel editor;
            movie.setUp(editor);
            if (withAudio)
                editor.setAudioURL(wav);
            auto dialogs = scriptedDialogs(editor, output);
            platform::LogCapture log;
            editor.exportVideo();
            ASSERT_TRUE(waitForExport(editor));

            QString text;
            ASSERT_TRUE(endedInExportError(*dialogs, &text));
            EXPECT_EQ(text, movie.text);
            EXPECT_FALSE(editor.isSavingProject());
            EXPECT_EQ(testsupport::readFile(output), "an earlier take");
            EXPECT_EQ(filesIn(dir.path()), QStringList{"take.mov"});
            const QStringList errors = log.linesStartingWith("[Export] Error: ");
            ASSERT_FALSE(errors.isEmpty());
            EXPECT_TRUE(errors.last().contains(movie.text));
            EXPECT_TRUE(log.linesStartingWith("[Audio]").isEmpty());
        }
    }
}

// When the sound cannot be added, the movie without it is what the alert says was exported: it
// takes the output's place whole, and nothing of the failed step stays beside it.
TEST(Export, AFailedAudioStepLeavesTheSilentMovieAndNoPartialFiles) {
    QTemporaryDir audioDir;
    const QString wav = audioDir.filePath("processed.wav");
    std::vector<float> noise(5 * 44100 * 2);
    quint32 seed = 3;
    for (float &sample : noise)
        sample = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) - 0.5f;
    testsupport::writeFloatWav(wav, noise, 44100, 2); // noise: the track takes its full rate
    auto exportOnce = [&](const QString &output, bool withAudio, qint64 sizeLimit) {
        VideoEditorViewModel editor;
        setUpProject(editor, 150);
        if (withAudio)
            editor.setAudioURL(wav);
        auto dialogs = scriptedDialogs(editor, output);
        std::optional<testsupport::FileSizeLimit> limit;
        if (sizeLimit > 0)
            limit.emplace(sizeLimit);
        editor.exportVideo();
        EXPECT_TRUE(waitForExport(editor));
        return dialogs->alerts.isEmpty() ? platform::AlertRequest{} : dialogs->alerts.last();
    };
    // The silent movie's size, measured: the limit lets it be written but not the track beside it
    // (five seconds of AAC at 256 kb/s, some 160 KB).
    QTemporaryDir probeDir;
    ASSERT_EQ(exportOnce(probeDir.filePath("silent.mov"), false, 0).title, "Export kész!");
    const qint64 silentSize = QFileInfo(probeDir.filePath("silent.mov")).size();
    ASSERT_GT(silentSize, 0);

    QTemporaryDir dir;
    const QString output = dir.filePath("take.mov");
    testsupport::writeFile(output, "an earlier take");
    const QByteArray users = "the user's own file";
    testsupport::writeFile(dir.filePath("temp_with_audio.mov"), users);
    const platform::AlertRequest alert = exportOnce(output, true, silentSize + 32 * 1024);
    EXPECT_EQ(alert.title, "Video OK, audio hiba!");
    EXPECT_EQ(filesIn(dir.path()), QStringList({"take.mov", "temp_with_audio.mov"}));
    EXPECT_EQ(testsupport::readFile(dir.filePath("temp_with_audio.mov")), users);
    const QJsonObject probe = probeMovie(output);
    EXPECT_EQ(probeStreams(probe, "video").size(), 1);
    EXPECT_TRUE(probeStreams(probe, "audio").isEmpty());
}

// Two windows export into one folder and finish writing at the same moment, so that their audio
// steps run side by side: each movie is whole, with its sound, and shows its own pages at its own
// length; a file of the user's under the temporary movie's name of old is left as it was.
TEST(Export, TwoEditorsExportingIntoOneFolderAtOnceEachGetTheirOwnMovie) {
    QTemporaryDir audioDir;
    const QString wav = audioDir.filePath("processed.wav");
    testsupport::writeSineWav(wav, 4.0, 440.0, 44100, 2, 0.5, true);
    QTemporaryDir dir;
    const QByteArray users = "the user's own file";
    testsupport::writeFile(dir.filePath("temp_with_audio.mov"), users);
    const struct {
        const char *name;
        int frames;
        VideoFormat format;
    } cases[] = {{"wide.mov", 40, VideoFormat::landscape}, {"tall.mov", 70, VideoFormat::portrait}};
    std::vector<std::unique_ptr<VideoEditorViewModel>> editors;
    std::vector<std::shared_ptr<ScriptedDialogs>> dialogs;
    for (const auto &c : cases) {
        editors.push_back(std::make_unique<VideoEditorViewModel>());
        setUpProject(*editors.back(), c.frames, c.format);
        editors.back()->setAudioURL(wav);
        dialogs.push_back(scriptedDialogs(*editors.back(), dir.filePath(c.name)));
    }
    platform::LogCapture log;
    for (const auto &editor : editors)
        editor->exportVideo();
    // Both movies are written before the main thread may begin either audio step; the pool is then
    // held until both steps have begun, so that their work starts together, as when two windows
    // finish at the same moment.
    platform::waitForBackgroundWork();
    ASSERT_EQ(log.linesStartingWith("[Export] KÉSZ! Status: 2").size(), 2);
    PoolHold hold(2);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.linesStartingWith("[Audio] Export session start...").size() == 2; }, 30000));
    hold.letGo();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !editors[0]->isExporting() && !editors[1]->isExporting(); }, 60000));

    for (size_t k = 0; k < editors.size(); ++k) {
        const auto &c = cases[k];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dialogs[k]->alerts.size(), 1);
        EXPECT_EQ(dialogs[k]->alerts[0].title, "Export kész audio-val!");
        const QString output = dir.filePath(c.name);
        const QJsonObject probe = probeMovie(output);
        const auto video = probeStreams(probe, "video");
        const auto audio = probeStreams(probe, "audio");
        ASSERT_EQ(video.size(), 1);
        ASSERT_EQ(audio.size(), 1);
        EXPECT_EQ(video[0]["width"].toInt(), c.format.size().toSize().width());
        EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), c.frames);
        EXPECT_NEAR(audio[0]["duration"].toString().toDouble(), c.frames / 30.0, 0.03);
        const int frame = c.frames - 2;
        const std::optional<QImage> expected = editors[k]->createSimplePixelBuffer(frame, c.format.size());
        ASSERT_TRUE(expected);
        EXPECT_LT(testsupport::meanDifference(testsupport::movieFrameAt(output, frame / 30.0), *expected),
                  3.0);
    }
    EXPECT_EQ(testsupport::readFile(dir.filePath("temp_with_audio.mov")), users);
    EXPECT_EQ(filesIn(dir.path()), QStringList({"tall.mov", "temp_with_audio.mov", "wide.mov"}));
}

// A movie saved through a chain of links (a "latest" link to a link to the take) replaces the
// take at the chain's end; the links stay links, and nothing is left in either folder.
TEST(Export, AMovieSavedThroughAChainOfLinksReplacesTheFileAtItsEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("takes") && QDir(dir.path()).mkpath("desk"));
    testsupport::writeFile(dir.filePath("takes/take.mov"), "an earlier take");
    ASSERT_EQ(::symlink("take.mov", QFile::encodeName(dir.filePath("takes/latest.mov")).constData()), 0);
    ASSERT_EQ(::symlink("../takes/latest.mov", QFile::encodeName(dir.filePath("desk/video.mov")).constData()),
              0);
    VideoEditorViewModel editor;
    setUpProject(editor, 20);
    auto dialogs = scriptedDialogs(editor, dir.filePath("desk/video.mov"));
    editor.exportVideo();
    ASSERT_TRUE(waitForExport(editor));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].title, "Export kész!");
    EXPECT_TRUE(QFileInfo(dir.filePath("desk/video.mov")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath("takes/latest.mov")).isSymLink());
    EXPECT_EQ(probeStreams(probeMovie(dir.filePath("takes/take.mov")), "video").size(), 1);
    EXPECT_EQ(filesIn(dir.filePath("takes")), QStringList({"latest.mov", "take.mov"}));
    EXPECT_EQ(filesIn(dir.filePath("desk")), QStringList{"video.mov"});
}

// A reload or a new project while the export runs lets go of the processed file the export reads:
// the file stays until the export is done with it, then goes.
TEST(Export, KeepsTheProcessedFileItReadsUntilItEnds) {
    QTemporaryDir dir;
    const QString recording = dir.filePath("recording.wav");
    testsupport::writeSineWav(recording, 1.0);
    VideoEditorViewModel editor;
    editor.setStartSilenceDuration(0.5);
    editor.setEndSilenceDuration(0.5);
    bool loaded = false;
    editor.loadAudio(recording, [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, 30000));
    const QString processed = editor.audioURL().value_or(QString());
    ASSERT_TRUE(QFile::exists(processed));
    const PageImagePtr page = scorePage({600, 800}, 0);
    editor.appendImage(ImageItem{QUuid::createUuid(), page, "/pages/a.png", {}, {}});
    const QString output = dir.filePath("kept.mov");
    auto dialogs = scriptedDialogs(editor, output);

    editor.exportVideo();
    editor.setAudioURL(std::nullopt); // as a newer load does
    EXPECT_TRUE(QFile::exists(processed));
    ASSERT_TRUE(waitForExport(editor));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].title, "Export kész audio-val!");
    EXPECT_EQ(probeStreams(probeMovie(output), "audio").size(), 1);
    platform::waitForBackgroundWork(); // the export's last step lets go of the job
    EXPECT_FALSE(QFile::exists(processed));
}

// A one-CPU machine (or a container pinned to one) gives the shared pool a single thread: the export
// runs there, and nothing it waits for may be queued behind it. Grey pages (as a PDF's are held)
// are converted when drawn, and Qt splits a large conversion over that very pool.
TEST(Export, FinishesWithItsAudioWhenThePoolHasOneThread) {
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey);
        QTemporaryDir dir;
        VideoEditorViewModel editor;
        setUpProject(editor, 30);
        if (grey) {
            const auto &timeline = editor.getFrameManager();
            const PageImagePtr page = PageImage::fromImage(
                scorePage({1200, 1600}, 0)->pixels.convertToFormat(QImage::Format_Grayscale8));
            for (int i = 0; i < 30; ++i)
                timeline->getFrame(i)->assignPage(page, computePlacementRect(page->size, QSizeF(1920, 1080)),
                                                  0);
        }
        const QString wav = dir.filePath("processed.wav");
        testsupport::writeSineWav(wav, 2.0, 440.0, 44100, 2, 0.5, true);
        editor.setAudioURL(wav);
        const QString output = dir.filePath("one.mov");
        auto dialogs = scriptedDialogs(editor, output);
        editor.exportVideo();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !editor.isExporting(); }, 20000));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts[0].title, "Export kész audio-val!");
        EXPECT_EQ(probeStreams(probeMovie(output), "audio").size(), 1);
    }
}

TEST(Export, AddingAudioToWhatIsNoMovieFailsAtOnceAndLeavesItAlone) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("a.wav");
    testsupport::writeSineWav(wav, 0.5);
    const QByteArray before = testsupport::readFile(wav);
    VideoEditorViewModel editor;
    platform::LogCapture log;
    std::optional<bool> result;
    editor.addAudioToVideo(wav, wav, [&](bool added) { result = added; });
    ASSERT_TRUE(result.has_value()); // on the calling thread, before the call returns
    EXPECT_FALSE(*result);
    EXPECT_EQ(log.lines(), QStringList{"[Audio] Video track hiba"});
    EXPECT_EQ(testsupport::readFile(wav), before);
}

// From the score and the recording to the movie: pages imported from a PDF, the recording loaded,
// a page turn recorded live, the export with its sound; the movie shows each page where it was on
// the timeline, on either side of the turn.
TEST(Export, ARecordedScoreTurnsWhereItWasRecorded) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("score.pdf");
    testsupport::writePdf(pdf, 2);
    const QString recording = dir.filePath("recording.wav");
    testsupport::writeSineWav(recording, 3.0);

    VideoEditorViewModel editor;
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->alertAnswers.push_back(0); // page by page
    const QString output = dir.filePath("score.mov");
    dialogs->saveAnswers.push_back(output);
    editor.setDialogs(dialogs);
    platform::ManualClock clock;
    editor.setAudioPlayerFactory([&clock](const QString &, QString *) {
        return std::make_shared<platform::ClockAudioPlayer>(4.0, clock.clock());
    });
    editor.setStartSilenceDuration(0.5);
    editor.setEndSilenceDuration(0.5);
    editor.addPDF(pdf);
    ASSERT_EQ(editor.images().size(), 2);
    bool settled = false;
    editor.loadAudio(recording, [&](bool ok) { settled = ok; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return settled; }, 30000));
    ASSERT_EQ(editor.getFrameManager()->getFrameCount(), 120);

    ASSERT_NO_FATAL_FAILURE(recordOneTurn(editor, clock, 1.5, 4.0));

    const auto &timeline = editor.getFrameManager();
    qint64 turn = -1;
    for (qint64 i = 0; i < timeline->getFrameCount() && turn < 0; ++i)
        if (timeline->getFrame(i)->assignedImageIndex() == 1)
            turn = i;
    ASSERT_EQ(turn, 45);
    ASSERT_EQ(timeline->getFrame(turn - 1)->assignedImageIndex(), 0);

    editor.exportVideo();
    ASSERT_TRUE(waitForExport(editor));
    ASSERT_FALSE(dialogs->alerts.isEmpty());
    EXPECT_EQ(dialogs->alerts.last().title, "Export kész audio-val!");
    const QSizeF canvas = editor.videoSize();
    const std::optional<QImage> shownFirst = editor.createSimplePixelBuffer(turn - 3, canvas);
    const std::optional<QImage> shownSecond = editor.createSimplePixelBuffer(turn + 20, canvas);
    ASSERT_TRUE(shownFirst);
    ASSERT_TRUE(shownSecond);
    const QImage &pageOne = *shownFirst;
    const QImage &pageTwo = *shownSecond;
    // The pages differ only in their numbers: look where they do.
    QRect differs;
    for (int y = 0; y < pageOne.height(); ++y)
        for (int x = 0; x < pageOne.width(); ++x)
            if (pageOne.pixel(x, y) != pageTwo.pixel(x, y))
                differs |= QRect(x, y, 1, 1);
    ASSERT_FALSE(differs.isEmpty());
    const QImage before = testsupport::movieFrameAt(output, (turn - 3) / 30.0);
    const QImage after = testsupport::movieFrameAt(output, (turn + 20) / 30.0);
    EXPECT_LT(testsupport::meanDifference(before, pageOne), 3.0);
    EXPECT_LT(testsupport::meanDifference(after, pageTwo), 3.0);
    EXPECT_LT(testsupport::meanDifference(before, pageOne, differs) * 4,
              testsupport::meanDifference(before, pageTwo, differs));
    EXPECT_LT(testsupport::meanDifference(after, pageTwo, differs) * 4,
              testsupport::meanDifference(after, pageOne, differs));
}

// A new project while the export runs empties the editor's timeline, not the export's copy: the
// movie has every frame, and the alert counts the frames the movie has.
TEST(Export, ANewProjectMidwayLeavesTheMovieWholeAndCountsItsFrames) {
    QTemporaryDir dir;
    VideoEditorViewModel editor;
    const int frames = 1500;
    setUpProject(editor, frames);
    // A turn every hundred frames: every stretch is encoded, none is a copy, so the export is
    // still at work when the project changes.
    const auto &timeline = editor.getFrameManager();
    const QList<ImageItem> pages = editor.images();
    for (int i = 0; i < frames; ++i) {
        const int page = (i / 100) % 2;
        timeline->getFrame(i)->assignPage(
            pages[page].image, computePlacementRect(pages[page].image->size, QSizeF(1920, 1080)), page);
    }
    platform::MovieEncoderSettings one;
    one.encoders = 1;
    one.preset = QStringLiteral("ultrafast");
    editor.setExportEncoderSettings(one);
    const qint64 count = timeline->getFrameCount();
    const QString output = dir.filePath("cut.mov");
    auto dialogs = scriptedDialogs(editor, output);
    editor.exportVideo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.savingProgress() > 0; }, 30000));
    editor.newProject();
    ASSERT_TRUE(waitForExport(editor));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].title, "Export kész!");
    const auto video = probeStreams(probeMovie(output), "video");
    ASSERT_EQ(video.size(), 1);
    const int written = video[0]["nb_read_frames"].toString().toInt();
    EXPECT_EQ(written, count);
    EXPECT_EQ(dialogs->alerts[0].text, QString::number(written) + " frame exportálva:\n" + output);
}

#include "project/ProjectJSON.h"

// The export makes the movie of the project as it was confirmed. The window stays usable during an
// export (the overlay covers only the content), so each of these, done at the export's first
// progress report, must leave the movie identical, frame by frame and in its sound, to the export
// of the same project left alone.
namespace {

struct Disturbance {
    const char *name;
    std::function<void(VideoEditorViewModel &, const QString &otherProject, platform::ManualClock &)> act;
};

void PrintTo(const Disturbance &disturbance, std::ostream *out) {
    *out << disturbance.name;
}

class ExportOfWhatWasConfirmed : public ::testing::TestWithParam<Disturbance> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        recording = dir.filePath("recording.wav");
        testsupport::writeSineWav(recording, 12.0, 330.0, 44100, 2);
        writeOtherProject();
    }

    // A score of three pages turning every 1.5 s (with the 0.5 s fade) over a 13 s recording.
    void setUpProject(VideoEditorViewModel &editor) {
        editor.setAudioPlayerFactory([this](const QString &, QString *) {
            return std::make_shared<platform::ClockAudioPlayer>(13.0, clock.clock());
        });
        editor.setStartSilenceDuration(0.5);
        editor.setEndSilenceDuration(0.5);
        bool loaded = false;
        editor.loadAudio(recording, [&](bool ok) { loaded = ok; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, 30000));
        for (int page = 0; page < 3; ++page)
            editor.appendImage(ImageItem{QUuid::createUuid(),
                                         scorePage({600, 800}, page),
                                         QStringLiteral("/pages/%1.png").arg(page),
                                         {},
                                         {}});
        const auto &timeline = editor.getFrameManager();
        const QList<ImageItem> pages = editor.images();
        for (qint64 i = 0; i < timeline->getFrameCount(); ++i) {
            const int page = int(i / 45) % 3;
            timeline->getFrame(i)->assignPage(
                pages[page].image, computePlacementRect(pages[page].image->size, QSizeF(1920, 1080)), page);
        }
        editor.setFillColor(QColor(250, 240, 220));
        editor.updateFillColor(QColor(250, 240, 220));
        platform::MovieEncoderSettings settings;
        settings.encoders = 2;
        settings.preset = QStringLiteral("ultrafast");
        editor.setExportEncoderSettings(settings);
    }

    // Another project on disk, of another colour, format and recording.
    void writeOtherProject() {
        const QString page = dir.filePath("other.png");
        testsupport::writePng(page, QSize(300, 200), Qt::darkGreen);
        const QString audio = dir.filePath("other.wav");
        testsupport::writeSineWav(audio, 5.0, 880.0);
        VideoEditorViewModel::ProjectJSON other;
        other.audioPath = audio;
        other.originalAudioPath = audio;
        other.imagePaths = {{page, std::nullopt, std::nullopt}};
        for (int i = 0; i < 150; ++i)
            other.frames.push_back({0, 0, 0, 1080, 1920});
        other.duration = 5.0;
        other.videoFormat = QStringLiteral("9:16");
        other.fillColorR = 0.1;
        other.fillColorG = 0.2;
        other.fillColorB = 0.9;
        otherProject = dir.filePath("other.plv");
        testsupport::writeFile(otherProject, other.encode().value_or(QByteArray()));
    }

    // The digests of the movie exported from the editor, with `meanwhile` done at the first report.
    QStringList exportOf(VideoEditorViewModel &editor, const QString &name,
                         const std::function<void()> &meanwhile = {}) {
        const QString output = dir.filePath(name);
        auto dialogs = std::make_shared<ScriptedDialogs>();
        dialogs->saveAnswers.push_back(output);
        dialogs->alertAnswers.push_back(0);
        editor.setDialogs(dialogs);
        editor.exportVideo();
        EXPECT_TRUE(editor.isExporting());
        if (meanwhile) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return editor.savingProgress() > 0; }, 30000));
            EXPECT_TRUE(editor.isExporting()) << "the export ended before the disturbance";
            meanwhile();
        }
        EXPECT_TRUE(waitForExport(editor));
        // The alerts of the export; an open project may have added its own before.
        const auto done = std::find_if(dialogs->alerts.begin(), dialogs->alerts.end(), [](const auto &alert) {
            return alert.title.startsWith("Export") || alert.title.startsWith("Video");
        });
        EXPECT_NE(done, dialogs->alerts.end());
        if (done != dialogs->alerts.end()) {
            EXPECT_EQ(done->title, "Export kész audio-val!") << done->text.toStdString();
        }
        return testsupport::movieFrameDigests(output);
    }

    QTemporaryDir dir;
    QString recording;
    QString otherProject;
    platform::ManualClock clock;
};

} // namespace

TEST_P(ExportOfWhatWasConfirmed, GivesTheMovieOfTheProjectLeftAlone) {
    VideoEditorViewModel alone;
    ASSERT_NO_FATAL_FAILURE(setUpProject(alone));
    const QStringList expected = exportOf(alone, "alone.mov");
    ASSERT_GT(expected.size(), 390); // every picture and the sound
    const qint64 pictures = std::count_if(expected.begin(), expected.end(),
                                          [](const QString &line) { return line.startsWith("0,"); });
    EXPECT_EQ(pictures, 390);

    VideoEditorViewModel editor;
    ASSERT_NO_FATAL_FAILURE(setUpProject(editor));
    const QString processed = editor.audioURL().value_or(QString());
    const QStringList disturbed =
        exportOf(editor, "disturbed.mov", [&] { GetParam().act(editor, otherProject, clock); });
    EXPECT_EQ(disturbed.size(), expected.size());
    // The first picture that differs, rather than a wall of digests.
    for (qsizetype i = 0; i < std::min(disturbed.size(), expected.size()); ++i)
        if (disturbed[i] != expected[i]) {
            ADD_FAILURE() << "from " << expected[i].toStdString() << "\n  on " << disturbed[i].toStdString();
            break;
        }
    // The processed recording the export read goes once nothing needs it.
    if (editor.audioURL() != processed) {
        platform::waitForBackgroundWork();
        EXPECT_FALSE(QFile::exists(processed));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Export, ExportOfWhatWasConfirmed,
    ::testing::Values(Disturbance{"NewProject",
                                  [](VideoEditorViewModel &e, const QString &, auto &) { e.newProject(); }},
                      Disturbance{"OpenAnotherProject", [](VideoEditorViewModel &e, const QString &other,
                                                           auto &) { e.loadProject(other); }},
                      Disturbance{"DeleteAllPages", [](VideoEditorViewModel &e, const QString &,
                                                       auto &) { e.deleteAllImages(); }},
                      Disturbance{"DeleteOnePage",
                                  [](VideoEditorViewModel &e, const QString &, auto &) { e.removeImage(0); }},
                      Disturbance{"ReorderPages", [](VideoEditorViewModel &e, const QString &,
                                                     auto &) { e.moveImage(0, 3); }},
                      Disturbance{"Record",
                                  [](VideoEditorViewModel &e, const QString &, platform::ManualClock &clock) {
                                      e.setSelectedImageIndex(2);
                                      recordOneTurn(e, clock, 6.0, 12.0);
                                  }},
                      Disturbance{"ChangeTheColour",
                                  [](VideoEditorViewModel &e, const QString &, auto &) {
                                      e.setFillColor(Qt::red);
                                      e.updateFillColor(Qt::red);
                                  }},
                      Disturbance{"ChangeTheFormat",
                                  [](VideoEditorViewModel &e, const QString &, auto &) {
                                      e.setVideoFormat(VideoFormat::portrait);
                                      e.recalculatePlacementsForFormat();
                                      e.setTransitionDuration(2.0);
                                      e.setExportFPS(60);
                                  }}),
    [](const ::testing::TestParamInfo<Disturbance> &info) { return std::string(info.param.name); });
