/*
 * Turns samples and settings into levels, a verdict, a gain, silence lengths and waveform bars.
 * LoudnessMeter and WaveformBlocks gather running state as stretches arrive in recording order;
 * loudnessDB() and peaks() then read that state without changing it. Boosts and silence lengths
 * pass through nonNegativeOrZero() first, so the formulas work on finite, non-negative numbers.
 * waveformPeaks() makes its bars from a recording held whole.
 */
#include "audio/AudioAnalysis.h"

#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace audio {

double nonNegativeOrZero(double value) {
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

// Measures the whole recording as one stretch. The channels must be equally long, since the first
// one's length is used for all of them.
std::optional<double> loudnessDB(const std::vector<std::span<const float>> &channels) {
    LoudnessMeter meter(int(channels.size()));
    std::vector<const float *> pointers;
    for (const std::span<const float> channel : channels)
        pointers.push_back(channel.data());
    meter.add(pointers.data(), channels.empty() ? 0 : qint64(channels.front().size()));
    return meter.loudnessDB();
}

LoudnessMeter::LoudnessMeter(int channels)
    : m_sums(size_t(std::max(channels, 0)), 0.0) {}

void LoudnessMeter::add(const float *const *channels, qint64 frames) {
    if (frames <= 0)
        return;
    size_t c = 0;
    // Two channels side by side: their sums do not wait on each other, and each keeps its order.
    for (; c + 1 < m_sums.size(); c += 2) {
        double first = m_sums[c], second = m_sums[c + 1];
        const float *a = channels[c], *b = channels[c + 1];
        for (qint64 i = 0; i < frames; ++i) {
            const double x = double(a[i]), y = double(b[i]);
            first += x * x;
            second += y * y;
        }
        m_sums[c] = first;
        m_sums[c + 1] = second;
    }
    for (; c < m_sums.size(); ++c) {
        double sum = m_sums[c];
        const float *a = channels[c];
        for (qint64 i = 0; i < frames; ++i) {
            const double x = double(a[i]);
            sum += x * x;
        }
        m_sums[c] = sum;
    }
    m_frames += frames;
}

std::optional<double> LoudnessMeter::loudnessDB() const {
    if (m_frames == 0 || m_sums.empty())
        return std::nullopt;
    double sum = 0.0;
    for (const double channel : m_sums)
        sum += channel;
    // Dividing by frames times channels averages over all samples together: one channel constantly
    // at 0.5 beside a silent one gives sqrt(0.25 / 2), about 0.354, or -9 dB.
    const double rms = std::sqrt(sum / double(m_frames * qint64(m_sums.size())));
    return rms > 0 ? 20.0 * std::log10(rms) : kSilenceFloorDB;
}

// A boost of 200 adds about 6 dB, one of 50 takes about 6 dB away, and 100 leaves the level as
// measured.
double boostedLoudnessDB(double measuredDB, double volumeBoost) {
    return measuredDB + 20.0 * std::log10(nonNegativeOrZero(volumeBoost) / 100.0);
}

QColor verdictGray() {
    return QColor(142, 142, 147);
}
QColor verdictRed() {
    return QColor(255, 59, 48);
}
QColor verdictOrange() {
    return QColor(255, 149, 0);
}
QColor verdictYellow() {
    return QColor(255, 204, 0);
}
QColor verdictGreen() {
    return QColor(52, 199, 89);
}

// The band is picked from the unrounded distance to the target. A level of -20 lies 4 below -16
// and comes out yellow; exactly -2 and exactly +3 still count as good. Minus infinity, from a
// boost of 0, falls in the first band.
LoudnessVerdict loudnessVerdict(std::optional<double> boostedDB) {
    if (!boostedDB)
        return {QStringLiteral("Nincs audio"), verdictGray()};
    const double d = *boostedDB - kTargetLoudnessDB;
    QString words;
    QColor color;
    // The comparisons fail for a distance that is not a number, which lands in the last band.
    if (d < -12) {
        words = QStringLiteral("Nagyon halk (");
        color = verdictRed();
    } else if (d < -6) {
        words = QStringLiteral("Halk (");
        color = verdictOrange();
    } else if (d < -2) {
        words = QStringLiteral("Kicsit halk (");
        color = verdictYellow();
    } else if (d <= 3) {
        words = QStringLiteral("Jó! YouTube szint (");
        color = verdictGreen();
    } else if (d <= 6) {
        words = QStringLiteral("Kicsit hangos (");
        color = verdictYellow();
    } else {
        words = QStringLiteral("Túl hangos! (");
        color = verdictRed();
    }
    return {words + platform::formatFixed("%+.1f", d) + QStringLiteral(" dB)"), color};
}

float gainForBoost(double volumeBoost) {
    return float(nonNegativeOrZero(volumeBoost) / 100.0);
}

std::optional<qint64> silenceFrameCount(double seconds, double sampleRate) {
    const double frames = std::trunc(nonNegativeOrZero(seconds) * nonNegativeOrZero(sampleRate));
    // Two finite factors can still multiply to infinity, so the product is checked before the
    // cast. Half a second at 44100 gives 22050 frames.
    if (!std::isfinite(frames) || frames > double(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return qint64(frames);
}

qint64 frameShiftForSilenceChange(double changeSeconds, int fps) {
    // At 25 fps a change of 0.5 s is 12.5 frames and becomes 13; -0.5 s becomes -13.
    const double shift = std::round(changeSeconds * double(fps));
    // Far beyond any timeline, yet exact in a double and safe as an integer.
    constexpr double kLimit = 9.0e15;
    if (!std::isfinite(shift))
        return 0;
    return qint64(std::clamp(shift, -kLimit, kLimit));
}

QList<float> waveformPeaks(const float *channel0, const ProcessedLayout &layout, int bars) {
    QList<float> peaks;
    if (bars <= 0)
        return peaks;
    peaks.reserve(bars);
    const qint64 total = layout.totalFrames();
    // With 1050 frames and 500 bars, each bar takes 2 frames and the last 50 are left out. Fewer
    // frames than bars make this 0, and every peak stays 0.
    const qint64 perBar = total / bars;
    const qint64 audioBegin = layout.startFrames;
    const qint64 audioEnd = layout.startFrames + layout.audioFrames;
    const float gain = layout.gain;
    for (qint64 b = 0; b < bars; ++b) {
        const qint64 start = b * perBar;
        const qint64 end = std::min(start + perBar, total);
        float peak = 0.0f;
        // The silences hold +0.0, which never raises a peak: only the recording's part is read.
        const qint64 from = std::max(start, audioBegin);
        const qint64 to = std::min(end, audioEnd);
        if (channel0)
            for (qint64 i = from; i < to; ++i) {
                const float magnitude = std::fabs(channel0[i - audioBegin] * gain);
                if (magnitude >= peak)
                    peak = magnitude;
            }
        peaks.append(peak);
    }
    return peaks;
}

} // namespace audio

namespace audio {

WaveformBlocks::WaveformBlocks(float gain)
    : m_gain(gain) {}

// The open block's peak and the frame count outlive the call, so the cuts between stretches leave
// no trace. With 500 frames so far, adding 100 closes the block with 12 of them and starts the
// next with 88. Afterwards m_blocks holds m_frames / kFrames peaks.
void WaveformBlocks::add(const float *channel0, qint64 frames) {
    const float gain = m_gain;
    for (qint64 i = 0; i < frames;) {
        const qint64 end = std::min(frames, i + (kFrames - m_frames % kFrames));
        float peak = m_open;
        for (qint64 j = i; j < end; ++j) {
            const float magnitude = std::fabs(channel0[j] * gain);
            if (magnitude >= peak)
                peak = magnitude;
        }
        m_frames += end - i;
        i = end;
        if (m_frames % kFrames == 0) {
            m_blocks.push_back(peak);
            m_open = 0.0f;
        } else {
            m_open = peak;
        }
    }
}

QList<float> WaveformBlocks::peaks(const ProcessedLayout &layout, const Reader &read, int bars) const {
    QList<float> peaks;
    if (bars <= 0)
        return peaks;
    peaks.reserve(bars);
    const qint64 total = layout.totalFrames();
    const qint64 perBar = total / bars;
    const qint64 audioBegin = layout.startFrames;
    // Never more than was added, so the block indices below stay within m_blocks even if the
    // layout names a longer recording.
    const qint64 audioFrames = std::clamp(layout.audioFrames, qint64(0), m_frames);
    // The peaks are maxima of magnitudes that are numbers, so they combine in any grouping.
    auto fold = [](float peak, float magnitude) { return magnitude >= peak ? magnitude : peak; };
    std::vector<float> samples;
    auto readPeak = [&](qint64 from, qint64 to, float peak) {
        if (from >= to)
            return peak;
        samples.assign(size_t(to - from), 0.0f);
        // A reader that fails may have filled part of the buffer, so it is cleared again. No gain
        // is applied here: the reader's samples already carry it.
        if (!read || !read(from, to - from, samples.data()))
            std::fill(samples.begin(), samples.end(), 0.0f);
        for (const float value : samples)
            peak = fold(peak, std::fabs(value));
        return peak;
    };
    for (qint64 b = 0; b < bars; ++b) {
        const qint64 start = b * perBar;
        const qint64 end = std::min(start + perBar, total);
        // In recording frames; the silences never raise a peak.
        const qint64 from = std::max(start, audioBegin) - audioBegin;
        const qint64 to = std::min(end, audioBegin + audioFrames) - audioBegin;
        float peak = 0.0f;
        if (from < to) {
            // Rounded up and down to block limits: frames 500 to 1600 take blocks 1 and 2 whole
            // (512 to 1536) and read back the 12 frames before and the 64 after. The unfilled last
            // block has no entry in m_blocks, so its frames are read back too.
            const qint64 firstWhole = (from + kFrames - 1) / kFrames;
            const qint64 pastWhole = to / kFrames;
            // No whole block fits. Frames 100 to 300 give 1 and 0 here, and reading up to the next
            // block limit would run past the bar's end.
            if (firstWhole >= pastWhole) {
                peak = readPeak(from, to, peak);
            } else {
                peak = readPeak(from, firstWhole * kFrames, peak);
                for (qint64 k = firstWhole; k < pastWhole; ++k)
                    peak = fold(peak, m_blocks[size_t(k)]);
                peak = readPeak(pastWhole * kFrames, to, peak);
            }
        }
        peaks.append(peak);
    }
    return peaks;
}

} // namespace audio
