#include "platform/AudioDecoder.h"

#include <QFile>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
}

namespace platform {
namespace {

struct FormatContextDeleter {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The frame counts of the editor's audio are 32-bit: a longer recording is refused.
constexpr qint64 kMaxFrames = std::numeric_limits<quint32>::max();

QString describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// One sample of any of the decoders' formats as a float in -1 ... 1 (full scale at 1.0).
template <typename T> float toFloat(T value);
template <> float toFloat(uint8_t v) {
    return float(int(v) - 128) / 128.0f;
}
template <> float toFloat(int16_t v) {
    return float(v) / 32768.0f;
}
template <> float toFloat(int32_t v) {
    return float(double(v) / 2147483648.0);
}
template <> float toFloat(int64_t v) {
    return float(double(v) / 9223372036854775808.0);
}
template <> float toFloat(float v) {
    return v;
}
template <> float toFloat(double v) {
    return float(v);
}

template <typename T>
void appendSamples(const AVFrame &frame, bool planar, std::vector<std::vector<float>> &out, size_t at) {
    const size_t count = size_t(frame.nb_samples);
    const size_t channels = out.size();
    for (size_t c = 0; c < channels; ++c) {
        float *target = out[c].data() + at;
        if (planar) {
            const T *source = reinterpret_cast<const T *>(frame.extended_data[c]);
            if constexpr (std::is_same_v<T, float>)
                std::memcpy(target, source, count * sizeof(float));
            else
                for (size_t i = 0; i < count; ++i)
                    target[i] = toFloat(source[i]);
        } else {
            const T *source = reinterpret_cast<const T *>(frame.extended_data[0]) + c;
            for (size_t i = 0; i < count; ++i)
                target[i] = toFloat(source[i * channels]);
        }
    }
}

class Decoder {
public:
    std::optional<DecodedAudio> run(const QString &path, QString *error, bool *outOfMemory);

private:
    bool open(const QString &path);
    void trimContainerPadding();
    bool receiveFrames();
    bool append(const AVFrame &frame);
    std::optional<DecodedAudio> fail(QString *error, const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    }

    FormatContextPtr m_format;
    CodecContextPtr m_codec;
    FramePtr m_frame;
    int m_stream = -1;
    DecodedAudio m_audio;
    qint64 m_frames = 0; // valid samples per channel; the vectors may be larger while decoding
    QString m_error;
};

bool Decoder::open(const QString &path) {
    // The libraries' own chatter (probing notes, stream warnings) stays off standard error; the
    // outcome reaches the editor's log through the error text.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    if (!QFile::exists(path)) {
        m_error = QStringLiteral("The file does not exist: %1").arg(path);
        return false;
    }
    AVFormatContext *format = nullptr;
    int status = avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (status < 0) {
        m_error = QStringLiteral("The file cannot be opened as audio: %1").arg(describe(status));
        return false;
    }
    m_format.reset(format);
    if ((status = avformat_find_stream_info(format, nullptr)) < 0) {
        m_error = QStringLiteral("The file cannot be read as audio: %1").arg(describe(status));
        return false;
    }
    const AVCodec *codec = nullptr;
    m_stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec) {
        m_error = m_stream == AVERROR_DECODER_NOT_FOUND ? QStringLiteral("No decoder for the file's audio.")
                                                        : QStringLiteral("The file holds no audio.");
        return false;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != m_stream)
            format->streams[i]->discard = AVDISCARD_ALL;

    AVStream *stream = format->streams[m_stream];
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec) {
        m_error = QStringLiteral("Out of memory.");
        return false;
    }
    if ((status = avcodec_parameters_to_context(m_codec.get(), stream->codecpar)) < 0) {
        m_error = QStringLiteral("The audio cannot be decoded: %1").arg(describe(status));
        return false;
    }
    // Lets the decoder apply the start and end trimming the container signals with its packets.
    m_codec->pkt_timebase = stream->time_base;
    if ((status = avcodec_open2(m_codec.get(), codec, nullptr)) < 0) {
        m_error = QStringLiteral("The audio cannot be decoded: %1").arg(describe(status));
        return false;
    }
    const int channels = m_codec->ch_layout.nb_channels;
    if (channels <= 0 || m_codec->sample_rate <= 0) {
        m_error = QStringLiteral("The audio has no channels or no sample rate.");
        return false;
    }
    m_audio.sampleRate = m_codec->sample_rate;
    m_audio.channels.resize(size_t(channels));

    // Room for the whole recording at once when the container knows its length, so that the
    // samples are not copied over and over while the arrays grow.
    if (format->duration > 0) {
        const double expected = double(format->duration) / AV_TIME_BASE * m_codec->sample_rate;
        if (expected > 0 && expected < double(kMaxFrames))
            for (auto &channel : m_audio.channels)
                channel.reserve(size_t(expected * 1.01) + 16384);
    }
    m_frame.reset(av_frame_alloc());
    if (!m_frame) {
        m_error = QStringLiteral("Out of memory.");
        return false;
    }
    return true;
}

bool Decoder::append(const AVFrame &frame) {
    if (frame.nb_samples <= 0)
        return true;
    if (frame.ch_layout.nb_channels != m_audio.channelCount() || frame.sample_rate != m_audio.sampleRate) {
        m_error = QStringLiteral("The audio changes its channels or sample rate midway.");
        return false;
    }
    if (m_frames + frame.nb_samples > kMaxFrames) {
        m_error = QStringLiteral("The recording is too long.");
        return false;
    }
    const size_t at = size_t(m_frames);
    for (auto &channel : m_audio.channels)
        channel.resize(at + size_t(frame.nb_samples));

    const auto format = AVSampleFormat(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        appendSamples<uint8_t>(frame, planar, m_audio.channels, at);
        break;
    case AV_SAMPLE_FMT_S16:
        appendSamples<int16_t>(frame, planar, m_audio.channels, at);
        break;
    case AV_SAMPLE_FMT_S32:
        appendSamples<int32_t>(frame, planar, m_audio.channels, at);
        break;
    case AV_SAMPLE_FMT_S64:
        appendSamples<int64_t>(frame, planar, m_audio.channels, at);
        break;
    case AV_SAMPLE_FMT_FLT:
        appendSamples<float>(frame, planar, m_audio.channels, at);
        break;
    case AV_SAMPLE_FMT_DBL:
        appendSamples<double>(frame, planar, m_audio.channels, at);
        break;
    default:
        m_error = QStringLiteral("The audio has a sample format that cannot be read.");
        return false;
    }
    m_frames += frame.nb_samples;
    return true;
}

// An MP4 edit list gives the exact length of the recording; the decoder trims the encoder delay
// at the start but leaves the padding of the last packet, which is cut here. Other containers
// signal both ends to the decoder (MP3 gapless information) or hold no padding.
void Decoder::trimContainerPadding() {
    const AVStream *stream = m_format->streams[m_stream];
    if (!std::strstr(m_format->iformat->name, "mp4") || stream->duration <= 0)
        return;
    const qint64 length =
        av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_audio.sampleRate});
    constexpr qint64 kMaxPadding = 8192; // a packet or two of AAC, HE-AAC included
    if (length > 0 && m_frames > length && m_frames - length <= kMaxPadding)
        m_frames = length;
}

// Takes every frame the decoder has ready; false on a failure that ends the decoding.
bool Decoder::receiveFrames() {
    for (;;) {
        const int status = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0) {
            m_error = QStringLiteral("The audio cannot be decoded: %1").arg(describe(status));
            return false;
        }
        const bool ok = append(*m_frame);
        av_frame_unref(m_frame.get());
        if (!ok)
            return false;
    }
}

std::optional<DecodedAudio> Decoder::run(const QString &path, QString *error, bool *outOfMemory) {
    if (outOfMemory)
        *outOfMemory = false;
    try {
        if (!open(path))
            return fail(error, m_error);
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return fail(error, QStringLiteral("Out of memory."));

        int damagedPackets = 0;
        for (;;) {
            const int status = av_read_frame(m_format.get(), packet.get());
            if (status == AVERROR_EOF)
                break;
            if (status < 0)
                return fail(error,
                            QStringLiteral("The file is damaged or cut short: %1").arg(describe(status)));
            if (packet->stream_index == m_stream) {
                const int sent = avcodec_send_packet(m_codec.get(), packet.get());
                // A damaged packet is passed over, as players do; the rest of the file still counts.
                if (sent == AVERROR_INVALIDDATA)
                    ++damagedPackets;
                else if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    av_packet_unref(packet.get());
                    return fail(error, QStringLiteral("The audio cannot be decoded: %1").arg(describe(sent)));
                }
            }
            av_packet_unref(packet.get());
            if (!receiveFrames())
                return fail(error, m_error);
        }
        avcodec_send_packet(m_codec.get(), nullptr); // drain what the decoder still holds
        if (!receiveFrames())
            return fail(error, m_error);
        if (m_frames == 0 && damagedPackets > 0)
            return fail(error, QStringLiteral("The audio data is damaged."));

        trimContainerPadding();
        for (auto &channel : m_audio.channels)
            channel.resize(size_t(m_frames));
        return std::move(m_audio);
    } catch (const std::bad_alloc &) {
        if (outOfMemory)
            *outOfMemory = true;
        return fail(error, QStringLiteral("Not enough memory for the whole recording."));
    }
}

} // namespace

std::optional<DecodedAudio> decodeAudioFile(const QString &path, QString *error, bool *outOfMemory) {
    Decoder decoder;
    return decoder.run(path, error, outOfMemory);
}

} // namespace platform
