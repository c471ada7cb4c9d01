/*
 * Copies the video packets of one file and interleaves them with AAC packets into a new QuickTime
 * file. open() measures the video and works out the audio rate, and that pair later decides
 * whether a ready-made track can be used. prepareOutput() has to succeed before run(), which adds
 * both streams, writes the header, merges the packets by time and closes the file. The steps share
 * one State. run() reads the video input forward and does not seek back, so each opened object
 * serves one run.
 */
#include "platform/AudioMuxer.h"

#include "platform/AacInput.h"
#include "platform/EncodedAudioState.h"
#include "platform/PacketSpill.h"

#include <cmath>
#include <optional>

namespace platform {

using namespace ffmpeg;
using namespace aac;

struct AudioMuxer::State {
    InputFormatPtr video;
    int videoIndex = -1;
    double duration = 0; // seconds
    QString audioPath;
    // Stays 0 when the AAC encoder is not found; open() still succeeds then, and prepareOutput()
    // reports the lack.
    int aacRate = 0; // the rate the audio track gets
    OutputFormatPtr output;
};

AudioMuxer::AudioMuxer(std::unique_ptr<State> state)
    : d(std::move(state)) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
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
    // A negative stream index is itself an FFmpeg error code, so it is passed on when the file
    // opened but held no usable video; otherwise the code from opening is used.
    if (!state->video || state->videoIndex < 0)
        return fail(OpenFailure::videoTrack, muxError(state->video ? state->videoIndex : result,
                                                      QStringLiteral("A videóban nincs videósáv")));

    // Opened here to find a bad audio file early and to learn its sample rate. Only the path and
    // the resulting rate are kept; encoding starts again from the path.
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
    // The stream's own length comes first, since the container's may cover other tracks too. A
    // stream duration of 1500 in a time base of 1/600 gives 2.5 s; the container's fallback counts
    // microseconds, so 2500000 gives the same.
    if (videoStream->duration != AV_NOPTS_VALUE && videoStream->duration > 0)
        state->duration = double(videoStream->duration) * av_q2d(videoStream->time_base);
    else if (state->video->duration != AV_NOPTS_VALUE && state->video->duration > 0)
        state->duration = double(state->video->duration) / AV_TIME_BASE;
    if (!std::isfinite(state->duration) || state->duration <= 0)
        return fail(
            OpenFailure::insert,
            MediaError::make(QStringLiteral("AudioMuxer"), AVERROR_INVALIDDATA,
                             QStringLiteral("A videónak nincs hossza, amelyhez a hang hozzáadható lenne")));
    if (failure)
        *failure = OpenFailure::none;
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<AudioMuxer>(new AudioMuxer(std::move(state)));
}

double AudioMuxer::videoDuration() const {
    return d->duration;
}

bool AudioMuxer::fits(const EncodedAudio &audio) const {
    // Both the rate and the cut must match: a 10.01 s video at 48000 Hz needs a limit of exactly
    // 480480 samples. A track encoded for another length is refused even if it is longer.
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
        return fail(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("Az AAC-kódoló hiányzik"));
    const QByteArray file = outputPath.toUtf8();
    AVFormatContext *raw = nullptr;
    // Naming the format makes the result a QuickTime movie whatever the extension of the path.
    int result = avformat_alloc_output_context2(&raw, nullptr, "mov", file.constData());
    if (result < 0 || !raw)
        return fail(result, QStringLiteral("A videókonténer nem hozható létre"));
    // Owned before the file is opened, so that fail() releases the context if avio_open() does not
    // succeed.
    d->output.reset(raw);
    result = avio_open(&raw->pb, file.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return fail(result, QStringLiteral("A videófájl nem hozható létre"));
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
    // A successful run closes pb and sets it to null, so this also refuses a second run on the
    // same output.
    if (!out || !out->pb)
        return fail(AVERROR(EINVAL), QStringLiteral("A kimeneti fájl nincs előkészítve"));
    if (!encoded || !fits(*encoded)) {
        encoded = encodeAudioAsAac(d->audioPath, d->duration, error, cancel);
        if (!encoded)
            return false;
    }
    // The reference stays valid because the shared pointer holds the track until run() returns.
    const EncodedAudio::State &audio = *encoded->d;

    AVStream *inVideo = d->video->streams[d->videoIndex];
    AVStream *outVideo = avformat_new_stream(out, nullptr);
    if (!outVideo || avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar) < 0)
        return fail(AVERROR(ENOMEM), QStringLiteral("A videósáv nem másolható át"));
    // The input container's tag may mean nothing in a QuickTime file; 0 lets the muxer choose its
    // own.
    outVideo->codecpar->codec_tag = 0;
    outVideo->time_base = inVideo->time_base;
    outVideo->avg_frame_rate = inVideo->avg_frame_rate;
    AVStream *outAudio = avformat_new_stream(out, nullptr);
    if (!outAudio || avcodec_parameters_copy(outAudio->codecpar, audio.parameters.get()) < 0)
        return fail(AVERROR(ENOMEM), QStringLiteral("A hangsáv nem hozható létre"));
    outAudio->codecpar->codec_tag = 0;
    outAudio->time_base = audio.timeBase;

    AVDictionary *options = nullptr;
    // Has the index moved to the front when the trailer is written, so that playback can start
    // before the whole file has arrived.
    av_dict_set(&options, "movflags", "+faststart", 0);
    int result = avformat_write_header(out, &options);
    // Freed before the result is checked, so that both outcomes release what
    // avformat_write_header() left in it.
    av_dict_free(&options);
    if (result < 0)
        return fail(result, QStringLiteral("A videó fejléce nem írható ki"));

    // The end in the input's time base: 2.5 s at 1/600 is 1500, so a packet shown at 1500 or later
    // is left out.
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
            // Skips instead of stopping: packets come in decoding order, so with B-frames one
            // shown before the end may still follow.
            if (videoPacket->pts != AV_NOPTS_VALUE && videoPacket->pts >= videoEnd)
                continue; // past the end of the movie
            videoPending = true;
            return 0;
        }
    };

    // The segments' packets one after another.
    size_t audioSpill = 0;
    std::optional<PacketSpill::Reader> audioReader;
    bool audioPending = false;
    // Loads the next audio packet. A positive result is a packet, 0 is the end of the current
    // segment, which moves on to the next one, so empty segments are passed over too.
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
        return fail(result, QStringLiteral("A videó nem olvasható"));
    if ((result = readAudio()) < 0)
        return fail(result, QStringLiteral("A kódolt hang nem olvasható vissza"));
    // Both tracks in time order, so that the muxer holds only a few packets at a time.
    while (videoPending || audioPending) {
        if (cancel && *cancel)
            return fail(AVERROR_EXIT, QStringLiteral("Az exportálás megszakadt"));
        // Decoding time sets the order in the file; presentation time stands in where it is
        // missing. The 0 is never compared, as takeVideo tests videoPending first.
        const int64_t videoTime =
            videoPending ? (videoPacket->dts != AV_NOPTS_VALUE ? videoPacket->dts : videoPacket->pts) : 0;
        // Compares across time bases, and a tie goes to the video: 300 at 1/600 and 24000 at
        // 1/48000 are both 0.5 s, so the video packet is written first.
        const bool takeVideo =
            videoPending && (!audioPending || av_compare_ts(videoTime, inVideo->time_base, audioPacket->dts,
                                                            audio.timeBase) <= 0);
        if (takeVideo) {
            // Writing the header may have changed the output stream's time base, so the times are
            // converted to the one it holds now.
            av_packet_rescale_ts(videoPacket.get(), inVideo->time_base, outVideo->time_base);
            videoPacket->stream_index = outVideo->index;
            videoPacket->pos = -1;
            videoPending = false;
            // The muxer takes over the packet's data and leaves the packet blank, so readVideo()
            // can fill it again.
            if ((result = av_interleaved_write_frame(out, videoPacket.get())) < 0)
                return fail(result, QStringLiteral("A videó nem írható ki"));
            if ((result = readVideo()) < 0)
                return fail(result, QStringLiteral("A videó nem olvasható"));
        } else {
            av_packet_rescale_ts(audioPacket.get(), audio.timeBase, outAudio->time_base);
            audioPacket->stream_index = outAudio->index;
            audioPending = false;
            if ((result = av_interleaved_write_frame(out, audioPacket.get())) < 0)
                return fail(result, QStringLiteral("A videó nem írható ki"));
            if ((result = readAudio()) < 0)
                return fail(result, QStringLiteral("A kódolt hang nem olvasható vissza"));
        }
    }
    result = av_write_trailer(out);
    if (result < 0)
        return fail(result, QStringLiteral("A videó nem zárható le"));
    // Closing flushes what is still buffered, so a write error such as a full disk may first show
    // here.
    result = avio_closep(&out->pb);
    if (result < 0)
        return fail(result, QStringLiteral("A videófájl nem zárható be"));
    return true;
}

void AudioMuxer::closeOutput() {
    // After this run() refuses to start until prepareOutput() has made a new output.
    d->output.reset();
}

} // namespace platform
