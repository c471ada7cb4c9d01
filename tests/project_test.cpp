/*
 * Checks how a project is saved, autosaved, looked for at start and reset, by driving the view
 * model and then reading the files and log lines it leaves. Panels are answered by scripted
 * dialogs: a test queues a path, calls the command, and the save writes before it returns, while
 * the saving overlay clears when the event queue next runs. Saved files are compared byte for byte
 * or decoded again through ProjectJSON. Failures are provoked with a value JSON cannot hold, a
 * folder that does not exist, and a child process whose file size is capped.
 */
#include "model/VideoEditorViewModel.h"
#include "platform/ClockAudioPlayer.h"
#include "platform/Dialogs.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "project/ProjectJSON.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::LogCapture;
using ProjectJSON = VideoEditorViewModel::ProjectJSON;

namespace {
using testsupport::readFile;
using testsupport::writeFile;

ImageItem page(const QString &url, QSize size, std::optional<int> pageNumber = std::nullopt,
               std::optional<int> paired = std::nullopt) {
    // A fresh id per call keeps two pages with the same path distinct. Page numbers left out stay
    // empty, and the saved JSON then has no key for them.
    return ImageItem{QUuid::createUuid(), PageImage::fromImage(testsupport::makeImage(size)), url, pageNumber,
                     paired};
}

// Runs the step in a child process in which no file may grow past the given size, as on a disk
// that fills up (SIGXFSZ ignored, so a write past it fails with the system's error), and gives back
// the log lines the step wrote there. Nothing the child does reaches this process but its files.
QStringList logOfChildWithFileSizeLimit(qint64 bytes, const std::function<void()> &step) {
    // The child has its own copy of memory, so its log can come back only as bytes: the lines are
    // joined here and split again below.
    const std::optional<QByteArray> lines = testsupport::runInChild([&] {
        platform::LogCapture log;
        testsupport::FileSizeLimit limit(bytes);
        step();
        return log.lines().join('\n').toUtf8();
    });
    // A child that crashed or hung yields this one line, which matches no expected log, so the
    // caller's comparison fails and shows why.
    if (!lines)
        return {"the child did not finish"};
    // Skipping empty parts makes a silent step give an empty list; a plain split would give one
    // empty string.
    return QString::fromUtf8(*lines).split('\n', Qt::SkipEmptyParts);
}

// Every test gets its own user data folder, so the autosave file lives in a temporary folder.
class ProjectFiles : public ::testing::Test {
protected:
    // The fixture's view model is built before this runs, so the redirect depends on the autosave
    // folder being looked up when it is used, not when the view model is made. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        vm.setDialogs(dialogs);
    }
    // A variable that was unset before comes back empty, which the XDG rules treat the same way.
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldDataHome); }

    QString autoSavePath() const { return dir.filePath("data/Plovermantle/autosave.plv"); }
    // Saves through the Save command, answering its panel with the path.
    void saveTo(const QString &path) {
        // The answer must be queued before the command, because the panel is answered during the
        // call. With nothing queued the panel counts as cancelled.
        dialogs->saveAnswers.push_back(path);
        vm.saveProject();
    }

    // Declared first, so destroyed last: the folder outlives the view model that may still refer
    // to files in it.
    QTemporaryDir dir;
    std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
    VideoEditorViewModel vm;

private:
    QByteArray m_oldDataHome;
};
} // namespace

// Fixes the exact bytes of a project file: key order, indentation, number format and which keys
// are left out. Inputs are chosen so that similar fields hold different values, and a mix-up
// between them shows in the text.
TEST_F(ProjectFiles, SaveWritesTheStateInTheFilesOrder) {
    vm.appendImage(page("/scores/one.png", QSize(40, 30)));
    vm.appendImage(page("/scores/book.pdf", QSize(80, 60), 3, 4));
    vm.setAudioURL("/tmp/audio_with_silence_X.wav");
    vm.setOriginalAudioURL("/music/take.wav");
    vm.getFrameManager()->ensureFrameCount(0.1, 30); // 3 frames
    // Frame 1 of 0 to 2 gets page 1, so the expected list has a plain frame on both sides of the
    // assigned one.
    vm.getFrameManager()->getFrame(1)->assignPage(vm.images()[1].image, Placement{0, 90, 1920, 900}, 1);
    vm.setDuration(0.1);
    vm.setCurrentTime(0.05);
    // Changing the format alone does not move the frames: the plain ones are still written as 1920
    // by 1080 below, although the project is saved as 9:16.
    vm.setVideoFormat(VideoFormat::portrait);
    vm.setTransitionDuration(0.25);
    // Settings changed in the sheet but not applied: the recording still has its old silences.
    vm.setStartSilenceDuration(4.0);
    // With audio loaded, the file takes its silences from these values: 2 is written for
    // startSilence, not the 4 set above.
    vm.setPreviousStartSilence(2.0);
    vm.setPreviousEndSilence(6.5);

    const QString path = dir.filePath("project");
    LogCapture log;
    saveTo(path);

    ASSERT_EQ(dialogs->savePanels.size(), 1);
    EXPECT_EQ(dialogs->savePanels[0].title, "Projekt mentése");
    EXPECT_EQ(dialogs->savePanels[0].proposedName, "project.plv");
    EXPECT_TRUE(dialogs->savePanels[0].types.isEmpty());
    EXPECT_TRUE(dialogs->savePanels[0].canCreateDirectories);

    // A frame without a page has no imageIndex key, only its rectangle.
    const QByteArray frame = R"(
    {
      "x" : 0,
      "y" : 0,
      "w" : 1920,
      "h" : 1080
    })";
    // Slashes are escaped, whole numbers appear without a decimal part (2, not 2.0), and the text
    // ends with a newline. Any change to the writer's layout fails this comparison, even if the
    // JSON means the same.
    const QByteArray expected = R"({
  "audioPath" : "\/tmp\/audio_with_silence_X.wav",
  "originalAudioPath" : "\/music\/take.wav",
  "imagePaths" : [
    {
      "path" : "\/scores\/one.png"
    },
    {
      "path" : "\/scores\/book.pdf",
      "pageNumber" : 3,
      "pairedPageNumber" : 4
    }
  ],
  "frames" : [)" + frame + R"(,
    {
      "imageIndex" : 1,
      "x" : 0,
      "y" : 90,
      "w" : 1920,
      "h" : 900
    },)" + frame + R"(
  ],
  "duration" : 0.1,
  "currentTime" : 0.05,
  "startSilence" : 2,
  "endSilence" : 6.5,
  "transitionDuration" : 0.25,
  "volumeBoost" : 100,
  "videoFormat" : "9:16",
  "fillColorR" : 1,
  "fillColorG" : 1,
  "fillColorB" : 1
}
)";
    const QByteArray written = readFile(path); // the name exactly as typed, no extension added
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    // The size in the log is the length of the encoded text in bytes, so it must equal the
    // expected text's size.
    EXPECT_EQ(
        log.lines(),
        QStringList{QString("[Save] Projekt mentve (JSON): %1 (%2 byte)").arg(path).arg(expected.size())});
}

// Follows the overlay's states in order: no save, a cancelled save, a save in progress at 0.5, and
// a finished one at 1.0.
TEST_F(ProjectFiles, SaveShowsTheOverlayUntilTheNextTurnOfTheMainQueue) {
    vm.saveProject(); // nothing to save: no panel at all
    EXPECT_TRUE(dialogs->savePanels.isEmpty());

    vm.appendImage(page("/scores/one.png", QSize(40, 30)));
    vm.saveProject(); // cancelled: nothing changes
    EXPECT_EQ(dialogs->savePanels.size(), 1);
    EXPECT_FALSE(vm.isSavingProject());
    EXPECT_EQ(vm.savingProgress(), 0.0);

    bool savingWhileWritten = false;
    // Listens for a notification sent while the overlay is at half and the file already exists,
    // which proves that observers can see the overlay and not just the state after it.
    QObject::connect(&vm, &VideoEditorViewModel::objectWillChange, [&] {
        if (vm.isSavingProject() && vm.savingProgress() == 0.5 && QFile::exists(dir.filePath("a.plv")))
            savingWhileWritten = true;
    });
    saveTo(dir.filePath("a.plv"));
    // The file is written by the time the command returns, yet the overlay is still up. Taking it
    // down in the same call would leave the interface no turn in which to draw it.
    EXPECT_TRUE(vm.isSavingProject());
    EXPECT_EQ(vm.savingProgress(), 0.5);
    EXPECT_TRUE(QFile::exists(dir.filePath("a.plv")));
    testsupport::drainEvents();
    EXPECT_TRUE(savingWhileWritten);
    EXPECT_FALSE(vm.isSavingProject());
    // Progress stays at 1.0 after the overlay goes; it is not set back to 0.
    EXPECT_EQ(vm.savingProgress(), 1.0);
    EXPECT_TRUE(vm.savingProgressText().isEmpty());

    // Save As is the same command.
    vm.saveProjectAs();
    // Three panels: the cancelled save, the one to a.plv and this one. The first call, with an
    // empty project, opened none.
    EXPECT_EQ(dialogs->savePanels.size(), 3);
}

TEST_F(ProjectFiles, AFailedSaveLeavesTheOldFileAndSaysWhy) {
    vm.appendImage(page("/scores/one.png", QSize(40, 30)));
    const QString path = dir.filePath("keep.plv");
    writeFile(path, "the old project");

    // JSON has no way to write NaN, so encoding the project fails, and the file already at the
    // path must not have been touched by then.
    vm.setCurrentTime(std::nan(""));
    LogCapture log;
    saveTo(path);
    testsupport::drainEvents();
    EXPECT_EQ(readFile(path), "the old project");
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[Save] Hiba: ")) << log.lines()[0].toStdString();
    EXPECT_FALSE(vm.isSavingProject()); // the overlay still goes away
    EXPECT_EQ(vm.savingProgress(), 1.0);

    // A folder that does not exist.
    vm.setCurrentTime(0);
    // Makes the project encodable again, so the next failure can come only from the path.
    log.clear();
    // A save does not create the folders above its file: the error is logged and "missing" is
    // still absent afterwards.
    saveTo(dir.filePath("missing/folder/p.plv"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[Save] Hiba: "));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
}

// A project saved through a folder shortcut and a chain of links ("current" to "latest" to the
// file) lands in the file at the chain's end; both links stay links and nothing else is made.
TEST_F(ProjectFiles, ASaveThroughAChainOfLinksChangesTheFileAtItsEnd) {
    vm.appendImage(page("/scores/one.png", QSize(40, 30)));
    ASSERT_TRUE(QDir(dir.path()).mkpath("saves"));
    const QString file = dir.filePath("saves/project.plv");
    writeFile(file, "the old project");
    // Link targets are relative, so each is resolved from the folder that holds the link: "saves"
    // beside the shortcut, the other two inside saves.
    ASSERT_EQ(::symlink("saves", QFile::encodeName(dir.filePath("shortcut")).constData()), 0);
    ASSERT_EQ(::symlink("project.plv", QFile::encodeName(dir.filePath("saves/latest.plv")).constData()), 0);
    ASSERT_EQ(::symlink("latest.plv", QFile::encodeName(dir.filePath("saves/current.plv")).constData()), 0);

    LogCapture log;
    saveTo(dir.filePath("shortcut/current.plv"));
    testsupport::drainEvents();
    ASSERT_EQ(log.linesStartingWith("[Save] Projekt mentve").size(), 1);
    EXPECT_TRUE(readFile(file).contains("\\/scores\\/one.png"));
    EXPECT_TRUE(QFileInfo(dir.filePath("saves/latest.plv")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath("saves/current.plv")).isSymLink());
    // Hidden entries are listed too, so a temporary file with a leading dot would be noticed. The
    // links appear because they lead to files.
    EXPECT_EQ(QDir(dir.filePath("saves")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"current.plv", "latest.plv", "project.plv"}));
}

TEST_F(ProjectFiles, APickedFillColourIsWrittenFromItsChannels) {
    // A colour picked by the user is written from its 16-bit channels.
    vm.appendImage(page("/scores/one.png", QSize(40, 30)));
    // QColor widens 8 bits to 16 by multiplying by 257: 128 becomes 32896, and 32896 / 65535
    // equals 128 / 255.
    vm.setFillColor(QColor::fromRgb(255, 0, 128));
    saveTo(dir.filePath("c.plv"));
    const auto p = ProjectJSON::decode(readFile(dir.filePath("c.plv")));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->fillColorR, 1.0);
    EXPECT_EQ(p->fillColorG, 0.0);
    // The tolerance is finer than a float allows: 128 / 255 held as a float is off by about 3e-8,
    // so the channel has to be divided in double precision.
    EXPECT_NEAR(*p->fillColorB, 128 / 255.0, 1e-9);
}

TEST_F(ProjectFiles, AutosaveWritesOnceTwoSecondsAfterTheLastRequest) {
    vm.appendImage(page("/scores/one.png", QSize(40, 30)));
    LogCapture log;
    // Counts completed writes by their log line, which manual saves and autosaves share.
    const auto writes = [&] { return log.linesStartingWith("[Save] Projekt mentve (JSON): ").size(); };

    QElapsedTimer clock;
    clock.start();
    vm.scheduleAutoSave();
    // The events keep running meanwhile: a timer due early would fire.
    ASSERT_TRUE(testsupport::waitUntil([&] { return clock.elapsed() >= 1500; }, 3000));
    EXPECT_EQ(writes(), 0);
    // A second request restarts the wait. The first would have come due about 500 ms from here,
    // well inside the 1950 ms in which no write may be seen.
    vm.scheduleAutoSave();
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    EXPECT_FALSE(testsupport::waitUntil([&] { return writes() > 0; }, 1950));
    // The margin of one second allows for a slow machine; the elapsed time checked next shows that
    // the write did not come early.
    ASSERT_TRUE(testsupport::waitUntil([&] { return writes() > 0; }, 1000));
    EXPECT_GE(sinceSecond.elapsed(), 2000);
    testsupport::drainEvents();
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(log.linesStartingWith("[AutoSave] Mentés ide: "),
              QStringList{"[AutoSave] Mentés ide: " + autoSavePath()});
    EXPECT_TRUE(ProjectJSON::decode(readFile(autoSavePath())));
    // Requests are counted as they are made, so two requests that led to one write still count as
    // two.
    EXPECT_EQ(vm.autoSaveRequestCount(), 2);
}

TEST_F(ProjectFiles, AutosaveWithNothingToSaveKeepsTheOldFile) {
    // A short delay keeps the scheduled autosave further down from holding up the test for two
    // seconds.
    vm.setAutoSaveDelay(std::chrono::milliseconds(10));
    vm.appendImage(page("/scores/one.png", QSize(40, 30)));
    // Called directly, the autosave writes at once, without the timer.
    vm.autoSaveProject();
    const QByteArray first = readFile(autoSavePath());
    ASSERT_FALSE(first.isEmpty());

    vm.newProject();
    LogCapture log;
    vm.scheduleAutoSave();
    // The message proves the timer did fire; comparing the file without waiting for it would pass
    // even if nothing had run.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.lines().isEmpty(); }));
    EXPECT_EQ(log.lines(), QStringList{"[AutoSave] Nincs mit menteni"});
    EXPECT_EQ(readFile(autoSavePath()), first);

    // Audio without pages is something to save.
    vm.setAudioURL("/tmp/a.wav");
    vm.autoSaveProject();
    const auto p = ProjectJSON::decode(readFile(autoSavePath()));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->audioPath, "/tmp/a.wav");
    EXPECT_TRUE(p->imagePaths.isEmpty());
}

// Looking for an autosave creates its folder as a side effect, so the folder exists although
// nothing was loaded.
TEST_F(ProjectFiles, AutoloadWithoutAFileOnlyMakesTheFolder) {
    LogCapture log;
    vm.autoLoadProject();
    EXPECT_EQ(log.lines(), QStringList{"[AutoLoad] Nincs mentett projekt"});
    EXPECT_TRUE(QFileInfo(dir.filePath("data/Plovermantle")).isDir());
}

// Sets nearly everything to a value unlike its default, so that what a new project clears and what
// it keeps can both be seen. The first group of checks below covers the cleared state, the second
// what survives.
TEST_F(ProjectFiles, NewProjectResetsTheProjectAndKeepsTheSettings) {
    vm.appendImage(page("/scores/one.png", QSize(40, 30)));
    vm.setAudioURL("/tmp/a.wav");
    vm.setOriginalAudioURL("/music/a.wav");
    vm.setAudioLoudnessDB(-20.0);
    vm.setCurrentTime(4.0);
    vm.setDuration(9.0);
    vm.setWaveformData({0.5f, 0.25f});
    vm.setIsRecording(true);
    vm.setSelectedImageIndex(0);
    vm.setSelectedImageIndices({0});
    vm.getFrameManager()->ensureFrameCount(9.0, 30);
    vm.getFrameManager()->setDefaultFillColor(Qt::black);
    vm.setStartSilenceDuration(1.0);
    vm.setEndSilenceDuration(2.0);
    vm.setTransitionDuration(0.75);
    vm.setVolumeBoost(150.0);
    vm.setVideoFormat(VideoFormat::portrait);
    vm.setFillColor(Qt::black);
    vm.setExportFPS(60);
    vm.setPreviousStartSilence(1.5);
    vm.setIsLoadingAudio(true);
    vm.setLoadingProgress(0.5);
    vm.setLastAssignedFrameIndex(42);
    vm.setCurrentAssignmentIndex(1);
    vm.setLastStartPlayPosition(3.0);
    vm.setWasPaused(true);
    platform::ManualClock clock;
    // The player runs on a clock moved by hand, so playback cannot reach its end by itself while
    // the test runs.
    const auto player = std::make_shared<platform::ClockAudioPlayer>(9.0, clock.clock());
    vm.setAudioPlayer(player);
    vm.play();
    ASSERT_TRUE(vm.isPlaying());
    // Taken after the set-up, so requests made while preparing the project do not count against
    // the reset.
    const int requests = vm.autoSaveRequestCount();

    LogCapture log;
    vm.newProject();

    EXPECT_FALSE(vm.isPlaying());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(vm.hasPlaybackTimer());
    EXPECT_TRUE(vm.images().isEmpty());
    EXPECT_FALSE(vm.audioURL());
    EXPECT_FALSE(vm.audioPlayer());
    EXPECT_EQ(vm.currentTime(), 0.0);
    EXPECT_EQ(vm.duration(), 0.0);
    EXPECT_TRUE(vm.waveformData().isEmpty());
    EXPECT_FALSE(vm.isRecording());
    EXPECT_FALSE(vm.selectedImageIndex());
    EXPECT_TRUE(vm.selectedImageIndices().empty());
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 0);
    EXPECT_EQ(vm.lastStartPlayPosition(), 0.0);
    EXPECT_FALSE(vm.wasPaused());
    EXPECT_EQ(log.lines(), QStringList{"[New] Új projekt létrehozva"});

    EXPECT_EQ(vm.originalAudioURL(), "/music/a.wav");
    EXPECT_EQ(vm.audioLoudnessDB(), -20.0);
    EXPECT_EQ(vm.getFrameManager()->defaultFillColor(), QColor(Qt::black));
    EXPECT_EQ(vm.startSilenceDuration(), 1.0);
    EXPECT_EQ(vm.endSilenceDuration(), 2.0);
    EXPECT_EQ(vm.transitionDuration(), 0.75);
    EXPECT_EQ(vm.volumeBoost(), 150.0);
    EXPECT_EQ(vm.videoFormat(), VideoFormat::portrait);
    EXPECT_EQ(vm.fillColor(), QColor(Qt::black));
    EXPECT_EQ(vm.exportFPS(), 60);
    EXPECT_EQ(vm.previousStartSilence(), 1.5);
    EXPECT_FALSE(vm.isLoadingAudio()); // the load in flight belongs to the old project and is dropped
    EXPECT_EQ(vm.loadingProgress(), 0.5);
    EXPECT_EQ(vm.lastAssignedFrameIndex(), 42);
    EXPECT_EQ(vm.currentAssignmentIndex(), 1);
    EXPECT_EQ(vm.autoSaveRequestCount(), requests); // no autosave of its own

    // What a save after it records: the audio chosen earlier, no processed audio, no frames.
    vm.appendImage(page("/scores/two.png", QSize(40, 30)));
    saveTo(dir.filePath("after-new.plv"));
    const auto p = ProjectJSON::decode(readFile(dir.filePath("after-new.plv")));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->audioPath);
    EXPECT_EQ(p->originalAudioPath, "/music/a.wav");
    EXPECT_TRUE(p->frames.empty());
    // The setting is 1.0 and the silence of the earlier recording 1.5, so the value tells which
    // was used: without audio it is the setting, whereas with audio loaded it is the recording's.
    EXPECT_EQ(p->startSilence, 1.0); // no recording loaded: the settings as they stand
}

TEST_F(ProjectFiles, SettingsAndAboutCommands) {
    LogCapture log;
    // Called twice to show that each call logs again and that neither opens an alert.
    vm.openSettings();
    vm.openSettings();
    EXPECT_EQ(log.lines(),
              QStringList({"[Settings] Beállítások megnyitása...", "[Settings] Beállítások megnyitása..."}));
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    log.clear();
    vm.showAbout();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    const platform::AlertRequest &about = dialogs->alerts[0];
    EXPECT_EQ(about.title, "Plovermantle");
    const QStringList lines = about.text.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Verzió 1.0");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Kotta videó készítő alkalmazás");
    EXPECT_TRUE(lines[3].contains("Qt"));
    EXPECT_EQ(about.style, platform::AlertStyle::informational);
    EXPECT_EQ(about.buttons, QStringList{"OK"});
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ProjectFiles, ASaveWhoseWritesFailKeepsTheOldFileAndGivesTheSystemsReason) {
    // Small files are written in one go at the end, large ones on the way: both must fail whole.
    const QString fileTooLarge = "[Save] Hiba: " + qt_error_string(EFBIG);
    // Each size of project runs through both the Save command and the autosave, since both must
    // leave the old file whole.
    const struct {
        const char *name;
        double seconds; // of recorded timeline: the size of the file
        qint64 limit;
        bool autosave;
    } cases[] = {
        {"a pages-only project", 0, 200, false},
        {"a pages-only autosave", 0, 200, true},
        {"a long recording", 60, 64 * 1024, false},
        {"a long recording's autosave", 60, 64 * 1024, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VideoEditorViewModel editor;
        editor.setDialogs(dialogs);
        for (int k = 0; k < 3; ++k)
            editor.appendImage(page(QString("/scores/page-%1.png").arg(k), QSize(40, 30)));
        if (c.seconds > 0) {
            editor.setAudioURL("/tmp/take.wav");
            editor.setDuration(c.seconds);
            // 60 s at 30 frames a second is 1800 frames. Each takes about 78 bytes of JSON, some
            // 140,000 in all, well over the 65,536 allowed.
            editor.getFrameManager()->ensureFrameCount(c.seconds, 30);
        }
        const QString folder = c.autosave ? dir.filePath("data/Plovermantle") : dir.filePath("saves");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = c.autosave ? autoSavePath() : folder + "/project.plv";
        const QByteArray old = "{ \"the old project\" : true }";
        // Written anew for each case, so one case cannot pass on what another left behind.
        writeFile(path, old);
        // Saved where nothing limits it, the file is larger than the limit.
        const QString unlimited = dir.filePath("unlimited.plv");
        // The unlimited copy goes outside the folder that is listed at the end, so it does not
        // count as a leftover.
        dialogs->saveAnswers.push_back(unlimited);
        editor.saveProject();
        // Guards the test itself: a file that fits under the limit would save without error, and
        // the case would prove nothing.
        ASSERT_GT(QFileInfo(unlimited).size(), c.limit);

        const QStringList log = logOfChildWithFileSizeLimit(c.limit, [&] {
            if (c.autosave) {
                editor.autoSaveProject();
            } else {
                // Queued inside the child, so the answer is used up in the child's copy of the
                // dialogs and the parent's queue stays as it was.
                dialogs->saveAnswers.push_back(path);
                editor.saveProject();
            }
        });
        // The filter passes over "[AutoSave]" lines, which do not contain "[Save] ", but would
        // catch a success message printed alongside the error.
        EXPECT_EQ(log.filter("[Save] "), QStringList{fileTooLarge});
        EXPECT_EQ(readFile(path), old);
        // Nothing of the attempt is left beside it.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(path).fileName()});
    }
}
