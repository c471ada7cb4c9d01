#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>
#include <span>
#include <vector>

// The arithmetic of the audio processing, as pure functions of their inputs: loudness, the verdict
// against the online-video target, gain and silence lengths, the frame shift of a reload and the
// waveform peaks. The state object's operations call them and publish the results.
namespace audio {

constexpr double kTargetLoudnessDB = -16.0;
constexpr double kSilenceFloorDB = -100.0; // the level given to digital silence
constexpr int kWaveformBarCount = 500;

// A silence or a boost that is not a finite, non-negative number (a hand-edited project file)
// counts as 0.
double nonNegativeOrZero(double value);

// RMS level in dB of full scale over every sample of every channel (planar, equal lengths); the
// floor value for silence; none without frames.
std::optional<double> loudnessDB(const std::vector<std::span<const float>> &channels);

// The level after the boost (per cent) by formula; a boost of 0 gives minus infinity.
double boostedLoudnessDB(double measuredDB, double volumeBoost);

struct LoudnessVerdict {
    QString text;
    QColor color;
};
// How a predicted level compares with the target; "Nincs audio" in gray without a level.
LoudnessVerdict loudnessVerdict(std::optional<double> boostedDB);

// The colours of the verdict, standing for the system's gray, red, orange, yellow and green.
QColor verdictGray();
QColor verdictRed();
QColor verdictOrange();
QColor verdictYellow();
QColor verdictGreen();

// The boost in per cent as the 32-bit gain applied to every sample.
float gainForBoost(double volumeBoost);

// Frames of a silence: seconds × rate rounded toward zero; none when that is not a frame count a
// buffer can hold (beyond 32 bits).
std::optional<qint64> silenceFrameCount(double seconds, double sampleRate);

// The frames a change of the start silence moves the music by: change × fps rounded to nearest,
// halves away from zero; 0 for a change that is not finite.
qint64 frameShiftForSilenceChange(double changeSeconds, int fps);

// The processed audio as the waveform sees it: startFrames of silence, the recording with the gain
// applied, endFrames of silence.
struct ProcessedLayout {
    qint64 startFrames = 0;
    qint64 audioFrames = 0;
    qint64 endFrames = 0;
    float gain = 1.0f;

    qint64 totalFrames() const { return startFrames + audioFrames + endFrames; }
};

// Peak magnitudes of channel 0 over `bars` equal stretches of the processed audio. With N the frame
// count over `bars` rounded down, bar b covers frames b·N up to b·N + N; the frames left over
// belong to no bar. A sample that is not a number never replaces a peak.
QList<float> waveformPeaks(const float *channel0, const ProcessedLayout &layout,
                           int bars = kWaveformBarCount);

} // namespace audio
