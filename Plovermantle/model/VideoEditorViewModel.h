#pragma once

#include "model/CrossFade.h"
#include "model/Frames.h"
#include "model/ImageItem.h"
#include "model/PageChange.h"
#include "model/Placement.h"
#include "model/VideoFormat.h"
#include "platform/AudioPlayer.h"
#include "platform/Dialogs.h"
#include "platform/PdfDocument.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace audio {
class ProcessedAudioFile;
}
struct StretchHooks;
namespace platform {
struct MovieEncoderSettings;
}

// The editor's one state object. It holds the project's settings, the page list, the state of the
// loaded audio, of playback and of the live recording, the progress of the saving overlay, and it
// owns the frame timeline. Views observe objectWillChange(), sent before every store of a published
// property (also of an equal value) and once per in-place change of a published list or set; plain
// properties notify nobody.
//
// It is main-thread state: background work gets copies of what it needs when it starts and posts
// its results back. Its operations are defined in the folder of the subsystem they belong to
// (model/, audio/, render/, project/).
class VideoEditorViewModel : public QObject {
    Q_OBJECT

public:
    static constexpr int FPS = kTimelineFPS;

    explicit VideoEditorViewModel(QObject *parent = nullptr);
    ~VideoEditorViewModel() override;

    // --- Published settings ------------------------------------------------------------------
    double startSilenceDuration() const { return m_startSilenceDuration; }
    void setStartSilenceDuration(double v) { publish(m_startSilenceDuration, v); }
    double endSilenceDuration() const { return m_endSilenceDuration; }
    void setEndSilenceDuration(double v) { publish(m_endSilenceDuration, v); }
    double transitionDuration() const { return m_transitionDuration; }
    void setTransitionDuration(double v) { publish(m_transitionDuration, v); }
    bool showAudioSettings() const { return m_showAudioSettings; }
    void setShowAudioSettings(bool v) { publish(m_showAudioSettings, v); }
    double volumeBoost() const { return m_volumeBoost; }
    void setVolumeBoost(double v) { publish(m_volumeBoost, v); }
    std::optional<double> audioLoudnessDB() const { return m_audioLoudnessDB; }
    void setAudioLoudnessDB(std::optional<double> v) { publish(m_audioLoudnessDB, v); }

    // --- Published state ---------------------------------------------------------------------
    const QList<ImageItem> &images() const { return m_images; }
    void setImages(QList<ImageItem> v) { publish(m_images, std::move(v)); }
    // In-place changes of the page list: one notification each. Whatever names a page by its
    // position (the frames, the page turns waiting for their recording, the recording's current
    // page) follows its page to its new position; what named a page that left the list names none,
    // and its frames show the fill colour alone. A list emptied leaves every number as it was, with
    // no page at it. A number past the end of the list stands for a page still to come: a page
    // appended takes the first of them and shows there; every other change moves them as it moves
    // the end of the list. Moving a page takes the selection along too.
    void appendImage(ImageItem item);
    void insertImage(qsizetype at, ImageItem item);
    void removeImageAt(qsizetype at);
    void moveImage(qsizetype from, qsizetype to);
    void removeAllImages();

    const std::optional<QString> &audioURL() const { return m_audioURL; }
    // A processed file the editor made itself goes once another (or none) takes its place.
    void setAudioURL(std::optional<QString> v);
    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool v) { publish(m_isPlaying, v); }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double v) { publish(m_currentTime, v); }
    double duration() const { return m_duration; }
    void setDuration(double v) { publish(m_duration, v); }
    const QList<float> &waveformData() const { return m_waveformData; }
    void setWaveformData(QList<float> v) { publish(m_waveformData, std::move(v)); }
    bool isLoadingAudio() const { return m_isLoadingAudio; }
    void setIsLoadingAudio(bool v) { publish(m_isLoadingAudio, v); }
    double loadingProgress() const { return m_loadingProgress; }
    void setLoadingProgress(double v) { publish(m_loadingProgress, v); }
    bool isRecording() const { return m_isRecording; }
    void setIsRecording(bool v) { publish(m_isRecording, v); }
    bool isSavingProject() const { return m_isSavingProject; }
    void setIsSavingProject(bool v) { publish(m_isSavingProject, v); }
    double savingProgress() const { return m_savingProgress; }
    void setSavingProgress(double v) { publish(m_savingProgress, v); }
    const QString &savingProgressText() const { return m_savingProgressText; }
    void setSavingProgressText(QString v) { publish(m_savingProgressText, std::move(v)); }
    std::optional<qint64> selectedImageIndex() const { return m_selectedImageIndex; }
    void setSelectedImageIndex(std::optional<qint64> v) { publish(m_selectedImageIndex, v); }
    const std::set<qint64> &selectedImageIndices() const { return m_selectedImageIndices; }
    void setSelectedImageIndices(std::set<qint64> v) { publish(m_selectedImageIndices, std::move(v)); }
    void insertSelectedImageIndex(qint64 index);
    void removeSelectedImageIndex(qint64 index);
    int exportFPS() const { return m_exportFPS; }
    void setExportFPS(int v) { publish(m_exportFPS, v); }
    const QColor &fillColor() const { return m_fillColor; }
    void setFillColor(QColor v) { publish(m_fillColor, v); }
    VideoFormat videoFormat() const { return m_videoFormat; }
    void setVideoFormat(VideoFormat v) { publish(m_videoFormat, v); }

    // --- Derived -----------------------------------------------------------------------------
    QSizeF videoSize() const { return m_videoFormat.size(); }
    QSizeF canvasSize() const { return videoSize(); }

    // --- Plain state (no notification) -------------------------------------------------------
    double previousStartSilence() const { return m_previousStartSilence; }
    void setPreviousStartSilence(double v) { m_previousStartSilence = v; }
    double previousEndSilence() const { return m_previousEndSilence; }
    void setPreviousEndSilence(double v) { m_previousEndSilence = v; }
    const platform::AudioPlayerPtr &audioPlayer() const { return m_audioPlayer; }
    void setAudioPlayer(platform::AudioPlayerPtr v) { m_audioPlayer = std::move(v); }
    const std::optional<QString> &originalAudioURL() const { return m_originalAudioURL; }
    void setOriginalAudioURL(std::optional<QString> v) { m_originalAudioURL = std::move(v); }
    qint64 lastAssignedFrameIndex() const { return m_lastAssignedFrameIndex; }
    void setLastAssignedFrameIndex(qint64 v) { m_lastAssignedFrameIndex = v; }
    qint64 currentAssignmentIndex() const { return m_currentAssignmentIndex; }
    void setCurrentAssignmentIndex(qint64 v) { m_currentAssignmentIndex = v; }
    double lastStartPlayPosition() const { return m_lastStartPlayPosition; }
    void setLastStartPlayPosition(double v) { m_lastStartPlayPosition = v; }
    bool wasPaused() const { return m_wasPaused; }
    void setWasPaused(bool v) { m_wasPaused = v; }
    const std::optional<Placement> &currentAssignmentPlacement() const { return m_currentAssignmentPlacement; }
    void setCurrentAssignmentPlacement(std::optional<Placement> v) { m_currentAssignmentPlacement = v; }
    const std::array<QColor, 16> &pageColors() const { return m_pageColors; }
    bool hasPlaybackTimer() const { return m_playbackTimer != nullptr; }
    bool hasAutoSaveTimer() const { return m_autoSaveTimer != nullptr; }

    // --- Services the window (or a test) installs --------------------------------------------
    void setDialogs(std::shared_ptr<platform::Dialogs> dialogs) { m_dialogs = std::move(dialogs); }
    platform::Dialogs &dialogs() const { return *m_dialogs; }
    void setAudioPlayerFactory(platform::AudioPlayerFactory factory) { m_audioPlayerFactory = std::move(factory); }

    // --- Time, frame and placement arithmetic (model/arithmetic.cpp) -------------------------
    qint64 frameIndexForTime(double time) const;
    qint64 totalFrameCount() const;
    qint64 frameIndexForWaveformBar(qint64 barIndex, qint64 totalBars) const;
    Placement computePlacement(const PageImagePtr &image, std::optional<QSizeF> canvas = std::nullopt) const;

    // --- Playback and seeking (model/playback.cpp) -------------------------------------------
    // The timeline itself, not a copy.
    const std::shared_ptr<Frames> &getFrameManager() const { return m_frameManager; }
    void play();
    void pause();
    void stop();
    void togglePlayback();
    // Moves the playhead to the time clamped to 0 ... duration; a time that is not finite is ignored.
    void seekTo(double time);
    // A time whose frame (floor(t × 30)) is exactly the given frame: i / 30 itself can fall a hair
    // short of it in floating point (123, 245, 490, ...), so a jump made with it would land on the
    // frame before its target.
    static double timeForFrame(qint64 frame);

    // --- Recording page turns (model/recording.cpp) ------------------------------------------
    void startRecording();
    void stopRecording();
    void nextPageDuringRecording();
    void previousPageDuringRecording();
    void updateAssignmentForCurrentTime();
    void updateSelectedImageForCurrentTime();
    void assignImage(const PageImagePtr &image, qint64 toFrame);
    void assignImagePublic(const PageImagePtr &image, qint64 toFrame, qint64 imageIndex);
    void assignImageWithIndex(const PageImagePtr &image, qint64 toFrame, qint64 imageIndex);

    // --- Page navigation (model/navigation.cpp) ----------------------------------------------
    void jumpToNextPage();
    void jumpToPreviousPage();
    void jumpToLastPage();
    void jumpToStart();
    void jumpBack3Seconds();

    // --- Page list and page sources (model/pages.cpp, model/merge.cpp, model/removal.cpp) ----
    // Adding pages appends at the end. A file that cannot be read adds nothing, silently.
    void addImage(const QString &from);
    // Asks whether to import page by page or two pages side by side, then adds the pages.
    void addPDF(const QString &from);
    void addPDFSingle(const platform::PdfDocument &document, const QString &url);
    void addPDFPaired(const platform::PdfDocument &document, const QString &url);

    // Page sources, also for rebuilding the pages of a saved project. Each gives null when the page
    // cannot be made; a page that exists but cannot be rendered or drawn is logged. They touch no
    // state, so any thread may call them (a PdfDocument is used by one thread at a time).
    // An image file as a page: its size is its pixel size, upright as the file's orientation says.
    static PageImagePtr loadImageFile(const QString &path);
    // A PDF page (0-based index) on white: its size is its size in points, its pixels denser.
    static PageImagePtr renderPDFPage(const platform::PdfDocument &document, int pageIndex);
    // Several pages of one document at once, rendered in parallel; in the order of the indices.
    static QList<PageImagePtr> renderPDFPages(const platform::PdfDocument &document, const QList<int> &pageIndices);
    // Page N of a PDF file (0-based), opening the file for the one page.
    static PageImagePtr renderPDFPageOfFile(const QString &path, int pageIndex);
    // Left and right side by side, both at the greater height; the width is not rounded.
    static PageImagePtr mergeImagesHorizontally(const PageImagePtr &left, const PageImagePtr &right);
    // Any number of pages side by side, left to right, at the greatest height.
    static PageImagePtr mergeImagesSideBySide(const QList<PageImagePtr> &sources);
    // Pixels per point of a rendered PDF page: sharp on either canvas.
    static constexpr double kPDFPixelsPerPoint = 2.0;
    // The longest side, in pixels, of a page the editor draws itself (rendered or merged): over four
    // times the longest canvas side, so never a visible loss, and a bound on memory.
    static constexpr int kMaxDrawnPageSide = 8192;

    // Joins the pages of the multi-selection side by side into one page in place of the first.
    void mergeSelectedImages();

    void removeImage(qint64 at);
    void deleteAllImages();
    void deletePortraitImages();
    void deleteLandscapeImages();

    // --- Audio processing (audio/) -----------------------------------------------------------
    // The verdict on the predicted loudness: a short text and the colour to show it in.
    struct LoudnessInfo {
        QString text;
        QColor color;
    };
    // Called on the main thread once the audio has settled: at the end of the last main-queue step
    // of the newest load or reload, with whether it succeeded.
    using AudioLoadCompletion = std::function<void(bool succeeded)>;

    // The measured level with the current volumeBoost applied by formula; none without a level.
    std::optional<double> boostedLoudnessDB() const;
    LoudnessInfo youtubeLoudnessInfo() const;

    // Measures, processes, opens and draws the chosen file on a background thread and publishes
    // the results here step by step. It supersedes any load or reload still running: their steps
    // are dropped. onSettled, when given, runs after the last step of the newest load or reload
    // (a project load chains its restore of the page turns on it); supersedeAudioLoads() drops it.
    void loadAudio(const QString &from, AudioLoadCompletion onSettled = {});
    // Rebuilds the processed audio with the current silences and moves the recorded page turns
    // with the start silence.
    void reloadAudioWithNewSilence();
    // Drops every load and reload still running (their remaining steps, their timeline growth and
    // the pending onSettled calls) and clears isLoadingAudio. A project load and a new project call
    // it before they reset the timeline.
    void supersedeAudioLoads();

    // File-level operations for any thread; they touch no state of the editor. The volume boost is
    // the copy the caller took on the main thread.
    static std::optional<double> measureAudioLoudness(const QString &url);
    static std::optional<QString> addSilenceToAudio(const QString &sourceURL, double startSilence,
                                                    double endSilence, double volumeBoost);
    // Reads a processed file and publishes its 500 bars on the main queue (nothing when it cannot
    // be read). Call it where this object is alive; the step checks it again on the main thread.
    void generateWaveformSync(const QString &from);

    // --- Frame rendering (render/) -----------------------------------------------------------
    // A new fill colour for every frame, and for the frames made from now on (render/format.cpp).
    void updateFillColor(const QColor &color);
    // Re-places every recorded page, and the page being recorded, on the new format's canvas.
    void recalculatePlacementsForFormat();
    // The frame under the playhead at the canvas size, without cross-fade; none without audio or
    // past the timeline (render/preview.cpp).
    std::optional<QImage> renderCurrentFrame();
    // The palette colour of the frame's page index at opacity 0.9; none without a page.
    std::optional<QColor> colorForFrame(qint64 frameIndex) const;
    // The cross-fade of a timeline frame with this editor's transitionDuration and exportFPS
    // (render/exportframe.cpp). Main thread: the export reads neither this nor the timeline, but the
    // copy of both it took when it was confirmed (render/ExportRecipes.h).
    using TransitionInfo = ::TransitionInfo;
    std::optional<TransitionInfo> calculateTransitionInfo(qint64 frameIndex) const;
    // The export's BGRA picture of a timeline frame, drawn afresh: the fill colour, the page at its
    // rectangle and, during a cross-fade, the previous page under it. Main thread, as above.
    std::optional<QImage> createSimplePixelBuffer(qint64 frameIndex, QSizeF size) const;

    // --- Video export (render/export.cpp) ----------------------------------------------------
    // The export button: asks for the movie's place in a save panel and, once confirmed, writes the
    // movie on a background thread with the saving overlay up. Does nothing without audio or pages,
    // also when they are gone by the time the panel is confirmed (that is logged); refused, with a
    // log line, while an export runs.
    void exportVideo();
    // Makes the file at videoURL a movie with the audio of audioURL as its sound track, both ending
    // where the video ends. completion is called exactly once: at once on the calling thread when
    // the inputs do not do, else later on a background thread. Uses none of the editor's state.
    void addAudioToVideo(const QString &videoURL, const QString &audioURL, std::function<void(bool)> completion);
    // From the confirmed request to the last step of its outcome.
    bool isExporting() const { return m_runningExport.job != nullptr; }
    // The H.264 encoder's settings for the next export (measurements compare several).
    void setExportEncoderSettings(const platform::MovieEncoderSettings &settings);
    const platform::MovieEncoderSettings &exportEncoderSettings() const;
    // For tests: where the next exports' writer lets a test hold its threads or lose packets
    // (render/StretchScheduler.h); none in the editor.
    void setExportWriterHooks(std::shared_ptr<const StretchHooks> hooks);

    // --- Project files (project/) ------------------------------------------------------------
    // The records of the project file, defined in project/ProjectJSON.h for the project code.
    struct ProjectJSON;
    struct ImagePathInfo;
    struct FrameJSON;

    // Save and Save As: a save panel, then the project written to the chosen file (project/save.cpp).
    void saveProject();
    void saveProjectAs();

    // Open: an open panel for a project file; loadProject checks that the file is a project before
    // loadProjectJSON replaces the editor's content with it. The page turns are restored once the
    // project's audio has loaded (project/load.cpp).
    void loadProjectDialog();
    void loadProject(const QString &from);
    void loadProjectJSON(const QString &from);
    // True while a loaded project's page turns wait for its audio.
    bool hasPendingRestore() const { return m_pendingRestore != nullptr; }

    // Asks for the autosave two seconds after the last request; every change of the pages, the
    // format, the loaded audio or the recorded page turns calls it (project/autosave.cpp).
    void scheduleAutoSave();
    int autoSaveRequestCount() const { return m_autoSaveRequestCount; }
    // Writes the autosave file unless there is nothing to save (the timer, and quitting).
    void autoSaveProject();
    // Loads the autosave file when there is one (the first appearance of the window).
    void autoLoadProject();
    // The wait between the last request and the write; 2 s, shorter in tests.
    void setAutoSaveDelay(std::chrono::milliseconds delay) { m_autoSaveDelay = delay; }
    std::chrono::milliseconds autoSaveDelay() const { return m_autoSaveDelay; }

    // Menu commands (project/commands.cpp).
    void newProject();
    void openSettings();
    void showAbout();

signals:
    void objectWillChange();
    // A new project or a project load is about to replace the project's content; sent before the
    // first change. A panel opened for the old project lets go of what it kept of it.
    void projectWillBeReplaced();
    // A change of the page list or of the canvas has been applied to the timeline, the page turns
    // of a reload and the recording; whoever else keeps page positions follows it here, at once
    // and on the main thread.
    void pagePositionsChanged(const PageChange &change);

private:
    template <typename T, typename V> void publish(T &field, V &&value) {
        emit objectWillChange();
        field = std::forward<V>(value);
    }

    // Published settings
    double m_startSilenceDuration = 3.0;
    double m_endSilenceDuration = 5.0;
    double m_transitionDuration = 0.5;
    bool m_showAudioSettings = false;
    double m_volumeBoost = 100.0;
    std::optional<double> m_audioLoudnessDB;
    // Plain: the silences of the processed audio now loaded
    double m_previousStartSilence = 3.0;
    double m_previousEndSilence = 5.0;
    // Published state
    QList<ImageItem> m_images;
    std::optional<QString> m_audioURL;
    // Plain: the processed file of the loaded audio when this editor made it (it is removed once
    // nothing holds it: a newer load, a new project, quitting, and no export reading it).
    std::shared_ptr<const audio::ProcessedAudioFile> m_processedAudioFile;
    bool m_isPlaying = false;
    double m_currentTime = 0.0;
    double m_duration = 0.0;
    QList<float> m_waveformData;
    bool m_isLoadingAudio = false;
    double m_loadingProgress = 0.0;
    bool m_isRecording = false;
    bool m_isSavingProject = false;
    double m_savingProgress = 0.0;
    QString m_savingProgressText;
    std::optional<qint64> m_selectedImageIndex;
    std::set<qint64> m_selectedImageIndices;
    int m_exportFPS = 30;
    QColor m_fillColor = QColor(Qt::white);
    VideoFormat m_videoFormat = VideoFormat::landscape;
    // Plain state
    platform::AudioPlayerPtr m_audioPlayer;
    std::unique_ptr<QTimer> m_playbackTimer;
    std::unique_ptr<QTimer> m_autoSaveTimer;
    std::optional<QString> m_originalAudioURL;
    qint64 m_lastAssignedFrameIndex = -1;
    qint64 m_currentAssignmentIndex = 0;
    double m_lastStartPlayPosition = 0.0;
    bool m_wasPaused = false;
    std::optional<Placement> m_currentAssignmentPlacement;
    const std::array<QColor, 16> m_pageColors;
    // Shared with background work, which may outlive this object by a step.
    const std::shared_ptr<Frames> m_frameManager;

    // Services
    std::shared_ptr<platform::Dialogs> m_dialogs;
    platform::AudioPlayerFactory m_audioPlayerFactory;

    // --- Playback and seeking ----------------------------------------------------------------
    // One run of the 0.05 s tick, with the player that play() started.
    void playbackTick(const platform::AudioPlayerPtr &player);
    void invalidatePlaybackTimer();
    friend class PlaybackTickDriver; // lets tests run a tick without waiting for the timer

    // --- Recording page turns ----------------------------------------------------------------
    // A seek during a recording gives the current page to every frame it passes over.
    void paintFramesPassedBySeek(qint64 fromFrame, qint64 toFrame);
    // Turns the recording to page n (clamped by the caller) and paints the frame under the playhead.
    void turnToPageDuringRecording(qint64 page);

    // --- Page list and page sources ----------------------------------------------------------
    // Where an entry of the page list stands after a change: its new position, and whether it was
    // merged into the new page there (its frames then show that page, at that page's rectangle).
    struct PageMove {
        qint64 to = 0;
        bool merged = false;
    };
    // One element for each entry of the list before the change: none for an entry that left it.
    using PageMoves = std::vector<std::optional<PageMove>>;
    // Puts the new list in place (one notification) and renumbers what names its pages.
    void changePageList(QList<ImageItem> pages, const PageMoves &moves);
    // Applies the change to the timeline, the page turns a reload moves and the recording, then
    // tells pagePositionsChanged().
    void followPageChange(const PageChange &change);
    // For each merged page (by its id): the size of the page its saved entry comes back as, the
    // file of its first source alone (a PDF's first page), so that a save places its frames as that
    // page will be placed; empty when that page could not be looked at. Entries of pages no longer
    // in the list are dropped at the next merge.
    std::map<QUuid, QSizeF> m_reloadedSizes;
    // Set when a frame may name a position past the end of the list (an emptied list, a reload or a
    // project file that kept such numbers): only then must a page added at the end look through the
    // timeline for its frames.
    bool m_framesMayNamePastTheList = false;

    // The orientation deletes: every page whose size the predicate picks leaves the list; the
    // selection is cleared.
    void deleteImagesWhere(const std::function<bool(const QSizeF &)> &picks, const QString &logTag,
                           const QString &logText);

    // --- Audio processing --------------------------------------------------------------------
    struct AudioRunGate;
    struct AudioJob;
    // Runs one load or reload on a background thread; every step it posts checks that this object
    // still exists and that the run is still the newest.
    static void runAudioJob(const std::shared_ptr<const AudioJob> &job);
    std::shared_ptr<AudioJob> beginAudioJob(const QString &source, bool isReload);
    bool isCurrentAudioRun(quint64 generation) const;
    void settleAudioRun(bool succeeded);
    // Puts the newest reload's page turns back, moved by the frame shift.
    void restoreShiftedAssignments(qint64 frameShift);

    std::shared_ptr<AudioRunGate> m_audioRunGate; // shared with the runs; made on first use
    // The page turns the newest reload moves, as (frame, page) pairs, kept here and not only in its
    // job: a change of the page list while the reload runs renumbers them as it does the frames.
    std::vector<std::pair<qint64, qint64>> m_reloadPairs;
    QList<AudioLoadCompletion> m_audioSettledCallbacks;

    // --- Frame rendering ---------------------------------------------------------------------
    // The preview's last picture and what it was drawn from: the preview asks on every change of
    // the editor, mostly for the very same frame.
    struct PreviewPicture {
        FrameValues frame;
        QSizeF size;
        QImage image;
    };
    std::optional<PreviewPicture> m_previewPicture;

    // --- Video export ------------------------------------------------------------------------
    struct ExportJob;
    // A positive duration and at least one page.
    bool hasSomethingToExport() const;
    // The running export; when the editor goes away it is told to stop, so that quitting during an
    // export neither waits for the whole movie nor leaves a thread touching a dead editor.
    struct RunningExport {
        std::shared_ptr<ExportJob> job;
        ~RunningExport();
    };
    // The writer's loop, on a background thread, working only from the job's copies.
    static void exportVideoFile(const QString &to, const std::shared_ptr<ExportJob> &job);
    void finishExport();
    std::shared_ptr<const platform::MovieEncoderSettings> m_exportEncoderSettings; // none: the defaults
    std::shared_ptr<const StretchHooks> m_exportWriterHooks; // none: the editor's own writer
    RunningExport m_runningExport;

    // --- Project files -----------------------------------------------------------------------
    struct PendingRestore; // project/ProjectRestore.h

    // Runs a save panel asked for this project: the project's own or the export's. A new project
    // or a load closes it, answered as cancelled, as it closes the colour panel: the name chosen in
    // it was chosen for the project being replaced. An answer already on its way by then (confirmed
    // just before the load) reaches the completion as a cancel too.
    void runProjectSavePanel(const platform::SavePanelRequest &request,
                             std::function<void(std::optional<QString>)> done);
    void closeProjectSavePanels();
    void saveProjectToFileSync(const QString &destURL);
    ProjectJSON makeProjectJSON() const;
    QString getAutoSavePath() const;
    // What a new project and a project load both start with: playback paused, the audio in
    // flight dropped, and the pages, the audio and the timeline emptied.
    void resetProjectContents();
    // Drops a restore still waiting for its audio: a later load or a new project replaces it.
    void dropPendingRestore();
    void restorePendingPageTurns(quint64 generation);
    // The restore runs when the next audio load or reload settles.
    void awaitAudioForPendingRestore(quint64 generation);

    int m_autoSaveRequestCount = 0;
    std::chrono::milliseconds m_autoSaveDelay{2000};
    // The page turns and playhead of a loaded project, kept until its audio has loaded.
    std::shared_ptr<PendingRestore> m_pendingRestore;
    quint64 m_projectGeneration = 0; // counts loads and new projects, so a late restore knows it is stale
    struct ProjectSavePanel {
        platform::SavePanelRequest request;
        std::weak_ptr<platform::Dialogs> dialogs; // the ones that showed it
    };
    std::vector<ProjectSavePanel> m_projectSavePanels; // one entry for each request not yet answered
    // The fill colour exactly as a project file gave it, while fillColor is still the colour made
    // from it (a QColor keeps 16 bits a channel; saving writes back what was read).
    std::optional<std::array<double, 3>> m_fillColorFromFile;
    QColor m_fillColorMadeFromFile;
};
