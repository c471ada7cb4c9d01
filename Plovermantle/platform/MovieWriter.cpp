#include "platform/MovieWriter.h"

#include "platform/FfmpegHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

// Each stretch of the movie is encoded by an encoder of its own and starts with a key frame. A
// stretch is as long as x264's own longest key-frame interval, so that the movie has no more key
// frames than one encoder would give it.
constexpr qint64 kStretchFrames = 250;
constexpr int kQueueCapacity = 24; // converted new pictures waiting for the encoders

using namespace ffmpeg;
using AVFramePtr = ffmpeg::FramePtr;
using FormatContextPtr = ffmpeg::OutputFormatPtr;

MediaError writerError(int code, const QString &what) {
    return MediaError::make(QStringLiteral("MovieWriter"), code,
                            what + QStringLiteral(": ") + errorText(code),
                            QStringLiteral("FFmpeg error %1").arg(code));
}

// Frames that show one picture one after the other, waiting for the encoder. A page held for
// minutes is thousands of repeats: they are counted, not kept as frames of their own each, so that
// what waits costs the same whatever the length of the movie.
struct QueuedRun {
    AVFramePtr picture;
    bool newPicture = false; // its first frame holds a buffer of its own (a repeat shares its picture's)
    qint64 count = 0;
};

struct EncodedStill;

// A run of consecutive frames, encoded closed (nothing in it refers to a frame outside it) by one
// encoder, and its packets until every stretch before it is in the file.
struct Stretch {
    qint64 frameCount = 0; // appended so far
    std::deque<QueuedRun> frames;
    qint64 sent = 0;                // handed to the encoder
    bool closed = false;            // no more frames follow
    bool taken = false;             // an encoder works on it
    bool encoded = false;           // every packet has been made
    std::vector<int64_t> shown;     // the time stamps of its frames, in order
    size_t packetCount = 0;         // made so far
    std::vector<PacketPtr> packets; // made, not yet in the file
    // Instead of packets of its own: those of a still stretch like it, shown from its first frame.
    std::shared_ptr<const EncodedStill> copyOf;
    // The one picture every frame shows, while there is one (a repeat shares its picture's data).
    const uint8_t *picture = nullptr;
    bool mixed = false;

    // Every frame the same picture, one after the other: such a stretch encodes exactly as every
    // other one of that picture and length.
    bool still() const {
        return closed && !mixed && picture && !shown.empty() &&
               shown.back() - shown.front() == frameCount - 1;
    }
};

// The packets of a still stretch, for the other stretches of the same picture and length. Times
// count from the stretch's first frame.
struct EncodedStill {
    AVFramePtr picture; // keeps the picture's data, and so the key, from being reused
    bool ready = false;
    std::vector<PacketPtr> packets;
};
using StillKey = std::pair<const uint8_t *, qint64>;

} // namespace

struct MovieWriter::State {
    QString path;
    QSize size;
    int fps = 30;
    MovieEncoderSettings settings;

    FormatContextPtr format;
    CodecContextPtr firstCodec; // opened to learn the stream's headers, encodes the first stretch
    QByteArray headers;         // the parameter sets every encoder must give
    int reorderDelay = 0;       // frames between decoding and showing, the same for every encoder
    AVStream *stream = nullptr;
    SwsPtr sws;
    AVFramePtr lastPicture; // the last converted picture, shared by its repeats
    qint64 lastFrameNumber = -1;
    bool sessionStarted = false;
    bool inputFinished = false; // caller side; the encoder side reads endOfInput

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::shared_ptr<Stretch>> stretches;
    std::map<StillKey, std::shared_ptr<EncodedStill>> stills;
    size_t nextToWrite = 0; // the first stretch whose packets are not in the file yet
    int queuedPictures = 0;
    qint64 queuedFrames = 0;
    bool fileTookPackets = false;
    size_t encoderCount = 1;
    bool endOfInput = false;
    bool finishRequested = false;
    std::function<void()> finishDone;
    std::atomic<bool> cancel{false};
    std::atomic<int> status{int(Status::unknown)};
    std::optional<MediaError> error;
    std::atomic<qint64> framesWritten{0};
    std::mutex fileMutex; // one thread writes packets at a time
    std::vector<std::thread> encoders;
    std::thread finisher;

    void dropQueuedFrames() {
        for (const auto &stretch : stretches)
            stretch->frames.clear();
        queuedPictures = 0;
        queuedFrames = 0;
    }

    void fail(const MediaError &e) {
        {
            std::lock_guard guard(mutex);
            if (!error)
                error = e;
            dropQueuedFrames();
        }
        int expected = int(Status::writing);
        status.compare_exchange_strong(expected, int(Status::failed));
        changed.notify_all();
    }

    bool stopped() const { return cancel || status != int(Status::writing); }

    // Every encoder gets the same parameters, so that their stretches join into one stream.
    CodecContextPtr openEncoder(MediaError *failure) const {
        const AVCodec *encoder = avcodec_find_encoder_by_name("libx264");
        if (!encoder) {
            *failure = writerError(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("The H.264 encoder is missing"));
            return nullptr;
        }
        CodecContextPtr codec(avcodec_alloc_context3(encoder));
        AVCodecContext *c = codec.get();
        if (!c) {
            *failure = writerError(AVERROR(ENOMEM), QStringLiteral("The H.264 encoder cannot be made"));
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
        c->gop_size = int(kStretchFrames);
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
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
            *failure = writerError(result, QStringLiteral("The H.264 encoder cannot be opened"));
            return nullptr;
        }
        return codec;
    }

    // Takes what the encoder has made and gives each packet its decoding time: the stretches' times
    // continue from one to the next, each packet decoded as many frames before the one shown in
    // its decoding place as the encoders reorder.
    bool receivePackets(AVCodecContext *codec, Stretch &stretch, std::vector<PacketPtr> *keep) {
        std::vector<PacketPtr> made;
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            if (!packet) {
                fail(writerError(AVERROR(ENOMEM), QStringLiteral("The video encoder failed")));
                return false;
            }
            const int got = avcodec_receive_packet(codec, packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                break;
            if (got < 0) {
                fail(writerError(got, QStringLiteral("The video encoder failed")));
                return false;
            }
            made.push_back(std::move(packet));
        }
        if (made.empty())
            return true;
        std::optional<MediaError> broken;
        {
            std::lock_guard guard(mutex);
            for (PacketPtr &packet : made) {
                const size_t i = stretch.packetCount++;
                const size_t delay = size_t(reorderDelay);
                if (i >= stretch.shown.size()) {
                    broken =
                        writerError(AVERROR_BUG, QStringLiteral("The video encoder made too many frames"));
                    break;
                }
                packet->dts = i >= delay ? stretch.shown[i - delay] : stretch.shown[0] - int64_t(delay - i);
                packet->duration = 1;
                if (packet->dts > packet->pts) {
                    broken = writerError(AVERROR_BUG, QStringLiteral("The video encoder reordered too far"));
                    break;
                }
                if (keep) {
                    PacketPtr copy(av_packet_clone(packet.get()));
                    if (!copy) {
                        broken = writerError(AVERROR(ENOMEM), QStringLiteral("The video encoder failed"));
                        break;
                    }
                    copy->pts -= stretch.shown[0];
                    copy->dts -= stretch.shown[0];
                    keep->push_back(std::move(copy));
                }
                stretch.packets.push_back(std::move(packet));
            }
        }
        if (broken) {
            fail(*broken);
            return false;
        }
        writeReadyPackets();
        return true;
    }

    // Encodes one stretch as its frames arrive, then flushes its encoder.
    bool encodeStretch(Stretch &stretch, CodecContextPtr codec, std::vector<PacketPtr> *keep) {
        if (!codec) {
            MediaError failure;
            codec = openEncoder(&failure);
            if (!codec) {
                fail(failure);
                return false;
            }
            const QByteArray own(reinterpret_cast<const char *>(codec->extradata), codec->extradata_size);
            if (own != headers || codec->has_b_frames != reorderDelay) {
                fail(writerError(AVERROR_BUG,
                                 QStringLiteral("The video encoders do not agree on the stream")));
                return false;
            }
        }
        for (;;) {
            AVFramePtr next;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopped() || !stretch.frames.empty() || stretch.closed; });
                if (stopped())
                    return false;
                if (stretch.frames.empty())
                    break; // closed: flush below
                QueuedRun &run = stretch.frames.front();
                if (run.count > 1) {
                    next.reset(av_frame_clone(run.picture.get()));
                    if (!next) {
                        lock.unlock();
                        fail(writerError(AVERROR(ENOMEM), QStringLiteral("The video encoder failed")));
                        return false;
                    }
                    --run.count;
                } else {
                    next = std::move(run.picture);
                }
                if (run.newPicture)
                    --queuedPictures;
                run.newPicture = false;
                if (!run.picture)
                    stretch.frames.pop_front();
                next->pts = stretch.shown[size_t(stretch.sent++)];
                --queuedFrames;
            }
            changed.notify_all(); // room in the queue
            const int sent = avcodec_send_frame(codec.get(), next.get());
            next.reset();
            if (sent < 0) {
                fail(writerError(sent, QStringLiteral("The video encoder refused a frame")));
                return false;
            }
            ++framesWritten;
            if (!receivePackets(codec.get(), stretch, keep))
                return false;
        }
        const int flushed = avcodec_send_frame(codec.get(), nullptr);
        if (flushed < 0 && flushed != AVERROR_EOF) {
            fail(writerError(flushed, QStringLiteral("The video encoder cannot finish")));
            return false;
        }
        if (!receivePackets(codec.get(), stretch, keep))
            return false;
        {
            std::lock_guard guard(mutex);
            stretch.encoded = true;
        }
        writeReadyPackets();
        return true;
    }

    // Writes what the stretch next in the movie has made so far, and goes on to the stretches after
    // it once it is complete. Packets of later stretches wait.
    void writeReadyPackets() {
        std::lock_guard file(fileMutex);
        for (;;) {
            std::vector<PacketPtr> batch;
            std::shared_ptr<const EncodedStill> copyOf;
            int64_t start = 0;
            bool complete = false;
            {
                std::lock_guard guard(mutex);
                if (stopped() || nextToWrite >= stretches.size())
                    return;
                Stretch &stretch = *stretches[nextToWrite];
                batch = std::move(stretch.packets);
                stretch.packets.clear();
                copyOf = std::move(stretch.copyOf);
                start = stretch.shown.empty() ? 0 : stretch.shown.front();
                complete = stretch.encoded;
            }
            if (copyOf) {
                for (const PacketPtr &packet : copyOf->packets) {
                    PacketPtr copy(av_packet_clone(packet.get()));
                    if (!copy) {
                        fail(writerError(AVERROR(ENOMEM), QStringLiteral("The video encoder failed")));
                        return;
                    }
                    copy->pts += start;
                    copy->dts += start;
                    batch.push_back(std::move(copy));
                }
            }
            for (PacketPtr &packet : batch) {
                av_packet_rescale_ts(packet.get(), AVRational{1, fps}, stream->time_base);
                packet->stream_index = stream->index;
                const int written = av_interleaved_write_frame(format.get(), packet.get());
                if (written < 0) {
                    fail(writerError(written, QStringLiteral("The movie file cannot be written")));
                    return;
                }
            }
            if (!batch.empty()) {
                std::lock_guard guard(mutex);
                fileTookPackets = true;
            }
            if (!complete)
                return;
            {
                std::lock_guard guard(mutex);
                // A stretch in the file keeps nothing but its place in the list.
                std::vector<int64_t>().swap(stretches[nextToWrite]->shown);
                ++nextToWrite;
            }
            changed.notify_all();
        }
    }

    // A still stretch like one encoded before takes a copy of its packets at its own times, made
    // only as they go into the file: stretches that wait for the ones before them hold none.
    bool copyStill(Stretch &stretch, std::shared_ptr<const EncodedStill> still) {
        {
            std::lock_guard guard(mutex);
            for (const QueuedRun &run : stretch.frames) {
                queuedPictures -= run.newPicture ? 1 : 0;
                queuedFrames -= run.count;
                framesWritten += run.count;
            }
            stretch.frames.clear();
            stretch.packetCount = still->packets.size();
            stretch.copyOf = std::move(still);
            stretch.encoded = true;
        }
        changed.notify_all();
        writeReadyPackets();
        return true;
    }

    void encoderLoop() {
        for (;;) {
            std::shared_ptr<Stretch> stretch;
            std::shared_ptr<EncodedStill> reuse, publish;
            CodecContextPtr codec;
            {
                std::unique_lock lock(mutex);
                // A stretch that shows one picture so far waits until it is complete, as it may be
                // the copy of one encoded before; the first is encoded at once, so that the file
                // takes its first packets.
                auto untaken = [&]() -> std::shared_ptr<Stretch> {
                    for (size_t i = nextToWrite; i < stretches.size(); ++i) {
                        const Stretch &s = *stretches[i];
                        if (!s.taken && (s.closed || s.mixed || i == 0))
                            return stretches[i];
                    }
                    return nullptr;
                };
                auto allTaken = [&] {
                    return std::all_of(stretches.begin() + qsizetype(nextToWrite), stretches.end(),
                                       [](const auto &s) { return s->taken; });
                };
                changed.wait(lock, [&] { return stopped() || untaken() || (endOfInput && allTaken()); });
                if (stopped())
                    break;
                stretch = untaken();
                if (!stretch)
                    break; // end of input and every stretch taken
                stretch->taken = true;
                if (stretch == stretches.front()) {
                    codec = std::move(firstCodec);
                } else if (stretch->still()) {
                    const StillKey key{stretch->picture, stretch->frameCount};
                    if (const auto found = stills.find(key); found != stills.end()) {
                        reuse = found->second;
                    } else {
                        publish = std::make_shared<EncodedStill>();
                        publish->picture.reset(av_frame_clone(stretch->frames.front().picture.get()));
                        stills[key] = publish;
                    }
                }
                // A picture no stretch still to come shows is not kept.
                for (auto it = stills.begin(); it != stills.end();) {
                    const bool wanted = !it->second->ready ||
                                        std::any_of(stretches.begin() + qsizetype(nextToWrite),
                                                    stretches.end(), [&](const auto &s) {
                                                        return !s->taken && s->picture == it->first.first;
                                                    });
                    it = wanted ? std::next(it) : stills.erase(it);
                }
            }
            bool done = false;
            if (reuse) {
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stopped() || reuse->ready; });
                    if (stopped())
                        break;
                }
                done = copyStill(*stretch, std::move(reuse));
            } else {
                std::vector<PacketPtr> kept;
                done = encodeStretch(*stretch, std::move(codec), publish ? &kept : nullptr);
                if (done && publish) {
                    std::lock_guard guard(mutex);
                    publish->packets = std::move(kept);
                    publish->ready = true;
                }
            }
            changed.notify_all();
            if (!done)
                break;
        }
        changed.notify_all();
    }

    bool allWritten() const { return endOfInput && nextToWrite == stretches.size(); }

    // Only the finish request writes the end of the file, once every stretch is in it. A cancel
    // still answers a finish request made before it, so that its caller never waits for ever.
    void finishLoop() {
        std::function<void()> done;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return cancel || (finishRequested && (stopped() || allWritten())); });
            done = std::move(finishDone);
        }
        if (!cancel && status == int(Status::writing)) {
            std::lock_guard file(fileMutex);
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
        changed.notify_all();
        if (done)
            done();
    }

    bool enqueue(AVFramePtr frame, bool newPicture) {
        if (status != int(Status::writing))
            return false;
        {
            std::lock_guard guard(mutex);
            if (stretches.empty() || stretches.back()->frameCount >= kStretchFrames) {
                if (!stretches.empty())
                    stretches.back()->closed = true;
                stretches.push_back(std::make_shared<Stretch>());
            }
            Stretch &stretch = *stretches.back();
            stretch.shown.push_back(frame->pts);
            if (!stretch.picture)
                stretch.picture = frame->data[0];
            else if (stretch.picture != frame->data[0])
                stretch.mixed = true;
            // A repeat joins the run of its picture when that still waits.
            if (!newPicture && !stretch.frames.empty() &&
                stretch.frames.back().picture->data[0] == frame->data[0])
                ++stretch.frames.back().count;
            else
                stretch.frames.push_back(QueuedRun{std::move(frame), newPicture, 1});
            ++stretch.frameCount;
            if (newPicture)
                ++queuedPictures;
            ++queuedFrames;
        }
        changed.notify_all();
        return true;
    }

    bool hasRoom() const {
        // Until the file has taken its first packets the caller runs no further ahead than of a
        // single encoder: a file that cannot be written ends the export before the movie is
        // rendered. Encoded stretches wait for the ones before them; their number is bounded too.
        if (!fileTookPackets && queuedFrames >= kQueueCapacity)
            return false;
        return queuedPictures < kQueueCapacity && stretches.size() - nextToWrite <= 4 * encoderCount + 1;
    }
};

MovieWriter::MovieWriter(std::unique_ptr<State> state)
    : d(std::move(state)) {}

MovieWriter::~MovieWriter() {
    if (d->finisher.joinable() || !d->encoders.empty())
        cancelWriting();
    for (std::thread &encoder : d->encoders)
        encoder.join();
    if (d->finisher.joinable())
        d->finisher.join();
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

    MediaError failure;
    d->firstCodec = d->openEncoder(&failure);
    if (!d->firstCodec) {
        d->fail(failure);
        return false;
    }
    const AVCodecContext *c = d->firstCodec.get();
    d->headers = QByteArray(reinterpret_cast<const char *>(c->extradata), c->extradata_size);
    d->reorderDelay = c->has_b_frames;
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
    int result = avformat_write_header(d->format.get(), &options);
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

    // One encoder a core, each on a stretch of its own.
    d->encoderCount = d->settings.encoders > 0 ? size_t(d->settings.encoders)
                                               : size_t(std::max(1u, std::thread::hardware_concurrency()));
    try {
        d->finisher = std::thread([state = d.get()] { state->finishLoop(); });
        for (size_t i = 0; i < d->encoderCount; ++i)
            d->encoders.emplace_back([state = d.get()] { state->encoderLoop(); });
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
    return d->hasRoom();
}

bool MovieWriter::waitUntilReady(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    d->changed.wait_for(
        lock, timeout, [&] { return d->status != int(Status::writing) || d->inputFinished || d->hasRoom(); });
    lock.unlock();
    return isReadyForMoreMediaData();
}

bool MovieWriter::appendFrame(const QImage &picture, qint64 frameNumber) {
    if (d->status != int(Status::writing) || !d->sessionStarted || d->inputFinished ||
        frameNumber <= d->lastFrameNumber || picture.size() != d->size ||
        (picture.format() != QImage::Format_ARGB32_Premultiplied &&
         picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32))
        return false;

    AVFramePtr frame(av_frame_alloc());
    if (!frame)
        return false;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = d->size.width();
    frame->height = d->size.height();
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    // A new buffer for every picture: an encoder may still hold the last one, and its repeats
    // share it.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    const uint8_t *source[1] = {picture.constBits()};
    const int sourceStride[1] = {int(picture.bytesPerLine())};
    sws_scale(d->sws.get(), source, sourceStride, 0, d->size.height(), frame->data, frame->linesize);
    frame->pts = frameNumber;

    d->lastPicture.reset(av_frame_clone(frame.get()));
    d->lastFrameNumber = frameNumber;
    return d->enqueue(std::move(frame), true);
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
    return d->enqueue(std::move(frame), false);
}

void MovieWriter::markAsFinished() {
    d->inputFinished = true;
    d->lastPicture.reset();
    {
        std::lock_guard guard(d->mutex);
        d->endOfInput = true;
        if (!d->stretches.empty())
            d->stretches.back()->closed = true;
    }
    d->changed.notify_all();
}

void MovieWriter::finishWriting(std::function<void()> done) {
    markAsFinished();
    if (!d->finisher.joinable()) {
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
        int expected = int(Status::writing);
        d->status.compare_exchange_strong(expected, int(Status::cancelled));
        d->dropQueuedFrames();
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
