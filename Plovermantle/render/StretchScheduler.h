#pragma once

#include "platform/MediaError.h"
#include "platform/MovieEncoderSettings.h"
#include "platform/StretchEncoder.h"
#include "render/FrameComposer.h"

#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Where a test may hold the scheduler's threads, to put them in an order that timing alone makes
// rare, and lose packets on their way into the file, as a fault would. The editor gives none.
struct StretchHooks {
    enum class At {
        // The writer has written what it took of the stretch next in the file and has not yet
        // moved past it; it holds the file.
        writerTook,
        // An encoder has every packet of a stretch, or a still to copy, and has not yet said so.
        encoderCompleting,
        // It has said so, and has not yet written what is ready.
        encoderCompleted,
    };
    std::function<void(At, qint64 stretch)> handOver;
    // True: the packet is dropped on its way into the file.
    std::function<bool(const platform::VideoPacket &)> losePacket;
};

// Writes the exported movie: cuts it into stretches, renders and encodes them side by side and puts
// their packets into the file in order.
//
// The movie is cut into stretches, each starting with a key frame and referring to nothing outside
// it. Each encoder takes the next stretch not yet taken and does all of its work on its own thread:
// it composes the stretch's pictures from their recipes, converts them and encodes them, so the work
// spreads over every encoder and no queue of pictures waits between threads. A picture made of the
// same layers as the one before it is neither drawn nor converted again. The packets of a stretch
// wait until every stretch before it is in the file; an encoder runs only so far ahead of the file.
//
// Still pages make almost every frame a repeat, and the encoder spends nearly as long on a repeat as
// on a new picture. So a stretch starts where a new picture (a turn, a fade's first frame) follows
// a long still, and is at most as long as the encoder's key-frame interval; the encoder gets the
// stretch's pictures up to its last new one and one repeat that refines it, and the rest of the
// stretch, which shows that picture on, is made of skipped pictures that copy it (see
// platform/H264Repeats.h). A turn costs its new pictures, whatever the length of the page's stay.
//
// A stretch whose every frame shows the same recipe (the same page at the same place on the same
// fill, no fade) encodes exactly as any other of that recipe and length, so it is encoded once and
// the others take a copy of its packets at their own times.
//
// Encoders side by side: one a CPU the process may run on, and no more than a memory budget holds
// (an open encoder and its pictures hold about 140 MiB at 1920×1080). Each encoder is
// opened for its stretch and closed after it, on its own thread, and what it freed goes back to
// the system, so that a long movie holds no more than a short one.
//
// Threads: the encoders run on threads of the scheduler's own, never on the shared pool, so the
// caller (itself a pool job) may wait for them on a machine of one CPU. Each encoder has the next
// picture painted and converted on a short-lived thread beside it while it encodes the one before.
class StretchScheduler {
public:
    // The numbers of the platform's writer status, printed as such in the log.
    enum class Status : int { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    // What output frame j shows; none when the timeline has no frame there (the frame is left out
    // of the movie). Called from every encoder's thread at once.
    using Recipes = std::function<std::optional<FrameRecipe>(qint64 outputFrame)>;

    static constexpr qint64 kStretchFrames = platform::StretchEncoder::kKeyInterval;
    // Measured on a score turning every 1.5 s with a 1 s fade (bench/export): a key frame and a
    // fresh encoder cost less than about ten repeats through the encoder.
    static constexpr int kCutAfterRepeats = 10;
    static constexpr int kRefineRepeats = 1;
    // Four 1080p encoders: with the pages of a long score and the rest of the editor, an export
    // stays under 768 MiB.
    static constexpr qint64 kMemoryBudget = 600LL << 20;

    struct Settings {
        QSize size;
        int fps = 30;
        qint64 frameCount = 0;
        platform::MovieEncoderSettings encoder;
        qint64 memoryBudget = kMemoryBudget; // what the open encoders and their pictures may hold
        int cpus = 0;                        // 0: the CPUs this process may run on
        // A new picture after at least this many repeats starts a stretch of its own.
        int cutAfterRepeats = kCutAfterRepeats;
        // Repeats of a stretch's last new picture the encoder refines it with; the rest of the
        // stretch is made without the encoder.
        int refineRepeats = kRefineRepeats;
        std::shared_ptr<const StretchHooks> hooks;
    };

    // Creates the movie file. None, with the error, when it cannot be made.
    static std::unique_ptr<StretchScheduler> create(const QString &path, const Settings &settings,
                                                    Recipes recipes, platform::MediaError *error);
    ~StretchScheduler();
    StretchScheduler(const StretchScheduler &) = delete;
    StretchScheduler &operator=(const StretchScheduler &) = delete;

    // Writes the file's header and starts the encoders; false (status failed, error set) when it
    // cannot.
    bool startWriting();
    // Returns once every frame is in the file or the writing has stopped (failed, cancelled).
    // Meanwhile calls progress(done) on the calling thread whenever more frames are done (in the
    // file, or left out for want of a frame), and cancels when cancel becomes true.
    void writeAll(const std::function<void(qint64 done)> &progress, const std::atomic<bool> &cancel);
    // Writes the end of the file after writeAll: status completed, or failed with the error. Also
    // failed, the end unwritten, when the frames in the file and those left out are not the movie's
    // frame count.
    void finishWriting();
    // Stops at once: the encoders end, the file is left as it is, status cancelled.
    void cancelWriting();

    Status status() const;
    std::optional<platform::MediaError> error() const;
    qint64 framesWritten() const;    // frames in the file
    qint64 framesDone() const;       // in the file or left out
    int encoderCount() const;        // encoders side by side
    qint64 stretchesEncoded() const; // stretches that went through an encoder (the rest are copies)
    qint64 repeatsMade() const;      // frames made without an encoder, as repeats of the one before
    qint64 stretchCount() const;     // once writing has started

    // Encoders side by side for `cpus` CPUs, the budget and the picture size: at most one a CPU,
    // no more than the budget holds and than there are stretches, at least one.
    static int encoderCountFor(int cpus, qint64 memoryBudget, QSize size, qint64 stretches);

private:
    struct State;
    explicit StretchScheduler(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};
