#pragma once

#include "model/FrameData.h"

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <functional>
#include <optional>
#include <vector>

// The timeline's rate, whatever the rate of the exported movie.
inline constexpr int kTimelineFPS = 30;

// The frame timeline: one frame per 1/30 s of the processed audio, from time 0 on. It only grows
// at its end or is emptied as a whole, so a frame index stays valid until clear(). The timeline is
// shared between the main thread and background work (audio load, reload), and guarded by one
// re-entrant lock that its operations and every frame access take inside: callers take none. The
// export does not read it: it reads a TimelineCopy taken on the main thread when it is confirmed.
class Frames {
public:
    Frames();

    // Grows to at least ceil(duration × fps) frames; never shrinks. A product that is not a finite,
    // positive, sane number changes nothing.
    void ensureFrameCount(double duration, int fps = kTimelineFPS);
    qint64 getFrameCount() const;
    FramePtr getFrame(qint64 at) const; // null outside 0 ..< count
    void clear();
    void setFillColorForAllFrames(const QColor &color);
    // Changes every frame under one hold of the lock, so that no reader sees some frames changed
    // and others not (a renumbering of the pages, for one).
    void updateAllFrames(const std::function<void(FrameValues &)> &change);

    QColor defaultFillColor() const;
    void setDefaultFillColor(const QColor &color);

    // Copies of all frames' values taken under one hold of the lock: a consistent picture of the
    // whole timeline (saving reads through this, for one).
    std::vector<FrameValues> snapshot() const;
    // Calls look(values) for every frame in order, all under one hold of the lock: the values are
    // read in place, and must not be kept by reference (see TimelineCopy for a copy that lasts: the
    // export's, taken through this).
    void visitAllFrames(const std::function<void(const FrameValues &)> &look) const;

    // Draws one frame: its fill colour over the whole area, then its page stretched into its
    // rectangle. Draws into *canvas when given, else into a new transparent image of the size.
    // None when there is no frame at the index.
    std::optional<QImage> renderFrame(qint64 at, QImage *canvas = nullptr, QSizeF size = QSizeF(1920, 1080)) const;

    // The most frames a timeline may hold: a day at 30 frames a second.
    static constexpr qint64 kMaxFrameCount = 24LL * 3600 * kTimelineFPS;

private:
    static void renderFrameContent(QImage &target, const FrameValues &frame, QSizeF size);

    FrameData::Lock m_lock;
    std::vector<FramePtr> m_frames;
    QColor m_defaultFillColor = QColor(Qt::white);
};
