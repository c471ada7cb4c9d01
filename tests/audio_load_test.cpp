// Loading the audio and reloading it after a change of the silences, through the state object.
#include "audio/AudioAnalysis.h"
#include "model/VideoEditorViewModel.h"
#include "platform/AudioDecoder.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

// Drives VideoEditorViewModel through whole loads of short test tones and checks what it publishes
// and logs. A test writes a WAV with the fixture's sine(), starts loadAudio() or
// reloadAudioWithNewSilence(), then calls settle(), which runs the event queue until the results
// have arrived; checks placed before settle() see what the call set at once. Expected lengths add
// the silences, by default 3 s before and 5 s after the recording, at 30 frames a second.
// StateTrail records the order in which changes become visible, and Recorded prepares a timeline
// with pages for the tests that shift page turns.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The published state seen at every change notification, and once more at the end.
struct StateTrail {
    struct State {
        double progress;
        bool loading;
        qsizetype bars;
        qint64 frames;
    };
    // The connection lasts as long as the view model and its lambda holds this trail's address, so
    // the trail must stay alive and in place while notifications can still come.
    explicit StateTrail(VideoEditorViewModel &vm)
        : vm(vm) {
        QObject::connect(&vm, &VideoEditorViewModel::objectWillChange, &vm,
                         [this] { states.push_back(now()); });
    }
    State now() const {
        return {vm.loadingProgress(), vm.isLoadingAudio(), vm.waveformData().size(),
                vm.getFrameManager()->getFrameCount()};
    }
    // A notification is recorded with the values readable at that moment, so a value set after the
    // last one would be missed; the state read now is added for that reason.
    std::vector<State> all() const {
        std::vector<State> out = states;
        out.push_back(now());
        return out;
    }
    // Merges only equal neighbours: 0, 0, 0.1, 0.1 gives 0, 0.1, while a progress that fell back
    // to an earlier value would appear again and fail the comparison.
    std::vector<double> progressSteps() const {
        std::vector<double> out;
        for (const State &s : all())
            if (out.empty() || out.back() != s.progress)
                out.push_back(s.progress);
        return out;
    }
    // The first state showing the given progress.
    State at(double progress) const {
        // The comparison of doubles is exact, so a step counts only when precisely the asked value
        // was published. The match is returned by value because the list from all() ends with the
        // loop.
        for (const State &s : all())
            if (s.progress == progress)
                return s;
        // ADD_FAILURE marks the test failed without leaving the function, which a fatal assertion
        // cannot do where a value is returned; the caller goes on with a zeroed state.
        ADD_FAILURE() << "progress never reached " << progress;
        return {};
    }
    VideoEditorViewModel &vm;
    std::vector<State> states;
};

// Runs the editor's queue until no load is running and nothing more is on its way.
bool settle(VideoEditorViewModel &vm) {
    // The flag alone is not enough. After supersedeAudioLoads() it is down at once while the
    // overtaken load may still be running, so the background work is waited for next, and the
    // events it queued are delivered last. Only the first wait decides the result.
    const bool done = testsupport::waitUntil([&] { return !vm.isLoadingAudio(); }, 10000);
    platform::waitForBackgroundWork();
    testsupport::drainEvents();
    return done;
}

// Holds the folder for the source tones and two captures of the same log. Tests may clear and
// inspect `log`; `everything` has to keep each temporary file's line until TearDown().
class AudioLoad : public ::testing::Test {
protected:
    // Background work is finished before the log is searched, since a load still running could
    // write its processed file, and log the path, after the loop had passed.
    void TearDown() override {
        platform::waitForBackgroundWork();
        testsupport::drainEvents();
        // Whatever processed file a failing test leaves behind goes here.
        for (const QString &line : everything.linesStartingWith("[Audio] Temp fájl: "))
            QFile::remove(line.mid(QStringLiteral("[Audio] Temp fájl: ").size()));
    }
    QString sine(const QString &name, double seconds, double amplitude = 0.5, int rate = 44100) {
        const QString path = dir.filePath(name);
        testsupport::writeSineWav(path, seconds, 440.0, rate, 1, amplitude, true);
        return path;
    }

    // Removes the source tones when the test object goes. The processed files are written to the
    // system's temporary folder instead, which is why TearDown() has to remove those one by one.
    QTemporaryDir dir;
    platform::LogCapture everything; // never cleared: the files to remove
    platform::LogCapture log;
};

} // namespace

// Follows one load from start to end with nothing changed from the defaults: 3 + 10 + 5 = 18 s,
// and 18 x 30 = 540 frames.
TEST_F(AudioLoad, TenSecondsWithDefaultSilences) {
    const QString source = sine("ten.wav", 10.0);
    VideoEditorViewModel vm;
    StateTrail trail(vm);
    int settled = 0;
    // The callback has to find the loading flag already down, and the counter shows that it runs
    // exactly once.
    vm.loadAudio(source, [&](bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_FALSE(vm.isLoadingAudio());
        ++settled;
    });
    // Checked before the event queue runs: the flag, the zero progress and the source's path are
    // set by the call itself, not by the background work.
    EXPECT_TRUE(vm.isLoadingAudio());
    EXPECT_EQ(vm.loadingProgress(), 0.0);
    EXPECT_EQ(vm.originalAudioURL(), source);
    ASSERT_TRUE(settle(vm));

    EXPECT_EQ(vm.duration(), 18.0);
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 540);
    ASSERT_TRUE(vm.audioPlayer());
    EXPECT_EQ(vm.audioPlayer()->duration(), 18.0);
    ASSERT_TRUE(vm.audioURL());
    EXPECT_TRUE(QFile::exists(*vm.audioURL()));
    ASSERT_TRUE(vm.audioLoudnessDB());
    // A sine's RMS is its amplitude over the square root of 2: 0.5 gives 0.354, or -9.03 dB. The
    // added silences must stay out of it; averaged over the whole 18 s the level would be about
    // 2.6 dB lower.
    EXPECT_NEAR(*vm.audioLoudnessDB(), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
    EXPECT_EQ(vm.autoSaveRequestCount(), 1);
    EXPECT_EQ(settled, 1);

    // The bars span the silences too: the first and last lie in them.
    ASSERT_EQ(vm.waveformData().size(), 500);
    EXPECT_EQ(vm.waveformData().front(), 0.0f);
    EXPECT_EQ(vm.waveformData().back(), 0.0f);
    // Bar 250 of 500 lies 9 s into the 18 s, which is 6 s into the tone. The value is the
    // amplitude 0.5 and not the RMS 0.354, so a bar holds a peak.
    EXPECT_NEAR(vm.waveformData()[250], 0.5f, 0.01f);

    EXPECT_EQ(trail.progressSteps(), std::vector<double>({0.0, 0.1, 0.2, 0.5, 0.7, 1.0}));
    const std::vector<StateTrail::State> states = trail.all();
    // The first notification and the closing state are left out. At each notification between them
    // the load must still be on, so its end shows only in the state read afterwards.
    for (size_t i = 1; i + 1 < states.size(); ++i)
        ASSERT_TRUE(states[i].loading) << i;
    EXPECT_FALSE(states.back().loading);
    EXPECT_EQ(trail.at(0.2).bars, 0);   // the waveform comes after the player step...
    EXPECT_EQ(trail.at(0.5).bars, 500); // ...and before the next progress step
    // The timeline must have its full length by the time 0.7 is published, not only at the end.
    EXPECT_EQ(trail.at(0.7).frames, 540);

    QStringList lines = log.linesStartingWith("[Audio] ");
    // Fatal on purpose: the checks below take the first two lines by iterator and need them to
    // exist.
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    // The measurement's line comes from the main queue, the next from the background: either first.
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.begin() + 2),
              QSet<QString>({"[Audio] Eredeti hangosság: -9.0 dB RMS",
                             "[Audio] Csend hozzáadása: 3.0s elején, 5.0s végén..."}));
    EXPECT_EQ(lines.mid(2), QStringList({"[Audio] Csend hozzáadva: 3.0s elején, 5.0s végén",
                                         "[Audio] Temp fájl: " + *vm.audioURL(),
                                         "[Audio] Teljes időtartam csendekkel: 18.0s (eredeti + 3.0s + 5.0s)",
                                         "[Audio] Betöltés kész: 18.0 mp, frame-ek száma: 540"}));

    // One decode gives what reading the written file back gives.
    VideoEditorViewModel reader;
    // Its result arrives through the event queue, so the test waits for bars before comparing. The
    // lists must then match exactly, without a tolerance.
    reader.generateWaveformSync(*vm.audioURL());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reader.waveformData().isEmpty(); }));
    EXPECT_EQ(reader.waveformData(), vm.waveformData());
    EXPECT_EQ(VideoEditorViewModel::measureAudioLoudness(source), vm.audioLoudnessDB());
}

// Each case first loads a good recording, then one that fails, and compares the state with the one
// noted in between. The good load gives 3 + 1 + 5 = 9 s and 270 frames, the figures expected to
// survive.
TEST_F(AudioLoad, FailuresKeepTheAudioLoadedBefore) {
    const QString good = sine("good.wav", 1.0);
    const QString text = dir.filePath("text.wav");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();

    struct Case {
        QString source;
        bool playerFails;
        double progress;
        QString error;
    };
    // Progress stays where the failure struck. A source that cannot be read fails while the
    // silence is added, still at 0.0; with a good source that step succeeds and the missing player
    // stops the load at 0.1.
    const Case cases[] = {
        {text, false, 0.0, "Nem sikerült csendet hozzáadni (AudioProcessing, -1)"},
        {dir.filePath("missing.mp3"), false, 0.0, "Nem sikerült csendet hozzáadni (AudioProcessing, -1)"},
        {good, true, 0.1, "no output device"},
    };
    for (const Case &c : cases) {
        VideoEditorViewModel vm;
        vm.loadAudio(good);
        ASSERT_TRUE(settle(vm));
        const std::optional<QString> before = vm.audioURL();
        const QList<float> bars = vm.waveformData();
        // Replaced only after the good load, which needs a working player; the factory then fails
        // the second load alone.
        if (c.playerFails)
            vm.setAudioPlayerFactory([](const QString &, QString *error) {
                *error = "no output device";
                return platform::AudioPlayerPtr();
            });
        log.clear();
        std::optional<bool> outcome;
        vm.loadAudio(c.source, [&](bool ok) { outcome = ok; });
        ASSERT_TRUE(settle(vm));

        EXPECT_EQ(outcome, false);
        EXPECT_TRUE(log.contains("[Audio] Hiba betöltéskor: " + c.error))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(vm.loadingProgress(), c.progress);
        // The two paths part here: the original one already names the failed source, while the
        // processed one still names the audio in use.
        EXPECT_EQ(vm.originalAudioURL(), c.source);
        EXPECT_EQ(vm.audioURL(), before);
        EXPECT_EQ(vm.duration(), 9.0);
        EXPECT_EQ(vm.waveformData(), bars);
        EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 270);
        // The one request belongs to the good load; a failed load must not ask for a save.
        EXPECT_EQ(vm.autoSaveRequestCount(), 1);
        // The loudness is not kept from the earlier load. It describes the newly chosen source, so
        // it is there only when that source could be measured, as in the player case.
        EXPECT_EQ(vm.audioLoudnessDB().has_value(), c.playerFails);
        EXPECT_EQ(log.contains("[Audio] Eredeti hangosság: "), c.playerFails);
    }
}

// A named pipe chosen as the recording would hold the decoding thread, and a quit waiting for it,
// for ever; a device never ends. Each fails at once like an unreadable file. Run in a child process
// that is killed after a few seconds, the way a hang strikes without hanging the run.
TEST_F(AudioLoad, NamedPipesAndDevicesFailAtOnceAndKeepTheAudioLoadedBefore) {
    // In this style the child starts the test program anew and runs up to the death test, instead
    // of continuing from a bare fork, which would be risky in a process that has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs inside the child and folds each check into one result, since the parent sees only the
    // exit code. A setup step that fails also returns false, so it cannot pass for success.
    const auto failsAsUnreadable = [this](bool fifo) {
        const QString good = sine("good.wav", 1.0);
        const QString odd = dir.filePath(fifo ? "pipe.wav" : "zero.wav");
        const QByteArray native = QFile::encodeName(odd);
        if (fifo ? ::mkfifo(native.constData(), 0600) != 0 : ::symlink("/dev/zero", native.constData()) != 0)
            return false;
        VideoEditorViewModel vm;
        vm.loadAudio(good);
        if (!settle(vm))
            return false;
        const std::optional<QString> before = vm.audioURL();
        log.clear();
        std::optional<bool> outcome;
        vm.loadAudio(odd, [&](bool ok) { outcome = ok; });
        const bool settled = settle(vm);
        // The child's log goes to stderr, where the test framework picks it up and shows it if the
        // expectation fails.
        std::fprintf(stderr, "%s\n", qPrintable(log.lines().join('\n')));
        return settled && outcome == false &&
               log.contains("[Audio] Hangosság mérés hiba: Nem közönséges fájl: " + odd) &&
               log.contains(
                   "[Audio] Hiba betöltéskor: Nem sikerült csendet hozzáadni (AudioProcessing, -1)") &&
               vm.audioURL() == before && vm.duration() == 9.0;
    };
    for (const bool fifo : {true, false}) {
        // Only a normal exit with code 0 passes. A false result exits with 1, and a child ended by
        // a signal does not count as having exited at all.
        EXPECT_EXIT(
            {
                testsupport::boundThisProcess(6, 3LL << 30);
                std::_Exit(failsAsUnreadable(fifo) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (fifo ? "named pipe" : "link to /dev/zero");
    }
}

// The timeline starts at 40 s, or 1200 frames, and the audio needs only 270. Frame 900 lies well
// past the end of the audio, so it would be lost if a load cut the timeline to length.
TEST_F(AudioLoad, GrowsTheTimelineButKeepsItsFrames) {
    VideoEditorViewModel vm;
    vm.getFrameManager()->ensureFrameCount(40.0, VideoEditorViewModel::FPS);
    const PageImagePtr page = PageImage::fromImage(testsupport::makeImage(QSize(100, 50)));
    vm.getFrameManager()->getFrame(900)->assignPage(page, {1, 2, 3, 4}, 0);

    vm.loadAudio(sine("short.wav", 1.0));
    ASSERT_TRUE(settle(vm));
    EXPECT_EQ(vm.duration(), 9.0);
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 1200);
    const FrameValues kept = vm.getFrameManager()->getFrame(900)->values();
    EXPECT_EQ(kept.bgImage, page);
    EXPECT_EQ(kept.assignedImageIndex, 0);
    EXPECT_EQ(kept.placement(), Placement({1, 2, 3, 4}));
}

// The first values are unusable and must come out as zero: neither the NaN start nor the -2 s end
// adds any silence, so the 1 s recording stays 1 s long.
TEST_F(AudioLoad, UsesTheSettingsTakenWhenItStarted) {
    VideoEditorViewModel vm;
    vm.setVolumeBoost(std::numeric_limits<double>::infinity());
    vm.setStartSilenceDuration(std::numeric_limits<double>::quiet_NaN());
    vm.setEndSilenceDuration(-2.0);
    vm.loadAudio(sine("one.wav", 1.0));
    // Moving the sliders while the load runs changes nothing of it.
    vm.setStartSilenceDuration(6.0);
    vm.setEndSilenceDuration(7.0);
    vm.setVolumeBoost(100.0);
    ASSERT_TRUE(settle(vm));

    EXPECT_EQ(vm.duration(), 1.0);
    // The previous silences record what the load used, 0 and 0, and not the 6 and 7 set while it
    // ran; a later reload measures its shift from them.
    EXPECT_EQ(vm.previousStartSilence(), 0.0);
    EXPECT_EQ(vm.previousEndSilence(), 0.0);
    EXPECT_TRUE(log.contains("[Audio] Csend hozzáadása: 0.0s elején, 0.0s végén..."));
    // A boost that is not a number silences the processed file; the measurement is of the source.
    EXPECT_NEAR(*vm.audioLoudnessDB(), -9.03, 0.01);
    for (float bar : vm.waveformData())
        ASSERT_EQ(bar, 0.0f);
}

TEST_F(AudioLoad, TheNewestLoadWins) {
    const QString first = sine("first.wav", 2.0, 0.9);
    const QString second = sine("second.wav", 1.0, 0.1);
    VideoEditorViewModel vm;
    int settledCount = 0;
    // Both loads start before the queue runs, so the second overtakes the first. The amplitudes
    // 0.9 and 0.1 tell the files apart: about -3.9 dB against -23 dB.
    vm.loadAudio(first, [&](bool) { ++settledCount; });
    vm.loadAudio(second);
    ASSERT_TRUE(settle(vm));

    EXPECT_EQ(vm.originalAudioURL(), second);
    EXPECT_EQ(vm.duration(), 9.0);
    EXPECT_NEAR(*vm.audioLoudnessDB(), 20 * std::log10(0.1 / std::sqrt(2.0)), 0.01);
    EXPECT_NEAR(vm.waveformData()[194], 0.1f, 0.01f); // 3.5 s into the 9 s
    EXPECT_EQ(log.linesStartingWith("[Audio] Betöltés kész: ").size(), 1);
    EXPECT_EQ(vm.autoSaveRequestCount(), 1);
    EXPECT_EQ(settledCount, 1); // the first caller hears when the audio has settled

    // A project reset supersedes a running load: it publishes nothing and grows nothing.
    VideoEditorViewModel reset;
    bool called = false;
    reset.loadAudio(first, [&](bool) { called = true; });
    // Unlike a newer load, which still lets the first caller hear the outcome, this drops the
    // callback altogether.
    reset.supersedeAudioLoads();
    EXPECT_FALSE(reset.isLoadingAudio());
    // The timeline is emptied while the overtaken load may still be running; if that load were
    // applied it would grow back to 300 frames (3 + 2 + 5 = 10 s).
    reset.getFrameManager()->clear();
    ASSERT_TRUE(settle(reset));
    EXPECT_FALSE(called);
    EXPECT_FALSE(reset.audioURL());
    EXPECT_FALSE(reset.audioLoudnessDB());
    EXPECT_TRUE(reset.waveformData().isEmpty());
    EXPECT_EQ(reset.duration(), 0.0);
    EXPECT_EQ(reset.getFrameManager()->getFrameCount(), 0);
}

TEST_F(AudioLoad, RealMp3AndM4aFiles) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const char *extension : {"mp3", "m4a"}) {
        const QString path = dir.filePath(QStringLiteral("tone.") + extension);
        QProcess process;
        process.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", path});
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

        VideoEditorViewModel vm;
        vm.loadAudio(path);
        ASSERT_TRUE(settle(vm));
        // Encoder delay and padding are trimmed: the recording is exactly 2 s long again.
        EXPECT_NEAR(vm.duration(), 10.0, 1.0 / 44100) << extension;
        EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 300) << extension;
        // The level agrees with what ffmpeg's own meter finds in the file.
        process.start(ffmpeg,
                      {"-hide_banner", "-nostats", "-i", path, "-af", "volumedetect", "-f", "null", "-"});
        ASSERT_TRUE(process.waitForFinished(30000));
        // The meter reports on stderr and rounds to one decimal, hence the tolerance of 0.1 dB in
        // the comparison.
        const QRegularExpressionMatch mean = QRegularExpression("mean_volume: (-?[0-9.]+) dB")
                                                 .match(QString::fromUtf8(process.readAllStandardError()));
        ASSERT_TRUE(mean.hasMatch());
        ASSERT_TRUE(vm.audioLoudnessDB()) << extension;
        EXPECT_NEAR(*vm.audioLoudnessDB(), mean.captured(1).toDouble(), 0.1) << extension;
    }
}

namespace {
// A loaded 30 s recording (38 s with the default silences) whose frames 0 ... 899 carry pages.
struct Recorded {
    // Two pages of different shape alternate every 100 frames: page 0 on 0 to 99, page 1 on 100 to
    // 199, and so on. Frames 900 to 1139 stay empty. The 9 x 9 placement is made up, so a test can
    // tell a recomputed placement from one merely carried over.
    explicit Recorded(const QString &source) {
        for (const QSize size : {QSize(400, 300), QSize(300, 400)}) {
            ImageItem item;
            item.image = PageImage::fromImage(testsupport::makeImage(size));
            vm.appendImage(item);
        }
        vm.loadAudio(source);
        // A fatal assertion cannot be used in a constructor, so a load that does not settle is
        // only recorded as a failure here.
        EXPECT_TRUE(settle(vm));
        for (qint64 i = 0; i < 900; ++i) {
            // Frame 10 names a number past the list: a page still to come.
            const qint64 page = i == 10 ? 7 : (i / 100) % 2;
            // Frame 10 gets the number 7 together with the picture of page 1 (7 % 2), so a reload
            // that copied the old picture along with the number would be noticed.
            vm.getFrameManager()->getFrame(i)->assignPage(vm.images()[page % 2].image, {0, 0, 9, 9}, page);
        }
        before = pages();
    }
    std::vector<std::optional<qint64>> pages() const {
        std::vector<std::optional<qint64>> out;
        for (const FrameValues &frame : vm.getFrameManager()->snapshot())
            out.push_back(frame.assignedImageIndex);
        return out;
    }
    VideoEditorViewModel vm;
    std::vector<std::optional<qint64>> before;
};
} // namespace

TEST_F(AudioLoad, ReloadMovesThePageTurnsWithTheStartSilence) {
    const QString source = sine("thirty.wav", 30.0, 0.5, 8000);
    struct Case {
        double start, end;
        qint64 shift;
        double duration;
        qint64 frames;
        int skipped;
        QString countLine;
    };
    // The shift is (new start - 3) x 30: 5 s gives 60 and 1 s gives -60. With 1 s the audio needs
    // only 36 x 30 = 1080 frames, yet 1140 remain because the timeline does not shrink; frames 0
    // to 59 would land below zero, so 60 are skipped and 840 restored.
    const Case cases[] = {
        {5.0, 5.0, 60, 40.0, 1200, 0, "[Audio] 900/900 hozzárendelés visszaállítva"},
        {1.0, 5.0, -60, 36.0, 1140, 60, "[Audio] 840/900 hozzárendelés visszaállítva"},
        {3.0, 8.0, 0, 41.0, 1230, 0, QString()},
    };
    for (const Case &c : cases) {
        Recorded recorded(source);
        VideoEditorViewModel &vm = recorded.vm;
        // Playback is put in the middle of the recording so that the checks after the call can
        // show the reload pausing it and returning to 0 before any result arrives.
        vm.setIsPlaying(true);
        vm.setCurrentTime(12.0);
        vm.setStartSilenceDuration(c.start);
        vm.setEndSilenceDuration(c.end);
        log.clear();
        vm.reloadAudioWithNewSilence();
        EXPECT_FALSE(vm.isPlaying());
        EXPECT_TRUE(vm.wasPaused());
        EXPECT_EQ(vm.currentTime(), 0.0);
        EXPECT_TRUE(vm.isLoadingAudio());
        ASSERT_TRUE(settle(vm));

        EXPECT_EQ(vm.duration(), c.duration) << c.shift;
        EXPECT_EQ(vm.getFrameManager()->getFrameCount(), c.frames) << c.shift;
        EXPECT_EQ(vm.previousStartSilence(), c.start);
        EXPECT_EQ(vm.previousEndSilence(), c.end);
        EXPECT_EQ(vm.autoSaveRequestCount(), 1); // only the load's
        EXPECT_EQ(vm.audioLoudnessDB(), VideoEditorViewModel::measureAudioLoudness(source));
        EXPECT_TRUE(log.contains(QStringLiteral("[Audio] Kezdő csend változás: %1s (%2 frame)")
                                     .arg(c.start - 3.0 == 0 ? "0.0" : QString::number(c.start - 3.0, 'f', 1))
                                     .arg(c.shift)))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.linesStartingWith("[Audio] SKIP: Frame ").size(), c.skipped);
        EXPECT_EQ(log.linesStartingWith("[Audio] Újratöltés kész: ").size(), 1);

        // Each page moved with its music, the one still to come too; frames no moved page reaches
        // keep what they had.
        const std::vector<std::optional<qint64>> after = recorded.pages();
        // With +60, frame 160 takes what frame 100 had, and 0 to 59 keep their own. With -60,
        // frame 40 takes frame 100's page, and 840 to 899 keep theirs because their sources, 900
        // to 959, carried none.
        for (qint64 i = 0; i < qint64(after.size()); ++i) {
            std::optional<qint64> expected =
                i < qint64(recorded.before.size()) ? recorded.before[size_t(i)] : std::nullopt;
            const qint64 from = i - c.shift;
            if (c.shift != 0 && from >= 0 && from < 900)
                expected = recorded.before[size_t(from)];
            ASSERT_EQ(after[size_t(i)], expected) << "shift " << c.shift << " frame " << i;
        }
        if (c.shift == 0) {
            // Without a shift the assignments are neither saved nor moved, so none of the checks
            // below apply.
            EXPECT_FALSE(log.contains(" hozzárendelés mentve"));
            EXPECT_FALSE(log.contains("[Audio] Frame hozzárendelések eltolása "));
            continue;
        }
        EXPECT_TRUE(log.contains("[Audio] 900 hozzárendelés mentve"));
        EXPECT_TRUE(log.contains(c.countLine)) << log.lines().join('\n').toStdString();
        // Only the forward shift can show this: with -60, frame 10 would land at -50 and is among
        // the skipped ones.
        if (c.shift > 0) {
            const FrameValues toCome = vm.getFrameManager()->getFrame(10 + c.shift)->values();
            EXPECT_EQ(toCome.assignedImageIndex, 7);
            EXPECT_EQ(toCome.bgImage, nullptr) << "no page stands at its number yet";
        }
        // A restored frame gets the page's placement for the current format, not the old one.
        const FrameValues moved = vm.getFrameManager()->getFrame(c.shift > 0 ? 160 : 40)->values();
        // Frames 160 and 40 both come from frame 100, which carried page 1.
        EXPECT_EQ(moved.assignedImageIndex, 1);
        EXPECT_EQ(moved.bgImage, vm.images()[1].image);
        EXPECT_EQ(moved.placement(), vm.computePlacement(vm.images()[1].image));
        const QStringList frameLines = log.linesStartingWith("[Audio] Frame ").filter(", kép #");
        // Only five of the hundreds of moves are logged. Going backward the first is 60 to 0, as
        // the frames before it were skipped.
        ASSERT_EQ(frameLines.size(), 5);
        EXPECT_EQ(frameLines[0],
                  c.shift > 0 ? "[Audio] Frame 0 → 60, kép #0" : "[Audio] Frame 60 → 0, kép #0");
        if (c.shift < 0) {
            EXPECT_EQ(log.linesStartingWith("[Audio] SKIP: Frame ")[0],
                      "[Audio] SKIP: Frame 0 → -60 (érvénytelen)");
        }
    }
}

// The reload notes the assignments, and the page list changes before they are put back. A noted
// number may then mean another page: after the swap, what frame 100 showed as page 1 must stand on
// frame 160 as page 0.
TEST_F(AudioLoad, PageTurnsAReloadMovesFollowPagesMovedMeanwhile) {
    const QString source = sine("thirty.wav", 30.0, 0.5, 8000);
    const struct {
        const char *name;
        std::function<void(VideoEditorViewModel &)> change;
    } cases[] = {
        {"the pages swapped", [](VideoEditorViewModel &vm) { vm.moveImage(1, 0); }},
        {"the first page removed", [](VideoEditorViewModel &vm) { vm.removeImage(0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recorded recorded(source);
        VideoEditorViewModel &vm = recorded.vm;
        // The pictures are noted as well as the numbers, because after the change only the picture
        // still identifies a page.
        std::vector<PageImagePtr> shown;
        for (const FrameValues &frame : vm.getFrameManager()->snapshot())
            shown.push_back(frame.bgImage);
        vm.setStartSilenceDuration(5.0); // two seconds more: the music moves 60 frames later
        vm.reloadAudioWithNewSilence();
        c.change(vm); // while the reload runs
        ASSERT_TRUE(settle(vm));

        const auto positionOf = [&](const PageImagePtr &page) -> std::optional<qint64> {
            for (qsizetype k = 0; k < vm.images().size(); ++k)
                if (vm.images()[k].image == page)
                    return k;
            return std::nullopt;
        };
        const std::vector<FrameValues> after = vm.getFrameManager()->snapshot();
        ASSERT_EQ(after.size(), 1200u);
        // Assignments from frames 0 to 899 land on 60 to 959. Frame 70 is passed over, as its
        // source is frame 10 with the number 7, and so are frames whose page was removed.
        for (qint64 i = 60; i < 960; ++i) {
            const qint64 from = i - 60;
            const std::optional<qint64> page = positionOf(shown[size_t(from)]);
            if (recorded.before[size_t(from)] == 7 || !page)
                continue; // no page to move, or one no longer in the list
            EXPECT_EQ(after[size_t(i)].bgImage, shown[size_t(from)]) << i;
            EXPECT_EQ(after[size_t(i)].assignedImageIndex, page) << i;
        }
        // And every frame's index names the page it shows.
        for (size_t i = 0; i < after.size(); ++i) {
            // A number past the end of the list, like the 7, has no page to compare with.
            const std::optional<qint64> index = after[i].assignedImageIndex;
            if (index && *index < vm.images().size()) {
                EXPECT_EQ(after[i].bgImage, vm.images()[*index].image) << i;
            }
        }
    }
}

TEST_F(AudioLoad, ANewRecordingLoadedDuringPlaybackPausesTheEditor) {
    VideoEditorViewModel vm;
    vm.loadAudio(sine("first.wav", 2.0));
    ASSERT_TRUE(settle(vm));
    // Kept so that the old player can still be asked whether it plays after the view model has
    // taken a new one.
    const platform::AudioPlayerPtr first = vm.audioPlayer();
    ASSERT_TRUE(first);
    vm.play();
    ASSERT_TRUE(vm.isPlaying());

    vm.loadAudio(sine("second.wav", 3.0));
    ASSERT_TRUE(settle(vm));
    ASSERT_NE(vm.audioPlayer(), first);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_FALSE(vm.isPlaying()) << "the playhead would stand still while the editor says it plays";
    EXPECT_TRUE(vm.wasPaused());
    // Looks for a timer with a 50 ms interval left running among the view model's children; timers
    // with other intervals are not counted.
    int ticking = 0;
    for (QTimer *timer : vm.findChildren<QTimer *>())
        ticking += timer->isActive() && timer->interval() == 50;
    EXPECT_EQ(ticking, 0);

    // Playing again goes on with the new recording.
    vm.play();
    EXPECT_TRUE(vm.isPlaying());
    EXPECT_TRUE(vm.audioPlayer()->isPlaying());
    vm.pause();
}

TEST_F(AudioLoad, ReloadWithoutSourceOrWithAFailingSource) {
    VideoEditorViewModel vm;
    vm.reloadAudioWithNewSilence();
    // The whole log is compared, so a reload without a source must write this one line and start
    // nothing.
    EXPECT_EQ(log.lines(), QStringList{"[Audio] Nincs eredeti audio URL az újratöltéshez"});
    EXPECT_FALSE(vm.isLoadingAudio());

    const QString source = sine("gone.wav", 1.0);
    vm.loadAudio(source);
    ASSERT_TRUE(settle(vm));
    const std::optional<QString> loaded = vm.audioURL();
    QFile::rename(source, source + ".away");
    vm.setStartSilenceDuration(4.0);
    log.clear();
    vm.reloadAudioWithNewSilence();
    ASSERT_TRUE(settle(vm));
    EXPECT_TRUE(
        log.contains("[Audio] Hiba újratöltéskor: Nem sikerült csendet hozzáadni (AudioProcessing, -1)"));
    EXPECT_EQ(vm.audioURL(), loaded);
    EXPECT_EQ(vm.duration(), 9.0);
    // A failed reload must leave this at 3.0, the silence in the audio still in use. Had it moved
    // to 4.0, the retry below would find no change and leave the page turns where they were,
    // instead of shifting them by 30 frames.
    EXPECT_EQ(vm.previousStartSilence(), 3.0);

    // Once the file is back, the same change applies.
    QFile::rename(source + ".away", source);
    log.clear();
    vm.reloadAudioWithNewSilence();
    ASSERT_TRUE(settle(vm));
    EXPECT_TRUE(log.contains("[Audio] Kezdő csend változás: 1.0s (30 frame)"));
    EXPECT_EQ(vm.duration(), 10.0);
}

// Every load and reload writes a processed file; only the one in use stays in the temporary folder.
TEST_F(AudioLoad, OnlyTheProcessedFileInUseStays) {
    const QDir temp(QDir::tempPath());
    // The temporary folder is shared, so files already in it before the test are noted and left
    // out of the count.
    const QStringList earlier = temp.entryList({"audio_with_silence_*.wav"}, QDir::Files);
    auto processedFiles = [&] {
        QStringList now = temp.entryList({"audio_with_silence_*.wav"}, QDir::Files);
        for (const QString &name : earlier)
            now.removeAll(name);
        return now;
    };
    const QString first = sine("first.wav", 1.0);
    const QString second = sine("second.wav", 1.5);
    // Held by pointer so that the test can destroy it at the end and check that its processed file
    // goes with it.
    auto vm = std::make_unique<VideoEditorViewModel>();
    auto inUse = [&] { return QStringList{QFileInfo(vm->audioURL().value_or(QString())).fileName()}; };

    // The steps build on each other: the reload needs the recording loaded by the step before it.
    const std::function<void()> steps[] = {
        [&] { vm->loadAudio(first); },
        [&] {
            vm->setStartSilenceDuration(1.0);
            vm->reloadAudioWithNewSilence();
        },
        [&] { vm->loadAudio(second); },
        [&] { // one overtaken by a newer load leaves nothing either
            vm->loadAudio(first);
            vm->loadAudio(second);
        },
    };
    for (size_t k = 0; k < std::size(steps); ++k) {
        steps[k]();
        ASSERT_TRUE(settle(*vm));
        ASSERT_TRUE(vm->audioURL());
        EXPECT_TRUE(QFile::exists(*vm->audioURL())) << k;
        // Comparing whole lists checks two things at once: the file in use is there, and no other
        // is left beside it.
        EXPECT_EQ(processedFiles(), inUse()) << k;
    }
    // No settling in between: the file must be gone by the time the call returns.
    vm->newProject();
    EXPECT_TRUE(processedFiles().isEmpty());

    vm->loadAudio(first);
    ASSERT_TRUE(settle(*vm));
    EXPECT_EQ(processedFiles().size(), 1);
    vm.reset(); // quitting
    EXPECT_TRUE(processedFiles().isEmpty());
}
