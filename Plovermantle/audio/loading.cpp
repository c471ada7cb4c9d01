#include "audio/AudioJob.h"

#include "audio/AudioAnalysis.h"
#include "audio/ProcessedAudio.h"
#include "platform/AudioDecoder.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"

namespace {
// How the processed audio failing to be written is described in the load's and reload's line.
const QString kProcessingError = QStringLiteral("Nem sikerült csendet hozzáadni (AudioProcessing, -1)");
} // namespace

void VideoEditorViewModel::setAudioURL(std::optional<QString> v) {
    if (m_processedAudioFile && v != m_processedAudioFile->path())
        m_processedAudioFile.reset();
    publish(m_audioURL, std::move(v));
}

std::shared_ptr<VideoEditorViewModel::AudioJob> VideoEditorViewModel::beginAudioJob(const QString &source,
                                                                                    bool isReload) {
    if (!m_audioRunGate)
        m_audioRunGate = std::make_shared<AudioRunGate>();
    auto job = std::make_shared<AudioJob>();
    {
        std::lock_guard guard(m_audioRunGate->growth);
        job->generation = ++m_audioRunGate->generation;
    }
    job->isReload = isReload;
    job->source = source;
    job->startSilence = audio::nonNegativeOrZero(m_startSilenceDuration);
    job->endSilence = audio::nonNegativeOrZero(m_endSilenceDuration);
    job->volumeBoost = audio::nonNegativeOrZero(m_volumeBoost);
    job->playerFactory = m_audioPlayerFactory;
    job->frames = m_frameManager;
    job->gate = m_audioRunGate;
    job->target = this;
    return job;
}

bool VideoEditorViewModel::isCurrentAudioRun(quint64 generation) const {
    return m_audioRunGate && m_audioRunGate->generation.load() == generation;
}

void VideoEditorViewModel::settleAudioRun(bool succeeded) {
    const QList<AudioLoadCompletion> callbacks = std::exchange(m_audioSettledCallbacks, {});
    for (const AudioLoadCompletion &callback : callbacks)
        callback(succeeded);
}

void VideoEditorViewModel::supersedeAudioLoads() {
    if (m_audioRunGate) {
        // Waits for a run that is growing the timeline right now, so that the caller's reset of
        // the timeline comes after it.
        std::lock_guard guard(m_audioRunGate->growth);
        ++m_audioRunGate->generation;
    }
    m_audioSettledCallbacks.clear();
    if (m_isLoadingAudio)
        setIsLoadingAudio(false);
}

void VideoEditorViewModel::loadAudio(const QString &from, AudioLoadCompletion onSettled) {
    setIsLoadingAudio(true);
    setLoadingProgress(0.0);
    setOriginalAudioURL(from);
    std::shared_ptr<const AudioJob> job = beginAudioJob(from, false);
    // A pending callback of a superseded run waits for this one instead: the audio settles later.
    if (onSettled)
        m_audioSettledCallbacks.append(std::move(onSettled));
    platform::runInBackground([job] { runAudioJob(job); });
}

void VideoEditorViewModel::runAudioJob(const std::shared_ptr<const AudioJob> &job) {
    using Step = std::function<void(VideoEditorViewModel &)>;
    auto post = [job](Step step) {
        platform::postToMain([job, step = std::move(step)] {
            VideoEditorViewModel *vm = job->target.data();
            if (vm && vm->isCurrentAudioRun(job->generation))
                step(*vm);
        });
    };
    auto fail = [&](const QString &error) {
        post([error, isReload = job->isReload](VideoEditorViewModel &vm) {
            vm.setIsLoadingAudio(false);
            platform::logLine((isReload ? QStringLiteral("[Audio] Hiba újratöltéskor: ")
                                        : QStringLiteral("[Audio] Hiba betöltéskor: ")) +
                              error);
            vm.settleAudioRun(false);
        });
    };
    // A superseded run stops where it stands: whatever it would post is dropped anyway.
    if (job->superseded())
        return;

    // The chosen file is decoded once, and each stretch of it goes to the measurement, the processed
    // file and the waveform in turn: the recording is never held whole.
    QStringList processingLines;
    audio::ProcessedRecording run =
        audio::processRecording(job->source, job->startSilence, job->endSilence, job->volumeBoost,
                                !job->isReload, &processingLines, [&job] { return job->superseded(); });
    const std::optional<double> level = run.level;
    QList<float> peaks = std::move(run.peaks);
    const std::optional<QString> processed = run.path;
    const bool wasDecoded = run.decoded;
    const bool outOfMemory = run.outOfMemory;
    const QString decodeError = run.decodeError;
    if (!wasDecoded && !job->superseded() && !job->isReload && !outOfMemory)
        platform::logLine(QStringLiteral("[Audio] Hangosság mérés hiba: ") + decodeError);
    // Owned from here on: a run that fails or is overtaken takes its file with it.
    const auto processedFile = processed ? std::make_shared<const audio::ProcessedAudioFile>(*processed)
                                         : std::shared_ptr<const audio::ProcessedAudioFile>();
    if (job->superseded())
        return;

    if (!job->isReload)
        post([level](VideoEditorViewModel &vm) {
            vm.setAudioLoudnessDB(level);
            if (level)
                platform::logLine(QStringLiteral("[Audio] Eredeti hangosság: ") +
                                  platform::formatFixed("%.1f", *level) + QStringLiteral(" dB RMS"));
        });

    platform::logLine(QStringLiteral("[Audio] Csend hozzáadása: ") +
                      platform::formatDouble(job->startSilence) + QStringLiteral("s elején, ") +
                      platform::formatDouble(job->endSilence) + QStringLiteral("s végén..."));
    if (!wasDecoded)
        processingLines.append(outOfMemory
                                   ? QStringLiteral("[Audio] Nem sikerült buffer létrehozása")
                                   : QStringLiteral("[Audio] Hiba a csend hozzáadásakor: ") + decodeError);
    // The processing's own lines follow the measurement's, which the main thread writes: they are
    // written from the main queue too, right after it (and also for a run that has been overtaken).
    platform::postToMain([lines = std::move(processingLines)] {
        for (const QString &line : lines)
            platform::logLine(line);
    });
    if (!processed) {
        fail(kProcessingError);
        return;
    }
    post([](VideoEditorViewModel &vm) { vm.setLoadingProgress(0.1); });

    QString playerError;
    platform::AudioPlayerPtr player =
        job->playerFactory ? job->playerFactory(*processed, &playerError) : nullptr;
    if (!player) {
        fail(playerError.isEmpty()
                 ? QStringLiteral("A lejátszó nem tudja megnyitni a fájlt: %1").arg(*processed)
                 : playerError);
        return;
    }
    const double duration = player->duration();
    // The player travels inside the step, so that it is released on the main thread.
    post([job, player = std::move(player), duration, processedFile](VideoEditorViewModel &vm) mutable {
        const QString path = processedFile->path();
        // The player it replaces falls silent, whoever else still holds it. Playback does not go
        // on with the new one: the editor pauses, or its tick would keep reading a stopped clock.
        if (vm.m_audioPlayer && vm.m_audioPlayer != player) {
            if (vm.m_isPlaying)
                vm.pause();
            else
                vm.m_audioPlayer->pause();
        }
        vm.setAudioPlayer(std::move(player));
        vm.setDuration(duration);
        vm.m_processedAudioFile = processedFile; // the one it replaces goes
        vm.setAudioURL(path);
        vm.setLoadingProgress(0.2);
        QString line =
            QStringLiteral("[Audio] Teljes időtartam csendekkel: ") + platform::formatDouble(duration);
        if (job->isReload)
            line += QStringLiteral("s");
        else
            line += QStringLiteral("s (eredeti + ") + platform::formatDouble(job->startSilence) +
                    QStringLiteral("s + ") + platform::formatDouble(job->endSilence) + QStringLiteral("s)");
        platform::logLine(line);
    });
    post([peaks = std::move(peaks)](VideoEditorViewModel &vm) mutable {
        vm.setWaveformData(std::move(peaks));
    });
    post([](VideoEditorViewModel &vm) { vm.setLoadingProgress(0.5); });

    {
        std::lock_guard guard(job->gate->growth);
        if (!job->superseded())
            job->frames->ensureFrameCount(duration, FPS);
    }
    post([](VideoEditorViewModel &vm) { vm.setLoadingProgress(0.7); });

    if (job->isReload && job->frameShift != 0 && !job->savedPairs.empty())
        post([job](VideoEditorViewModel &vm) { vm.restoreShiftedAssignments(job->frameShift); });

    post([job, duration](VideoEditorViewModel &vm) {
        vm.setLoadingProgress(1.0);
        vm.setIsLoadingAudio(false);
        // The silences the new file was built with, not the sliders' values by now.
        vm.m_previousStartSilence = job->startSilence;
        vm.m_previousEndSilence = job->endSilence;
        platform::logLine((job->isReload ? QStringLiteral("[Audio] Újratöltés kész: ")
                                         : QStringLiteral("[Audio] Betöltés kész: ")) +
                          platform::formatDouble(duration) + QStringLiteral(" mp, frame-ek száma: ") +
                          QString::number(vm.m_frameManager->getFrameCount()));
        if (!job->isReload)
            vm.scheduleAutoSave();
        vm.settleAudioRun(true);
    });
}
