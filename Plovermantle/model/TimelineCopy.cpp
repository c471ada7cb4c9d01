/*
 * Run-length encodes the timeline as its frames are visited in order, then finds a frame's values
 * by binary search over the run starts.
 */
#include "model/TimelineCopy.h"

#include "model/Frames.h"

#include <algorithm>

TimelineCopy::TimelineCopy(const Frames &frames) {
    frames.visitAllFrames([this](const FrameValues &values) { append(values); });
    m_runStarts.shrink_to_fit();
    m_values.shrink_to_fit();
}

void TimelineCopy::append(const FrameValues &values) {
    if (m_values.empty() || !(m_values.back() == values)) {
        m_runStarts.push_back(m_frameCount);
        m_values.push_back(values);
    }
    ++m_frameCount;
}

const FrameValues *TimelineCopy::frame(qint64 at) const {
    if (at < 0 || at >= m_frameCount)
        return nullptr;
    // The run whose start is the last at or before `at`.
    const auto after = std::upper_bound(m_runStarts.begin(), m_runStarts.end(), at);
    // With runs starting at 0, 90 and 150, frame 100 finds 150 at position 2 and so reads run 1.
    // The first start is 0, so the subtraction cannot go below zero.
    return &m_values[size_t(after - m_runStarts.begin() - 1)];
}

size_t TimelineCopy::bytesHeld() const {
    return sizeof(*this) + m_runStarts.capacity() * sizeof(qint64) +
           m_values.capacity() * sizeof(FrameValues);
}
