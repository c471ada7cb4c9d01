#include "audio/ProcessedAudio.h"

#include "audio/AudioAnalysis.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/WavWriter.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <limits>
#include <vector>

namespace audio {
namespace {
// A WAV file counts its data in 32 bits; leave room for the header.
constexpr qint64 kMaxWavDataBytes = qint64(std::numeric_limits<quint32>::max()) - 4096;
constexpr qint64 kChunkFrames = 32768;

bool writeRecording(platform::WavWriter &writer, const platform::DecodedAudio &source, float gain,
                    QString *error) {
    const qint64 frames = source.frameCount();
    const int channels = source.channelCount();
    if (channels == 1 && gain == 1.0f)
        return writer.writeInterleaved(source.channels[0].data(), frames, error);
    std::vector<float> chunk(size_t(std::min(frames, kChunkFrames) * channels));
    for (qint64 at = 0; at < frames; at += kChunkFrames) {
        const qint64 count = std::min(kChunkFrames, frames - at);
        for (int c = 0; c < channels; ++c) {
            const float *from = source.channels[size_t(c)].data() + at;
            float *to = chunk.data() + c;
            if (gain == 1.0f)
                for (qint64 i = 0; i < count; ++i)
                    to[i * channels] = from[i];
            else
                for (qint64 i = 0; i < count; ++i)
                    to[i * channels] = from[i] * gain;
        }
        if (!writer.writeInterleaved(chunk.data(), count, error))
            return false;
    }
    return true;
}
} // namespace

ProcessedAudioFile::~ProcessedAudioFile() {
    QFile::remove(m_path);
}

QString newProcessedAudioPath() {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("audio_with_silence_") + uuid + QStringLiteral(".wav"));
}

std::optional<QString> writeProcessedAudio(const platform::DecodedAudio &source, double startSilence,
                                           double endSilence, double volumeBoost, QStringList *heldLines) {
    auto log = [heldLines](const QString &line) {
        if (heldLines)
            heldLines->append(line);
        else
            platform::logLine(line);
    };
    const qint64 frames = source.frameCount();
    const qint64 bytesPerFrame = qint64(source.channelCount()) * qint64(sizeof(float));
    if (bytesPerFrame <= 0 || source.sampleRate <= 0 || frames * bytesPerFrame > kMaxWavDataBytes) {
        log(QStringLiteral("[Audio] Nem sikerült buffer létrehozása"));
        return std::nullopt;
    }

    const float gain = gainForBoost(volumeBoost);
    if (gain != 1.0f)
        log(QStringLiteral("[Audio] Hangerő erősítés alkalmazva: ") +
            platform::formatDouble(nonNegativeOrZero(volumeBoost)) + QStringLiteral("% (gain: ") +
            platform::formatFloat(gain) + QStringLiteral(")"));

    const std::optional<qint64> startFrames = silenceFrameCount(startSilence, source.sampleRate);
    const std::optional<qint64> endFrames = silenceFrameCount(endSilence, source.sampleRate);
    if (!startFrames || !endFrames ||
        (frames + *startFrames + *endFrames) * bytesPerFrame > kMaxWavDataBytes) {
        log(QStringLiteral("[Audio] Nem sikerült csend bufferek létrehozása"));
        return std::nullopt;
    }

    const QString path = newProcessedAudioPath();
    QString error;
    std::unique_ptr<platform::WavWriter> writer;
    auto fail = [&error, &log, &writer, &path] {
        log(QStringLiteral("[Audio] Hiba a csend hozzáadásakor: ") + error);
        if (writer) {
            writer.reset();
            QFile::remove(path); // a cut-off file is of no use to anyone
        }
        return std::nullopt;
    };
    writer = platform::WavWriter::create(path, source.sampleRate, source.channelCount(), &error);
    if (!writer)
        return fail();
    if (!writer->writeSilence(*startFrames, &error) || !writeRecording(*writer, source, gain, &error) ||
        !writer->writeSilence(*endFrames, &error))
        return fail();

    log(QStringLiteral("[Audio] Csend hozzáadva: ") + platform::formatDouble(startSilence) +
        QStringLiteral("s elején, ") + platform::formatDouble(endSilence) + QStringLiteral("s végén"));
    log(QStringLiteral("[Audio] Temp fájl: ") + path);
    if (!writer->close(&error))
        return fail();
    return path;
}

} // namespace audio
