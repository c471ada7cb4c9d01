#include "app/ResizableSplitView.h"

#include "app/DividerHandle.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

ResizableSplitView::ResizableSplitView(QWidget *left, QWidget *right, QWidget *parent)
    : QWidget(parent)
    , m_left(left)
    , m_right(right) {
    m_left->setParent(this);
    m_right->setParent(this);
    m_divider = new DividerHandle([this] { return m_leftWidth; }, [this](double w) { setLeftWidth(w); },
                                  [this] { return double(width()); },
                                  [this] { return double(rightPaneNeed()); }, this);
    layoutPanes();
}

void ResizableSplitView::setLeftWidth(double width) {
    if (!std::isfinite(width) || width == m_leftWidth)
        return;
    m_leftWidth = width;
    layoutPanes();
}

int ResizableSplitView::rightPaneNeed() const {
    return std::max({0, m_right->minimumWidth(), m_right->minimumSizeHint().width()});
}

bool ResizableSplitView::event(QEvent *event) {
    if (event->type() == QEvent::LayoutRequest)
        layoutPanes();
    return QWidget::event(event);
}

void ResizableSplitView::resizeEvent(QResizeEvent *) {
    layoutPanes();
}

void ResizableSplitView::layoutPanes() {
    const double chosen = std::max(0.0, m_leftWidth);
    // Where the window is too narrow for the chosen width and the right pane's content, the left
    // pane yields, but not below its own minimum (nor grows past what was chosen).
    const double room = double(width() - rightPaneNeed() - DividerHandle::kWidth);
    const double shown =
        std::max(std::min(chosen, double(DividerHandle::kMinLeftWidth)), std::min(chosen, room));
    const int left = int(std::lround(shown));
    const int height = this->height();
    // A child widget is clipped to its own rectangle, so content wider than the left pane stops at
    // the divider.
    m_left->setGeometry(0, 0, left, height);
    m_divider->setGeometry(left, 0, DividerHandle::kWidth, height);
    // When the window is narrower than the left pane and divider, the right pane has no width and
    // the row runs past the right edge until the window is widened again.
    const int right = std::max(0, width() - left - DividerHandle::kWidth);
    m_right->setGeometry(left + DividerHandle::kWidth, 0, right, height);
}
