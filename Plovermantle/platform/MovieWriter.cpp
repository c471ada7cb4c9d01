/*
 * Wraps the FFmpeg muxer to write one video track into a QuickTime file. The calls follow a fixed
 * order: create opens the file, start takes the track's description from the encoder and writes
 * the header, write adds packets, and finish writes the trailer and closes. The state behind the
 * writer carries the muxer, the stream and the frame rate from one call to the next. Its started
 * flag turns away packets and a finish that come before the header, and a second start after it.
 */
#include "platform/MovieWriter.h"

#include "platform/FfmpegHandles.h"
#include "platform/StretchEncoder.h"

namespace platform {

using namespace ffmpeg;

namespace {

MediaError writerError(int code, const QString &what) {
    return libraryError(QStringLiteral("MovieWriter"), code, what);
}

} // namespace

// The stream pointer is borrowed: the stream belongs to the format context and goes with it. The
// flag is set only once the header has been written.
struct MovieWriter::State {
    OutputFormatPtr format;
    AVStream *stream = nullptr;
    int fps = 30;
    bool started = false;
};

MovieWriter::MovieWriter(std::unique_ptr<State> state)
    : d(std::move(state)) {}

MovieWriter::~MovieWriter() = default;

std::unique_ptr<MovieWriter> MovieWriter::create(const QString &path, QSize size, int fps,
                                                 MediaError *error) {
    auto report = [&](MediaError e) {
        if (error)
            *error = std::move(e);
        return nullptr;
    };
    // 4:2:0 needs even sides; the canvas sizes always have them.
    if (size.width() <= 0 || size.height() <= 0 || size.width() % 2 || size.height() % 2 ||
        size.width() > 8192 || size.height() > 8192 || fps <= 0 || fps > 1000)
        return report(
            MediaError::make(QStringLiteral("MovieWriter"), AVERROR(EINVAL),
                             QStringLiteral("A videó mérete vagy képkockasebessége nem támogatott"),
                             QStringLiteral("%1x%2, %3 fps").arg(size.width()).arg(size.height()).arg(fps)));

    quietLibraryLog();
    auto state = std::make_unique<State>();
    state->fps = fps;
    const QByteArray file = path.toUtf8();
    AVFormatContext *raw = nullptr;
    // QuickTime for every name, also one that ends in .mp4.
    int result = avformat_alloc_output_context2(&raw, nullptr, "mov", file.constData());
    if (result < 0 || !raw)
        return report(writerError(result, QStringLiteral("A videókonténer nem hozható létre")));
    // The state takes the context over before the file is opened, so the early return below does
    // not leak it.
    state->format.reset(raw);
    result = avio_open(&state->format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return report(writerError(result, QStringLiteral("A videófájl nem hozható létre")));
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(state)));
}

bool MovieWriter::wantsGlobalHeaders() const {
    // The answer is needed before the encoder is opened, because the encoder decides at that point
    // where its parameter sets go.
    return d->format->oformat->flags & AVFMT_GLOBALHEADER;
}

bool MovieWriter::start(const StretchEncoder &encoder, MediaError *error) {
    // A second call fails without touching the error; another header would damage the file.
    if (d->started)
        return false;
    d->stream = avformat_new_stream(d->format.get(), nullptr);
    if (!d->stream) {
        *error = writerError(AVERROR(ENOMEM), QStringLiteral("A videósáv nem hozható létre"));
        return false;
    }
    const AVCodecContext *c = encoder.codecContext();
    // A hint to the muxer, which may settle on another time base while writing the header. Code
    // after that must read the stream's value again.
    d->stream->time_base = c->time_base;
    d->stream->avg_frame_rate = c->framerate;
    avcodec_parameters_from_context(d->stream->codecpar, c);

    AVDictionary *options = nullptr;
    // Makes the trailer step move the index to the front in a second pass over the file, so
    // finishing takes longer as the movie grows.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int result = avformat_write_header(d->format.get(), &options);
    // The header call leaves the options it did not use in a dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (result < 0) {
        *error = writerError(result, QStringLiteral("A videó fejléce nem írható ki"));
        return false;
    }
    d->started = true;
    return true;
}

bool MovieWriter::write(VideoPacket packet, MediaError *error) {
    if (!d->started || packet.isNull())
        return false;
    AVPacket *p = packet.m_packet;
    // Turns frame counts into the stream's units. At 30 fps with a time base of 1/15360, frame 2
    // becomes 2 * 15360 / 30 = 1024.
    av_packet_rescale_ts(p, AVRational{1, d->fps}, d->stream->time_base);
    p->stream_index = d->stream->index;
    // The muxer takes over the packet's reference, even when it fails, so the data must not be
    // used after this call.
    const int written = av_interleaved_write_frame(d->format.get(), p);
    if (written < 0) {
        *error = writerError(written, QStringLiteral("A videófájl nem írható"));
        return false;
    }
    return true;
}

bool MovieWriter::finish(MediaError *error) {
    if (!d->started)
        return false;
    const int trailer = av_write_trailer(d->format.get());
    // Closed before either result is looked at, so a failed trailer does not leave the file open.
    // If both fail, the trailer's error is the one reported.
    const int closed = avio_closep(&d->format->pb);
    if (trailer < 0) {
        *error = writerError(trailer, QStringLiteral("A videófájl nem zárható le"));
        return false;
    }
    if (closed < 0) {
        *error = writerError(closed, QStringLiteral("A videófájl nem zárható be"));
        return false;
    }
    return true;
}

} // namespace platform
