#include "app/ScrollingPane.h"

#include <QEvent>
#include <algorithm>

ScrollingPane::ScrollingPane(QWidget *content, QWidget *parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("scrollingPane"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(content);
    // The window's own background shows through, as it would without the pane (the scroll area
    // fills its content's background when it takes it).
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}

QSize ScrollingPane::minimumSizeHint() const {
    const QSize own = QScrollArea::minimumSizeHint();
    const QWidget *content = widget();
    if (!content)
        return own;
    const int contentWidth = std::max(content->minimumWidth(), content->minimumSizeHint().width());
    return {std::max(own.width(), contentWidth + 2 * frameWidth()), own.height()};
}

bool ScrollingPane::event(QEvent *event) {
    const bool handled = QScrollArea::event(event);
    // The content's layout changed (its viewport hands the request on to here): what this pane
    // asks for may have changed with it, and the scroll area alone would not tell its parent.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return handled;
}
