/*
 * Keeps a canvas centred at a given aspect ratio inside the available area, with an outline over
 * its edge. A resize or a new ratio leads to placeCanvas(), which takes the fitted box, insets it
 * by the margin and positions both child widgets from the result.
 */
#include "app/PreviewArea.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kOutlineWidth = 2.0;

// The canvas edge: a stroke centred on it, half outside and half over the canvas. It lets every
// pointer event through to the canvas.
class CanvasOutline : public QWidget {
public:
    explicit CanvasOutline(QWidget *parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QPen pen(QColor::fromRgbF(1, 1, 1, 0.7f), kOutlineWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // A pen paints half its width to each side of the line, so the inset of 1 keeps the whole
        // stroke inside the widget.
        const double half = kOutlineWidth / 2.0;
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
};

} // namespace

PreviewArea::PreviewArea(QWidget *canvas, QWidget *parent)
    : QWidget(parent)
    , m_canvas(canvas) {
    m_canvas->setParent(this);
    m_outline = new CanvasOutline(this);
    m_outline->raise();
    placeCanvas();
}

void PreviewArea::setAspectRatio(double ratio) {
    // An unusable ratio leaves the last one in force; fittedBox() divides by it, so zero must not
    // get through.
    if (!std::isfinite(ratio) || ratio <= 0.0 || ratio == m_aspectRatio)
        return;
    m_aspectRatio = ratio;
    placeCanvas();
}

// The tighter side decides. For 800 x 600 at 16:9 the width is min(800, 1066.7) = 800 and the
// height 450, placed at (0, 75).
QRectF PreviewArea::fittedBox(QSizeF area, double ratio) {
    const double width = std::max(0.0, std::min(area.width(), area.height() * ratio));
    const double height = width / ratio;
    return {(area.width() - width) / 2.0, (area.height() - height) / 2.0, width, height};
}

QRect PreviewArea::boxRect() const {
    return fittedBox(QSizeF(size()), m_aspectRatio).toRect();
}

QRect PreviewArea::canvasRect() const {
    const QRect box = boxRect();
    return box.adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

void PreviewArea::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.6f));
}

void PreviewArea::resizeEvent(QResizeEvent *) {
    placeCanvas();
}

void PreviewArea::placeCanvas() {
    QRect canvas = canvasRect();
    // A box smaller than its two margins gives a negative size; the canvas then collapses to a
    // point at the centre.
    if (canvas.width() < 0 || canvas.height() < 0)
        canvas = QRect(boxRect().center(), QSize(0, 0));
    m_canvas->setGeometry(canvas);
    // Half of the 2 wide stroke is 1, so the outline widget extends 1 beyond the canvas on each
    // side.
    const int reach = int(std::ceil(kOutlineWidth / 2.0));
    m_outline->setGeometry(canvas.adjusted(-reach, -reach, reach, reach));
}
