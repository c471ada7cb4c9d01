#pragma once

#include <QScrollArea>

// A pane whose content scrolls only where the window is too small to show it whole (a small
// screen): the content then keeps its minimum size and every control in it stays reachable.
// Wherever there is room the content simply fills the pane and no scroll bar shows. The pane asks
// for the content's minimum width, so that a split view keeps that width for it; its height is
// free, as the content scrolls up and down.
class ScrollingPane : public QScrollArea {
    Q_OBJECT

public:
    // Takes ownership of the content.
    explicit ScrollingPane(QWidget *content, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
};
