// The audio arithmetic and the file-level operations: loudness, verdict, processed file, waveform.
#include "audio/AudioAnalysis.h"
#include "model/VideoEditorViewModel.h"
#include "platform/AudioDecoder.h"
#include "platform/Log.h"
#include "platform/WavWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failures for texts.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

std::vector<float> sine(qint64 frames, double amplitude, double cyclesPerFrame) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (qint64 i = 0; i < frames; ++i)
        out[size_t(i)] = float(amplitude * std::sin(2.0 * M_PI * cyclesPerFrame * double(i)));
    return out;
}

// Orders the samples frame by frame, as a WAV stores them: {L0, L1} and {R0, R1} become L0 R0 L1
// R1. The length comes from the first channel, so there must be at least one channel and the
// others must be no shorter.
std::vector<float> interleave(const std::vector<std::vector<float>> &channels) {
    std::vector<float> out;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto &channel : channels)
            out.push_back(channel[i]);
    return out;
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. After a failure the caller goes on with an empty result, so it has to assert
// the frame count before it indexes samples.
platform::DecodedAudio decodeOrFail(const QString &path) {
    QString error;
    std::optional<platform::DecodedAudio> decoded = platform::decodeAudioFile(path, &error);
    EXPECT_TRUE(decoded) << error.toStdString();
    return decoded.value_or(platform::DecodedAudio{});
}

} // namespace

TEST(Loudness, LevelsOfKnownSignals) {
    const qint64 n = 48000;
    std::vector<float> square(static_cast<size_t>(n));
    // The sign flips every 50 frames but each sample has magnitude 1, so the mean square is
    // exactly 1 and the level can be compared with 0 dB without a tolerance.
    for (qint64 i = 0; i < n; ++i)
        square[size_t(i)] = (i / 50) % 2 ? 1.0f : -1.0f;
    const std::vector<float> fullSine = sine(n, 1.0, 441.0 / 48000.0);
    const std::vector<float> silence(static_cast<size_t>(n), 0.0f);

    // Digital silence has a finite floor of -100 dB instead of the minus infinity that the
    // logarithm of zero would give.
    EXPECT_EQ(audio::loudnessDB({silence}), -100.0);
    EXPECT_EQ(audio::loudnessDB({square, square}), 0.0);
    // A full-scale sine has a mean power of 1/2, and 10 × log10(0.5) = -3.0103.
    EXPECT_NEAR(*audio::loudnessDB({fullSine}), -3.0103, 0.001);
    // A silent right channel halves the mean power: 3.01 dB below the left channel alone.
    const std::vector<float> left = sine(n, 0.3, 1000.0 / 48000.0);
    EXPECT_NEAR(*audio::loudnessDB({left, silence}), *audio::loudnessDB({left}) - 10.0 * std::log10(2.0),
                1e-9);
    // No channels, or channels without frames, give no value at all, which is a different answer
    // from the -100 dB of silence.
    EXPECT_FALSE(audio::loudnessDB({}));
    EXPECT_FALSE(audio::loudnessDB({std::vector<float>{}, std::vector<float>{}}));
}

TEST(Loudness, MeasuringFiles) {
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    const std::vector<float> left = sine(22050, 0.5, 440.0 / 22050.0);
    const std::vector<float> right(left.size(), 0.0f);
    testsupport::writeFloatWav(tone, interleave({left, right}), 22050, 2);
    const QString noFrames = dir.filePath("noframes.wav");
    testsupport::writeFloatWav(noFrames, {}, 22050, 1);
    const QString text = dir.filePath("notes.wav");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are not samples\n");
    file.close();
    const QString empty = dir.filePath("empty.mp3");
    // Opening for writing creates the file with zero bytes; the temporary QFile closes it at the
    // end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);

    platform::LogCapture log;
    EXPECT_DOUBLE_EQ(*VideoEditorViewModel::measureAudioLoudness(tone), *audio::loudnessDB({left, right}));
    // A well-formed WAV without frames is not an error: it has no loudness, and the log stays
    // empty. The unreadable files in the loop below also give no value, but each of them logs one
    // line.
    EXPECT_FALSE(VideoEditorViewModel::measureAudioLoudness(noFrames));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    for (const QString &bad : {text, empty, dir.filePath("missing.wav")}) {
        // Lines gather in the capture, so it is emptied for each file to let the count of 1 refer
        // to that file alone.
        log.clear();
        EXPECT_FALSE(VideoEditorViewModel::measureAudioLoudness(bad)) << bad.toStdString();
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith("[Audio] Hangosság mérés hiba: "));
    }
}

// Each limit is tried at its exact value and just beside it. -12 already counts as orange, -2 and
// +3 still as green and +6 still as yellow. The band follows from the unrounded distance while the
// text shows one decimal, so -12.0001 and -12.0 both print as -12.0 yet get different verdicts.
TEST(Loudness, VerdictBandsAtTheirBoundaries) {
    struct Case {
        double distance;
        const char *text;
        QColor color;
    };
    const Case cases[] = {
        {-84.0, "Nagyon halk (-84.0 dB)", audio::verdictRed()},
        {-12.0001, "Nagyon halk (-12.0 dB)", audio::verdictRed()},
        {-12.0, "Halk (-12.0 dB)", audio::verdictOrange()},
        {-6.0, "Kicsit halk (-6.0 dB)", audio::verdictYellow()},
        {-2.0001, "Kicsit halk (-2.0 dB)", audio::verdictYellow()},
        {-2.0, "Jó! YouTube szint (-2.0 dB)", audio::verdictGreen()},
        {-0.04, "Jó! YouTube szint (-0.0 dB)", audio::verdictGreen()},
        {0.0, "Jó! YouTube szint (+0.0 dB)", audio::verdictGreen()},
        {3.0, "Jó! YouTube szint (+3.0 dB)", audio::verdictGreen()},
        {3.0001, "Kicsit hangos (+3.0 dB)", audio::verdictYellow()},
        {6.0, "Kicsit hangos (+6.0 dB)", audio::verdictYellow()},
        {6.0001, "Túl hangos! (+6.0 dB)", audio::verdictRed()},
    };
    for (const Case &c : cases) {
        // The table holds distances from the target, so its rows stay valid if the target constant
        // moves.
        const audio::LoudnessVerdict verdict = audio::loudnessVerdict(audio::kTargetLoudnessDB + c.distance);
        EXPECT_EQ(verdict.text, QString::fromUtf8(c.text)) << c.distance;
        EXPECT_EQ(verdict.color, c.color) << c.distance;
    }
    EXPECT_EQ(audio::loudnessVerdict(std::nullopt).text, "Nincs audio");
    EXPECT_EQ(audio::loudnessVerdict(std::nullopt).color, audio::verdictGray());
    // NaN compares false with every limit, so it has to end in the last band, the too loud one.
    // The test pins the start of the text and leaves open how the number itself is printed.
    EXPECT_TRUE(
        audio::loudnessVerdict(std::numeric_limits<double>::quiet_NaN()).text.startsWith("Túl hangos! ("));

    // A set drops duplicates, so a size of 5 shows that no two verdicts share a colour.
    const std::set<QRgb> colours{audio::verdictGray().rgb(), audio::verdictRed().rgb(),
                                 audio::verdictOrange().rgb(), audio::verdictYellow().rgb(),
                                 audio::verdictGreen().rgb()};
    EXPECT_EQ(colours.size(), 5u);
}

TEST(Loudness, PredictionFollowsTheBoost) {
    VideoEditorViewModel vm;
    EXPECT_FALSE(vm.boostedLoudnessDB());
    EXPECT_EQ(vm.youtubeLoudnessInfo().text, "Nincs audio");

    // -16 dB lies exactly on the target, hence the +0.0 in the verdict. The boost has not been set
    // yet, and the prediction equals the measured level.
    vm.setAudioLoudnessDB(-16.0);
    EXPECT_EQ(*vm.boostedLoudnessDB(), -16.0);
    EXPECT_EQ(vm.youtubeLoudnessInfo().text, "Jó! YouTube szint (+0.0 dB)");
    vm.setVolumeBoost(200);
    // The boost is a percentage of amplitude: 200 means a factor of 2, and 20 × log10(2) = 6.0206
    // dB. In the same way 25 means a factor of 0.25, or -12.0412 dB.
    EXPECT_NEAR(*vm.boostedLoudnessDB(), -16.0 + 6.0206, 1e-4);
    EXPECT_EQ(vm.youtubeLoudnessInfo().text, "Túl hangos! (+6.0 dB)"); // 6.02 lies past 6
    vm.setVolumeBoost(25);
    EXPECT_NEAR(*vm.boostedLoudnessDB(), -16.0 - 12.0412, 1e-4);
    // No boost at all, or one that cannot be applied, silences the audio: the quietest band.
    for (double boost : {0.0, -50.0, std::numeric_limits<double>::quiet_NaN()}) {
        vm.setVolumeBoost(boost);
        EXPECT_EQ(*vm.boostedLoudnessDB(), -std::numeric_limits<double>::infinity()) << boost;
        EXPECT_TRUE(vm.youtubeLoudnessInfo().text.startsWith("Nagyon halk (")) << boost;
        EXPECT_EQ(vm.youtubeLoudnessInfo().color, audio::verdictRed());
    }
}

TEST(ProcessedAudio, SilenceFramesAndGain) {
    struct Case {
        double seconds, rate;
        std::optional<qint64> frames;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The product of seconds and rate is truncated: 0.5 × 11 = 5.5 gives 5 frames. Negative, NaN
    // and infinite durations count as no silence, 0 frames, while a finite duration that asks for
    // too many frames (1e6 × 44100 = 4.41e10) gives no value, so that a caller can tell the two
    // apart.
    const Case cases[] = {
        {3.0, 44100, 132300}, {0.5, 11, 5},    {5.5 / 44100, 44100, 5}, {0.0, 44100, 0},
        {-0.5, 44100, 0},     {nan, 44100, 0}, {inf, 44100, 0},         {1e6, 44100, std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(audio::silenceFrameCount(c.seconds, c.rate), c.frames) << c.seconds;

    EXPECT_EQ(audio::gainForBoost(100), 1.0f);
    EXPECT_EQ(audio::gainForBoost(150), 1.5f);
    // Negative and NaN boosts become a gain of 0, so a bad setting mutes the sound; it neither
    // inverts the samples nor spreads NaN through them.
    EXPECT_EQ(audio::gainForBoost(-20), 0.0f);
    EXPECT_EQ(audio::gainForBoost(nan), 0.0f);

    // The shift is seconds × fps rounded to whole frames and keeps its sign, so adding a silence
    // and taking it away again cancel out: 0.25 s gives +8 and -0.25 s gives -8.
    EXPECT_EQ(audio::frameShiftForSilenceChange(2.0, 30), 60);
    EXPECT_EQ(audio::frameShiftForSilenceChange(-2.0, 30), -60);
    EXPECT_EQ(audio::frameShiftForSilenceChange(0.25, 30), 8); // 7.5, half away from zero
    EXPECT_EQ(audio::frameShiftForSilenceChange(-0.25, 30), -8);
    EXPECT_EQ(audio::frameShiftForSilenceChange(0.01, 30), 0);
    EXPECT_EQ(audio::frameShiftForSilenceChange(nan, 30), 0);
}

TEST(ProcessedAudio, FileHoldsSilencesAndTheBoostedRecording) {
    QTemporaryDir dir;
    const QString source = dir.filePath("source.wav");
    // The values include some that a detour through integer samples would lose: -1.7 lies beyond
    // full scale, 1e-30 is far below any 16-bit step, and the right channel holds a negative zero.
    const std::vector<float> left{0.75f, -0.75f, 0.3f, -1.7f, 1e-30f, 0.0f, 0.5f};
    const std::vector<float> right{0.25f, 0.125f, -0.6f, 0.9f, -0.0f, 1.0f, -1.0f};
    testsupport::writeFloatWav(source, interleave({left, right}), 8000, 2);

    platform::LogCapture log;
    // At 8000 Hz, 0.5 s in front makes 4000 frames and 0.25 s behind makes 2000, with the 7
    // recorded frames between them at twice their amplitude.
    const std::optional<QString> boosted = VideoEditorViewModel::addSilenceToAudio(source, 0.5, 0.25, 200.0);
    ASSERT_TRUE(boosted);
    // The name carries a UUID in capitals, so that repeated calls on one source do not write over
    // each other's results.
    EXPECT_TRUE(QRegularExpression("^audio_with_silence_[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$")
                    .match(QFileInfo(*boosted).fileName())
                    .hasMatch())
        << boosted->toStdString();
    EXPECT_EQ(QFileInfo(*boosted).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(log.lines(), QStringList({"[Audio] Hangerő erősítés alkalmazva: 200.0% (gain: 2.0)",
                                        "[Audio] Csend hozzáadva: 0.5s elején, 0.25s végén",
                                        "[Audio] Temp fájl: " + *boosted}));

    platform::WavInfo info;
    ASSERT_TRUE(platform::readWavInfo(*boosted, &info, nullptr));
    EXPECT_EQ(info.sampleRate, 8000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_TRUE(info.isFloat);
    EXPECT_EQ(info.frames, 4000 + 7 + 2000);

    const platform::DecodedAudio out = decodeOrFail(*boosted);
    ASSERT_EQ(out.frameCount(), 4000 + 7 + 2000);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> &in = c == 0 ? left : right;
        for (qint64 i = 0; i < out.frameCount(); ++i) {
            const bool inRecording = i >= 4000 && i < 4007;
            // Doubling a float changes just its exponent, so the result is exact and can be
            // compared without a tolerance.
            const float expected = inRecording ? in[size_t(i - 4000)] * 2.0f : 0.0f;
            ASSERT_EQ(out.channels[size_t(c)][size_t(i)], expected) << c << " " << i;
        }
    }
    EXPECT_EQ(out.channels[0][4000], 1.5f); // not clipped

    log.clear();
    const std::optional<QString> plain = VideoEditorViewModel::addSilenceToAudio(source, 0.0, 0.0, 100.0);
    ASSERT_TRUE(plain);
    // The second call writes a file of its own and leaves the first one in place; nothing in these
    // calls removes an earlier result.
    EXPECT_NE(*plain, *boosted);
    EXPECT_TRUE(QFile::exists(*boosted));
    EXPECT_FALSE(log.contains("Hangerő erősítés"));
    const platform::DecodedAudio same = decodeOrFail(*plain);
    ASSERT_EQ(same.frameCount(), 7);
    // Bytes are compared because -0.0f == 0.0f would hide a lost sign. With a gain of 1 and no
    // silence the samples must come through bit for bit.
    EXPECT_EQ(std::memcmp(same.channels[0].data(), left.data(), 7 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(same.channels[1].data(), right.data(), 7 * sizeof(float)), 0);
    // The results lie in the system's temporary directory, outside the QTemporaryDir, so its
    // cleanup does not reach them.
    QFile::remove(*boosted);
    QFile::remove(*plain);
}

TEST(ProcessedAudio, FailuresAreLogged) {
    QTemporaryDir dir;
    const QString source = dir.filePath("source.wav");
    testsupport::writeSineWav(source, 0.1, 440, 8000);
    platform::LogCapture log;
    EXPECT_FALSE(VideoEditorViewModel::addSilenceToAudio(dir.filePath("missing.wav"), 3, 5, 100));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[Audio] Hiba a csend hozzáadásakor: "));

    log.clear();
    // 1e9 s at 8000 Hz would be 8e12 frames. The source itself can be read, so the one line logged
    // is about the silence buffers and not the general error line of the missing file above.
    EXPECT_FALSE(VideoEditorViewModel::addSilenceToAudio(source, 1e9, 5, 100));
    EXPECT_EQ(log.lines(), QStringList{"[Audio] Nem sikerült csend bufferek létrehozása"});
}

TEST(Waveform, PeaksOfEqualStretches) {
    // 500 × 40 frames: bar 0 covers 0 ... 39, bar 1 starts at 40.
    std::vector<float> samples(500 * 40 + 499, 0.0f);
    // The loud samples sit on the edges of their bars: frame 39 is the last of bar 0 and frame 40
    // the first of bar 1, so a bar boundary off by one frame would move a peak into its neighbour.
    samples[39] = 0.5f;
    samples[40] = -0.8f;
    // Follows the -0.8 within bar 1: a NaN must neither become the peak nor wipe out the one
    // already found. The peak itself is a magnitude, so -0.8 is expected as 0.8.
    samples[41] = std::numeric_limits<float>::quiet_NaN();
    samples[500 * 40 - 1] = 0.25f;
    samples[500 * 40 + 10] = 9.0f; // in the leftover frames, which belong to no bar
    // Fields left at their defaults mean no silence and a gain of 1, as the unscaled peaks below
    // show.
    audio::ProcessedLayout layout;
    layout.audioFrames = qint64(samples.size());
    const QList<float> peaks = audio::waveformPeaks(samples.data(), layout);
    ASSERT_EQ(peaks.size(), 500);
    EXPECT_EQ(peaks[0], 0.5f);
    EXPECT_EQ(peaks[1], 0.8f);
    EXPECT_EQ(peaks[499], 0.25f);
    for (int b = 2; b < 499; ++b)
        ASSERT_EQ(peaks[b], 0.0f) << b;

    // Shorter than 500 frames: every bar is empty, however loud.
    const std::vector<float> loud(499, 1.0f);
    // 499 / 500 is 0 whole frames per bar, so no frame belongs to a bar.
    layout.audioFrames = 499;
    for (float peak : audio::waveformPeaks(loud.data(), layout))
        ASSERT_EQ(peak, 0.0f);

    // The silences are part of the file and the gain is applied: bars 0 and 2 lie in silence.
    const std::vector<float> tone(100, -0.75f);
    // 300 frames in 3 bars make 100 each. The sample pointer covers just the 100 recorded frames;
    // the silences exist only as counts in the layout. The peak is 0.75 × 2 = 1.5, not clipped to
    // 1.
    layout = {100, 100, 100, 2.0f};
    const QList<float> padded = audio::waveformPeaks(tone.data(), layout, 3);
    EXPECT_EQ(padded, QList<float>({0.0f, 1.5f, 0.0f}));
}

// A long MP3 is decoded in stretches side by side: the samples are still exactly those of one
// decoding from start to end, as ffmpeg gives them; a file cut short keeps what it holds.
TEST(Decoder, LongMp3MatchesOneDecodingFromStartToEnd) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("long.mp3");
    const QString raw = dir.filePath("long.f32");
    // False when ffmpeg does not start, runs longer than 60 seconds or exits with an error, so the
    // ASSERT around each call covers all three.
    auto run = [&](const QStringList &arguments) {
        QProcess process;
        process.start(ffmpeg, QStringList{"-v", "error", "-y"} + arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    // Noise mixed with a sine does not repeat, so a stretch that is misplaced by even one frame
    // shows in the comparison. The fixed seed asks for the same noise on each run.
    ASSERT_TRUE(run({"-f", "lavfi", "-i", "anoisesrc=d=45:c=pink:r=44100:a=0.3:seed=7", "-f", "lavfi", "-i",
                     "sine=f=300:d=45:sample_rate=44100", "-filter_complex", "amix=inputs=2", "-ac", "2",
                     "-b:a", "64k", mp3}));
    ASSERT_TRUE(run({"-i", mp3, "-f", "f32le", "-c:a", "pcm_f32le", raw}));
    QFile reference(raw);
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    const QByteArray expected = reference.readAll();

    const platform::DecodedAudio decoded = decodeOrFail(mp3);
    ASSERT_EQ(decoded.channelCount(), 2);
    // Exactly 45 × 44100 = 1984500 frames: the padding that MP3 encoding adds at either end must
    // not appear in the result.
    ASSERT_EQ(decoded.frameCount(), 45 * 44100);
    ASSERT_EQ(expected.size(), decoded.frameCount() * 2 * 4);
    // The reference is raw little-endian floats, left and right in turn, so sample i of channel c
    // is at i * 2 + c. Reading it in place relies on a little-endian machine.
    const float *interleaved = reinterpret_cast<const float *>(expected.constData());
    for (qint64 i = 0; i < decoded.frameCount(); ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(&decoded.channels[size_t(c)][size_t(i)], &interleaved[i * 2 + c], 4), 0)
                << "frame " << i << " channel " << c;

    QFile whole(mp3);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString cut = dir.filePath("cut.mp3");
    QFile part(cut);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    // A third of the bytes holds about a third of the 45 s, some 15 s. The cut may fall inside an
    // MP3 frame, hence the wide limits of 10 and 20 s.
    part.write(whole.read(whole.size() / 3));
    part.close();
    const platform::DecodedAudio shorter = decodeOrFail(cut);
    EXPECT_GT(shorter.frameCount(), 10 * 44100);
    EXPECT_LT(shorter.frameCount(), 20 * 44100);
}

// A WAV whose data ends amid a sample frame keeps every whole frame: one stray byte at the end of
// its data chunk, or a file cut one byte past a frame boundary.
TEST(Decoder, AWavEndingAmidAFrameKeepsItsWholeFrames) {
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.wav");
    testsupport::writeSineWav(whole, 1.0, 440, 44100, 2);
    const QByteArray bytes = testsupport::readFile(whole);
    // Position of the first sample byte: the chunk's 4-letter name and its 4-byte size come before
    // it. If the name is not found, indexOf gives -1 and the sum is 7, which the next check
    // refuses.
    const int data = int(bytes.indexOf("data")) + 8;
    ASSERT_GT(data, 8);
    const platform::DecodedAudio reference = decodeOrFail(whole);
    ASSERT_EQ(reference.frameCount(), 44100);

    QByteArray stray = bytes + char(0x55);
    // Both sizes grow with the added byte, so that the header agrees with the file and the
    // incomplete frame is the one oddity: the data chunk's size lies just before the samples, and
    // the RIFF size at byte 4 counts everything after the first 8 bytes.
    qToLittleEndian<quint32>(quint32(bytes.size() - data + 1), stray.data() + data - 4);
    qToLittleEndian<quint32>(quint32(stray.size() - 8), stray.data() + 4);
    const qint64 cutFrames = 30001;
    struct Case {
        const char *name;
        QByteArray bytes;
        qint64 frames;
    };
    // A frame is 4 bytes. The cut file holds 30001 × 4 + 1 = 120005 bytes of samples, but its
    // header still claims all 44100 frames, so here the length must come from what is really
    // there.
    for (const Case &c :
         {Case{"stray", stray, 44100}, Case{"cut", bytes.left(data + cutFrames * 4 + 1), cutFrames}}) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".wav");
        testsupport::writeFile(path, c.bytes);
        platform::LogCapture log;
        const platform::DecodedAudio decoded = decodeOrFail(path);
        ASSERT_EQ(decoded.frameCount(), c.frames) << c.name;
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::memcmp(decoded.channels[ch].data(), reference.channels[ch].data(),
                                  size_t(c.frames) * sizeof(float)),
                      0)
                << c.name;
        // Measuring and processing take the same file through the view model, which must accept
        // the partial frame as well and not only the decoder called directly.
        EXPECT_TRUE(VideoEditorViewModel::measureAudioLoudness(path)) << c.name;
        const std::optional<QString> processed =
            VideoEditorViewModel::addSilenceToAudio(path, 0.0, 0.0, 100.0);
        ASSERT_TRUE(processed) << c.name << ": " << log.lines().join('\n').toStdString();
        EXPECT_EQ(decodeOrFail(*processed).frameCount(), c.frames);
        QFile::remove(*processed);
    }
}

// A header that claims far more samples than the file holds costs no memory for them: a FLAC of one
// second whose header claims 2^32 samples (a day at 44.1 kHz) is read within 2 GiB of address space.
TEST(Decoder, ALengthThatLiesReservesNoMemoryForIt) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString flac = dir.filePath("lie.flac");
    QProcess make;
    make.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=1:sample_rate=44100", "-c:a",
                        "flac", flac});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
    QByteArray bytes = testsupport::readFile(flac);
    // STREAMINFO comes first; its 36-bit total sample count ends at byte 25 of the file.
    ASSERT_TRUE(bytes.startsWith("fLaC") && (bytes[4] & 0x7F) == 0);
    // Reading the true count of 44100 here confirms the offset before it is overwritten.
    ASSERT_EQ(qFromBigEndian<quint32>(bytes.constData() + 22), 44100u);
    // Byte 21 is shared: its upper four bits belong to the sample size and must stay, its lower
    // four are the top of the 36-bit count and are cleared. The next line then sets the other 32
    // bits to 4294967294.
    bytes[21] = char(bytes[21] & 0xF0);
    qToBigEndian<quint32>(0xFFFFFFFEu, bytes.data() + 22);
    testsupport::writeFile(flac, bytes);

    qint64 addressSpace = 0; // what this process has mapped already, in bytes
    // The line reads like "VmSize:  123456 kB": the 7 characters of the label are cut off, the
    // number is taken up to the space, and kB become bytes.
    for (const QByteArray &line : testsupport::readFile("/proc/self/status").split('\n'))
        if (line.startsWith("VmSize:"))
            addressSpace = line.mid(7).trimmed().split(' ').front().toLongLong() * 1024;
    ASSERT_GT(addressSpace, 0);
    // The limit is set in a child process, because it would otherwise stay in force for the tests
    // that run after this one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // RLIMIT_AS counts everything mapped, including what the child inherits, so the 2 GiB are
        // added to the present size. Storing 2^32 float samples would take 16 GiB and fail. The
        // shift is done in qint64 because 2 << 30 overflows an int.
        const rlimit limit{rlim_t(addressSpace + (qint64(2) << 30)),
                           rlim_t(addressSpace + (qint64(2) << 30))};
        setrlimit(RLIMIT_AS, &limit);
        QString error;
        const std::optional<platform::DecodedAudio> decoded = platform::decodeAudioFile(flac, &error);
        // The child reports through its exit code, as a gtest failure recorded here would not
        // reach the parent. _exit ends it without running the exit handlers and stream flushing
        // copied from the parent.
        if (!decoded || decoded->frameCount() != 44100)
            _exit(1);
        if (!VideoEditorViewModel::measureAudioLoudness(flac))
            _exit(2);
        const std::optional<QString> processed =
            VideoEditorViewModel::addSilenceToAudio(flac, 0.5, 0.5, 100.0);
        if (!processed)
            _exit(3);
        QFile::remove(*processed);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An allocation failure that ends in an abort kills the child by a signal. It then has no exit
    // code, so this has to be checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: decoding, 2: measuring, 3: the processed file failed";
}
