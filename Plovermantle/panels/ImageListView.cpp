#include "panels/ImageListView.h"

#include "model/VideoEditorViewModel.h"
#include "panels/ImageDropDelegate.h"
#include "panels/ImageThumbnailView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

namespace {
constexpr int kMoveAnimationMs = 180;
constexpr int kDragPictureWidth = 160;
// A drag this close to the top or bottom of the visible list scrolls it, faster nearer the edge.
constexpr double kAutoScrollMargin = 48;
constexpr double kAutoScrollMaxStep = 32; // points per step
constexpr int kAutoScrollIntervalMs = 30;
} // namespace

ImageListView::ImageListView(VideoEditorViewModel &viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel) {
    setAcceptDrops(true);
    m_autoScroll.setInterval(kAutoScrollIntervalMs);
    connect(&m_autoScroll, &QTimer::timeout, this, &ImageListView::autoScrollStep);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ImageListView::setThumbnailScale(double scale) {
    if (!std::isfinite(scale))
        return;
    scale = std::clamp(scale, 0.3, 1.0);
    if (scale == m_thumbnailScale)
        return;
    m_thumbnailScale = scale;
    sync();
}

double ImageListView::rowWidth() const {
    return std::max(0.0, (width() - 2 * kPadding) * m_thumbnailScale);
}

ImageThumbnailView *ImageListView::rowAt(qsizetype index) const {
    return index >= 0 && index < m_slots.size() ? m_slots[index].row : nullptr;
}

QRectF ImageListView::rowRect(qsizetype index) const {
    return index >= 0 && index < m_slots.size() ? m_slots[index].rect : QRectF();
}

void ImageListView::sync() {
    const QList<ImageItem> &images = m_viewModel.images();
    const double maxWidth = rowWidth();
    const std::optional<qint64> selected = m_viewModel.selectedImageIndex();
    const std::set<qint64> &multi = m_viewModel.selectedImageIndices();

    QList<ImageThumbnailView *> previousOrder;
    std::map<ImageThumbnailView *, QRectF> previousRects;
    for (const Slot &slot : std::as_const(m_slots)) {
        previousOrder.append(slot.row);
        previousRects[slot.row] = slot.rect;
    }

    std::map<RowKey, ImageThumbnailView *> rows;
    QList<Slot> newSlots;
    std::map<QUuid, int> occurrences;
    bool created = false;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const ImageItem &item = images[i];
        const RowKey key{item.id, occurrences[item.id]++};
        const bool isSelected = selected && *selected == i;
        const bool isMultiSelected = multi.count(i) > 0;
        ImageThumbnailView *row = nullptr;
        if (auto found = m_rows.find(key); found != m_rows.end()) {
            row = found->second;
            m_rows.erase(found);
            row->setInputs(item, i, maxWidth, isSelected, isMultiSelected);
        } else {
            row = new ImageThumbnailView(item, i, m_viewModel, maxWidth, isSelected, isMultiSelected, this);
            row->setThumbnailCache(&m_thumbnails);
            row->setDragStarter([this](ImageThumbnailView &source) { startRowDrag(source); });
            row->show();
            created = true;
        }
        rows.emplace(key, row);
        const auto previous = previousRects.find(row);
        newSlots.append(Slot{row, previous != previousRects.end() ? previous->second : QRectF()});
    }
    // Rows of pages that left the list; deleteLater, since one may be the source of a running drag.
    for (auto &[key, row] : m_rows)
        row->deleteLater();
    m_rows = std::move(rows);

    QList<ImageThumbnailView *> newOrder;
    for (const Slot &slot : std::as_const(newSlots))
        newOrder.append(slot.row);
    const bool reordered = !created && newOrder.size() == previousOrder.size() && newOrder != previousOrder;
    m_slots = std::move(newSlots);
    updateDimming();
    relayout(reordered);
}

double ImageListView::contentHeight(double width) const {
    const QList<ImageItem> &images = m_viewModel.images();
    const double maxWidth = std::max(0.0, (width - 2 * kPadding) * m_thumbnailScale);
    double height = 2 * kPadding;
    for (const ImageItem &item : images)
        height += ImageThumbnailView::rowHeight(item, maxWidth);
    if (images.size() > 1)
        height += rowSpacing() * double(images.size() - 1);
    return height;
}

int ImageListView::heightForWidth(int width) const {
    return int(std::ceil(contentHeight(width)));
}

QSize ImageListView::sizeHint() const {
    return QSize(300, heightForWidth(width() > 0 ? width() : 300));
}

void ImageListView::relayout(bool animate) {
    const double maxWidth = rowWidth();
    double y = kPadding;
    bool resized = false;
    for (Slot &slot : m_slots) {
        const double height = ImageThumbnailView::rowHeight(slot.row->item(), maxWidth);
        // Centred in the padded column.
        const QRectF rect((width() - maxWidth) / 2, y, maxWidth, height);
        y += height + rowSpacing();
        if (rect != slot.rect) {
            slot.rect = rect;
            resized = true;
        }

        const QPoint target(int(std::round(rect.left())) - ImageThumbnailView::kShadowSide,
                            int(std::round(rect.top())) - ImageThumbnailView::kShadowTop);
        QPropertyAnimation *running = nullptr;
        for (auto *animation :
             slot.row->findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (animation->state() == QAbstractAnimation::Running)
                running = animation;
        }
        if (running && running->endValue().toPoint() == target)
            continue;
        if (running)
            running->stop(); // deletes itself
        if (animate && slot.row->pos() != target && isVisible()) {
            auto *animation = new QPropertyAnimation(slot.row, "pos", slot.row);
            animation->setDuration(kMoveAnimationMs);
            animation->setEasingCurve(QEasingCurve::InOutQuad);
            animation->setEndValue(target);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        } else if (slot.row->pos() != target) {
            slot.row->move(target);
        }
    }
    // Only a change of the rows' rectangles or of their number changes the height the scroll area
    // has to give.
    if (resized || m_slots.size() != m_laidOutRowCount)
        updateGeometry();
    m_laidOutRowCount = m_slots.size();
}

void ImageListView::updateDimming() {
    for (const Slot &slot : std::as_const(m_slots))
        slot.row->setDimmed(m_draggedItem && *m_draggedItem == slot.row->item().id);
}

void ImageListView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    sync();
}

std::optional<qsizetype> ImageListView::rowIndexAt(QPointF position) const {
    if (position.x() < 0 || position.x() >= width())
        return std::nullopt;
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        const QRectF &rect = m_slots[i].rect;
        if (position.y() >= rect.top() && position.y() < rect.bottom())
            return i;
    }
    return std::nullopt;
}

void ImageListView::startRowDrag(ImageThumbnailView &row) {
    // Reordering while the audio plays would change the pages under a running recording.
    if (m_viewModel.isPlaying())
        return;
    auto *mime = new QMimeData;
    mime->setText(row.item().id.toString(QUuid::WithoutBraces).toUpper());
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const QRect card = row.cardRect().toAlignedRect();
    if (!card.isEmpty()) {
        QPixmap picture = row.grab(card);
        if (picture.width() > kDragPictureWidth * picture.devicePixelRatio())
            picture = picture.scaledToWidth(int(kDragPictureWidth * picture.devicePixelRatio()),
                                            Qt::SmoothTransformation);
        drag->setPixmap(picture);
    }
    // Dimmed after the picture is taken, so the picture under the pointer is the page at full strength.
    m_draggedItem = row.item().id;
    updateDimming();
    QPointer<ImageListView> self(this);
    drag->exec(Qt::MoveAction);
    if (self) {
        self->m_dragTargetRow.reset();
        self->m_autoScroll.stop();
    }
}

bool ImageListView::carriesDraggedPage(const QMimeData *mime) const {
    // A row drag that ended outside the rows leaves its page as the dragged page; a text dragged
    // in later from elsewhere must not move that page.
    return m_draggedItem && mime && mime->text() == m_draggedItem->toString(QUuid::WithoutBraces).toUpper();
}

bool ImageListView::isReorderDrag(const QMimeData *mime) {
    // Rows take text; files dropped on the list are not taken (only the add button takes files).
    return mime && mime->hasText() && !mime->hasUrls();
}

void ImageListView::dragEnterEvent(QDragEnterEvent *event) {
    if (!isReorderDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    m_dragTargetRow.reset();
    m_dragCarriesDraggedPage = carriesDraggedPage(event->mimeData());
    enterRowAt(event->position());
    followDragNearEdges(event->position());
    // The list takes the drag wherever it comes in (a gap, the padding): a refused entry would keep
    // every later move of this drag from reaching it.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ImageListView::dragMoveEvent(QDragMoveEvent *event) {
    if (!isReorderDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    followDragNearEdges(event->position());
    if (enterRowAt(event->position())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore(); // nothing can be dropped between rows or in the padding
    }
}

bool ImageListView::enterRowAt(QPointF position) {
    const std::optional<qsizetype> index = rowIndexAt(position);
    if (!index) {
        m_dragTargetRow.reset();
        return false;
    }
    const QUuid rowId = m_slots[*index].row->item().id;
    if (m_dragTargetRow == rowId)
        return true;
    m_dragTargetRow = rowId;
    if (m_dragCarriesDraggedPage && ImageDropDelegate(rowId, m_viewModel, m_draggedItem).dropEntered()) {
        // Lay out at once: the next pointer move must see the rows where they now are.
        sync();
    }
    return true;
}

void ImageListView::dragLeaveEvent(QDragLeaveEvent *event) {
    m_dragTargetRow.reset();
    m_autoScroll.stop();
    event->accept();
}

void ImageListView::dropEvent(QDropEvent *event) {
    const std::optional<qsizetype> index = rowIndexAt(event->position());
    if (!isReorderDrag(event->mimeData()) || !index) {
        event->ignore();
        return;
    }
    m_dragTargetRow.reset();
    m_autoScroll.stop();
    ImageDropDelegate(m_slots[*index].row->item().id, m_viewModel, m_draggedItem).performDrop();
    updateDimming();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

QScrollBar *ImageListView::scrollBar() const {
    auto *area = parentWidget() ? qobject_cast<QScrollArea *>(parentWidget()->parentWidget()) : nullptr;
    return area ? area->verticalScrollBar() : nullptr;
}

void ImageListView::followDragNearEdges(QPointF position) {
    QWidget *viewport = parentWidget();
    if (!viewport || !scrollBar()) {
        m_autoScroll.stop();
        return;
    }
    m_dragViewportPosition = mapTo(viewport, position);
    if (autoScrollSpeed() != 0) {
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
}

double ImageListView::autoScrollSpeed() const {
    const QWidget *viewport = parentWidget();
    if (!viewport)
        return 0;
    const double y = m_dragViewportPosition.y();
    const double height = viewport->height();
    if (y < kAutoScrollMargin)
        return -kAutoScrollMaxStep * (kAutoScrollMargin - std::max(0.0, y)) / kAutoScrollMargin;
    if (y > height - kAutoScrollMargin)
        return kAutoScrollMaxStep * (std::min(height, y) - (height - kAutoScrollMargin)) / kAutoScrollMargin;
    return 0;
}

void ImageListView::autoScrollStep() {
    QScrollBar *bar = scrollBar();
    QWidget *viewport = parentWidget();
    const double speed = autoScrollSpeed();
    if (!bar || !viewport || speed == 0) {
        m_autoScroll.stop();
        return;
    }
    const int before = bar->value();
    bar->setValue(before + int(std::lround(speed)));
    if (bar->value() == before)
        return; // at the end of the list
    // The pointer rests while the list moves under it: it comes over other rows. Past the end of
    // the rows (the padding at the foot or the head), it is taken as over the last or first row,
    // which one step of scrolling could otherwise carry it past.
    QPointF position = mapFrom(viewport, m_dragViewportPosition);
    if (!m_slots.isEmpty()) {
        if (speed > 0 && position.y() >= m_slots.last().rect.bottom())
            position.setY(m_slots.last().rect.center().y());
        else if (speed < 0 && position.y() < m_slots.first().rect.top())
            position.setY(m_slots.first().rect.center().y());
    }
    enterRowAt(position);
}
