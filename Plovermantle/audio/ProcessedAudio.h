#pragma once

#include "platform/AudioDecoder.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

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

} // namespace audio
