// The load decodes the recording once and hands it on a stretch at a time: the loudness, the
// processed file and the waveform must come out exactly as the plain computations over the whole
// recording in memory give them.
#include "audio/AudioAnalysis.h"
#include "audio/ProcessedAudio.h"
#include "platform/AudioDecoder.h"
#include "platform/Log.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

// The recording as plain arrays, planar.
struct Recording {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;
    qint64 frames() const { return qint64(channels.front().size()); }
};

// Each channel's squares summed in frame order, the channels' sums added in order.
double plainLoudnessDB(const Recording &r) {
    double sum = 0.0;
    for (const std::vector<float> &channel : r.channels) {
        double channelSum = 0.0;
        for (const float sample : channel)
            channelSum += double(sample) * double(sample);
        sum += channelSum;
    }
    const double rms = std::sqrt(sum / double(r.frames() * qint64(r.channels.size())));
    return rms > 0 ? 20.0 * std::log10(rms) : audio::kSilenceFloorDB;
}

// One running sum over every channel in turn.
double runningSumLoudnessDB(const Recording &r) {
    double sum = 0.0;
    for (const std::vector<float> &channel : r.channels)
        for (const float sample : channel)
            sum += double(sample) * double(sample);
    return 20.0 * std::log10(std::sqrt(sum / double(r.frames() * qint64(r.channels.size()))));
}

bool run(const QString &ffmpeg, const QStringList &arguments) {
    QProcess process;
    process.start(ffmpeg, QStringList{"-v", "error", "-y"} + arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

} // namespace

TEST(AudioStream, LoadGivesWhatTheWholeRecordingGives) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;

    // An MP3 long enough to be decoded in stretches side by side; its samples as ffmpeg decodes it.
    const QString mp3 = dir.filePath("long.mp3");
    const QString raw = dir.filePath("long.f32");
    ASSERT_TRUE(run(ffmpeg, {"-f", "lavfi", "-i", "anoisesrc=d=50:c=pink:r=44100:a=0.3:seed=3", "-f", "lavfi",
                             "-i", "sine=f=200:d=50:sample_rate=44100", "-filter_complex", "amix=inputs=2",
                             "-ac", "2", "-b:a", "64k", mp3}));
    auto decodedByFfmpeg = [&](const QString &path) {
        Recording recording{44100, {{}, {}}};
        EXPECT_TRUE(run(ffmpeg, {"-i", path, "-f", "f32le", "-c:a", "pcm_f32le", raw}));
        const QByteArray decoded = testsupport::readFile(raw);
        const float *interleaved = reinterpret_cast<const float *>(decoded.constData());
        for (qsizetype i = 0; i + 1 < decoded.size() / 4; i += 2) {
            recording.channels[0].push_back(interleaved[i]);
            recording.channels[1].push_back(interleaved[i + 1]);
        }
        return recording;
    };
    const Recording song = decodedByFfmpeg(mp3);
    ASSERT_EQ(song.frames(), 50 * 44100);
    // The same with a damaged stretch past the middle: the stretches before it are handed on, the
    // rest comes from a decoding in one go, as ffmpeg gives it.
    QByteArray bytes = testsupport::readFile(mp3);
    for (qsizetype i = bytes.size() * 7 / 10; i < bytes.size() * 7 / 10 + 600; ++i)
        bytes[i] = char(0xFF);
    const QString damaged = dir.filePath("damaged.mp3");
    testsupport::writeFile(damaged, bytes);
    const Recording scratched = decodedByFfmpeg(damaged);

    // A float WAV of an odd length, loud past full scale in places: it comes in chunks that end
    // amid the waveform's blocks.
    Recording noise{48000, {{}, {}}};
    std::mt19937 random(11);
    std::normal_distribution<float> level(0.0f, 0.4f);
    std::vector<float> wavSamples;
    for (int i = 0; i < 300007; ++i)
        for (auto &channel : noise.channels) {
            channel.push_back(level(random));
            wavSamples.push_back(channel.back());
        }
    const QString wav = dir.filePath("noise.wav");
    testsupport::writeFloatWav(wav, wavSamples, 48000, 2);

    struct Case {
        QString path;
        const Recording &recording;
        double startSilence, endSilence, volumeBoost;
    };
    for (const Case &c : {Case{mp3, song, 3.0, 5.0, 150.0}, Case{damaged, scratched, 1.0, 0.0, 100.0},
                          Case{wav, noise, 0.5, 0.25, 100.0}}) {
        SCOPED_TRACE(c.path.toStdString());
        const Recording &r = c.recording;
        ASSERT_GE(r.frames(), 300007);
        QStringList lines;
        const audio::ProcessedRecording result =
            audio::processRecording(c.path, c.startSilence, c.endSilence, c.volumeBoost, true, &lines);
        ASSERT_TRUE(result.decoded) << result.decodeError.toStdString();
        ASSERT_TRUE(result.path) << lines.join('\n').toStdString();

        ASSERT_TRUE(result.level);
        EXPECT_EQ(*result.level, plainLoudnessDB(r));
        // The order of the sums moves the figure by far less than anything it is shown with.
        EXPECT_NEAR(*result.level, runningSumLoudnessDB(r), 1e-9);

        const float gain = audio::gainForBoost(c.volumeBoost);
        const qint64 start = *audio::silenceFrameCount(c.startSilence, r.sampleRate);
        const qint64 end = *audio::silenceFrameCount(c.endSilence, r.sampleRate);
        QString error;
        const std::optional<platform::DecodedAudio> file = platform::decodeAudioFile(*result.path, &error);
        ASSERT_TRUE(file) << error.toStdString();
        ASSERT_EQ(file->frameCount(), start + r.frames() + end);
        for (size_t ch = 0; ch < 2; ++ch) {
            std::vector<float> expected(size_t(start), 0.0f);
            for (const float sample : r.channels[ch])
                expected.push_back(sample * gain);
            expected.resize(size_t(file->frameCount()), 0.0f);
            EXPECT_EQ(
                std::memcmp(file->channels[ch].data(), expected.data(), expected.size() * sizeof(float)), 0)
                << "channel " << ch;
        }

        const audio::ProcessedLayout layout{start, r.frames(), end, gain};
        EXPECT_EQ(result.peaks, audio::waveformPeaks(r.channels[0].data(), layout));
        QFile::remove(*result.path);
    }
}

// The blocks give the bars of the plain computation for every cut of the recording into stretches,
// every length around the block size and silences that end amid a block.
TEST(AudioStream, WaveformBlocksMatchThePlainPeaks) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> level(-2.0f, 2.0f);
    std::vector<float> samples(40000);
    for (float &sample : samples)
        sample = level(random);
    samples[777] = std::numeric_limits<float>::quiet_NaN();
    const qint64 block = audio::WaveformBlocks::kFrames;
    for (const qint64 frames : {qint64(0), qint64(499), block - 1, block, block * 3 + 1, qint64(40000)})
        for (const qint64 chunk : {qint64(1), block - 3, qint64(4096), qint64(40000)})
            for (const audio::ProcessedLayout layout : {audio::ProcessedLayout{0, frames, 0, 1.0f},
                                                        audio::ProcessedLayout{333, frames, 1001, 0.75f}}) {
                audio::WaveformBlocks blocks(layout.gain);
                for (qint64 at = 0; at < frames; at += chunk)
                    blocks.add(samples.data() + at, std::min(chunk, frames - at));
                ASSERT_EQ(blocks.frames(), frames);
                const QList<float> peaks = blocks.peaks(layout, [&](qint64 from, qint64 count, float *out) {
                    for (qint64 i = 0; i < count; ++i)
                        out[i] = samples[size_t(from + i)] * layout.gain;
                    return true;
                });
                ASSERT_EQ(peaks, audio::waveformPeaks(samples.data(), layout))
                    << frames << " frames in chunks of " << chunk << ", start " << layout.startFrames;
            }
}
