#include "panels/ImageThumbnailView.h"

#include "model/VideoEditorViewModel.h"
#include "panels/DeleteButton.h"
#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"
#include "panels/ThumbnailCache.h"
#include "platform/Log.h"

#include <QApplication>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr double kImageInset = 10; // white card showing left and right of the page
constexpr double kCaptionGap = 12; // between card and caption
constexpr double kCaptionSpacing = 4;
constexpr double kCornerRadius = 8;
constexpr double kOutlineWidth = 4;
constexpr int kButtonInset = 8;
constexpr double kMaxCardAspect = 10;
// The card of a missing page whose proportions are not known.
constexpr double kMissingCardAspect = 0.5;
// What the card of a missing page says (the log names the file and why).
const char *const kMissingText = "A fájl nem érhető el";

QFont captionFont(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(int(pixelSize));
    font.setWeight(weight);
    return font;
}
QFont nameFont() {
    return captionFont(10, QFont::Medium);
}
QFont pageNumberFont() {
    return captionFont(9, QFont::Normal);
}

double finiteOrZero(double v) {
    return std::isfinite(v) && v > 0 ? v : 0.0;
}

} // namespace

ImageThumbnailView::ImageThumbnailView(ImageItem item, qint64 index, VideoEditorViewModel &viewModel,
                                       double maxWidth, bool isSelected, bool isMultiSelected,
                                       QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_item(std::move(item))
    , m_index(index)
    , m_maxWidth(finiteOrZero(maxWidth))
    , m_isSelected(isSelected)
    , m_isMultiSelected(isMultiSelected) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_deleteButton = new DeleteButton([this] { deletePage(); }, this);
    updateSize();
}

void ImageThumbnailView::setInputs(ImageItem item, qint64 index, double maxWidth, bool isSelected,
                                   bool isMultiSelected) {
    maxWidth = finiteOrZero(maxWidth);
    const bool looksSame = item.image == m_item.image && item.url == m_item.url &&
                           item.pageNumber == m_item.pageNumber && maxWidth == m_maxWidth &&
                           isSelected == m_isSelected && isMultiSelected == m_isMultiSelected;
    const bool resized = maxWidth != m_maxWidth || item.image != m_item.image ||
                         item.pageNumber.has_value() != m_item.pageNumber.has_value();
    m_item = std::move(item);
    m_index = index; // the delete button and the clicks read it when they act
    m_maxWidth = maxWidth;
    m_isSelected = isSelected;
    m_isMultiSelected = isMultiSelected;
    if (resized)
        updateSize();
    if (!looksSame)
        update();
}

void ImageThumbnailView::setDimmed(bool dimmed) {
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    // The whole row dims as one picture, its delete button included; painting the card at half
    // opacity would let its shadow show through and leave the button at full strength.
    if (dimmed) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

double ImageThumbnailView::cardHeight(const ImageItem &item, double maxWidth) {
    const double imageWidth = std::max(0.0, finiteOrZero(maxWidth) - 2 * kImageInset);
    const bool missing = item.isMissing();
    const QSizeF size = item.image ? item.image->size : QSizeF();
    if (!(size.width() > 0) || !(size.height() > 0))
        return missing ? kMissingCardAspect * imageWidth : 0;
    const double height = imageWidth * size.height() / size.width();
    if (!std::isfinite(height))
        return 0;
    // A strip of a page (a scan a few pixels wide) would make a row of thousands of points and a
    // picture of as many pixels; its card stops at kMaxCardAspect times its width.
    return std::min(height, kMaxCardAspect * imageWidth);
}

double ImageThumbnailView::rowHeight(const ImageItem &item, double maxWidth) {
    // The list lays out every row on each change of the state object: the line heights are kept.
    static const double nameLine = QFontMetricsF(nameFont()).height();
    static const double pageNumberLine = QFontMetricsF(pageNumberFont()).height();
    double caption = nameLine;
    if (item.pageNumber)
        caption += kCaptionSpacing + pageNumberLine;
    return cardHeight(item, maxWidth) + kCaptionGap + caption;
}

QRectF ImageThumbnailView::cardRect() const {
    return QRectF(kShadowSide, kShadowTop, m_maxWidth, cardHeight(m_item, m_maxWidth));
}

QSize ImageThumbnailView::sizeHint() const {
    return QSize(int(std::ceil(m_maxWidth)) + 2 * kShadowSide,
                 int(std::ceil(rowHeight(m_item, m_maxWidth))) + kShadowTop);
}

void ImageThumbnailView::updateSize() {
    resize(sizeHint());
    placeDeleteButton();
}

void ImageThumbnailView::placeDeleteButton() {
    const QRectF card = cardRect();
    m_deleteButton->move(int(std::round(card.right())) - kButtonInset - m_deleteButton->width(),
                         int(std::round(card.top())) + kButtonInset);
}

ThumbnailCache &ImageThumbnailView::cache() {
    if (m_cache)
        return *m_cache;
    if (!m_ownCache)
        m_ownCache = std::make_unique<ThumbnailCache>(8LL << 20, 8LL << 20);
    return *m_ownCache;
}

void ImageThumbnailView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF card = cardRect();
    // A soft shadow under the card, black at 0.4 in its middle, 10 wide and 5 down.
    painter.setPen(Qt::NoPen);
    constexpr int kShadowSteps = 10;
    for (int i = kShadowSteps; i >= 1; --i) {
        const double spread = 10.0 * i / kShadowSteps;
        painter.setBrush(QColor(0, 0, 0, int(std::round(255 * 0.4 / kShadowSteps))));
        painter.drawRoundedRect(
            card.translated(0, 5).adjusted(-spread + 5, -spread + 5, spread - 5, spread - 5),
            kCornerRadius + spread / 2, kCornerRadius + spread / 2);
    }
    // A missing page is a grey card that says so, in the place and the size of its page.
    painter.setBrush(m_item.isMissing() ? namedcolors::grey(0.85) : QColor(Qt::white));
    painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);
    if (m_item.isMissing()) {
        painter.setFont(nameFont());
        painter.setPen(namedcolors::grey(0.35));
        painter.drawText(card.adjusted(kImageInset, 0, -kImageInset, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromUtf8(kMissingText));
    }

    QRectF imageRect(card.left() + kImageInset, card.top(), std::max(0.0, card.width() - 2 * kImageInset),
                     card.height());
    if (m_item.image && m_item.image->size.height() > 0 && imageRect.height() > 0) {
        // Fitted with its proportions: the whole width, except for a page taller than a card may be.
        const double fittedWidth =
            imageRect.height() * m_item.image->size.width() / m_item.image->size.height();
        if (std::isfinite(fittedWidth) && fittedWidth < imageRect.width())
            imageRect = QRectF(imageRect.center().x() - fittedWidth / 2, imageRect.top(), fittedWidth,
                               imageRect.height());
    }
    if (m_item.image && !m_item.image->pixels.isNull() && imageRect.width() >= 1 && imageRect.height() >= 1) {
        const qreal ratio = devicePixelRatioF();
        const QSize pixelSize(std::max(1, int(std::round(imageRect.width() * ratio))),
                              std::max(1, int(std::round(imageRect.height() * ratio))));
        painter.drawPixmap(imageRect, cache().thumbnail(m_item.image, pixelSize),
                           QRectF(QPointF(0, 0), QSizeF(pixelSize)));
    }

    QColor outline = Qt::transparent;
    if (m_isMultiSelected)
        outline = namedcolors::orange();
    else if (m_isSelected)
        outline = namedcolors::accent();
    if (outline.alpha() > 0) {
        painter.setPen(QPen(outline, kOutlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);
    }

    if (m_isMultiSelected) {
        const QRectF badge(card.left() + 8, card.top() + 8, 26, 26);
        painter.setPen(Qt::NoPen);
        painter.setBrush(namedcolors::orange());
        painter.drawEllipse(badge);
        const double mark = 13;
        SymbolPainter::paint(painter, QStringLiteral("checkmark"),
                             QRectF(badge.center().x() - mark / 2, badge.center().y() - mark / 2, mark, mark),
                             Qt::white);
    }

    // Caption: the file name, shortened in the middle, and the PDF page number.
    double y = card.bottom() + kCaptionGap;
    const QFont name = nameFont();
    const QFontMetricsF nameMetrics(name);
    painter.setFont(name);
    painter.setPen(namedcolors::white(0.8));
    const QString fileName = QFileInfo(m_item.url).fileName();
    const QRectF nameRect(card.left(), y, m_maxWidth, nameMetrics.height());
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     nameMetrics.elidedText(fileName, Qt::ElideMiddle, m_maxWidth));
    y += nameMetrics.height() + kCaptionSpacing;
    if (m_item.pageNumber) {
        const QFont numberFont = pageNumberFont();
        const QFontMetricsF numberMetrics(numberFont);
        const double iconSide = 8;
        SymbolPainter::paint(
            painter, QStringLiteral("doc.text"),
            QRectF(card.left(), y + (numberMetrics.height() - iconSide) / 2, iconSide, iconSide),
            namedcolors::white(0.5));
        painter.setFont(numberFont);
        painter.setPen(namedcolors::white(0.6));
        const double textLeft = card.left() + iconSide + 4;
        painter.drawText(QRectF(textLeft, y, std::max(0.0, card.right() - textLeft), numberMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QStringLiteral("Oldal ") + QString::number(*m_item.pageNumber));
    }
}

void ImageThumbnailView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressPosition = event->position().toPoint();
    m_pressMoved = false;
    event->accept();
}

void ImageThumbnailView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressPosition || !(event->buttons() & Qt::LeftButton) || m_pressMoved)
        return;
    if ((event->position().toPoint() - *m_pressPosition).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // A press that became a drag is no longer a click, whether or not the drag may start.
    m_pressMoved = true;
    if (m_dragStarter)
        m_dragStarter(*this);
}

void ImageThumbnailView::mouseReleaseEvent(QMouseEvent *event) {
    const bool wasPressed = m_pressPosition.has_value();
    m_pressPosition.reset();
    if (event->button() != Qt::LeftButton || !wasPressed || m_pressMoved)
        return;
    if (cardRect().contains(event->position()))
        click(event->modifiers());
}

void ImageThumbnailView::click(Qt::KeyboardModifiers modifiers) {
    // The list is rebuilt with the pages, so an index outside it is only possible between a change
    // and the rebuild that follows it; such a click does nothing.
    const QList<ImageItem> &images = m_viewModel.images();
    if (m_index < 0 || m_index >= images.size())
        return;

    // Ctrl (Command on macOS) toggles the page in the multi-selection and touches nothing else.
    if (modifiers & Qt::ControlModifier) {
        if (m_viewModel.selectedImageIndices().count(m_index))
            m_viewModel.removeSelectedImageIndex(m_index);
        else
            m_viewModel.insertSelectedImageIndex(m_index);
        return;
    }

    if (!m_viewModel.selectedImageIndices().empty())
        m_viewModel.setSelectedImageIndices({});
    m_viewModel.setSelectedImageIndex(m_index);
    if (m_viewModel.isRecording()) {
        // The recording goes on with this page from the frame under the playhead.
        const PageImagePtr image = m_viewModel.images().at(m_index).image;
        const qint64 frame = std::max<qint64>(0, m_viewModel.frameIndexForTime(m_viewModel.currentTime()));
        m_viewModel.assignImagePublic(image, frame, m_index);
    }
}

void ImageThumbnailView::deletePage() {
    platform::logLine(QStringLiteral("[DELETE] Törlés: ") + QString::number(m_index));
    m_viewModel.removeImage(m_index);
}
