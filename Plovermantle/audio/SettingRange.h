#pragma once

#include <cmath>

// The range of an audio setting as the settings sheet offers it: its slider goes from lower to
// upper in equal steps. A value that comes from outside (a project file) is taken as that slider
// shows it: clamped into the range, and at the lower end when it is not a number at all.
namespace audio {

struct SettingRange {
    double lower = 0;
    double upper = 0;
    double step = 1;

    double clamp(double value) const {
        if (!std::isfinite(value) || value <= lower) // -0 is the lower end too
            return lower;
        return value < upper ? value : upper;
    }
};

// Seconds of silence before and after the music.
inline constexpr SettingRange kSilenceRange{0.0, 10.0, 0.5};
// Seconds of the fade between pages.
inline constexpr SettingRange kTransitionRange{0.0, 3.0, 0.1};
// Per cent of the recording's own level.
inline constexpr SettingRange kVolumeBoostRange{25.0, 1000.0, 25.0};

} // namespace audio
