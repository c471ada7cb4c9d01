#pragma once

#include <QWidget>

class DividerHandle;

// Two panes side by side with a draggable divider between them. The left pane has the width the
// user chose (325 at the start, not kept between runs) and is clipped to it; the right pane takes
// what is left. Resizing the window changes only the right pane, down to the width its content
// needs (its minimum size hint); below that the left pane gives way, to its own minimum, while the
// chosen width is kept for when the window grows again.
class ResizableSplitView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kInitialLeftWidth = 325.0;

    // Takes ownership of both panes.
    ResizableSplitView(QWidget *left, QWidget *right, QWidget *parent = nullptr);

    double leftWidth() const { return m_leftWidth; }
    void setLeftWidth(double width);
    // The width the right pane's content needs: no drag or resize leaves it less while the window
    // has room for it.
    int rightPaneNeed() const;

    QWidget *leftPane() const { return m_left; }
    QWidget *rightPane() const { return m_right; }
    DividerHandle *divider() const { return m_divider; }

protected:
    // A pane whose size hints change (a row of controls appears) asks its parent to lay out again.
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutPanes();

    QWidget *m_left;
    QWidget *m_right;
    DividerHandle *m_divider;
    double m_leftWidth = kInitialLeftWidth;
};
