// The playback clock: plays the processed audio, keeps currentTime following the player with a
// 0.05 s tick, and moves the playhead on request. stop() returns to where the current run of
// playback began (lastStartPlayPosition); wasPaused tells play() whether it resumes or starts fresh.
#include "model/VideoEditorViewModel.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace {
constexpr auto kPlaybackTick = std::chrono::milliseconds(50);

bool isPageIndex(std::optional<qint64> index, qsizetype pageCount) {
    return index && *index >= 0 && *index < pageCount;
}
} // namespace

double VideoEditorViewModel::timeForFrame(qint64 frame) {
    double time = double(frame) / double(FPS);
    // One step up is always enough in practice; the bound only guards the loop.
    for (int step = 0; step < 4 && std::floor(time * double(FPS)) < double(frame); ++step)
        time = std::nextafter(time, std::numeric_limits<double>::infinity());
    return time;
}

void VideoEditorViewModel::togglePlayback() {
    if (m_isPlaying)
        pause();
    else
        play();
}

void VideoEditorViewModel::play() {
    if (!m_audioPlayer)
        return;
    if (!m_isPlaying && !m_wasPaused)
        m_lastStartPlayPosition = m_currentTime;
    m_wasPaused = false;

    const platform::AudioPlayerPtr player = m_audioPlayer;
    player->setCurrentTime(m_currentTime);
    player->play();
    setIsPlaying(true);

    invalidatePlaybackTimer();
    // Owned by this object (and its child), so the tick dies with it; it keeps its own reference to
    // the player it started, which a new audio load may replace meanwhile.
    m_playbackTimer = std::make_unique<QTimer>(this);
    m_playbackTimer->setInterval(kPlaybackTick);
    m_playbackTimer->setTimerType(Qt::PreciseTimer);
    connect(m_playbackTimer.get(), &QTimer::timeout, this, [this, player] { playbackTick(player); });
    m_playbackTimer->start();
}

void VideoEditorViewModel::playbackTick(const platform::AudioPlayerPtr &player) {
    const double time = player->currentTime();
    setCurrentTime(std::isfinite(time) ? time : m_currentTime);
    if (m_isRecording)
        updateAssignmentForCurrentTime();
    updateSelectedImageForCurrentTime();
}

void VideoEditorViewModel::invalidatePlaybackTimer() {
    if (!m_playbackTimer)
        return;
    m_playbackTimer->stop();
    // A view reacting to the tick's notification may pause from inside the tick: the timer must
    // outlive its own timeout signal, so it goes at the next turn of the event loop.
    m_playbackTimer.release()->deleteLater();
}

void VideoEditorViewModel::pause() {
    if (m_audioPlayer)
        m_audioPlayer->pause();
    setIsPlaying(false);
    m_wasPaused = true;
    invalidatePlaybackTimer();
}

void VideoEditorViewModel::stop() {
    if (m_isRecording) {
        setIsRecording(false);
        scheduleAutoSave();
    }
    pause();
    m_wasPaused = false;
    seekTo(m_lastStartPlayPosition);
}

void VideoEditorViewModel::seekTo(double time) {
    if (!std::isfinite(time))
        return;
    const qint64 oldFrame = frameIndexForTime(m_currentTime);
    const double upper = std::isfinite(m_duration) ? m_duration : 0.0;
    setCurrentTime(std::max(std::min(time, upper), 0.0));
    if (m_audioPlayer)
        m_audioPlayer->setCurrentTime(m_currentTime);
    const qint64 newFrame = frameIndexForTime(m_currentTime);
    if (!m_isPlaying) {
        m_lastStartPlayPosition = m_currentTime;
        m_wasPaused = false;
    }
    if (m_isRecording)
        paintFramesPassedBySeek(oldFrame, newFrame);

    if (const FramePtr frame = m_frameManager->getFrame(newFrame)) {
        const std::optional<qint64> page = frame->assignedImageIndex();
        if (isPageIndex(page, m_images.size()))
            setSelectedImageIndex(page);
    }
}
