#pragma once

#include <QString>
#include <memory>

// Writes a WAV file of 32-bit IEEE float samples, little-endian and interleaved. Samples are
// stored as given: nothing is clipped, limited or normalised, so a value of 1.5 reads back as 1.5.
// The header is complete once close() has succeeded; a file left unclosed or failed stays on disk.
namespace platform {

class WavWriter {
public:
    // A new, empty file (an existing one at the path is replaced), or none and an error text.
    static std::unique_ptr<WavWriter> create(const QString &path, int sampleRate, int channels,
                                             QString *error);
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // Appends frames of interleaved samples (frames × channels values).
    bool writeInterleaved(const float *samples, qint64 frames, QString *error);
    // Appends frames of +0.0.
    bool writeSilence(qint64 frames, QString *error);
    // Completes the header and closes the file.
    bool close(QString *error);

    int channels() const { return m_channels; }

private:
    struct Handle;
    WavWriter(std::unique_ptr<Handle> handle, int channels);

    std::unique_ptr<Handle> m_handle;
    int m_channels;
};

// The frame count, sample rate, channel count and float samples of a WAV file, read back with the
// same library (tests and the player use it).
struct WavInfo {
    qint64 frames = 0;
    int sampleRate = 0;
    int channels = 0;
    bool isFloat = false;
};
bool readWavInfo(const QString &path, WavInfo *info, QString *error);

} // namespace platform
