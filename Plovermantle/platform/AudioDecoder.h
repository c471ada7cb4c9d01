#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Reading audio files of any format the platform's decoders know (WAV, MP3, M4A/AAC, FLAC, Ogg, ...)
// as 32-bit float samples, one array per channel, at the file's own sample rate and channel count.
// Encoder delay and padding are trimmed (MP3 gapless information, MP4 edit lists), so the frame
// count is that of the recording itself. The samples are handed on in order, a stretch at a time,
// so that a long recording never has to be held whole; a damaged packet is passed over, as players
// do, and a partial frame at the end of a cut file is dropped.
namespace platform {

// Leaves new samples unset: the decoder writes every one of them, and a long recording is not
// zeroed first for nothing.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() noexcept = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
    template <typename U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <typename U, typename... Args> void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using Samples = std::vector<float, UninitialisedAllocator<float>>;

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    qint64 expectedFrames = 0; // what the container claims, 0 when unknown: a hint, never a promise
};

// Takes the decoded samples in order. begin() comes once before the first samples; write() gets
// `frames` samples of every channel (planar). Returning false stops the decoding.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual bool begin(const AudioFormat &format) = 0;
    virtual bool write(const float *const *channels, qint64 frames) = 0;
};

// Decodes the whole file into the sink. False on failure with a description of what went wrong
// (missing file, not audio, damaged data, no memory; empty when the sink stopped it); *outOfMemory
// tells a lack of memory apart. A sink may have been given samples before a failure.
bool decodeAudioStream(const QString &path, AudioSink &sink, QString *error, bool *outOfMemory = nullptr);

struct DecodedAudio {
    int sampleRate = 0;
    std::vector<Samples> channels; // planar; every channel holds frameCount() samples

    int channelCount() const { return int(channels.size()); }
    qint64 frameCount() const { return channels.empty() ? 0 : qint64(channels.front().size()); }
    std::vector<std::span<const float>> views() const { return {channels.begin(), channels.end()}; }
};

// The whole file decoded into memory, or none and a description as above.
std::optional<DecodedAudio> decodeAudioFile(const QString &path, QString *error, bool *outOfMemory = nullptr);

} // namespace platform
