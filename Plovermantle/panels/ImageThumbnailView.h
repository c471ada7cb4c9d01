#pragma once

#include "model/ImageItem.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

class VideoEditorViewModel;
class DeleteButton;
class ThumbnailCache;

// One row of the page list: the page on a white card, the frame of the selected page, the orange
// check badge of the multi-selection, the delete button, and a caption with the file name and the
// PDF page number. It shows the inputs the list gives it on each rebuild and acts on the index of
// the latest one: a click selects (and, during a recording, turns the recording to this page at
// the playhead), a Ctrl-click (Command on macOS) toggles the page in the multi-selection.
//
// The widget is larger than the row by the card's shadow: kShadowSide on the left and right and
// kShadowTop above, so the row's own rectangle starts at (kShadowSide, kShadowTop).
class ImageThumbnailView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShadowSide = 10;
    static constexpr int kShadowTop = 5;

    ImageThumbnailView(ImageItem item, qint64 index, VideoEditorViewModel &viewModel, double maxWidth = 600,
                       bool isSelected = false, bool isMultiSelected = false, QWidget *parent = nullptr);

    // The inputs of a rebuild; the row repaints only when something it shows changed.
    void setInputs(ImageItem item, qint64 index, double maxWidth, bool isSelected, bool isMultiSelected);
    // Half opacity while the row is being dragged for reordering.
    void setDimmed(bool dimmed);

    const ImageItem &item() const { return m_item; }
    qint64 index() const { return m_index; }
    double maxWidth() const { return m_maxWidth; }
    bool isSelected() const { return m_isSelected; }
    bool isMultiSelected() const { return m_isMultiSelected; }
    bool isDimmed() const { return m_dimmed; }

    // The card (the click area) in widget coordinates.
    QRectF cardRect() const;
    // Height of a row of the given width: the card, the gap and the caption.
    static double rowHeight(const ImageItem &item, double maxWidth);
    static double cardHeight(const ImageItem &item, double maxWidth);

    // Where the row gets its scaled page from; the list shares one cache among its rows. A row
    // without one keeps its own.
    void setThumbnailCache(ThumbnailCache *cache) { m_cache = cache; }

    // Called when the pointer, pressed on this row, has moved far enough to start a drag.
    void setDragStarter(std::function<void(ImageThumbnailView &)> starter) {
        m_dragStarter = std::move(starter);
    }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void click(Qt::KeyboardModifiers modifiers);
    void deletePage();
    void updateSize();
    void placeDeleteButton();
    ThumbnailCache &cache();

    VideoEditorViewModel &m_viewModel;
    ImageItem m_item;
    qint64 m_index = 0;
    double m_maxWidth = 600;
    bool m_isSelected = false;
    bool m_isMultiSelected = false;
    bool m_dimmed = false;
    DeleteButton *m_deleteButton = nullptr;

    std::function<void(ImageThumbnailView &)> m_dragStarter;
    std::optional<QPoint> m_pressPosition;
    bool m_pressMoved = false;

    ThumbnailCache *m_cache = nullptr;
    std::unique_ptr<ThumbnailCache> m_ownCache;
};
