#pragma once

#include "platform/AudioPlayer.h"

#include <functional>

namespace platform {

// A player that keeps time with a clock: the position runs with the clock while playing and stops
// at the duration. Tests drive it with a clock they set by hand; the real player keeps time by the
// same rule where no sound can be played.
class ClockAudioPlayer : public AudioPlayer {
public:
    using Clock = std::function<double()>; // seconds, never going back

    explicit ClockAudioPlayer(double duration, Clock clock = monotonicClock());

    double duration() const override { return m_duration; }
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override { return m_playing; }

    static Clock monotonicClock();

private:
    double clampTime(double seconds) const;

    double m_duration;
    Clock m_clock;
    bool m_playing = false;
    double m_base = 0.0;      // position when the clock was last read in
    double m_startedAt = 0.0; // clock reading at m_base
};

// A clock for tests: stands still until advanced.
class ManualClock {
public:
    ClockAudioPlayer::Clock clock() {
        return [this] { return m_now; };
    }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now = 0.0;
};

// Opens a WAV file in the player that sounds on the output device (SinkAudioPlayer), or gives none
// and an error text. Safe on any thread.
AudioPlayerPtr openAudioPlayer(const QString &path, QString *error);

} // namespace platform
