#pragma once

// For the adapters in this folder only: it includes FFmpeg headers.
#include "platform/FfmpegHandles.h"

#include <QString>
#include <QTemporaryFile>
#include <cstdint>

namespace platform {

// The packets of an encoded track, in decoding order, one after another in a temporary file: an
// hour of stereo AAC is some 180 MiB, which would otherwise stay in memory for the whole export.
// The file has no name (it is unlinked as soon as it is open), so nothing is left behind even when
// the editor is killed. Each packet is its header, its bytes, then its side data.
class PacketSpill {
public:
    bool open(QString *error);
    bool append(const AVPacket &packet, QString *error);
    // Every byte on disk, checked: the reader reads the file, not the buffer in front of it.
    bool finish(QString *error);

    // Reads the packets back in order; each reader keeps its own place in the file.
    class Reader {
    public:
        explicit Reader(const PacketSpill &spill);
        // 1 with the next packet, 0 at the end, or an FFmpeg error.
        int next(AVPacket *packet);

    private:
        bool get(void *to, qint64 bytes);
        int m_fd;
        qint64 m_at = 0;
        qint64 m_end;
    };

private:
    struct Header {
        int64_t pts, dts, duration;
        int32_t flags, size, sideCount;
    };
    struct SideHeader {
        int32_t type;
        int64_t size;
    };
    bool put(const void *data, qint64 bytes);

    QTemporaryFile m_file;
    qint64 m_size = 0;
};

} // namespace platform
