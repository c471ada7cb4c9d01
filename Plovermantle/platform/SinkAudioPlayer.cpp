/*
 * Streams a sound file through libsndfile into a QAudioSink and derives the playhead from what the
 * sink has played, or from a clock where no device works. While a device plays, the sink pulls
 * from SampleFeed, which seeks, reads, interpolates to the sink's rate and passes the frames to
 * convertFrames for channel mapping and sample type. The playhead is m_base plus the time since
 * the last start, so m_base has to be settled before the output starts again. The output is chosen
 * once, on the first play; a later fall back to the clock lasts for the player's life.
 */
#include "platform/SinkAudioPlayer.h"

#include "platform/Log.h"
#include "platform/SndfileReason.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sndfile.h>
#include <vector>

namespace platform {

// An open file and its header, shared by the player and its feed. The shared ownership matters
// because the sink, and the feed it owns, can be deleted after the player is gone.
struct SoundFile {
    struct Close {
        void operator()(SNDFILE *file) const { sf_close(file); }
    };
    std::unique_ptr<SNDFILE, Close> handle;
    // Zeroed, as sf_open requires of the format field when a file is opened for reading.
    SF_INFO info{};
};

// Pulls samples from the file for the sink, at the sink's rate (linear interpolation when it
// differs from the file's) and in its sample format. Lives on the main thread with the sink.
class SampleFeed : public QIODevice {
public:
    SampleFeed(std::shared_ptr<SoundFile> file, QAudioFormat format, QObject *parent)
        : QIODevice(parent)
        , m_file(std::move(file))
        , m_format(format)
        , m_step(double(m_file->info.samplerate) / double(format.sampleRate())) {}

    void seekTo(double seconds) {
        const double frame = seconds * double(m_file->info.samplerate);
        // A fractional frame is kept for the interpolation. A time past the end lands on the frame
        // count, where readData gives nothing; NaN and infinities go to the start, since clamp
        // would let NaN through.
        m_position = std::isfinite(frame) ? std::clamp(frame, 0.0, double(m_file->info.frames)) : 0.0;
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        constexpr qint64 kMaxChunkFrames = 16384;
        const int bytesPerFrame = m_format.bytesPerFrame();
        const qint64 total = m_file->info.frames;
        const int channels = m_file->info.channels;
        // Whole frames only: 1003 bytes at 4 bytes per frame make 250 frames. The cap bounds both
        // buffers however much is asked for, and the sink comes back for the rest.
        const qint64 wanted = bytesPerFrame > 0 ? std::min(maxSize / bytesPerFrame, kMaxChunkFrames) : 0;
        if (wanted <= 0 || m_position >= double(total))
            return 0;

        const double start = m_position;
        // The position is below total here, so at least one source frame is left to read.
        const sf_count_t first = sf_count_t(std::floor(start));
        // One source frame past the last one interpolated from.
        const sf_count_t needed = std::min<sf_count_t>(
            sf_count_t(std::floor(start + double(wanted - 1) * m_step)) - first + 2, total - first);
        // Example: start 10.5, step 0.91875 (44100 to 48000 Hz), 4 frames wanted. The last one
        // falls at 13.256, so frames 10 to 14 are needed: 13 - 10 + 2 = 5.
        m_read.resize(size_t(needed) * size_t(channels));
        sf_count_t got = 0;
        if (sf_seek(m_file->handle.get(), first, SEEK_SET) >= 0)
            got = sf_readf_float(m_file->handle.get(), m_read.data(), needed);
        if (got <= 0) {
            // A failed or empty read counts as the end of the file: later calls return at the
            // check above until seekTo moves the position back.
            m_position = double(total);
            return 0;
        }

        m_mixed.resize(size_t(wanted) * size_t(channels));
        qint64 made = 0;
        for (; made < wanted; ++made) {
            // Computed from start each time instead of adding up the step, so rounding errors
            // don't build up within a chunk. The result is relative to first, which is index 0 of
            // m_read.
            const double relative = start + double(made) * m_step - double(first);
            const sf_count_t i0 = sf_count_t(relative);
            if (i0 >= got)
                break;
            // The last frame read has no right neighbour and is interpolated with itself, so its
            // value is held.
            const sf_count_t i1 = std::min(i0 + 1, got - 1);
            const float fraction = float(relative - double(i0));
            for (int c = 0; c < channels; ++c) {
                const float a = m_read[size_t(i0 * channels + c)];
                const float b = m_read[size_t(i1 * channels + c)];
                m_mixed[size_t(made * channels + c)] = a + (b - a) * fraction;
            }
        }
        if (made == 0) {
            m_position = double(total);
            return 0;
        }
        // Advances by the frames really made, which are fewer than wanted when the source ran out.
        m_position = start + double(made) * m_step;
        convertFrames(m_mixed.data(), made, channels, m_format, data);
        return made * bytesPerFrame;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<SoundFile> m_file;
    QAudioFormat m_format;
    double m_step;           // source frames per sink frame
    double m_position = 0.0; // in source frames
    std::vector<float> m_read;
    std::vector<float> m_mixed;
};

namespace {

// Copied bytewise because dst is a plain char buffer with no promised alignment for T.
template <typename T> void store(char *dst, T value) {
    std::memcpy(dst, &value, sizeof value);
}

// Tries the file's own rate and channel count first, so that neither resampling nor channel
// mapping is needed. The device's preferred format is the last resort, and then SampleFeed and
// convertFrames bridge the difference.
QAudioFormat chooseFormat(const QAudioDevice &device, int sampleRate, int channels) {
    for (const auto type : {QAudioFormat::Float, QAudioFormat::Int16, QAudioFormat::Int32}) {
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(type);
        if (device.isFormatSupported(format))
            return format;
    }
    return device.preferredFormat();
}

} // namespace

void convertFrames(const float *src, qsizetype frames, int srcChannels, const QAudioFormat &format,
                   char *dst) {
    const int outChannels = format.channelCount();
    const int bytesPerSample = format.bytesPerSample();
    for (qsizetype f = 0; f < frames; ++f) {
        const float *in = src + f * srcChannels;
        for (int c = 0; c < outChannels; ++c) {
            float v = 0.0f;
            if (outChannels == 1) {
                for (int s = 0; s < srcChannels; ++s)
                    v += in[s];
                v /= float(std::max(srcChannels, 1));
            } else if (srcChannels == 1) {
                v = in[0];
            } else if (c < srcChannels) {
                v = in[c];
            }
            // Must come before the clamp, which passes NaN on to the rounding below, where the
            // result would be unspecified.
            if (!std::isfinite(v))
                v = 0.0f;
            // Double, because a float can't hold 2147483647: it would round up to 2147483648 and
            // overflow qint32.
            const double clipped = std::clamp(double(v), -1.0, 1.0);
            char *out = dst + (f * outChannels + c) * bytesPerSample;
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8:
                // Unsigned samples are silent at 128: -1 becomes 1, 0 becomes 128 and 1 becomes
                // 255.
                store(out, quint8(std::lround(clipped * 127.0 + 128.0)));
                break;
            case QAudioFormat::Int16:
                store(out, qint16(std::lround(clipped * 32767.0)));
                break;
            case QAudioFormat::Int32:
                store(out, qint32(std::llround(clipped * 2147483647.0)));
                break;
            case QAudioFormat::Float:
                store(out, float(clipped));
                break;
            default:
                std::memset(out, 0, size_t(bytesPerSample));
                break;
            }
        }
    }
}

void SinkAudioPlayer::LaterDelete::operator()(QObject *object) const {
    // The sink belongs to the main thread; the last owner of a player may be elsewhere.
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        object->deleteLater();
}

SinkAudioPlayer::SinkAudioPlayer(std::shared_ptr<SoundFile> file, ClockAudioPlayer::Clock clock)
    : m_file(std::move(file))
    , m_clock(std::move(clock)) {
    if (m_file->info.samplerate > 0)
        m_duration = double(m_file->info.frames) / double(m_file->info.samplerate);
}

SinkAudioPlayer::~SinkAudioPlayer() {
    // The state handler captures this, while LaterDelete may leave the sink alive for a while
    // after the player.
    if (m_sink)
        QObject::disconnect(m_sink.get(), nullptr, nullptr, nullptr);
}

double SinkAudioPlayer::clampTime(double seconds) const {
    if (!std::isfinite(seconds))
        return 0.0;
    return std::clamp(seconds, 0.0, m_duration);
}

double SinkAudioPlayer::elapsed() const {
    // The sink counts from its last start, not from the start of the file, hence the m_base added
    // by currentTime.
    if (m_output == Output::device)
        return double(m_sink->processedUSecs()) / 1e6;
    return m_clock() - m_clockStart;
}

double SinkAudioPlayer::currentTime() const {
    return m_playing ? clampTime(m_base + elapsed()) : m_base;
}

void SinkAudioPlayer::setCurrentTime(double seconds) {
    if (!m_playing) {
        m_base = clampTime(seconds);
        return;
    }
    // Stopped before m_base is set: the state handler can add played time to m_base, and the new
    // position has to win.
    stopOutput();
    m_base = clampTime(seconds);
    startOutput();
}

void SinkAudioPlayer::play() {
    if (m_playing)
        return;
    if (m_output == Output::undecided)
        chooseOutput();
    m_playing = true;
    startOutput();
}

void SinkAudioPlayer::pause() {
    if (!m_playing)
        return;
    // Read while m_playing is still true and before the sink stops: base 12 s with 3.5 s played
    // pauses at 15.5 s.
    m_base = currentTime();
    stopOutput();
    m_playing = false;
}

void SinkAudioPlayer::chooseOutput() {
    // Set first, so that each early return below leaves the clock as the output.
    m_output = Output::clock;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        logLine(QStringLiteral("[Audio] Nincs hangkimenet, a lejátszás az órát követi"));
        return;
    }
    const QAudioFormat format = chooseFormat(device, m_file->info.samplerate, m_file->info.channels);
    if (!format.isValid() || format.bytesPerFrame() <= 0) {
        logLine(QStringLiteral("[Audio] A hangkimenet nem fogadja a formátumot, a lejátszás az órát követi"));
        return;
    }
    m_sink.reset(new QAudioSink(device, format));
    m_feed = new SampleFeed(m_file, format, m_sink.get());
    // Unbuffered: after a seek the sink must not get samples read ahead from the old position.
    m_feed->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // A device that fails while playing (unplugged, server gone) hands the position to the clock
    // from where the sound stopped, so the playhead keeps running.
    QObject::connect(m_sink.get(), &QAudioSink::stateChanged, m_sink.get(), [this](QAudio::State state) {
        const QAudio::Error error = m_sink->error();
        // Only a stop caused by an error passes. The stops made by pause and seek, and an idle
        // sink at the end of the file, are not failures.
        if (!m_playing || m_output != Output::device || state != QAudio::StoppedState ||
            (error != QAudio::OpenError && error != QAudio::IOError && error != QAudio::FatalError))
            return;
        logLine(QStringLiteral("[Audio] A hangkimenet leállt, a lejátszás az órát követi"));
        // The played time is folded into m_base before the clock takes over: base 20 s with 1.5 s
        // played continues from 21.5 s.
        m_base = clampTime(m_base + double(m_sink->processedUSecs()) / 1e6);
        m_output = Output::clock;
        m_clockStart = m_clock();
    });
    m_output = Output::device;
}

void SinkAudioPlayer::startOutput() {
    if (m_output == Output::device) {
        // Positioned before the start, since the sink may pull samples as soon as it is started.
        m_feed->seekTo(m_base);
        m_sink->start(m_feed);
        if (m_sink->error() != QAudio::OpenError && m_sink->error() != QAudio::FatalError)
            return;
        logLine(QStringLiteral("[Audio] A hangkimenet nem indult, a lejátszás az órát követi"));
        m_output = Output::clock;
    }
    // Reached with the clock as output, chosen earlier or just now after a failed start; m_base is
    // unchanged, so playback runs on from the same position.
    m_clockStart = m_clock();
}

void SinkAudioPlayer::stopOutput() {
    if (m_output == Output::device)
        m_sink->stop();
}

namespace {
std::shared_ptr<SoundFile> openSoundFile(const QString &path, QString *error) {
    auto file = std::make_shared<SoundFile>();
    file->handle.reset(sf_open(QFile::encodeName(path).constData(), SFM_READ, &file->info));
    if (!file->handle) {
        if (error)
            *error = QStringLiteral("A fájl nem nyitható meg lejátszásra: ") + sndfileReason(nullptr);
        return nullptr;
    }
    // SampleFeed relies on both: a rate of 0 would give a step of 0, and its position would never
    // advance.
    if (file->info.samplerate <= 0 || file->info.channels <= 0) {
        if (error)
            *error = QStringLiteral("A fájlnak nincs mintavételi frekvenciája vagy csatornája.");
        return nullptr;
    }
    return file;
}
} // namespace

std::unique_ptr<QIODevice> openSampleFeed(const QString &path, const QAudioFormat &format, double fromSeconds,
                                          QString *error) {
    // Checked before the feed is built, because its constructor divides by the format's sample
    // rate.
    if (!format.isValid() || format.bytesPerFrame() <= 0) {
        if (error)
            *error = QStringLiteral("A kimeneti formátum érvénytelen.");
        return nullptr;
    }
    std::shared_ptr<SoundFile> file = openSoundFile(path, error);
    if (!file)
        return nullptr;
    auto feed = std::make_unique<SampleFeed>(std::move(file), format, nullptr);
    feed->seekTo(fromSeconds);
    feed->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return feed;
}

AudioPlayerPtr openAudioPlayer(const QString &path, QString *error) {
    std::shared_ptr<SoundFile> file = openSoundFile(path, error);
    if (!file)
        return nullptr;
    return std::make_shared<SinkAudioPlayer>(std::move(file), ClockAudioPlayer::monotonicClock());
}

} // namespace platform
