#pragma once

#include "platform/MovieWriter.h"

#include <QString>
#include <atomic>
#include <memory>

// Makes a movie with sound out of a movie without it and an audio file: the video stream is copied
// as it is, the audio is encoded as AAC (resampled to a rate AAC takes, at most 5.1 channels), and
// both end where the video ends. Audio shorter than the video is added as far as it goes.
//
// The steps mirror a platform export session: open() finds the two tracks (it fails on the track
// that is missing), prepareOutput() makes the encoder and the new file, run() does the work (it is
// the long step, meant for a background thread) and replaceFile() puts the result in place.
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

    // Makes the AAC encoder and creates the output file (a QuickTime movie).
    bool prepareOutput(const QString &outputPath, MediaError *error);
    // Copies the video, encodes the audio up to the video's end and finishes the file. Stops early,
    // with false, when cancel becomes true.
    bool run(MediaError *error, const std::atomic<bool> *cancel = nullptr);

private:
    struct State;
    explicit AudioMuxer(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

// Puts the file at from in place of the file at to in one step (a rename over it): to holds either
// its old contents or the new ones, never nothing.
bool replaceFile(const QString &from, const QString &to, MediaError *error);

} // namespace platform
