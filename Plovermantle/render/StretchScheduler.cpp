#include "render/StretchScheduler.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/MovieWriter.h"
#include "platform/StretchEncoder.h"
#include "platform/SystemResources.h"
#include "render/PicturePainter.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using platform::MediaError;
using platform::StretchEncoder;
using platform::VideoPacket;

namespace {

constexpr size_t kKeptStills = 32; // encoded still stretches kept for copies, the most recently used
// What an encoder's own pictures hold beside the encoder: the composed BGRA picture, its YUV
// conversion and the few pages it keeps scaled (measured: some 30 MiB at 1920×1080).
constexpr qint64 kPictureBytesPerPixel = 14;

MediaError schedulerError(const QString &what) {
    return MediaError::make(QStringLiteral("MovieWriter"), -1, what);
}

// The packets of a still stretch, for the other stretches of the same recipe and length. Times
// count from the stretch's first frame.
struct EncodedStill {
    FrameRecipe recipe; // holds its page, so the key cannot come to name another
    qint64 frameCount = 0;
    bool ready = false;
    bool usable = true; // every frame made it in
    qint64 lastUse = 0;
    std::vector<VideoPacket> packets;
};

struct Stretch {
    qint64 first = 0;
    qint64 count = 0;
    bool encoded = false;             // every packet made, or a copy to take
    std::vector<VideoPacket> packets; // made, not yet in the file
    std::shared_ptr<EncodedStill> copyOf;
    qint64 skipped = 0; // frames left out for want of a picture
};

void logLeftOut(qint64 frame) {
    platform::logLine(QStringLiteral("[Export] ERROR: Failed to create pixel buffer for frame ") +
                      QString::number(frame));
}

// Whether frame f's picture is new: there is one, and it differs from the last picture before it.
struct NewPictures {
    std::optional<FrameRecipe> previous;
    bool next(const std::optional<FrameRecipe> &recipe) {
        if (!recipe)
            return false;
        const bool isNew = !previous || *recipe != *previous;
        if (isNew)
            previous = recipe;
        return isNew;
    }
};

// The place of the stretch's last new picture; -1 when it has no picture at all.
qint64 lastNewPicture(const std::vector<std::optional<FrameRecipe>> &recipes) {
    NewPictures pictures;
    qint64 last = -1;
    for (size_t i = 0; i < recipes.size(); ++i)
        if (pictures.next(recipes[i]))
            last = qint64(i);
    return last;
}

// A frame made ready for the encoder: painted and, when it is a new picture, converted into a slot.
struct Prepared {
    enum class Kind { leftOut, fresh, repeat, failed } kind = Kind::leftOut;
    int slot = 0;
    MediaError failure; // of the conversion
};

// prepare(i, slot) on a thread of its own; on this thread when none can be started.
template <typename Prepare> std::future<Prepared> prepareAhead(const Prepare &prepare, qint64 i, int slot) {
    try {
        return std::async(std::launch::async, prepare, i, slot);
    } catch (const std::system_error &) {
        std::promise<Prepared> now;
        now.set_value(prepare(i, slot));
        return now.get_future();
    }
}

} // namespace

struct StretchScheduler::State {
    Settings settings;
    Recipes recipes;
    std::unique_ptr<platform::MovieWriter> file;
    QByteArray headers;
    int reorderDelay = 0;
    bool globalHeaders = true;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Stretch> stretches;
    size_t nextToTake = 0;
    size_t nextToWrite = 0;
    size_t aheadLimit = 1;
    std::vector<std::shared_ptr<EncodedStill>> stills;
    std::optional<MediaError> error;
    std::atomic<bool> cancel{false};
    std::atomic<int> status{int(Status::unknown)};
    std::atomic<qint64> written{0};
    std::atomic<qint64> skipped{0};
    std::atomic<qint64> encodes{0};
    std::atomic<qint64> repeatsMade{0};
    std::mutex fileMutex; // one thread writes packets at a time
    std::vector<std::thread> workers;
    int encoderCount = 0;

    bool stopped() const { return cancel || status != int(Status::writing); }

    void handOver(StretchHooks::At at, const Stretch &stretch) const {
        if (settings.hooks && settings.hooks->handOver)
            settings.hooks->handOver(at, qint64(&stretch - stretches.data()));
    }

    // Says that the stretch has all it will ever have (mark sets that under the lock), then writes
    // what is ready: a writer that looked at the stretch before leaves it to this call.
    void complete(Stretch &stretch, const std::function<void()> &mark) {
        handOver(StretchHooks::At::encoderCompleting, stretch);
        {
            std::lock_guard guard(mutex);
            mark();
        }
        changed.notify_all();
        handOver(StretchHooks::At::encoderCompleted, stretch);
        writeReadyPackets();
    }

    // Under the lock: an encoder between its look at stopped() and its wait would otherwise miss
    // the wake-up and wait for good.
    void fail(const MediaError &e) {
        {
            std::lock_guard guard(mutex);
            if (!error)
                error = e;
            int expected = int(Status::writing);
            status.compare_exchange_strong(expected, int(Status::failed));
        }
        changed.notify_all();
    }

    // Writes what the stretch next in the movie has made so far, and goes on to the stretches after
    // it once it is complete. A copy waits for the still it copies; packets of later stretches wait.
    //
    // Whether it moves past the stretch is decided in the look that takes its packets: a stretch
    // seen complete there has given all it ever will. What a stretch said complete after that look
    // still has is written by the encoder that says so, whose own call here waits for this one to
    // end; judging the stretch again after writing would pass over what came between.
    void writeReadyPackets() {
        std::lock_guard fileHold(fileMutex);
        for (;;) {
            std::vector<VideoPacket> batch;
            std::shared_ptr<const EncodedStill> copy;
            Stretch *stretch = nullptr;
            bool whole = false;
            qint64 leftOut = 0;
            {
                std::lock_guard guard(mutex);
                if (stopped() || nextToWrite >= stretches.size())
                    return;
                stretch = &stretches[nextToWrite];
                if (stretch->copyOf && !stretch->copyOf->ready)
                    return; // its still's encoder writes it once it is done
                batch = std::exchange(stretch->packets, {});
                copy = std::exchange(stretch->copyOf, nullptr);
                whole = stretch->encoded;
                leftOut = stretch->skipped;
            }
            if (copy) {
                if (!copy->usable) {
                    fail(schedulerError(QStringLiteral("A videókódoló hibát jelzett")));
                    return;
                }
                for (const VideoPacket &packet : copy->packets) {
                    VideoPacket shared = packet.share();
                    if (shared.isNull()) {
                        fail(schedulerError(QStringLiteral("A videókódoló hibát jelzett")));
                        return;
                    }
                    shared.setTimes(packet.pts() + stretch->first, packet.dts() + stretch->first);
                    batch.push_back(std::move(shared));
                }
            }
            for (VideoPacket &packet : batch) {
                if (settings.hooks && settings.hooks->losePacket && settings.hooks->losePacket(packet))
                    continue;
                MediaError failure;
                if (!file->write(std::move(packet), &failure)) {
                    fail(failure);
                    return;
                }
                ++written;
            }
            handOver(StretchHooks::At::writerTook, *stretch);
            if (!whole)
                return;
            {
                std::lock_guard guard(mutex);
                skipped += leftOut;
                ++nextToWrite;
            }
            changed.notify_all();
        }
    }

    // The packets the encoder made, put at the movie's times: each shows the frame it was given for,
    // and is decoded as many frames before the one shown in its decoding place as the encoders
    // reorder, so that the stretches' times continue from one to the next.
    bool timePackets(StretchEncoder &encoder, Stretch &stretch, const std::vector<qint64> &shown,
                     size_t &made, EncodedStill *publish) {
        std::vector<VideoPacket> packets = encoder.takePackets();
        if (packets.empty())
            return true;
        const size_t delay = size_t(reorderDelay);
        for (VideoPacket &packet : packets) {
            const size_t i = made++;
            const qint64 place = packet.pts();
            if (i >= shown.size() || place < 0 || place >= qint64(shown.size())) {
                fail(schedulerError(QStringLiteral("A videókódoló a vártnál több képkockát adott")));
                return false;
            }
            const qint64 pts = shown[size_t(place)];
            const qint64 dts = i >= delay ? shown[i - delay] : shown[0] - qint64(delay - i);
            if (dts > pts) {
                fail(schedulerError(
                    QStringLiteral("A videókódoló a megengedettnél távolabbra rendezte át a képkockákat")));
                return false;
            }
            packet.setTimes(pts, dts);
            if (publish) {
                VideoPacket kept = packet.share();
                if (kept.isNull()) {
                    fail(schedulerError(QStringLiteral("A videókódoló hibát jelzett")));
                    return false;
                }
                kept.setTimes(pts - stretch.first, dts - stretch.first);
                publish->packets.push_back(std::move(kept));
            }
        }
        {
            std::lock_guard guard(mutex);
            for (VideoPacket &packet : packets)
                stretch.packets.push_back(std::move(packet));
        }
        writeReadyPackets();
        return true;
    }

    // Composes, converts and encodes one stretch on this thread, then closes its encoder.
    bool encodeStretch(Stretch &stretch, const std::vector<std::optional<FrameRecipe>> &recipes,
                       PicturePainter &painter, EncodedStill *publish) {
        ++encodes;
        MediaError failure;
        std::unique_ptr<StretchEncoder> encoder =
            StretchEncoder::open(settings.size, settings.fps, settings.encoder, globalHeaders, &failure);
        if (!encoder) {
            fail(failure);
            return false;
        }
        if (encoder->headers() != headers || encoder->reorderDelay() != reorderDelay) {
            fail(schedulerError(QStringLiteral("A videókódolók eltérő beállítású folyamot készítettek")));
            return false;
        }
        std::vector<qint64> shown;
        shown.reserve(size_t(stretch.count));
        size_t made = 0;
        qint64 left = 0;
        // From its last new picture on, a stretch shows that picture: once the encoder has had it
        // and a few repeats to refine it, the rest are made without the encoder.
        const qint64 lastNew = lastNewPicture(recipes);
        const qint64 tail = lastNew < 0
                                ? stretch.count
                                : std::min(stretch.count, lastNew + 1 + qint64(settings.refineRepeats));
        qint64 lastSent = -1;
        bool finished = false;
        // A new encoder holds no picture to repeat; a frame left out leaves it the one before.
        painter.forgetPrevious();
        // Each frame is painted and converted on a thread of its own while the encoder works on the
        // frame before, into the slot the encoder is not sending from.
        int nextSlot = encoder->freeSlot();
        auto prepare = [&painter, &encoder, &recipes, size = settings.size](qint64 i, int slot) {
            Prepared prepared;
            const std::optional<FrameRecipe> &recipe = recipes[size_t(i)];
            std::optional<PicturePainter::Painted> painted;
            if (recipe)
                painted = painter.paint(*recipe, size);
            if (!painted)
                return prepared;
            if (painted->identicalToPrevious) {
                prepared.kind = Prepared::Kind::repeat;
                return prepared;
            }
            prepared.slot = slot;
            prepared.kind = encoder->convert(painted->image, slot, &prepared.failure)
                                ? Prepared::Kind::fresh
                                : Prepared::Kind::failed;
            return prepared;
        };
        std::future<Prepared> ahead; // joins before the locals it uses go, however this returns
        for (qint64 i = 0; i < stretch.count; ++i) {
            if (stopped())
                return false;
            const qint64 frame = stretch.first + i;
            if (i == tail && lastSent >= lastNew) {
                qint64 repeats = 0;
                for (qint64 j = i; j < stretch.count; ++j) {
                    if (recipes[size_t(j)]) {
                        shown.push_back(stretch.first + j);
                        ++repeats;
                    } else {
                        logLeftOut(stretch.first + j);
                        ++left;
                    }
                }
                failure = MediaError();
                if (!encoder->finishShowingLast(repeats, &failure)) {
                    fail(failure);
                    return false;
                }
                repeatsMade += encoder->repeatsMade();
                finished = true;
                break;
            }
            const Prepared prepared = ahead.valid() ? ahead.get() : prepare(i, nextSlot);
            if (prepared.kind == Prepared::Kind::fresh)
                nextSlot = 1 - prepared.slot;
            const bool shows =
                prepared.kind == Prepared::Kind::fresh || prepared.kind == Prepared::Kind::repeat;
            const bool nextIsTail = i + 1 == tail && (shows ? i : lastSent) >= lastNew;
            if (i + 1 < stretch.count && !nextIsTail && prepared.kind != Prepared::Kind::failed)
                ahead = prepareAhead(prepare, i + 1, nextSlot);

            bool sent = false;
            failure = MediaError();
            switch (prepared.kind) {
            case Prepared::Kind::failed:
                fail(prepared.failure);
                return false;
            case Prepared::Kind::fresh:
                sent = encoder->encodeConverted(prepared.slot, &failure);
                break;
            case Prepared::Kind::repeat:
                // The first repeat of the stretch's last new picture refines the picture its tail shows.
                sent = i > lastNew && lastSent >= lastNew ? encoder->refineLast(&failure)
                                                          : encoder->encodeRepeat(&failure);
                break;
            case Prepared::Kind::leftOut:
                break;
            }
            if (!sent) {
                if (!failure.localizedDescription.isEmpty()) {
                    fail(failure);
                    return false;
                }
                // No picture for this frame: it is left out, the one before shows on.
                logLeftOut(frame);
                ++left;
                continue;
            }
            lastSent = i;
            shown.push_back(frame);
            if (!timePackets(*encoder, stretch, shown, made, publish))
                return false;
        }
        if (!shown.empty()) {
            if (!finished && !encoder->flush(&failure)) {
                fail(failure);
                return false;
            }
            if (!timePackets(*encoder, stretch, shown, made, publish))
                return false;
            if (made != shown.size()) {
                fail(schedulerError(QStringLiteral("A videókódoló képkockákat veszített el")));
                return false;
            }
        }
        encoder.reset();
        platform::releaseFreedMemory();
        complete(stretch, [&] {
            stretch.skipped = left;
            stretch.encoded = true;
            if (publish) {
                publish->usable = left == 0;
                publish->ready = true;
            }
        });
        return true;
    }

    // The still stretch this one may copy, or a new entry this one's packets will fill.
    std::shared_ptr<EncodedStill> findOrPublishStill(const FrameRecipe &recipe, Stretch &stretch,
                                                     size_t index, bool *found) {
        std::lock_guard guard(mutex);
        for (const auto &still : stills)
            if (still->frameCount == stretch.count && still->recipe == recipe) {
                still->lastUse = qint64(index);
                *found = true;
                return still;
            }
        if (stills.size() >= kKeptStills) {
            // Forget the least recently used still that is done (copies already made hold their own).
            auto oldest = stills.end();
            for (auto it = stills.begin(); it != stills.end(); ++it)
                if ((*it)->ready && (oldest == stills.end() || (*it)->lastUse < (*oldest)->lastUse))
                    oldest = it;
            if (oldest != stills.end())
                stills.erase(oldest);
        }
        auto still = std::make_shared<EncodedStill>();
        still->recipe = recipe;
        still->frameCount = stretch.count;
        still->lastUse = qint64(index);
        stills.push_back(still);
        *found = false;
        return still;
    }

    void work() {
        PicturePainter painter;
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stopped() || nextToTake >= stretches.size() ||
                           nextToTake < nextToWrite + aheadLimit;
                });
                if (stopped() || nextToTake >= stretches.size())
                    break;
                index = nextToTake++;
            }
            Stretch &stretch = stretches[index];
            std::vector<std::optional<FrameRecipe>> recipes;
            recipes.reserve(size_t(stretch.count));
            for (qint64 i = 0; i < stretch.count; ++i)
                recipes.push_back(this->recipes(stretch.first + i));
            const bool still = std::all_of(recipes.begin(), recipes.end(),
                                           [&](const auto &r) { return r && *r == *recipes.front(); });
            std::shared_ptr<EncodedStill> publish;
            if (still) {
                bool found = false;
                std::shared_ptr<EncodedStill> entry =
                    findOrPublishStill(*recipes.front(), stretch, index, &found);
                if (found) {
                    complete(stretch, [&] {
                        stretch.copyOf = std::move(entry);
                        stretch.encoded = true;
                    });
                    continue;
                }
                publish = std::move(entry);
            }
            if (!encodeStretch(stretch, recipes, painter, publish.get())) {
                if (publish) {
                    // Whatever copies it would have had, they cannot come now.
                    std::lock_guard guard(mutex);
                    publish->usable = false;
                    publish->ready = true;
                }
                break;
            }
        }
        changed.notify_all();
    }
};

StretchScheduler::StretchScheduler(std::unique_ptr<State> state)
    : d(std::move(state)) {}

StretchScheduler::~StretchScheduler() {
    if (!d->workers.empty())
        cancelWriting();
    for (std::thread &worker : d->workers)
        worker.join();
}

std::unique_ptr<StretchScheduler> StretchScheduler::create(const QString &path, const Settings &settings,
                                                           Recipes recipes, MediaError *error) {
    MediaError failure;
    auto file = platform::MovieWriter::create(path, settings.size, settings.fps, &failure);
    if (!file) {
        if (error)
            *error = failure;
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->settings = settings;
    state->recipes = std::move(recipes);
    state->file = std::move(file);
    return std::unique_ptr<StretchScheduler>(new StretchScheduler(std::move(state)));
}

int StretchScheduler::encoderCountFor(int cpus, qint64 memoryBudget, QSize size, qint64 stretches) {
    const qint64 each =
        StretchEncoder::memoryEstimate(size) + qint64(size.width()) * size.height() * kPictureBytesPerPixel;
    const qint64 byMemory = each > 0 ? memoryBudget / each : 1;
    return int(std::max<qint64>(1, std::min({qint64(cpus), byMemory, stretches})));
}

bool StretchScheduler::startWriting() {
    if (d->status != int(Status::unknown))
        return false;
    d->status = int(Status::writing);
    // The first encoder tells the stream's parameters, which every stretch's encoder must repeat;
    // it is closed again here, on the thread that opened it.
    d->globalHeaders = d->file->wantsGlobalHeaders();
    MediaError failure;
    {
        std::unique_ptr<StretchEncoder> first = StretchEncoder::open(
            d->settings.size, d->settings.fps, d->settings.encoder, d->globalHeaders, &failure);
        if (!first || !d->file->start(*first, &failure)) {
            d->fail(failure);
            return false;
        }
        d->headers = first->headers();
        d->reorderDelay = first->reorderDelay();
    }
    platform::releaseFreedMemory();

    // A stretch ends where a new picture follows a long still, so that each stretch's still end is
    // made without the encoder; and it is never longer than the encoder's key-frame interval.
    const qint64 total = std::max<qint64>(0, d->settings.frameCount);
    auto cut = [&](qint64 first, qint64 end) {
        Stretch &stretch = d->stretches.emplace_back();
        stretch.first = first;
        stretch.count = end - first;
    };
    NewPictures pictures;
    qint64 start = 0, lastNew = -1;
    for (qint64 frame = 0; frame < total; ++frame) {
        if (d->cancel)
            return false;
        const bool isNew = pictures.next(d->recipes(frame));
        if (frame > start &&
            (frame - start >= kStretchFrames || (isNew && frame - lastNew > d->settings.cutAfterRepeats))) {
            cut(start, frame);
            start = frame;
        }
        if (isNew)
            lastNew = frame;
    }
    if (total > start)
        cut(start, total);
    const int cpus = d->settings.cpus > 0 ? d->settings.cpus : platform::usableCpuCount();
    const int count =
        d->settings.encoder.encoders > 0
            ? d->settings.encoder.encoders
            : encoderCountFor(cpus, d->settings.memoryBudget, d->settings.size, qint64(d->stretches.size()));
    // Stretches encoded ahead of the file wait with their packets: a few for each encoder.
    d->aheadLimit = 4 * size_t(count) + 1;
    for (int i = 0; i < count; ++i) {
        try {
            d->workers.emplace_back([state = d.get()] { state->work(); });
        } catch (const std::system_error &) {
            break; // the encoders running do the rest
        }
    }
    d->encoderCount = int(d->workers.size());
    if (d->workers.empty() && !d->stretches.empty()) {
        d->fail(schedulerError(QStringLiteral("A kódolószál nem indítható el")));
        return false;
    }
    return true;
}

void StretchScheduler::writeAll(const std::function<void(qint64)> &progress,
                                const std::atomic<bool> &cancel) {
    qint64 reported = -1;
    bool done = false;
    while (!done) {
        // The encoders' painting and conversions may split their work over the shared pool, where
        // this very call may hold the only thread.
        platform::waitLendingPoolPlace([&] {
            std::unique_lock lock(d->mutex);
            d->changed.wait_for(lock, std::chrono::milliseconds(20), [&] {
                return d->stopped() || d->nextToWrite >= d->stretches.size() || cancel;
            });
            done = d->stopped() || d->nextToWrite >= d->stretches.size();
        });
        if (cancel) {
            cancelWriting();
            return;
        }
        const qint64 now = framesDone();
        if (now != reported && status() == Status::writing) {
            reported = now;
            if (progress)
                progress(now);
        }
    }
}

void StretchScheduler::finishWriting() {
    platform::waitLendingPoolPlace([&] {
        for (std::thread &worker : d->workers)
            worker.join();
    });
    d->workers.clear();
    if (d->stopped())
        return;
    // Every frame is in the file or was left out for want of a picture (the log names those): a
    // movie short of frames is no movie, whatever lost them.
    const qint64 total = std::max<qint64>(0, d->settings.frameCount);
    if (const qint64 missing = total - framesDone(); missing != 0) {
        d->fail(MediaError::make(
            QStringLiteral("MovieWriter"), -1,
            missing > 0
                ? QStringLiteral("A videóból %1 képkocka hiányzik, ezért nem jött létre fájl.").arg(missing)
                : QStringLiteral("A videóba %1 képkockával több került a vártnál, ezért nem jött létre fájl.")
                      .arg(-missing),
            QStringLiteral("%1 frame written and %2 left out of %3")
                .arg(framesWritten())
                .arg(d->skipped.load())
                .arg(total)));
        return;
    }
    MediaError failure;
    std::lock_guard fileHold(d->fileMutex);
    if (!d->file->finish(&failure)) {
        d->fail(failure);
        return;
    }
    int expected = int(Status::writing);
    d->status.compare_exchange_strong(expected, int(Status::completed));
}

void StretchScheduler::cancelWriting() {
    {
        // Under the lock, as a failure is.
        std::lock_guard guard(d->mutex);
        d->cancel = true;
        int expected = int(Status::writing);
        d->status.compare_exchange_strong(expected, int(Status::cancelled));
    }
    d->changed.notify_all();
}

StretchScheduler::Status StretchScheduler::status() const {
    return Status(d->status.load());
}

std::optional<MediaError> StretchScheduler::error() const {
    std::lock_guard guard(d->mutex);
    return d->error;
}

qint64 StretchScheduler::framesWritten() const {
    return d->written;
}

qint64 StretchScheduler::framesDone() const {
    return d->written + d->skipped;
}

int StretchScheduler::encoderCount() const {
    return d->encoderCount;
}

qint64 StretchScheduler::stretchesEncoded() const {
    return d->encodes;
}

qint64 StretchScheduler::repeatsMade() const {
    return d->repeatsMade;
}

qint64 StretchScheduler::stretchCount() const {
    return qint64(d->stretches.size());
}
