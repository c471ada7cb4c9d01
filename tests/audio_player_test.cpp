/*
 * Checks sample conversion, file playback and the feed that supplies samples at a sink's rate,
 * each through the platform functions. The conversion test passes float frames straight to
 * convertFrames and compares exact output values. The playback test writes a tone and drives one
 * player through seek, play, end and pause, so its steps depend on the state left by those before.
 * The feed test writes a ten-frame ramp and reads it back at several rates, offsets and chunk
 * sizes, which should not change the samples.
 */
#include "platform/SinkAudioPlayer.h"
#include "support/TestSupport.h"

#include <QIODevice>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {
QAudioFormat formatOf(QAudioFormat::SampleFormat type, int channels) {
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(channels);
    format.setSampleFormat(type);
    return format;
}

// T has to match the sample type in format, since nothing here checks it. The bytes are copied
// into a vector of T rather than read in place through a cast pointer.
template <typename T>
std::vector<T> converted(const std::vector<float> &src, int srcChannels, QAudioFormat format) {
    const qsizetype frames = qsizetype(src.size()) / srcChannels;
    std::vector<char> bytes(size_t(frames * format.bytesPerFrame()));
    platform::convertFrames(src.data(), frames, srcChannels, format, bytes.data());
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}
} // namespace

TEST(SinkAudioPlayer, ConvertsSamplesAndChannelsToTheSinkFormat) {
    // Two stereo frames, the second beyond full scale (a boosted recording is not clipped on disk).
    const std::vector<float> stereo = {0.5f, -0.5f, 1.5f, -2.0f};
    EXPECT_EQ(converted<qint16>(stereo, 2, formatOf(QAudioFormat::Int16, 2)),
              (std::vector<qint16>{16384, -16384, 32767, -32767}));
    EXPECT_EQ(converted<qint32>(stereo, 2, formatOf(QAudioFormat::Int32, 2)),
              (std::vector<qint32>{1073741824, -1073741824, 2147483647, -2147483647}));
    // Unsigned samples centre on 128 with a span of 127 either way: 0.5 gives 191.5, rounded to
    // 192, and -0.5 gives 64.5, rounded to 65. Full scale down is therefore 1, not 0.
    EXPECT_EQ(converted<quint8>(stereo, 2, formatOf(QAudioFormat::UInt8, 2)),
              (std::vector<quint8>{192, 65, 255, 1}));
    // Channels are averaged before any limiting: (1.5 - 2.0) / 2 is -0.25, whereas clipping first
    // would give 0.
    EXPECT_EQ(converted<float>(stereo, 2, formatOf(QAudioFormat::Float, 1)),
              (std::vector<float>{0.0f, -0.25f}));

    const std::vector<float> mono = {0.25f, -1.0f};
    EXPECT_EQ(converted<float>(mono, 1, formatOf(QAudioFormat::Float, 2)),
              (std::vector<float>{0.25f, 0.25f, -1.0f, -1.0f}));
    EXPECT_EQ(converted<qint16>(stereo, 2, formatOf(QAudioFormat::Int16, 4)),
              (std::vector<qint16>{16384, -16384, 0, 0, 32767, -32767, 0, 0}))
        << "channels the file lacks are silent";
}

TEST(SinkAudioPlayer, KeepsTimeSeeksWhilePlayingAndRestsAtTheEnd) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    testsupport::writeSineWav(wav, 1.0, 440, 22050, 2);
    QString error;
    // Declared after dir, so the player is destroyed before the temporary directory is removed.
    const platform::AudioPlayerPtr player = platform::openAudioPlayer(wav, &error);
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_DOUBLE_EQ(player->duration(), 1.0);

    player->setCurrentTime(0.5);
    EXPECT_EQ(player->currentTime(), 0.5);
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->currentTime() > 0.55; }));
    player->setCurrentTime(0.9);
    // The upper bound leaves 50 ms for playback to move on between the seek and this reading.
    EXPECT_GE(player->currentTime(), 0.9);
    EXPECT_LT(player->currentTime(), 0.95);
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->currentTime() == 1.0; }));
    // Reaching the end does not stop the player: it rests at the duration, still playing, until
    // pause is called.
    EXPECT_TRUE(player->isPlaying());

    player->pause();
    EXPECT_EQ(player->currentTime(), 1.0);
    player->setCurrentTime(0.2);
    EXPECT_EQ(player->currentTime(), 0.2);
    EXPECT_FALSE(player->isPlaying());
}

TEST(SinkAudioPlayer, FeedsTheFileAtTheSinkRateInChunksOfAnySize) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("ramp.wav");
    std::vector<float> ramp;
    for (int i = 0; i < 10; ++i)
        ramp.push_back(float(i) / 10.0f);
    testsupport::writeFloatWav(wav, ramp, 8000, 1);

    const auto readAll = [&](int rate, int channels, double from, qint64 chunkFrames) {
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Float);
        QString error;
        const auto feed = platform::openSampleFeed(wav, format, from, &error);
        EXPECT_TRUE(feed) << error.toStdString();
        std::vector<float> out;
        // The expectation above only records a failure, so a null feed must leave here before it
        // is read.
        if (!feed)
            return out;
        // The bound keeps a feed that never runs dry from hanging the test; the longest case needs
        // 21 reads, 20 single frames and an empty one.
        for (int guard = 0; guard < 1000; ++guard) {
            const QByteArray bytes = feed->read(chunkFrames * format.bytesPerFrame());
            if (bytes.isEmpty())
                break;
            const auto *samples = reinterpret_cast<const float *>(bytes.constData());
            out.insert(out.end(), samples, samples + bytes.size() / sizeof(float));
        }
        return out;
    };
    const auto near = [](const std::vector<float> &got, const std::vector<float> &want) {
        // Sizes are compared first, so the loop below cannot index past the end of want.
        if (got.size() != want.size())
            return ::testing::AssertionFailure() << got.size() << " samples, not " << want.size();
        for (size_t i = 0; i < got.size(); ++i)
            if (std::abs(got[i] - want[i]) > 1e-6f)
                return ::testing::AssertionFailure()
                       << "sample " << i << " is " << got[i] << ", not " << want[i];
        return ::testing::AssertionSuccess();
    };

    // One frame at a time, a size that does not divide the ten frames evenly, and one larger than
    // any whole output here.
    for (qint64 chunk : {1, 3, 64}) {
        SCOPED_TRACE(chunk);
        EXPECT_TRUE(near(readAll(8000, 1, 0.0, chunk), ramp));
        EXPECT_TRUE(near(readAll(8000, 1, 7.0 / 8000, chunk), {0.7f, 0.8f, 0.9f}));
        // Halving the rate takes every second frame of the ramp.
        EXPECT_TRUE(near(readAll(4000, 1, 0.0, chunk), {0.0f, 0.2f, 0.4f, 0.6f, 0.8f}));
        std::vector<float> doubled;
        for (int i = 0; i < 20; ++i)
            doubled.push_back(std::min(float(i) / 20.0f, 0.9f));
        EXPECT_TRUE(near(readAll(16000, 1, 0.0, chunk), doubled));
        EXPECT_TRUE(near(readAll(8000, 2, 8.0 / 8000, chunk), {0.8f, 0.8f, 0.9f, 0.9f}));
        // Starting beyond the end still opens a feed, which is simply empty; a missing file below
        // gives no feed and an error text.
        EXPECT_TRUE(readAll(8000, 1, 5.0, chunk).empty()) << "past the end";
    }
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QString error;
    EXPECT_FALSE(platform::openSampleFeed(dir.filePath("missing.wav"), format, 0.0, &error));
    EXPECT_FALSE(error.isEmpty());
}
