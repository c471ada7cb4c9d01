#pragma once

#include <QWidget>

class DividerHandle;

// Two panes side by side with a draggable divider between them. The left pane has the width the
// user chose (325 at the start, not kept between runs) and is clipped to it; the right pane takes
// what is left. Resizing the window changes only the right pane.
class ResizableSplitView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kInitialLeftWidth = 325.0;

    // Takes ownership of both panes.
    ResizableSplitView(QWidget *left, QWidget *right, QWidget *parent = nullptr);

    double leftWidth() const { return m_leftWidth; }
    void setLeftWidth(double width);

    QWidget *leftPane() const { return m_left; }
    QWidget *rightPane() const { return m_right; }
    DividerHandle *divider() const { return m_divider; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutPanes();

    QWidget *m_left;
    QWidget *m_right;
    DividerHandle *m_divider;
    double m_leftWidth = kInitialLeftWidth;
};
