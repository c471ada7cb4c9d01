#pragma once

#include "model/FrameData.h"

#include <QtGlobal>
#include <vector>

class Frames;

// An unchanging copy of the frame timeline, taken under one hold of its lock: what long work (the
// export) reads, so that nothing done to the timeline meanwhile (a new project, a load, a deleted
// page, a recording, a new fill colour) reaches it. Consecutive frames of equal values are kept
// once, as a run; their pages are shared with the timeline, never copied. A score that stays on a
// page for seconds costs a few runs a page, whatever the length of the recording.
//
// Immutable once made: any thread may read it at once.
class TimelineCopy {
public:
    TimelineCopy() = default;
    explicit TimelineCopy(const Frames &frames);

    qint64 frameCount() const { return m_frameCount; }
    // The values of frame `at`; null outside 0 ..< frameCount().
    const FrameValues *frame(qint64 at) const;
    // The page index of frame `at`, none outside the timeline or where it has none.
    std::optional<qint64> assignedImageIndex(qint64 at) const {
        const FrameValues *values = frame(at);
        return values ? values->assignedImageIndex : std::nullopt;
    }

    size_t runCount() const { return m_values.size(); }
    // What the copy holds, in bytes, not counting the shared pages.
    size_t bytesHeld() const;

private:
    void append(const FrameValues &values);

    qint64 m_frameCount = 0;
    std::vector<qint64> m_runStarts; // ascending, the first is 0
    std::vector<FrameValues> m_values;
};
