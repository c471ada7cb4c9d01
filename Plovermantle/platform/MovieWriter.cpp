#include "platform/MovieWriter.h"

#include "platform/FfmpegHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

MediaError MediaError::make(QString domain, int code, QString localized, QString details) {
    MediaError e;
    e.domain = std::move(domain);
    e.code = code;
    e.localizedDescription = std::move(localized);
    e.fullDescription =
        QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(e.domain).arg(code).arg(e.localizedDescription);
    if (!details.isEmpty())
        e.fullDescription += QStringLiteral(" (") + details + QStringLiteral(")");
    return e;
}

namespace {

constexpr int kQueueCapacity = 8; // converted frames waiting for the encoder

using namespace ffmpeg;
using AVFramePtr = ffmpeg::FramePtr;
using FormatContextPtr = ffmpeg::OutputFormatPtr;

MediaError writerError(int code, const QString &what) {
    return MediaError::make(QStringLiteral("MovieWriter"), code,
                            what + QStringLiteral(": ") + errorText(code),
                            QStringLiteral("FFmpeg error %1").arg(code));
}

} // namespace

struct MovieWriter::State {
    QString path;
    QSize size;
    int fps = 30;
    MovieEncoderSettings settings;

    FormatContextPtr format;
    CodecContextPtr codec;
    AVStream *stream = nullptr;
    SwsPtr sws;
    AVFramePtr lastPicture; // the last converted picture, shared by its repeats
    qint64 lastFrameNumber = -1;
    bool sessionStarted = false;
    bool inputFinished = false; // caller side; the encoder side reads endOfInput

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<AVFramePtr> queue;
    bool endOfInput = false;
    bool finishRequested = false;
    std::function<void()> finishDone;
    std::atomic<bool> cancel{false};
    std::atomic<int> status{int(Status::unknown)};
    std::optional<MediaError> error;
    std::atomic<qint64> framesWritten{0};
    std::thread encoder;

    void fail(const MediaError &e) {
        {
            std::lock_guard guard(mutex);
            if (!error)
                error = e;
            queue.clear();
        }
        int expected = int(Status::writing);
        status.compare_exchange_strong(expected, int(Status::failed));
        changed.notify_all();
    }

    bool writePackets(AVPacket *packet) {
        for (;;) {
            const int got = avcodec_receive_packet(codec.get(), packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0) {
                fail(writerError(got, QStringLiteral("The video encoder failed")));
                return false;
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format.get(), packet);
            if (written < 0) {
                fail(writerError(written, QStringLiteral("The movie file cannot be written")));
                return false;
            }
        }
    }

    void encodeLoop() {
        PacketPtr packet(av_packet_alloc());
        bool healthy = true;
        for (;;) {
            AVFramePtr frame;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return cancel || !queue.empty() || endOfInput; });
                if (cancel)
                    break;
                if (queue.empty())
                    break; // end of input: flush below
                frame = std::move(queue.front());
                queue.pop_front();
            }
            changed.notify_all(); // room in the queue
            if (!healthy)
                continue;
            const int sent = avcodec_send_frame(codec.get(), frame.get());
            frame.reset();
            if (sent < 0) {
                fail(writerError(sent, QStringLiteral("The video encoder refused a frame")));
                healthy = false;
                continue;
            }
            ++framesWritten;
            healthy = writePackets(packet.get());
        }

        // Only the finish request flushes the encoder and writes the end of the file. A cancel
        // still answers a finish request made before it, so that its caller never waits for ever.
        std::function<void()> done;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return cancel || finishRequested; });
            done = std::move(finishDone);
        }
        if (!cancel && status == int(Status::writing)) {
            const int flushed = avcodec_send_frame(codec.get(), nullptr);
            if (flushed < 0 && flushed != AVERROR_EOF)
                fail(writerError(flushed, QStringLiteral("The video encoder cannot finish")));
            else if (writePackets(packet.get())) {
                const int trailer = av_write_trailer(format.get());
                const int closed = avio_closep(&format->pb);
                if (trailer < 0)
                    fail(writerError(trailer, QStringLiteral("The movie file cannot be finished")));
                else if (closed < 0)
                    fail(writerError(closed, QStringLiteral("The movie file cannot be closed")));
                else {
                    int expected = int(Status::writing);
                    status.compare_exchange_strong(expected, int(Status::completed));
                }
            }
        }
        changed.notify_all();
        if (done)
            done();
    }
};

MovieWriter::MovieWriter(std::unique_ptr<State> state)
    : d(std::move(state)) {}

MovieWriter::~MovieWriter() {
    if (d->encoder.joinable()) {
        cancelWriting();
        d->encoder.join();
    }
}

std::unique_ptr<MovieWriter> MovieWriter::create(const QString &path, QSize size, int fps, MediaError *error,
                                                 const MovieEncoderSettings &settings) {
    auto report = [&](MediaError e) {
        if (error)
            *error = std::move(e);
        return nullptr;
    };
    // 4:2:0 needs even sides; the canvas sizes always have them.
    if (size.width() <= 0 || size.height() <= 0 || size.width() % 2 || size.height() % 2 ||
        size.width() > 8192 || size.height() > 8192 || fps <= 0 || fps > 1000)
        return report(MediaError::make(
            QStringLiteral("MovieWriter"), AVERROR(EINVAL),
            QStringLiteral("The movie size or frame rate is not supported"),
            QStringLiteral("%1x%2 at %3 fps").arg(size.width()).arg(size.height()).arg(fps)));

    quietLibraryLog();
    auto state = std::make_unique<State>();
    state->path = path;
    state->size = size;
    state->fps = fps;
    state->settings = settings;

    const QByteArray file = path.toUtf8();
    AVFormatContext *raw = nullptr;
    // QuickTime for every name, also one that ends in .mp4.
    int result = avformat_alloc_output_context2(&raw, nullptr, "mov", file.constData());
    if (result < 0 || !raw)
        return report(writerError(result, QStringLiteral("The movie container cannot be made")));
    state->format.reset(raw);
    result = avio_open(&state->format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return report(writerError(result, QStringLiteral("The movie file cannot be created")));
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(state)));
}

bool MovieWriter::startWriting() {
    if (d->status != int(Status::unknown))
        return false;
    d->status = int(Status::writing);

    const AVCodec *encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        d->fail(writerError(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("The H.264 encoder is missing")));
        return false;
    }
    d->codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext *c = d->codec.get();
    c->width = d->size.width();
    c->height = d->size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, d->fps};
    c->framerate = AVRational{d->fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    // The encoder's own choice (1.5 threads a core) spends more time handing rows between its frame
    // threads than encoding on still pages, whose frames are almost all skipped blocks: a few
    // threads encode them fastest.
    c->thread_count = d->settings.threads > 0 ? d->settings.threads
                                              : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", d->settings.preset.toUtf8().constData(), 0);
    if (!d->settings.tune.isEmpty())
        av_opt_set(c->priv_data, "tune", d->settings.tune.toUtf8().constData(), 0);
    av_opt_set_double(c->priv_data, "crf", d->settings.crf, 0);
    av_opt_set(c->priv_data, "profile", "high", 0);
    if (!d->settings.x264Params.isEmpty())
        av_opt_set(c->priv_data, "x264-params", d->settings.x264Params.toUtf8().constData(), 0);

    int result = avcodec_open2(c, encoder, nullptr);
    if (result < 0) {
        d->fail(writerError(result, QStringLiteral("The H.264 encoder cannot be opened")));
        return false;
    }
    d->stream = avformat_new_stream(d->format.get(), nullptr);
    if (!d->stream) {
        d->fail(writerError(AVERROR(ENOMEM), QStringLiteral("The video track cannot be made")));
        return false;
    }
    d->stream->time_base = c->time_base;
    d->stream->avg_frame_rate = c->framerate;
    avcodec_parameters_from_context(d->stream->codecpar, c);

    AVDictionary *options = nullptr;
    // The index at the front: the movie starts playing before it is fully downloaded.
    av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(d->format.get(), &options);
    av_dict_free(&options);
    if (result < 0) {
        d->fail(writerError(result, QStringLiteral("The movie header cannot be written")));
        return false;
    }

    d->sws.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_RGB32, c->width, c->height,
                                AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                                nullptr));
    if (!d->sws) {
        d->fail(writerError(AVERROR(EINVAL), QStringLiteral("The colour conversion cannot be made")));
        return false;
    }
    // Full-range RGB in, limited-range BT.709 out, as the stream is tagged.
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(d->sws.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    try {
        d->encoder = std::thread([state = d.get()] { state->encodeLoop(); });
    } catch (const std::system_error &) {
        d->fail(writerError(AVERROR(EAGAIN), QStringLiteral("The encoder thread cannot be started")));
        return false;
    }
    return true;
}

void MovieWriter::startSessionAtZero() {
    d->sessionStarted = true;
}

bool MovieWriter::isReadyForMoreMediaData() const {
    if (d->status != int(Status::writing) || d->inputFinished)
        return false;
    std::lock_guard guard(d->mutex);
    return int(d->queue.size()) < kQueueCapacity;
}

bool MovieWriter::waitUntilReady(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    d->changed.wait_for(lock, timeout, [&] {
        return d->status != int(Status::writing) || d->inputFinished || int(d->queue.size()) < kQueueCapacity;
    });
    lock.unlock();
    return isReadyForMoreMediaData();
}

namespace {
bool enqueue(MovieWriter::Status status, std::mutex &mutex, std::condition_variable &changed,
             std::deque<AVFramePtr> &queue, AVFramePtr frame) {
    if (status != MovieWriter::Status::writing)
        return false;
    {
        std::lock_guard guard(mutex);
        queue.push_back(std::move(frame));
    }
    changed.notify_all();
    return true;
}
} // namespace

bool MovieWriter::appendFrame(const QImage &picture, qint64 frameNumber) {
    if (d->status != int(Status::writing) || !d->sessionStarted || d->inputFinished ||
        frameNumber <= d->lastFrameNumber || picture.size() != d->size ||
        (picture.format() != QImage::Format_ARGB32_Premultiplied &&
         picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32))
        return false;

    AVFramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = d->size.width();
    frame->height = d->size.height();
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    // A new buffer for every picture: the encoder may still hold the last one, and its repeats
    // share it.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    const uint8_t *source[1] = {picture.constBits()};
    const int sourceStride[1] = {int(picture.bytesPerLine())};
    sws_scale(d->sws.get(), source, sourceStride, 0, d->size.height(), frame->data, frame->linesize);
    frame->pts = frameNumber;

    d->lastPicture.reset(av_frame_clone(frame.get()));
    d->lastFrameNumber = frameNumber;
    return enqueue(Status(d->status.load()), d->mutex, d->changed, d->queue, std::move(frame));
}

bool MovieWriter::appendRepeatedFrame(qint64 frameNumber) {
    if (d->status != int(Status::writing) || !d->sessionStarted || d->inputFinished || !d->lastPicture ||
        frameNumber <= d->lastFrameNumber)
        return false;
    AVFramePtr frame(av_frame_clone(d->lastPicture.get()));
    if (!frame)
        return false;
    frame->pts = frameNumber;
    d->lastFrameNumber = frameNumber;
    return enqueue(Status(d->status.load()), d->mutex, d->changed, d->queue, std::move(frame));
}

void MovieWriter::markAsFinished() {
    d->inputFinished = true;
    d->lastPicture.reset();
    {
        std::lock_guard guard(d->mutex);
        d->endOfInput = true;
    }
    d->changed.notify_all();
}

void MovieWriter::finishWriting(std::function<void()> done) {
    markAsFinished();
    if (!d->encoder.joinable()) {
        // Never started: nothing to finish.
        if (done)
            done();
        return;
    }
    {
        std::unique_lock lock(d->mutex);
        if (d->cancel) {
            lock.unlock();
            if (done)
                done();
            return;
        }
        d->finishRequested = true;
        d->finishDone = std::move(done);
    }
    d->changed.notify_all();
}

void MovieWriter::cancelWriting() {
    {
        std::lock_guard guard(d->mutex);
        d->cancel = true;
    }
    int expected = int(Status::writing);
    d->status.compare_exchange_strong(expected, int(Status::cancelled));
    {
        std::lock_guard guard(d->mutex);
        d->queue.clear();
    }
    d->changed.notify_all();
}

MovieWriter::Status MovieWriter::status() const {
    return Status(d->status.load());
}

std::optional<MediaError> MovieWriter::error() const {
    std::lock_guard guard(d->mutex);
    return d->error;
}

qint64 MovieWriter::framesWritten() const {
    return d->framesWritten;
}

} // namespace platform
