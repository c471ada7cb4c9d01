/*
 * Keeps encoded packets in an unnamed temporary file and reads them back as FFmpeg packets.
 * Packets are appended one by one, then finish flushes them and fixes the size up to which readers
 * may go. Readers use the file's descriptor directly, so the spill must outlive them, and one made
 * before finish finds no packets.
 */
#include "platform/PacketSpill.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <unistd.h>

namespace platform {

bool PacketSpill::open(QString *error) {
    m_file.setFileTemplate(QDir::tempPath() + QStringLiteral("/export_audio_XXXXXX.packets"));
    if (!m_file.open()) {
        *error = m_file.errorString();
        return false;
    }
    // The open descriptor keeps the data alive after the name is gone; the system frees the space
    // once it is closed.
    QFile::remove(m_file.fileName());
    m_file.setAutoRemove(false); // the name is gone already, and may be another's by then
    return true;
}

bool PacketSpill::append(const AVPacket &packet, QString *error) {
    // Headers are written as they lie in memory, padding and byte order included, which suits a
    // file read back by the same build only.
    Header header{packet.pts, packet.dts, packet.duration, packet.flags, packet.size, packet.side_data_elems};
    bool ok = put(&header, sizeof header) && put(packet.data, packet.size);
    for (int i = 0; ok && i < packet.side_data_elems; ++i) {
        const AVPacketSideData &side = packet.side_data[i];
        const SideHeader sideHeader{int32_t(side.type), int64_t(side.size)};
        ok = put(&sideHeader, sizeof sideHeader) && put(side.data, qint64(side.size));
    }
    if (!ok) {
        *error = m_file.errorString();
        return false;
    }
    return true;
}

bool PacketSpill::finish(QString *error) {
    if (!m_file.flush()) {
        *error = m_file.errorString();
        return false;
    }
    m_size = m_file.pos();
    return true;
}

bool PacketSpill::put(const void *data, qint64 bytes) {
    // An empty block succeeds without a write, so its data pointer may be null.
    return bytes == 0 || m_file.write(static_cast<const char *>(data), bytes) == bytes;
}

PacketSpill::Reader::Reader(const PacketSpill &spill)
    : m_fd(spill.m_file.handle())
    , m_end(spill.m_size) {}

int PacketSpill::Reader::next(AVPacket *packet) {
    if (m_at >= m_end)
        return 0;
    Header header{};
    if (!get(&header, sizeof header) || header.size < 0 || header.sideCount < 0)
        return AVERROR_INVALIDDATA;
    // This overwrites the packet's fields without freeing them, so the caller must have
    // unreferenced the previous packet. After a later failure the packet still owns its buffer,
    // and the caller releases it.
    int result = av_new_packet(packet, header.size);
    if (result < 0)
        return result;
    if (!get(packet->data, header.size))
        return AVERROR_INVALIDDATA;
    packet->pts = header.pts;
    packet->dts = header.dts;
    packet->duration = header.duration;
    packet->flags = header.flags;
    for (int i = 0; i < header.sideCount; ++i) {
        SideHeader side{};
        // The size is held against the bytes left before anything is allocated, so a corrupt
        // length cannot ask for a huge block.
        if (!get(&side, sizeof side) || side.size < 0 || side.size > m_end - m_at)
            return AVERROR_INVALIDDATA;
        uint8_t *data = av_packet_new_side_data(packet, AVPacketSideDataType(side.type), size_t(side.size));
        if (!data)
            return AVERROR(ENOMEM);
        if (!get(data, side.size))
            return AVERROR_INVALIDDATA;
    }
    return 1;
}

bool PacketSpill::Reader::get(void *to, qint64 bytes) {
    auto *out = static_cast<char *>(to);
    while (bytes > 0) {
        if (m_at + bytes > m_end)
            return false;
        // pread takes its own offset and does not move the descriptor's position, so several
        // readers can share one file. It may return fewer bytes than asked, hence the loop.
        const ssize_t got = ::pread(m_fd, out, size_t(bytes), off_t(m_at));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means that the file ends before the size noted by finish.
        if (got <= 0)
            return false;
        out += got;
        bytes -= got;
        m_at += got;
    }
    return true;
}

} // namespace platform
