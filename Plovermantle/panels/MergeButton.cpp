/*
 * Draws and sizes a push button whose face is smaller than its widget, the margin being left for a
 * painted shadow. The count becomes the label text, which the size hint and the painting both
 * measure in the same font. One face rectangle serves painting and hit testing, so the area that
 * looks clickable is the area that is.
 */
#include "panels/MergeButton.h"

#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"

#include <QApplication>
#include <QPainter>

namespace {
// The shadow: radius 4, 2 down.
constexpr int kShadowSide = 4;
constexpr int kShadowTop = 2;
constexpr double kVerticalPadding = 12;
constexpr double kCornerRadius = 10;
constexpr double kIconSide = 14;
constexpr double kIconTextSpacing = 8;

// Shared by sizeHint() and paintEvent(): measured in another font, the label would not match the
// room reserved for it.
QFont labelFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

MergeButton::MergeButton(QWidget *parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MergeButton::setCount(qsizetype count) {
    m_count = count;
    setText(QStringLiteral("Összefűzés (") + QString::number(count) + QStringLiteral(" kép)"));
    update();
}

QSize MergeButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // The taller of label and icon sets the face height: a label 16 high gives 24 + 16 = 40, and
    // the shadow margins make the widget 48 high.
    const int face = int(std::ceil(2 * kVerticalPadding + std::max<double>(metrics.height(), kIconSide)));
    return QSize(metrics.horizontalAdvance(text()) + int(kIconSide + kIconTextSpacing) + 2 * kShadowSide,
                 face + kShadowTop + kShadowBottom);
}

QSize MergeButton::minimumSizeHint() const {
    // The zero width lets a layout squeeze the button below the width of its label; the height is
    // kept.
    return QSize(0, sizeHint().height());
}

QRectF MergeButton::faceRect() const {
    return QRectF(rect()).adjusted(kShadowSide, kShadowTop, -kShadowSide, -kShadowBottom);
}

bool MergeButton::hitButton(const QPoint &position) const {
    // A press on the shadow margin does not count as a press on the button.
    return faceRect().contains(position);
}

void MergeButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    const QColor orange = namedcolors::orange();

    // A soft orange shadow, 0.4 under the middle of the face.
    painter.setPen(Qt::NoPen);
    // Four equally faint layers, widest first, with spreads 2, 1, 0 and -1. The middle collects
    // all four and the rim only one, so the edge fades out.
    constexpr int kSteps = 4;
    for (int i = kSteps; i >= 1; --i) {
        QColor shade = orange;
        shade.setAlphaF(float(0.4 / kSteps));
        const double spread = 4.0 * i / kSteps - 2;
        painter.setBrush(shade);
        painter.drawRoundedRect(face.translated(0, 2).adjusted(-spread, -spread, spread, spread),
                                kCornerRadius + spread / 2, kCornerRadius + spread / 2);
    }

    QLinearGradient gradient(face.topLeft(), face.bottomLeft());
    QColor bottom = orange;
    bottom.setAlphaF(0.8f);
    gradient.setColorAt(0, orange);
    gradient.setColorAt(1, bottom);
    painter.setBrush(gradient);
    painter.drawRoundedRect(face, kCornerRadius, kCornerRadius);
    if (isDown()) {
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawRoundedRect(face, kCornerRadius, kCornerRadius);
    }

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text());
    // Icon, gap and label are centred as one group: a label 100 wide makes 122, so the icon starts
    // 61 left of the centre.
    const double total = kIconSide + kIconTextSpacing + textWidth;
    double x = face.center().x() - total / 2;
    SymbolPainter::paint(painter, QStringLiteral("rectangle.on.rectangle"),
                         QRectF(x, face.center().y() - kIconSide / 2, kIconSide, kIconSide), Qt::white);
    x += kIconSide + kIconTextSpacing;
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, face.top(), textWidth + 1, face.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}
