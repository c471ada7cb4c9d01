/*
 * Reloads the original audio after the start or end silence has changed, and moves the page
 * assignments along with the music. The first half works out the shift in frames, saves each
 * assigned frame with its page index, stops playback and hands the job to a background run. The
 * saved pairs wait in m_reloadPairs until restoreShiftedAssignments takes them out and writes each
 * page at its old frame plus the shift.
 */
#include "audio/AudioJob.h"

#include "audio/AudioAnalysis.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"

namespace {
const QString kArrow = QStringLiteral(" \u2192 ");
}

void VideoEditorViewModel::reloadAudioWithNewSilence() {
    if (!m_originalAudioURL) {
        platform::logLine(QStringLiteral("[Audio] Nincs eredeti audio URL az újratöltéshez"));
        return;
    }
    platform::logLine(QStringLiteral("[Audio] Újratöltés új csend értékekkel..."));

    const std::shared_ptr<AudioJob> job = beginAudioJob(*m_originalAudioURL, true);
    // New minus previous: a longer start silence gives a positive change and moves the music
    // later. Only this change feeds frameShift, since silence after the end moves no note.
    const double startChange = job->startSilence - m_previousStartSilence;
    const double endChange = job->endSilence - m_previousEndSilence;
    job->frameShift = audio::frameShiftForSilenceChange(startChange, FPS);
    platform::logLine(QStringLiteral("[Audio] Kezdő csend változás: ") + platform::formatDouble(startChange) +
                      QStringLiteral("s (") + QString::number(job->frameShift) + QStringLiteral(" frame)"));
    platform::logLine(QStringLiteral("[Audio] Vég csend változás: ") + platform::formatDouble(endChange) +
                      QStringLiteral("s"));

    if (job->frameShift != 0) {
        const std::vector<FrameValues> frames = m_frameManager->snapshot();
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].assignedImageIndex)
                job->savedPairs.emplace_back(qint64(i), *frames[i].assignedImageIndex);
        platform::logLine(QStringLiteral("[Audio] ") + QString::number(job->savedPairs.size()) +
                          QStringLiteral(" hozzárendelés mentve"));
    }
    // Set even when the shift is 0, so that pairs left from an earlier reload are not restored
    // with this one.
    m_reloadPairs = job->savedPairs;

    pause();
    setCurrentTime(0.0);
    setIsLoadingAudio(true);
    setLoadingProgress(0.0);
    // The shift and the pairs must be in the job by now: the run gets it as const, and the
    // lambda's copy of the pointer keeps it alive.
    std::shared_ptr<const AudioJob> run = job;
    platform::runInBackground([run] { runAudioJob(run); });
}

void VideoEditorViewModel::restoreShiftedAssignments(qint64 frameShift) {
    // Emptying the member while reading it means a second call finds no pairs to apply.
    const std::vector<std::pair<qint64, qint64>> pairs = std::exchange(m_reloadPairs, {});
    platform::logLine(QStringLiteral("[Audio] Frame hozzárendelések eltolása ") +
                      QString::number(frameShift) + QStringLiteral(" frame-mel..."));
    const qint64 frameCount = m_frameManager->getFrameCount();
    qint64 restored = 0;
    for (const auto &[frame, page] : pairs) {
        const qint64 target = frame + frameShift;
        // With a shift of -15, frame 10 would land on -5 and is dropped, while frame 40 moves to
        // 25.
        if (target < 0 || target >= frameCount) {
            platform::logLine(QStringLiteral("[Audio] SKIP: Frame ") + QString::number(frame) + kArrow +
                              QString::number(target) + QStringLiteral(" (érvénytelen)"));
            continue;
        }
        if (page < 0)
            continue;
        const FramePtr targetFrame = m_frameManager->getFrame(target);
        if (!targetFrame)
            continue;
        if (page >= m_images.size()) {
            // A number past the list stands for a page still to come (the score imported again after
            // the list was emptied): it moves with the music like any page turn, and shows the fill
            // colour until its page arrives.
            targetFrame->update([page](FrameValues &values) {
                // Picture and index change under one lock, so no reader sees the old picture with
                // the new index.
                values.bgImage.reset();
                values.assignedImageIndex = page;
            });
            m_framesMayNamePastTheList = true;
        } else {
            const PageImagePtr &image = m_images[page].image;
            targetFrame->assignPage(image, computePlacement(image), page);
        }
        if (++restored <= 5)
            platform::logLine(QStringLiteral("[Audio] Frame ") + QString::number(frame) + kArrow +
                              QString::number(target) + QStringLiteral(", kép #") + QString::number(page));
    }
    platform::logLine(QStringLiteral("[Audio] ") + QString::number(restored) + QStringLiteral("/") +
                      QString::number(pairs.size()) + QStringLiteral(" hozzárendelés visszaállítva"));
    emit objectWillChange();
}
