#include "platform/StretchEncoder.h"

#include "platform/FfmpegHandles.h"
#include "platform/H264Repeats.h"

#include <cstring>
#include <optional>

extern "C" {
#include <libavutil/opt.h>
}

namespace platform {

using namespace ffmpeg;

namespace {

// Quantiser steps finer for a refining repeat. Measured on a 44-page score (bench/export): one
// repeat four steps finer shows the page as close to its drawing (SSIM) as the encoder's own
// refining over a whole stretch of repeats did, in a file of the same size.
constexpr int kRefineSteps = 4;

MediaError encoderError(int code, const QString &what) {
    return libraryError(QStringLiteral("MovieWriter"), code, what);
}

// An encoder of the settings, or none with the error.
CodecContextPtr openCodec(QSize size, int fps, const MovieEncoderSettings &settings, bool globalHeaders,
                          MediaError *error) {
    const AVCodec *encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        *error = encoderError(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("A H.264-kódoló hiányzik"));
        return nullptr;
    }
    CodecContextPtr codec(avcodec_alloc_context3(encoder));
    AVCodecContext *c = codec.get();
    if (!c) {
        *error = encoderError(AVERROR(ENOMEM), QStringLiteral("A H.264-kódoló nem hozható létre"));
        return nullptr;
    }
    c->width = size.width();
    c->height = size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    // The encoders work side by side, one a core: each needs no threads of its own, which on
    // still pages would spend more time handing rows between them than encoding.
    c->thread_count = settings.threads > 0 ? settings.threads : 1;
    c->gop_size = StretchEncoder::kKeyInterval;
    if (globalHeaders)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", settings.preset.toUtf8().constData(), 0);
    if (!settings.tune.isEmpty())
        av_opt_set(c->priv_data, "tune", settings.tune.toUtf8().constData(), 0);
    av_opt_set_double(c->priv_data, "crf", settings.crf, 0);
    av_opt_set(c->priv_data, "profile", "high", 0);
    if (!settings.x264Params.isEmpty())
        av_opt_set(c->priv_data, "x264-params", settings.x264Params.toUtf8().constData(), 0);
    const int result = avcodec_open2(c, encoder, nullptr);
    if (result < 0) {
        *error = encoderError(result, QStringLiteral("A H.264-kódoló nem nyitható meg"));
        return nullptr;
    }
    return codec;
}

} // namespace

struct StretchEncoder::State {
    QSize size;
    int fps = 30;
    MovieEncoderSettings settings;
    bool globalHeaders = true;
    CodecContextPtr codec;
    std::optional<H264Repeats> repeats; // follows every packet the encoder makes
    qint64 repeatsMade = 0;
    SwsPtr sws;
    // Two converted pictures: the last one sent (sent again for a repeat) and the one converted
    // meanwhile for the next send.
    FramePtr pictures[2];
    int last = 0;
    bool havePicture = false;
    qint64 sent = 0;
    std::vector<VideoPacket> made;

    // finer: quantiser steps below the encoder's own choice for this picture.
    bool send(MediaError *error, int finer = 0) {
        AVFrame *picture = pictures[last].get();
        picture->pts = sent;
        if (finer > 0) {
            AVFrameSideData *data = av_frame_new_side_data(picture, AV_FRAME_DATA_REGIONS_OF_INTEREST,
                                                           sizeof(AVRegionOfInterest));
            if (!data) {
                *error = encoderError(AVERROR(ENOMEM), QStringLiteral("A videókódoló hibát jelzett"));
                return false;
            }
            // One region, the whole picture; the offset counts in steps of the 51 of the range.
            auto *region = reinterpret_cast<AVRegionOfInterest *>(data->data);
            *region = AVRegionOfInterest{};
            region->self_size = sizeof(AVRegionOfInterest);
            region->bottom = size.height();
            region->right = size.width();
            region->qoffset = AVRational{-finer, 51};
        }
        const int result = avcodec_send_frame(codec.get(), picture);
        av_frame_remove_side_data(picture, AV_FRAME_DATA_REGIONS_OF_INTEREST);
        if (result < 0) {
            *error = encoderError(result, QStringLiteral("A videókódoló nem fogadott el egy képkockát"));
            return false;
        }
        ++sent;
        return receive(error);
    }

    // The last picture sent, again; refused when there is none.
    bool resend(MediaError *error, int finer) {
        if (!havePicture) {
            *error =
                encoderError(AVERROR(EINVAL), QStringLiteral("A videókódoló nem fogadott el egy képkockát"));
            return false;
        }
        return send(error, finer);
    }

    bool receive(MediaError *error) {
        for (;;) {
            AVPacket *packet = av_packet_alloc();
            if (!packet) {
                *error = encoderError(AVERROR(ENOMEM), QStringLiteral("A videókódoló hibát jelzett"));
                return false;
            }
            const int got = avcodec_receive_packet(codec.get(), packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                av_packet_free(&packet);
                return true;
            }
            if (got < 0) {
                av_packet_free(&packet);
                *error = encoderError(got, QStringLiteral("A videókódoló hibát jelzett"));
                return false;
            }
            if (repeats)
                repeats->follow(packet->data, size_t(packet->size), packet->pts);
            made.push_back(VideoPacket(packet));
        }
    }

    // A packet the maker made, showing the last picture once more.
    bool takeRepeat(const QByteArray &bytes, MediaError *error) {
        AVPacket *packet = av_packet_alloc();
        if (!packet || av_new_packet(packet, int(bytes.size())) < 0) {
            av_packet_free(&packet);
            *error = encoderError(AVERROR(ENOMEM), QStringLiteral("A videókódoló hibát jelzett"));
            return false;
        }
        std::memcpy(packet->data, bytes.constData(), size_t(bytes.size()));
        packet->pts = packet->dts = sent++;
        made.push_back(VideoPacket(packet));
        ++repeatsMade;
        return true;
    }
};

StretchEncoder::StretchEncoder(std::unique_ptr<State> state)
    : d(std::move(state)) {}

StretchEncoder::~StretchEncoder() = default;

std::unique_ptr<StretchEncoder> StretchEncoder::open(QSize size, int fps,
                                                     const MovieEncoderSettings &settings, bool globalHeaders,
                                                     MediaError *error) {
    quietLibraryLog();
    auto state = std::make_unique<State>();
    state->size = size;
    state->fps = fps;
    state->settings = settings;
    state->globalHeaders = globalHeaders;
    state->codec = openCodec(size, fps, settings, globalHeaders, error);
    if (!state->codec)
        return nullptr;
    const AVCodecContext *c = state->codec.get();
    state->repeats.emplace(QByteArray(reinterpret_cast<const char *>(c->extradata), c->extradata_size));

    state->sws.reset(sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB32, size.width(),
                                    size.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
                                    nullptr, nullptr, nullptr));
    if (!state->sws) {
        *error = encoderError(AVERROR(EINVAL), QStringLiteral("A színátalakítás nem állítható be"));
        return nullptr;
    }
    // Full-range RGB in, limited-range BT.709 out, as the stream is tagged.
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(state->sws.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    for (FramePtr &slot : state->pictures) {
        slot.reset(av_frame_alloc());
        AVFrame *frame = slot.get();
        if (!frame) {
            *error = encoderError(AVERROR(ENOMEM), QStringLiteral("A videókódoló hibát jelzett"));
            return nullptr;
        }
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.width();
        frame->height = size.height();
        frame->color_primaries = AVCOL_PRI_BT709;
        frame->color_trc = AVCOL_TRC_BT709;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->color_range = AVCOL_RANGE_MPEG;
        // Buffers for the whole stretch: the encoder copies each picture it is given.
        if (av_frame_get_buffer(frame, 0) < 0) {
            *error = encoderError(AVERROR(ENOMEM), QStringLiteral("A videókódoló hibát jelzett"));
            return nullptr;
        }
    }
    return std::unique_ptr<StretchEncoder>(new StretchEncoder(std::move(state)));
}

const AVCodecContext *StretchEncoder::codecContext() const {
    return d->codec.get();
}

QByteArray StretchEncoder::headers() const {
    const AVCodecContext *c = d->codec.get();
    return QByteArray(reinterpret_cast<const char *>(c->extradata), c->extradata_size);
}

int StretchEncoder::reorderDelay() const {
    return d->codec->has_b_frames;
}

bool StretchEncoder::convert(const QImage &picture, int slot, MediaError *error) {
    if (slot < 0 || slot > 1 || picture.size() != d->size ||
        (picture.format() != QImage::Format_ARGB32_Premultiplied &&
         picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)) {
        *error = encoderError(AVERROR(EINVAL), QStringLiteral("A videókódoló nem fogadott el egy képkockát"));
        return false;
    }
    AVFrame *frame = d->pictures[slot].get();
    if (av_frame_make_writable(frame) < 0) {
        *error = encoderError(AVERROR(ENOMEM), QStringLiteral("A videókódoló hibát jelzett"));
        return false;
    }
    const uint8_t *source[1] = {picture.constBits()};
    const int sourceStride[1] = {int(picture.bytesPerLine())};
    sws_scale(d->sws.get(), source, sourceStride, 0, d->size.height(), frame->data, frame->linesize);
    return true;
}

bool StretchEncoder::encodeConverted(int slot, MediaError *error) {
    if (slot < 0 || slot > 1) {
        *error = encoderError(AVERROR(EINVAL), QStringLiteral("A videókódoló nem fogadott el egy képkockát"));
        return false;
    }
    d->last = slot;
    d->havePicture = true;
    return d->send(error);
}

int StretchEncoder::freeSlot() const {
    return d->havePicture ? 1 - d->last : 0;
}

bool StretchEncoder::encode(const QImage &picture, MediaError *error) {
    const int slot = freeSlot();
    return convert(picture, slot, error) && encodeConverted(slot, error);
}

bool StretchEncoder::encodeRepeat(MediaError *error) {
    return d->resend(error, 0);
}

bool StretchEncoder::refineLast(MediaError *error) {
    return d->resend(error, kRefineSteps);
}

bool StretchEncoder::flush(MediaError *error) {
    const int flushed = avcodec_send_frame(d->codec.get(), nullptr);
    if (flushed < 0 && flushed != AVERROR_EOF) {
        *error = encoderError(flushed, QStringLiteral("A videókódoló nem tudja befejezni a kódolást"));
        return false;
    }
    return d->receive(error);
}

bool StretchEncoder::finishShowingLast(qint64 repeats, MediaError *error) {
    if (repeats > 0 && !d->havePicture) {
        *error = encoderError(AVERROR(EINVAL), QStringLiteral("A videókódoló nem fogadott el egy képkockát"));
        return false;
    }
    if (repeats > 0 && !d->repeats->usable()) {
        // A stream the maker cannot follow: the encoder makes them, as it would any picture.
        for (qint64 k = 0; k < repeats; ++k)
            if (!d->send(error))
                return false;
        return flush(error);
    }
    if (!flush(error))
        return false;
    qint64 made = 0;
    for (; made < repeats; ++made) {
        const QByteArray packet = d->repeats->next();
        if (packet.isEmpty())
            break;
        if (!d->takeRepeat(packet, error))
            return false;
    }
    if (made == repeats)
        return true;
    // The stream went where the maker cannot follow: a fresh encoder shows the picture on, from a
    // key frame of its own.
    d->codec = openCodec(d->size, d->fps, d->settings, d->globalHeaders, error);
    if (!d->codec)
        return false;
    d->repeats.reset();
    for (; made < repeats; ++made)
        if (!d->send(error))
            return false;
    return flush(error);
}

qint64 StretchEncoder::repeatsMade() const {
    return d->repeatsMade;
}

std::vector<VideoPacket> StretchEncoder::takePackets() {
    return std::exchange(d->made, {});
}

qint64 StretchEncoder::memoryEstimate(QSize size) {
    // Measured (bench/export_memory): a 1920×1080 encoder at the default settings holds about
    // 110 MiB, the frames it keeps for reference and look-ahead growing with the picture.
    constexpr qint64 kBytesPerPixel = 56;
    return qint64(size.width()) * size.height() * kBytesPerPixel;
}

} // namespace platform
