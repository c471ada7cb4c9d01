/*
 * Owns one FFmpeg packet, or none, and frees it on destruction or replacement. A move leaves its
 * source null, and the accessors answer a null packet with zero, false or a null pointer.
 */
#include "platform/VideoPacket.h"

#include "platform/FfmpegHandles.h"

#include <utility>

namespace platform {

VideoPacket::~VideoPacket() {
    av_packet_free(&m_packet);
}

VideoPacket::VideoPacket(VideoPacket &&other) noexcept
    : m_packet(std::exchange(other.m_packet, nullptr)) {}

VideoPacket &VideoPacket::operator=(VideoPacket &&other) noexcept {
    // Without this test a self-move would free the packet it means to keep.
    if (this != &other) {
        av_packet_free(&m_packet);
        m_packet = std::exchange(other.m_packet, nullptr);
    }
    return *this;
}

// The clone has its own times but refers to the same data buffer, so setTimes() on one leaves the
// other alone.
VideoPacket VideoPacket::share() const {
    return VideoPacket(m_packet ? av_packet_clone(m_packet) : nullptr);
}

qint64 VideoPacket::pts() const {
    return m_packet ? m_packet->pts : 0;
}

qint64 VideoPacket::dts() const {
    return m_packet ? m_packet->dts : 0;
}

void VideoPacket::setTimes(qint64 pts, qint64 dts) {
    if (!m_packet)
        return;
    m_packet->pts = pts;
    m_packet->dts = dts;
    m_packet->duration = 1;
}

bool VideoPacket::isKeyFrame() const {
    return m_packet && (m_packet->flags & AV_PKT_FLAG_KEY);
}

qint64 VideoPacket::byteSize() const {
    return m_packet ? m_packet->size : 0;
}

const uint8_t *VideoPacket::data() const {
    return m_packet ? m_packet->data : nullptr;
}

} // namespace platform
