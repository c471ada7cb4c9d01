#include "model/VideoEditorViewModel.h"

namespace {
// Two frames draw the same picture when the fields drawn are the same; the page is compared by
// identity, pages never change once made.
bool drawsAlike(const FrameValues &a, const FrameValues &b) {
    return a.bgImage == b.bgImage && a.bgColor == b.bgColor && a.placement() == b.placement();
}
} // namespace

std::optional<QImage> VideoEditorViewModel::renderCurrentFrame() {
    const qint64 index = frameIndexForTime(m_currentTime);
    const FramePtr frame = m_duration > 0 ? m_frameManager->getFrame(index) : nullptr;
    if (!frame) {
        m_previewPicture.reset(); // nothing worth keeping a page alive for
        return std::nullopt;
    }
    // Taken before drawing: should the frame change meanwhile, the next call sees a difference and
    // draws again.
    const FrameValues values = frame->values();
    const QSizeF size = videoSize();

    // The preview asks on every change of the editor; while the frame under the playhead draws
    // alike, the picture drawn last time is the answer (a shared copy, no pixels are copied).
    if (m_previewPicture && m_previewPicture->size == size && drawsAlike(m_previewPicture->frame, values))
        return m_previewPicture->image;

    std::optional<QImage> drawn = m_frameManager->renderFrame(index, nullptr, size);
    if (!drawn) {
        m_previewPicture.reset();
        return std::nullopt;
    }
    m_previewPicture = PreviewPicture{values, size, *drawn};
    return drawn;
}

std::optional<QColor> VideoEditorViewModel::colorForFrame(qint64 frameIndex) const {
    const FramePtr frame = m_frameManager->getFrame(frameIndex);
    if (!frame)
        return std::nullopt;
    const std::optional<qint64> index = frame->assignedImageIndex();
    if (!index || *index < 0)
        return std::nullopt;
    // The index is not checked against the page list: one past it (a project file gives one, and so
    // does an emptied list, whose frames keep their numbers for the pages imported next) still has
    // its colour.
    QColor color = m_pageColors[size_t(*index % qint64(m_pageColors.size()))];
    color.setAlphaF(color.alphaF() * 0.9f);
    return color;
}
