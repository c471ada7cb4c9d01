// The export's AAC track encoded in segments side by side: one track as long as a whole encode,
// joins that cannot be told from the rest of the encode, a cancel that stops it, one CPU.

#include "platform/AacSegments.h"
#include "platform/M4aWriter.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::AacSplit;
using platform::MediaError;

namespace {

constexpr int kRate = 44100;
constexpr int kFrame = 1024;
constexpr int kWindow = 4096;

// Piano-like notes (a sharp attack, then a decay of a few harmonics), one struck exactly on each
// of the given sample positions and others between, with a click beside every other given one.
std::vector<float> struckNotes(qint64 frames, const std::vector<qint64> &strikes) {
    std::vector<float> samples;
    samples.reserve(size_t(frames) * 2);
    qint64 noteStart = 0, nextNote = kRate / 3;
    double pitch = 261.6;
    size_t next = 0;
    quint32 dice = 7;
    auto roll = [&](int sides) {
        dice = dice * 1664525u + 1013904223u;
        return int((dice >> 16) % quint32(sides));
    };
    for (qint64 i = 0; i < frames; ++i) {
        bool click = false;
        if (next < strikes.size() && i == strikes[next]) {
            click = next % 2 == 1;
            ++next;
            noteStart = i;
            nextNote = i + kRate / 3;
            pitch = 110.0 * std::pow(2.0, roll(36) / 12.0);
        } else if (i == nextNote) {
            noteStart = i;
            nextNote = i + kRate / 4 + roll(kRate / 3);
            pitch = 110.0 * std::pow(2.0, roll(36) / 12.0);
        }
        const double t = double(i - noteStart) / kRate;
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * M_PI * pitch * h * t) * std::exp(-t * (3.0 + h)) / h;
        v = 0.35 * v + (click ? 0.6 : 0.0);
        samples.push_back(float(v));
        samples.push_back(float(0.9 * v));
    }
    return samples;
}

// The track as ffmpeg decodes it, interleaved stereo floats, with the priming taken off.
std::vector<float> decodeTrack(const QString &path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "f32le", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The packets' time stamps and durations, in samples.
std::vector<std::pair<qint64, qint64>> packetTimes(const QString &path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                              "packet=pts,duration", "-of", "json", path});
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    std::vector<std::pair<qint64, qint64>> times;
    const QJsonArray packets = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())["packets"].toArray();
    for (const QJsonValue &p : packets)
        times.emplace_back(p["pts"].toInteger(), p["duration"].toInteger());
    return times;
}

struct WindowError {
    double nsrDb;   // noise to signal in dB
    double largest; // largest sample error
};

WindowError errorAt(const std::vector<float> &decoded, const std::vector<float> &source, qint64 start) {
    double noise = 0, signal = 0, largest = 0;
    const qint64 end = std::min<qint64>(start + kWindow, qint64(std::min(decoded.size(), source.size()) / 2));
    for (qint64 i = start * 2; i < end * 2; ++i) {
        const double e = double(decoded[size_t(i)]) - source[size_t(i)];
        noise += e * e;
        signal += double(source[size_t(i)]) * source[size_t(i)];
        largest = std::max(largest, std::abs(e));
    }
    return {10 * std::log10((noise + 1e-20) / (signal + 1e-20)), largest};
}

std::shared_ptr<const platform::EncodedAudio> encode(const QString &wav, double seconds,
                                                     const AacSplit &split,
                                                     const std::atomic<bool> *cancel = nullptr,
                                                     MediaError *error = nullptr) {
    MediaError ignored;
    return platform::encodeAudioAsAac(wav, seconds, error ? error : &ignored, cancel, split);
}

} // namespace

TEST(AacTrack, SegmentsSideBySideMakeOneTrackWhoseJoinsMeasureLikeTheRestOfAWholeEncode) {
    QTemporaryDir dir;
    const double seconds = 8.0;
    const qint64 frames = qint64(seconds * kRate);
    const AacSplit split{4, 1.5, AacSplit{}.preRollFrames};
    // Where four segments of whole encoder frames join.
    const qint64 segment = ((frames + kFrame - 1) / kFrame + 3) / 4 * kFrame;
    const std::vector<qint64> joins{segment, 2 * segment, 3 * segment};
    const std::vector<float> source = struckNotes(frames, joins);
    const QString wav = dir.filePath("notes.wav");
    testsupport::writeFloatWav(wav, source, kRate, 2);

    const auto whole = encode(wav, seconds, AacSplit{1});
    const auto sides = encode(wav, seconds, split);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(sides, nullptr);
    EXPECT_EQ(whole->segmentCount(), 1);
    ASSERT_EQ(sides->segmentCount(), 4);
    MediaError error;
    ASSERT_TRUE(platform::writeEncodedAudio(*whole, dir.filePath("whole.m4a"), &error));
    ASSERT_TRUE(platform::writeEncodedAudio(*sides, dir.filePath("sides.m4a"), &error));

    // One track: the same packets' times, each packet starting where the one before it ended.
    const auto wholeTimes = packetTimes(dir.filePath("whole.m4a"));
    const auto sideTimes = packetTimes(dir.filePath("sides.m4a"));
    ASSERT_FALSE(sideTimes.empty());
    EXPECT_EQ(sideTimes, wholeTimes);
    for (size_t i = 1; i < sideTimes.size(); ++i)
        ASSERT_EQ(sideTimes[i].first, sideTimes[i - 1].first + sideTimes[i - 1].second) << "packet " << i;

    const std::vector<float> one = decodeTrack(dir.filePath("whole.m4a"));
    const std::vector<float> two = decodeTrack(dir.filePath("sides.m4a"));
    EXPECT_EQ(two.size(), one.size());
    ASSERT_GE(qint64(one.size()), frames * 2);

    // The whole encode's own error, window by window, away from its start and end.
    std::vector<double> nsr;
    double largest = 0;
    for (qint64 w = kWindow; w + 2 * kWindow <= frames; w += kWindow / 2) {
        const WindowError e = errorAt(one, source, w);
        nsr.push_back(e.nsrDb);
        largest = std::max(largest, e.largest);
    }
    std::sort(nsr.begin(), nsr.end());
    const double p99 = nsr[size_t(0.99 * double(nsr.size() - 1))];
    for (qint64 join : joins) {
        SCOPED_TRACE(join);
        const WindowError there = errorAt(two, source, join - kWindow / 2);
        const WindowError wholeThere = errorAt(one, source, join - kWindow / 2);
        // A note struck on the join is as hard for a whole encode: the join may not add to it.
        EXPECT_LE(there.nsrDb, std::max(p99, wholeThere.nsrDb + 0.5));
        EXPECT_LE(there.largest, largest) << "a click at the join";
    }
}

TEST(AacTrack, ACancelStopsTheSegmentsMidWay) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("long.wav");
    // Long enough that two encoders take some seconds over it, cut short by the cancel.
    const double seconds = 15 * 60;
    testsupport::writeSineWav(wav, seconds, 440.0, kRate, 1);
    std::atomic<bool> cancel{false};
    std::atomic<bool> returned{false};
    std::shared_ptr<const platform::EncodedAudio> track;
    MediaError error;
    // Cancelled once the segment encoders run: their threads have joined the process's.
    auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const qsizetype before = threads();
    std::thread encoding([&] {
        track = encode(wav, seconds, AacSplit{2, 60}, &cancel, &error);
        returned = true;
    });
    while (!returned && threads() < before + 2)
        QThread::yieldCurrentThread();
    const bool midWay = !returned;
    cancel = true;
    QElapsedTimer stopping;
    stopping.start();
    encoding.join();
    ASSERT_TRUE(midWay) << "the encode ended before its encoders were seen";
    // Each encoder looks at the cancel between frames: it stops within milliseconds, not after
    // the segment it was in.
    EXPECT_LT(stopping.elapsed(), 3000); // the whole encode takes some 8 s here
    EXPECT_EQ(track, nullptr);
    EXPECT_TRUE(error.localizedDescription.contains(QStringLiteral("megszakadt")))
        << error.localizedDescription.toStdString();
}

TEST(AacTrack, OneCpuEncodesTheTrackWholeAndForcedSegmentsStillJoinIntoIt) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    const double seconds = 6;
    testsupport::writeSineWav(wav, seconds, 440.0, kRate, 2, 0.5, true);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            _exit(10);
        // As many encoders as CPUs: one, so the track is encoded whole.
        const auto automatic = encode(wav, seconds, AacSplit{0, 1.0});
        if (!automatic || automatic->segmentCount() != 1)
            _exit(11);
        // Segments forced on the one CPU still make the same track.
        const auto forced = encode(wav, seconds, AacSplit{3, 1.0});
        if (!forced || forced->segmentCount() != 3)
            _exit(12);
        MediaError error;
        if (!platform::writeEncodedAudio(*automatic, dir.filePath("auto.m4a"), &error) ||
            !platform::writeEncodedAudio(*forced, dir.filePath("forced.m4a"), &error))
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(packetTimes(dir.filePath("forced.m4a")), packetTimes(dir.filePath("auto.m4a")));
    EXPECT_EQ(decodeTrack(dir.filePath("forced.m4a")).size(), decodeTrack(dir.filePath("auto.m4a")).size());
}
