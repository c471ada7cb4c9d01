#include "platform/AudioMuxer.h"

#include "platform/FfmpegHandles.h"

#include <QFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

using namespace ffmpeg;

constexpr int kMaxChannels = 6;                // 5.1
constexpr int64_t kBitRatePerChannel = 128000; // 256 kb/s for stereo

MediaError muxError(int code, const QString &what) {
    return MediaError::make(QStringLiteral("AudioMuxer"), code, what + QStringLiteral(": ") + errorText(code),
                            QStringLiteral("FFmpeg error %1").arg(code));
}

InputFormatPtr openInput(const QString &path, int *result) {
    AVFormatContext *raw = nullptr;
    *result = avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr);
    if (*result < 0)
        return nullptr;
    InputFormatPtr input(raw);
    *result = avformat_find_stream_info(raw, nullptr);
    if (*result < 0)
        return nullptr;
    return input;
}

// The rate AAC takes that lies nearest to the given one (the higher of two equally near).
int aacRate(const AVCodec *codec, int rate) {
    if (!codec->supported_samplerates)
        return rate;
    int best = 0;
    for (const int *r = codec->supported_samplerates; *r; ++r) {
        if (*r == rate)
            return rate;
        if (!best || std::abs(*r - rate) < std::abs(best - rate) ||
            (std::abs(*r - rate) == std::abs(best - rate) && *r > best))
            best = *r;
    }
    return best ? best : rate;
}

// The encoder's layout for the channel count, at most 5.1; more channels are mixed down to it.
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

} // namespace

struct AudioMuxer::State {
    InputFormatPtr video;
    InputFormatPtr audio;
    int videoIndex = -1;
    int audioIndex = -1;
    double duration = 0; // seconds
    CodecContextPtr decoder;

    OutputFormatPtr output;
    AVStream *outVideo = nullptr;
    AVStream *outAudio = nullptr;
    CodecContextPtr encoder;
    SwrPtr resampler;
    AudioFifoPtr fifo;
    int64_t sampleLimit = 0;    // output samples up to the video's end
    int64_t samplesQueued = 0;  // written into the fifo
    int64_t samplesEncoded = 0; // handed to the encoder
    bool audioInputDone = false;
    bool encoderFlushed = false;
};

AudioMuxer::AudioMuxer(std::unique_ptr<State> state)
    : d(std::move(state)) {}
AudioMuxer::~AudioMuxer() = default;

std::unique_ptr<AudioMuxer> AudioMuxer::open(const QString &videoPath, const QString &audioPath,
                                             OpenFailure *failure, MediaError *error) {
    auto fail = [&](OpenFailure kind, MediaError e) {
        if (failure)
            *failure = kind;
        if (error)
            *error = std::move(e);
        return nullptr;
    };
    quietLibraryLog();
    auto state = std::make_unique<State>();
    int result = 0;
    state->video = openInput(videoPath, &result);
    if (state->video)
        state->videoIndex = av_find_best_stream(state->video.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (!state->video || state->videoIndex < 0)
        return fail(OpenFailure::videoTrack, muxError(state->video ? state->videoIndex : result,
                                                      QStringLiteral("The movie has no video track")));
    state->audio = openInput(audioPath, &result);
    if (state->audio)
        state->audioIndex = av_find_best_stream(state->audio.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (!state->audio || state->audioIndex < 0)
        return fail(OpenFailure::audioTrack, muxError(state->audio ? state->audioIndex : result,
                                                      QStringLiteral("The audio file has no audio track")));

    const AVStream *videoStream = state->video->streams[state->videoIndex];
    if (videoStream->duration != AV_NOPTS_VALUE && videoStream->duration > 0)
        state->duration = double(videoStream->duration) * av_q2d(videoStream->time_base);
    else if (state->video->duration != AV_NOPTS_VALUE && state->video->duration > 0)
        state->duration = double(state->video->duration) / AV_TIME_BASE;
    if (!std::isfinite(state->duration) || state->duration <= 0)
        return fail(OpenFailure::insert,
                    MediaError::make(QStringLiteral("AudioMuxer"), AVERROR_INVALIDDATA,
                                     QStringLiteral("The movie has no length to add the audio to")));

    const AVStream *audioStream = state->audio->streams[state->audioIndex];
    const AVCodec *decoder = avcodec_find_decoder(audioStream->codecpar->codec_id);
    if (!decoder)
        return fail(OpenFailure::insert,
                    muxError(AVERROR_DECODER_NOT_FOUND, QStringLiteral("The audio cannot be decoded")));
    state->decoder.reset(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(state->decoder.get(), audioStream->codecpar);
    state->decoder->pkt_timebase = audioStream->time_base;
    result = avcodec_open2(state->decoder.get(), decoder, nullptr);
    if (result < 0 || state->decoder->sample_rate <= 0 || state->decoder->ch_layout.nb_channels <= 0)
        return fail(OpenFailure::insert, muxError(result < 0 ? result : AVERROR_INVALIDDATA,
                                                  QStringLiteral("The audio cannot be decoded")));
    if (failure)
        *failure = OpenFailure::none;
    return std::unique_ptr<AudioMuxer>(new AudioMuxer(std::move(state)));
}

double AudioMuxer::videoDuration() const {
    return d->duration;
}

bool AudioMuxer::prepareOutput(const QString &outputPath, MediaError *error) {
    auto fail = [&](int code, const QString &what) {
        if (error)
            *error = muxError(code, what);
        d->output.reset();
        return false;
    };
    const QByteArray file = outputPath.toUtf8();
    AVFormatContext *raw = nullptr;
    int result = avformat_alloc_output_context2(&raw, nullptr, "mov", file.constData());
    if (result < 0 || !raw)
        return fail(result, QStringLiteral("The movie container cannot be made"));
    d->output.reset(raw);

    const AVStream *inVideo = d->video->streams[d->videoIndex];
    d->outVideo = avformat_new_stream(raw, nullptr);
    if (!d->outVideo || avcodec_parameters_copy(d->outVideo->codecpar, inVideo->codecpar) < 0)
        return fail(AVERROR(ENOMEM), QStringLiteral("The video track cannot be copied"));
    d->outVideo->codecpar->codec_tag = 0;
    d->outVideo->time_base = inVideo->time_base;
    d->outVideo->avg_frame_rate = inVideo->avg_frame_rate;

    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        return fail(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("The AAC encoder is missing"));
    d->encoder.reset(avcodec_alloc_context3(aac));
    AVCodecContext *enc = d->encoder.get();
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = aacRate(aac, d->decoder->sample_rate);
    AVChannelLayout layout = aacLayout(aac, d->decoder->ch_layout.nb_channels);
    av_channel_layout_copy(&enc->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    enc->bit_rate = kBitRatePerChannel * enc->ch_layout.nb_channels;
    enc->time_base = AVRational{1, enc->sample_rate};
    if (raw->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(enc, aac, nullptr);
    if (result < 0)
        return fail(result, QStringLiteral("The AAC encoder cannot be opened"));
    d->outAudio = avformat_new_stream(raw, nullptr);
    if (!d->outAudio)
        return fail(AVERROR(ENOMEM), QStringLiteral("The audio track cannot be made"));
    d->outAudio->time_base = enc->time_base;
    avcodec_parameters_from_context(d->outAudio->codecpar, enc);

    // A file without a channel mask says only how many channels it has: take the usual layout.
    AVChannelLayout inLayout{};
    if (d->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, d->decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &d->decoder->ch_layout);
    SwrContext *swr = nullptr;
    result = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout,
                                 d->decoder->sample_fmt, d->decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    d->resampler.reset(swr);
    if (result < 0 || (result = swr_init(swr)) < 0)
        return fail(result, QStringLiteral("The audio cannot be resampled"));
    d->fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 4096));
    if (!d->fifo)
        return fail(AVERROR(ENOMEM), QStringLiteral("The audio buffer cannot be made"));
    d->sampleLimit = std::llround(d->duration * enc->sample_rate);

    result = avio_open(&raw->pb, file.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return fail(result, QStringLiteral("The movie file cannot be created"));
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(raw, &options);
    av_dict_free(&options);
    if (result < 0)
        return fail(result, QStringLiteral("The movie header cannot be written"));
    return true;
}

bool AudioMuxer::run(MediaError *error, const std::atomic<bool> *cancel) {
    auto fail = [&](int code, const QString &what) {
        if (error)
            *error = muxError(code, what);
        return false;
    };
    if (!d->output || !d->output->pb)
        return fail(AVERROR(EINVAL), QStringLiteral("The output is not prepared"));

    AVCodecContext *enc = d->encoder.get();
    AVStream *inVideo = d->video->streams[d->videoIndex];
    const int64_t videoEnd =
        av_rescale_q(std::llround(d->duration * 1e6), AVRational{1, 1000000}, inVideo->time_base);
    PacketPtr videoPacket(av_packet_alloc());
    PacketPtr audioIn(av_packet_alloc());
    PacketPtr audioOut(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    FramePtr chunk(av_frame_alloc());
    bool videoPending = false;
    bool videoDone = false;
    bool audioDone = false;

    auto readVideo = [&]() -> int {
        for (;;) {
            av_packet_unref(videoPacket.get());
            const int got = av_read_frame(d->video.get(), videoPacket.get());
            if (got == AVERROR_EOF) {
                videoDone = true;
                return 0;
            }
            if (got < 0)
                return got;
            if (videoPacket->stream_index != d->videoIndex)
                continue;
            if (videoPacket->pts != AV_NOPTS_VALUE && videoPacket->pts >= videoEnd)
                continue; // past the end of the movie
            videoPending = true;
            return 0;
        }
    };
    auto writeVideo = [&]() -> int {
        av_packet_rescale_ts(videoPacket.get(), inVideo->time_base, d->outVideo->time_base);
        videoPacket->stream_index = d->outVideo->index;
        videoPacket->pos = -1;
        videoPending = false;
        return av_interleaved_write_frame(d->output.get(), videoPacket.get());
    };
    // Resampled samples into the fifo, never past the video's end.
    auto queueSamples = [&](const uint8_t **in, int count) -> int {
        const int room = swr_get_out_samples(d->resampler.get(), count);
        if (room <= 0)
            return 0;
        uint8_t **planes = nullptr;
        int result = av_samples_alloc_array_and_samples(&planes, nullptr, enc->ch_layout.nb_channels, room,
                                                        enc->sample_fmt, 0);
        if (result < 0)
            return result;
        const int made = swr_convert(d->resampler.get(), planes, room, in, count);
        if (made > 0) {
            const int64_t keep = std::min<int64_t>(made, d->sampleLimit - d->samplesQueued);
            if (keep > 0) {
                result = av_audio_fifo_write(d->fifo.get(), reinterpret_cast<void **>(planes), int(keep));
                d->samplesQueued += keep;
            }
        } else
            result = made;
        av_freep(&planes[0]);
        av_freep(&planes);
        return result < 0 ? result : 0;
    };
    // Decodes until the fifo holds a frame's worth or the input has ended.
    auto fillFifo = [&]() -> int {
        while (!d->audioInputDone && av_audio_fifo_size(d->fifo.get()) < enc->frame_size) {
            if (d->samplesQueued >= d->sampleLimit) {
                d->audioInputDone = true;
                break;
            }
            int got = avcodec_receive_frame(d->decoder.get(), decoded.get());
            if (got == 0) {
                got = queueSamples(const_cast<const uint8_t **>(decoded->extended_data), decoded->nb_samples);
                av_frame_unref(decoded.get());
                if (got < 0)
                    return got;
                continue;
            }
            if (got == AVERROR_EOF) {
                // The decoder is drained: what the resampler still holds comes last.
                got = queueSamples(nullptr, 0);
                d->audioInputDone = true;
                return got;
            }
            if (got != AVERROR(EAGAIN))
                return got;
            got = av_read_frame(d->audio.get(), audioIn.get());
            if (got == AVERROR_EOF) {
                avcodec_send_packet(d->decoder.get(), nullptr);
                continue;
            }
            if (got < 0)
                return got;
            if (audioIn->stream_index == d->audioIndex)
                got = avcodec_send_packet(d->decoder.get(), audioIn.get());
            av_packet_unref(audioIn.get());
            if (got < 0 && got != AVERROR(EAGAIN))
                return got;
        }
        return 0;
    };
    // One encoder frame (or the flush) in, the packets it gives out.
    auto encodeAudio = [&]() -> int {
        int result = fillFifo();
        if (result < 0)
            return result;
        const int available = av_audio_fifo_size(d->fifo.get());
        if (available > 0) {
            const int take = std::min(available, enc->frame_size);
            av_frame_unref(chunk.get());
            chunk->nb_samples = take;
            chunk->format = enc->sample_fmt;
            chunk->sample_rate = enc->sample_rate;
            av_channel_layout_copy(&chunk->ch_layout, &enc->ch_layout);
            if ((result = av_frame_get_buffer(chunk.get(), 0)) < 0)
                return result;
            av_audio_fifo_read(d->fifo.get(), reinterpret_cast<void **>(chunk->data), take);
            chunk->pts = d->samplesEncoded;
            d->samplesEncoded += take;
            result = avcodec_send_frame(enc, chunk.get());
        } else if (!d->encoderFlushed) {
            d->encoderFlushed = true;
            result = avcodec_send_frame(enc, nullptr);
        }
        if (result < 0)
            return result;
        for (;;) {
            result = avcodec_receive_packet(enc, audioOut.get());
            if (result == AVERROR(EAGAIN))
                return 0;
            if (result == AVERROR_EOF) {
                audioDone = true;
                return 0;
            }
            if (result < 0)
                return result;
            av_packet_rescale_ts(audioOut.get(), enc->time_base, d->outAudio->time_base);
            audioOut->stream_index = d->outAudio->index;
            if ((result = av_interleaved_write_frame(d->output.get(), audioOut.get())) < 0)
                return result;
        }
    };

    int result = readVideo();
    if (result < 0)
        return fail(result, QStringLiteral("The movie cannot be read"));
    // Both tracks in time order, so that the muxer holds only a few packets at a time.
    while (!videoDone || videoPending || !audioDone) {
        if (cancel && *cancel)
            return fail(AVERROR_EXIT, QStringLiteral("The export was cancelled"));
        const bool takeVideo =
            videoPending &&
            (audioDone ||
             av_compare_ts(videoPacket->dts != AV_NOPTS_VALUE ? videoPacket->dts : videoPacket->pts,
                           inVideo->time_base, d->samplesEncoded, enc->time_base) <= 0);
        if (takeVideo) {
            if ((result = writeVideo()) < 0)
                return fail(result, QStringLiteral("The movie cannot be written"));
            if ((result = readVideo()) < 0)
                return fail(result, QStringLiteral("The movie cannot be read"));
        } else if (!audioDone) {
            if ((result = encodeAudio()) < 0)
                return fail(result, QStringLiteral("The audio cannot be encoded"));
        } else if (!videoPending && !videoDone) {
            if ((result = readVideo()) < 0)
                return fail(result, QStringLiteral("The movie cannot be read"));
        }
    }
    result = av_write_trailer(d->output.get());
    if (result < 0)
        return fail(result, QStringLiteral("The movie cannot be finished"));
    result = avio_closep(&d->output->pb);
    if (result < 0)
        return fail(result, QStringLiteral("The movie cannot be closed"));
    return true;
}

bool replaceFile(const QString &from, const QString &to, MediaError *error) {
    // rename() replaces an existing target atomically on the same file system.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    const int code = errno;
    if (error)
        *error = MediaError::make(QStringLiteral("FileReplace"), code,
                                  QStringLiteral("The file cannot be put in place: ") +
                                      QString::fromLocal8Bit(std::strerror(code)),
                                  from + QStringLiteral(" -> ") + to);
    return false;
}

} // namespace platform
