#include "model/VideoEditorViewModel.h"

#include "audio/AudioAnalysis.h"
#include "platform/AudioDecoder.h"
#include "platform/Log.h"

std::optional<double> VideoEditorViewModel::measureAudioLoudness(const QString &url) {
    QString error;
    bool outOfMemory = false;
    const std::optional<platform::DecodedAudio> decoded =
        platform::decodeAudioFile(url, &error, &outOfMemory);
    if (!decoded) {
        // A recording too large for memory fails silently, as a buffer that cannot be made.
        if (!outOfMemory)
            platform::logLine(QStringLiteral("[Audio] Hangosság mérés hiba: ") + error);
        return std::nullopt;
    }
    return audio::loudnessDB(decoded->views());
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
