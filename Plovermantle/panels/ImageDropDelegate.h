#pragma once

#include <QUuid>
#include <optional>

class VideoEditorViewModel;

// The drop target of one page row during a reorder. The list makes one for the row under the
// pointer. Entering a row moves the dragged page into that row's place at once, so the list
// already has its new order when the button is released; the drop only ends the gesture.
class ImageDropDelegate {
public:
    ImageDropDelegate(QUuid item, VideoEditorViewModel &viewModel, std::optional<QUuid> &draggedItem)
        : m_item(item)
        , m_viewModel(viewModel)
        , m_draggedItem(draggedItem) {}

    // Moves the dragged page to this row's index and asks for the autosave; true when it moved.
    // Nothing happens without a dragged page, over the dragged row itself, or when either page is
    // no longer in the list.
    bool dropEntered();
    // Ends the drag: no page is dragged any more. The drop is always accepted.
    bool performDrop();

private:
    QUuid m_item;
    VideoEditorViewModel &m_viewModel;
    std::optional<QUuid> &m_draggedItem;
};
