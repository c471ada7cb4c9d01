#pragma once

#include "platform/MediaError.h"

#include <QString>
#include <atomic>
#include <memory>

// The movie's sound encoded as AAC ahead of the mux: the audio is resampled to a rate AAC takes (at
// most 5.1 channels) and cut to the movie's length. Encoding is the slow part of adding the sound,
// and it does not need the video, so it runs while the movie is still being written. A long track
// is encoded in segments side by side, which join into the track one whole encode would make.
namespace platform {

// A whole audio track encoded as AAC, up to a given length; shared read-only by any muxer. Its
// packets wait in an unnamed temporary file, not in memory: a long recording costs no more memory
// than a short one.
class EncodedAudio {
public:
    ~EncodedAudio();
    // The number of samples the track was cut to, at its own rate: a muxer takes the track when
    // its video asks for the same cut.
    qint64 sampleLimit() const;
    int sampleRate() const;
    // How many segments it was encoded in, side by side: 1 for a track encoded whole.
    int segmentCount() const;

    struct State;
    std::unique_ptr<State> d;
};

// How a long track is split into segments encoded side by side. Each segment's encoder starts some
// frames before its segment and drops their packets, so that its first kept frame is encoded with
// the same history as in one whole encode. The defaults follow the CPUs and the audio's length.
struct AacSplit {
    int encoders = 0;          // at most this many side by side; 1 encodes the track whole
    double segmentSeconds = 0; // the shortest segment
    int preRollFrames = 48;    // AAC frames encoded and dropped before each segment
};

// Encodes the audio file's first audio track, cut to the given length in seconds. None, with the
// error, when the file cannot be read or encoded (or cancel became true).
std::shared_ptr<const EncodedAudio> encodeAudioAsAac(const QString &audioPath, double seconds,
                                                     MediaError *error,
                                                     const std::atomic<bool> *cancel = nullptr,
                                                     const AacSplit &split = {});

} // namespace platform
