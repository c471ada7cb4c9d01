#pragma once

#include "platform/AudioPlayer.h"
#include "platform/ClockAudioPlayer.h"

#include <QAudioFormat>
#include <QObject>
#include <memory>

class QAudioSink;
class QIODevice;

namespace platform {

struct SoundFile;
class SampleFeed;

// The player of the processed audio. Its samples stream from the file to the default output
// device through a QAudioSink, and its position is where playback started plus what the sink
// reports as played, so the playhead follows the sound and not a timer of ours. Where there is no
// output device (or it fails to start) the position runs with the monotonic clock instead, so that
// playback and recording behave the same on a silent machine.
//
// It may be opened on any thread; the Qt Multimedia objects are made on the first play, on the
// main thread, where the player is used from then on.
class SinkAudioPlayer : public AudioPlayer {
public:
    SinkAudioPlayer(std::shared_ptr<SoundFile> file, ClockAudioPlayer::Clock clock);
    ~SinkAudioPlayer() override;

    double duration() const override { return m_duration; }
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override { return m_playing; }

    // Whether sound goes to a device (false before the first play and on a silent machine).
    bool usesOutputDevice() const { return m_output == Output::device; }

private:
    enum class Output { undecided, device, clock };
    struct LaterDelete {
        void operator()(QObject *object) const;
    };

    void chooseOutput();
    void startOutput();
    void stopOutput();
    double elapsed() const;
    double clampTime(double seconds) const;

    std::shared_ptr<SoundFile> m_file;
    double m_duration = 0.0;
    ClockAudioPlayer::Clock m_clock;
    Output m_output = Output::undecided;
    bool m_playing = false;
    double m_base = 0.0;       // position at the last start, seek or pause
    double m_clockStart = 0.0; // clock reading at m_base (clock output)
    std::unique_ptr<QAudioSink, LaterDelete> m_sink;
    SampleFeed *m_feed = nullptr; // a child of m_sink
};

// The stream the sink pulls from a WAV file: its samples from the given time on, at the format's
// rate (linearly interpolated when it differs from the file's) and in its sample type. The player
// makes its own; this opens one on its own (tests read it back).
std::unique_ptr<QIODevice> openSampleFeed(const QString &path, const QAudioFormat &format, double fromSeconds,
                                          QString *error);

// Writes frames of interleaved float samples in the sink's format: the channels mapped (a mono
// source goes to every channel, several go to a mono sink as their mean, missing ones are silent)
// and the samples converted and clipped to its sample type. dst holds frames × bytesPerFrame.
void convertFrames(const float *src, qsizetype frames, int srcChannels, const QAudioFormat &format,
                   char *dst);

} // namespace platform
