/*
 * Opens an audio file for decoding and picks the sample rate and channel layout an AAC encoder
 * will take for it. openAudio goes from container to best audio stream to opened decoder, leaving
 * each stage in the caller's AudioInput. Callers then pass the decoder's rate and channel count to
 * aacRate and aacLayout.
 */
#include "platform/AacInput.h"

#include <algorithm>
#include <cstdlib>

namespace platform::aac {

using namespace ffmpeg;

namespace {
constexpr int kMaxChannels = 6; // 5.1
} // namespace

MediaError muxError(int code, const QString &what) {
    return libraryError(QStringLiteral("AudioMuxer"), code, what);
}

InputFormatPtr openInput(const QString &path, int *result) {
    AVFormatContext *raw = nullptr;
    *result = avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr);
    if (*result < 0)
        return nullptr;
    // Owned from here on, so a failed probe closes the file on return; after a failed open the
    // library has already freed the context.
    InputFormatPtr input(raw);
    *result = avformat_find_stream_info(raw, nullptr);
    if (*result < 0)
        return nullptr;
    return input;
}

int aacRate(const AVCodec *codec, int rate) {
    if (!codec->supported_samplerates)
        return rate;
    int best = 0;
    for (const int *r = codec->supported_samplerates; *r; ++r) {
        if (*r == rate)
            return rate;
        // Asked for 46050, with 44100 and 48000 both 1950 away, this picks 48000; 192000 gets the
        // highest rate listed.
        if (!best || std::abs(*r - rate) < std::abs(best - rate) ||
            (std::abs(*r - rate) == std::abs(best - rate) && *r > best))
            best = *r;
    }
    return best ? best : rate;
}

// The caller owns the returned layout and must release it with av_channel_layout_uninit.
AVChannelLayout aacLayout(const AVCodec *codec, int channels) {
    const int wanted = std::clamp(channels, 1, kMaxChannels);
    AVChannelLayout layout{};
    if (codec->ch_layouts)
        for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l)
            if (l->nb_channels == wanted) {
                av_channel_layout_copy(&layout, l);
                return layout;
            }
    av_channel_layout_default(&layout, wanted);
    return layout;
}

AudioOpen openAudio(const QString &path, AudioInput &input, MediaError *error) {
    int result = 0;
    input.format = openInput(path, &result);
    if (input.format)
        input.index = av_find_best_stream(input.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A negative index is the error code of the stream search, so it is reported when the file
    // itself opened.
    if (!input.format || input.index < 0) {
        if (error)
            *error =
                muxError(input.format ? input.index : result, QStringLiteral("A hangfájlban nincs hangsáv"));
        return AudioOpen::noTrack;
    }
    const AVStream *stream = input.format->streams[input.index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder) {
        input.decoder.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(input.decoder.get(), stream->codecpar);
        input.decoder->pkt_timebase = stream->time_base;
        result = avcodec_open2(input.decoder.get(), decoder, nullptr);
    }
    // The missing decoder is tested first because input.decoder is still null then.
    if (!decoder || result < 0 || input.decoder->sample_rate <= 0 ||
        input.decoder->ch_layout.nb_channels <= 0) {
        if (error)
            *error = muxError(!decoder     ? AVERROR_DECODER_NOT_FOUND
                              : result < 0 ? result
                                           : AVERROR_INVALIDDATA,
                              QStringLiteral("A hang nem dekódolható"));
        return AudioOpen::noDecoder;
    }
    return AudioOpen::ok;
}

} // namespace platform::aac
