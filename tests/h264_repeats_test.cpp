#include "platform/H264Repeats.h"
#include "platform/StretchEncoder.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    ::testing::Values(EncoderCase{"OneMacroblock", {16, 16}, "", 1, 3, true},
                      EncoderCase{"PyramidEnding", {176, 144}, "", 11, 300, true},
                      EncoderCase{"FullHd", {1920, 1080}, "", 4, 40, true},
                      EncoderCase{"NoBPictures", {320, 240}, "bframes=0", 5, 200, true},
                      EncoderCase{"FourReferences", {320, 240}, "ref=4:bframes=2", 9, 50, true},
                      EncoderCase{"VariableLengthCoding", {352, 288}, "cabac=0", 6, 70, true},
                      EncoderCase{"FourSlices", {640, 360}, "slices=4", 6, 20, true},
                      EncoderCase{"Interlaced", {320, 240}, "interlaced=1", 4, 10, false}),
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
    {
        // A length-prefixed packet whose length runs past its end.
        H264Repeats cut{QByteArray()};
        const QByteArray bad("\0\0\x10\0\x65\x88", 6);
        EXPECT_FALSE(cut.follow(reinterpret_cast<const uint8_t *>(bad.constData()), size_t(bad.size()), 0));
        EXPECT_TRUE(cut.next().isEmpty());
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

} // namespace

// A stream in QuickTime's own form (parameter sets in an avcC record, a length before each unit)
// gets the same repeats as the same stream with start codes, in its own form.
TEST(H264Repeats, ALengthPrefixedStreamGetsTheSameRepeatsInItsOwnForm) {
    const std::vector<VideoPacket> packets = encodedPictures({96, 64}, 6);
    ASSERT_EQ(packets.size(), 6u);

    // The parameter sets move to an avcC record; the packets keep the rest, each unit behind its length.
    QByteArray sps, pps;
    std::vector<QByteArray> framed;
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
        framed.push_back(out);
    }
    ASSERT_FALSE(sps.isEmpty());
    ASSERT_FALSE(pps.isEmpty());
    QByteArray avcC;
    avcC.append(char(1)).append(sps.mid(1, 3)).append(char(0xff)).append(char(0xe1));
    avcC.append(char(sps.size() >> 8)).append(char(sps.size() & 0xff)).append(sps);
    avcC.append(char(1)).append(char(pps.size() >> 8)).append(char(pps.size() & 0xff)).append(pps);

    H264Repeats annexB{QByteArray()};
    H264Repeats lengths{avcC};
    for (size_t i = 0; i < packets.size(); ++i) {
        ASSERT_TRUE(annexB.follow(packets[i].data(), size_t(packets[i].byteSize()), packets[i].pts()));
        ASSERT_TRUE(lengths.follow(reinterpret_cast<const uint8_t *>(framed[i].constData()),
                                   size_t(framed[i].size()), packets[i].pts()));
    }
    for (int k = 0; k < 20; ++k) {
        const QByteArray withStartCode = annexB.next();
        const QByteArray withItsLength = lengths.next();
        ASSERT_TRUE(withStartCode.startsWith(QByteArray("\0\0\0\1", 4)));
        ASSERT_FALSE(withItsLength.isEmpty());
        EXPECT_EQ(withItsLength, withLength(withStartCode.mid(4))) << k;
    }
}
