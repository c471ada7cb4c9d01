#pragma once

#include "platform/AudioDecoder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class WavWriter;
}

// The processed audio file: the start silence, the recording with the volume boost applied (not
// clipped) and the end silence, as a WAV of 32-bit float samples at the recording's own rate and
// channel count, under a new name in the temporary folder for every load and reload. A file is
// removed once nothing uses it any more: the editor holds the one it plays and an export the one it
// reads. A saved project names it too, but loads from the original recording.
namespace audio {

// One processed file on disk, owned: the last owner to let go removes it.
class ProcessedAudioFile {
public:
    explicit ProcessedAudioFile(QString path)
        : m_path(std::move(path)) {}
    ~ProcessedAudioFile();
    ProcessedAudioFile(const ProcessedAudioFile &) = delete;
    ProcessedAudioFile &operator=(const ProcessedAudioFile &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// "<temp>/audio_with_silence_<UUID>.wav", the UUID upper-case without braces.
QString newProcessedAudioPath();

// Builds the processed file from a recording already in memory, logging each step under
// "[Audio] "; the path of the complete, closed file, or none. A failure before the file is
// created leaves nothing on disk, nor does a failed write (the partial file is removed). With
// heldLines, the lines are kept there in order instead, for the caller to write when their turn
// comes (the load writes the file while it still measures the recording).
std::optional<QString> writeProcessedAudio(const platform::DecodedAudio &source, double startSilence,
                                           double endSilence, double volumeBoost,
                                           QStringList *heldLines = nullptr);

// The same file built while the recording is being decoded: begin() with the recording's format
// writes the start silence, append() takes the recording's samples in order, finish() writes the
// end silence, closes the file and writes the lines (or keeps them in heldLines). A recording that
// cannot be read whole is abandoned (also by the destructor): nothing of it is left on disk.
class ProcessedAudioWriter {
public:
    ProcessedAudioWriter(double startSilence, double endSilence, double volumeBoost,
                         QStringList *heldLines = nullptr);
    ~ProcessedAudioWriter();
    ProcessedAudioWriter(const ProcessedAudioWriter &) = delete;
    ProcessedAudioWriter &operator=(const ProcessedAudioWriter &) = delete;

    // False once the file has failed; the line that says why comes with finish().
    bool begin(int sampleRate, int channels);
    bool append(const float *const *channels, qint64 frames);
    std::optional<QString> finish();
    void abandon();

    float gain() const { return m_gain; }
    qint64 startFrames() const { return m_startFrames; }
    qint64 endFrames() const { return m_endFrames; }

private:
    void fail(const QString &line);
    bool writeRecording(const float *const *channels, qint64 frames);
    void removeFile();

    double m_startSilence, m_endSilence, m_volumeBoost;
    float m_gain;
    QStringList *m_heldLines;
    QStringList m_lines;
    int m_channels = 0;
    qint64 m_bytesPerFrame = 0;
    qint64 m_startFrames = 0, m_endFrames = 0, m_frames = 0;
    bool m_failed = false;
    bool m_silencesTooLong = false; // the silences and the recording together overflow the file
    bool m_done = false;
    QString m_path;
    std::unique_ptr<platform::WavWriter> m_writer;
    std::vector<float> m_interleaved;
};

// What one decoding of the user's recording gives a load or a reload.
struct ProcessedRecording {
    bool decoded = false; // the recording was read whole
    bool outOfMemory = false;
    QString decodeError;
    std::optional<double> level; // when measured
    std::optional<QString> path; // the processed file
    QList<float> peaks;          // its waveform, when the file was made
};

// Decodes the recording once and hands each stretch in turn to the loudness measurement (with
// measure), the processed file and the waveform, so the recording is never held whole. The
// processed file's lines are kept in heldLines; `stop` is asked before each stretch, and a run no
// longer wanted ends there.
ProcessedRecording processRecording(const QString &source, double startSilence, double endSilence,
                                    double volumeBoost, bool measure, QStringList *heldLines,
                                    const std::function<bool()> &stop = {});

} // namespace audio
