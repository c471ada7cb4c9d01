/*
 * Opens a sound file through libsndfile and copies one channel out of a range of frames. open()
 * wraps the library's handle and notes the length and channel count; readChannel() checks its
 * range against these, seeks, reads the interleaved frames and picks the channel. The file
 * position and the scratch buffer belong to the reader, so two reads on one reader must not
 * overlap in time.
 */
#include "platform/WavReader.h"

#include "platform/SndfileReason.h"

#include <QFile>
#include <algorithm>
#include <sndfile.h>
#include <vector>

namespace platform {
namespace {
struct Closer {
    void operator()(SNDFILE *file) const { sf_close(file); }
};
} // namespace

struct WavReader::Handle {
    std::unique_ptr<SNDFILE, Closer> file;
    std::vector<float> frames; // interleaved, for the channel picked from them
};

WavReader::WavReader(std::unique_ptr<Handle> handle, qint64 frames, int channels)
    : m_handle(std::move(handle))
    , m_frames(frames)
    , m_channels(channels) {}

WavReader::~WavReader() = default;

std::unique_ptr<WavReader> WavReader::open(const QString &path, QString *error) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, Closer> file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file || info.channels <= 0) {
        if (error)
            *error = QStringLiteral("A WAV-fájl nem nyitható meg: ") + sndfileReason(file.get());
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->file = std::move(file);
    return std::unique_ptr<WavReader>(new WavReader(std::move(handle), qint64(info.frames), info.channels));
}

bool WavReader::readChannel(int channel, qint64 from, qint64 count, float *out) {
    if (channel < 0 || channel >= m_channels || from < 0 || count < 0 || from + count > m_frames)
        return false;
    if (count == 0)
        return true;
    SNDFILE *file = m_handle->file.get();
    if (sf_seek(file, sf_count_t(from), SEEK_SET) != sf_count_t(from))
        return false;
    // The buffer stays with the handle, so a later read of no more frames needs no new allocation.
    std::vector<float> &frames = m_handle->frames;
    frames.resize(size_t(count) * size_t(m_channels));
    if (sf_readf_float(file, frames.data(), sf_count_t(count)) != sf_count_t(count))
        return false;
    // With 2 channels, frame 3 of channel 1 is at 3 * 2 + 1 = 7. out is written only here, after a
    // full read, so a failed call leaves it as it was.
    for (qint64 i = 0; i < count; ++i)
        out[i] = frames[size_t(i) * size_t(m_channels) + size_t(channel)];
    return true;
}

} // namespace platform
