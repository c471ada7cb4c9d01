#include "platform/AudioMuxer.h"
#include "platform/FileReplace.h"
#include "platform/StretchEncoder.h"
#include "render/StretchScheduler.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <condition_variable>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using platform::AudioMuxer;
using platform::MediaError;
using Status = StretchScheduler::Status;
using testsupport::probeMovie;
using testsupport::probeStreams;

namespace {

// A page of sharp black notation-like marks on a tinted ground, so that colour and place both show.
QImage testPicture(QSize size, QColor ground) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    for (int staff = 0; staff < 4; ++staff)
        for (int line = 0; line < 5; ++line) {
            const int y = size.height() / 8 + staff * size.height() / 5 + line * 14;
            painter.drawLine(size.width() / 10, y, size.width() * 9 / 10, y);
        }
    painter.fillRect(QRect(size.width() / 3, size.height() / 3, size.width() / 6, size.height() / 6),
                     Qt::black);
    return image;
}

// The checksum of each decoded picture of the movie from frame `first` on (a decode that starts at
// the key frame there), at most `count` of them.
QStringList frameChecksums(const QString &path, int first, int count) {
    QProcess ffmpeg;
    QStringList args{"-v", "error"};
    if (first > 0)
        args << "-ss" << QString::number(first / 30.0, 'f', 6);
    args << "-i" << path << "-map"
         << "0:v"
         << "-frames:v" << QString::number(count) << "-f"
         << "framemd5"
         << "-";
    ffmpeg.start("ffmpeg", args);
    QStringList sums;
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return sums;
    for (const QByteArray &line : ffmpeg.readAllStandardOutput().split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty())
            sums.append(QString::fromLatin1(line.split(',').last().trimmed()));
    return sums;
}

// A frame that shows the picture as it is: the picture is a page filling the canvas.
FrameRecipe pictureRecipe(const PageImagePtr &picture) {
    return FrameRecipe{
        QColor(Qt::white), std::nullopt,
        FrameLayer{picture, Placement{0, 0, picture->pixels.width(), picture->pixels.height()}, 1.0}};
}

StretchScheduler::Settings writerSettings(QSize size, int fps, qint64 count, int encoders = 0) {
    StretchScheduler::Settings settings;
    settings.size = size;
    settings.fps = fps;
    settings.frameCount = count;
    settings.encoder.encoders = encoders;
    return settings;
}

// Writes the whole movie and finishes it.
void writeAndFinish(StretchScheduler &writer) {
    std::atomic<bool> cancel{false};
    writer.writeAll({}, cancel);
    writer.finishWriting();
}

// Writes frames 0 ..< count: the first half one picture, the rest another, repeats reused.
bool writeMovie(const QString &path, QSize size, int fps, int count, const QImage &first,
                const QImage &second, MediaError *error = nullptr) {
    const FrameRecipe recipes[2] = {pictureRecipe(PageImage::fromImage(first)),
                                    pictureRecipe(PageImage::fromImage(second))};
    auto writer = StretchScheduler::create(
        path, writerSettings(size, fps, count), [&](qint64 i) { return recipes[i < count / 2 ? 0 : 1]; },
        error);
    if (!writer || !writer->startWriting())
        return false;
    writeAndFinish(*writer);
    if (error && writer->error())
        *error = *writer->error();
    return writer->status() == Status::completed;
}

// Holds the encoders where they ask for their frames' recipes until it is opened, so that what a
// test does meanwhile provably comes before any frame is encoded, however the threads are
// scheduled. The thread that made it passes: the writer cuts the movie into stretches there.
class EncoderGate {
public:
    void pass() {
        if (std::this_thread::get_id() == m_maker)
            return;
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    // Whether an encoder came to the gate within the time.
    bool encoderHeld(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_held > 0; });
    }
    void open() {
        {
            std::lock_guard guard(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    const std::thread::id m_maker = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_open = false;
};

} // namespace

TEST(MovieWriter, WritesAQuickTimeH264MovieOfEveryFrameWithBt709Tags) {
    QTemporaryDir dir;
    const struct {
        const char *name;
        QSize size;
        int fps;
    } cases[] = {{"landscape.mov", {1920, 1080}, 30}, {"portrait.mp4", {1080, 1920}, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        const QImage red = testPicture(c.size, QColor(220, 60, 60));
        const QImage blue = testPicture(c.size, QColor(60, 90, 220));
        MediaError error;
        ASSERT_TRUE(writeMovie(path, c.size, c.fps, 36, red, blue, &error))
            << error.fullDescription.toStdString();

        const QJsonObject probe = probeMovie(path);
        EXPECT_EQ(probe["format"]["tags"]["major_brand"].toString(), "qt  ");
        const auto video = probeStreams(probe, "video");
        ASSERT_EQ(video.size(), 1);
        EXPECT_EQ(probe["streams"].toArray().size(), 1);
        EXPECT_EQ(video[0]["codec_name"].toString(), "h264");
        EXPECT_EQ(video[0]["width"].toInt(), c.size.width());
        EXPECT_EQ(video[0]["height"].toInt(), c.size.height());
        EXPECT_EQ(video[0]["pix_fmt"].toString(), "yuv420p");
        EXPECT_EQ(video[0]["color_space"].toString(), "bt709");
        EXPECT_EQ(video[0]["color_primaries"].toString(), "bt709");
        EXPECT_EQ(video[0]["color_transfer"].toString(), "bt709");
        EXPECT_EQ(video[0]["color_range"].toString(), "tv");
        EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), 36);
        EXPECT_NEAR(video[0]["duration"].toString().toDouble(), 36.0 / c.fps, 1e-3);

        // Each half shows its own picture: the repeats kept the converted one.
        const QImage early = testsupport::movieFrameAt(path, 3.0 / c.fps);
        const QImage late = testsupport::movieFrameAt(path, 30.0 / c.fps);
        EXPECT_LT(testsupport::meanDifference(early, red), 4.0);
        EXPECT_LT(testsupport::meanDifference(late, blue), 4.0);
        EXPECT_GT(testsupport::meanDifference(late, red), 30.0);
    }
}

// Long enough for several stretches: still pictures, a run of new ones (a fade) that starts a
// stretch, a still longer than a stretch, a change that starts the next, then whole stretches of one
// picture (copies of the first) and a short one. The still ends of the stretches are made without
// the encoder.
TEST(MovieWriter, StretchesEncodedSideBySideJoinIntoOneCleanTrackOfEveryFrame) {
    QTemporaryDir dir;
    const QSize size(320, 240);
    const int count = 1260;
    const QImage red = testPicture(size, QColor(220, 60, 60));
    const QImage blue = testPicture(size, QColor(60, 90, 220));
    auto pictureAt = [&](int i) -> QImage {
        if (i < 240)
            return red;
        if (i < 260) { // every frame new, as in a cross-fade
            QImage mixed = red.copy();
            QPainter painter(&mixed);
            painter.setOpacity((i - 239) / 21.0);
            painter.drawImage(0, 0, blue);
            return mixed;
        }
        return i < 503 ? blue : red;
    };
    // The frames' recipes: the still pictures one page each, every fade picture a page of its own.
    const PageImagePtr redPage = PageImage::fromImage(red), bluePage = PageImage::fromImage(blue);
    std::vector<PageImagePtr> fade;
    for (int i = 240; i < 260; ++i)
        fade.push_back(PageImage::fromImage(pictureAt(i)));
    auto recipeAt = [&](qint64 i) -> std::optional<FrameRecipe> {
        if (i >= 240 && i < 260)
            return pictureRecipe(fade[size_t(i - 240)]);
        return pictureRecipe(i < 240 || i >= 503 ? redPage : bluePage);
    };
    const struct {
        const char *name;
        int encoders;
    } cases[] = {{"one encoder", 1}, {"encoders side by side", 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("%1.mov").arg(c.encoders));
        MediaError error;
        auto writer =
            StretchScheduler::create(path, writerSettings(size, 30, count, c.encoders), recipeAt, &error);
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->startWriting());
        EXPECT_EQ(writer->encoderCount(), c.encoders);
        writeAndFinish(*writer);
        ASSERT_EQ(writer->status(), Status::completed);
        EXPECT_EQ(writer->framesWritten(), count);

        const QJsonObject probe = probeMovie(path);
        EXPECT_EQ(probe["streams"].toArray().size(), 1);
        const auto video = probeStreams(probe, "video");
        ASSERT_EQ(video.size(), 1);
        EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), count);
        EXPECT_EQ(video[0]["r_frame_rate"].toString(), "30/1");
        EXPECT_NEAR(video[0]["duration"].toString().toDouble(), count / 30.0, 1e-3);

        // A decoder meets no fault, the decoding times only grow, and each stretch opens with a
        // key frame.
        QProcess decode;
        decode.start("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
        ASSERT_TRUE(decode.waitForFinished(60000));
        EXPECT_EQ(decode.exitCode(), 0);
        EXPECT_EQ(decode.readAllStandardError().trimmed(), QByteArray());
        QProcess packets;
        packets.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                  "packet=dts,pts,flags", "-of", "csv=p=0", path});
        ASSERT_TRUE(packets.waitForFinished(60000));
        const QList<QByteArray> lines = packets.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), count);
        qint64 lastDts = std::numeric_limits<qint64>::min();
        QList<qint64> keyFrames;
        qint64 frameTicks = 0;
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(',');
            ASSERT_EQ(fields.size(), 3) << line.toStdString();
            const qint64 pts = fields[0].toLongLong(), dts = fields[1].toLongLong();
            EXPECT_GT(dts, lastDts);
            EXPECT_LE(dts, pts);
            lastDts = dts;
            if (fields[2].startsWith('K'))
                keyFrames.push_back(pts);
            frameTicks = std::max(frameTicks, pts);
        }
        frameTicks /= count - 1;
        // A stretch starts at the fade (after a long still), at the longest stretch's end, and at
        // the change back to red.
        QList<qint64> cuts;
        for (qint64 cut : {0, 240, 490, 503, 753, 1003, 1253})
            cuts.push_back(cut * frameTicks);
        std::sort(keyFrames.begin(), keyFrames.end());
        EXPECT_EQ(keyFrames, cuts);
        // Of each stretch encoded, all but its pictures up to the last new one and the repeat that
        // refines it are made without the encoder; the two whole red stretches after the first are
        // copies of it.
        const int refine = StretchScheduler::kRefineRepeats;
        EXPECT_EQ(writer->repeatsMade(), (240 - 1 - refine) + (250 - 21 - refine) + (13 - 1 - refine) +
                                             (250 - 1 - refine) + (7 - 1 - refine));

        // Those frames show exactly the refined picture; a decode that starts at any key frame
        // shows what the decode from the start shows.
        const QStringList all = frameChecksums(path, 0, count);
        ASSERT_EQ(all.size(), count);
        for (const auto &[refined, end] : {std::pair{refine, 240}, {260 + refine, 490}, {503 + refine, 753}})
            for (int i = refined + 1; i < end; ++i)
                ASSERT_EQ(all[i], all[refined]) << i;
        EXPECT_NE(all[refine], all[0]);
        for (int cut : {240, 490, 503, 753, 1253}) {
            SCOPED_TRACE(cut);
            EXPECT_EQ(frameChecksums(path, cut, 30), all.mid(cut, 30));
        }

        // The pictures on both sides of each cut are the ones appended, each at its own time (a
        // fade's neighbouring frames differ by about 4, the two grounds by about 90; thin lines on
        // this small picture lose about 6 to the encoding).
        const QList<int> looked = {0,   239, 240, 249, 250, 259,  260,  489,  490, 491,
                                   502, 503, 752, 753, 999, 1003, 1252, 1253, 1259};
        QStringList select;
        for (int i : looked)
            select << QStringLiteral("eq(n\\,%1)").arg(i);
        QProcess extract;
        extract.start("ffmpeg", {"-v", "error", "-i", path, "-vf", "select='" + select.join('+') + "'",
                                 "-vsync", "0", dir.filePath("frame%02d.png")});
        ASSERT_TRUE(extract.waitForFinished(60000));
        for (qsizetype k = 0; k < looked.size(); ++k) {
            const int i = looked[k];
            SCOPED_TRACE(i);
            const QImage decoded(dir.filePath(QStringLiteral("frame%1.png").arg(k + 1, 2, 10, QChar('0'))));
            const double own = testsupport::meanDifference(decoded, pictureAt(i));
            EXPECT_LT(own, 9.0);
            if (i > 0 && pictureAt(i - 1) != pictureAt(i)) {
                EXPECT_LT(own, testsupport::meanDifference(decoded, pictureAt(i - 1)));
            }
        }
    }
}

TEST(MovieWriter, RefusesWhatItCannotWriteAndSaysWhy) {
    QTemporaryDir dir;
    // A folder that cannot exist: its parent is a file (this holds also for root).
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FrameRecipe white = pictureRecipe(PageImage::fromImage(testPicture({64, 48}, Qt::white)));
    auto recipes = [&](qint64) { return white; };
    MediaError error;
    EXPECT_EQ(StretchScheduler::create(dir.filePath("file/video.mov"), writerSettings({1920, 1080}, 30, 10),
                                       recipes, &error),
              nullptr);
    EXPECT_FALSE(error.localizedDescription.isEmpty());
    EXPECT_TRUE(error.fullDescription.contains("MovieWriter"));
    EXPECT_EQ(StretchScheduler::create(dir.filePath("odd.mov"), writerSettings({1921, 1080}, 30, 10), recipes,
                                       &error),
              nullptr);

    // The encoder of a stretch takes only pictures of its size, and repeats only what it was given.
    auto encoder = platform::StretchEncoder::open({64, 48}, 30, {}, true, &error);
    ASSERT_NE(encoder, nullptr) << error.fullDescription.toStdString();
    EXPECT_FALSE(encoder->encodeRepeat(&error));                             // nothing to repeat
    EXPECT_FALSE(encoder->encode(testPicture({32, 48}, Qt::white), &error)); // wrong size
    EXPECT_FALSE(encoder->encode(testPicture({64, 48}, Qt::white).convertToFormat(QImage::Format_RGB888),
                                 &error)); // not BGRA
    EXPECT_TRUE(encoder->encode(testPicture({64, 48}, Qt::white), &error));
    EXPECT_TRUE(encoder->encodeRepeat(&error));
    EXPECT_TRUE(encoder->flush(&error));
    EXPECT_EQ(encoder->takePackets().size(), 2u);

    // The encoders wait at the gate for their first recipe, so the cancel below comes while they
    // run and before any frame is made, on a loaded machine too.
    auto gate = std::make_shared<EncoderGate>();
    auto held = [gate, &white](qint64) -> std::optional<FrameRecipe> {
        gate->pass();
        return white;
    };
    auto writer =
        StretchScheduler::create(dir.filePath("ok.mov"), writerSettings({64, 48}, 30, 3000), held, &error);
    ASSERT_NE(writer, nullptr);
    const auto release = qScopeGuard([gate] { gate->open(); }); // before the writer joins its encoders
    EXPECT_EQ(writer->status(), Status::unknown);
    ASSERT_TRUE(writer->startWriting());
    EXPECT_EQ(writer->status(), Status::writing);
    EXPECT_FALSE(writer->startWriting()); // once
    ASSERT_TRUE(gate->encoderHeld(std::chrono::seconds(30)));
    // A cancelled writer stops at once and stays cancelled.
    writer->cancelWriting();
    EXPECT_EQ(writer->status(), Status::cancelled);
    gate->open();
    std::atomic<bool> cancel{false};
    writer->writeAll({}, cancel);
    writer->finishWriting();
    EXPECT_EQ(writer->status(), Status::cancelled);
    EXPECT_EQ(writer->framesWritten(), 0);
}

TEST(MovieWriter, AWriterThatFailsWhileWritingStopsBeingReady) {
    // A file may not grow past 64 KiB here, as on a disk that fills up: the header fits, the
    // frames do not (noise keeps the encoder's output large).
    QTemporaryDir dir;
    const QSize size(320, 240);
    MediaError error;
    testsupport::FileSizeLimit limit(64 * 1024);
    // Every frame its own picture of noise, made when the encoders ask for it.
    auto noiseAt = [size](qint64 i) -> std::optional<FrameRecipe> {
        QImage noise(size, QImage::Format_ARGB32_Premultiplied);
        quint32 seed = quint32(i) + 1;
        for (int y = 0; y < size.height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                row[x] = 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
        }
        return pictureRecipe(PageImage::fromImage(noise));
    };
    auto writer =
        StretchScheduler::create(dir.filePath("full.mov"), writerSettings(size, 30, 3000), noiseAt, &error);
    ASSERT_NE(writer, nullptr) << error.fullDescription.toStdString();
    ASSERT_TRUE(writer->startWriting());
    std::atomic<bool> cancel{false};
    qint64 lastReport = 0;
    writer->writeAll([&](qint64 done) { lastReport = done; }, cancel);
    EXPECT_LT(lastReport, 3000);
    EXPECT_LT(writer->framesDone(), 3000);
    EXPECT_EQ(writer->status(), Status::failed);
    ASSERT_TRUE(writer->error().has_value());
    QElapsedTimer clock;
    clock.start();
    writer->finishWriting();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(writer->status(), Status::failed);
}

namespace {
struct MuxCase {
    const char *name;
    int rate;
    int channels;
    double audioSeconds;
    int expectedRate;
    int expectedChannels;
    double expectedSeconds;
};
} // namespace

TEST(AudioMuxer, AddsAnAacTrackCutToTheVideo) {
    QTemporaryDir dir;
    const QSize size(320, 240);
    const QString silentMovie = dir.filePath("silent.mov");
    ASSERT_TRUE(
        writeMovie(silentMovie, size, 30, 45, testPicture(size, Qt::white), testPicture(size, Qt::yellow)));

    const MuxCase cases[] = {
        {"longer stereo audio is cut", 44100, 2, 3.0, 44100, 2, 1.5},
        {"shorter audio goes as far as it goes", 48000, 1, 0.5, 48000, 1, 0.5},
        {"an odd rate is resampled", 50000, 2, 2.0, 48000, 2, 1.5},
        {"5.1 stays 5.1", 48000, 6, 2.0, 48000, 6, 1.5},
        {"more than 5.1 is mixed down", 48000, 8, 2.0, 48000, 6, 1.5},
    };
    for (const MuxCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString wav = dir.filePath("audio.wav");
        const QString movie = dir.filePath("movie.mp4");
        const QString temp = dir.filePath("temp_with_audio.mov");
        QFile::remove(movie);
        ASSERT_TRUE(QFile::copy(silentMovie, movie));
        testsupport::writeSineWav(wav, c.audioSeconds, 440.0, c.rate, c.channels, 0.5, true);

        AudioMuxer::OpenFailure failure;
        MediaError error;
        auto muxer = AudioMuxer::open(movie, wav, &failure, &error);
        ASSERT_NE(muxer, nullptr) << error.fullDescription.toStdString();
        EXPECT_NEAR(muxer->videoDuration(), 1.5, 1e-6);
        ASSERT_TRUE(muxer->prepareOutput(temp, &error)) << error.fullDescription.toStdString();
        ASSERT_TRUE(muxer->run(&error)) << error.fullDescription.toStdString();
        muxer.reset();
        ASSERT_TRUE(platform::replaceFile(temp, movie, &error));
        EXPECT_FALSE(QFile::exists(temp));

        const QJsonObject probe = probeMovie(movie);
        EXPECT_EQ(probe["format"]["tags"]["major_brand"].toString(), "qt  ");
        const auto video = probeStreams(probe, "video");
        const auto audio = probeStreams(probe, "audio");
        ASSERT_EQ(video.size(), 1);
        ASSERT_EQ(audio.size(), 1);
        EXPECT_EQ(video[0]["nb_read_frames"].toString().toInt(), 45);
        EXPECT_NEAR(video[0]["duration"].toString().toDouble(), 1.5, 1e-3);
        EXPECT_EQ(audio[0]["codec_name"].toString(), "aac");
        EXPECT_EQ(audio[0]["sample_rate"].toString().toInt(), c.expectedRate);
        EXPECT_EQ(audio[0]["channels"].toInt(), c.expectedChannels);
        EXPECT_NEAR(audio[0]["duration"].toString().toDouble(), c.expectedSeconds, 0.03);
    }
}

TEST(AudioMuxer, NamesTheTrackThatIsMissing) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("audio.wav");
    testsupport::writeSineWav(wav, 1.0);
    const QString movie = dir.filePath("movie.mov");
    const QSize size(64, 48);
    ASSERT_TRUE(writeMovie(movie, size, 30, 10, testPicture(size, Qt::white), testPicture(size, Qt::white)));

    AudioMuxer::OpenFailure failure;
    MediaError error;
    EXPECT_EQ(AudioMuxer::open(wav, wav, &failure, &error), nullptr);
    EXPECT_EQ(failure, AudioMuxer::OpenFailure::videoTrack);
    EXPECT_EQ(AudioMuxer::open(movie, movie, &failure, &error), nullptr);
    EXPECT_EQ(failure, AudioMuxer::OpenFailure::audioTrack);
    EXPECT_EQ(AudioMuxer::open(dir.filePath("missing.mov"), wav, &failure, &error), nullptr);
    EXPECT_EQ(failure, AudioMuxer::OpenFailure::videoTrack);

    // A failed replacement leaves the target as it was.
    EXPECT_FALSE(platform::replaceFile(dir.filePath("missing.mov"), movie, &error));
    EXPECT_TRUE(QFile::exists(movie));
    EXPECT_FALSE(error.localizedDescription.isEmpty());
}

TEST(AudioMuxer, TakesATrackEncodedBeforehandOnlyWhenItsCutFits) {
    QTemporaryDir dir;
    const QSize size(64, 48);
    const QString silentMovie = dir.filePath("silent.mov");
    ASSERT_TRUE(
        writeMovie(silentMovie, size, 30, 45, testPicture(size, Qt::white), testPicture(size, Qt::white)));
    const QString wav = dir.filePath("audio.wav");
    testsupport::writeSineWav(wav, 3.0, 440.0, 44100, 2, 0.5, true);
    MediaError error;
    const auto fitting = platform::encodeAudioAsAac(wav, 1.5, &error);
    const auto shorter = platform::encodeAudioAsAac(wav, 0.5, &error);
    ASSERT_NE(fitting, nullptr) << error.fullDescription.toStdString();
    ASSERT_NE(shorter, nullptr);
    EXPECT_EQ(fitting->sampleLimit(), 66150);
    EXPECT_EQ(platform::encodeAudioAsAac(dir.filePath("missing.wav"), 1.5, &error), nullptr);

    for (const auto &track : {fitting, shorter}) {
        const QString movie = dir.filePath("movie.mov");
        QFile::remove(movie);
        ASSERT_TRUE(QFile::copy(silentMovie, movie));
        AudioMuxer::OpenFailure failure;
        auto muxer = AudioMuxer::open(movie, wav, &failure, &error);
        ASSERT_NE(muxer, nullptr);
        EXPECT_EQ(muxer->fits(*track), track == fitting);
        const QString temp = dir.filePath("temp_with_audio.mov");
        ASSERT_TRUE(muxer->prepareOutput(temp, &error));
        ASSERT_TRUE(muxer->run(&error, nullptr, track)) << error.fullDescription.toStdString();
        muxer.reset();
        ASSERT_TRUE(platform::replaceFile(temp, movie, &error));
        // A track cut for another length is not taken: the audio still ends with the video.
        const auto audio = probeStreams(probeMovie(movie), "audio");
        ASSERT_EQ(audio.size(), 1);
        EXPECT_NEAR(audio[0]["duration"].toString().toDouble(), 1.5, 0.03);
    }
}
