#include "platform/AudioMuxer.h"

#include "platform/FfmpegHandles.h"
#include "platform/SafeFile.h"
#include "platform/SystemResources.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using namespace ffmpeg;

constexpr int kMaxChannels = 6;                // 5.1
constexpr int64_t kBitRatePerChannel = 128000; // 256 kb/s for stereo

struct ParametersDeleter {
    void operator()(AVCodecParameters *p) const { avcodec_parameters_free(&p); }
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersDeleter>;

MediaError muxError(int code, const QString &what) {
    return libraryError(QStringLiteral("AudioMuxer"), code, what);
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

// An audio file opened for decoding its first audio track.
struct AudioInput {
    InputFormatPtr format;
    int index = -1;
    CodecContextPtr decoder;
};

enum class AudioOpen { ok, noTrack, noDecoder };

AudioOpen openAudio(const QString &path, AudioInput &input, MediaError *error) {
    int result = 0;
    input.format = openInput(path, &result);
    if (input.format)
        input.index = av_find_best_stream(input.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (!input.format || input.index < 0) {
        if (error)
            *error = muxError(input.format ? input.index : result,
                              QStringLiteral("The audio file has no audio track"));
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
    if (!decoder || result < 0 || input.decoder->sample_rate <= 0 ||
        input.decoder->ch_layout.nb_channels <= 0) {
        if (error)
            *error = muxError(!decoder     ? AVERROR_DECODER_NOT_FOUND
                              : result < 0 ? result
                                           : AVERROR_INVALIDDATA,
                              QStringLiteral("The audio cannot be decoded"));
        return AudioOpen::noDecoder;
    }
    return AudioOpen::ok;
}

} // namespace

// The packets of an encoded track, in decoding order, one after another in a temporary file: an
// hour of stereo AAC is some 180 MiB, which would otherwise stay in memory for the whole export.
// The file has no name (it is unlinked as soon as it is open), so nothing is left behind even when
// the editor is killed. Each packet is its header, its bytes, then its side data.
class PacketSpill {
public:
    bool open(QString *error) {
        m_file.setFileTemplate(QDir::tempPath() + QStringLiteral("/export_audio_XXXXXX.packets"));
        if (!m_file.open()) {
            *error = m_file.errorString();
            return false;
        }
        QFile::remove(m_file.fileName());
        m_file.setAutoRemove(false); // the name is gone already, and may be another's by then
        return true;
    }

    bool append(const AVPacket &packet, QString *error) {
        Header header{packet.pts,   packet.dts,  packet.duration,
                      packet.flags, packet.size, packet.side_data_elems};
        bool ok = put(&header, sizeof header) && put(packet.data, packet.size);
        for (int i = 0; ok && i < packet.side_data_elems; ++i) {
            const AVPacketSideData &side = packet.side_data[i];
            const SideHeader sideHeader{int32_t(side.type), int64_t(side.size)};
            ok = put(&sideHeader, sizeof sideHeader) && put(side.data, qint64(side.size));
        }
        if (!ok) {
            *error = m_file.errorString();
            return false;
        }
        return true;
    }
    // Every byte on disk, checked: the reader reads the file, not the buffer in front of it.
    bool finish(QString *error) {
        if (!m_file.flush()) {
            *error = m_file.errorString();
            return false;
        }
        m_size = m_file.pos();
        return true;
    }

    // Reads the packets back in order; each reader keeps its own place in the file.
    class Reader {
    public:
        explicit Reader(const PacketSpill &spill)
            : m_fd(spill.m_file.handle())
            , m_end(spill.m_size) {}
        // 1 with the next packet, 0 at the end, or an FFmpeg error.
        int next(AVPacket *packet) {
            if (m_at >= m_end)
                return 0;
            Header header{};
            if (!get(&header, sizeof header) || header.size < 0 || header.sideCount < 0)
                return AVERROR_INVALIDDATA;
            int result = av_new_packet(packet, header.size);
            if (result < 0)
                return result;
            if (!get(packet->data, header.size))
                return AVERROR_INVALIDDATA;
            packet->pts = header.pts;
            packet->dts = header.dts;
            packet->duration = header.duration;
            packet->flags = header.flags;
            for (int i = 0; i < header.sideCount; ++i) {
                SideHeader side{};
                if (!get(&side, sizeof side) || side.size < 0 || side.size > m_end - m_at)
                    return AVERROR_INVALIDDATA;
                uint8_t *data =
                    av_packet_new_side_data(packet, AVPacketSideDataType(side.type), size_t(side.size));
                if (!data)
                    return AVERROR(ENOMEM);
                if (!get(data, side.size))
                    return AVERROR_INVALIDDATA;
            }
            return 1;
        }

    private:
        bool get(void *to, qint64 bytes) {
            auto *out = static_cast<char *>(to);
            while (bytes > 0) {
                if (m_at + bytes > m_end)
                    return false;
                const ssize_t got = ::pread(m_fd, out, size_t(bytes), off_t(m_at));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                out += got;
                bytes -= got;
                m_at += got;
            }
            return true;
        }
        int m_fd;
        qint64 m_at = 0;
        qint64 m_end;
    };

private:
    struct Header {
        int64_t pts, dts, duration;
        int32_t flags, size, sideCount;
    };
    struct SideHeader {
        int32_t type;
        int64_t size;
    };
    bool put(const void *data, qint64 bytes) {
        return bytes == 0 || m_file.write(static_cast<const char *>(data), bytes) == bytes;
    }

    QTemporaryFile m_file;
    qint64 m_size = 0;
};

struct EncodedAudio::State {
    ParametersPtr parameters;
    AVRational timeBase{1, 1};
    // The track's packets in order: one spill for each stretch that was encoded on its own.
    std::vector<std::unique_ptr<PacketSpill>> packets;
    int64_t sampleLimit = 0;
    int sampleRate = 0;
};

EncodedAudio::~EncodedAudio() = default;
qint64 EncodedAudio::sampleLimit() const {
    return d->sampleLimit;
}
int EncodedAudio::sampleRate() const {
    return d->sampleRate;
}
int EncodedAudio::stretchCount() const {
    return int(d->packets.size());
}

namespace {

// Stretches are long: each begins with a pre-roll that is encoded and thrown away, and a short
// track gains nothing from being split.
constexpr double kShortestStretchSeconds = 120;
// Each stretch encoder holds an input, a resampler and an encoder, a few MiB together.
constexpr int kMostStretchEncoders = 16;
// Frames encoded after a stretch's end, so that its last kept frames see what follows them as in
// one whole encode (the transform overlaps the next frame, the window choice looks one further).
constexpr int kPostRollFrames = 4;

// The encoder every stretch of a track is encoded with: the same settings, whoever opens it.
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

// A stretch of the resampled audio, in samples from its start: [from, to) goes into the encoder,
// and the packets whose time lies in [keepFrom, keepTo) are kept. A stretch that does not start
// at the beginning finds its place by the input's time stamps.
struct Stretch {
    int64_t from = 0;
    int64_t to = 0;
    int64_t keepFrom = std::numeric_limits<int64_t>::min();
    int64_t keepTo = std::numeric_limits<int64_t>::max();
};

// Encodes one stretch of the audio file into spill. False with the error when it cannot, or when
// cancel or stop (another stretch failed) became true.
bool encodeStretch(const QString &audioPath, const Stretch &stretch, PacketSpill &spill,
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
        return fail(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("The AAC encoder is missing"));
    int result = 0;
    CodecContextPtr encoder = openAacEncoder(aac, dec, &result);
    if (!encoder)
        return fail(result, QStringLiteral("The AAC encoder cannot be opened"));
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
        return fail(result, QStringLiteral("The audio cannot be resampled"));
    AudioFifoPtr fifo(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 4096));
    if (!fifo)
        return fail(AVERROR(ENOMEM), QStringLiteral("The audio buffer cannot be made"));

    // Only a stretch of audio at the encoder's own rate starts elsewhere than at the beginning
    // (see planStretches), so an input sample is an output sample.
    int64_t skip = 0; // decoded samples before the stretch, still to drop
    bool placed = stretch.from == 0;
    if (!placed) {
        const int64_t at = av_rescale_q(stretch.from, AVRational{1, dec->sample_rate}, stream->time_base);
        if ((result = av_seek_frame(input.format.get(), input.index, at, AVSEEK_FLAG_BACKWARD)) < 0)
            return fail(result, QStringLiteral("The audio cannot be read from the middle"));
    }
    const int64_t length = stretch.to - stretch.from;
    int64_t queued = 0;  // samples written into the fifo
    int64_t encoded = 0; // samples handed to the encoder
    bool inputDone = false;
    bool flushed = false;
    PacketPtr packet(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    FramePtr chunk(av_frame_alloc());
    if (!packet || !decoded || !chunk)
        return fail(AVERROR(ENOMEM), QStringLiteral("The audio buffer cannot be made"));

    // Resampled samples into the fifo, never past the stretch's end.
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
    // the stretch are dropped. A frame without one, or past the stretch's start, cannot be placed.
    auto place = [&](const AVFrame *frame) -> int {
        const int64_t stamp = frame->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE)
            return AVERROR_INVALIDDATA;
        const int64_t at = av_rescale_q(stamp, stream->time_base, AVRational{1, dec->sample_rate});
        if (at > stretch.from)
            return AVERROR_INVALIDDATA;
        skip = stretch.from - at;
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
            return fail(AVERROR_EXIT, QStringLiteral("The export was cancelled"));
        if ((result = fillFifo()) < 0)
            return fail(result, QStringLiteral("The audio cannot be decoded"));
        const int available = av_audio_fifo_size(fifo.get());
        if (available > 0) {
            const int take = std::min(available, enc->frame_size);
            av_frame_unref(chunk.get());
            chunk->nb_samples = take;
            chunk->format = enc->sample_fmt;
            chunk->sample_rate = enc->sample_rate;
            av_channel_layout_copy(&chunk->ch_layout, &enc->ch_layout);
            if ((result = av_frame_get_buffer(chunk.get(), 0)) < 0)
                return fail(result, QStringLiteral("The audio cannot be encoded"));
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void **>(chunk->data), take);
            chunk->pts = stretch.from + encoded;
            encoded += take;
            result = avcodec_send_frame(enc, chunk.get());
        } else if (!flushed) {
            flushed = true;
            result = avcodec_send_frame(enc, nullptr);
        }
        if (result < 0)
            return fail(result, QStringLiteral("The audio cannot be encoded"));
        for (;;) {
            result = avcodec_receive_packet(enc, packet.get());
            if (result == AVERROR(EAGAIN))
                break;
            if (result == AVERROR_EOF) {
                done = true;
                break;
            }
            if (result < 0)
                return fail(result, QStringLiteral("The audio cannot be encoded"));
            const bool kept = packet->pts < stretch.keepFrom || packet->pts >= stretch.keepTo ||
                              spill.append(*packet, &spillError);
            av_packet_unref(packet.get());
            if (!kept)
                return fail(AVERROR(EIO), QStringLiteral("The audio track cannot be kept: ") + spillError);
        }
    }
    // A stretch followed by another must reach its end: a file shorter than it says would leave
    // a gap in the track.
    if (stretch.keepTo != std::numeric_limits<int64_t>::max() && encoded < stretch.keepTo - stretch.from)
        return fail(AVERROR_INVALIDDATA, QStringLiteral("The audio ended before its length"));
    if (!spill.finish(&spillError))
        return fail(AVERROR(EIO), QStringLiteral("The audio track cannot be kept: ") + spillError);
    if (parameters) {
        parameters->reset(avcodec_parameters_alloc());
        if (!*parameters || avcodec_parameters_from_context(parameters->get(), enc) < 0)
            return fail(AVERROR(ENOMEM), QStringLiteral("The audio track cannot be described"));
    }
    return true;
}

// The stretches the track is encoded in: one for the whole of it unless the audio is long, at the
// encoder's rate, and of a kind whose time stamps place every sample exactly (uncompressed, as
// the editor's processed audio is).
std::vector<Stretch> planStretches(const AudioInput &input, int encoderRate, int frameSize,
                                   int64_t sampleLimit, int encoders, const AacSplit &split) {
    std::vector<Stretch> whole{Stretch{0, sampleLimit}};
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
    const double shortest = split.stretchSeconds > 0 ? split.stretchSeconds : kShortestStretchSeconds;
    const double fits = double(total) / (shortest * encoderRate);
    const int64_t count = std::isfinite(fits) ? int64_t(std::clamp(fits, 0.0, double(encoders))) : 0;
    if (count < 2)
        return whole;
    const int64_t frames = (total + frameSize - 1) / frameSize;
    const int64_t stretchFrames = (frames + count - 1) / count;
    const int64_t preRoll = int64_t(std::max(1, split.preRollFrames)) * frameSize;
    std::vector<Stretch> stretches;
    for (int64_t start = 0; start < total; start += stretchFrames * frameSize) {
        const int64_t end = std::min(total, start + stretchFrames * frameSize);
        Stretch s;
        s.from = std::max<int64_t>(0, start - preRoll);
        if (start > 0)
            s.keepFrom = start;
        if (end < total) {
            s.keepTo = end;
            s.to = std::min(total, end + int64_t(kPostRollFrames) * frameSize);
        } else
            s.to = sampleLimit;
        stretches.push_back(s);
    }
    return stretches;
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
        return fail(AVERROR(EINVAL), QStringLiteral("The audio cannot be cut to that length"));
    AudioInput input;
    if (openAudio(audioPath, input, error) != AudioOpen::ok)
        return nullptr;
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        return fail(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("The AAC encoder is missing"));
    int result = 0;
    CodecContextPtr probe = openAacEncoder(aac, input.decoder.get(), &result);
    if (!probe)
        return fail(result, QStringLiteral("The AAC encoder cannot be opened"));

    auto track = std::make_shared<EncodedAudio>();
    track->d = std::make_unique<EncodedAudio::State>();
    EncodedAudio::State &out = *track->d;
    out.sampleRate = probe->sample_rate;
    out.sampleLimit = std::llround(seconds * probe->sample_rate);
    out.timeBase = probe->time_base;
    const int encoders =
        std::min(split.encoders > 0 ? split.encoders : usableCpuCount(), kMostStretchEncoders);
    std::vector<Stretch> stretches =
        planStretches(input, probe->sample_rate, probe->frame_size, out.sampleLimit, encoders, split);
    input = {};
    probe.reset();

    const std::atomic<bool> never{false};
    const std::atomic<bool> &cancelled = cancel ? *cancel : never;
    auto encodeAll = [&](const std::vector<Stretch> &plan, MediaError *failure) {
        out.packets.clear();
        for (size_t i = 0; i < plan.size(); ++i) {
            auto spill = std::make_unique<PacketSpill>();
            QString spillError;
            if (!spill->open(&spillError)) {
                if (failure)
                    *failure = muxError(AVERROR(EIO),
                                        QStringLiteral("The audio track cannot be kept: ") + spillError);
                return false;
            }
            out.packets.push_back(std::move(spill));
        }
        if (plan.size() == 1)
            return encodeStretch(audioPath, plan[0], *out.packets[0], cancelled, never, failure,
                                 &out.parameters);
        // Stretches side by side, each on a thread of its own (the caller may be a pool thread
        // that waits): the first failure stops the others.
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex failureMutex;
        std::optional<MediaError> first;
        auto work = [&] {
            for (size_t i = next++; i < plan.size() && !stop; i = next++) {
                MediaError failed;
                if (!encodeStretch(audioPath, plan[i], *out.packets[i], cancelled, stop, &failed,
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
                *failure = muxError(AVERROR_EXIT, QStringLiteral("The export was cancelled"));
            return false;
        }
        if (first && failure)
            *failure = *first;
        return !first;
    };
    MediaError failure;
    bool encoded = encodeAll(stretches, &failure);
    // A track that cannot be found in the middle of its file is still encoded, from the start.
    if (!encoded && stretches.size() > 1 && !cancelled)
        encoded = encodeAll({Stretch{0, out.sampleLimit}}, &failure);
    if (!encoded) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return track;
}

struct AudioMuxer::State {
    InputFormatPtr video;
    int videoIndex = -1;
    double duration = 0; // seconds
    QString audioPath;
    int aacRate = 0; // the rate the audio track gets
    OutputFormatPtr output;
};

AudioMuxer::AudioMuxer(std::unique_ptr<State> state)
    : d(std::move(state)) {}
AudioMuxer::~AudioMuxer() = default;

std::unique_ptr<AudioMuxer> AudioMuxer::open(const QString &videoPath, const QString &audioPath,
                                             OpenFailure *failure, MediaError *error) {
    quietLibraryLog();
    auto fail = [&](OpenFailure kind, MediaError e) {
        if (failure)
            *failure = kind;
        if (error)
            *error = std::move(e);
        return nullptr;
    };
    auto state = std::make_unique<State>();
    state->audioPath = audioPath;
    int result = 0;
    state->video = openInput(videoPath, &result);
    if (state->video)
        state->videoIndex = av_find_best_stream(state->video.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (!state->video || state->videoIndex < 0)
        return fail(OpenFailure::videoTrack, muxError(state->video ? state->videoIndex : result,
                                                      QStringLiteral("The movie has no video track")));

    AudioInput audio;
    MediaError audioError;
    switch (openAudio(audioPath, audio, &audioError)) {
    case AudioOpen::noTrack:
        return fail(OpenFailure::audioTrack, audioError);
    case AudioOpen::noDecoder:
        return fail(OpenFailure::insert, audioError);
    case AudioOpen::ok:
        break;
    }
    if (const AVCodec *aac = avcodec_find_encoder_by_name("aac"))
        state->aacRate = aacRate(aac, audio.decoder->sample_rate);

    const AVStream *videoStream = state->video->streams[state->videoIndex];
    if (videoStream->duration != AV_NOPTS_VALUE && videoStream->duration > 0)
        state->duration = double(videoStream->duration) * av_q2d(videoStream->time_base);
    else if (state->video->duration != AV_NOPTS_VALUE && state->video->duration > 0)
        state->duration = double(state->video->duration) / AV_TIME_BASE;
    if (!std::isfinite(state->duration) || state->duration <= 0)
        return fail(OpenFailure::insert,
                    MediaError::make(QStringLiteral("AudioMuxer"), AVERROR_INVALIDDATA,
                                     QStringLiteral("The movie has no length to add the audio to")));
    if (failure)
        *failure = OpenFailure::none;
    return std::unique_ptr<AudioMuxer>(new AudioMuxer(std::move(state)));
}

double AudioMuxer::videoDuration() const {
    return d->duration;
}

bool AudioMuxer::fits(const EncodedAudio &audio) const {
    return audio.sampleRate() == d->aacRate &&
           audio.sampleLimit() == std::llround(d->duration * audio.sampleRate());
}

bool AudioMuxer::prepareOutput(const QString &outputPath, MediaError *error) {
    auto fail = [&](int code, const QString &what) {
        if (error)
            *error = muxError(code, what);
        d->output.reset();
        return false;
    };
    if (!avcodec_find_encoder_by_name("aac"))
        return fail(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("The AAC encoder is missing"));
    const QByteArray file = outputPath.toUtf8();
    AVFormatContext *raw = nullptr;
    int result = avformat_alloc_output_context2(&raw, nullptr, "mov", file.constData());
    if (result < 0 || !raw)
        return fail(result, QStringLiteral("The movie container cannot be made"));
    d->output.reset(raw);
    result = avio_open(&raw->pb, file.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return fail(result, QStringLiteral("The movie file cannot be created"));
    return true;
}

bool AudioMuxer::run(MediaError *error, const std::atomic<bool> *cancel,
                     std::shared_ptr<const EncodedAudio> encoded) {
    auto fail = [&](int code, const QString &what) {
        if (error)
            *error = muxError(code, what);
        return false;
    };
    AVFormatContext *out = d->output.get();
    if (!out || !out->pb)
        return fail(AVERROR(EINVAL), QStringLiteral("The output is not prepared"));
    if (!encoded || !fits(*encoded)) {
        encoded = encodeAudioAsAac(d->audioPath, d->duration, error, cancel);
        if (!encoded)
            return false;
    }
    const EncodedAudio::State &audio = *encoded->d;

    AVStream *inVideo = d->video->streams[d->videoIndex];
    AVStream *outVideo = avformat_new_stream(out, nullptr);
    if (!outVideo || avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar) < 0)
        return fail(AVERROR(ENOMEM), QStringLiteral("The video track cannot be copied"));
    outVideo->codecpar->codec_tag = 0;
    outVideo->time_base = inVideo->time_base;
    outVideo->avg_frame_rate = inVideo->avg_frame_rate;
    AVStream *outAudio = avformat_new_stream(out, nullptr);
    if (!outAudio || avcodec_parameters_copy(outAudio->codecpar, audio.parameters.get()) < 0)
        return fail(AVERROR(ENOMEM), QStringLiteral("The audio track cannot be made"));
    outAudio->codecpar->codec_tag = 0;
    outAudio->time_base = audio.timeBase;

    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    int result = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (result < 0)
        return fail(result, QStringLiteral("The movie header cannot be written"));

    const int64_t videoEnd =
        av_rescale_q(std::llround(d->duration * 1e6), AVRational{1, 1000000}, inVideo->time_base);
    PacketPtr videoPacket(av_packet_alloc());
    PacketPtr audioPacket(av_packet_alloc());
    bool videoPending = false;
    bool videoDone = false;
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

    // The stretches' packets one after another.
    size_t audioSpill = 0;
    std::optional<PacketSpill::Reader> audioReader;
    bool audioPending = false;
    auto readAudio = [&]() -> int {
        av_packet_unref(audioPacket.get());
        for (;;) {
            if (!audioReader) {
                if (audioSpill >= audio.packets.size()) {
                    audioPending = false;
                    return 0;
                }
                audioReader.emplace(*audio.packets[audioSpill++]);
            }
            const int got = audioReader->next(audioPacket.get());
            if (got < 0)
                return got;
            if (got > 0) {
                audioPending = true;
                return 0;
            }
            audioReader.reset();
        }
    };

    if ((result = readVideo()) < 0)
        return fail(result, QStringLiteral("The movie cannot be read"));
    if ((result = readAudio()) < 0)
        return fail(result, QStringLiteral("The audio cannot be read back"));
    // Both tracks in time order, so that the muxer holds only a few packets at a time.
    while (videoPending || audioPending) {
        if (cancel && *cancel)
            return fail(AVERROR_EXIT, QStringLiteral("The export was cancelled"));
        const int64_t videoTime =
            videoPending ? (videoPacket->dts != AV_NOPTS_VALUE ? videoPacket->dts : videoPacket->pts) : 0;
        const bool takeVideo =
            videoPending && (!audioPending || av_compare_ts(videoTime, inVideo->time_base, audioPacket->dts,
                                                            audio.timeBase) <= 0);
        if (takeVideo) {
            av_packet_rescale_ts(videoPacket.get(), inVideo->time_base, outVideo->time_base);
            videoPacket->stream_index = outVideo->index;
            videoPacket->pos = -1;
            videoPending = false;
            if ((result = av_interleaved_write_frame(out, videoPacket.get())) < 0)
                return fail(result, QStringLiteral("The movie cannot be written"));
            if ((result = readVideo()) < 0)
                return fail(result, QStringLiteral("The movie cannot be read"));
        } else {
            av_packet_rescale_ts(audioPacket.get(), audio.timeBase, outAudio->time_base);
            audioPacket->stream_index = outAudio->index;
            audioPending = false;
            if ((result = av_interleaved_write_frame(out, audioPacket.get())) < 0)
                return fail(result, QStringLiteral("The movie cannot be written"));
            if ((result = readAudio()) < 0)
                return fail(result, QStringLiteral("The audio cannot be read back"));
        }
    }
    result = av_write_trailer(out);
    if (result < 0)
        return fail(result, QStringLiteral("The movie cannot be finished"));
    result = avio_closep(&out->pb);
    if (result < 0)
        return fail(result, QStringLiteral("The movie cannot be closed"));
    return true;
}

void AudioMuxer::closeOutput() {
    d->output.reset();
}

bool writeEncodedAudio(const EncodedAudio &audio, const QString &path, MediaError *error) {
    auto fail = [&](int code, const QString &what) {
        if (error)
            *error = muxError(code, what);
        return false;
    };
    const EncodedAudio::State &track = *audio.d;
    const QByteArray file = path.toUtf8();
    AVFormatContext *raw = nullptr;
    int result = avformat_alloc_output_context2(&raw, nullptr, "ipod", file.constData());
    if (result < 0 || !raw)
        return fail(result, QStringLiteral("The audio container cannot be made"));
    OutputFormatPtr out(raw);
    AVStream *stream = avformat_new_stream(raw, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, track.parameters.get()) < 0)
        return fail(AVERROR(ENOMEM), QStringLiteral("The audio track cannot be made"));
    stream->codecpar->codec_tag = 0;
    stream->time_base = track.timeBase;
    if ((result = avio_open(&raw->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(result, QStringLiteral("The audio file cannot be created"));
    if ((result = avformat_write_header(raw, nullptr)) < 0)
        return fail(result, QStringLiteral("The audio header cannot be written"));
    PacketPtr packet(av_packet_alloc());
    for (const auto &spill : track.packets) {
        PacketSpill::Reader reader(*spill);
        while ((result = reader.next(packet.get())) > 0) {
            av_packet_rescale_ts(packet.get(), track.timeBase, stream->time_base);
            packet->stream_index = stream->index;
            result = av_write_frame(raw, packet.get());
            av_packet_unref(packet.get());
            if (result < 0)
                return fail(result, QStringLiteral("The audio file cannot be written"));
        }
        if (result < 0)
            return fail(result, QStringLiteral("The audio cannot be read back"));
    }
    if ((result = av_write_trailer(raw)) < 0)
        return fail(result, QStringLiteral("The audio file cannot be finished"));
    if ((result = avio_closep(&raw->pb)) < 0)
        return fail(result, QStringLiteral("The audio file cannot be closed"));
    return true;
}

bool replaceFile(const QString &from, const QString &to, MediaError *error) {
    // Synced before the rename, as every file the editor replaces: the movie is known to be on the
    // disk before the old one goes.
    const std::optional<QString> failure = SafeFile::replace(from, to);
    if (!failure)
        return true;
    if (error)
        *error = MediaError::make(QStringLiteral("FileReplace"), -1,
                                  QStringLiteral("The file cannot be put in place: ") + *failure,
                                  from + QStringLiteral(" -> ") + to);
    return false;
}

} // namespace platform
