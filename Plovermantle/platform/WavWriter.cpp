/*
 * Creates float WAV files through libsndfile, appends samples or silence to them, and reads back a
 * file's basic properties. create() hands the library's handle to the writer, silence takes the
 * same write path as samples, and close() takes the handle out again. A null handle therefore
 * marks a closed writer: writeInterleaved() then fails, while another close() succeeds.
 */
#include "platform/WavWriter.h"

#include "platform/SndfileReason.h"

#include <QFile>
#include <algorithm>
#include <sndfile.h>
#include <vector>

namespace platform {

struct SndFileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
};

struct WavWriter::Handle {
    std::unique_ptr<SNDFILE, SndFileCloser> file;
};

WavWriter::WavWriter(std::unique_ptr<Handle> handle, int channels)
    : m_handle(std::move(handle))
    , m_channels(channels) {}

// Closes a file that is still open but drops the result; only close() tells whether closing
// worked.
WavWriter::~WavWriter() = default;

std::unique_ptr<WavWriter> WavWriter::create(const QString &path, int sampleRate, int channels,
                                             QString *error) {
    if (sampleRate <= 0 || channels <= 0) {
        if (error)
            *error = QStringLiteral("Érvénytelen mintavételi frekvencia vagy csatornaszám.");
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // A failed open leaves no handle to ask, so the reason is read with null, which gives the
    // library's last open error.
    if (!file) {
        if (error)
            *error = QStringLiteral("A(z) %1 fájl nem hozható létre: %2").arg(path, sndfileReason(nullptr));
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->file.reset(file);
    // Float in, float out: no scaling and no clipping; no peak chunk, which would cost a pass.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return std::unique_ptr<WavWriter>(new WavWriter(std::move(handle), channels));
}

bool WavWriter::writeInterleaved(const float *samples, qint64 frames, QString *error) {
    if (!m_handle->file) {
        if (error)
            *error = QStringLiteral("A fájl már be van zárva.");
        return false;
    }
    // Zero or negative frames succeed without touching the samples.
    if (frames <= 0)
        return true;
    const sf_count_t written = sf_writef_float(m_handle->file.get(), samples, sf_count_t(frames));
    if (written != sf_count_t(frames)) {
        if (error)
            *error = QStringLiteral("A fájl írása nem sikerült: %1").arg(sndfileReason(m_handle->file.get()));
        return false;
    }
    return true;
}

bool WavWriter::writeSilence(qint64 frames, QString *error) {
    // One block of zeros is written again and again: 40000 frames go out as 16384, 16384 and 7232.
    constexpr qint64 kChunkFrames = 16384;
    const std::vector<float> zeros(size_t(std::min(frames, kChunkFrames) * m_channels), 0.0f);
    while (frames > 0) {
        const qint64 now = std::min(frames, kChunkFrames);
        if (!writeInterleaved(zeros.data(), now, error))
            return false;
        frames -= now;
    }
    return true;
}

bool WavWriter::close(QString *error) {
    // Released before sf_close, so the destructor cannot close the file a second time, even when
    // closing fails.
    SNDFILE *file = m_handle->file.release();
    if (!file)
        return true;
    const int status = sf_close(file);
    // The handle is gone after sf_close, so the text comes from the status number instead.
    if (status != 0) {
        if (error)
            *error = QStringLiteral("A fájl bezárása nem sikerült: %1")
                         .arg(QString::fromUtf8(sf_error_number(status)));
        return false;
    }
    return true;
}

bool readWavInfo(const QString &path, WavInfo *info, QString *error) {
    SF_INFO sf{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &sf));
    if (!file) {
        if (error)
            *error = QStringLiteral("A WAV-fájl nem nyitható meg: ") + sndfileReason(nullptr);
        return false;
    }
    info->frames = qint64(sf.frames);
    info->sampleRate = sf.samplerate;
    info->channels = sf.channels;
    // The mask strips the container and byte-order bits; 64-bit float is another subtype and gives
    // false.
    info->isFloat = (sf.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    return true;
}

} // namespace platform
