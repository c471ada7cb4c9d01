#pragma once

#include "platform/MediaError.h"
#include "platform/MovieEncoderSettings.h"
#include "platform/VideoPacket.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>
#include <vector>

struct AVCodecContext;

// The H.264 encoder of one stretch of the movie: libx264 at the movie's size and rate, BT.709
// limited-range 4:2:0, opened with the same parameters for every stretch so that the stretches'
// packets join into one stream. A stretch starts with a key frame and refers to nothing outside it.
//
// Pictures come in as BGRA and are converted on the calling thread; a repeat sends the last
// converted picture again without converting it. Packets come out in decoding order, each stamped
// with the place (0, 1, 2, ...) of the picture it shows among those given, for the caller to put
// at the movie's times. One encoder belongs to one thread at a time.
namespace platform {

class StretchEncoder {
public:
    // The longest key-frame interval the encoder is opened with (x264's own default), and so the
    // longest stretch: a stretch is cut before the encoder would start a key frame of its own.
    static constexpr int kKeyInterval = 250;

    // None, with the error, when the encoder is missing or refuses the settings. globalHeaders:
    // the parameter sets go to headers() instead of into the stream (QuickTime wants them so).
    static std::unique_ptr<StretchEncoder> open(QSize size, int fps, const MovieEncoderSettings &settings,
                                                bool globalHeaders, MediaError *error);
    ~StretchEncoder();
    StretchEncoder(const StretchEncoder &) = delete;
    StretchEncoder &operator=(const StretchEncoder &) = delete;

    // The parameter sets every stretch's decoder needs, and the number of pictures between
    // decoding one and showing it: the same for every encoder of the same settings.
    QByteArray headers() const;
    int reorderDelay() const;

    // A BGRA picture (Format_ARGB32_Premultiplied, RGB32 or ARGB32) of the encoder's size. False,
    // with the error, when it is of another size or format or the encoder fails.
    bool encode(const QImage &picture, MediaError *error);

    // The same in two steps, so that the next picture is converted while the encoder works on the
    // last one: convert() fills one of two slots, encodeConverted() sends it, and it becomes the
    // picture a repeat sends again. convert() may run on another thread than the rest, one call at
    // a time, into the slot that is not the last one sent (freeSlot(), read before it starts).
    bool convert(const QImage &picture, int slot, MediaError *error);
    bool encodeConverted(int slot, MediaError *error);
    int freeSlot() const;
    // The last picture encoded again; false when there is none.
    bool encodeRepeat(MediaError *error);
    // The last picture encoded again, a few quantiser steps finer than the encoder would: the
    // picture that repeats made without the encoder go on showing, refined at once as far as many
    // repeats through the encoder would refine it.
    bool refineLast(MediaError *error);
    // No more pictures: the encoder makes the rest of its packets.
    bool flush(MediaError *error);
    // No more new pictures: the last one shows `repeats` times more, and the encoder makes the rest
    // of its packets. The repeats are made without the encoder, as skipped pictures, where the
    // stream allows it; else the encoder (or a fresh one, from a key frame) makes them.
    bool finishShowingLast(qint64 repeats, MediaError *error);
    // Pictures made without the encoder so far.
    qint64 repeatsMade() const;
    // Packets made since the last call, in decoding order.
    std::vector<VideoPacket> takePackets();

    // Bytes an open encoder of this size is reckoned to hold, for bounding how many are open at once.
    static qint64 memoryEstimate(QSize size);

private:
    friend class MovieWriter;
    const AVCodecContext *codecContext() const;
    struct State;
    explicit StretchEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

} // namespace platform
