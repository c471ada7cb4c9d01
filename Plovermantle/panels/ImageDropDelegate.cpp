#include "panels/ImageDropDelegate.h"

#include "model/VideoEditorViewModel.h"

namespace {
qsizetype indexOfPage(const QList<ImageItem> &images, const QUuid &id) {
    for (qsizetype i = 0; i < images.size(); ++i) {
        if (images[i].id == id)
            return i;
    }
    return -1;
}
} // namespace

bool ImageDropDelegate::dropEntered() {
    if (!m_draggedItem || *m_draggedItem == m_item)
        return false;
    const qsizetype from = indexOfPage(m_viewModel.images(), *m_draggedItem);
    const qsizetype to = indexOfPage(m_viewModel.images(), m_item);
    if (from < 0 || to < 0 || from == to)
        return false;
    // The dragged page ends at this row's index; the pages between shift one place towards where
    // it came from. The frames and the selection follow their pages.
    m_viewModel.moveImage(from, to);
    m_viewModel.scheduleAutoSave();
    return true;
}

bool ImageDropDelegate::performDrop() {
    m_draggedItem.reset();
    return true;
}
