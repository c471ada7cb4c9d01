#pragma once

#include <QString>
#include <memory>

// Reads stretches of a WAV file (or any file libsndfile knows) as 32-bit float samples, from any
// frame on, without reading the rest: the waveform takes the few samples it needs from the
// processed file this way.
namespace platform {

class WavReader {
public:
    static std::unique_ptr<WavReader> open(const QString &path, QString *error);
    ~WavReader();
    WavReader(const WavReader &) = delete;
    WavReader &operator=(const WavReader &) = delete;

    qint64 frames() const { return m_frames; }
    int channels() const { return m_channels; }
    // Frames [from, from + count) of one channel into out; false when they cannot all be read.
    bool readChannel(int channel, qint64 from, qint64 count, float *out);

private:
    struct Handle;
    WavReader(std::unique_ptr<Handle> handle, qint64 frames, int channels);

    std::unique_ptr<Handle> m_handle;
    qint64 m_frames;
    int m_channels;
};

} // namespace platform
