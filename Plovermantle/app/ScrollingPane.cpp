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
    // A click in the editor area leaves the keyboard where it was: the space bar plays and pauses,
    // and the arrow keys do not scroll the editor away.
    setFocusPolicy(Qt::NoFocus);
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
