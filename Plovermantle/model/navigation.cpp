// Page navigation: moves the playhead by recorded pages. A page here is a run, a maximal stretch of
// consecutive frames with the same page index; frames without a page separate runs but belong to
// none. Every jump ends in one seekTo() with a time that lands exactly on its target frame.
#include "model/VideoEditorViewModel.h"

#include <algorithm>

namespace {
std::optional<qint64> pageOfFrame(const Frames &frames, qint64 index) {
    const FramePtr frame = frames.getFrame(index);
    return frame ? frame->assignedImageIndex() : std::nullopt;
}
} // namespace

void VideoEditorViewModel::jumpToNextPage() {
    const Frames &frames = *m_frameManager;
    const qint64 cur = frameIndexForTime(m_currentTime);
    const std::optional<qint64> page = pageOfFrame(frames, cur);
    if (!page)
        return;
    const qint64 count = frames.getFrameCount();
    for (qint64 i = cur + 1; i < count; ++i) {
        const std::optional<qint64> other = pageOfFrame(frames, i);
        if (other && *other != *page) {
            seekTo(timeForFrame(i));
            return;
        }
    }
}

void VideoEditorViewModel::jumpToPreviousPage() {
    const Frames &frames = *m_frameManager;
    const qint64 cur = frameIndexForTime(m_currentTime);
    const std::optional<qint64> page = pageOfFrame(frames, cur);
    if (!page)
        return;

    // The first frame of the run under the playhead.
    qint64 start = cur;
    while (start > 0 && pageOfFrame(frames, start - 1) == page)
        --start;
    if (start < cur) {
        seekTo(timeForFrame(start));
        return;
    }

    // Already there: the first frame of the run before, past gaps and earlier runs of this page.
    qint64 j = start - 1;
    std::optional<qint64> previous;
    for (; j >= 0; --j) {
        previous = pageOfFrame(frames, j);
        if (previous && *previous != *page)
            break;
    }
    if (j < 0)
        return;
    qint64 target = j;
    while (target > 0 && pageOfFrame(frames, target - 1) == previous)
        --target;
    seekTo(timeForFrame(target));
}

void VideoEditorViewModel::jumpToLastPage() {
    const Frames &frames = *m_frameManager;
    for (qint64 i = frames.getFrameCount() - 1; i >= 0; --i) {
        if (pageOfFrame(frames, i)) {
            seekTo(timeForFrame(i));
            return;
        }
    }
}

void VideoEditorViewModel::jumpToStart() {
    seekTo(0.0);
}

void VideoEditorViewModel::jumpBack3Seconds() {
    seekTo(std::max(0.0, m_currentTime - 3.0));
}
