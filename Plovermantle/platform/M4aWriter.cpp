/*
 * Copies packets that are already encoded into an MPEG-4 audio file, without encoding anything
 * again. The track's parameters describe the single stream, then each spill is read from its start
 * and its packets go to the muxer with their times converted. The order is fixed: open the file,
 * header, packets, trailer, close. A failure at a step ends the function with a message of its
 * own.
 */
#include "platform/M4aWriter.h"

#include "platform/AacInput.h"
#include "platform/EncodedAudioState.h"
#include "platform/PacketSpill.h"

namespace platform {

using namespace ffmpeg;
using namespace aac;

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
        return fail(result, QStringLiteral("A hangkonténer nem hozható létre"));
    OutputFormatPtr out(raw);
    AVStream *stream = avformat_new_stream(raw, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, track.parameters.get()) < 0)
        return fail(AVERROR(ENOMEM), QStringLiteral("A hangsáv nem hozható létre"));
    // The copied tag may belong to another container; zero lets the muxer pick the one that fits.
    stream->codecpar->codec_tag = 0;
    // Only a wish: writing the header may change the stream's time base, which is why the packets
    // are rescaled to the value read back afterwards.
    stream->time_base = track.timeBase;
    if ((result = avio_open(&raw->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(result, QStringLiteral("A hangfájl nem hozható létre"));
    if ((result = avformat_write_header(raw, nullptr)) < 0)
        return fail(result, QStringLiteral("A hangfájl fejléce nem írható ki"));
    PacketPtr packet(av_packet_alloc());
    for (const auto &spill : track.packets) {
        PacketSpill::Reader reader(*spill);
        while ((result = reader.next(packet.get())) > 0) {
            av_packet_rescale_ts(packet.get(), track.timeBase, stream->time_base);
            packet->stream_index = stream->index;
            result = av_write_frame(raw, packet.get());
            // av_write_frame leaves the caller's reference alone, so it is dropped here, before
            // the error check and before the packet is filled again.
            av_packet_unref(packet.get());
            if (result < 0)
                return fail(result, QStringLiteral("A hangfájl nem írható"));
        }
        if (result < 0)
            return fail(result, QStringLiteral("A kódolt hang nem olvasható vissza"));
    }
    if ((result = av_write_trailer(raw)) < 0)
        return fail(result, QStringLiteral("A hangfájl nem zárható le"));
    if ((result = avio_closep(&raw->pb)) < 0)
        return fail(result, QStringLiteral("A hangfájl nem zárható be"));
    return true;
}

} // namespace platform
