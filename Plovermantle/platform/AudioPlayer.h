#pragma once

#include <QString>
#include <functional>
#include <memory>

// The player of the processed audio. The editor uses five things of it: its duration, its position
// (read and set), play and pause. Setting the position of a playing player continues from there;
// at the end of the audio the position stays at the duration.
namespace platform {

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
};

using AudioPlayerPtr = std::shared_ptr<AudioPlayer>;

// Opens a file in a player, or gives none and an error description. May be called from a
// background thread; the player is then used on the main thread only.
using AudioPlayerFactory = std::function<AudioPlayerPtr(const QString &path, QString *error)>;

} // namespace platform
