#include "model/VideoEditorViewModel.h"

#include "project/ProjectRestore.h"

#include <vector>

void VideoEditorViewModel::updateFillColor(const QColor &color) {
    // One colour for the frames to come and for every frame there is; the change of fillColor has
    // already notified the views, and the fill colour is not worth an autosave on its own.
    m_frameManager->setDefaultFillColor(color);
    m_frameManager->setFillColorForAllFrames(color);
}

void VideoEditorViewModel::recalculatePlacementsForFormat() {
    // Each page's rectangle on the new canvas, computed once: it depends on the page alone.
    std::vector<Placement> placements;
    placements.reserve(size_t(m_images.size()));
    for (const ImageItem &item : m_images)
        placements.push_back(computePlacement(item.image));
    const auto placementOf = [&](std::optional<qint64> index) -> const Placement * {
        if (!index || *index < 0 || *index >= qint64(placements.size()))
            return nullptr;
        return &placements[size_t(*index)];
    };

    // The index names the page of the current list that the frame shows (changes of the list
    // renumber the frames). Frames without a page, or with an index past the list, keep their
    // rectangle.
    const qint64 count = m_frameManager->getFrameCount();
    for (qint64 i = 0; i < count; ++i) {
        const FramePtr frame = m_frameManager->getFrame(i);
        if (!frame)
            continue;
        frame->update([&](FrameValues &values) {
            if (const Placement *placement = placementOf(values.assignedImageIndex))
                values.setPlacement(*placement);
        });
    }

    // Page turns still waiting for their recording are placed on the new canvas too: restored
    // later, they would otherwise show the old format's rectangles, and saves meanwhile would
    // write them beside the new format.
    if (m_pendingRestore)
        for (FrameJSON &frame : m_pendingRestore->saved.frames)
            if (const Placement *placement = placementOf(frame.imageIndex)) {
                frame.x = placement->x;
                frame.y = placement->y;
                frame.w = placement->width;
                frame.h = placement->height;
            }

    // A recording keeps the rectangle of its current page for the frames still to come: place it
    // on the new canvas too, or they would be placed for the old one.
    if (m_currentAssignmentPlacement) {
        if (const Placement *placement = placementOf(m_currentAssignmentIndex))
            m_currentAssignmentPlacement = *placement;
        else
            m_currentAssignmentPlacement.reset(); // computed afresh at each assignment
    }

    emit objectWillChange();
    scheduleAutoSave();
}
