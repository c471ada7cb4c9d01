/*
 * Lays out, paints and handles input for a padded button that also takes dropped files. One
 * rectangle, the face inside the padding, drives both painting and click testing, while drags are
 * taken over the whole widget. Drag events switch a highlight flag that the next paint reads, and
 * a drop passes its URLs to the handler. Size hint and painting measure with the same font and
 * icon helpers, so a change to either helper reaches both.
 */
#include "panels/AddPagesButton.h"

#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

namespace {
constexpr double kVerticalPadding = 16;
constexpr double kCornerRadius = 10;
constexpr double kIconTextSpacing = 8;

QFont labelFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}
// Follows the application font, not the 13-pixel label font: a line height of 20 gives an icon of
// 18.
double iconSide() {
    return QFontMetricsF(QApplication::font()).height() * 0.9;
}
} // namespace

AddPagesButton::AddPagesButton(QWidget *parent)
    : QAbstractButton(parent) {
    setText(QStringLiteral("Képek/PDF hozzáadása"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The fixed vertical policy holds the widget to the height from sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AddPagesButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    const double content = std::max<double>(metrics.height(), iconSide());
    // With content 18 high and both paddings at 12, the height is 18 + 32 + 12 + 12 = 74.
    return QSize(metrics.horizontalAdvance(text()) + int(iconSide() + kIconTextSpacing) + 2 * kPadding,
                 int(std::ceil(content + 2 * kVerticalPadding)) + m_topPadding + kPadding);
}

QSize AddPagesButton::minimumSizeHint() const {
    // Zero width lets a layout squeeze the button narrower than its label; the height is not given
    // up.
    return QSize(0, sizeHint().height());
}

QRectF AddPagesButton::faceRect() const {
    return QRectF(rect()).adjusted(kPadding, m_topPadding, -kPadding, -kPadding);
}

void AddPagesButton::setTopPadding(int padding) {
    // Negative padding counts as 0, which keeps the face from starting above the widget.
    padding = std::max(0, padding);
    if (padding == m_topPadding)
        return;
    m_topPadding = padding;
    // The padding is part of the size hint, so the layout must ask again; a repaint alone would
    // leave the old height.
    updateGeometry();
    update();
}

// Keeps clicks on the padding from pressing the button.
bool AddPagesButton::hitButton(const QPoint &position) const {
    return faceRect().contains(position);
}

void AddPagesButton::setDraggingOver(bool over) {
    if (over == m_isDraggingOver)
        return;
    m_isDraggingOver = over;
    update();
}

void AddPagesButton::dragEnterEvent(QDragEnterEvent *event) {
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setDraggingOver(true);
    // Without acceptance here, Qt would not deliver the drop to this widget.
    event->acceptProposedAction();
}

void AddPagesButton::dragLeaveEvent(QDragLeaveEvent *event) {
    setDraggingOver(false);
    event->accept();
}

void AddPagesButton::dropEvent(QDropEvent *event) {
    // Qt sends no leave event after a drop, so the highlight has to be ended here, before any
    // early return.
    setDraggingOver(false);
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    if (m_dropHandler)
        m_dropHandler(event->mimeData()->urls());
    event->acceptProposedAction();
}

void AddPagesButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    QColor fill = namedcolors::grey(0.18);
    QColor outline = namedcolors::white(0.2);
    if (m_isDraggingOver) {
        fill = namedcolors::accent();
        fill.setAlphaF(0.4f);
        outline = namedcolors::accent();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(face, kCornerRadius, kCornerRadius);
    if (isDown()) {
        painter.setBrush(QColor(255, 255, 255, 20));
        painter.drawRoundedRect(face, kCornerRadius, kCornerRadius);
    }
    painter.setPen(QPen(outline, 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide reaches 1 to each side of its path, so the inset of 1 keeps the outline within
    // the face.
    painter.drawRoundedRect(face.adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const double icon = iconSide();
    const double textWidth = metrics.horizontalAdvance(text());
    // Icon, gap and text are centred as one block: with centre 150, icon 18 and text 126, x starts
    // at 150 - 76 = 74 and the text at 100.
    double x = face.center().x() - (icon + kIconTextSpacing + textWidth) / 2;
    SymbolPainter::paint(painter, QStringLiteral("plus.circle.fill"),
                         QRectF(x, face.center().y() - icon / 2, icon, icon), Qt::white);
    x += icon + kIconTextSpacing;
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, face.top(), textWidth + 1, face.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}
