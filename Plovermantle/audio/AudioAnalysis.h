#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <functional>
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

// The same level measured while the samples come a stretch at a time. Each channel's squares are
// summed in frame order and the channels' sums are then added in channel order, so the figure
// does not depend on how the recording was cut into stretches.
class LoudnessMeter {
public:
    explicit LoudnessMeter(int channels);
    void add(const float *const *channels, qint64 frames);
    std::optional<double> loudnessDB() const;

private:
    std::vector<double> m_sums;
    qint64 m_frames = 0;
};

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

// The same bars made while the recording comes a stretch at a time, before its length is known: the
// peaks of channel 0 with the gain applied are kept per block of kFrames frames, and once the
// length is known each bar takes the blocks that lie wholly inside it; the few frames where it
// begins or ends amid a block are read back, as the processed file holds them.
class WaveformBlocks {
public:
    static constexpr qint64 kFrames = 512;

    explicit WaveformBlocks(float gain);
    void add(const float *channel0, qint64 frames);
    qint64 frames() const { return m_frames; }
    // Recording frames [from, from + count) of channel 0 with the gain applied, written to out.
    using Reader = std::function<bool(qint64 from, qint64 count, float *out)>;
    // The bars of the layout (its recording is what was added); frames the reader cannot give count
    // as silence.
    QList<float> peaks(const ProcessedLayout &layout, const Reader &read, int bars = kWaveformBarCount) const;

private:
    float m_gain;
    qint64 m_frames = 0;
    std::vector<float> m_blocks; // every whole block's peak
    float m_open = 0.0f;         // the peak of the block being filled
};

} // namespace audio
