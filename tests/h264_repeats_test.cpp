#include "platform/H264Repeats.h"
#include "platform/StretchEncoder.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using platform::H264Repeats;
using platform::MediaError;
using platform::MovieEncoderSettings;
using platform::StretchEncoder;
using platform::VideoPacket;

namespace {

// A busy picture (noise under notation-like bars, moved by `seed`), so that the encoder's own
// picture differs from the one given and every macroblock holds something to copy.
QImage busyPicture(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(quint32(seed + 1));
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = 120 + int(random.bounded(100));
            row[x] = qRgb(v, (v + seed * 40) % 256, 255 - v);
        }
    }
    QPainter painter(&image);
    for (int k = 0; k < 6; ++k)
        painter.fillRect(QRect((seed * 7 + k * 13) % std::max(1, size.width()), k * size.height() / 6,
                               std::max(2, size.width() / 5), std::max(2, size.height() / 12)),
                         Qt::black);
    return image;
}

// The packets of `count` busy pictures through a fresh encoder with in-stream parameter sets.
std::vector<VideoPacket> encodedPictures(QSize size, int count) {
    MediaError error;
    auto encoder = StretchEncoder::open(size, 30, MovieEncoderSettings(), false, &error);
    if (!encoder)
        return {};
    for (int i = 0; i < count; ++i)
        if (!encoder->encode(busyPicture(size, i), &error))
            return {};
    if (!encoder->flush(&error))
        return {};
    return encoder->takePackets();
}

// The decoder's MD5 of every frame of a raw stream, in showing order, and what it said besides.
struct Decoded {
    QStringList frames;
    QByteArray complaints;
    int exitCode = -1;
};

Decoded decodeStream(const QString &path) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-xerror", "-err_detect", "explode", "-f", "h264", "-i", path,
                            "-f", "framemd5", "-"});
    Decoded decoded;
    if (!ffmpeg.waitForFinished(120000))
        return decoded;
    decoded.exitCode = ffmpeg.exitCode();
    decoded.complaints = ffmpeg.readAllStandardError().trimmed();
    for (const QByteArray &line : ffmpeg.readAllStandardOutput().split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty())
            decoded.frames.append(QString::fromLatin1(line.split(',').last().trimmed()));
    return decoded;
}

bool writeStream(const QString &path, const QByteArray &headers, const std::vector<VideoPacket> &packets) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(headers);
    for (const VideoPacket &packet : packets)
        file.write(reinterpret_cast<const char *>(packet.data()), packet.byteSize());
    return file.flush();
}

// The units of an Annex B stream, without their start codes.
QList<QByteArray> annexBUnits(const QByteArray &stream) {
    QList<QByteArray> units;
    qsizetype at = stream.indexOf(QByteArray("\0\0\1", 3));
    while (at >= 0) {
        const qsizetype begin = at + 3;
        qsizetype next = stream.indexOf(QByteArray("\0\0\1", 3), begin);
        qsizetype end = next < 0 ? stream.size() : next;
        while (end > begin && stream[end - 1] == '\0')
            --end;
        units.append(stream.mid(begin, end - begin));
        at = next;
    }
    return units;
}

QByteArray withLength(const QByteArray &unit) {
    QByteArray out;
    for (int k = 3; k >= 0; --k)
        out.append(char((unit.size() >> (8 * k)) & 0xff));
    return out + unit;
}

// A stream in QuickTime's own form: the parameter sets in an avcC record, the packets keeping the
// rest, each unit behind its length.
struct LengthPrefixed {
    QByteArray avcC;
    std::vector<QByteArray> packets;
};

LengthPrefixed lengthPrefixed(const std::vector<VideoPacket> &packets) {
    QByteArray sps, pps;
    LengthPrefixed framed;
    for (const VideoPacket &packet : packets) {
        QByteArray out;
        for (const QByteArray &unit :
             annexBUnits(QByteArray(reinterpret_cast<const char *>(packet.data()), packet.byteSize()))) {
            const int type = unit[0] & 0x1f;
            if (type == 7)
                sps = unit;
            else if (type == 8)
                pps = unit;
            else
                out.append(withLength(unit));
        }
        framed.packets.push_back(out);
    }
    if (sps.isEmpty() || pps.isEmpty())
        return {};
    QByteArray &avcC = framed.avcC;
    avcC.append(char(1)).append(sps.mid(1, 3)).append(char(0xff)).append(char(0xe1));
    avcC.append(char(sps.size() >> 8)).append(char(sps.size() & 0xff)).append(sps);
    avcC.append(char(1)).append(char(pps.size() >> 8)).append(char(pps.size() & 0xff)).append(pps);
    return framed;
}

struct EncoderCase {
    const char *name;
    QSize size;
    const char *x264Params;
    int pictures; // new pictures before the repeats
    int repeats;
    bool madeWithoutEncoder; // whether the stream is one the maker can follow
};

class RepeatedPictures : public ::testing::TestWithParam<EncoderCase> {};

// However the encoder ended its pictures (B pictures referring to one shown later, a reference
// list longer than one, several slices, the other entropy coder), the repeats decode without a
// fault as exact copies of the last picture, also past the wrap of the picture numbers and order
// counts; a stream the maker cannot follow gets its repeats from the encoder instead.
TEST_P(RepeatedPictures, DecodeAsExactCopiesOfTheLastPicture) {
    const EncoderCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MovieEncoderSettings settings;
    settings.x264Params = QString::fromLatin1(c.x264Params);
    MediaError error;
    // In-stream parameter sets, so the raw stream decodes on its own.
    auto encoder = StretchEncoder::open(c.size, 30, settings, false, &error);
    ASSERT_TRUE(encoder) << qPrintable(error.fullDescription);
    for (int i = 0; i < c.pictures; ++i)
        ASSERT_TRUE(encoder->encode(busyPicture(c.size, i), &error)) << qPrintable(error.fullDescription);
    ASSERT_TRUE(encoder->finishShowingLast(c.repeats, &error)) << qPrintable(error.fullDescription);
    EXPECT_EQ(encoder->repeatsMade(), c.madeWithoutEncoder ? c.repeats : 0);
    const std::vector<VideoPacket> packets = encoder->takePackets();
    ASSERT_EQ(qsizetype(packets.size()), c.pictures + c.repeats);
    for (size_t i = 0; i < packets.size(); ++i)
        ASSERT_LT(packets[i].pts(), c.pictures + c.repeats);

    const QString path = dir.filePath("stream.h264");
    ASSERT_TRUE(writeStream(path, QByteArray(), packets));
    const Decoded decoded = decodeStream(path);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.complaints, QByteArray());
    ASSERT_EQ(decoded.frames.size(), c.pictures + c.repeats);
    // The encoder's own repeats refine the picture; the maker's copy it.
    const QString last = decoded.frames[c.pictures - 1];
    for (int i = c.pictures; c.madeWithoutEncoder && i < c.pictures + c.repeats; ++i)
        ASSERT_EQ(decoded.frames[i], last) << "repeat " << i - c.pictures;
    // The pictures before are the encoder's own, each a new one.
    for (int i = 1; i < c.pictures; ++i)
        EXPECT_NE(decoded.frames[i], decoded.frames[i - 1]);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RepeatedPictures,
    ::testing::Values(
        EncoderCase{"OneMacroblock", {16, 16}, "", 1, 3, true},
        EncoderCase{"PyramidEnding", {176, 144}, "", 11, 300, true},
        EncoderCase{"FullHd", {1920, 1080}, "", 4, 40, true},
        EncoderCase{"NoBPictures", {320, 240}, "bframes=0", 5, 200, true},
        EncoderCase{"FourReferences", {320, 240}, "ref=4:bframes=2", 9, 50, true},
        EncoderCase{"VariableLengthCoding", {352, 288}, "cabac=0", 6, 70, true},
        EncoderCase{"FourSlices", {640, 360}, "slices=4", 6, 20, true},
        EncoderCase{"Interlaced", {320, 240}, "interlaced=1", 4, 10, false},
        // Timing in the stream: every picture then carries its timing message,
        // which only the encoder writes.
        EncoderCase{"NalHrd", {320, 240}, "nal-hrd=vbr:vbv-maxrate=2000:vbv-bufsize=2000", 4, 10, false},
        EncoderCase{"PictureStructure", {320, 240}, "pic-struct=1", 4, 10, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Every quantiser and initialisation of the arithmetic coder codes the same copy: a stream whose
// repeats go through all 156 of them decodes without a fault, every repeat the last picture.
TEST(H264Repeats, EverySliceFormDecodesAsTheSameCopy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<VideoPacket> packets = encodedPictures({208, 96}, 3);
    ASSERT_EQ(packets.size(), 3u);

    H264Repeats repeats{QByteArray()};
    for (const VideoPacket &packet : packets)
        ASSERT_TRUE(repeats.follow(packet.data(), size_t(packet.byteSize()), packet.pts()));
    QByteArray stream;
    for (const VideoPacket &packet : packets)
        stream.append(reinterpret_cast<const char *>(packet.data()), packet.byteSize());
    // The quantiser is given against the picture parameter set's starting one: of the deltas, the
    // 52 that land on a quantiser are made.
    int made = 0;
    for (int delta = -51; delta <= 51; ++delta)
        for (int idc = 0; idc < 3; ++idc) {
            const QByteArray packet = repeats.next({delta, idc});
            if (packet.isEmpty())
                continue;
            stream.append(packet);
            ++made;
        }
    EXPECT_EQ(made, 52 * 3);
    const QString path = dir.filePath("forms.h264");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stream);
    file.close();
    const Decoded decoded = decodeStream(path);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.complaints, QByteArray());
    ASSERT_EQ(decoded.frames.size(), 3 + made);
    for (int i = 3; i < decoded.frames.size(); ++i)
        ASSERT_EQ(decoded.frames[i], decoded.frames[2]) << "form " << i - 3;
}

// What the maker cannot read it does not follow: a cut packet or parameter sets of another kind
// make nothing rather than a picture a decoder would misread.
TEST(H264Repeats, MakesNothingFromWhatItCannotRead) {
    const std::vector<VideoPacket> packets = encodedPictures({64, 64}, 1);
    ASSERT_EQ(packets.size(), 1u);
    const QByteArray whole(reinterpret_cast<const char *>(packets[0].data()), packets[0].byteSize());

    {
        H264Repeats nothingSeen{QByteArray()};
        EXPECT_TRUE(nothingSeen.next().isEmpty());
    }
    {
        // The parameter sets alone, without the slice: nothing shown yet.
        const int slice = whole.indexOf(QByteArray("\0\0\1\x65", 4));
        ASSERT_GT(slice, 0);
        H264Repeats headersOnly{whole.left(slice)};
        EXPECT_TRUE(headersOnly.usable());
        EXPECT_TRUE(headersOnly.next().isEmpty());
    }
    const LengthPrefixed framed = lengthPrefixed(packets);
    ASSERT_FALSE(framed.avcC.isEmpty());
    {
        // A length-prefixed packet whose length runs past its end.
        H264Repeats cut{framed.avcC};
        const QByteArray bad("\0\0\x10\0\x65\x88", 6);
        EXPECT_FALSE(cut.follow(reinterpret_cast<const uint8_t *>(bad.constData()), size_t(bad.size()), 0));
        EXPECT_TRUE(cut.next().isEmpty());
    }
    {
        // A packet in the other framing than the parameter sets gave, either way round.
        H264Repeats lengths{framed.avcC};
        EXPECT_FALSE(lengths.follow(packets[0].data(), size_t(packets[0].byteSize()), 0));
        EXPECT_TRUE(lengths.next().isEmpty());
        const int slice = whole.indexOf(QByteArray("\0\0\1\x65", 4));
        H264Repeats startCodes{whole.left(slice)};
        EXPECT_FALSE(startCodes.follow(reinterpret_cast<const uint8_t *>(framed.packets[0].constData()),
                                       size_t(framed.packets[0].size()), 0));
        EXPECT_TRUE(startCodes.next().isEmpty());
    }
    {
        // Parameter sets in neither form.
        H264Repeats unknown{QByteArray("\x02\x64\x00\x1f", 4)};
        EXPECT_FALSE(unknown.usable());
    }
    {
        // A slice whose parameter sets were never given.
        const int slice = whole.indexOf(QByteArray("\0\0\1\x65", 4));
        const QByteArray orphan = whole.mid(slice);
        H264Repeats orphaned{QByteArray()};
        EXPECT_FALSE(
            orphaned.follow(reinterpret_cast<const uint8_t *>(orphan.constData()), size_t(orphan.size()), 0));
        EXPECT_TRUE(orphaned.next().isEmpty());
    }
    {
        H264Repeats followed{QByteArray()};
        ASSERT_TRUE(followed.follow(packets[0].data(), size_t(packets[0].byteSize()), 0));
        EXPECT_FALSE(followed.next().isEmpty());
        EXPECT_TRUE(followed.next({0, 3}).isEmpty()); // no such initialisation
    }
}

} // namespace

namespace {

// Pictures whose noise covers more rows from one to the next, so that the encoder's slices come in
// every length from a few bytes to some kilobytes.
std::vector<VideoPacket> growingDetail(QSize size, int count) {
    MediaError error;
    MovieEncoderSettings settings;
    settings.x264Params = QStringLiteral("bframes=0");
    auto encoder = StretchEncoder::open(size, 30, settings, false, &error);
    if (!encoder)
        return {};
    for (int i = 0; i < count; ++i) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(qRgb(200, 200, 200));
        QRandomGenerator random(quint32(i + 1));
        for (int y = 0; y < size.height() * i / count; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                row[x] = qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
        }
        if (!encoder->encode(image, &error))
            return {};
    }
    if (!encoder->flush(&error))
        return {};
    return encoder->takePackets();
}

// The length of each packet's first unit.
std::vector<qsizetype> firstUnitLengths(const std::vector<QByteArray> &packets) {
    std::vector<qsizetype> lengths;
    for (const QByteArray &packet : packets) {
        qsizetype length = 0;
        for (int k = 0; k < 4 && k < packet.size(); ++k)
            length = (length << 8) | uchar(packet[k]);
        lengths.push_back(length);
    }
    return lengths;
}

} // namespace

// A stream in QuickTime's own form gets the same repeats as the same stream with start codes, in
// its own form; also after a packet whose first unit is 256 to 511 bytes long, so that its length
// begins 00 00 01 as a start code would.
TEST(H264Repeats, ALengthPrefixedStreamGetsTheSameRepeatsInItsOwnForm) {
    const struct {
        const char *name;
        std::vector<VideoPacket> packets;
        bool startCodeLookalikes; // the stream is cut after each packet whose length looks so
    } streams[] = {{"BusyPictures", encodedPictures({96, 64}, 6), false},
                   {"GrowingDetail", growingDetail({64, 64}, 48), true}};
    for (const auto &stream : streams) {
        SCOPED_TRACE(stream.name);
        const std::vector<VideoPacket> &packets = stream.packets;
        ASSERT_GE(packets.size(), 6u);
        const LengthPrefixed framed = lengthPrefixed(packets);
        ASSERT_FALSE(framed.avcC.isEmpty());
        std::vector<size_t> ends{packets.size()};
        if (stream.startCodeLookalikes) {
            ends.clear();
            const std::vector<qsizetype> lengths = firstUnitLengths(framed.packets);
            for (size_t i = 0; i < lengths.size(); ++i)
                if (lengths[i] >= 256 && lengths[i] < 512)
                    ends.push_back(i + 1);
            ASSERT_FALSE(ends.empty());
        }
        for (const size_t end : ends) {
            SCOPED_TRACE(end);
            H264Repeats annexB{QByteArray()};
            H264Repeats lengths{framed.avcC};
            for (size_t i = 0; i < end; ++i) {
                ASSERT_TRUE(
                    annexB.follow(packets[i].data(), size_t(packets[i].byteSize()), packets[i].pts()));
                ASSERT_TRUE(lengths.follow(reinterpret_cast<const uint8_t *>(framed.packets[i].constData()),
                                           size_t(framed.packets[i].size()), packets[i].pts()))
                    << "packet " << i;
            }
            for (int k = 0; k < 20; ++k) {
                const QByteArray withStartCode = annexB.next();
                const QByteArray withItsLength = lengths.next();
                ASSERT_TRUE(withStartCode.startsWith(QByteArray("\0\0\0\1", 4)));
                ASSERT_EQ(withItsLength, withLength(withStartCode.mid(4))) << k;
            }
        }
    }
}

namespace {

// Writes the bits of a unit made by hand, and the unit with its start code.
class UnitBits {
public:
    void u(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i)
            bit(int((value >> i) & 1));
    }
    void ue(uint32_t value) {
        const uint64_t coded = uint64_t(value) + 1;
        int length = 0;
        while ((coded >> (length + 1)) != 0)
            ++length;
        u(0, length);
        u(coded, length + 1);
    }
    void se(int64_t value) { ue(uint32_t(value > 0 ? 2 * value - 1 : -2 * value)); }
    void bit(int b) {
        if (m_used == 0)
            m_bytes.append('\0');
        if (b)
            m_bytes.back() = char(uchar(m_bytes.back()) | (0x80 >> m_used));
        m_used = (m_used + 1) % 8;
    }
    void align() {
        while (m_used != 0)
            bit(0);
    }
    void trailing() {
        bit(1);
        align();
    }
    QByteArray unit() const {
        QByteArray out("\0\0\0\1", 4);
        int zeros = 0;
        for (const char c : m_bytes) {
            if (zeros >= 2 && uchar(c) <= 3) {
                out.append(char(3));
                zeros = 0;
            }
            zeros = c == 0 ? zeros + 1 : 0;
            out.append(c);
        }
        return out;
    }

private:
    QByteArray m_bytes;
    int m_used = 0;
};

// The fields of a hand-made stream of one 16×16 picture (a key picture of one uncompressed
// macroblock), then a picture that skips it and drops the key picture from the references. As it
// stands, a stream the maker follows; each case puts one field where the standard does not allow it.
struct HandMade {
    uint32_t profile = 66;
    uint32_t spsId = 0;
    uint32_t bitDepthLumaMinus8 = 0;            // high profiles
    std::optional<int64_t> firstScalingDelta;   // high profiles: a scaling list, its first step
    uint32_t log2MaxFrameNumMinus4 = 0;         // 0 to 12
    uint32_t log2MaxPocLsbMinus4 = 2;           // 0 to 12
    uint32_t maxRefFrames = 1;                  // 0 to 16
    uint32_t widthMinus1 = 0, heightMinus1 = 0; // in macroblocks
    bool nalHrd = false, vclHrd = false, picStruct = false;
    int64_t initQpMinus26 = 0;      // -26 to 25
    uint32_t weightedBipred = 0;    // 0 to 2
    uint32_t sliceType = 7;         // 0 to 9
    uint32_t idrPicId = 0;          // 0 to 65535
    uint32_t droppedDifference = 0; // below the picture numbers' range
};

void writeHrd(UnitBits &b) {
    b.ue(0);    // one schedule
    b.u(0, 4);  // bit rate scale
    b.u(0, 4);  // buffer size scale
    b.ue(999);  // bit rate
    b.ue(999);  // buffer size
    b.bit(0);   // variable rate
    b.u(23, 5); // the delays' lengths
    b.u(23, 5);
    b.u(23, 5);
    b.u(24, 5);
}

QByteArray handMadeSps(const HandMade &h) {
    UnitBits b;
    b.u(0x67, 8);
    b.u(h.profile, 8);
    b.u(0, 8);
    b.u(30, 8);
    b.ue(h.spsId);
    if (h.profile == 100) {
        b.ue(1); // 4:2:0
        b.ue(h.bitDepthLumaMinus8);
        b.ue(0);
        b.bit(0);
        b.bit(h.firstScalingDelta.has_value());
        if (h.firstScalingDelta) {
            for (int list = 0; list < 8; ++list) {
                b.bit(list == 0);
                for (int j = 0; list == 0 && j < 16; ++j)
                    b.se(j == 0 ? *h.firstScalingDelta : 0);
            }
        }
    }
    b.ue(h.log2MaxFrameNumMinus4);
    b.ue(0); // order counts in the slices
    b.ue(h.log2MaxPocLsbMinus4);
    b.ue(h.maxRefFrames);
    b.bit(0);
    b.ue(h.widthMinus1);
    b.ue(h.heightMinus1);
    b.bit(1); // frames only
    b.bit(1);
    b.bit(0);
    b.bit(1); // the usability information: the timing, and what the case asks for
    b.u(0, 4);
    b.bit(1);
    b.u(1, 32);
    b.u(60, 32);
    b.bit(1);
    b.bit(h.nalHrd);
    if (h.nalHrd)
        writeHrd(b);
    b.bit(h.vclHrd);
    if (h.vclHrd)
        writeHrd(b);
    if (h.nalHrd || h.vclHrd)
        b.bit(0);
    b.bit(h.picStruct);
    b.bit(0);
    b.trailing();
    return b.unit();
}

QByteArray handMadePps(const HandMade &h) {
    UnitBits b;
    b.u(0x68, 8);
    b.ue(0);
    b.ue(h.spsId);
    b.bit(0); // variable-length coding
    b.bit(0);
    b.ue(0);
    b.ue(0); // one reference
    b.ue(0);
    b.bit(0);
    b.u(h.weightedBipred, 2);
    b.se(h.initQpMinus26);
    b.se(0);
    b.se(0);
    b.bit(1); // the deblocking control
    b.bit(0);
    b.bit(0);
    b.trailing();
    return b.unit();
}

// The lengths of the slice header's fields as the parameter sets give them; a field whose length
// they do not give within the standard's range is left out.
int frameNumBits(const HandMade &h) {
    return h.log2MaxFrameNumMinus4 <= 12 ? int(h.log2MaxFrameNumMinus4) + 4 : 0;
}
int pocLsbBits(const HandMade &h) {
    return h.log2MaxPocLsbMinus4 <= 12 ? int(h.log2MaxPocLsbMinus4) + 4 : 0;
}

QByteArray handMadeKeyPicture(const HandMade &h) {
    UnitBits b;
    b.u(0x65, 8);
    b.ue(0);
    b.ue(h.sliceType);
    b.ue(0);
    b.u(0, frameNumBits(h));
    b.ue(h.idrPicId);
    b.u(0, pocLsbBits(h));
    b.bit(0); // the marking of a key picture
    b.bit(0);
    b.se(0);
    b.ue(1);  // no deblocking
    b.ue(25); // an uncompressed macroblock
    b.align();
    for (int i = 0; i < 256 + 128; ++i)
        b.u(i < 256 ? 90 + i % 64 : 128, 8);
    b.trailing();
    return b.unit();
}

QByteArray handMadeSkip(const HandMade &h) {
    UnitBits b;
    b.u(0x41, 8);
    b.ue(0);
    b.ue(5); // P
    b.ue(0);
    b.u(1, frameNumBits(h));
    b.u(2, pocLsbBits(h));
    b.bit(0);
    b.bit(0);
    b.bit(1); // the key picture is dropped from the references
    b.ue(1);
    b.ue(h.droppedDifference);
    b.ue(0);
    b.se(0);
    b.ue(1);
    b.ue(1); // every macroblock skipped
    b.trailing();
    return b.unit();
}

} // namespace

bool followPacket(H264Repeats &repeats, const QByteArray &packet, qint64 place) {
    return repeats.follow(reinterpret_cast<const uint8_t *>(packet.constData()), size_t(packet.size()),
                          place);
}

// As it stands the hand-made stream is followed, and its repeats decode as copies of its pictures.
TEST(H264Repeats, AHandMadeStreamIsFollowedAndItsRepeatsDecode) {
    const HandMade h;
    const QByteArray key = handMadeSps(h) + handMadePps(h) + handMadeKeyPicture(h);
    const QByteArray skip = handMadeSkip(h);
    H264Repeats repeats{QByteArray()};
    ASSERT_TRUE(followPacket(repeats, key, 0));
    ASSERT_TRUE(followPacket(repeats, skip, 1));
    QByteArray stream = key + skip;
    for (int k = 0; k < 3; ++k) {
        const QByteArray repeat = repeats.next();
        ASSERT_FALSE(repeat.isEmpty());
        stream += repeat;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("handmade.h264"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stream);
    file.close();
    const Decoded decoded = decodeStream(file.fileName());
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.complaints, QByteArray());
    ASSERT_EQ(decoded.frames.size(), 5);
    for (const QString &frame : decoded.frames)
        EXPECT_EQ(frame, decoded.frames[0]);
}

struct FieldCase {
    const char *name;
    void (*change)(HandMade &);
};

class FieldOutsideItsRange : public ::testing::TestWithParam<FieldCase> {};

// A field of a parameter set or slice header beyond the range the standard gives it makes
// nothing, whether the parameter sets come with the maker or in the stream: no picture number,
// order count or size is worked out from it; and a stream that needs timing messages in every
// picture gets no repeat without them.
TEST_P(FieldOutsideItsRange, MakesNothing) {
    HandMade h;
    GetParam().change(h);
    const QByteArray sets = handMadeSps(h) + handMadePps(h);
    const QByteArray key = handMadeKeyPicture(h), skip = handMadeSkip(h);
    for (const bool setsWithTheMaker : {false, true}) {
        SCOPED_TRACE(setsWithTheMaker ? "parameter sets with the maker" : "parameter sets in the stream");
        H264Repeats repeats{setsWithTheMaker ? sets : QByteArray()};
        if (followPacket(repeats, setsWithTheMaker ? key : sets + key, 0))
            followPacket(repeats, skip, 1);
        EXPECT_TRUE(repeats.next().isEmpty());
        EXPECT_FALSE(repeats.usable());
    }
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, FieldOutsideItsRange,
    ::testing::Values(
        FieldCase{"SequenceSetNumber", [](HandMade &h) { h.spsId = 32; }},
        FieldCase{"LumaBitDepth",
                  [](HandMade &h) {
                      h.profile = 100;
                      h.bitDepthLumaMinus8 = 7;
                  }},
        FieldCase{"ScalingStepAboveAByte",
                  [](HandMade &h) {
                      h.profile = 100;
                      h.firstScalingDelta = 128;
                  }},
        FieldCase{"ScalingStepPastTheIntegers",
                  [](HandMade &h) {
                      h.profile = 100;
                      h.firstScalingDelta = 0x7fffffff;
                  }},
        FieldCase{"FrameNumberOfSeventeenBits", [](HandMade &h) { h.log2MaxFrameNumMinus4 = 13; }},
        FieldCase{"FrameNumberPastTheIntegers", [](HandMade &h) { h.log2MaxFrameNumMinus4 = 0x7ffffffe; }},
        FieldCase{"FrameNumberOfNegativeBits", [](HandMade &h) { h.log2MaxFrameNumMinus4 = 0xfffffffa; }},
        FieldCase{"OrderCountPastTheIntegers", [](HandMade &h) { h.log2MaxPocLsbMinus4 = 0x7ffffffe; }},
        FieldCase{"OrderCountOfNegativeBits", [](HandMade &h) { h.log2MaxPocLsbMinus4 = 0xfffffffa; }},
        FieldCase{"SeventeenReferences", [](HandMade &h) { h.maxRefFrames = 17; }},
        FieldCase{"SizePastTheIntegers",
                  [](HandMade &h) {
                      h.widthMinus1 = 0xfffffffe;
                      h.heightMinus1 = 0xfffffffe;
                  }},
        FieldCase{"NalTiming", [](HandMade &h) { h.nalHrd = true; }},
        FieldCase{"VclTiming", [](HandMade &h) { h.vclHrd = true; }},
        FieldCase{"PictureStructure", [](HandMade &h) { h.picStruct = true; }},
        FieldCase{"InitialQuantiserPastTheIntegers", [](HandMade &h) { h.initQpMinus26 = 0x7fffffff; }},
        FieldCase{"BipredictionKind", [](HandMade &h) { h.weightedBipred = 3; }},
        FieldCase{"SliceType", [](HandMade &h) { h.sliceType = 10; }},
        FieldCase{"KeyPictureNumber", [](HandMade &h) { h.idrPicId = 65536; }},
        FieldCase{"DroppedPicturePastTheIntegers", [](HandMade &h) { h.droppedDifference = 0x7fffffff; }},
        FieldCase{"DroppedPicturePastTheNumbers", [](HandMade &h) { h.droppedDifference = 16; }}),
    [](const auto &info) { return std::string(info.param.name); });
