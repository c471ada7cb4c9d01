#pragma once

#include "platform/MediaError.h"
#include "platform/MovieEncoderSettings.h"
#include "platform/VideoPacket.h"

#include <QSize>
#include <QString>
#include <memory>

// The QuickTime file of the export (whatever the extension of its name): one H.264 video track of
// a fixed size and rate, its packets written in decoding order with times counted in 1/fps. The
// index goes to the front when the file is finished, so that the movie starts playing before it
// is fully downloaded. One thread at a time.
namespace platform {

class StretchEncoder;

class MovieWriter {
public:
    // Creates the file. None, with the error, when it cannot be made (a folder that does not exist
    // or cannot be written, a size or rate out of range).
    static std::unique_ptr<MovieWriter> create(const QString &path, QSize size, int fps, MediaError *error);
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    // The container keeps the parameter sets in its header, not in the stream.
    bool wantsGlobalHeaders() const;
    // Adds the video track as the encoder describes it and writes the file's header.
    bool start(const StretchEncoder &encoder, MediaError *error);
    // The next packet in decoding order, its times in frames.
    bool write(VideoPacket packet, MediaError *error);
    // Writes the end of the file and closes it.
    bool finish(MediaError *error);

private:
    struct State;
    explicit MovieWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

} // namespace platform
