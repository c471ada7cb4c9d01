#pragma once

#include "platform/AacSegments.h"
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
// for a background thread) and replaceFile() (FileReplace.h) puts the result in place.
//
// Encoding the audio is the slow part, and it does not need the video: encodeAudioAsAac()
// (AacSegments.h) can run while the movie is still being written, and run() then only copies packets.
namespace platform {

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

} // namespace platform
