#pragma once

#include "panels/ThumbnailCache.h"

#include <QList>
#include <QRectF>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <map>
#include <optional>

class VideoEditorViewModel;
class ImageThumbnailView;
class QScrollBar;
class QMimeData;

// The column of page rows inside the sidebar's scroll area: one ImageThumbnailView per page, in
// list order, padded 20 on every side, rows (W − 40) × zoom wide and 20 × zoom apart. Rows are
// keyed by the page's id, so a reorder, an insertion or a deletion moves or removes single rows
// and each row keeps its cached thumbnail.
//
// Every row is a drag source for reordering (refused while the audio plays) and a drop target for
// text drags: entering a row moves the dragged page into its place (ImageDropDelegate).
class ImageListView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kPadding = 20;

    explicit ImageListView(VideoEditorViewModel &viewModel, QWidget *parent = nullptr);

    double thumbnailScale() const { return m_thumbnailScale; }
    void setThumbnailScale(double scale);

    // Brings the rows in line with the pages and the selection of the state object.
    void sync();

    // The page whose row is being dragged; it stays after a drag that ends outside the rows.
    const std::optional<QUuid> &draggedItem() const { return m_draggedItem; }

    // The row of the page at an index (null outside the list) and its rectangle in this widget.
    ImageThumbnailView *rowAt(qsizetype index) const;
    QRectF rowRect(qsizetype index) const;
    qsizetype rowCount() const { return m_slots.size(); }
    // Width given to every row, and the gap between rows, at the current width and zoom.
    double rowWidth() const;
    double rowSpacing() const { return kPadding * m_thumbnailScale; }

    // A drag on a row: refused while playing; otherwise the row's page becomes the dragged page
    // and the drag carries its id as text.
    void startRowDrag(ImageThumbnailView &row);

    const ThumbnailCache &thumbnailCache() const { return m_thumbnails; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Slot {
        ImageThumbnailView *row = nullptr;
        QRectF rect; // the row's own rectangle, without its shadow margin
    };
    using RowKey = std::pair<QUuid, int>; // the id, and which occurrence of it

    // Positions the rows; moves that come from a reorder are animated.
    void relayout(bool animate);
    double contentHeight(double width) const;
    // Index of the row whose band (the full width, from its top to its bottom) holds the point.
    std::optional<qsizetype> rowIndexAt(QPointF position) const;
    static bool isReorderDrag(const QMimeData *mime);
    bool carriesDraggedPage(const QMimeData *mime) const;
    // The pointer of a reorder drag at its position: entering a row moves the dragged page there.
    // False between rows and in the padding.
    bool enterRowAt(QPointF position);
    // A drag near the top or bottom of the visible part scrolls the list, so that a page can be
    // taken past the rows on screen.
    void followDragNearEdges(QPointF position);
    double autoScrollSpeed() const;
    void autoScrollStep();
    QScrollBar *scrollBar() const;
    void updateDimming();

    VideoEditorViewModel &m_viewModel;
    double m_thumbnailScale = 1.0;
    ThumbnailCache m_thumbnails;
    std::map<RowKey, ImageThumbnailView *> m_rows;
    QList<Slot> m_slots;
    qsizetype m_laidOutRowCount = 0;
    std::optional<QUuid> m_draggedItem;
    // The row the pointer of the current drag is over, so that moving within it enters it once.
    std::optional<QUuid> m_dragTargetRow;
    bool m_dragCarriesDraggedPage = false;
    QTimer m_autoScroll;
    QPointF m_dragViewportPosition;
};
