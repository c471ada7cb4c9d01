// The export: the request (save panel, overlay), the writer loop on a background thread, its
// outcome on the main thread, and the adding of the audio track.
//
// Threads: the request and every outcome step run on the main thread; the writer loop runs on a
// pool thread and waits there while the stretch scheduler's encoders render and encode the movie
// on threads of their own, reporting the frames that reach the file. The encoders work only from
// the job, a copy of everything the movie is made of taken when the request was confirmed (the
// frames' pages, places and fill colours, the canvas, the rates, the fade, the encoder's settings
// and the processed recording), so that whatever the window does meanwhile (a new project, a load,
// a deleted page, a recording, another colour or format) the movie is the one that was confirmed.
// The loop reaches the editor only through posts that check it still exists. When the editor goes
// away, the job's cancel flag stops the loop and the encoders at once. The sound track is encoded
// meanwhile on a thread of the job's own: the loop waits for it, so it must never queue on the pool
// behind the loop itself.
//
// Files: the movie is written beside the chosen file (beside the file it leads to, when it is a
// link) and renamed over it only when it is whole; until then, and after any failure or cancel, the
// file that was there stays as it was. Every file the export writes on the way is one it made itself,
// under a name of its own: it removes those and nothing else.

#include "model/VideoEditorViewModel.h"

#include "audio/ProcessedAudio.h"
#include "model/TimelineCopy.h"
#include "platform/AudioMuxer.h"
#include "platform/Dispatch.h"
#include "platform/FileReplace.h"
#include "platform/Log.h"
#include "platform/MediaError.h"
#include "platform/MovieEncoderSettings.h"
#include "platform/SafeFile.h"
#include "render/ExportProgress.h"
#include "render/ExportRecipes.h"
#include "render/StretchScheduler.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

using platform::logLine;
using platform::MediaError;

struct VideoEditorViewModel::ExportJob {
    QString output;
    ExportRenderSettings settings;
    // The processed audio of the project the export was asked for: a project loaded meanwhile
    // cannot lend the movie its sound.
    std::optional<QString> audioURL;
    // Held while the export runs, so that a reload or a new project meanwhile does not remove the
    // file it reads.
    std::shared_ptr<const audio::ProcessedAudioFile> audioFile;
    // The timeline as it was confirmed, its pages shared with the editor.
    std::shared_ptr<const TimelineCopy> frames;
    platform::MovieEncoderSettings encoder;
    std::shared_ptr<const StretchHooks> writerHooks;
    QPointer<VideoEditorViewModel> editor;
    std::atomic<bool> cancel{false};
    // The movie's AAC track, encoded on a thread of its own while the frames are written (adding
    // it then only copies); set when that thread has been joined.
    std::thread audioEncoding;
    std::shared_ptr<const platform::EncodedAudio> encodedAudio;
    // The new movie is written beside the output and put in its place in one rename once it is
    // whole: until then the movie already at the output stays as it was. Empty once moved or
    // removed; a job that ends any other way takes its partial file with it.
    QString partial;

    ~ExportJob() {
        cancel = true;
        joinAudioEncoding();
        discardPartial();
    }
    void joinAudioEncoding() {
        if (audioEncoding.joinable())
            audioEncoding.join();
    }
    void discardPartial() {
        if (!partial.isEmpty())
            QFile::remove(std::exchange(partial, QString()));
    }
    // The finished movie at the output; false, with the system's reason, when it cannot be put
    // there (the replace has then removed the partial file).
    bool movePartialIntoPlace(MediaError *error) {
        const bool moved = platform::replaceFile(partial, output, error);
        partial.clear();
        return moved;
    }
};

VideoEditorViewModel::RunningExport::~RunningExport() {
    if (job)
        job->cancel = true;
}

namespace {

// One export at a time: a request while one runs is refused.
const QString kRefusedWhileExporting = QStringLiteral("[Export] Már fut egy export, az új kérés elutasítva");
// The project emptied (a new project, another project loaded) while the panel was open.
const QString kRefusedNothingToExport = QStringLiteral("[Export] Nincs mit exportálni, a kérés elutasítva");
const QString kRule = QString(40, QLatin1Char('='));

// A step for the editor on the main thread, dropped when the editor is gone.
void postToEditor(const QPointer<VideoEditorViewModel> &editor,
                  std::function<void(VideoEditorViewModel &)> step) {
    platform::postToMain([editor, step = std::move(step)] {
        if (editor)
            step(*editor);
    });
}

void showAlert(VideoEditorViewModel &editor, const QString &title, const QString &text,
               platform::AlertStyle style) {
    editor.dialogs().runAlert({title, text, style, {QStringLiteral("OK")}});
}

QString statusNumber(const StretchScheduler &writer) {
    return QString::number(int(writer.status()));
}

// What a writer that refuses to start says, in the words the platform it replaces has for it in
// Hungarian.
MediaError startWritingError() {
    return MediaError::make(QStringLiteral("ExportError"), -1,
                            QStringLiteral("A művelet nem hajtható végre. (ExportError hiba: -1.)"));
}

// What an export that wrote not one frame says.
MediaError noFramesError() {
    return MediaError::make(QStringLiteral("ExportError"), -2,
                            QStringLiteral("A videóba egyetlen frame sem került, ezért nem jött létre fájl."),
                            QStringLiteral("egyetlen frame sem íródott ki"));
}

} // namespace

// Audio to give the movie its length and a page to show: checked when the button is pressed and
// again when the panel is confirmed, as the project may have changed under the open panel.
bool VideoEditorViewModel::hasSomethingToExport() const {
    return duration() > 0 && !images().isEmpty();
}

void VideoEditorViewModel::exportVideo() {
    if (isExporting()) {
        logLine(kRefusedWhileExporting);
        return;
    }
    if (!hasSomethingToExport())
        return;

    platform::SavePanelRequest request;
    request.title = QStringLiteral("Videó exportálása");
    request.proposedName = QStringLiteral("video.mov");
    request.types = {{QStringLiteral("QuickTime-videó"), {QStringLiteral("mov")}},
                     {QStringLiteral("MPEG-4-videó"), {QStringLiteral("mp4")}}};
    request.canCreateDirectories = true;
    request.message = QStringLiteral("Videó fájl mentése (MOV/MP4)");

    QPointer<VideoEditorViewModel> self(this);
    runProjectSavePanel(request, [self](std::optional<QString> chosen) {
        if (!chosen || chosen->isEmpty() || !self)
            return;
        VideoEditorViewModel &editor = *self;
        // A second panel may have been confirmed meanwhile.
        if (editor.isExporting()) {
            logLine(kRefusedWhileExporting);
            return;
        }
        if (!editor.hasSomethingToExport()) {
            logLine(kRefusedNothingToExport);
            return;
        }
        editor.setIsSavingProject(true);
        editor.setSavingProgress(0.0);
        editor.setSavingProgressText(QStringLiteral("0%\nIndítás..."));

        auto job = std::make_shared<ExportJob>();
        job->output = *chosen;
        job->settings = ExportRenderSettings::from(editor);
        job->audioURL = editor.audioURL();
        job->audioFile = editor.m_processedAudioFile;
        job->frames = std::make_shared<const TimelineCopy>(*editor.getFrameManager());
        job->encoder = editor.exportEncoderSettings();
        job->writerHooks = editor.m_exportWriterHooks;
        job->editor = self;
        editor.m_runningExport.job = job;
        platform::runInBackground([job] { exportVideoFile(job->output, job); });
    });
}

void VideoEditorViewModel::setExportEncoderSettings(const platform::MovieEncoderSettings &settings) {
    m_exportEncoderSettings = std::make_shared<const platform::MovieEncoderSettings>(settings);
}

void VideoEditorViewModel::setExportWriterHooks(std::shared_ptr<const StretchHooks> hooks) {
    m_exportWriterHooks = std::move(hooks);
}

const platform::MovieEncoderSettings &VideoEditorViewModel::exportEncoderSettings() const {
    static const platform::MovieEncoderSettings defaults;
    return m_exportEncoderSettings ? *m_exportEncoderSettings : defaults;
}

void VideoEditorViewModel::finishExport() {
    m_runningExport.job.reset();
    setIsSavingProject(false);
}

void VideoEditorViewModel::exportVideoFile(const QString &to, const std::shared_ptr<ExportJob> &job) {
    const int fps = job->settings.exportFPS;
    const QSize size = job->settings.size;
    const qint64 total = outputFrameCountFor(job->frames->frameCount(), fps);

    logLine(kRule);
    logLine(QStringLiteral("[Export] VIDEÓ EXPORT KEZDÉS"));
    logLine(QStringLiteral("[Export] Célfile: ") + to);
    logLine(QStringLiteral("[Export] Frame count: ") + QString::number(total));
    logLine(QStringLiteral("[Export] FPS: ") + QString::number(fps));
    logLine(kRule);

    // The failure outcome: the writer could not be made or could not start.
    auto failed = [&](const MediaError &error) {
        job->discardPartial();
        logLine(QStringLiteral("[Export] EXCEPTION: ") + error.fullDescription);
        postToEditor(job->editor, [error](VideoEditorViewModel &editor) {
            editor.setSavingProgress(0);
            editor.setSavingProgressText(QString());
            editor.m_runningExport.job.reset();
            editor.setIsSavingProject(false);
            showAlert(editor, QStringLiteral("Export hiba"), error.localizedDescription,
                      platform::AlertStyle::critical);
        });
    };

    logLine(QStringLiteral("[Export] Writer létrehozása..."));
    // Beside the file the output leads to (so that the rename that puts it in place is one step),
    // made for this export alone: neither an earlier movie nor a second editor's export is touched.
    QString partialError;
    job->partial = platform::SafeFile::createPartialBeside(to, &partialError);
    if (job->partial.isEmpty()) {
        failed(MediaError::make(QStringLiteral("FileCreate"), -1,
                                QStringLiteral("A videófájl nem hozható létre: ") + partialError, to));
        return;
    }
    StretchScheduler::Settings settings;
    settings.size = size;
    settings.fps = fps;
    settings.frameCount = total;
    settings.encoder = job->encoder;
    settings.hooks = job->writerHooks;
    // The encoders read the job's copies only; the job outlives the writer.
    const TimelineCopy *frames = job->frames.get();
    const ExportRenderSettings render = job->settings;
    auto recipes = [frames, render](qint64 frame) { return outputFrameRecipe(*frames, render, frame); };
    MediaError createError;
    std::unique_ptr<StretchScheduler> writer =
        StretchScheduler::create(job->partial, settings, recipes, &createError);
    if (!writer) {
        failed(createError);
        return;
    }
    logLine(QStringLiteral("[Export] Video track OK"));
    logLine(QStringLiteral("[Export] Writer startWriting..."));
    if (!writer->startWriting()) {
        const auto error = writer->error();
        logLine(QStringLiteral("[Export] FATAL: startWriting() failed! Error: ") +
                (error ? error->localizedDescription : QStringLiteral("nil")));
        writer.reset();
        failed(startWritingError());
        return;
    }
    logLine(QStringLiteral("[Export] Writer startWriting OK, status: ") + statusNumber(*writer));
    logLine(QStringLiteral("[Export] Writer session started, status: ") + statusNumber(*writer));
    if (const auto error = writer->error())
        logLine(QStringLiteral("[Export] Writer error after session: ") + error->localizedDescription);

    if (job->audioURL && total > 0) {
        const double seconds = double(total) / fps;
        ExportJob *encoding = job.get(); // joined before the job ends
        job->audioEncoding = platform::runOnOwnThread([encoding, seconds] {
            MediaError ignored; // adding the track reports it, after encoding again
            encoding->encodedAudio =
                platform::encodeAudioAsAac(*encoding->audioURL, seconds, &ignored, &encoding->cancel);
        });
    }
    // A cancelled export leaves nothing of its own behind, and the output as it was.
    auto abandon = [&] {
        writer->cancelWriting();
        writer.reset();
        job->joinAudioEncoding();
        job->discardPartial();
    };

    logLine(QStringLiteral("[Export] Frame loop kezdés, total: ") + QString::number(total));
    // The bar follows the frames in the file, not the frames handed out: it reaches its last
    // share only when the encoders are done.
    qint64 reported = 0;
    writer->writeAll(
        [&](qint64 done) {
            if (const auto report = exportProgressReportBetween(reported, done, total)) {
                postToEditor(job->editor, [report = *report](VideoEditorViewModel &editor) {
                    editor.setSavingProgress(report.savingProgress);
                    editor.setSavingProgressText(report.savingProgressText);
                });
                logLine(report->logLine);
            }
            reported = done;
        },
        job->cancel);
    if (job->cancel) {
        abandon();
        return;
    }

    logLine(QStringLiteral("[Export] Frame írás kész!"));
    if (const auto finishing = exportFinishingReport(writer->framesDone(), total);
        finishing && writer->status() == StretchScheduler::Status::writing) {
        logLine(finishing->logLine);
        postToEditor(job->editor, [report = *finishing](VideoEditorViewModel &editor) {
            editor.setSavingProgress(report.savingProgress);
            editor.setSavingProgressText(report.savingProgressText);
        });
    }
    writer->finishWriting();
    job->joinAudioEncoding(); // a cancel stops the encoding too
    if (job->cancel) {
        abandon();
        return;
    }

    StretchScheduler::Status status = writer->status();
    std::optional<MediaError> error = writer->error();
    const qint64 written = writer->framesWritten();
    logLine(kRule);
    logLine(QStringLiteral("[Export] KÉSZ! Status: ") + QString::number(int(status)));
    if (error)
        logLine(QStringLiteral("[Export] Error: ") + error->fullDescription);
    logLine(kRule);
    // A file with no picture in it is no movie, though the writer finished it without complaint
    // (a timeline of no frames): a failure, not a success.
    if (status == StretchScheduler::Status::completed && written == 0) {
        status = StretchScheduler::Status::failed;
        error = noFramesError();
        logLine(QStringLiteral("[Export] Error: ") + error->fullDescription);
    }
    writer.reset();

    // A movie without sound is whole once written: it takes the output's place right here.
    std::optional<MediaError> replaceError;
    if (status != StretchScheduler::Status::completed)
        job->discardPartial();
    else if (!job->audioURL) {
        MediaError moveError;
        if (!job->movePartialIntoPlace(&moveError)) {
            logLine(QStringLiteral("[Export] Fájl csere hiba: ") + moveError.localizedDescription);
            replaceError = moveError;
        }
    }

    postToEditor(job->editor, [job, status, error, replaceError, written](VideoEditorViewModel &editor) {
        editor.setSavingProgress(1.0);
        editor.setSavingProgressText(QStringLiteral("100%\nKész!"));
        const QString &path = job->output;
        if (status != StretchScheduler::Status::completed || replaceError) {
            editor.finishExport();
            const std::optional<MediaError> &shown = replaceError ? replaceError : error;
            showAlert(editor, QStringLiteral("Export hiba"),
                      shown ? shown->localizedDescription : QStringLiteral("Ismeretlen hiba"),
                      platform::AlertStyle::critical);
            return;
        }
        if (!job->audioURL) {
            editor.finishExport();
            showAlert(editor, QStringLiteral("Export kész!"),
                      QString::number(written) + QStringLiteral(" frame exportálva:\n") + path,
                      platform::AlertStyle::informational);
            return;
        }
        logLine(QStringLiteral("[Export] Video kész, audio hozzáadása..."));
        editor.setSavingProgressText(QStringLiteral("Video kész, audio hozzáadása..."));
        QPointer<VideoEditorViewModel> self(&editor);
        // The track is added to the partial movie; the movie then takes the output's place, with
        // its sound or, when that could not be added, without it, as the alert says. A cancelled
        // export (the editor is gone) puts nothing in place.
        editor.addAudioToVideo(job->partial, *job->audioURL, [self, job, written](bool added) {
            if (job->cancel) {
                job->discardPartial();
                return;
            }
            MediaError moveError;
            if (!job->movePartialIntoPlace(&moveError)) {
                logLine(QStringLiteral("[Export] Fájl csere hiba: ") + moveError.localizedDescription);
                postToEditor(self, [moveError](VideoEditorViewModel &editor) {
                    editor.finishExport();
                    showAlert(editor, QStringLiteral("Export hiba"), moveError.localizedDescription,
                              platform::AlertStyle::critical);
                });
                return;
            }
            const QString &path = job->output;
            postToEditor(self, [added, path, written](VideoEditorViewModel &editor) {
                editor.finishExport();
                if (added)
                    showAlert(editor, QStringLiteral("Export kész audio-val!"),
                              QString::number(written) + QStringLiteral(" frame + audio exportálva:\n") +
                                  path,
                              platform::AlertStyle::informational);
                else
                    showAlert(editor, QStringLiteral("Video OK, audio hiba!"),
                              QStringLiteral("A video exportálva, de az audio hozzáadása sikertelen:\n") +
                                  path,
                              platform::AlertStyle::warning);
            });
        });
    });
}

void VideoEditorViewModel::addAudioToVideo(const QString &videoURL, const QString &audioURL,
                                           std::function<void(bool)> completion) {
    using platform::AudioMuxer;
    AudioMuxer::OpenFailure failure = AudioMuxer::OpenFailure::none;
    MediaError error;
    std::shared_ptr<AudioMuxer> muxer = AudioMuxer::open(videoURL, audioURL, &failure, &error);
    if (!muxer) {
        if (failure == AudioMuxer::OpenFailure::audioTrack)
            logLine(QStringLiteral("[Audio] Audio track hiba"));
        else if (failure == AudioMuxer::OpenFailure::insert)
            logLine(QStringLiteral("[Audio] Insert error: ") + error.localizedDescription);
        else
            logLine(QStringLiteral("[Audio] Video track hiba"));
        completion(false);
        return;
    }

    // The movie with its sound goes to a file this call makes for itself beside the movie: a file
    // the user keeps there, or the one of another editor's export into the same folder, is never
    // written, replaced or removed.
    QString createError;
    const QString temp = platform::SafeFile::createPartialBeside(videoURL, &createError,
                                                                 QStringLiteral("temp_with_audio.mov"));
    if (temp.isEmpty() || !muxer->prepareOutput(temp, &error)) {
        if (!temp.isEmpty())
            QFile::remove(temp);
        logLine(QStringLiteral("[Audio] Export session létrehozás hiba"));
        completion(false);
        return;
    }

    // A running export lends its cancel flag (quitting stops the muxing too) and the track it has
    // encoded meanwhile, when that is the audio asked for.
    std::shared_ptr<ExportJob> job = m_runningExport.job;
    std::shared_ptr<const platform::EncodedAudio> encoded;
    if (job && job->audioURL == audioURL)
        encoded = job->encodedAudio;
    logLine(QStringLiteral("[Audio] Export session start..."));
    platform::runInBackground([muxer, job, encoded, temp, videoURL, completion = std::move(completion)] {
        MediaError runError;
        const bool ran = muxer->run(&runError, job ? &job->cancel : nullptr, encoded);
        muxer->closeOutput();
        if (!ran) {
            QFile::remove(temp); // what a failed or cancelled run wrote is no movie
            logLine(QStringLiteral("[Audio] Export hiba: ") + (runError.localizedDescription.isEmpty()
                                                                   ? QStringLiteral("unknown")
                                                                   : runError.localizedDescription));
            completion(false);
            return;
        }
        logLine(QStringLiteral("[Audio] Export kész, fájl csere..."));
        MediaError replaceError;
        // One rename over the old movie: the output holds either movie, never neither.
        if (!platform::replaceFile(temp, videoURL, &replaceError)) { // it removed temp
            logLine(QStringLiteral("[Audio] Fájl csere hiba: ") + replaceError.localizedDescription);
            completion(false);
            return;
        }
        logLine(QStringLiteral("[Audio] Audio hozzáadva!"));
        completion(true);
    });
}
