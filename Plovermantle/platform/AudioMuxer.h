#pragma once

#include "platform/MediaError.h"

#include <QString>
#include <atomic>
#include <memory>

// Makes a movie with sound out of a movie without it and an audio file: the video stream is copied
// as it is, the audio is encoded as AAC (resampled to a rate AAC takes, at most 5.1 channels), and
// both end where the video ends. Audio shorter than the video is added as far as it goes.
//
// The steps mirror a platform export session: open() finds the two tracks (it fails on the track
// that is missing), prepareOutput() creates the new file, run() does the work (the long step, meant
// for a background thread) and replaceFile() puts the result in place.
//
// Encoding the audio is the slow part, and it does not need the video: encodeAudioAsAac() can run
// while the movie is still being written, and run() then only copies packets.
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
    // How many stretches it was encoded in, side by side: 1 for a track encoded whole.
    int stretchCount() const;

    struct State;
    std::unique_ptr<State> d;
};

// How a long track is split into stretches encoded side by side. Each stretch encoder starts some
// frames before its stretch and drops their packets, so that its first kept frame is encoded with
// the same history as in one whole encode. The defaults follow the CPUs and the audio's length.
struct AacSplit {
    int encoders = 0;          // at most this many side by side; 1 encodes the track whole
    double stretchSeconds = 0; // the shortest stretch
    int preRollFrames = 48;    // AAC frames encoded and dropped before each stretch
};

// Encodes the audio file's first audio track, cut to the given length in seconds. None, with the
// error, when the file cannot be read or encoded (or cancel became true).
std::shared_ptr<const EncodedAudio> encodeAudioAsAac(const QString &audioPath, double seconds,
                                                     MediaError *error,
                                                     const std::atomic<bool> *cancel = nullptr,
                                                     const AacSplit &split = {});

// Writes an encoded track alone into an MPEG-4 audio file (.m4a), for listening to it or measuring.
bool writeEncodedAudio(const EncodedAudio &audio, const QString &path, MediaError *error);

class AudioMuxer {
public:
    enum class OpenFailure { none, videoTrack, audioTrack, insert };

    static std::unique_ptr<AudioMuxer> open(const QString &videoPath, const QString &audioPath,
                                            OpenFailure *failure, MediaError *error);
    ~AudioMuxer();
    AudioMuxer(const AudioMuxer &) = delete;
    AudioMuxer &operator=(const AudioMuxer &) = delete;

    // Length of the video, in seconds: the length of the result.
    double videoDuration() const;
    // Whether an encoded track is the audio this muxer would encode itself (the same cut).
    bool fits(const EncodedAudio &audio) const;

    // Opens the output file (a QuickTime movie), creating it or emptying the one the caller made
    // for it, and checks that the AAC encoder is there.
    bool prepareOutput(const QString &outputPath, MediaError *error);
    // Copies the video, adds the audio up to the video's end and finishes the file. The audio is
    // taken from `encoded` when it fits, else encoded here. Stops early, with false, when cancel
    // becomes true.
    bool run(MediaError *error, const std::atomic<bool> *cancel = nullptr,
             std::shared_ptr<const EncodedAudio> encoded = nullptr);
    // Closes the output file, finished or not (a failed run leaves it open), so that it can be
    // removed or replaced.
    void closeOutput();

private:
    struct State;
    explicit AudioMuxer(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

// Puts the file at from in place of the file at to in one step (a rename over it, after a sync):
// to holds either its old contents or the new ones, never nothing. A failure removes from.
bool replaceFile(const QString &from, const QString &to, MediaError *error);

} // namespace platform
