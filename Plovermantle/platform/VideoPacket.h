#pragma once

#include <QtGlobal>

struct AVPacket;

namespace platform {

// One encoded picture of the movie's video track. Its times count in frames of the movie (1/fps);
// packets that share data (a copy of an encoded still) cost only their own few bytes.
class VideoPacket {
public:
    VideoPacket() = default;
    ~VideoPacket();
    VideoPacket(VideoPacket &&other) noexcept;
    VideoPacket &operator=(VideoPacket &&other) noexcept;
    VideoPacket(const VideoPacket &) = delete;
    VideoPacket &operator=(const VideoPacket &) = delete;

    bool isNull() const { return m_packet == nullptr; }
    // Another packet of the same data (null when no memory is left for it).
    VideoPacket share() const;

    qint64 pts() const;
    qint64 dts() const;
    void setTimes(qint64 pts, qint64 dts);
    bool isKeyFrame() const;
    qint64 byteSize() const;
    const uint8_t *data() const; // the coded picture, byteSize() bytes

private:
    friend class StretchEncoder;
    friend class MovieWriter;
    explicit VideoPacket(AVPacket *packet)
        : m_packet(packet) {}
    AVPacket *m_packet = nullptr;
};

} // namespace platform
