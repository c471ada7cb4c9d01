#include "model/VideoEditorViewModel.h"

#include "audio/AudioAnalysis.h"
#include "platform/AudioDecoder.h"
#include "platform/Log.h"

namespace {
// Measures the samples as they are decoded: the recording is never held whole.
class MeterSink : public platform::AudioSink {
public:
    bool begin(const platform::AudioFormat &format) override {
        meter.emplace(format.channels);
        return true;
    }
    bool write(const float *const *channels, qint64 frames) override {
        meter->add(channels, frames);
        return true;
    }
    std::optional<audio::LoudnessMeter> meter;
};
} // namespace

std::optional<double> VideoEditorViewModel::measureAudioLoudness(const QString &url) {
    QString error;
    bool outOfMemory = false;
    MeterSink sink;
    if (!platform::decodeAudioStream(url, sink, &error, &outOfMemory)) {
        // A recording too large for memory fails silently, as a buffer that cannot be made.
        if (!outOfMemory)
            platform::logLine(QStringLiteral("[Audio] Hangosság mérés hiba: ") + error);
        return std::nullopt;
    }
    return sink.meter->loudnessDB();
}

std::optional<double> VideoEditorViewModel::boostedLoudnessDB() const {
    if (!m_audioLoudnessDB)
        return std::nullopt;
    return audio::boostedLoudnessDB(*m_audioLoudnessDB, m_volumeBoost);
}

VideoEditorViewModel::LoudnessInfo VideoEditorViewModel::youtubeLoudnessInfo() const {
    audio::LoudnessVerdict verdict = audio::loudnessVerdict(boostedLoudnessDB());
    return {std::move(verdict.text), verdict.color};
}
