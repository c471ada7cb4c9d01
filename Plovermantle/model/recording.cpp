// Live recording of page turns: while the audio plays, every frame the playhead passes gets the
// current page (its image, its index in the page list and its rectangle on the canvas). The
// rectangle is computed once per page turn and cached in currentAssignmentPlacement.
//
// The page indices in frames and in currentAssignmentIndex follow their pages through every change
// of the page list (model/pagelist.cpp); one that names no page (a page removed during the
// recording, a number kept by an emptied list, an index past the list in a project file) is still
// checked before each use.
#include "model/VideoEditorViewModel.h"

#include <algorithm>

namespace {
bool isPageIndex(qint64 index, qsizetype pageCount) {
    return index >= 0 && index < pageCount;
}
} // namespace

void VideoEditorViewModel::startRecording() {
    if (!m_audioURL || m_images.isEmpty())
        return;
    if (m_selectedImageIndex && isPageIndex(*m_selectedImageIndex, m_images.size())) {
        m_currentAssignmentIndex = *m_selectedImageIndex;
    } else {
        setSelectedImageIndex(0);
        m_currentAssignmentIndex = 0;
    }
    m_currentAssignmentPlacement = computePlacement(m_images[m_currentAssignmentIndex].image);
    // The first tick starts with the frame under the playhead.
    m_lastAssignedFrameIndex = frameIndexForTime(m_currentTime) - 1;
    setIsRecording(true);
    play();
}

void VideoEditorViewModel::stopRecording() {
    setIsRecording(false);
    pause();
    scheduleAutoSave();
}

void VideoEditorViewModel::updateAssignmentForCurrentTime() {
    const qint64 frame = frameIndexForTime(m_currentTime);
    if (frame < 0 || !isPageIndex(m_currentAssignmentIndex, m_images.size()))
        return;
    if (m_lastAssignedFrameIndex < frame) {
        const PageImagePtr image = m_images[m_currentAssignmentIndex].image;
        // Frames past the end of the timeline are skipped by assignImage; never loop over them.
        const qint64 last = std::min(frame, m_frameManager->getFrameCount() - 1);
        for (qint64 k = std::max<qint64>(m_lastAssignedFrameIndex + 1, 0); k <= last; ++k)
            assignImage(image, k);
        m_lastAssignedFrameIndex = frame;
    }
    setSelectedImageIndex(m_currentAssignmentIndex);
}

void VideoEditorViewModel::updateSelectedImageForCurrentTime() {
    const qint64 frameIndex = std::max<qint64>(0, frameIndexForTime(m_currentTime));
    const FramePtr frame = m_frameManager->getFrame(frameIndex);
    if (!frame)
        return;
    const std::optional<qint64> page = frame->assignedImageIndex();
    if (page && isPageIndex(*page, m_images.size()) && m_selectedImageIndex != page)
        setSelectedImageIndex(page);
}

void VideoEditorViewModel::paintFramesPassedBySeek(qint64 fromFrame, qint64 toFrame) {
    if (!m_isRecording || !isPageIndex(m_currentAssignmentIndex, m_images.size()))
        return;
    const PageImagePtr image = m_images[m_currentAssignmentIndex].image;
    const qint64 first = std::max<qint64>(std::min(fromFrame, toFrame), 0);
    const qint64 last = std::min(std::max(fromFrame, toFrame), m_frameManager->getFrameCount() - 1);
    for (qint64 k = first; k <= last; ++k)
        assignImage(image, k);
    m_lastAssignedFrameIndex = toFrame;
}

void VideoEditorViewModel::nextPageDuringRecording() {
    if (!m_isRecording)
        return;
    turnToPageDuringRecording(std::min<qint64>(m_currentAssignmentIndex + 1, m_images.size() - 1));
}

void VideoEditorViewModel::previousPageDuringRecording() {
    if (!m_isRecording)
        return;
    turnToPageDuringRecording(std::max<qint64>(m_currentAssignmentIndex - 1, 0));
}

void VideoEditorViewModel::turnToPageDuringRecording(qint64 page) {
    if (!isPageIndex(page, m_images.size()) || page == m_currentAssignmentIndex)
        return;
    m_currentAssignmentIndex = page;
    setSelectedImageIndex(page);
    const PageImagePtr image = m_images[page].image;
    m_currentAssignmentPlacement = computePlacement(image);
    // The frames between the last tick and the playhead get the new page on the next tick, since
    // lastAssignedFrameIndex stays where it was.
    assignImage(image, std::max<qint64>(0, frameIndexForTime(m_currentTime)));
}

void VideoEditorViewModel::assignImage(const PageImagePtr &image, qint64 toFrame) {
    const FramePtr frame = m_frameManager->getFrame(toFrame);
    if (!frame)
        return;
    const Placement placement =
        m_currentAssignmentPlacement ? *m_currentAssignmentPlacement : computePlacement(image);
    frame->assignPage(image, placement, m_currentAssignmentIndex);
}

void VideoEditorViewModel::assignImagePublic(const PageImagePtr &image, qint64 toFrame, qint64 imageIndex) {
    m_currentAssignmentIndex = imageIndex;
    m_currentAssignmentPlacement = computePlacement(image);
    assignImage(image, toFrame);
}

void VideoEditorViewModel::assignImageWithIndex(const PageImagePtr &image, qint64 toFrame,
                                                qint64 imageIndex) {
    const FramePtr frame = m_frameManager->getFrame(toFrame);
    if (!frame)
        return;
    frame->assignPage(image, computePlacement(image), imageIndex);
}
