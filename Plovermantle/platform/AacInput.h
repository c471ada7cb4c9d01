#pragma once

// What the AAC segments, the mux and the m4a writer share: an audio file opened for decoding its
// first audio track, the rate and layout the AAC encoder takes for it, and the error of a step.
// For the adapters in this folder only: it includes FFmpeg headers.
#include "platform/FfmpegHandles.h"
#include "platform/MediaError.h"

#include <QString>
#include <memory>

namespace platform::aac {

struct ParametersDeleter {
    void operator()(AVCodecParameters *p) const { avcodec_parameters_free(&p); }
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersDeleter>;

// An error of the audio track's work, as the export shows it.
MediaError muxError(int code, const QString &what);

// A media file opened and probed for its streams; none, with the library's code in result.
ffmpeg::InputFormatPtr openInput(const QString &path, int *result);

// The rate AAC takes that lies nearest to the given one (the higher of two equally near).
int aacRate(const AVCodec *codec, int rate);

// The encoder's layout for the channel count, at most 5.1; more channels are mixed down to it.
AVChannelLayout aacLayout(const AVCodec *codec, int channels);

// An audio file opened for decoding its first audio track.
struct AudioInput {
    ffmpeg::InputFormatPtr format;
    int index = -1;
    ffmpeg::CodecContextPtr decoder;
};

enum class AudioOpen { ok, noTrack, noDecoder };

AudioOpen openAudio(const QString &path, AudioInput &input, MediaError *error);

} // namespace platform::aac
