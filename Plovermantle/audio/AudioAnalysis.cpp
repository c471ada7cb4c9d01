#include "audio/AudioAnalysis.h"

#include "platform/NumberFormat.h"

#include <cmath>
#include <limits>

namespace audio {

double nonNegativeOrZero(double value) {
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

std::optional<double> loudnessDB(const std::vector<std::span<const float>> &channels) {
    const qint64 frames = channels.empty() ? 0 : qint64(channels.front().size());
    if (frames == 0)
        return std::nullopt;
    // One running sum, channel after channel in frame order: the order fixes the rounding.
    double sum = 0.0;
    for (const std::span<const float> channel : channels)
        for (const float sample : channel) {
            const double value = double(sample);
            sum += value * value;
        }
    const double rms = std::sqrt(sum / double(frames * qint64(channels.size())));
    return rms > 0 ? 20.0 * std::log10(rms) : kSilenceFloorDB;
}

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
    if (!std::isfinite(frames) || frames > double(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return qint64(frames);
}

qint64 frameShiftForSilenceChange(double changeSeconds, int fps) {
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
