#include "model/VideoEditorViewModel.h"

#include "audio/AudioAnalysis.h"
#include "audio/ProcessedAudio.h"
#include "platform/AudioDecoder.h"
#include "platform/Log.h"
#include "platform/WavReader.h"

#include <system_error>
#include <thread>

namespace audio {
namespace {

// Runs work on a thread of its own until the end of the scope, or right here when no thread can
// be had.
class Beside {
public:
    explicit Beside(const std::function<void()> &work) {
        try {
            m_thread = std::thread(work);
        } catch (const std::system_error &) {
            work();
        }
    }
    ~Beside() {
        if (m_thread.joinable())
            m_thread.join();
    }
    Beside(const Beside &) = delete;
    Beside &operator=(const Beside &) = delete;

private:
    std::thread m_thread;
};

// Each stretch of the decoded recording goes to the measurement, the processed file and the
// waveform in turn; the decoding goes on while one of them still wants the samples.
class RecordingSink : public platform::AudioSink {
public:
    RecordingSink(ProcessedAudioWriter &writer, bool measure, const std::function<bool()> &stop)
        : blocks(writer.gain())
        , m_writer(writer)
        , m_measure(measure)
        , m_stop(stop) {}

    bool begin(const platform::AudioFormat &format) override {
        if (m_measure)
            meter.emplace(format.channels);
        writing = m_writer.begin(format.sampleRate, format.channels);
        return wanted();
    }
    bool write(const float *const *channels, qint64 frames) override {
        if (m_stop && m_stop()) {
            stopped = true;
            return false;
        }
        {
            // The measurement runs beside the file and the waveform: each keeps its own order.
            Beside measuring([&] {
                if (meter)
                    meter->add(channels, frames);
            });
            if (writing) {
                writing = m_writer.append(channels, frames);
                blocks.add(channels[0], frames);
            }
        }
        return wanted();
    }
    bool wanted() const { return writing || m_measure; }

    std::optional<LoudnessMeter> meter;
    WaveformBlocks blocks;
    bool writing = false;
    bool stopped = false;

private:
    ProcessedAudioWriter &m_writer;
    bool m_measure;
    const std::function<bool()> &m_stop;
};

} // namespace

ProcessedRecording processRecording(const QString &source, double startSilence, double endSilence,
                                    double volumeBoost, bool measure, QStringList *heldLines,
                                    const std::function<bool()> &stop) {
    ProcessedRecording result;
    ProcessedAudioWriter writer(startSilence, endSilence, volumeBoost, heldLines);
    RecordingSink sink(writer, measure, stop);
    const bool read = platform::decodeAudioStream(source, sink, &result.decodeError, &result.outOfMemory);
    if (sink.stopped)
        return result;
    // Stopped only because the processed file failed: the recording itself was fine.
    if (!read && (!result.decodeError.isEmpty() || result.outOfMemory)) {
        writer.abandon();
        return result;
    }
    result.decoded = true;
    result.decodeError.clear();
    if (sink.meter)
        result.level = sink.meter->loudnessDB();
    result.path = writer.finish();
    if (!result.path)
        return result;
    ProcessedLayout layout;
    layout.startFrames = writer.startFrames();
    layout.audioFrames = sink.blocks.frames();
    layout.endFrames = writer.endFrames();
    layout.gain = writer.gain();
    QString error;
    std::unique_ptr<platform::WavReader> file = platform::WavReader::open(*result.path, &error);
    result.peaks = sink.blocks.peaks(layout, [&](qint64 from, qint64 count, float *out) {
        return file && file->readChannel(0, layout.startFrames + from, count, out);
    });
    return result;
}

} // namespace audio

std::optional<QString> VideoEditorViewModel::addSilenceToAudio(const QString &sourceURL, double startSilence,
                                                               double endSilence, double volumeBoost) {
    QStringList lines;
    const audio::ProcessedRecording run =
        audio::processRecording(sourceURL, startSilence, endSilence, volumeBoost, false, &lines);
    if (!run.decoded)
        lines = {run.outOfMemory ? QStringLiteral("[Audio] Nem sikerült buffer létrehozása")
                                 : QStringLiteral("[Audio] Hiba a csend hozzáadásakor: ") + run.decodeError};
    for (const QString &line : lines)
        platform::logLine(line);
    return run.path;
}
