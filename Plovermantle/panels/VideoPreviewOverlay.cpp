/*
 * Paints the border and badges anew from the editor's state at each paint and keeps no picture
 * between paints. A change of the editor schedules a repaint, and paintEvent then reads the output
 * size and the recording flag. Each badge takes the same path: its content is measured, badgeRect
 * turns that into a box, the background is drawn, and the content goes into the box shrunk by the
 * same paddings. Pen and brush carry over from one step to the next, so the order of the drawing
 * calls matters.
 */
#include "panels/VideoPreviewOverlay.h"

#include "model/VideoEditorViewModel.h"
#include "panels/NamedColors.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr double kBadgeMargin = 6;
constexpr double kBadgePaddingX = 8;
constexpr double kBadgePaddingY = 3;
constexpr double kBadgeCornerRadius = 4;
constexpr double kRecDotDiameter = 10;
constexpr double kRecSpacing = 5;

QFont badgeFont(QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(weight);
    return font;
}

// A badge's box for content of the given size, in the top corner on the given side of the area.
QRectF badgeRect(const QRectF &area, QSizeF content, bool onRight) {
    // Content of 60×13 gives a box of 76×19; on the right of an area 800 wide it starts at 800 - 6
    // - 76 = 718.
    const QSizeF size(content.width() + 2 * kBadgePaddingX, content.height() + 2 * kBadgePaddingY);
    const double x = onRight ? area.right() - kBadgeMargin - size.width() : area.left() + kBadgeMargin;
    return {QPointF(x, area.top() + kBadgeMargin), size};
}

// Leaves the painter without a pen and with a black brush, so a caller must set a pen before it
// draws text.
void paintBadgeBackground(QPainter &p, const QRectF &badge) {
    p.setPen(Qt::NoPen);
    p.setBrush(namedcolors::withOpacity(Qt::black, 0.6));
    p.drawRoundedRect(badge, kBadgeCornerRadius, kBadgeCornerRadius);
}

// Integer text of a size that is a whole number; anything else shows as 0 rather than reaching an
// integer conversion.
int wholePixels(double v) {
    return std::isfinite(v) && std::abs(v) < 1e9 ? int(std::lround(v)) : 0;
}

} // namespace

VideoPreviewOverlay::VideoPreviewOverlay(VideoEditorViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // update() only schedules a paint, so the state is read when the paint event comes, not while
    // the signal is being sent.
    connect(&m_vm, &VideoEditorViewModel::objectWillChange, this, qOverload<>(&QWidget::update));
}

QString VideoPreviewOverlay::sizeText() const {
    const QSizeF size = m_vm.videoSize();
    return QStringLiteral("%1×%2").arg(wholePixels(size.width())).arg(wholePixels(size.height()));
}

void VideoPreviewOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // The size sits in the trailing corner and the recording badge in the leading one.
    const bool leadingIsLeft = layoutDirection() == Qt::LeftToRight;

    // The border is centred on the edge: its outer half falls outside and is cut off.
    p.setPen(QPen(namedcolors::withOpacity(Qt::white, 0.8), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);

    const QFont sizeFont = badgeFont(QFont::DemiBold);
    const QString text = sizeText();
    const QFontMetricsF sizeMetrics(sizeFont);
    const QSizeF textSize(sizeMetrics.horizontalAdvance(text), sizeMetrics.height());
    // With leadingIsLeft as the side, the size goes right in a left-to-right layout and left
    // otherwise. The recording badge gets the opposite value, so the two never share a corner.
    const QRectF sizeBadge = badgeRect(area, textSize, leadingIsLeft);
    paintBadgeBackground(p, sizeBadge);
    p.setFont(sizeFont);
    p.setPen(namedcolors::withOpacity(Qt::white, 0.85));
    p.drawText(sizeBadge.adjusted(kBadgePaddingX, kBadgePaddingY, -kBadgePaddingX, -kBadgePaddingY),
               Qt::AlignCenter, text);

    if (!m_vm.isRecording())
        return;
    const QFont recFont = badgeFont(QFont::Bold);
    const QString rec = QStringLiteral("REC");
    const QFontMetricsF recMetrics(recFont);
    const double recWidth = recMetrics.horizontalAdvance(rec);
    // The taller of dot and text sets the height, so neither sticks out of the padded box.
    const QSizeF content(kRecDotDiameter + kRecSpacing + recWidth,
                         std::max(kRecDotDiameter, recMetrics.height()));
    const QRectF recBadge = badgeRect(area, content, !leadingIsLeft);
    paintBadgeBackground(p, recBadge);
    const QRectF inner = recBadge.adjusted(kBadgePaddingX, kBadgePaddingY, -kBadgePaddingX, -kBadgePaddingY);
    // The pen is still off from the background, so the dot is filled without an outline.
    p.setBrush(namedcolors::red());
    p.drawEllipse(
        QRectF(inner.left(), inner.center().y() - kRecDotDiameter / 2, kRecDotDiameter, kRecDotDiameter));
    p.setFont(recFont);
    p.setPen(namedcolors::red());
    p.drawText(
        QRectF(inner.left() + kRecDotDiameter + kRecSpacing, inner.top(), recWidth + 1, inner.height()),
        Qt::AlignLeft | Qt::AlignVCenter, rec);
}
