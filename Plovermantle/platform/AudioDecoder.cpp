#include "platform/AudioDecoder.h"

#include "platform/FfmpegHandles.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
}

namespace platform {
namespace {

using FormatContextPtr = ffmpeg::InputFormatPtr;
using ffmpeg::CodecContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;

// The frame counts of the editor's audio are 32-bit: a longer recording is refused.
constexpr qint64 kMaxFrames = std::numeric_limits<quint32>::max();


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

using Channels = std::vector<Samples>;

template <typename T>
void convertSamples(const AVFrame &frame, bool planar, float *const *targets, size_t channels) {
    const size_t count = size_t(frame.nb_samples);
    for (size_t c = 0; c < channels; ++c) {
        float *target = targets[c];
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

bool checkFrame(const AVFrame &frame, int sampleRate, size_t channels, QString &error) {
    if (frame.ch_layout.nb_channels != int(channels) || frame.sample_rate != sampleRate) {
        error = QStringLiteral("The audio changes its channels or sample rate midway.");
        return false;
    }
    return true;
}

// Writes a decoded frame's samples to one place per channel.
bool convertFrame(const AVFrame &frame, float *const *targets, size_t channels, QString &error) {
    const auto format = AVSampleFormat(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        convertSamples<uint8_t>(frame, planar, targets, channels);
        return true;
    case AV_SAMPLE_FMT_S16:
        convertSamples<int16_t>(frame, planar, targets, channels);
        return true;
    case AV_SAMPLE_FMT_S32:
        convertSamples<int32_t>(frame, planar, targets, channels);
        return true;
    case AV_SAMPLE_FMT_S64:
        convertSamples<int64_t>(frame, planar, targets, channels);
        return true;
    case AV_SAMPLE_FMT_FLT:
        convertSamples<float>(frame, planar, targets, channels);
        return true;
    case AV_SAMPLE_FMT_DBL:
        convertSamples<double>(frame, planar, targets, channels);
        return true;
    default:
        error = QStringLiteral("The audio has a sample format that cannot be read.");
        return false;
    }
}

// Appends a decoded frame to the per-channel arrays, which hold `count` samples each so far.
bool appendFrame(const AVFrame &frame, int sampleRate, Channels &out, qint64 &count, QString &error) {
    if (frame.nb_samples <= 0)
        return true;
    if (!checkFrame(frame, sampleRate, out.size(), error))
        return false;
    if (count + frame.nb_samples > kMaxFrames) {
        error = QStringLiteral("The recording is too long.");
        return false;
    }
    const size_t at = size_t(count);
    std::vector<float *> targets;
    for (Samples &channel : out) {
        channel.resize(at + size_t(frame.nb_samples));
        targets.push_back(channel.data() + at);
    }
    if (!convertFrame(frame, targets.data(), out.size(), error))
        return false;
    count += frame.nb_samples;
    return true;
}

// MPEG audio packets depend on a few packets before them only (the bit reservoir and the filter
// bank's memory), and each gives the same number of samples. A long MP3 is therefore decoded in
// stretches side by side, each stretch starting a few packets early and writing straight to its
// place in the whole. Every seam is checked: the packets just before it must come out bit for bit
// as the stretch before decoded them, and every stretch must give exactly the samples its place
// holds; otherwise the file is decoded in one go after all.
constexpr size_t kWarmUpPackets = 16;
constexpr size_t kSeamCheckPackets = 3;
constexpr size_t kMinPacketsPerStretch = 512;
constexpr unsigned kMaxStretches = 8;

struct SkipSamples {
    qint64 atStart = 0;
    qint64 atEnd = 0;
};
SkipSamples skipSamplesOf(const AVPacket &packet) {
    size_t size = 0;
    const uint8_t *data = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!data || size < 10)
        return {};
    return {qint64(AV_RL32(data)), qint64(AV_RL32(data + 4))};
}

class Decoder {
public:
    std::optional<DecodedAudio> run(const QString &path, QString *error, bool *outOfMemory);

private:
    struct Stretch {
        size_t begin = 0, end = 0; // the packets whose samples it delivers
        qint64 offset = 0;         // where its first sample goes in the whole
        qint64 capacity = 0;       // how many samples its place holds
        qint64 frames = 0;         // how many it wrote
        Channels seam;             // what the packets just before `begin` gave, for the check
        qint64 seamFrames = 0;
        int damaged = 0;
        bool outOfMemory = false;
        QString error;
    };
    using Sink = std::function<bool(const AVFrame &)>;

    bool open(const QString &path);
    CodecContextPtr newContext(QString &error) const;
    bool feed(AVCodecContext *context, const AVPacket *packet, AVFrame *frame, const Sink &sink, int &damaged,
              QString &error) const;
    bool decodeStreaming();
    bool readPackets(std::vector<PacketPtr> &packets);
    bool decodeStored(const std::vector<PacketPtr> &packets);
    // True when the stretches filled the whole; false to decode in one go (or on an error, which
    // is then set).
    bool decodeInStretches(const std::vector<PacketPtr> &packets);
    void decodeStretch(const std::vector<PacketPtr> &packets, Stretch &stretch, bool first, bool last);
    void trimContainerPadding();

    FormatContextPtr m_format;
    CodecContextPtr m_codec;
    const AVCodec *m_decoder = nullptr;
    int m_stream = -1;
    DecodedAudio m_audio;
    qint64 m_frames = 0; // valid samples per channel; the arrays may be larger while decoding
    qint64 m_expectedFrames = 0;
    int m_damagedPackets = 0;
    bool m_outOfMemory = false;
    QString m_error;
};

bool Decoder::open(const QString &path) {
    // The libraries' notes and warnings (probing, estimated durations) stay off standard error;
    // the outcome reaches the editor's log through the error text.
    ffmpeg::quietLibraryLog();
    if (!QFile::exists(path)) {
        m_error = QStringLiteral("The file does not exist: %1").arg(path);
        return false;
    }
    AVFormatContext *format = nullptr;
    int status = avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (status < 0) {
        m_error = QStringLiteral("The file cannot be opened as audio: %1").arg(ffmpeg::errorText(status));
        return false;
    }
    m_format.reset(format);
    if ((status = avformat_find_stream_info(format, nullptr)) < 0) {
        m_error = QStringLiteral("The file cannot be read as audio: %1").arg(ffmpeg::errorText(status));
        return false;
    }
    m_stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &m_decoder, 0);
    if (m_stream < 0 || !m_decoder) {
        m_error = m_stream == AVERROR_DECODER_NOT_FOUND ? QStringLiteral("No decoder for the file's audio.")
                                                        : QStringLiteral("The file holds no audio.");
        return false;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != m_stream)
            format->streams[i]->discard = AVDISCARD_ALL;

    m_codec = newContext(m_error);
    if (!m_codec)
        return false;
    const int channels = m_codec->ch_layout.nb_channels;
    if (channels <= 0 || m_codec->sample_rate <= 0) {
        m_error = QStringLiteral("The audio has no channels or no sample rate.");
        return false;
    }
    m_audio.sampleRate = m_codec->sample_rate;
    m_audio.channels.resize(size_t(channels));
    if (format->duration > 0) {
        const double expected = double(format->duration) / AV_TIME_BASE * m_codec->sample_rate;
        if (expected > 0 && expected < double(kMaxFrames))
            m_expectedFrames = qint64(expected);
    }
    return true;
}

CodecContextPtr Decoder::newContext(QString &error) const {
    CodecContextPtr context(avcodec_alloc_context3(m_decoder));
    if (!context) {
        error = QStringLiteral("Out of memory.");
        return nullptr;
    }
    int status = avcodec_parameters_to_context(context.get(), m_format->streams[m_stream]->codecpar);
    // Lets the decoder apply the start and end trimming the container signals with its packets.
    context->pkt_timebase = m_format->streams[m_stream]->time_base;
    if (status >= 0)
        status = avcodec_open2(context.get(), m_decoder, nullptr);
    if (status < 0) {
        error = QStringLiteral("The audio cannot be decoded: %1").arg(ffmpeg::errorText(status));
        return nullptr;
    }
    return context;
}

// Sends one packet (none: drains the decoder) and hands every frame that comes out to the sink.
bool Decoder::feed(AVCodecContext *context, const AVPacket *packet, AVFrame *frame, const Sink &sink,
                   int &damaged, QString &error) const {
    const int sent = avcodec_send_packet(context, packet);
    // A damaged packet is passed over, as players do; the rest of the file still counts.
    if (sent == AVERROR_INVALIDDATA)
        ++damaged;
    else if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
        error = QStringLiteral("The audio cannot be decoded: %1").arg(ffmpeg::errorText(sent));
        return false;
    }
    for (;;) {
        const int status = avcodec_receive_frame(context, frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0) {
            error = QStringLiteral("The audio cannot be decoded: %1").arg(ffmpeg::errorText(status));
            return false;
        }
        const bool ok = sink(*frame);
        av_frame_unref(frame);
        if (!ok)
            return false;
    }
}

bool Decoder::decodeStreaming() {
    // Room for the whole recording at once when the container knows its length, so that the
    // samples are not copied over and over while the arrays grow.
    if (m_expectedFrames > 0)
        for (auto &channel : m_audio.channels)
            channel.reserve(size_t(double(m_expectedFrames) * 1.01) + 16384);
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) {
        m_error = QStringLiteral("Out of memory.");
        return false;
    }
    const Sink sink = [this](const AVFrame &f) {
        return appendFrame(f, m_audio.sampleRate, m_audio.channels, m_frames, m_error);
    };
    for (;;) {
        const int status = av_read_frame(m_format.get(), packet.get());
        if (status == AVERROR_EOF)
            break;
        if (status < 0) {
            m_error = QStringLiteral("The file is damaged or cut short: %1").arg(ffmpeg::errorText(status));
            return false;
        }
        bool ok = true;
        if (packet->stream_index == m_stream)
            ok = feed(m_codec.get(), packet.get(), frame.get(), sink, m_damagedPackets, m_error);
        av_packet_unref(packet.get());
        if (!ok)
            return false;
    }
    return feed(m_codec.get(), nullptr, frame.get(), sink, m_damagedPackets, m_error);
}

bool Decoder::readPackets(std::vector<PacketPtr> &packets) {
    if (m_expectedFrames > 0 && m_codec->frame_size > 0)
        packets.reserve(size_t(m_expectedFrames / m_codec->frame_size) + 64);
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        if (!packet) {
            m_error = QStringLiteral("Out of memory.");
            return false;
        }
        const int status = av_read_frame(m_format.get(), packet.get());
        if (status == AVERROR_EOF)
            return true;
        if (status < 0) {
            m_error = QStringLiteral("The file is damaged or cut short: %1").arg(ffmpeg::errorText(status));
            return false;
        }
        if (packet->stream_index == m_stream)
            packets.push_back(std::move(packet));
    }
}

bool Decoder::decodeStored(const std::vector<PacketPtr> &packets) {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        m_error = QStringLiteral("Out of memory.");
        return false;
    }
    const Sink sink = [this](const AVFrame &f) {
        return appendFrame(f, m_audio.sampleRate, m_audio.channels, m_frames, m_error);
    };
    for (const PacketPtr &packet : packets)
        if (!feed(m_codec.get(), packet.get(), frame.get(), sink, m_damagedPackets, m_error))
            return false;
    return feed(m_codec.get(), nullptr, frame.get(), sink, m_damagedPackets, m_error);
}

void Decoder::decodeStretch(const std::vector<PacketPtr> &packets, Stretch &stretch, bool first, bool last) {
    try {
        QString &error = stretch.error;
        CodecContextPtr context = newContext(error);
        FramePtr frame(av_frame_alloc());
        if (!context || !frame) {
            if (error.isEmpty())
                error = QStringLiteral("Out of memory.");
            return;
        }
        const size_t channels = m_audio.channels.size();
        stretch.seam.resize(channels);
        std::vector<float *> targets(channels);
        const size_t warmUpBegin = first ? 0 : stretch.begin - kWarmUpPackets;
        const size_t seamBegin = first ? stretch.begin : stretch.begin - kSeamCheckPackets;
        size_t current = warmUpBegin;
        // MPEG audio decoders give a packet's samples as soon as it is sent, so what comes out
        // after sending packet j belongs to j.
        const Sink sink = [&](const AVFrame &f) {
            if (current < seamBegin)
                return true;
            if (current < stretch.begin)
                return appendFrame(f, m_audio.sampleRate, stretch.seam, stretch.seamFrames, error);
            if (f.nb_samples <= 0)
                return true;
            if (!checkFrame(f, m_audio.sampleRate, channels, error))
                return false;
            if (stretch.frames + f.nb_samples > stretch.capacity)
                return false; // not the samples foreseen: the places do not hold
            for (size_t c = 0; c < channels; ++c)
                targets[c] = m_audio.channels[c].data() + stretch.offset + stretch.frames;
            if (!convertFrame(f, targets.data(), channels, error))
                return false;
            stretch.frames += f.nb_samples;
            return true;
        };
        // Starting amid the stream, the first packets may miss the data they lean on: only the
        // packets the stretch delivers count as damaged.
        int warmUpDamaged = 0;
        bool ok = true;
        for (; ok && current < stretch.end; ++current)
            ok = feed(context.get(), packets[current].get(), frame.get(), sink,
                      current < stretch.begin ? warmUpDamaged : stretch.damaged, error);
        if (ok && last) {
            current = stretch.end - 1;
            ok = feed(context.get(), nullptr, frame.get(), sink, stretch.damaged, error);
        }
        if (!ok && error.isEmpty())
            error = QStringLiteral("Not the samples foreseen.");
    } catch (const std::bad_alloc &) {
        stretch.outOfMemory = true;
        stretch.error = QStringLiteral("Not enough memory for the whole recording.");
    }
}

bool Decoder::decodeInStretches(const std::vector<PacketPtr> &packets) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned count =
        unsigned(std::min<size_t>({cores, kMaxStretches, packets.size() / kMinPacketsPerStretch}));
    const qint64 perPacket = m_codec->frame_size;
    if (count < 2 || perPacket <= 0 || m_codec->sample_fmt != AV_SAMPLE_FMT_FLTP)
        return false;

    // Where each packet's samples go: every packet gives perPacket samples, but for the start
    // trimmed from the first and the padding trimmed from the last ones.
    const AVStream *stream = m_format->streams[m_stream];
    const AVRational samples{1, m_audio.sampleRate};
    const qint64 startSkip = skipSamplesOf(*packets.front()).atStart;
    const size_t lastStretchBegin = packets.size() * (count - 1) / count;
    for (size_t j = 0; j < packets.size(); ++j) {
        const SkipSamples skip =
            j ? skipSamplesOf(*packets[j]) : SkipSamples{0, skipSamplesOf(*packets[j]).atEnd};
        if (av_rescale_q(packets[j]->duration, stream->time_base, samples) != perPacket ||
            skip.atStart != 0 || (skip.atEnd != 0 && j < lastStretchBegin))
            return false;
    }
    const qint64 whole = qint64(packets.size()) * perPacket - startSkip;
    if (startSkip < 0 || startSkip >= perPacket * qint64(kMinPacketsPerStretch) || whole > kMaxFrames)
        return false;

    std::vector<Stretch> stretches(count);
    for (unsigned k = 0; k < count; ++k) {
        Stretch &stretch = stretches[k];
        stretch.begin = packets.size() * k / count;
        stretch.end = packets.size() * (k + 1) / count;
        stretch.offset = k ? qint64(stretch.begin) * perPacket - startSkip : 0;
        stretch.capacity = qint64(stretch.end) * perPacket - startSkip - stretch.offset;
    }
    for (Samples &channel : m_audio.channels)
        channel.resize(size_t(whole)); // not zeroed: every sample kept is written
    {
        std::vector<std::thread> helpers;
        for (unsigned k = 1; k < count; ++k) {
            auto work = [&, k] { decodeStretch(packets, stretches[k], false, k + 1 == count); };
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error &) {
                work(); // no thread to be had: this stretch is decoded here
            }
        }
        decodeStretch(packets, stretches[0], true, count == 1);
        for (std::thread &helper : helpers)
            helper.join();
    }

    // Any surprise in a stretch (an error, a damaged packet, other sample counts) leaves the
    // verdict to the decoding in one go; only a lack of memory ends it here.
    for (const Stretch &stretch : stretches)
        if (stretch.outOfMemory) {
            m_outOfMemory = true;
            m_error = stretch.error;
            return false;
        }
    for (unsigned k = 0; k < count; ++k) {
        const Stretch &stretch = stretches[k];
        const bool filled = k + 1 == count || stretch.frames == stretch.capacity;
        if (!stretch.error.isEmpty() || stretch.damaged || !filled)
            return false;
        if (k == 0)
            continue;
        if (stretch.seamFrames != qint64(kSeamCheckPackets) * perPacket)
            return false;
        for (size_t c = 0; c < m_audio.channels.size(); ++c)
            if (std::memcmp(m_audio.channels[c].data() + (stretch.offset - stretch.seamFrames),
                            stretch.seam[c].data(), size_t(stretch.seamFrames) * sizeof(float)) != 0)
                return false;
    }
    m_frames = stretches.back().offset + stretches.back().frames;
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

std::optional<DecodedAudio> Decoder::run(const QString &path, QString *error, bool *outOfMemory) {
    auto fail = [&]() -> std::optional<DecodedAudio> {
        if (error)
            *error = m_error;
        if (outOfMemory)
            *outOfMemory = m_outOfMemory;
        return std::nullopt;
    };
    try {
        if (!open(path))
            return fail();
        if (m_decoder->id != AV_CODEC_ID_MP3) {
            if (!decodeStreaming())
                return fail();
        } else {
            std::vector<PacketPtr> packets;
            if (!readPackets(packets))
                return fail();
            if (!decodeInStretches(packets)) {
                if (!m_error.isEmpty())
                    return fail();
                for (Samples &channel : m_audio.channels)
                    channel.clear();
                m_frames = 0;
                m_damagedPackets = 0;
                if (!decodeStored(packets))
                    return fail();
            }
        }
        if (m_frames == 0 && m_damagedPackets > 0) {
            m_error = QStringLiteral("The audio data is damaged.");
            return fail();
        }
        trimContainerPadding();
        for (auto &channel : m_audio.channels)
            channel.resize(size_t(m_frames));
        return std::move(m_audio);
    } catch (const std::bad_alloc &) {
        m_outOfMemory = true;
        m_error = QStringLiteral("Not enough memory for the whole recording.");
        return fail();
    }
}

} // namespace

std::optional<DecodedAudio> decodeAudioFile(const QString &path, QString *error, bool *outOfMemory) {
    Decoder decoder;
    return decoder.run(path, error, outOfMemory);
}

} // namespace platform
