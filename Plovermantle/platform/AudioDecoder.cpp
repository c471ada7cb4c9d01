#include "platform/AudioDecoder.h"

#include "platform/FfmpegHandles.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <algorithm>
#include <condition_variable>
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
        error = QStringLiteral(
            "A hang csatornáinak száma vagy mintavételi frekvenciája menet közben megváltozik.");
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
        error = QStringLiteral("A hang mintaformátuma nem olvasható.");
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
        error = QStringLiteral("A felvétel túl hosszú.");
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

// Decoded samples reach the sink in chunks of this many frames (or a decoder's frame, when larger).
constexpr qint64 kChunkFrames = 65536;
// At most this much of an MP4 recording past the length its edit list gives is padding (a packet or
// two of AAC, HE-AAC included), held back until the end shows whether it is.
constexpr qint64 kMaxPadding = 8192;

// MPEG audio packets depend on a few packets before them only (the bit reservoir and the filter
// bank's memory), and each gives the same number of samples. A long MP3 is therefore decoded in
// stretches side by side, each stretch starting a few packets early, and the stretches reach the
// sink in order; only a few stretches are decoded ahead of the one being handed on, so the memory
// does not grow with the recording. Every seam is checked: the packets just before it must come out
// bit for bit as the stretch before decoded them, and every stretch must give exactly the samples
// foreseen; otherwise the rest of the file is decoded in one go after all.
constexpr size_t kWarmUpPackets = 16;
constexpr size_t kSeamCheckPackets = 3;
constexpr size_t kMinPacketsPerStretch = 512;
constexpr size_t kMaxPacketsPerStretch = 512;
constexpr unsigned kMaxThreads = 8;
// Stretches decoded but not yet handed on, beyond one per thread.
constexpr size_t kSpareStretches = 2;
// Room for the packets of about half an hour at first: a duration in a header is a hint only.
constexpr size_t kMaxReservedPackets = size_t(1) << 16;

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

std::vector<const float *> pointersTo(const Channels &channels) {
    std::vector<const float *> pointers;
    for (const Samples &channel : channels)
        pointers.push_back(channel.data());
    return pointers;
}

class Decoder {
public:
    explicit Decoder(AudioSink &sink)
        : m_sink(sink) {}
    bool run(const QString &path, QString *error, bool *outOfMemory);

private:
    struct Stretch {
        size_t begin = 0, end = 0; // the packets whose samples it delivers
        qint64 capacity = 0;       // how many samples they give
        qint64 room = 0;           // the most any stretch gives, so that its arrays serve any other
        qint64 frames = 0;         // how many it wrote
        Channels samples;
        Channels seam; // what the packets just before `begin` gave, for the check
        qint64 seamFrames = 0;
        int damaged = 0;
        bool outOfMemory = false;
        QString error;
        bool done = false; // under the mutex of the run
    };
    using Sink = std::function<bool(const AVFrame &)>;

    bool open(const QString &path);
    CodecContextPtr newContext(QString &error) const;
    bool feed(AVCodecContext *context, const AVPacket *packet, AVFrame *frame, const Sink &sink, int &damaged,
              QString &error) const;
    bool takeFrame(const AVFrame &frame);
    bool flushChunk();
    bool deliver(const float *const *channels, qint64 frames);
    bool pass(const float *const *channels, qint64 frames);
    bool decodeStreaming();
    bool readPackets(std::vector<PacketPtr> &packets);
    bool decodeStored(const std::vector<PacketPtr> &packets);
    // True when the stretches delivered the whole; false to decode the rest in one go (or on an
    // error or a stop, which is then set).
    bool decodeInStretches(const std::vector<PacketPtr> &packets);
    void decodeStretch(const std::vector<PacketPtr> &packets, Stretch &stretch, bool first, bool last) const;

    AudioSink &m_sink;
    FormatContextPtr m_format;
    CodecContextPtr m_codec;
    const AVCodec *m_decoder = nullptr;
    int m_stream = -1;
    AudioFormat m_info;
    Channels m_chunk; // decoded samples not yet handed on
    qint64 m_chunkFrames = 0;
    qint64 m_decoded = 0;      // samples per channel the decoding gave
    qint64 m_delivered = 0;    // samples per channel handed to the sink
    qint64 m_skip = 0;         // samples a decoding started anew passes over: the sink has them
    qint64 m_paddingFrom = -1; // where an MP4 recording's padding would begin; -1 for none
    Channels m_held;           // samples past that point, held back
    qint64 m_heldFrames = 0;
    int m_damagedPackets = 0;
    bool m_outOfMemory = false;
    bool m_stopped = false;
    QString m_error;
};

bool Decoder::open(const QString &path) {
    // The libraries' notes and warnings (probing, estimated durations) stay off standard error;
    // the outcome reaches the editor's log through the error text.
    ffmpeg::quietLibraryLog();
    if (!QFile::exists(path)) {
        m_error = QStringLiteral("A fájl nem létezik: %1").arg(path);
        return false;
    }
    // A named pipe or a device would hold the decoder (and a quit waiting for it) for ever.
    if (!isRegularFile(path)) {
        m_error = QStringLiteral("Nem közönséges fájl: %1").arg(path);
        return false;
    }
    AVFormatContext *format = nullptr;
    int status = avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (status < 0) {
        m_error = QStringLiteral("A fájl nem nyitható meg hangfájlként: %1").arg(ffmpeg::errorText(status));
        return false;
    }
    m_format.reset(format);
    if ((status = avformat_find_stream_info(format, nullptr)) < 0) {
        m_error = QStringLiteral("A fájl nem olvasható hangfájlként: %1").arg(ffmpeg::errorText(status));
        return false;
    }
    m_stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &m_decoder, 0);
    if (m_stream < 0 || !m_decoder) {
        m_error = m_stream == AVERROR_DECODER_NOT_FOUND ? QStringLiteral("A fájl hangjához nincs dekóder.")
                                                        : QStringLiteral("A fájlban nincs hang.");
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
        m_error = QStringLiteral("A hangnak nincs csatornája vagy mintavételi frekvenciája.");
        return false;
    }
    m_info.sampleRate = m_codec->sample_rate;
    m_info.channels = channels;
    if (format->duration > 0) {
        const double expected = double(format->duration) / AV_TIME_BASE * m_codec->sample_rate;
        if (expected > 0 && expected < double(kMaxFrames))
            m_info.expectedFrames = qint64(expected);
    }
    // An MP4 edit list gives the exact length of the recording; the decoder trims the encoder delay
    // at the start but leaves the padding of the last packet, which is cut here. Other containers
    // signal both ends to the decoder (MP3 gapless information) or hold no padding.
    const AVStream *stream = format->streams[m_stream];
    if (std::strstr(format->iformat->name, "mp4") && stream->duration > 0) {
        const qint64 length =
            av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_info.sampleRate});
        if (length > 0)
            m_paddingFrom = length;
    }
    return true;
}

CodecContextPtr Decoder::newContext(QString &error) const {
    CodecContextPtr context(avcodec_alloc_context3(m_decoder));
    if (!context) {
        error = QStringLiteral("Elfogyott a memória.");
        return nullptr;
    }
    int status = avcodec_parameters_to_context(context.get(), m_format->streams[m_stream]->codecpar);
    // Lets the decoder apply the start and end trimming the container signals with its packets.
    context->pkt_timebase = m_format->streams[m_stream]->time_base;
    if (status >= 0)
        status = avcodec_open2(context.get(), m_decoder, nullptr);
    if (status < 0) {
        error = QStringLiteral("A hang nem dekódolható: %1").arg(ffmpeg::errorText(status));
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
        error = QStringLiteral("A hang nem dekódolható: %1").arg(ffmpeg::errorText(sent));
        return false;
    }
    for (;;) {
        const int status = avcodec_receive_frame(context, frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        // Decoders that work on receiving report a damaged packet here, among them the PCM one
        // for the part of a frame a cut file ends with.
        if (status == AVERROR_INVALIDDATA) {
            ++damaged;
            continue;
        }
        if (status < 0) {
            error = QStringLiteral("A hang nem dekódolható: %1").arg(ffmpeg::errorText(status));
            return false;
        }
        const bool ok = sink(*frame);
        av_frame_unref(frame);
        if (!ok)
            return false;
    }
}

bool Decoder::takeFrame(const AVFrame &frame) {
    const qint64 count = frame.nb_samples;
    if (count <= 0)
        return true;
    if (!checkFrame(frame, m_info.sampleRate, size_t(m_info.channels), m_error))
        return false;
    if (m_decoded + count > kMaxFrames) {
        m_error = QStringLiteral("A felvétel túl hosszú.");
        return false;
    }
    const qint64 capacity = m_chunk.empty() ? 0 : qint64(m_chunk.front().size());
    if (m_chunkFrames + count > capacity) {
        if (!flushChunk())
            return false;
        if (count > capacity || m_chunk.empty()) {
            m_chunk.resize(size_t(m_info.channels));
            for (Samples &channel : m_chunk)
                channel.resize(size_t(std::max(count, kChunkFrames)));
        }
    }
    std::vector<float *> targets;
    for (Samples &channel : m_chunk)
        targets.push_back(channel.data() + m_chunkFrames);
    if (!convertFrame(frame, targets.data(), targets.size(), m_error))
        return false;
    m_chunkFrames += count;
    m_decoded += count;
    return true;
}

bool Decoder::flushChunk() {
    const qint64 frames = std::exchange(m_chunkFrames, 0);
    return frames == 0 || deliver(pointersTo(m_chunk).data(), frames);
}

bool Decoder::pass(const float *const *channels, qint64 frames) {
    m_delivered += frames;
    if (!m_sink.write(channels, frames)) {
        m_stopped = true;
        return false;
    }
    return true;
}

bool Decoder::deliver(const float *const *channels, qint64 frames) {
    std::vector<const float *> at(channels, channels + m_info.channels);
    auto advance = [&](qint64 n) {
        for (const float *&pointer : at)
            pointer += n;
        frames -= n;
    };
    if (m_skip > 0) {
        const qint64 n = std::min(m_skip, frames);
        m_skip -= n;
        advance(n);
    }
    if (frames > 0 && m_paddingFrom >= 0) {
        const qint64 before = std::clamp(m_paddingFrom - m_delivered, qint64(0), frames);
        if (before > 0 && !pass(at.data(), before))
            return false;
        advance(before);
        if (frames > 0 && m_heldFrames + frames <= kMaxPadding) {
            m_held.resize(at.size());
            for (size_t c = 0; c < at.size(); ++c)
                m_held[c].insert(m_held[c].end(), at[c], at[c] + frames);
            m_heldFrames += frames;
            return true;
        }
        if (frames > 0) {
            // More follows the length than padding can be: the length was wrong, all of it counts.
            m_paddingFrom = -1;
            if (m_heldFrames > 0 && !pass(pointersTo(m_held).data(), m_heldFrames))
                return false;
            m_held = {};
            m_heldFrames = 0;
        }
    }
    return frames <= 0 || pass(at.data(), frames);
}

bool Decoder::decodeStreaming() {
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) {
        m_error = QStringLiteral("Elfogyott a memória.");
        return false;
    }
    const Sink sink = [this](const AVFrame &f) { return takeFrame(f); };
    for (;;) {
        const int status = av_read_frame(m_format.get(), packet.get());
        if (status == AVERROR_EOF)
            break;
        if (status < 0) {
            m_error = QStringLiteral("A fájl sérült vagy csonka: %1").arg(ffmpeg::errorText(status));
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
    if (m_info.expectedFrames > 0 && m_codec->frame_size > 0)
        packets.reserve(
            std::min(size_t(m_info.expectedFrames / m_codec->frame_size) + 64, kMaxReservedPackets));
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        if (!packet) {
            m_error = QStringLiteral("Elfogyott a memória.");
            return false;
        }
        const int status = av_read_frame(m_format.get(), packet.get());
        if (status == AVERROR_EOF)
            return true;
        if (status < 0) {
            m_error = QStringLiteral("A fájl sérült vagy csonka: %1").arg(ffmpeg::errorText(status));
            return false;
        }
        if (packet->stream_index == m_stream)
            packets.push_back(std::move(packet));
    }
}

bool Decoder::decodeStored(const std::vector<PacketPtr> &packets) {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        m_error = QStringLiteral("Elfogyott a memória.");
        return false;
    }
    const Sink sink = [this](const AVFrame &f) { return takeFrame(f); };
    for (const PacketPtr &packet : packets)
        if (!feed(m_codec.get(), packet.get(), frame.get(), sink, m_damagedPackets, m_error))
            return false;
    return feed(m_codec.get(), nullptr, frame.get(), sink, m_damagedPackets, m_error);
}

void Decoder::decodeStretch(const std::vector<PacketPtr> &packets, Stretch &stretch, bool first,
                            bool last) const {
    try {
        QString &error = stretch.error;
        CodecContextPtr context = newContext(error);
        FramePtr frame(av_frame_alloc());
        if (!context || !frame) {
            if (error.isEmpty())
                error = QStringLiteral("Elfogyott a memória.");
            return;
        }
        const size_t channels = size_t(m_info.channels);
        stretch.seam.resize(channels);
        stretch.samples.resize(channels);
        for (Samples &channel : stretch.samples) {
            channel.reserve(size_t(stretch.room));
            channel.resize(size_t(stretch.capacity)); // not zeroed: every sample kept is written
        }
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
                return appendFrame(f, m_info.sampleRate, stretch.seam, stretch.seamFrames, error);
            if (f.nb_samples <= 0)
                return true;
            if (!checkFrame(f, m_info.sampleRate, channels, error))
                return false;
            if (stretch.frames + f.nb_samples > stretch.capacity)
                return false; // not the samples foreseen
            for (size_t c = 0; c < channels; ++c)
                targets[c] = stretch.samples[c].data() + stretch.frames;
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
            error = QStringLiteral("A dekódolás nem a várt mintákat adta.");
    } catch (const std::bad_alloc &) {
        stretch.outOfMemory = true;
        stretch.error = QStringLiteral("Nincs elég memória a teljes felvételhez.");
    }
}

bool Decoder::decodeInStretches(const std::vector<PacketPtr> &packets) {
    const unsigned threads = std::min(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads);
    const qint64 perPacket = m_codec->frame_size;
    if (threads < 2 || packets.size() < 2 * kMinPacketsPerStretch || perPacket <= 0 ||
        m_codec->sample_fmt != AV_SAMPLE_FMT_FLTP)
        return false;
    const size_t perStretch =
        std::clamp(packets.size() / threads, kMinPacketsPerStretch, kMaxPacketsPerStretch);
    const size_t count = packets.size() / perStretch;

    // Every packet gives perPacket samples, but for the start trimmed from the first and the
    // padding trimmed from the last ones.
    const AVStream *stream = m_format->streams[m_stream];
    const AVRational samples{1, m_info.sampleRate};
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
    // The first stretch must still give the samples its seam with the second is checked against.
    const qint64 maxStartSkip = perPacket * qint64(kMinPacketsPerStretch - kSeamCheckPackets);
    if (startSkip < 0 || startSkip >= maxStartSkip || whole > kMaxFrames - m_decoded)
        return false;

    std::vector<Stretch> stretches(count);
    for (size_t k = 0; k < count; ++k) {
        Stretch &stretch = stretches[k];
        stretch.begin = packets.size() * k / count;
        stretch.end = packets.size() * (k + 1) / count;
        stretch.capacity = qint64(stretch.end - stretch.begin) * perPacket - (k ? 0 : startSkip);
        stretch.room = qint64(packets.size() / count + 1) * perPacket;
    }

    std::mutex mutex;
    std::condition_variable changed;
    size_t claimed = 0;   // stretches taken by a thread
    size_t delivered = 0; // stretches handed to the sink
    bool stop = false;
    const size_t ahead = threads + kSpareStretches;
    // The arrays of stretches handed on serve the next ones: fresh memory for every stretch would
    // cost the system's zeroing of every page again.
    std::vector<Channels> spare;
    // Called with the lock held; decodes the next stretch not yet taken.
    auto decodeNext = [&](std::unique_lock<std::mutex> &lock) {
        const size_t k = claimed++;
        if (!spare.empty()) {
            stretches[k].samples = std::move(spare.back());
            spare.pop_back();
        }
        lock.unlock();
        decodeStretch(packets, stretches[k], k == 0, k + 1 == count);
        lock.lock();
        stretches[k].done = true;
        changed.notify_all();
    };
    auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || (claimed < count && claimed < delivered + ahead); });
            if (stop)
                return;
            decodeNext(lock);
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // fewer threads: this one decodes what nobody has taken
        }
    }
    auto finish = [&] {
        {
            std::lock_guard guard(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread &helper : helpers)
            if (helper.joinable())
                helper.join();
    };
    // The helpers are stopped and joined however this ends, a lack of memory included.
    struct Joiner {
        decltype(finish) &run;
        ~Joiner() { run(); }
    } joiner{finish};

    const qint64 seamFrames = qint64(kSeamCheckPackets) * perPacket;
    Channels tail(size_t(m_info.channels)); // the last samples of the stretch before, for the seam
    for (size_t k = 0; k < count; ++k) {
        Stretch &stretch = stretches[k];
        {
            std::unique_lock lock(mutex);
            while (!stretch.done) {
                if (claimed == k)
                    decodeNext(lock); // nobody has taken it yet
                else
                    changed.wait(lock);
            }
        }
        if (stretch.outOfMemory) {
            finish();
            m_outOfMemory = true;
            m_error = stretch.error;
            return false;
        }
        // Any surprise in a stretch (an error, a damaged packet, other sample counts) leaves the
        // rest to the decoding in one go.
        bool sound = stretch.error.isEmpty() && !stretch.damaged &&
                     (k + 1 == count || stretch.frames == stretch.capacity);
        if (sound && k > 0) {
            sound = stretch.seamFrames == seamFrames;
            for (size_t c = 0; sound && c < tail.size(); ++c)
                sound = std::memcmp(tail[c].data(), stretch.seam[c].data(),
                                    size_t(seamFrames) * sizeof(float)) == 0;
        }
        if (!sound) {
            finish();
            return false;
        }
        if (k + 1 < count)
            for (size_t c = 0; c < tail.size(); ++c) {
                const float *end = stretch.samples[c].data() + stretch.frames;
                tail[c].assign(end - seamFrames, end);
            }
        m_decoded += stretch.frames;
        if (!deliver(pointersTo(stretch.samples).data(), stretch.frames)) {
            finish();
            return false;
        }
        stretch.seam = {};
        {
            std::lock_guard guard(mutex);
            spare.push_back(std::move(stretch.samples));
            ++delivered;
        }
        changed.notify_all();
    }
    finish();
    return true;
}

bool Decoder::run(const QString &path, QString *error, bool *outOfMemory) {
    auto fail = [&] {
        if (error)
            *error = m_error;
        if (outOfMemory)
            *outOfMemory = m_outOfMemory;
        return false;
    };
    try {
        if (!open(path))
            return fail();
        if (!m_sink.begin(m_info))
            return fail();
        if (m_decoder->id != AV_CODEC_ID_MP3) {
            if (!decodeStreaming())
                return fail();
        } else {
            std::vector<PacketPtr> packets;
            if (!readPackets(packets))
                return fail();
            if (!decodeInStretches(packets)) {
                if (!m_error.isEmpty() || m_stopped)
                    return fail();
                // Decoded anew from the start, passing over what the sink already has.
                m_skip = m_delivered;
                m_decoded = 0;
                m_damagedPackets = 0;
                if (!decodeStored(packets))
                    return fail();
            }
        }
        if (!flushChunk())
            return fail();
        if (m_decoded == 0 && m_damagedPackets > 0) {
            m_error = QStringLiteral("A hangadatok sérültek.");
            return fail();
        }
        // What is still held back is the padding the MP4 length leaves out.
        return true;
    } catch (const std::bad_alloc &) {
        m_outOfMemory = true;
        m_error = QStringLiteral("Nincs elég memória a teljes felvételhez.");
        return fail();
    }
}

// Collects the whole recording. Room is made for what the container claims only up to a bound: a
// header may lie, and the arrays grow as the samples come.
class Collector : public AudioSink {
public:
    bool begin(const AudioFormat &format) override {
        audio.sampleRate = format.sampleRate;
        audio.channels.resize(size_t(format.channels));
        const qint64 room =
            std::min(format.expectedFrames + format.expectedFrames / 100 + 16384, kMaxRoomFrames);
        for (Samples &channel : audio.channels)
            channel.reserve(size_t(room));
        return true;
    }
    bool write(const float *const *channels, qint64 frames) override {
        for (size_t c = 0; c < audio.channels.size(); ++c)
            audio.channels[c].insert(audio.channels[c].end(), channels[c], channels[c] + frames);
        return true;
    }

    static constexpr qint64 kMaxRoomFrames = qint64(1) << 24; // 64 MiB a channel
    DecodedAudio audio;
};

} // namespace

bool decodeAudioStream(const QString &path, AudioSink &sink, QString *error, bool *outOfMemory) {
    Decoder decoder(sink);
    return decoder.run(path, error, outOfMemory);
}

std::optional<DecodedAudio> decodeAudioFile(const QString &path, QString *error, bool *outOfMemory) {
    Collector collector;
    if (!decodeAudioStream(path, collector, error, outOfMemory))
        return std::nullopt;
    return std::move(collector.audio);
}

} // namespace platform
