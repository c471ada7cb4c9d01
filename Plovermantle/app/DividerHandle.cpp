#include "app/DividerHandle.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

DividerHandle::DividerHandle(std::function<double()> leftWidth, std::function<void(double)> setLeftWidth,
                             std::function<double()> totalWidth, std::function<double()> rightPaneNeed,
                             QWidget *parent)
    : QWidget(parent)
    , m_leftWidth(std::move(leftWidth))
    , m_setLeftWidth(std::move(setLeftWidth))
    , m_totalWidth(std::move(totalWidth))
    , m_rightPaneNeed(std::move(rightPaneNeed)) {
    setAccessibleName(QStringLiteral("Resizable divider"));
    setMouseTracking(true);
    setCursor(Qt::SizeHorCursor);
}

double DividerHandle::clampedLeftWidth(double wanted, double totalWidth, double rightPaneNeed) {
    // A divider dragged further would squeeze the controls on the right until they are cut off.
    const double need = std::isfinite(rightPaneNeed) ? rightPaneNeed : 0.0;
    const double room = std::max<double>(kMinRightRoom, need + kWidth);
    return std::max<double>(kMinLeftWidth, std::min(wanted, totalWidth - room));
}

void DividerHandle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, m_isHovering ? 0.14 : 0.08));
}

void DividerHandle::enterEvent(QEnterEvent *) {
    m_isHovering = true;
    update();
}

void DividerHandle::leaveEvent(QEvent *) {
    m_isHovering = false;
    update();
}

void DividerHandle::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_grabOffset = event->position().x();
    // The drag starts at the press: a press alone already pulls a width beyond the limits back in.
    dragTo(x() + event->position().x());
}

void DividerHandle::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragging)
        dragTo(mapToParent(event->position()).x());
}

void DividerHandle::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void DividerHandle::dragTo(double pointerXInSplit) {
    if (!std::isfinite(pointerXInSplit))
        return;
    // The divider follows the pointer, keeping the grabbed point under it until a limit stops it.
    m_setLeftWidth(clampedLeftWidth(pointerXInSplit - m_grabOffset, m_totalWidth(), m_rightPaneNeed()));
}
