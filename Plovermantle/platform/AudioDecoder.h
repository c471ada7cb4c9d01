#pragma once

#include <QString>
#include <optional>
#include <vector>

// Reading audio files of any format the platform's decoders know (WAV, MP3, M4A/AAC, FLAC, Ogg, ...)
// into memory as 32-bit float samples, one array per channel, at the file's own sample rate and
// channel count. Encoder delay and padding are trimmed (MP3 gapless information, MP4 edit lists), so
// the frame count is that of the recording itself.
namespace platform {

struct DecodedAudio {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels; // planar; every channel holds frameCount() samples

    int channelCount() const { return int(channels.size()); }
    qint64 frameCount() const { return channels.empty() ? 0 : qint64(channels.front().size()); }
};

// The whole file decoded, or none and a description of what went wrong (missing file, not audio,
// damaged data, no memory); *outOfMemory tells the last apart.
std::optional<DecodedAudio> decodeAudioFile(const QString &path, QString *error, bool *outOfMemory = nullptr);

} // namespace platform
