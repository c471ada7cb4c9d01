#include "platform/SinkAudioPlayer.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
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
    EXPECT_EQ(converted<quint8>(stereo, 2, formatOf(QAudioFormat::UInt8, 2)),
              (std::vector<quint8>{192, 65, 255, 1}));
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
    const platform::AudioPlayerPtr player = platform::openAudioPlayer(wav, &error);
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_DOUBLE_EQ(player->duration(), 1.0);

    player->setCurrentTime(0.5);
    EXPECT_EQ(player->currentTime(), 0.5);
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->currentTime() > 0.55; }));
    player->setCurrentTime(0.9);
    EXPECT_GE(player->currentTime(), 0.9);
    EXPECT_LT(player->currentTime(), 0.95);
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->currentTime() == 1.0; }));
    EXPECT_TRUE(player->isPlaying());

    player->pause();
    EXPECT_EQ(player->currentTime(), 1.0);
    player->setCurrentTime(0.2);
    EXPECT_EQ(player->currentTime(), 0.2);
    EXPECT_FALSE(player->isPlaying());
}
