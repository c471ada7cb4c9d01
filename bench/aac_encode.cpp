// Times the export's AAC encode of a long recording against the ffmpeg command a user would type
// for the same track, and measures the joins of the segments encoded side by side against the
// source, beside the error of one whole encode.
//
//   aac_encode [--seconds S] [--runs N] [--joins-only] [--pre-roll FRAMES]

#include "ScoreFixture.h"
#include "platform/AacSegments.h"
#include "platform/M4aWriter.h"
#include "platform/SystemResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The source WAV is written at this rate and ffmpeg is told to decode to it, so sample i of a
// decode and sample i of the source are the same instant and can be subtracted directly.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrame = 1024;
constexpr int kWindow = 4096; // frames of the windows the error is measured in

// Decoded interleaved float samples of a file, as ffmpeg decodes it (priming removed).
std::vector<float> decode(const QString &path) {
    QProcess ffmpeg;
    // The options force headerless, interleaved 32-bit float stereo at kRate on stdout, so the
    // bytes can be copied straight into floats.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-i", path, "-f", "f32le", "-ac", "2", "-ar", QString::number(kRate), "-"});
    // Waits without a time limit; QProcess buffers stdout meanwhile, so the whole decode can be
    // read afterwards.
    ffmpeg.waitForFinished(-1);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Skips a 44-byte header and takes all that follows as interleaved floats, so the file must have a
// header of exactly that size and no chunk after the samples.
std::vector<float> readFloatWav(const QString &path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    file.seek(44);
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

struct WindowError {
    double nsrDb = -200; // noise to signal, dB
    double largest = 0;  // largest sample error
};

// Compares one window beginning at frame start; indices are doubled because the samples are
// interleaved stereo. The window is clipped to the shorter of the two recordings and to frame 0: a
// start of -100 covers frames 0 to 3995.
WindowError windowError(const std::vector<float> &decoded, const std::vector<float> &source, qint64 start) {
    double noise = 0, signal = 0, largest = 0;
    const qint64 end = std::min<qint64>(start + kWindow, qint64(std::min(decoded.size(), source.size())) / 2);
    for (qint64 i = std::max<qint64>(0, start) * 2; i < end * 2; ++i) {
        const double e = double(decoded[size_t(i)]) - source[size_t(i)];
        noise += e * e;
        signal += double(source[size_t(i)]) * source[size_t(i)];
        largest = std::max(largest, std::abs(e));
    }
    // The tiny term keeps the logarithm finite. No noise against a signal sum of 1 gives -200 dB,
    // while a window that is silent in both recordings gives 0 dB.
    return {10 * std::log10((noise + 1e-20) / (signal + 1e-20)), largest};
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Picks the nearest rank without interpolating: for 100 values and p = 0.99 the index is
    // int(98.51) = 98, the second largest. The min keeps it inside the list.
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Where the track is joined: the plan the encoder makes for this length and count.
std::vector<qint64> joinsFor(qint64 total, int encoders, double shortest) {
    // Every segment must last about shortest seconds, which can lower the count: 3600 s at 120 s
    // each allows 30 segments, so 16 encoders stay 16, but 200 s allows only one and there is no
    // join.
    const qint64 count = std::min<qint64>(encoders, qint64(double(total) / (shortest * kRate)));
    std::vector<qint64> joins;
    if (count < 2)
        return joins;
    // Both divisions round up, so joins fall on multiples of kFrame and the last segment takes the
    // shortfall. An hour is 158,760,000 samples per channel, or 155,040 frames; 16 segments get
    // 9,690 frames each, and the 15 joins are 9,922,560 samples apart.
    const qint64 frames = (total + kFrame - 1) / kFrame;
    const qint64 segment = (frames + count - 1) / count * kFrame;
    for (qint64 j = segment; j < total; j += segment)
        joins.push_back(j);
    return joins;
}

// A harder recording: piano-like tones (a sharp attack, then a decay) with a fresh note struck
// exactly on every join, and a click beside every other one.
bool writeStruckRecording(const QString &path, double seconds, const std::vector<qint64> &joins) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 frames = qint64(seconds * kRate);
    benchfixture::detail::writeFloatWavHeader(file, frames, kRate, kChannels);
    benchfixture::detail::Dice dice{5};
    qint64 noteStart = 0, nextNote = kRate / 3;
    double pitch = 261.6;
    size_t nextJoin = 0;
    std::vector<float> block;
    // Works in blocks of one second, so memory use doesn't grow with the length of the recording.
    for (qint64 start = 0; start < frames; start += kRate) {
        const qint64 end = std::min(frames, start + kRate);
        block.clear();
        for (qint64 i = start; i < end; ++i) {
            bool click = false;
            // Only the next join is compared, so joins must be in ascending order. A join wins
            // over a note due on the same sample, and it moves nextNote ahead; the equality test
            // below would never match a nextNote already passed.
            if (nextJoin < joins.size() && i == joins[nextJoin]) {
                noteStart = i;
                nextNote = i + kRate / 3;
                // The roll counts semitones above 110 Hz: 12 gives 220 Hz.
                pitch = 110.0 * std::pow(2.0, dice.roll(36) / 12.0);
                click = nextJoin % 2 == 1;
                ++nextJoin;
            } else if (i == nextNote) {
                noteStart = i;
                nextNote = i + kRate / 4 + dice.roll(kRate / 3);
                pitch = 110.0 * std::pow(2.0, dice.roll(36) / 12.0);
            }
            // Time restarts with each note, which cuts off the one before and brings the decay
            // back to full level.
            const double t = double(i - noteStart) / kRate;
            double v = 0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin(2 * M_PI * pitch * h * t) * std::exp(-t * (3.0 + h)) / h;
            // The six harmonics have amplitudes 1/h that add up to at most 2.45, so the scaled
            // tone stays below 0.86.
            v *= 0.35;
            // The click lasts one frame, on the join itself. All the sines are zero there, so the
            // frame is 0.6 on the left and 0.54 on the right.
            if (click)
                v += 0.6;
            block.push_back(float(v));
            block.push_back(float(v * 0.9));
        }
        file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * sizeof(float)));
    }
    return file.error() == QFileDevice::NoError;
}

struct JoinFigures {
    double wholeP99 = 0, wholeMaxLargest = 0, worstJoinNsr = -200, worstJoinLargest = 0,
           worstJoinExcess = -200;
    qint64 wholeSamples = 0, splitSamples = 0;
    bool clean = false;
};

JoinFigures measure(const QString &source, const QString &whole, const QString &split,
                    const std::vector<qint64> &joins) {
    const std::vector<float> src = readFloatWav(source);
    const std::vector<float> one = decode(whole);
    const std::vector<float> two = decode(split);
    JoinFigures f;
    f.wholeSamples = qint64(one.size() / 2);
    f.splitSamples = qint64(two.size() / 2);
    std::vector<double> nsr;
    const qint64 frames = qint64(src.size() / 2);
    // Leaves out the first window and at least one full window at the end, so the edges of the
    // recording don't set the limits the joins are held to. With 44,100 frames, w runs from 4096
    // to 32,768.
    for (qint64 w = kWindow; w + 2 * kWindow <= frames; w += kWindow) {
        const WindowError e = windowError(one, src, w);
        nsr.push_back(e.nsrDb);
        f.wholeMaxLargest = std::max(f.wholeMaxLargest, e.largest);
    }
    f.wholeP99 = percentile(nsr, 0.99);
    // A split encode that decodes to a different length fails whatever its joins measure.
    f.clean = f.wholeSamples == f.splitSamples;
    for (qint64 j : joins) {
        // Centres the window on the join, with 2048 frames on either side.
        const WindowError atJoin = windowError(two, src, j - kWindow / 2);
        const WindowError wholeThere = windowError(one, src, j - kWindow / 2);
        f.worstJoinNsr = std::max(f.worstJoinNsr, atJoin.nsrDb);
        f.worstJoinLargest = std::max(f.worstJoinLargest, atJoin.largest);
        // Both windows are measured against the same source, so the difference in dB compares
        // their noise alone.
        f.worstJoinExcess = std::max(f.worstJoinExcess, atJoin.nsrDb - wholeThere.nsrDb);
        // A join passes when its error is within what one whole encode makes anywhere (or right
        // there, for a join on an attack) and its largest error is no larger than elsewhere.
        const bool quiet = atJoin.nsrDb <= std::max(f.wholeP99, wholeThere.nsrDb + 0.5);
        // One failing join settles the verdict for good. With a p99 of -30 dB and -20 dB for the
        // whole encode at this join, the noise limit is -19.5 dB.
        f.clean = f.clean && quiet && atJoin.largest <= f.wholeMaxLargest;
    }
    return f;
}

void printFigures(const char *name, const JoinFigures &f, size_t joins) {
    std::printf("%s: %zu joins, samples whole %lld split %lld; whole encode window NSR p99 %.1f dB, "
                "largest error %.4f; worst join NSR %.1f dB (%.1f dB over the whole encode there), "
                "largest error %.4f: %s\n",
                name, joins, qlonglong(f.wholeSamples), qlonglong(f.splitSamples), f.wholeP99,
                f.wholeMaxLargest, f.worstJoinNsr, f.worstJoinExcess, f.worstJoinLargest,
                f.clean ? "inaudible" : "STANDS OUT");
}

// Sorts its own copy, so the caller's run order is kept. An even count gives the upper middle
// value: 3 for 1, 2, 3, 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    double seconds = 3600;
    int runs = 3;
    bool joinsOnly = false;
    platform::AacSplit split;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--pre-roll" && i + 1 < argc)
            split.preRollFrames = std::atoi(argv[++i]);
        else if (a == "--joins-only")
            joinsOnly = true;
    }
    QTemporaryDir dir;
    const QString recording = dir.filePath("recording.wav");
    if (!benchfixture::writeRecording(recording, seconds))
        return 1;
    const int cpus = platform::usableCpuCount();
    std::printf("%.0f s of stereo audio at %d Hz, %d usable CPUs, pre-roll %d frames\n", seconds, kRate, cpus,
                split.preRollFrames);

    // Ends the program on failure, so callers can measure or time the output without checking a
    // result.
    auto encode = [&](const QString &wav, const QString &to, const platform::AacSplit &how) {
        platform::MediaError error;
        const auto track = platform::encodeAudioAsAac(wav, seconds, &error, nullptr, how);
        if (!track || !platform::writeEncodedAudio(*track, to, &error)) {
            std::fprintf(stderr, "encode failed: %s\n", qPrintable(error.fullDescription));
            std::exit(1);
        }
    };
    // Copied after the arguments are read, so it carries the same pre-roll; with a single encoder
    // there are no joins, which makes it the baseline.
    platform::AacSplit whole = split;
    whole.encoders = 1;
    const qint64 total = qint64(seconds * kRate);
    const std::vector<qint64> joins = joinsFor(total, std::min(cpus, 16), 120);

    // The joins, on the fixture recording and on struck notes that start right on them.
    encode(recording, dir.filePath("whole.m4a"), whole);
    encode(recording, dir.filePath("split.m4a"), split);
    printFigures("recording", measure(recording, dir.filePath("whole.m4a"), dir.filePath("split.m4a"), joins),
                 joins.size());
    const QString struck = dir.filePath("struck.wav");
    // Needs the joins worked out above, since they decide where the notes start. It lasts as long
    // as the first recording, so the same joins apply to both.
    writeStruckRecording(struck, seconds, joins);
    encode(struck, dir.filePath("struck_whole.m4a"), whole);
    encode(struck, dir.filePath("struck_split.m4a"), split);
    printFigures("struck notes on the joins",
                 measure(struck, dir.filePath("struck_whole.m4a"), dir.filePath("struck_split.m4a"), joins),
                 joins.size());
    if (joinsOnly)
        return 0;

    std::vector<double> ours, oursWhole, peer;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        encode(recording, dir.filePath("ours.m4a"), split);
        ours.push_back(timer.nsecsElapsed() / 1e9);
        timer.restart();
        QProcess ffmpeg;
        // Each run writes the same file name, and without -y ffmpeg would ask before replacing it.
        // The time measured includes starting the process.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-y", "-v", "error", "-i", recording, "-c:a", "aac", "-b:a",
                                                "256k", dir.filePath("peer.m4a")});
        ffmpeg.waitForFinished(-1);
        peer.push_back(timer.nsecsElapsed() / 1e9);
        timer.restart();
        encode(recording, dir.filePath("ours_whole.m4a"), whole);
        oursWhole.push_back(timer.nsecsElapsed() / 1e9);
        std::printf("run %d: ours %.2f s, ours whole %.2f s, ffmpeg %.2f s\n", r + 1, ours.back(),
                    oursWhole.back(), peer.back());
    }
    // The last figure divides the two medians instead of taking a median of per-run ratios; below
    // 1 means the split encode was faster than ffmpeg.
    std::printf("median: ours %.2f s, ours whole %.2f s, ffmpeg %.2f s; ours/ffmpeg %.3f\n", median(ours),
                median(oursWhole), median(peer), median(ours) / median(peer));
    return 0;
}
