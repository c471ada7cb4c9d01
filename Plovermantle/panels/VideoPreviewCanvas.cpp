#include "panels/VideoPreviewCanvas.h"

#include "model/VideoEditorViewModel.h"
#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"
#include "panels/VideoPreviewOverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr double kPlaceholderSymbolSize = 60;
constexpr double kPlaceholderTextSize = 16;
constexpr double kPlaceholderSpacing = 8; // the stack's own spacing
constexpr double kPlaceholderTextPadding = 8;
// Nothing the preview shows needs more pixels than this on a side, whatever the window.
constexpr double kMaxScaledSide = 16384;

// The largest rectangle of the given proportions that fits the area, centred in it.
QRectF fitted(QSizeF content, const QRectF &area) {
    if (!(content.width() > 0 && content.height() > 0) || area.isEmpty())
        return {};
    const double scale = std::min(area.width() / content.width(), area.height() / content.height());
    if (!std::isfinite(scale))
        return {};
    const QSizeF size(content.width() * scale, content.height() * scale);
    return {QPointF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), size};
}

} // namespace

VideoPreviewCanvas::VideoPreviewCanvas(VideoEditorViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_overlay(new VideoPreviewOverlay(vm, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent); // the fill colour covers every pixel
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_overlay->setGeometry(rect());
    // Every change may change the picture; painting asks the editor for it.
    connect(&m_vm, &VideoEditorViewModel::objectWillChange, this, qOverload<>(&QWidget::update));
}

QSize VideoPreviewCanvas::sizeHint() const {
    const QSizeF video = m_vm.videoSize();
    return video.width() >= video.height() ? QSize(960, 540) : QSize(405, 720);
}

QSize VideoPreviewCanvas::minimumSizeHint() const {
    return {160, 90};
}

void VideoPreviewCanvas::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

void VideoPreviewCanvas::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRectF area = rect();
    if (area.isEmpty())
        return;
    painter.fillRect(area, m_vm.fillColor());

    // The frame under the playhead; before audio (or past the timeline) the first page.
    if (const std::optional<QImage> frame = m_vm.renderCurrentFrame(); frame && !frame->isNull()) {
        paintPicture(painter, *frame, QSizeF(frame->size()), area);
        return;
    }
    const QList<ImageItem> &images = m_vm.images();
    if (!images.isEmpty() && !images.front().isMissing()) {
        const PageImagePtr &page = images.front().image;
        paintPicture(painter, page->pixels, page->size, area);
        return;
    }
    m_scaled = {}; // nothing shown: no picture worth keeping
    // The placeholder only without pages: a first page whose file is missing is the fill colour
    // alone, as the movie shows it.
    if (images.isEmpty())
        paintPlaceholder(painter, area);
}

void VideoPreviewCanvas::paintPicture(QPainter &painter, const QImage &source, QSizeF sourceSize,
                                      const QRectF &area) {
    const QRectF target = fitted(sourceSize, area);
    if (target.isEmpty())
        return;
    // Scaled once to whole device pixels and then drawn one to one, so painting resamples nothing.
    const qreal dpr = devicePixelRatioF();
    const QRectF device(target.x() * dpr, target.y() * dpr, std::min(target.width() * dpr, kMaxScaledSide),
                        std::min(target.height() * dpr, kMaxScaledSide));
    const QRect pixels = device.toRect();
    const QSize pixelSize = pixels.size().expandedTo(QSize(1, 1));
    if (m_scaled.sourceKey != source.cacheKey() || m_scaled.pixelSize != pixelSize ||
        m_scaled.image.isNull()) {
        m_scaled.image = source.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.image.setDevicePixelRatio(dpr);
        m_scaled.sourceKey = source.cacheKey();
        m_scaled.pixelSize = pixelSize;
    }
    painter.drawImage(QPointF(pixels.topLeft()) / dpr, m_scaled.image);
}

void VideoPreviewCanvas::paintPlaceholder(QPainter &painter, const QRectF &area) const {
    QFont font = this->font();
    font.setPixelSize(int(kPlaceholderTextSize));
    font.setWeight(QFont::Normal);
    const QString text = QStringLiteral("Nincs betöltött kép");
    const QFontMetricsF metrics(font);
    const qreal side = SymbolPainter::boxSide(kPlaceholderSymbolSize);
    const QSizeF symbol(side, side);
    const double height = symbol.height() + kPlaceholderSpacing + kPlaceholderTextPadding + metrics.height();
    const double top = area.center().y() - height / 2;

    SymbolPainter::paint(painter, QStringLiteral("photo.on.rectangle.angled"),
                         QRectF(area.center().x() - symbol.width() / 2, top, symbol.width(), symbol.height()),
                         namedcolors::withOpacity(namedcolors::gray(), 0.5));
    painter.setFont(font);
    painter.setPen(namedcolors::withOpacity(namedcolors::gray(), 0.7));
    const double textTop = top + symbol.height() + kPlaceholderSpacing + kPlaceholderTextPadding;
    painter.drawText(QRectF(area.left(), textTop, area.width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, text);
}
