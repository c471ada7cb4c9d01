#include "model/Frames.h"
#include "model/TimelineCopy.h"
#include "model/VideoEditorViewModel.h"
#include "platform/Dialogs.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "project/ProjectJSON.h"
#include "render/ExportRecipes.h"
#include "render/FrameComposer.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using platform::LogCapture;
using FrameJSON = VideoEditorViewModel::FrameJSON;
using ProjectJSON = VideoEditorViewModel::ProjectJSON;

namespace {
using testsupport::readFile;

void writeProject(const QString &path, const ProjectJSON &p) {
    const std::optional<QByteArray> text = p.encode();
    ASSERT_TRUE(text);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(*text);
}

// The processed audio is a new temporary file on every load; everything else must match.
QByteArray withoutProcessedAudio(QByteArray text) {
    return QString::fromUtf8(text).remove(QRegularExpression(R"(\n  "audioPath" : "[^"]*",)")).toUtf8();
}

// The first line where two texts differ, with its number; empty when they are the same.
std::string firstDifference(const QByteArray &a, const QByteArray &b) {
    const QList<QByteArray> left = a.split('\n'), right = b.split('\n');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i)
        if (left.value(i) != right.value(i))
            return QString("line %1: %2 | %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(left.value(i)), QString::fromUtf8(right.value(i)))
                .toStdString();
    return {};
}

class ProjectLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        png = dir.filePath("page.png");
        testsupport::writePng(png, QSize(400, 300), Qt::darkGreen);
        pdf = dir.filePath("score.pdf");
        testsupport::writePdf(pdf, 3, QSizeF(300, 400));
        wav = dir.filePath("take.wav");
        testsupport::writeSineWav(wav, 1.0);
        vm.setDialogs(dialogs);
    }
    void TearDown() override {
        platform::waitForBackgroundWork();
        testsupport::drainEvents();
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // A project of a one-second recording with a second of silence on each side: 90 frames, the
    // first 30 unassigned, then 30 on the image, then 30 on the PDF pair.
    ProjectJSON recordedProject() const {
        ProjectJSON p;
        p.originalAudioPath = wav;
        p.imagePaths = {{png, std::nullopt, std::nullopt}, {pdf, 1, 2}};
        for (int i = 0; i < 90; ++i) {
            if (i < 30)
                p.frames.push_back({std::nullopt, 0, 0, 1920, 1080});
            else if (i < 60)
                p.frames.push_back({0, 0, 555, 1080, 810});
            else
                p.frames.push_back({1, 0, 580, 1080 + i, 720});
        }
        p.duration = 3.0;
        p.currentTime = 2.5;
        p.startSilence = 1.0;
        p.endSilence = 1.0;
        p.transitionDuration = 0.5;
        p.volumeBoost = 80.0;
        p.videoFormat = "9:16";
        p.fillColorR = 0.2;
        p.fillColorG = 0.4;
        p.fillColorB = 0.6;
        return p;
    }

    void waitForTheRestore(VideoEditorViewModel &editor) {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !editor.hasPendingRestore() && !editor.isLoadingAudio(); }, 20000));
    }

    // The project opened while its recording is away, so that its page turns wait; the operation
    // done to it then and the autosave written; the recording back, and the autosave opened into
    // `found`, restored.
    void reopenAfterWorkWithoutTheRecording(const QString &project,
                                            const std::function<void(VideoEditorViewModel &)> &operation,
                                            VideoEditorViewModel &found) {
        const QString away = dir.filePath("away.wav");
        ASSERT_TRUE(QFile::rename(wav, away));
        VideoEditorViewModel waiting;
        waiting.loadProject(project);
        ASSERT_TRUE(waiting.hasPendingRestore());
        operation(waiting);
        waiting.autoSaveProject();
        ASSERT_TRUE(QFile::rename(away, wav));
        found.loadProject(dir.filePath("data/Plovermantle/autosave.plv"));
        waitForTheRestore(found);
    }

    // Saves the editor's project through a save panel answered with the given file, and reads
    // back what was written.
    static std::optional<ProjectJSON> saveThroughPanel(VideoEditorViewModel &editor, const QString &to) {
        auto panels = std::make_shared<platform::ScriptedDialogs>();
        panels->saveAnswers.push_back(to);
        editor.setDialogs(panels);
        editor.saveProject();
        return ProjectJSON::decode(readFile(to));
    }

    QTemporaryDir dir;
    QString png, pdf, wav;
    std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
    VideoEditorViewModel vm;

private:
    QByteArray m_oldDataHome;
};
} // namespace

TEST_F(ProjectLoad, RestoresPagesFramesFormatColourAndTime) {
    const ProjectJSON saved = recordedProject();
    const QString path = dir.filePath("recorded.plv");
    writeProject(path, saved);
    vm.appendImage({QUuid::createUuid(), PageImage::fromImage(testsupport::makeImage(QSize(8, 8))),
                    "/old.png", std::nullopt, std::nullopt});
    vm.setIsRecording(true);

    LogCapture log;
    dialogs->openAnswers.push_back({path});
    vm.loadProjectDialog();
    ASSERT_EQ(dialogs->openPanels.size(), 1);
    EXPECT_EQ(dialogs->openPanels[0].title, "Projekt betöltése");
    ASSERT_EQ(dialogs->openPanels[0].types.size(), 1);
    EXPECT_EQ(dialogs->openPanels[0].types[0].extensions, QStringList{"plv"});
    EXPECT_FALSE(dialogs->openPanels[0].allowsMultipleSelection);

    // What is done at once: the reset, the settings and the pages.
    EXPECT_FALSE(vm.isRecording());
    ASSERT_EQ(vm.images().size(), 2);
    EXPECT_EQ(vm.images()[0].url, png);
    EXPECT_EQ(vm.images()[0].image->size, QSizeF(400, 300));
    EXPECT_FALSE(vm.images()[0].pageNumber);
    EXPECT_EQ(vm.images()[1].url, pdf);
    EXPECT_EQ(vm.images()[1].image->size, QSizeF(600, 400)); // two 300 × 400 pages side by side
    EXPECT_EQ(vm.images()[1].pageNumber, 1);
    EXPECT_EQ(vm.images()[1].pairedPageNumber, 2);
    EXPECT_EQ(vm.videoFormat(), VideoFormat::portrait);
    EXPECT_EQ(vm.transitionDuration(), 0.5);
    EXPECT_EQ(vm.volumeBoost(), 80.0);
    EXPECT_EQ(vm.startSilenceDuration(), 1.0);
    const QColor fill = QColor::fromRgbF(0.2f, 0.4f, 0.6f);
    EXPECT_EQ(vm.fillColor(), fill);
    EXPECT_EQ(vm.getFrameManager()->defaultFillColor(), fill);
    EXPECT_TRUE(vm.isLoadingAudio());
    EXPECT_TRUE(vm.hasPendingRestore());

    waitForTheRestore(vm);
    EXPECT_EQ(vm.originalAudioURL(), wav);
    EXPECT_TRUE(vm.audioURL());
    EXPECT_NEAR(vm.duration(), 3.0, 1e-3);
    const std::vector<FrameValues> frames = vm.getFrameManager()->snapshot();
    ASSERT_EQ(frames.size(), 90u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameJSON &want = saved.frames[i];
        EXPECT_EQ(frames[i].assignedImageIndex, want.imageIndex);
        EXPECT_EQ(frames[i].placement(), (Placement{want.x, want.y, want.w, want.h}));
        EXPECT_EQ(frames[i].bgImage, want.imageIndex ? vm.images()[*want.imageIndex].image : nullptr);
        EXPECT_EQ(frames[i].bgColor, fill);
    }
    EXPECT_EQ(vm.currentTime(), 2.5);
    EXPECT_EQ(vm.selectedImageIndex(), 1); // the page of frame 75
    EXPECT_EQ(log.linesStartingWith("[Load] "),
              QStringList({"[Load] Projekt betöltés: " + path, "[Load] Projekt betöltve: 2 kép, 90 frame"}));

    // Saved again, it is the same file: the colour as it was read, the silences of the recording.
    const QString again = dir.filePath("again.plv");
    dialogs->saveAnswers.push_back(again);
    vm.saveProject();
    const QByteArray once = readFile(again);
    EXPECT_TRUE(once.contains(R"("fillColorR" : 0.2,)"));
    EXPECT_EQ(firstDifference(withoutProcessedAudio(once), withoutProcessedAudio(*saved.encode())), "");

    // A colour picked after the load is written as picked.
    vm.setFillColor(Qt::red);
    dialogs->saveAnswers.push_back(again);
    vm.saveProject();
    const std::optional<ProjectJSON> picked = ProjectJSON::decode(readFile(again));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->fillColorR, 1.0);
    EXPECT_EQ(picked->fillColorG, 0.0);
    EXPECT_EQ(picked->fillColorB, 0.0);
    {
        QFile f(again);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(once);
    }

    // And loaded by a fresh editor and saved once more, the very same bytes.
    VideoEditorViewModel fresh;
    fresh.loadProjectJSON(again);
    waitForTheRestore(fresh);
    const QString twice = dir.filePath("twice.plv");
    auto freshDialogs = std::make_shared<platform::ScriptedDialogs>();
    freshDialogs->saveAnswers.push_back(twice);
    fresh.setDialogs(freshDialogs);
    fresh.saveProject();
    EXPECT_EQ(firstDifference(withoutProcessedAudio(readFile(twice)), withoutProcessedAudio(once)), "");
}

TEST_F(ProjectLoad, AFileThatIsNoProjectChangesNothing) {
    vm.appendImage({QUuid::createUuid(), PageImage::fromImage(testsupport::makeImage(QSize(8, 8))), png,
                    std::nullopt, std::nullopt});
    vm.setStartSilenceDuration(2.0);
    const QString garbage = dir.filePath("garbage.plv");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"imagePaths\": [], \"frames\": [], oops");
    f.close();

    LogCapture log;
    vm.loadProject(garbage);
    EXPECT_EQ(log.lines(), QStringList{"[Load] Ismeretlen formátum, skip"});
    log.clear();
    vm.loadProjectJSON(garbage);
    EXPECT_EQ(log.lines(),
              QStringList({"[Load] Projekt betöltés: " + garbage, "[Load] Hiba: nem sikerült beolvasni"}));
    log.clear();
    vm.loadProject(dir.filePath("no-such.plv"));
    EXPECT_EQ(log.lines(), QStringList{"[Load] Ismeretlen formátum, skip"});

    EXPECT_EQ(vm.images().size(), 1);
    EXPECT_EQ(vm.startSilenceDuration(), 2.0);
    EXPECT_FALSE(vm.isLoadingAudio());

    // The same for a damaged autosave file at start.
    QFile damaged(dir.filePath("data/Plovermantle/autosave.plv"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Plovermantle")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("[1, 2, 3]");
    damaged.close();
    log.clear();
    vm.autoLoadProject();
    EXPECT_EQ(log.lines(), QStringList({"[AutoLoad] Betöltés innen: " + damaged.fileName(),
                                        "[Load] Projekt betöltés: " + damaged.fileName(),
                                        "[Load] Hiba: nem sikerült beolvasni"}));
    EXPECT_EQ(vm.images().size(), 1);
}

TEST_F(ProjectLoad, AFrameListLongerThanADayChangesNothing) {
    vm.appendImage({QUuid::createUuid(), PageImage::fromImage(testsupport::makeImage(QSize(8, 8))), png,
                    std::nullopt, std::nullopt});
    vm.setStartSilenceDuration(2.0);
    const QString path = dir.filePath("too-long.plv");
    testsupport::writeFile(
        path,
        R"({"imagePaths":[],"duration":0,"currentTime":0,"startSilence":0,"endSilence":0,"frames":[)" +
            QByteArray(R"({"x":0,"y":0,"w":0,"h":0},)").repeated(Frames::kMaxFrameCount + 1).chopped(1) +
            "]}");

    LogCapture log;
    vm.loadProject(path);
    EXPECT_EQ(log.lines(), QStringList{"[Load] Ismeretlen formátum, skip"});
    EXPECT_EQ(vm.images().size(), 1);
    EXPECT_EQ(vm.startSilenceDuration(), 2.0);
    EXPECT_FALSE(vm.isLoadingAudio());
}

TEST_F(ProjectLoad, AnImagesPageNumberIsWrittenBackAsRead) {
    ProjectJSON p;
    constexpr qint64 kBeyond32Bits = (qint64(1) << 40) + 3;
    p.imagePaths = {{png, kBeyond32Bits, std::nullopt}, {pdf, 2, std::nullopt}};
    const QString path = dir.filePath("numbers.plv");
    writeProject(path, p);
    vm.loadProjectJSON(path);
    ASSERT_EQ(vm.images().size(), 2);

    const QString again = dir.filePath("numbers-again.plv");
    dialogs->saveAnswers.push_back(again);
    vm.saveProject();
    const std::optional<ProjectJSON> back = ProjectJSON::decode(readFile(again));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->imagePaths, p.imagePaths);
}

TEST_F(ProjectLoad, SettingsWithoutAudioTable) {
    struct Case {
        const char *name;
        std::function<void(ProjectJSON &)> change;
        std::function<void(const VideoEditorViewModel &)> check;
    };
    const std::vector<Case> cases = {
        {"defaults for the missing optionals", [](ProjectJSON &) {},
         [](const VideoEditorViewModel &v) {
             EXPECT_EQ(v.transitionDuration(), 0.5);
             EXPECT_EQ(v.volumeBoost(), 100.0);
             EXPECT_EQ(v.videoFormat(), VideoFormat::portrait); // kept from before
             EXPECT_EQ(v.fillColor(), QColor(Qt::black));
         }},
        {"a format that is none keeps the format", [](ProjectJSON &p) { p.videoFormat = "4:3"; },
         [](const VideoEditorViewModel &v) { EXPECT_EQ(v.videoFormat(), VideoFormat::portrait); }},
        {"a format", [](ProjectJSON &p) { p.videoFormat = "16:9"; },
         [](const VideoEditorViewModel &v) { EXPECT_EQ(v.videoFormat(), VideoFormat::landscape); }},
        {"half a colour keeps the colour",
         [](ProjectJSON &p) {
             p.fillColorR = 1.0;
             p.fillColorG = 0.0;
         },
         [](const VideoEditorViewModel &v) { EXPECT_EQ(v.fillColor(), QColor(Qt::black)); }},
        {"a colour out of range is shown clamped",
         [](ProjectJSON &p) {
             p.fillColorR = 2.0;
             p.fillColorG = -1.0;
             p.fillColorB = 0.5;
         },
         [](const VideoEditorViewModel &v) {
             EXPECT_EQ(v.fillColor(), QColor::fromRgbF(1.0f, 0.0f, 0.5f));
             EXPECT_EQ(v.getFrameManager()->defaultFillColor(), v.fillColor());
         }},
        {"a PDF entry without a page number is its first page",
         [this](ProjectJSON &p) {
             p.imagePaths = {{pdf, std::nullopt, std::nullopt}};
         },
         [this](const VideoEditorViewModel &v) {
             ASSERT_EQ(v.images().size(), 1);
             EXPECT_EQ(v.images()[0].url, pdf);
             EXPECT_FALSE(v.images()[0].pageNumber);
             EXPECT_EQ(v.images()[0].image->size, QSizeF(300, 400));
         }},
        {"an upper-case extension is a PDF too",
         [this](ProjectJSON &p) {
             QFile::copy(pdf, dir.filePath("SCORE.PDF"));
             p.imagePaths = {{dir.filePath("SCORE.PDF"), 3, std::nullopt}};
         },
         [](const VideoEditorViewModel &v) {
             ASSERT_EQ(v.images().size(), 1);
             EXPECT_EQ(v.images()[0].pageNumber, 3);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VideoEditorViewModel v;
        v.setVideoFormat(VideoFormat::portrait);
        v.setFillColor(Qt::black);
        v.setTransitionDuration(2.0);
        v.setVolumeBoost(300.0);
        v.getFrameManager()->ensureFrameCount(1.0, 30);
        ProjectJSON p;
        p.imagePaths = {{png, std::nullopt, std::nullopt}};
        p.frames = {{0, 1, 2, 3, 4}};
        c.change(p);
        const QString path = dir.filePath("settings.plv");
        writeProject(path, p);
        LogCapture log;
        v.loadProjectJSON(path);
        c.check(v);
        EXPECT_EQ(log.lines().last(),
                  QString("[Load] Projekt betöltve (audio nélkül): %1 kép").arg(v.images().size()));
        EXPECT_EQ(v.getFrameManager()->getFrameCount(), 0); // the saved frames are not used
        EXPECT_EQ(v.duration(), 0.0);
        EXPECT_FALSE(v.hasPendingRestore());
    }
}

TEST_F(ProjectLoad, EntriesThatCannotBeRebuiltStayAsMissingPages) {
    QFile::copy(png, dir.filePath("second.png"));
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    ProjectJSON p;
    p.originalAudioPath = wav;
    p.startSilence = 0;
    p.endSilence = 0;
    p.imagePaths = {
        {dir.filePath("gone.png"), std::nullopt, std::nullopt},   // 0: missing
        {"page.png", std::nullopt, std::nullopt},                 // 1: not an absolute path
        {pdf, 9, std::nullopt},                                   // 2: no such page
        {dir.filePath("second.png"), std::nullopt, std::nullopt}, // 3
        {pdf, 3, 4},                                              // 4: the pair's second page is missing
        {dir.path(), std::nullopt, std::nullopt},                 // 5: a folder
        {pdf, 2, std::nullopt},                                   // 6
        {dir.filePath("broken.png"), std::nullopt, std::nullopt}, // 7: no image in it
    };
    const std::vector<bool> missing = {true, true, true, false, true, true, false, true};
    const std::vector<std::optional<qint64>> saved = {0, 1, 2, 3, 4, 5, 6, 7, 99, -1, std::nullopt};
    for (const auto &index : saved)
        p.frames.push_back({index, 1, 2, 3, 4});
    const QString path = dir.filePath("partial.plv");
    writeProject(path, p);

    LogCapture log;
    vm.loadProjectJSON(path);
    // Every entry keeps its place; those that cannot be shown say why in the log.
    ASSERT_EQ(vm.images().size(), p.imagePaths.size());
    for (qsizetype k = 0; k < vm.images().size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(vm.images()[k].isMissing(), missing[size_t(k)]);
        EXPECT_EQ(vm.images()[k].url, p.imagePaths[k].path);
    }
    EXPECT_EQ(log.linesStartingWith("[Load] Hiányzó oldal"),
              QStringList({"[Load] Hiányzó oldal (nincs ilyen fájl): " + p.imagePaths[0].path,
                           "[Load] Hiányzó oldal (nincs ilyen fájl): page.png",
                           "[Load] Hiányzó oldal (nincs ilyen oldal): " + pdf,
                           "[Load] Hiányzó oldal (nincs ilyen oldal): " + pdf,
                           "[Load] Hiányzó oldal (nincs ilyen fájl): " + dir.path(),
                           "[Load] Hiányzó oldal (nem olvasható): " + broken.fileName()}));
    EXPECT_EQ(vm.images()[2].pageNumber, 9);
    EXPECT_EQ(vm.images()[4].pairedPageNumber, 4);
    EXPECT_EQ(vm.images()[6].pageNumber, 2);
    // A missing page has the proportions of the rectangle its frames were shown in.
    EXPECT_EQ(vm.images()[0].image->size, QSizeF(3, 4));

    waitForTheRestore(vm);
    ASSERT_EQ(vm.getFrameManager()->getFrameCount(), 30);
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameValues f = vm.getFrameManager()->getFrame(qint64(i))->values();
        const std::optional<qint64> index = saved[i] && *saved[i] >= 0 ? saved[i] : std::nullopt;
        EXPECT_EQ(f.assignedImageIndex, index);
        const bool names = index && *index < vm.images().size();
        EXPECT_EQ(f.bgImage, names ? vm.images()[*index].image : nullptr);
        EXPECT_EQ(f.placement(), (Placement{1, 2, 3, 4}));
    }

    // Saved, every entry is written back as it was read.
    vm.autoSaveProject();
    const std::optional<ProjectJSON> written =
        ProjectJSON::decode(readFile(dir.filePath("data/Plovermantle/autosave.plv")));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->imagePaths, p.imagePaths);
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(written->frames[i].imageIndex, saved[i] && *saved[i] >= 0 ? saved[i] : std::nullopt) << i;

    // Until the user removes it.
    vm.removeImage(0);
    vm.autoSaveProject();
    const std::optional<ProjectJSON> removed =
        ProjectJSON::decode(readFile(dir.filePath("data/Plovermantle/autosave.plv")));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->imagePaths, p.imagePaths.mid(1));
}

TEST_F(ProjectLoad, AnAutosaveAfterMissingPagesHoldsEveryEntryAndPageTurn) {
    // The score lives on a drive that is not mounted at start; the recording is there.
    const QString drive = dir.filePath("drive"), unmounted = dir.filePath("unmounted");
    ASSERT_TRUE(QDir().mkpath(drive));
    const QString first = drive + "/first.png", score = drive + "/score.pdf", last = drive + "/last.png";
    testsupport::writePng(first, QSize(400, 300), Qt::darkGreen);
    testsupport::writePdf(score, 2, QSizeF(300, 400));
    testsupport::writePng(last, QSize(300, 400), Qt::darkBlue);

    // Ninety frames in portrait: none, then each page for twenty frames, then none again.
    ProjectJSON p = recordedProject();
    p.imagePaths = {{first, std::nullopt, std::nullopt}, {score, 1, 2}, {last, std::nullopt, std::nullopt}};
    p.frames.clear();
    const std::vector<Placement> placed = {{0, 555, 1080, 810}, {0, 600, 1080, 720}, {0, 240, 1080, 1440}};
    for (int i = 0; i < 90; ++i) {
        const int page = i < 20 ? -1 : i < 80 ? (i - 20) / 20 : -1;
        if (page < 0)
            p.frames.push_back({std::nullopt, 0, 0, 1920, 1080});
        else
            p.frames.push_back({page, placed[size_t(page)].x, placed[size_t(page)].y,
                                placed[size_t(page)].width, placed[size_t(page)].height});
    }
    const QString autosave = dir.filePath("data/Plovermantle/autosave.plv");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Plovermantle")));

    const struct {
        const char *name;
        std::vector<bool> missing;
    } cases[] = {
        {"the last page missing", {false, false, true}},
        {"every page missing", {true, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeProject(autosave, p);
        const QByteArray file = readFile(autosave);
        ASSERT_TRUE(QDir().mkpath(unmounted));
        for (size_t k = 0; k < c.missing.size(); ++k) {
            if (c.missing[k]) {
                ASSERT_TRUE(
                    QFile::rename(p.imagePaths[qsizetype(k)].path,
                                  unmounted + "/" + QFileInfo(p.imagePaths[qsizetype(k)].path).fileName()));
            }
        }

        LogCapture log;
        VideoEditorViewModel editor;
        editor.setAutoSaveDelay(std::chrono::milliseconds(10));
        editor.autoLoadProject();
        waitForTheRestore(editor);
        // The autosave that the loaded audio asks for.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !log.linesStartingWith("[Save] Projekt mentve (JSON): ").isEmpty(); }, 5000));
        std::optional<ProjectJSON> written = ProjectJSON::decode(readFile(autosave));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->imagePaths, p.imagePaths);
        EXPECT_EQ(written->frames, p.frames);
        EXPECT_EQ(firstDifference(withoutProcessedAudio(readFile(autosave)), file), "");

        // Meanwhile the frames of a missing page show the fill colour alone, in the preview and in
        // the movie.
        QImage fill(1080, 1920, QImage::Format_ARGB32_Premultiplied);
        fill.fill(editor.fillColor());
        for (int i = 0; i < 90; ++i) {
            const std::optional<qint64> page = p.frames[size_t(i)].imageIndex;
            if (!page)
                continue;
            SCOPED_TRACE(i);
            const std::optional<FrameRecipe> recipe = frameRecipe(*editor.getFrameManager(), i, std::nullopt);
            ASSERT_TRUE(recipe);
            EXPECT_EQ(recipe->over.has_value(), !c.missing[size_t(*page)]);
            if (c.missing[size_t(*page)]) {
                EXPECT_EQ(*editor.getFrameManager()->renderFrame(i, nullptr, QSizeF(1080, 1920)), fill);
            }
        }

        // The drive is back: the same file brings the whole project back.
        for (size_t k = 0; k < c.missing.size(); ++k) {
            if (c.missing[k]) {
                ASSERT_TRUE(
                    QFile::rename(unmounted + "/" + QFileInfo(p.imagePaths[qsizetype(k)].path).fileName(),
                                  p.imagePaths[qsizetype(k)].path));
            }
        }
        VideoEditorViewModel again;
        again.loadProjectJSON(autosave);
        waitForTheRestore(again);
        ASSERT_EQ(again.images().size(), 3);
        for (const ImageItem &item : again.images())
            EXPECT_FALSE(item.isMissing());
        const std::vector<FrameValues> frames = again.getFrameManager()->snapshot();
        ASSERT_EQ(frames.size(), 90u);
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::optional<qint64> page = p.frames[i].imageIndex;
            EXPECT_EQ(frames[i].assignedImageIndex, page) << i;
            EXPECT_EQ(frames[i].bgImage, page ? again.images()[*page].image : nullptr) << i;
        }
    }
}

TEST_F(ProjectLoad, AFormatChangeReplacesPageTurnsWaitingForTheirRecording) {
    // A portrait project whose recording is missing: a page that is there and one that is not.
    ProjectJSON p = recordedProject();
    p.originalAudioPath = dir.filePath("gone.wav");
    p.imagePaths = {{png, std::nullopt, std::nullopt},
                    {dir.filePath("gone.png"), std::nullopt, std::nullopt}};
    p.frames.clear();
    for (int i = 0; i < 90; ++i) {
        if (i < 30)
            p.frames.push_back({std::nullopt, 7, 8, 9, 10});
        else if (i < 60)
            p.frames.push_back({0, 0, 555, 1080, 810}); // a 400 × 300 page
        else
            p.frames.push_back({1, 0, 240, 1080, 1440}); // a 300 × 400 page
    }
    const QString path = dir.filePath("portrait.plv");
    writeProject(path, p);
    vm.loadProjectJSON(path);
    ASSERT_TRUE(vm.hasPendingRestore());

    vm.setVideoFormat(VideoFormat::landscape);
    vm.recalculatePlacementsForFormat();
    const auto expectLandscape = [&](const std::vector<Placement> &frames) {
        ASSERT_EQ(frames.size(), 90u);
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            if (i < 30)
                EXPECT_EQ(frames[i], (Placement{7, 8, 9, 10})); // no page: its rectangle stays
            else if (i < 60)
                EXPECT_EQ(frames[i], (Placement{240, 0, 1440, 1080}));
            else
                EXPECT_EQ(frames[i], (Placement{555, 0, 810, 1080}));
        }
    };
    // Saved meanwhile, the rectangles belong to the format written beside them.
    vm.autoSaveProject();
    const std::optional<ProjectJSON> written =
        ProjectJSON::decode(readFile(dir.filePath("data/Plovermantle/autosave.plv")));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->videoFormat, "16:9");
    std::vector<Placement> placements;
    for (const FrameJSON &f : written->frames)
        placements.push_back({f.x, f.y, f.w, f.h});
    expectLandscape(placements);

    // And the recording, found again, gets them.
    vm.loadAudio(wav);
    waitForTheRestore(vm);
    placements.clear();
    for (const FrameValues &f : vm.getFrameManager()->snapshot())
        placements.push_back(f.placement());
    expectLandscape(placements);
}

TEST_F(ProjectLoad, QuittingBeforeTheAudioHasLoadedKeepsThePageTurns) {
    ProjectJSON saved = recordedProject();
    const QString path = dir.filePath("data/Plovermantle/autosave.plv");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Plovermantle")));
    writeProject(path, saved);

    vm.autoLoadProject();
    ASSERT_TRUE(vm.hasPendingRestore());
    // Settings moved in the sheet and never applied while the project loads.
    vm.setStartSilenceDuration(4.0);
    vm.autoSaveProject(); // what quitting does
    std::optional<ProjectJSON> written = ProjectJSON::decode(readFile(path));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->frames, saved.frames);
    EXPECT_EQ(written->currentTime, 2.5);
    EXPECT_EQ(written->startSilence, 1.0);
    EXPECT_EQ(written->imagePaths, saved.imagePaths);
    EXPECT_EQ(written->originalAudioPath, wav);

    // Once restored, the timeline is what is written.
    waitForTheRestore(vm);
    vm.setStartSilenceDuration(4.0);
    vm.autoSaveProject();
    written = ProjectJSON::decode(readFile(path));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->frames, saved.frames);
    EXPECT_EQ(written->startSilence, 1.0); // the silence the recording was made with
    EXPECT_TRUE(written->audioPath);
}

TEST_F(ProjectLoad, ALaterLoadOrNewProjectDropsWhatAnEarlierLoadHasInFlight) {
    const QString first = dir.filePath("first.plv");
    writeProject(first, recordedProject());

    // B: another recording of two seconds, no silences, no page turns.
    const QString otherWav = dir.filePath("other.wav");
    testsupport::writeSineWav(otherWav, 2.0, 220.0);
    ProjectJSON b;
    b.originalAudioPath = otherWav;
    b.imagePaths = {{png, std::nullopt, std::nullopt}};
    b.startSilence = 0;
    b.endSilence = 0;
    b.currentTime = 0.5;
    const QString second = dir.filePath("second.plv");
    writeProject(second, b);

    LogCapture log;
    vm.loadProjectJSON(first);
    vm.loadProjectJSON(second);
    waitForTheRestore(vm);
    platform::waitForBackgroundWork();
    testsupport::drainEvents();
    EXPECT_EQ(vm.originalAudioURL(), otherWav);
    EXPECT_NEAR(vm.duration(), 2.0, 1e-3);
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 60);
    for (const FrameValues &f : vm.getFrameManager()->snapshot())
        EXPECT_FALSE(f.assignedImageIndex);
    EXPECT_EQ(vm.currentTime(), 0.5);
    EXPECT_EQ(log.linesStartingWith("[Load] Projekt betöltve: "),
              QStringList{"[Load] Projekt betöltve: 1 kép, 0 frame"});
    EXPECT_EQ(log.linesStartingWith("[Audio] Betöltés kész: ").size(), 1);

    // A new project made while a load waits for its audio ends up empty.
    log.clear();
    vm.loadProjectJSON(first);
    vm.newProject();
    platform::waitForBackgroundWork();
    testsupport::drainEvents();
    EXPECT_FALSE(vm.hasPendingRestore());
    EXPECT_FALSE(vm.isLoadingAudio());
    EXPECT_FALSE(vm.audioURL());
    EXPECT_EQ(vm.duration(), 0.0);
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 0);
    EXPECT_TRUE(log.linesStartingWith("[Load] Projekt betöltve: ").isEmpty());
}

// Answers its save panels only after a new project or a load has replaced the project, as a panel
// of the window confirmed just before the load does: its answer is on its way and it cannot be
// closed any more.
struct PanelsAnsweredLate : platform::ScriptedDialogs {
    void closeSavePanel(const platform::SavePanelRequest &) override {}
};

// A save or an export panel opened for one project, and a new project or the load of another
// while it is open: the panel is closed as cancelled, and nothing is written under the name chosen
// in it, also when its answer was already on its way.
TEST_F(ProjectLoad, APanelOpenedForAReplacedProjectWritesNothingUnderItsName) {
    const QString other = dir.filePath("other.plv");
    writeProject(other, recordedProject());
    const QByteArray otherText = readFile(other);
    const QString firstWav = dir.filePath("first.wav");
    testsupport::writeSineWav(firstWav, 1.0, 220.0);

    const struct {
        const char *name;
        void (VideoEditorViewModel::*open)();
        const char *chosen;
    } panels[] = {{"project save", &VideoEditorViewModel::saveProject, "chosen.plv"},
                  {"export", &VideoEditorViewModel::exportVideo, "chosen.mov"}};
    const struct {
        const char *name;
        std::function<void(VideoEditorViewModel &)> replace;
        qsizetype pagesAfter;
    } replacements[] = {{"new project", [](VideoEditorViewModel &e) { e.newProject(); }, 0},
                        {"load", [&](VideoEditorViewModel &e) { e.loadProject(other); }, 2}};
    for (const bool late : {false, true})
        for (const auto &panel : panels)
            for (const auto &replacement : replacements) {
                SCOPED_TRACE(std::string(panel.name) + ", " + replacement.name + (late ? ", late" : ""));
                std::shared_ptr<platform::ScriptedDialogs> dialogs =
                    late ? std::make_shared<PanelsAnsweredLate>()
                         : std::make_shared<platform::ScriptedDialogs>();
                dialogs->holdPanels = true;
                VideoEditorViewModel editor;
                editor.setDialogs(dialogs);
                editor.loadAudio(firstWav);
                ASSERT_TRUE(testsupport::waitUntil(
                    [&] { return !editor.isLoadingAudio() && editor.duration() > 0; }, 20000));
                editor.addImage(png);
                ASSERT_EQ(editor.images().size(), 1);

                (editor.*panel.open)();
                ASSERT_EQ(dialogs->openPanelCount(), 1);
                replacement.replace(editor);
                waitForTheRestore(editor);
                ASSERT_EQ(editor.images().size(), replacement.pagesAfter);
                EXPECT_EQ(dialogs->openPanelCount(), late ? 1 : 0);
                EXPECT_EQ(dialogs->closedPanels, late ? 0 : 1);

                LogCapture log;
                const QString chosen = dir.filePath(panel.chosen);
                EXPECT_EQ(dialogs->answerSavePanel(chosen), late);
                platform::waitForBackgroundWork();
                testsupport::drainEvents();
                EXPECT_FALSE(QFileInfo::exists(chosen));
                EXPECT_EQ(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
                EXPECT_TRUE(dialogs->alerts.isEmpty());
                EXPECT_FALSE(editor.isSavingProject());
                EXPECT_FALSE(editor.isExporting());
                EXPECT_EQ(readFile(other), otherText);
                EXPECT_EQ(log.linesStartingWith("[Panel] ").size(), late ? 1 : 0)
                    << log.lines().join('\n').toStdString();
            }
}

TEST_F(ProjectLoad, AMissingRecordingLoadsThePagesOnly) {
    ProjectJSON p = recordedProject();
    p.originalAudioPath.reset();
    p.audioPath = dir.filePath("gone.wav");
    const QString path = dir.filePath("no-audio.plv");
    writeProject(path, p);
    LogCapture log;
    vm.loadProjectJSON(path);
    EXPECT_EQ(log.lines(), QStringList({"[Load] Projekt betöltés: " + path,
                                        "[Load] Az audio fájl nem található: " + *p.audioPath}));
    EXPECT_EQ(vm.images().size(), 2);
    EXPECT_FALSE(vm.isLoadingAudio());
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 0);

    // The autosave that follows (the drive was not mounted) must not wipe the recording.
    ASSERT_TRUE(vm.hasPendingRestore());
    const QString autosave = dir.filePath("data/Plovermantle/autosave.plv");
    vm.autoSaveProject();
    std::optional<ProjectJSON> written = ProjectJSON::decode(readFile(autosave));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->frames, p.frames);
    EXPECT_EQ(written->audioPath, p.audioPath);
    EXPECT_EQ(written->duration, p.duration);

    // The user finds the recording again: its page turns come back onto it.
    vm.loadAudio(wav);
    waitForTheRestore(vm);
    ASSERT_EQ(vm.getFrameManager()->getFrameCount(), 90);
    EXPECT_EQ(vm.getFrameManager()->getFrame(45)->assignedImageIndex(), 0);
    EXPECT_EQ(vm.getFrameManager()->getFrame(75)->assignedImageIndex(), 1);
}

TEST_F(ProjectLoad, ARecordedProjectComesBackFrameForFrameInAFreshEditor) {
    // A score of an image and a two-page PDF shown as a pair, a recording, a portrait movie in a
    // colour of the user's choice, and page turns marked live.
    vm.addImage(png);
    dialogs->alertAnswers.push_back(1); // "2 oldal egymás mellé"
    vm.addPDF(pdf);
    ASSERT_EQ(vm.images().size(), 3); // the pair of pages 1 and 2, and page 3 alone
    vm.setStartSilenceDuration(0.5);
    vm.setEndSilenceDuration(0.5);
    vm.loadAudio(wav);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm.isLoadingAudio(); }, 20000));
    ASSERT_EQ(vm.getFrameManager()->getFrameCount(), 60);
    const QColor fill = QColor::fromRgb(30, 60, 90);
    vm.setFillColor(fill);
    vm.updateFillColor(fill);
    vm.setVideoFormat(VideoFormat::portrait);
    vm.recalculatePlacementsForFormat();

    vm.startRecording();
    vm.seekTo(0.5);
    vm.nextPageDuringRecording();
    vm.seekTo(1.2);
    vm.nextPageDuringRecording();
    vm.seekTo(1.7);
    vm.stopRecording();
    vm.seekTo(1.0);
    const std::vector<FrameValues> before = vm.getFrameManager()->snapshot();
    ASSERT_TRUE(before[10].assignedImageIndex && before[40].assignedImageIndex &&
                before[50].assignedImageIndex);

    const QString path = dir.filePath("score.plv");
    dialogs->saveAnswers.push_back(path);
    vm.saveProject();

    VideoEditorViewModel fresh;
    fresh.loadProject(path);
    waitForTheRestore(fresh);
    EXPECT_EQ(fresh.videoFormat(), VideoFormat::portrait);
    EXPECT_EQ(fresh.fillColor(), fill);
    EXPECT_EQ(fresh.currentTime(), 1.0);
    EXPECT_EQ(fresh.selectedImageIndex(), vm.selectedImageIndex());
    ASSERT_EQ(fresh.images().size(), vm.images().size());
    for (qsizetype k = 0; k < vm.images().size(); ++k) {
        EXPECT_EQ(fresh.images()[k].pageNumber, vm.images()[k].pageNumber);
        EXPECT_EQ(fresh.images()[k].pairedPageNumber, vm.images()[k].pairedPageNumber);
    }
    const std::vector<FrameValues> after = fresh.getFrameManager()->snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].assignedImageIndex, before[i].assignedImageIndex);
        EXPECT_EQ(after[i].placement(), before[i].placement());
        EXPECT_EQ(after[i].bgColor, before[i].bgColor);
        ASSERT_EQ(bool(after[i].bgImage), bool(before[i].bgImage));
        if (before[i].bgImage) {
            EXPECT_EQ(after[i].bgImage->pixels, before[i].bgImage->pixels);
        }
    }
    // What the movie shows.
    for (qint64 i : {10, 40, 50}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fresh.getFrameManager()->renderFrame(i, nullptr, QSizeF(1080, 1920)),
                  vm.getFrameManager()->renderFrame(i, nullptr, QSizeF(1080, 1920)));
    }
}

TEST_F(ProjectLoad, ARecordingThatFailsToLoadStillEndsTheLoad) {
    ProjectJSON p = recordedProject();
    p.originalAudioPath = png; // a file, but no audio
    const QString path = dir.filePath("bad-audio.plv");
    writeProject(path, p);
    LogCapture log;
    vm.loadProjectJSON(path);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !log.linesStartingWith("[Load] Projekt betöltve: ").isEmpty(); }, 20000));
    EXPECT_FALSE(vm.isLoadingAudio());
    EXPECT_EQ(log.linesStartingWith("[Audio] Hiba betöltéskor: ").size(), 1);
    EXPECT_EQ(log.linesStartingWith("[Load] Projekt betöltve: "),
              QStringList{"[Load] Projekt betöltve: 2 kép, 90 frame"});
    EXPECT_EQ(vm.getFrameManager()->getFrameCount(), 0);
    EXPECT_EQ(vm.currentTime(), 0.0);
    EXPECT_EQ(vm.images().size(), 2);
    // Nothing to put them on: the page turns wait and are saved meanwhile.
    EXPECT_TRUE(vm.hasPendingRestore());
    vm.newProject();
    EXPECT_FALSE(vm.hasPendingRestore());
}

TEST_F(ProjectLoad, AByteOrderMarkBeforeTheTextOrInAPathLosesNothing) {
    // A page in a folder and under a name that both begin with U+FEFF, as a path component may.
    const QString mark(QChar(0xFEFF));
    const QString folder = dir.filePath(mark + "scores");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marked = folder + "/" + mark + "page.png";
    testsupport::writePng(marked, QSize(40, 30), Qt::darkRed);
    ProjectJSON p;
    p.imagePaths = {{marked, std::nullopt, std::nullopt}, {png, std::nullopt, std::nullopt}};
    const std::optional<QByteArray> text = p.encode();
    ASSERT_TRUE(text);

    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"as written", *text}, {"after a byte-order mark", "\xEF\xBB\xBF" + *text}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("marked.plv");
        testsupport::writeFile(path, c.bytes);
        VideoEditorViewModel editor;
        LogCapture log;
        editor.loadProject(path);
        EXPECT_EQ(log.lines(), QStringList({"[Load] Projekt betöltés: " + path,
                                            "[Load] Projekt betöltve (audio nélkül): 2 kép"}));
        ASSERT_EQ(editor.images().size(), 2);
        EXPECT_EQ(editor.images()[0].url, marked);
        EXPECT_FALSE(editor.images()[0].isMissing());

        // Saved again, the path is the same.
        const std::optional<ProjectJSON> written = saveThroughPanel(editor, dir.filePath("marked-again.plv"));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->imagePaths, p.imagePaths);
    }
}

TEST_F(ProjectLoad, PageTurnsPastTheEndOfATrimmedRecordingStay) {
    // Recorded on three seconds of music without silences; the recording has since been cut to
    // half a second, so 75 of its 90 frames lie past its end.
    ProjectJSON p = recordedProject();
    p.startSilence = 0;
    p.endSilence = 0;
    const QString full = dir.filePath("full.wav"), trimmed = dir.filePath("trimmed.wav");
    testsupport::writeSineWav(full, 3.0);
    testsupport::writeSineWav(trimmed, 0.5);
    p.originalAudioPath = trimmed;
    const QString autosave = dir.filePath("data/Plovermantle/autosave.plv");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Plovermantle")));
    writeProject(autosave, p);

    LogCapture log;
    VideoEditorViewModel editor;
    editor.setAutoSaveDelay(std::chrono::milliseconds(10));
    editor.autoLoadProject();
    waitForTheRestore(editor);
    EXPECT_NEAR(editor.duration(), 0.5, 1e-3);
    EXPECT_EQ(log.linesStartingWith("[Load] Projekt betöltve: "),
              QStringList{"[Load] Projekt betöltve: 2 kép, 90 frame"});

    // The autosave that the loaded audio asks for keeps every turn.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !log.linesStartingWith("[Save] Projekt mentve (JSON): ").isEmpty(); }, 5000));
    std::optional<ProjectJSON> written = ProjectJSON::decode(readFile(autosave));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->frames, p.frames);

    // So does a save by the user.
    const QString saved = dir.filePath("saved.plv");
    written = saveThroughPanel(editor, saved);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->frames, p.frames);

    // The timeline is the one an editor has when the trimmed recording is loaded over the full
    // one: its frames past the end keep their pages, and the movie shows them.
    writeProject(saved, [&] {
        ProjectJSON onFull = p;
        onFull.originalAudioPath = full;
        return onFull;
    }());
    VideoEditorViewModel reloaded;
    reloaded.loadProjectJSON(saved);
    waitForTheRestore(reloaded);
    reloaded.loadAudio(trimmed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reloaded.isLoadingAudio(); }, 20000));
    EXPECT_EQ(reloaded.duration(), editor.duration());

    const std::vector<FrameValues> frames = editor.getFrameManager()->snapshot();
    const std::vector<FrameValues> reference = reloaded.getFrameManager()->snapshot();
    ASSERT_EQ(frames.size(), 90u);
    ASSERT_EQ(reference.size(), 90u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameJSON &want = p.frames[i];
        EXPECT_EQ(frames[i].assignedImageIndex, want.imageIndex);
        EXPECT_EQ(frames[i].placement(), (Placement{want.x, want.y, want.w, want.h}));
        EXPECT_EQ(frames[i].bgImage, want.imageIndex ? editor.images()[*want.imageIndex].image : nullptr);
        EXPECT_EQ(frames[i].assignedImageIndex, reference[i].assignedImageIndex);
        EXPECT_EQ(frames[i].placement(), reference[i].placement());
        EXPECT_EQ(frames[i].bgColor, reference[i].bgColor);
    }
    // The frames of the movie each would export, from the copy an export takes.
    const auto movieFrames = [](const VideoEditorViewModel &vm) {
        return outputFrameCountFor(TimelineCopy(*vm.getFrameManager()).frameCount(),
                                   ExportRenderSettings::from(vm).exportFPS);
    };
    EXPECT_EQ(movieFrames(editor), 90);
    EXPECT_EQ(movieFrames(editor), movieFrames(reloaded));
    for (qint64 i : {45, 75, 89}) {
        SCOPED_TRACE(i);
        const std::optional<QImage> shown =
            editor.getFrameManager()->renderFrame(i, nullptr, editor.videoSize());
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, reloaded.getFrameManager()->renderFrame(i, nullptr, reloaded.videoSize()));
    }
}

TEST_F(ProjectLoad, SilencesFarPastTheSettingsRangeAreTakenAsTheSheetShowsThem) {
    // Twelve thousand seconds of silence at 44.1 kHz would be some four gigabytes of processed
    // audio and 360,000 frames; here no file may pass 64 MB, and the load must still succeed.
    const struct {
        double start, end;
        double takenStart, takenEnd;
    } cases[] = {
        {12000.0, 12000.0, 10.0, 10.0},
        {-5.0, -0.0, 0.0, 0.0},
        {1e308, 3.25, 10.0, 3.25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " s, " << c.end << " s");
        ProjectJSON p = recordedProject();
        p.startSilence = c.start;
        p.endSilence = c.end;
        const QString path = dir.filePath("silences.plv");
        writeProject(path, p);

        VideoEditorViewModel editor;
        {
            const testsupport::FileSizeLimit limit(64 << 20);
            editor.loadProjectJSON(path);
            EXPECT_EQ(editor.startSilenceDuration(), c.takenStart);
            EXPECT_EQ(editor.endSilenceDuration(), c.takenEnd);
            EXPECT_FALSE(std::signbit(editor.endSilenceDuration()));
            ASSERT_TRUE(testsupport::waitUntil([&] { return !editor.isLoadingAudio(); }, 20000));
        }
        ASSERT_TRUE(editor.audioURL()) << "the processed audio could not be written";
        EXPECT_FALSE(editor.hasPendingRestore());
        EXPECT_NEAR(editor.duration(), 1.0 + c.takenStart + c.takenEnd, 1e-3);
        EXPECT_EQ(editor.getFrameManager()->getFrameCount(),
                  std::max<qint64>(90, qint64(std::ceil(editor.duration() * VideoEditorViewModel::FPS))));

        // What the window shows is what the next save writes.
        const std::optional<ProjectJSON> written =
            saveThroughPanel(editor, dir.filePath("silences-again.plv"));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->startSilence, c.takenStart);
        EXPECT_EQ(written->endSilence, c.takenEnd);
        ASSERT_EQ(qint64(written->frames.size()), editor.getFrameManager()->getFrameCount());
        EXPECT_TRUE(std::equal(p.frames.begin(), p.frames.end(), written->frames.begin()));
    }

    // The same while the page turns wait for a recording that is not there.
    ProjectJSON p = recordedProject();
    p.originalAudioPath = dir.filePath("gone.wav");
    p.startSilence = 12000.0;
    const QString path = dir.filePath("silences-waiting.plv");
    writeProject(path, p);
    vm.loadProjectJSON(path);
    ASSERT_TRUE(vm.hasPendingRestore());
    vm.autoSaveProject();
    const std::optional<ProjectJSON> written =
        ProjectJSON::decode(readFile(dir.filePath("data/Plovermantle/autosave.plv")));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->startSilence, 10.0);
    EXPECT_EQ(vm.startSilenceDuration(), 10.0);
}

// A file whose start silence lies past the settings' range was recorded against that silence: its
// page turns stand where the music stood in it. Taken with the silence cut to the range, the music
// starts earlier, and the turns move with it, as they do when the silences are changed in the sheet.
TEST_F(ProjectLoad, PageTurnsMoveWithAStartSilenceCutToTheSettingsRange) {
    const struct {
        double start;
        qint64 shift; // frames the turns move by
    } cases[] = {{12.0, -60}, {10.5, -15}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " s");
        // The one-second take after the silence, then a second of silence: page 0 for the first half
        // second of the music, page 1 for the rest, nothing before or after.
        ProjectJSON p = recordedProject();
        p.startSilence = c.start;
        p.endSilence = 1.0;
        const qint64 music = qint64(std::llround(c.start * 30));
        p.frames.clear();
        for (qint64 i = 0; i < music + 60; ++i) {
            if (i < music || i >= music + 30)
                p.frames.push_back({std::nullopt, 0, 0, 1920, 1080});
            else
                p.frames.push_back({i < music + 15 ? 0 : 1, 0, 555 + i % 2, 1080, 810});
        }
        p.currentTime = c.start + 0.25;
        p.duration = c.start + 2.0;
        std::vector<FrameJSON> moved(p.frames.begin() - c.shift, p.frames.end());
        const QString path = dir.filePath("long-silence.plv");
        writeProject(path, p);

        VideoEditorViewModel editor;
        editor.loadProject(path);
        waitForTheRestore(editor);
        EXPECT_EQ(editor.startSilenceDuration(), 10.0);
        // At the music's own times: its start, a quarter second in, the turn, its end.
        for (double t : {0.0, 0.25, 0.5, 0.999}) {
            SCOPED_TRACE(t);
            const qint64 at = editor.frameIndexForTime(10.0 + t);
            const FrameJSON &want = p.frames[size_t(music + qint64(std::floor(t * 30)))];
            const FrameValues frame = editor.getFrameManager()->getFrame(at)->values();
            EXPECT_EQ(frame.assignedImageIndex, want.imageIndex);
            EXPECT_EQ(frame.placement(), (Placement{want.x, want.y, want.w, want.h}));
        }
        EXPECT_FALSE(
            editor.getFrameManager()->getFrame(editor.frameIndexForTime(10.0) - 1)->assignedImageIndex());
        EXPECT_DOUBLE_EQ(editor.currentTime(), 10.25);

        // The next save writes the turns where they now stand, beside the silence taken.
        const std::optional<ProjectJSON> written = saveThroughPanel(editor, dir.filePath("saved.plv"));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->startSilence, 10.0);
        ASSERT_GE(written->frames.size(), moved.size());
        EXPECT_TRUE(std::equal(moved.begin(), moved.end(), written->frames.begin()));

        // The same while the turns wait for a recording not found: the save keeps them moved.
        p.originalAudioPath = dir.filePath("gone.wav");
        writeProject(path, p);
        VideoEditorViewModel waiting;
        waiting.loadProjectJSON(path);
        ASSERT_TRUE(waiting.hasPendingRestore());
        const std::optional<ProjectJSON> kept = saveThroughPanel(waiting, dir.filePath("waiting.plv"));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->startSilence, 10.0);
        EXPECT_EQ(kept->frames, moved);
        EXPECT_DOUBLE_EQ(kept->currentTime, 10.25);
    }
}

namespace {
// The frames of a two-second project looked at: page turns, cross-fades and the frames between.
const std::vector<qint64> kLookedAt = {0, 8, 14, 15, 20, 30, 36, 37, 45, 51, 52, 59};

// What the window and the movie show at those frames: the preview under the playhead, and the
// export's picture with its cross-fade.
struct Shown {
    std::vector<QImage> preview, movie;
};

Shown shownBy(VideoEditorViewModel &editor) {
    Shown shown;
    for (qint64 i : kLookedAt) {
        editor.seekTo(VideoEditorViewModel::timeForFrame(i));
        shown.preview.push_back(editor.renderCurrentFrame().value_or(QImage()));
        shown.movie.push_back(editor.createSimplePixelBuffer(i, editor.videoSize()).value_or(QImage()));
    }
    return shown;
}

// For every frame, the position of the entry whose page it shows: none without a page, -1 for a
// picture that is no entry's.
std::vector<std::optional<qint64>> entriesShown(const VideoEditorViewModel &editor) {
    std::vector<std::optional<qint64>> shown;
    for (const FrameValues &frame : editor.getFrameManager()->snapshot()) {
        std::optional<qint64> entry;
        if (frame.bgImage) {
            entry = -1;
            for (qsizetype k = 0; k < editor.images().size(); ++k)
                if (editor.images()[k].image == frame.bgImage)
                    entry = k;
        }
        shown.push_back(entry);
    }
    return shown;
}

std::vector<std::optional<qint64>> indicesOf(const VideoEditorViewModel &editor) {
    std::vector<std::optional<qint64>> indices;
    for (const FrameValues &frame : editor.getFrameManager()->snapshot())
        indices.push_back(frame.assignedImageIndex);
    return indices;
}

void expectShownAlike(const Shown &got, const Shown &want) {
    for (size_t k = 0; k < kLookedAt.size(); ++k) {
        SCOPED_TRACE(kLookedAt[k]);
        ASSERT_FALSE(want.preview[k].isNull());
        EXPECT_TRUE(got.preview[k] == want.preview[k]) << "the preview";
        EXPECT_TRUE(got.movie[k] == want.movie[k]) << "the movie";
    }
}

// Three pages of their own colours and shapes, so that every picture tells which page it shows,
// recorded live: red, blue, green, then nothing, with half-second cross-fades. Gives the saved file.
struct RecordedScore {
    QString red, blue, green, project;
};

RecordedScore recordThreePages(const QTemporaryDir &dir, const QString &wav) {
    RecordedScore score{dir.filePath("red.png"), dir.filePath("blue.png"), dir.filePath("green.png"),
                        dir.filePath("recorded.plv")};
    testsupport::writePng(score.red, QSize(400, 300), Qt::red);
    testsupport::writePng(score.blue, QSize(300, 400), Qt::blue);
    testsupport::writePng(score.green, QSize(400, 400), Qt::green);

    VideoEditorViewModel recorded;
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    recorded.setDialogs(dialogs);
    for (const QString &path : {score.red, score.blue, score.green})
        recorded.addImage(path);
    recorded.setStartSilenceDuration(0.5);
    recorded.setEndSilenceDuration(0.5);
    recorded.loadAudio(wav);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !recorded.isLoadingAudio(); }, 20000));
    EXPECT_EQ(recorded.getFrameManager()->getFrameCount(), 60);
    recorded.startRecording();
    recorded.seekTo(0.5);
    recorded.nextPageDuringRecording();
    recorded.seekTo(1.2);
    recorded.nextPageDuringRecording();
    recorded.seekTo(1.7);
    recorded.stopRecording();
    dialogs->saveAnswers.push_back(score.project);
    recorded.saveProject();
    return score;
}

// Each index where a page stands at it, none where none does.
std::vector<std::optional<qint64>> standingAt(const VideoEditorViewModel &editor,
                                              std::vector<std::optional<qint64>> indices) {
    for (std::optional<qint64> &index : indices)
        if (index && (*index < 0 || *index >= editor.images().size()))
            index.reset();
    return indices;
}

// After the red and the green page of recordThreePages were merged, saved and reloaded: the merged
// entry is its first source alone, and every frame of the merge draws it in its own shape, as the
// window drew the red page before the merge (at frame 0), none stretched to the merged width.
void expectTheFirstSourceAlone(VideoEditorViewModel &editor, const Shown &before) {
    const PageImagePtr first = editor.images()[0].image;
    ASSERT_EQ(first->size, QSizeF(400, 300));
    const std::vector<FrameValues> frames = editor.getFrameManager()->snapshot();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].assignedImageIndex == 0) {
            EXPECT_EQ(frames[i].placement(), editor.computePlacement(first)) << i;
        }
    }
    const Shown shown = shownBy(editor);
    int compared = 0;
    for (size_t k = 0; k < kLookedAt.size(); ++k)
        if (frames[size_t(kLookedAt[k])].assignedImageIndex == 0) {
            ++compared;
            EXPECT_TRUE(shown.preview[k] == before.preview[0]) << kLookedAt[k];
        }
    EXPECT_GE(compared, 6) << "frames of both merged pages";
}

// The picture of nothing but the fill colour, as the window and the movie draw a frame without a page.
QImage fillOnly(const VideoEditorViewModel &editor) {
    QImage picture(editor.videoSize().toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(editor.fillColor());
    return picture;
}
} // namespace

TEST_F(ProjectLoad, APageOperationShowsTheSameBeforeTheSaveAndAfterTheReload) {
    const QString original = recordThreePages(dir, wav).project;
    ASSERT_TRUE(QFile::exists(original));

    // A merged page is made in memory and saved as the file of its first source: after a reload its
    // frames show that entry, the first source alone in its own shape.
    const struct {
        const char *name;
        std::function<void(VideoEditorViewModel &)> operation;
        bool merges = false;
        bool leavesSomethingToSave = true; // without pages or a recording nothing is saved
        bool onlyMoves = false;
    } cases[] = {
        {"the last page dragged to the top", [](VideoEditorViewModel &v) { v.moveImage(2, 0); }, false, true,
         true},
        {"the first page dragged to the end", [](VideoEditorViewModel &v) { v.moveImage(0, 2); }, false, true,
         true},
        {"the outer pages merged",
         [](VideoEditorViewModel &v) {
             v.setSelectedImageIndices({0, 2});
             v.mergeSelectedImages();
         },
         true},
        {"the middle page removed", [](VideoEditorViewModel &v) { v.removeImage(1); }},
        {"the first page removed", [](VideoEditorViewModel &v) { v.removeImage(0); }},
        {"the portrait page removed", [](VideoEditorViewModel &v) { v.deletePortraitImages(); }},
        {"every page removed", [](VideoEditorViewModel &v) { v.deleteAllImages(); }, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VideoEditorViewModel editor;
        editor.loadProject(original);
        waitForTheRestore(editor);
        const Shown before = shownBy(editor);
        c.operation(editor);
        // In the window every frame shows the page its index names; an emptied list leaves the
        // numbers with no page standing at them.
        const std::vector<std::optional<qint64>> entries = entriesShown(editor);
        const std::vector<std::optional<qint64>> indices = indicesOf(editor);
        EXPECT_EQ(standingAt(editor, indices), entries);
        const Shown operated = shownBy(editor);
        if (c.onlyMoves) {
            SCOPED_TRACE("a reorder changes no picture");
            expectShownAlike(operated, before);
        }
        const QString saved = dir.filePath("operated.plv");
        auto panels = std::make_shared<platform::ScriptedDialogs>();
        panels->saveAnswers.push_back(saved);
        editor.setDialogs(panels);
        editor.saveProject();

        VideoEditorViewModel reloaded;
        reloaded.loadProject(saved);
        waitForTheRestore(reloaded);
        {
            SCOPED_TRACE("saved with the recording loaded");
            EXPECT_EQ(entriesShown(reloaded), entries);
            EXPECT_EQ(indicesOf(reloaded), indices);
            if (!c.merges)
                expectShownAlike(shownBy(reloaded), operated);
            else
                expectTheFirstSourceAlone(reloaded, before);
        }
        if (!c.leavesSomethingToSave)
            continue;

        // The same operation while the page turns still wait for a recording not found: they follow
        // their pages too.
        VideoEditorViewModel found;
        ASSERT_NO_FATAL_FAILURE(reopenAfterWorkWithoutTheRecording(original, c.operation, found));
        {
            SCOPED_TRACE("saved while the recording was missing");
            EXPECT_EQ(entriesShown(found), entries);
            if (!c.merges)
                expectShownAlike(shownBy(found), operated);
            else
                expectTheFirstSourceAlone(found, before);
        }
    }
}

// A merged page whose first source is a later page of a PDF is saved as the PDF without page
// numbers, and comes back as its first page: the frames of the merge show that page in its own
// shape, not stretched into the merged page's rectangle, nor into the later page's.
TEST_F(ProjectLoad, AMergedLaterPdfPageComesBackAsTheFirstPageInItsOwnShape) {
    const QString twoShapes = dir.filePath("two-shapes.pdf");
    {
        QPdfWriter writer(twoShapes);
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(300, 400), QPageSize::Point));
        QPainter painter(&writer);
        painter.fillRect(QRectF(10, 10, 100, 100), Qt::black);
        writer.setPageSize(QPageSize(QSizeF(700, 300), QPageSize::Point));
        writer.newPage();
        painter.fillRect(QRectF(10, 10, 100, 100), Qt::black);
    }
    VideoEditorViewModel editor;
    dialogs->alertAnswers = {0}; // page by page
    editor.setDialogs(dialogs);
    editor.addPDF(twoShapes);
    editor.addImage(png);
    ASSERT_EQ(editor.images().size(), 3);
    ASSERT_EQ(editor.images()[1].image->size, QSizeF(700, 300));
    editor.setStartSilenceDuration(0.5);
    editor.setEndSilenceDuration(0.5);
    editor.loadAudio(wav);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !editor.isLoadingAudio(); }, 20000));
    for (qint64 i = 0; i < 60; ++i)
        editor.assignImageWithIndex(editor.images()[i < 30 ? 1 : 2].image, i, i < 30 ? 1 : 2);
    editor.setSelectedImageIndices({1, 2});
    editor.mergeSelectedImages();
    const std::optional<ProjectJSON> written = saveThroughPanel(editor, dir.filePath("merged-pdf.plv"));
    ASSERT_TRUE(written);
    ASSERT_EQ(written->imagePaths[1],
              (VideoEditorViewModel::ImagePathInfo{twoShapes, std::nullopt, std::nullopt}));

    VideoEditorViewModel reloaded;
    reloaded.loadProject(dir.filePath("merged-pdf.plv"));
    waitForTheRestore(reloaded);
    const PageImagePtr first = reloaded.images()[1].image;
    ASSERT_EQ(first->size, QSizeF(300, 400));
    for (qint64 i = 0; i < 60; ++i) {
        const FrameValues frame = reloaded.getFrameManager()->getFrame(i)->values();
        EXPECT_EQ(frame.assignedImageIndex, 1) << i;
        EXPECT_EQ(frame.bgImage, first) << i;
        EXPECT_EQ(frame.placement(), reloaded.computePlacement(first)) << i;
    }
}

// The way to put a corrected score under a whole performance's page turns: every page removed, the
// score imported again. While no page stands at a frame's number the frame keeps it and shows the
// fill colour; the pages imported next show at those numbers, in the window, the movie and a reload.
TEST_F(ProjectLoad, ThePageTurnsOfAnEmptiedListShowTheScoreImportedAgain) {
    const RecordedScore score = recordThreePages(dir, wav);
    const auto importAgain = [&](VideoEditorViewModel &editor) {
        for (const QString &path : {score.red, score.blue, score.green})
            editor.addImage(path);
    };
    const auto save = [&](VideoEditorViewModel &editor, const QString &name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(saveThroughPanel(editor, path)) << name.toStdString();
        return path;
    };
    const auto expectFillOnly = [&](VideoEditorViewModel &editor) {
        const Shown shown = shownBy(editor);
        for (size_t k = 0; k < kLookedAt.size(); ++k) {
            SCOPED_TRACE(kLookedAt[k]);
            EXPECT_TRUE(shown.preview[k] == fillOnly(editor)) << "the preview";
            EXPECT_TRUE(shown.movie[k] == fillOnly(editor)) << "the movie";
        }
    };

    VideoEditorViewModel editor;
    editor.loadProject(score.project);
    waitForTheRestore(editor);
    const Shown recorded = shownBy(editor);
    const std::vector<std::optional<qint64>> turns = indicesOf(editor);
    for (qint64 page : {0, 1, 2})
        ASSERT_GT(std::count(turns.begin(), turns.end(), std::optional(page)), 10) << page;

    editor.deleteAllImages();
    {
        SCOPED_TRACE("emptied");
        EXPECT_EQ(indicesOf(editor), turns);
        expectFillOnly(editor);
    }
    const QString emptied = save(editor, "emptied.plv");
    importAgain(editor);
    {
        SCOPED_TRACE("imported again");
        EXPECT_EQ(indicesOf(editor), turns);
        expectShownAlike(shownBy(editor), recorded);
    }
    const QString again = save(editor, "imported-again.plv");

    VideoEditorViewModel reloaded;
    reloaded.loadProject(again);
    waitForTheRestore(reloaded);
    {
        SCOPED_TRACE("imported again, saved and reloaded");
        EXPECT_EQ(indicesOf(reloaded), turns);
        expectShownAlike(shownBy(reloaded), recorded);
    }

    VideoEditorViewModel emptiedReloaded;
    emptiedReloaded.loadProject(emptied);
    waitForTheRestore(emptiedReloaded);
    {
        SCOPED_TRACE("saved emptied and reloaded");
        EXPECT_EQ(indicesOf(emptiedReloaded), turns);
        expectFillOnly(emptiedReloaded);
        importAgain(emptiedReloaded);
        EXPECT_EQ(indicesOf(emptiedReloaded), turns);
        expectShownAlike(shownBy(emptiedReloaded), recorded);
    }

    // The same while the page turns wait for a recording not found.
    VideoEditorViewModel found;
    ASSERT_NO_FATAL_FAILURE(reopenAfterWorkWithoutTheRecording(
        score.project,
        [&](VideoEditorViewModel &waiting) {
            waiting.deleteAllImages();
            importAgain(waiting);
        },
        found));
    {
        SCOPED_TRACE("emptied and imported again while the recording was missing");
        EXPECT_EQ(indicesOf(found), turns);
        expectShownAlike(shownBy(found), recorded);
    }
}

// A page imported again shows on its frames; the frames whose numbers have no page yet are still in
// the movie, as the fill colour.
TEST_F(ProjectLoad, TheMovieShowsTheFillColourWhereNoPageStandsAtAFramesNumber) {
    const RecordedScore score = recordThreePages(dir, wav);
    VideoEditorViewModel editor;
    editor.loadProject(score.project);
    waitForTheRestore(editor);
    const Shown recorded = shownBy(editor);
    const std::vector<std::optional<qint64>> turns = indicesOf(editor);
    editor.deleteAllImages();
    editor.addImage(score.red);
    ASSERT_EQ(editor.images().size(), 1);

    const QString movie = dir.filePath("partly.mov");
    auto panels = std::make_shared<platform::ScriptedDialogs>();
    panels->saveAnswers.push_back(movie);
    editor.setDialogs(panels);
    editor.exportVideo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !editor.isExporting(); }, 60000));
    ASSERT_EQ(panels->alerts.size(), 1);
    EXPECT_EQ(panels->alerts[0].title, "Export kész audio-val!");
    EXPECT_TRUE(panels->alerts[0].text.startsWith("60 frame + audio exportálva"))
        << panels->alerts[0].text.toStdString();
    // All but the movie's last picture, past which a seek finds none.
    for (size_t k = 0; k + 1 < kLookedAt.size(); ++k) {
        const qint64 i = kLookedAt[k];
        SCOPED_TRACE(i);
        const std::optional<qint64> page = editor.getFrameManager()->getFrame(i)->assignedImageIndex();
        EXPECT_EQ(page, turns[size_t(i)]);
        const QImage pulled = testsupport::movieFrameAt(movie, (double(i) + 0.5) / 30.0);
        ASSERT_FALSE(pulled.isNull());
        // The red page before its fade out, and nothing but white on the frames of the others once
        // the red page has faded (half a second).
        if (page == 0 && i > 0 && i < 14) {
            EXPECT_LT(testsupport::meanDifference(pulled, recorded.preview[k]), 3.0);
        } else if (page && *page > 0 && i >= 30) {
            EXPECT_LT(testsupport::meanDifference(pulled, fillOnly(editor)), 1.0);
        }
    }
}

TEST_F(ProjectLoad, PageTurnsRecordedOntoAMissingPageShowItOnceItsFileIsBack) {
    // The second page's file is away and no frame has shown it: its size is not known.
    const QString away = dir.filePath("away.png");
    ProjectJSON p;
    p.originalAudioPath = wav;
    p.startSilence = 0.5;
    p.endSilence = 0.5;
    p.imagePaths = {{png, std::nullopt, std::nullopt}, {away, std::nullopt, std::nullopt}};
    const QString path = dir.filePath("away.plv");
    writeProject(path, p);
    vm.loadProject(path);
    waitForTheRestore(vm);
    ASSERT_TRUE(vm.images()[1].isMissing());

    // Recorded meanwhile: the first page, then the missing one from frame 30 on.
    vm.setSelectedImageIndex(0);
    vm.startRecording();
    vm.seekTo(1.0);
    vm.nextPageDuringRecording();
    vm.seekTo(1.9);
    vm.stopRecording();
    ASSERT_EQ(vm.getFrameManager()->getFrame(40)->assignedImageIndex(), 1);
    const QString saved = dir.filePath("recorded-away.plv");
    dialogs->saveAnswers.push_back(saved);
    vm.saveProject();

    // The file is back.
    testsupport::writePng(away, QSize(300, 400), Qt::darkBlue);
    VideoEditorViewModel back;
    back.loadProject(saved);
    waitForTheRestore(back);
    ASSERT_FALSE(back.images()[1].isMissing());
    const PageImagePtr page = back.images()[1].image;
    for (qint64 i : {30, 40, 56}) {
        SCOPED_TRACE(i);
        const FrameValues frame = back.getFrameManager()->getFrame(i)->values();
        EXPECT_EQ(frame.assignedImageIndex, 1);
        EXPECT_EQ(frame.bgImage, page);
        EXPECT_EQ(frame.placement(), back.computePlacement(page)) << "where a recording now places it";
        const std::optional<FrameRecipe> recipe = frameRecipe(*back.getFrameManager(), i, std::nullopt);
        ASSERT_TRUE(recipe && recipe->over);
        EXPECT_EQ(recipe->over->image, page);
    }
    // The first page's turns keep the rectangles they were saved with.
    EXPECT_EQ(back.getFrameManager()->getFrame(10)->placement(),
              vm.getFrameManager()->getFrame(10)->placement());
}

// The numbers an emptied list keeps are page turns like the others: a change of the start silence
// moves them with the music, so that the score imported afterwards turns where it would have turned
// had its pages stayed in the list.
TEST_F(ProjectLoad, TheNumbersOfAnEmptiedListMoveWithTheStartSilence) {
    const RecordedScore score = recordThreePages(dir, wav);
    const auto reloadLater = [&](VideoEditorViewModel &editor) {
        editor.setStartSilenceDuration(editor.startSilenceDuration() + 0.2);
        editor.reloadAudioWithNewSilence();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !editor.isLoadingAudio(); }, 20000));
    };

    VideoEditorViewModel kept;
    kept.loadProject(score.project);
    waitForTheRestore(kept);
    const std::vector<std::optional<qint64>> recorded = indicesOf(kept);
    ASSERT_NO_FATAL_FAILURE(reloadLater(kept));
    const std::vector<std::optional<qint64>> moved = indicesOf(kept);
    ASSERT_NE(moved, recorded);

    VideoEditorViewModel emptied;
    emptied.loadProject(score.project);
    waitForTheRestore(emptied);
    emptied.deleteAllImages();
    ASSERT_NO_FATAL_FAILURE(reloadLater(emptied));
    EXPECT_EQ(indicesOf(emptied), moved);
    for (const QString &path : {score.red, score.blue, score.green})
        emptied.addImage(path);
    EXPECT_EQ(indicesOf(emptied), moved);
    expectShownAlike(shownBy(emptied), shownBy(kept));
}

// A score imported again only in part keeps the numbers of the pages still to come, and every change
// made meanwhile moves them as it would have moved those pages had they stayed in the list: a page
// merged, removed, inserted or dragged among the pages already back, and a new start silence, also
// while the page turns wait for their recording. Once the rest is imported, the window, the movie
// and a reload show what they show for the score that never left the list.
TEST_F(ProjectLoad, TheNumbersOfAPartlyImportedScoreFollowEveryChangeMadeMeanwhile) {
    const RecordedScore score = recordThreePages(dir, wav);
    const auto reloadLater = [](VideoEditorViewModel &editor, const std::function<void()> &meanwhile) {
        editor.setStartSilenceDuration(editor.startSilenceDuration() + 0.2);
        editor.reloadAudioWithNewSilence();
        meanwhile();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !editor.isLoadingAudio(); }, 20000));
    };
    const struct {
        const char *name;
        qsizetype back; // the pages imported again before the change
        std::function<void(VideoEditorViewModel &, const std::function<void()> &)> change;
        bool reloads = false; // needs the recording
    } cases[] = {
        {"the first two merged", 2,
         [](VideoEditorViewModel &v, auto &&) {
             v.setSelectedImageIndices({0, 1});
             v.mergeSelectedImages();
         }},
        {"the first removed", 2, [](VideoEditorViewModel &v, auto &&) { v.removeImage(0); }},
        {"a page inserted at the top", 1,
         [&](VideoEditorViewModel &v, auto &&) {
             ImageItem item;
             item.image = VideoEditorViewModel::loadImageFile(score.green);
             item.url = score.green;
             v.insertImage(0, std::move(item));
         }},
        {"the second dragged to the top", 2, [](VideoEditorViewModel &v, auto &&) { v.moveImage(1, 0); }},
        {"the start silence raised", 1,
         [&](VideoEditorViewModel &v, auto &&meanwhile) { reloadLater(v, meanwhile); }, true},
    };
    const QStringList pages = {score.red, score.blue, score.green};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto nothing = [] {};
        const auto keptInTheList = [&](VideoEditorViewModel &editor) { c.change(editor, nothing); };
        const auto importedMeanwhile = [&](qsizetype before, qsizetype during) {
            return [&, before, during](VideoEditorViewModel &editor) {
                editor.deleteAllImages();
                for (qsizetype k = 0; k < before; ++k)
                    editor.addImage(pages[k]);
                c.change(editor, [&] {
                    for (qsizetype k = before; k < before + during; ++k)
                        editor.addImage(pages[k]);
                });
                for (qsizetype k = before + during; k < pages.size(); ++k)
                    editor.addImage(pages[k]);
            };
        };

        VideoEditorViewModel kept;
        kept.loadProject(score.project);
        waitForTheRestore(kept);
        keptInTheList(kept);
        const std::vector<std::optional<qint64>> turns = indicesOf(kept);
        const Shown shown = shownBy(kept);
        const auto expectAsKept = [&](VideoEditorViewModel &editor) {
            EXPECT_EQ(editor.images().size(), kept.images().size());
            EXPECT_EQ(indicesOf(editor), turns);
            expectShownAlike(shownBy(editor), shown);
        };

        std::vector<std::pair<const char *, std::function<void(VideoEditorViewModel &)>>> ways = {
            {"imported again before the change", importedMeanwhile(c.back, 0)}};
        if (c.reloads)
            ways.emplace_back("one more imported while the reload runs", importedMeanwhile(c.back, 1));
        for (const auto &[way, work] : ways) {
            SCOPED_TRACE(way);
            VideoEditorViewModel editor;
            editor.loadProject(score.project);
            waitForTheRestore(editor);
            ASSERT_NO_FATAL_FAILURE(work(editor));
            expectAsKept(editor);

            const QString saved = dir.filePath("partly.plv");
            ASSERT_TRUE(saveThroughPanel(editor, saved));
            VideoEditorViewModel reloaded;
            reloaded.loadProject(saved);
            waitForTheRestore(reloaded);
            SCOPED_TRACE("saved and reloaded");
            EXPECT_EQ(indicesOf(reloaded), turns);
        }
        if (c.reloads)
            continue;

        // The same while the page turns wait for their recording, against the score kept in the
        // list through the same wait.
        VideoEditorViewModel keptWaiting, partlyWaiting;
        ASSERT_NO_FATAL_FAILURE(
            reopenAfterWorkWithoutTheRecording(score.project, keptInTheList, keptWaiting));
        ASSERT_NO_FATAL_FAILURE(
            reopenAfterWorkWithoutTheRecording(score.project, importedMeanwhile(c.back, 0), partlyWaiting));
        SCOPED_TRACE("while the recording was missing");
        EXPECT_EQ(indicesOf(partlyWaiting), indicesOf(keptWaiting));
        EXPECT_EQ(entriesShown(partlyWaiting), entriesShown(keptWaiting));
        expectShownAlike(shownBy(partlyWaiting), shownBy(keptWaiting));
    }
}
