/*
 * Builds the temporary WAV file from start silence, recording with gain, and end silence.
 * ProcessedAudioWriter goes through begin(), then append() for each stretch in order, then one
 * finish(); writeProcessedAudio() runs that sequence for a recording held in memory. Log lines
 * gather in m_lines and are given out together by finish(), so a later failure can still replace
 * them or follow them. The path of a finished file goes to the caller, and a ProcessedAudioFile
 * made from it removes the file when destroyed.
 */
#include "audio/ProcessedAudio.h"

#include "audio/AudioAnalysis.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/WavWriter.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace audio {
namespace {
// A WAV file counts its data in 32 bits; leave room for the header.
constexpr qint64 kMaxWavDataBytes = qint64(std::numeric_limits<quint32>::max()) - 4096;
constexpr qint64 kChunkFrames = 32768;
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
    ProcessedAudioWriter writer(startSilence, endSilence, volumeBoost, heldLines);
    // finish() runs even when begin() fails, since it gives out the line that says why. The result
    // of append() can be ignored because m_failed remembers it.
    if (writer.begin(source.sampleRate, source.channelCount())) {
        std::vector<const float *> channels;
        for (const platform::Samples &channel : source.channels)
            channels.push_back(channel.data());
        writer.append(channels.data(), source.frameCount());
    }
    return writer.finish();
}

ProcessedAudioWriter::ProcessedAudioWriter(double startSilence, double endSilence, double volumeBoost,
                                           QStringList *heldLines)
    : m_startSilence(startSilence)
    , m_endSilence(endSilence)
    , m_volumeBoost(volumeBoost)
    , m_gain(gainForBoost(volumeBoost))
    , m_heldLines(heldLines) {}

// finish() and abandon() both set m_done, so a file already handed to the caller is not removed
// here.
ProcessedAudioWriter::~ProcessedAudioWriter() {
    if (!m_done)
        abandon();
}

void ProcessedAudioWriter::fail(const QString &line) {
    m_lines.append(line);
    m_failed = true;
}

void ProcessedAudioWriter::removeFile() {
    // The writer goes first: some platforms refuse to delete a file that is still open.
    m_writer.reset();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_path.clear();
}

bool ProcessedAudioWriter::begin(int sampleRate, int channels) {
    m_channels = channels;
    m_bytesPerFrame = qint64(channels) * qint64(sizeof(float));
    if (m_bytesPerFrame <= 0 || sampleRate <= 0) {
        fail(QStringLiteral("[Audio] Nem sikerült buffer létrehozása"));
        return false;
    }
    if (m_gain != 1.0f)
        m_lines.append(QStringLiteral("[Audio] Hangerő erősítés alkalmazva: ") +
                       platform::formatDouble(nonNegativeOrZero(m_volumeBoost)) +
                       QStringLiteral("% (gain: ") + platform::formatFloat(m_gain) + QStringLiteral(")"));
    const std::optional<qint64> startFrames = silenceFrameCount(m_startSilence, sampleRate);
    const std::optional<qint64> endFrames = silenceFrameCount(m_endSilence, sampleRate);
    // Checked in 64 bits before any file exists. A stereo frame takes 8 bytes, so a stereo file
    // has room for 536870399 frames, silences included.
    if (!startFrames || !endFrames || (*startFrames + *endFrames) * m_bytesPerFrame > kMaxWavDataBytes) {
        fail(QStringLiteral("[Audio] Nem sikerült csend bufferek létrehozása"));
        return false;
    }
    m_startFrames = *startFrames;
    m_endFrames = *endFrames;

    m_path = newProcessedAudioPath();
    QString error;
    m_writer = platform::WavWriter::create(m_path, sampleRate, channels, &error);
    if (!m_writer)
        m_path.clear();
    if (!m_writer || !m_writer->writeSilence(m_startFrames, &error)) {
        fail(QStringLiteral("[Audio] Hiba a csend hozzáadásakor: ") + error);
        return false;
    }
    return true;
}

bool ProcessedAudioWriter::append(const float *const *channels, qint64 frames) {
    if (m_failed)
        return false;
    // Counted even when the samples are no longer written, because the total length decides which
    // failure is reported.
    m_frames += frames;
    if (m_frames * m_bytesPerFrame > kMaxWavDataBytes) {
        // As when the recording cannot be held: this line alone, and no file.
        m_lines = {QStringLiteral("[Audio] Nem sikerült buffer létrehozása")};
        m_failed = true;
        removeFile();
        return false;
    }
    // With the silences the file would overflow; which line tells it depends on the whole length.
    if ((m_frames + m_startFrames + m_endFrames) * m_bytesPerFrame > kMaxWavDataBytes)
        m_silencesTooLong = true;
    // True although nothing is written: the caller should go on, since the recording alone may yet
    // outgrow the file, which has its own line. If it does not, finish() reports the silences.
    if (m_silencesTooLong)
        return true;
    return writeRecording(channels, frames);
}

bool ProcessedAudioWriter::writeRecording(const float *const *channels, qint64 frames) {
    QString error;
    auto failed = [&] {
        removeFile(); // a cut-off file is of no use to anyone
        fail(QStringLiteral("[Audio] Hiba a csend hozzáadásakor: ") + error);
        return false;
    };
    // A single channel is already in interleaved order and a gain of 1 changes nothing, so the
    // samples go out without a copy.
    if (m_channels == 1 && m_gain == 1.0f)
        return m_writer->writeInterleaved(channels[0], frames, &error) || failed();
    // Holds one chunk at most, however long the stretch: 100000 frames go out as three chunks of
    // 32768 and one of 1696.
    m_interleaved.resize(size_t(std::min(frames, kChunkFrames) * m_channels));
    for (qint64 at = 0; at < frames; at += kChunkFrames) {
        const qint64 count = std::min(kChunkFrames, frames - at);
        for (int c = 0; c < m_channels; ++c) {
            const float *from = channels[c] + at;
            // Sample i of channel c lands at i * m_channels + c, so in stereo the second channel
            // fills the odd places.
            float *to = m_interleaved.data() + c;
            if (m_gain == 1.0f)
                for (qint64 i = 0; i < count; ++i)
                    to[i * m_channels] = from[i];
            else
                for (qint64 i = 0; i < count; ++i)
                    to[i * m_channels] = from[i] * m_gain;
        }
        if (!m_writer->writeInterleaved(m_interleaved.data(), count, &error))
            return failed();
    }
    return true;
}

// Needs an earlier begin() and may run only once, as it releases the writer.
std::optional<QString> ProcessedAudioWriter::finish() {
    m_done = true;
    std::optional<QString> result;
    if (m_silencesTooLong && !m_failed) {
        removeFile();
        fail(QStringLiteral("[Audio] Nem sikerült csend bufferek létrehozása"));
    }
    if (!m_failed) {
        QString error;
        if (!m_writer->writeSilence(m_endFrames, &error)) {
            removeFile();
            fail(QStringLiteral("[Audio] Hiba a csend hozzáadásakor: ") + error);
        } else {
            m_lines.append(QStringLiteral("[Audio] Csend hozzáadva: ") +
                           platform::formatDouble(m_startSilence) + QStringLiteral("s elején, ") +
                           platform::formatDouble(m_endSilence) + QStringLiteral("s végén"));
            m_lines.append(QStringLiteral("[Audio] Temp fájl: ") + m_path);
            // The path counts only once close() has succeeded; if it fails, the two lines above
            // stay and the error follows them.
            if (m_writer->close(&error)) {
                result = m_path;
            } else {
                removeFile();
                fail(QStringLiteral("[Audio] Hiba a csend hozzáadásakor: ") + error);
            }
        }
        m_writer.reset();
    }
    for (const QString &line : std::exchange(m_lines, {})) {
        if (m_heldLines)
            m_heldLines->append(line);
        else
            platform::logLine(line);
    }
    return result;
}

// Drops the gathered lines as well, so a run given up before finish() logs none of them.
void ProcessedAudioWriter::abandon() {
    m_done = true;
    m_lines.clear();
    removeFile();
}

} // namespace audio
