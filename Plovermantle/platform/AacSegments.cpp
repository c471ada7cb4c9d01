#include "platform/AacSegments.h"

#include "platform/AacInput.h"
#include "platform/EncodedAudioState.h"
#include "platform/PacketSpill.h"
#include "platform/SystemResources.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

using namespace ffmpeg;
using namespace aac;

EncodedAudio::~EncodedAudio() = default;
qint64 EncodedAudio::sampleLimit() const {
    return d->sampleLimit;
}
int EncodedAudio::sampleRate() const {
    return d->sampleRate;
}
int EncodedAudio::segmentCount() const {
    return int(d->packets.size());
}

namespace {

constexpr int64_t kBitRatePerChannel = 128000; // 256 kb/s for stereo

// Segments are long: each begins with a pre-roll that is encoded and thrown away, and a short
// track gains nothing from being split.
constexpr double kShortestSegmentSeconds = 120;
// Each segment encoder holds an input, a resampler and an encoder, a few MiB together.
constexpr int kMostSegmentEncoders = 16;
// Frames encoded after a segment's end, so that its last kept frames see what follows them as in
// one whole encode (the transform overlaps the next frame, the window choice looks one further).
constexpr int kPostRollFrames = 4;

// The encoder every segment of a track is encoded with: the same settings, whoever opens it.
CodecContextPtr openAacEncoder(const AVCodec *aac, const AVCodecContext *dec, int *result) {
    CodecContextPtr encoder(avcodec_alloc_context3(aac));
    if (!encoder) {
        *result = AVERROR(ENOMEM);
        return nullptr;
    }
    AVCodecContext *enc = encoder.get();
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = aacRate(aac, dec->sample_rate);
    AVChannelLayout layout = aacLayout(aac, dec->ch_layout.nb_channels);
    av_channel_layout_copy(&enc->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    enc->bit_rate = kBitRatePerChannel * enc->ch_layout.nb_channels;
    enc->time_base = AVRational{1, enc->sample_rate};
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // the track goes into a QuickTime movie
    // The fast coder at a high bit rate: transparent for music, and several times quicker than
    // the default search.
    av_opt_set(enc->priv_data, "aac_coder", "fast", 0);
    *result = avcodec_open2(enc, aac, nullptr);
    return *result < 0 ? nullptr : std::move(encoder);
}

// A segment of the resampled audio, in samples from its start: [from, to) goes into the encoder,
// and the packets whose time lies in [keepFrom, keepTo) are kept. A segment that does not start
// at the beginning finds its place by the input's time stamps.
struct Segment {
    int64_t from = 0;
    int64_t to = 0;
    int64_t keepFrom = std::numeric_limits<int64_t>::min();
    int64_t keepTo = std::numeric_limits<int64_t>::max();
};

// Encodes one segment of the audio file into spill. False with the error when it cannot, or when
// cancel or stop (another segment failed) became true.
bool encodeSegment(const QString &audioPath, const Segment &segment, PacketSpill &spill,
                   const std::atomic<bool> &cancel, const std::atomic<bool> &stop, MediaError *error,
                   ParametersPtr *parameters) {
    auto fail = [&](int code, const QString &what) {
        if (error)
            *error = muxError(code, what);
        return false;
    };
    AudioInput input;
    if (openAudio(audioPath, input, error) != AudioOpen::ok)
        return false;
    AVCodecContext *dec = input.decoder.get();
    const AVStream *stream = input.format->streams[input.index];

    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        return fail(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("Az AAC-kódoló hiányzik"));
    int result = 0;
    CodecContextPtr encoder = openAacEncoder(aac, dec, &result);
    if (!encoder)
        return fail(result, QStringLiteral("Az AAC-kódoló nem nyitható meg"));
    AVCodecContext *enc = encoder.get();

    // A file without a channel mask says only how many channels it has: take the usual layout.
    AVChannelLayout inLayout{};
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, dec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &dec->ch_layout);
    SwrContext *swr = nullptr;
    result = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout,
                                 dec->sample_fmt, dec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    SwrPtr resampler(swr);
    if (result < 0 || (result = swr_init(swr)) < 0)
        return fail(result, QStringLiteral("A hang mintavételi frekvenciája nem alakítható át"));
    AudioFifoPtr fifo(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 4096));
    if (!fifo)
        return fail(AVERROR(ENOMEM), QStringLiteral("A hangpuffer nem hozható létre"));

    // Only a segment of audio at the encoder's own rate starts elsewhere than at the beginning
    // (see planSegments), so an input sample is an output sample.
    int64_t skip = 0; // decoded samples before the segment, still to drop
    bool placed = segment.from == 0;
    if (!placed) {
        const int64_t at = av_rescale_q(segment.from, AVRational{1, dec->sample_rate}, stream->time_base);
        if ((result = av_seek_frame(input.format.get(), input.index, at, AVSEEK_FLAG_BACKWARD)) < 0)
            return fail(result, QStringLiteral("A hang nem olvasható a közepétől"));
    }
    const int64_t length = segment.to - segment.from;
    int64_t queued = 0;  // samples written into the fifo
    int64_t encoded = 0; // samples handed to the encoder
    bool inputDone = false;
    bool flushed = false;
    PacketPtr packet(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    FramePtr chunk(av_frame_alloc());
    if (!packet || !decoded || !chunk)
        return fail(AVERROR(ENOMEM), QStringLiteral("A hangpuffer nem hozható létre"));

    // Resampled samples into the fifo, never past the segment's end.
    auto queueSamples = [&](const uint8_t **in, int count) -> int {
        const int room = swr_get_out_samples(swr, count);
        if (room <= 0)
            return 0;
        uint8_t **planes = nullptr;
        int r = av_samples_alloc_array_and_samples(&planes, nullptr, enc->ch_layout.nb_channels, room,
                                                   enc->sample_fmt, 0);
        if (r < 0)
            return r;
        const int made = swr_convert(swr, planes, room, in, count);
        if (made > 0) {
            const int64_t dropped = std::min<int64_t>(made, skip);
            skip -= dropped;
            const int64_t keep = std::min<int64_t>(made - dropped, length - queued);
            if (keep > 0) {
                std::vector<void *> from(size_t(enc->ch_layout.nb_channels));
                const int bytes = av_get_bytes_per_sample(enc->sample_fmt);
                for (size_t c = 0; c < from.size(); ++c)
                    from[c] = planes[c] + dropped * bytes;
                r = av_audio_fifo_write(fifo.get(), from.data(), int(keep));
                queued += keep;
            }
        } else
            r = made;
        av_freep(&planes[0]);
        av_freep(&planes);
        return r < 0 ? r : 0;
    };
    // Where the first frame decoded after the seek lies, from its time stamp: the samples before
    // the segment are dropped. A frame without one, or past the segment's start, cannot be placed.
    auto place = [&](const AVFrame *frame) -> int {
        const int64_t stamp = frame->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE)
            return AVERROR_INVALIDDATA;
        const int64_t at = av_rescale_q(stamp, stream->time_base, AVRational{1, dec->sample_rate});
        if (at > segment.from)
            return AVERROR_INVALIDDATA;
        skip = segment.from - at;
        placed = true;
        return 0;
    };
    // Decodes until the fifo holds an encoder frame's worth or the input has ended.
    auto fillFifo = [&]() -> int {
        while (!inputDone && av_audio_fifo_size(fifo.get()) < enc->frame_size) {
            if (queued >= length) {
                inputDone = true;
                break;
            }
            int got = avcodec_receive_frame(dec, decoded.get());
            if (got == 0) {
                if (!placed)
                    got = place(decoded.get());
                if (got == 0)
                    got = queueSamples(const_cast<const uint8_t **>(decoded->extended_data),
                                       decoded->nb_samples);
                av_frame_unref(decoded.get());
                if (got < 0)
                    return got;
                continue;
            }
            if (got == AVERROR_EOF) {
                // The decoder is drained: what the resampler still holds comes last.
                inputDone = true;
                return queueSamples(nullptr, 0);
            }
            if (got != AVERROR(EAGAIN))
                return got;
            got = av_read_frame(input.format.get(), packet.get());
            if (got == AVERROR_EOF) {
                avcodec_send_packet(dec, nullptr);
                continue;
            }
            if (got < 0)
                return got;
            if (packet->stream_index == input.index)
                got = avcodec_send_packet(dec, packet.get());
            av_packet_unref(packet.get());
            if (got < 0 && got != AVERROR(EAGAIN))
                return got;
        }
        return 0;
    };

    QString spillError;
    for (bool done = false; !done;) {
        if (cancel || stop)
            return fail(AVERROR_EXIT, QStringLiteral("Az exportálás megszakadt"));
        if ((result = fillFifo()) < 0)
            return fail(result, QStringLiteral("A hang nem dekódolható"));
        const int available = av_audio_fifo_size(fifo.get());
        if (available > 0) {
            const int take = std::min(available, enc->frame_size);
            av_frame_unref(chunk.get());
            chunk->nb_samples = take;
            chunk->format = enc->sample_fmt;
            chunk->sample_rate = enc->sample_rate;
            av_channel_layout_copy(&chunk->ch_layout, &enc->ch_layout);
            if ((result = av_frame_get_buffer(chunk.get(), 0)) < 0)
                return fail(result, QStringLiteral("A hang nem kódolható"));
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void **>(chunk->data), take);
            chunk->pts = segment.from + encoded;
            encoded += take;
            result = avcodec_send_frame(enc, chunk.get());
        } else if (!flushed) {
            flushed = true;
            result = avcodec_send_frame(enc, nullptr);
        }
        if (result < 0)
            return fail(result, QStringLiteral("A hang nem kódolható"));
        for (;;) {
            result = avcodec_receive_packet(enc, packet.get());
            if (result == AVERROR(EAGAIN))
                break;
            if (result == AVERROR_EOF) {
                done = true;
                break;
            }
            if (result < 0)
                return fail(result, QStringLiteral("A hang nem kódolható"));
            const bool kept = packet->pts < segment.keepFrom || packet->pts >= segment.keepTo ||
                              spill.append(*packet, &spillError);
            av_packet_unref(packet.get());
            if (!kept)
                return fail(AVERROR(EIO), QStringLiteral("A hangsáv nem tárolható: ") + spillError);
        }
    }
    // A segment followed by another must reach its end: a file shorter than it says would leave
    // a gap in the track.
    if (segment.keepTo != std::numeric_limits<int64_t>::max() && encoded < segment.keepTo - segment.from)
        return fail(AVERROR_INVALIDDATA, QStringLiteral("A hang a várt hossza előtt véget ért"));
    if (!spill.finish(&spillError))
        return fail(AVERROR(EIO), QStringLiteral("A hangsáv nem tárolható: ") + spillError);
    if (parameters) {
        parameters->reset(avcodec_parameters_alloc());
        if (!*parameters || avcodec_parameters_from_context(parameters->get(), enc) < 0)
            return fail(AVERROR(ENOMEM), QStringLiteral("A hangsáv jellemzői nem állíthatók össze"));
    }
    return true;
}

// The segments the track is encoded in: one for the whole of it unless the audio is long, at the
// encoder's rate, and of a kind whose time stamps place every sample exactly (uncompressed, as
// the editor's processed audio is).
std::vector<Segment> planSegments(const AudioInput &input, int encoderRate, int frameSize,
                                  int64_t sampleLimit, int encoders, const AacSplit &split) {
    std::vector<Segment> whole{Segment{0, sampleLimit}};
    const AVStream *stream = input.format->streams[input.index];
    const AVCodecContext *dec = input.decoder.get();
    const AVCodecID codec = stream->codecpar->codec_id;
    const bool uncompressed = codec >= AV_CODEC_ID_PCM_S16LE && codec < AV_CODEC_ID_ADPCM_IMA_QT;
    if (encoders < 2 || !uncompressed || dec->sample_rate != encoderRate || frameSize <= 0 ||
        stream->duration == AV_NOPTS_VALUE || stream->duration <= 0 ||
        (stream->start_time != AV_NOPTS_VALUE && stream->start_time != 0))
        return whole;
    const int64_t total =
        std::min(sampleLimit, av_rescale_q(stream->duration, stream->time_base, AVRational{1, encoderRate}));
    const double shortest = split.segmentSeconds > 0 ? split.segmentSeconds : kShortestSegmentSeconds;
    const double fits = double(total) / (shortest * encoderRate);
    const int64_t count = std::isfinite(fits) ? int64_t(std::clamp(fits, 0.0, double(encoders))) : 0;
    if (count < 2)
        return whole;
    const int64_t frames = (total + frameSize - 1) / frameSize;
    const int64_t segmentFrames = (frames + count - 1) / count;
    const int64_t preRoll = int64_t(std::max(1, split.preRollFrames)) * frameSize;
    std::vector<Segment> segments;
    for (int64_t start = 0; start < total; start += segmentFrames * frameSize) {
        const int64_t end = std::min(total, start + segmentFrames * frameSize);
        Segment s;
        s.from = std::max<int64_t>(0, start - preRoll);
        if (start > 0)
            s.keepFrom = start;
        if (end < total) {
            s.keepTo = end;
            s.to = std::min(total, end + int64_t(kPostRollFrames) * frameSize);
        } else
            s.to = sampleLimit;
        segments.push_back(s);
    }
    return segments;
}

} // namespace

std::shared_ptr<const EncodedAudio> encodeAudioAsAac(const QString &audioPath, double seconds,
                                                     MediaError *error, const std::atomic<bool> *cancel,
                                                     const AacSplit &split) {
    quietLibraryLog();
    auto fail = [&](int code, const QString &what) -> std::shared_ptr<const EncodedAudio> {
        if (error)
            *error = muxError(code, what);
        return nullptr;
    };
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 7 * 24 * 3600.0)
        return fail(AVERROR(EINVAL), QStringLiteral("A hang nem vágható erre a hosszra"));
    AudioInput input;
    if (openAudio(audioPath, input, error) != AudioOpen::ok)
        return nullptr;
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        return fail(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("Az AAC-kódoló hiányzik"));
    int result = 0;
    CodecContextPtr probe = openAacEncoder(aac, input.decoder.get(), &result);
    if (!probe)
        return fail(result, QStringLiteral("Az AAC-kódoló nem nyitható meg"));

    auto track = std::make_shared<EncodedAudio>();
    track->d = std::make_unique<EncodedAudio::State>();
    EncodedAudio::State &out = *track->d;
    out.sampleRate = probe->sample_rate;
    out.sampleLimit = std::llround(seconds * probe->sample_rate);
    out.timeBase = probe->time_base;
    const int encoders =
        std::min(split.encoders > 0 ? split.encoders : usableCpuCount(), kMostSegmentEncoders);
    std::vector<Segment> segments =
        planSegments(input, probe->sample_rate, probe->frame_size, out.sampleLimit, encoders, split);
    input = {};
    probe.reset();

    const std::atomic<bool> never{false};
    const std::atomic<bool> &cancelled = cancel ? *cancel : never;
    auto encodeAll = [&](const std::vector<Segment> &plan, MediaError *failure) {
        out.packets.clear();
        for (size_t i = 0; i < plan.size(); ++i) {
            auto spill = std::make_unique<PacketSpill>();
            QString spillError;
            if (!spill->open(&spillError)) {
                if (failure)
                    *failure =
                        muxError(AVERROR(EIO), QStringLiteral("A hangsáv nem tárolható: ") + spillError);
                return false;
            }
            out.packets.push_back(std::move(spill));
        }
        if (plan.size() == 1)
            return encodeSegment(audioPath, plan[0], *out.packets[0], cancelled, never, failure,
                                 &out.parameters);
        // Segments side by side, each on a thread of its own (the caller may be a pool thread
        // that waits): the first failure stops the others.
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex failureMutex;
        std::optional<MediaError> first;
        auto work = [&] {
            for (size_t i = next++; i < plan.size() && !stop; i = next++) {
                MediaError failed;
                if (!encodeSegment(audioPath, plan[i], *out.packets[i], cancelled, stop, &failed,
                                   i == 0 ? &out.parameters : nullptr)) {
                    std::lock_guard hold(failureMutex);
                    if (!first)
                        first = failed;
                    stop = true;
                }
            }
        };
        std::vector<std::thread> workers;
        const size_t count = std::min(plan.size(), size_t(encoders));
        for (size_t i = 1; i < count; ++i) {
            try {
                workers.emplace_back(work);
            } catch (const std::system_error &) {
                break; // the threads running do the rest
            }
        }
        work();
        for (std::thread &worker : workers)
            worker.join();
        if (cancelled) {
            if (failure)
                *failure = muxError(AVERROR_EXIT, QStringLiteral("Az exportálás megszakadt"));
            return false;
        }
        if (first && failure)
            *failure = *first;
        return !first;
    };
    MediaError failure;
    bool encoded = encodeAll(segments, &failure);
    // A track that cannot be found in the middle of its file is still encoded, from the start.
    if (!encoded && segments.size() > 1 && !cancelled)
        encoded = encodeAll({Segment{0, out.sampleLimit}}, &failure);
    if (!encoded) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return track;
}

} // namespace platform
