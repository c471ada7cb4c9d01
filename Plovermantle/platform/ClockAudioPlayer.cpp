/*
 * Works out the position on demand, as a stored base plus the clock time since the last play or
 * seek, so nothing has to tick while playing.
 */
#include "platform/ClockAudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform {

ClockAudioPlayer::ClockAudioPlayer(double duration, Clock clock)
    : m_duration(std::isfinite(duration) && duration > 0 ? duration : 0.0), m_clock(std::move(clock)) {}

ClockAudioPlayer::Clock ClockAudioPlayer::monotonicClock() {
    return [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double>(now).count();
    };
}

double ClockAudioPlayer::clampTime(double seconds) const {
    // Infinity gives the start, not the end; NaN would pass through std::clamp.
    if (!std::isfinite(seconds))
        return 0.0;
    return std::clamp(seconds, 0.0, m_duration);
}

double ClockAudioPlayer::currentTime() const {
    if (!m_playing)
        return m_base;
    // Base 10, started at 100, clock now 103: position 13.
    return clampTime(m_base + (m_clock() - m_startedAt));
}

void ClockAudioPlayer::setCurrentTime(double seconds) {
    m_base = clampTime(seconds);
    m_startedAt = m_clock();
}

void ClockAudioPlayer::play() {
    // Restarting the count here would lose the time played since m_startedAt.
    if (m_playing)
        return;
    m_startedAt = m_clock();
    m_playing = true;
}

void ClockAudioPlayer::pause() {
    if (!m_playing)
        return;
    // Must come before the flag is cleared: once stopped, currentTime() returns the old m_base.
    m_base = currentTime();
    m_playing = false;
}

} // namespace platform
