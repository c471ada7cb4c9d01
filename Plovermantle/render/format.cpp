#include "model/VideoEditorViewModel.h"

#include <vector>

void VideoEditorViewModel::updateFillColor(const QColor &color) {
    // One colour for the frames to come and for every frame there is; the change of fillColor has
    // already notified the views, and the fill colour is not worth an autosave on its own.
    m_frameManager->setDefaultFillColor(color);
    m_frameManager->setFillColorForAllFrames(color);
}

void VideoEditorViewModel::recalculatePlacementsForFormat() {
    // Each page's rectangle on the new canvas, computed once: it depends on the page alone. The
    // index names the page of the current list that the frame shows (changes of the list renumber
    // the frames). Frames without a page, or with an index past the list, keep their rectangle.
    // Page turns still waiting for their recording follow too: restored later, they would
    // otherwise show the old format's rectangles, and saves meanwhile would write them beside the
    // new format.
    std::vector<std::optional<PageChange::Step>> steps;
    steps.reserve(size_t(m_images.size()));
    for (qsizetype p = 0; p < m_images.size(); ++p)
        steps.push_back(PageChange::Step{p, PageChange::Picture::kept, computePlacement(m_images[p].image)});
    const qint64 count = m_images.size();
    followPageChange(PageChange(std::move(steps), count, {}));

    // A recording keeps the rectangle of its current page for the frames still to come: the change
    // placed it on the new canvas; without a page there is none to keep.
    if (m_currentAssignmentPlacement && (m_currentAssignmentIndex < 0 || m_currentAssignmentIndex >= count))
        m_currentAssignmentPlacement.reset(); // computed afresh at each assignment

    emit objectWillChange();
    scheduleAutoSave();
}
